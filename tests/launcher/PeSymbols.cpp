#include "tests/launcher/PeSymbols.h"

#include <windows.h>

#include <cstring>

#include "kmrt/KMUnique.h"

namespace orvn::test {

namespace {

constexpr size_t kSymbolSize = 18;  // IMAGE_SIZEOF_SYMBOL: the records are packed

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x40000000) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD read = 0;
  return ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size();
}

template <class T>
bool ReadAt(const std::vector<uint8_t>& bytes, size_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// A NUL-terminated text inside [offset, end), or up to `limit` bytes.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t limit) {
  std::string text;
  for (size_t i = offset; i < bytes.size() && i - offset < limit && bytes[i]; ++i) text += char(bytes[i]);
  return text;
}

}  // namespace

bool ReadPeSymbols(const std::wstring& path, std::vector<PeSymbol>& symbols) {
  std::vector<uint8_t> bytes;
  IMAGE_DOS_HEADER dos;
  if (!ReadWholeFile(path, bytes) || !ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
  DWORD signature = 0;
  IMAGE_FILE_HEADER file;
  const size_t fileOffset = size_t(dos.e_lfanew) + sizeof(DWORD);
  if (!ReadAt(bytes, dos.e_lfanew, signature) || signature != IMAGE_NT_SIGNATURE || !ReadAt(bytes, fileOffset, file))
    return false;
  if (file.PointerToSymbolTable == 0 || file.NumberOfSymbols == 0) return false;

  std::vector<std::string> sections;
  const size_t sectionsOffset = fileOffset + sizeof(IMAGE_FILE_HEADER) + file.SizeOfOptionalHeader;
  for (size_t i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER header;
    if (!ReadAt(bytes, sectionsOffset + i * sizeof(header), header)) return false;
    sections.push_back(TextAt(bytes, sectionsOffset + i * sizeof(header), IMAGE_SIZEOF_SHORT_NAME));
  }

  const size_t table = file.PointerToSymbolTable;
  const size_t strings = table + size_t(file.NumberOfSymbols) * kSymbolSize;
  if (strings > bytes.size()) return false;
  for (size_t i = 0; i < file.NumberOfSymbols; ++i) {
    const size_t record = table + i * kSymbolSize;
    uint32_t zeroes = 0, nameOffset = 0, value = 0;
    int16_t section = 0;
    uint8_t auxCount = 0;
    if (!ReadAt(bytes, record, zeroes) || !ReadAt(bytes, record + 4, nameOffset) || !ReadAt(bytes, record + 8, value) ||
        !ReadAt(bytes, record + 12, section) || !ReadAt(bytes, record + 17, auxCount))
      return false;
    PeSymbol symbol;
    symbol.name = zeroes ? TextAt(bytes, record, 8) : TextAt(bytes, strings + nameOffset, bytes.size());
    symbol.value = value;
    if (section > 0 && size_t(section) <= sections.size()) symbol.section = sections[section - 1];
    symbols.push_back(std::move(symbol));
    i += auxCount;
  }
  return true;
}

}  // namespace orvn::test
