/*
 * Walks a PE image as raw bytes, from the DOS header through the export directory to the data of
 * one export. ReadHeaders must succeed first, since it fills the section table that Offset uses to
 * turn the image's virtual addresses into file offsets. At then checks a range against the file
 * size before giving a pointer, and null from it ends the search or the comparison. The result
 * points into the caller's buffer and lasts no longer than that does.
 */
#include "launcher/PeFileExports.h"

#include <windows.h>

#include <cstring>

using namespace orvn::launcher;

namespace {

class FileView {
 public:
  FileView(const uint8_t* file, size_t size) : file_(file), size_(size) {}

  template <class T>
  const T* At(size_t offset, size_t count = 1) const {
    // The first test keeps the subtraction from wrapping, and dividing the rest instead of
    // multiplying `count` avoids an overflow. With size 100 and offset 96, one uint32_t fits and
    // two do not.
    if (offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(file_ + offset);
  }

  // File offset of a relative virtual address, through the section table.
  bool Offset(uint32_t rva, size_t& offset) const {
    for (uint16_t i = 0; i < sectionCount_; ++i) {
      const IMAGE_SECTION_HEADER& section = sections_[i];
      // Only raw bytes count: an address in a section's zero-filled tail has no place in the file.
      // With VirtualAddress 0x1000 and PointerToRawData 0x400, address 0x1010 gives offset 0x410.
      const uint32_t extent = section.SizeOfRawData;
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < extent) {
        offset = size_t(section.PointerToRawData) + (rva - section.VirtualAddress);
        return true;
      }
    }
    return false;
  }

  bool ReadHeaders(const IMAGE_DATA_DIRECTORY*& exports) {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return false;
    const size_t ntOffset = size_t(dos->e_lfanew);
    const auto* signature = At<uint32_t>(ntOffset);
    const auto* header = At<IMAGE_FILE_HEADER>(ntOffset + 4);
    if (!signature || *signature != IMAGE_NT_SIGNATURE || !header) return false;
    const size_t optionalOffset = ntOffset + 4 + sizeof(IMAGE_FILE_HEADER);
    const auto* magic = At<uint16_t>(optionalOffset);
    if (!magic) return false;
    // The two header formats keep the data directory at different offsets, so the magic picks the
    // structure, whatever the bitness of the running program.
    if (*magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      const auto* optional = At<IMAGE_OPTIONAL_HEADER32>(optionalOffset);
      if (!optional || optional->NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return false;
      exports = &optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    } else if (*magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      const auto* optional = At<IMAGE_OPTIONAL_HEADER64>(optionalOffset);
      if (!optional || optional->NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return false;
      exports = &optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    } else {
      return false;
    }
    sectionCount_ = header->NumberOfSections;
    sections_ = At<IMAGE_SECTION_HEADER>(optionalOffset + header->SizeOfOptionalHeader, sectionCount_);
    return sections_ != nullptr;
  }

  bool NameEquals(uint32_t rva, const char* name) const {
    size_t offset = 0;
    // The terminator is compared too, so a longer exported name that merely starts with `name`
    // does not match.
    const size_t length = strlen(name) + 1;
    if (!Offset(rva, offset)) return false;
    const char* text = At<char>(offset, length);
    return text && memcmp(text, name, length) == 0;
  }

 private:
  const uint8_t* file_;
  size_t size_;
  const IMAGE_SECTION_HEADER* sections_ = nullptr;
  uint16_t sectionCount_ = 0;
};

}  // namespace

const uint8_t* orvn::launcher::FindFileExport(const uint8_t* file, size_t size, const char* name, size_t needed) {
  FileView view(file, size);
  const IMAGE_DATA_DIRECTORY* directory = nullptr;
  size_t offset = 0;
  if (!view.ReadHeaders(directory) || directory->Size == 0 || !view.Offset(directory->VirtualAddress, offset))
    return nullptr;
  const auto* exports = view.At<IMAGE_EXPORT_DIRECTORY>(offset);
  size_t namesOffset = 0, ordinalsOffset = 0, functionsOffset = 0;
  if (!exports || !view.Offset(exports->AddressOfNames, namesOffset) ||
      !view.Offset(exports->AddressOfNameOrdinals, ordinalsOffset) ||
      !view.Offset(exports->AddressOfFunctions, functionsOffset))
    return nullptr;
  const auto* names = view.At<uint32_t>(namesOffset, exports->NumberOfNames);
  const auto* ordinals = view.At<uint16_t>(ordinalsOffset, exports->NumberOfNames);
  const auto* functions = view.At<uint32_t>(functionsOffset, exports->NumberOfFunctions);
  if (!names || !ordinals || !functions) return nullptr;
  for (uint32_t i = 0; i < exports->NumberOfNames; ++i) {
    if (!view.NameEquals(names[i], name)) continue;
    // The name and ordinal tables run in parallel, and an ordinal entry is a zero-based index into
    // the functions: if names[2] matches and ordinals[2] is 5, functions[5] holds the address.
    if (ordinals[i] >= exports->NumberOfFunctions) return nullptr;
    size_t target = 0;
    if (!view.Offset(functions[ordinals[i]], target)) return nullptr;
    return view.At<uint8_t>(target, needed);
  }
  return nullptr;
}
