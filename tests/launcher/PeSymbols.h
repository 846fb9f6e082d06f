#pragma once
// The symbol table that the linker leaves in a PE image (the COFF records behind the sections),
// read as data from the file.
#include <cstdint>
#include <string>
#include <vector>

namespace orvn::test {

struct PeSymbol {
  std::string name;      // as stored (i686 C names carry their leading underscore)
  std::string section;   // name of the section it lies in, empty when none
  uint32_t value = 0;    // offset in that section
};

// Every symbol of the image file at `path`; false when the file cannot be read, is not a PE
// image, or has no symbol table.
bool ReadPeSymbols(const std::wstring& path, std::vector<PeSymbol>& symbols);

}  // namespace orvn::test
