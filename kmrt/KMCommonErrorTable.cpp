// The common message table, which serves every in-house facility, and the registry's text
// lookup over it.
#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMString.h"

namespace {

constexpr KMErrorRow kCommonRows[] = {
    {0, "Ok"},
    {1, "Invalid argument"},
    {2, "Invalid file format"},
    {3, "Unsupported file format"},
    {4, "Invalid page number"},
    {5, "File corrupted"},
    {6, "Unsupported compression type"},
    {7, "Incompatible file format"},
    {8, "invalid format index"},
    {9, "Unsupported operation"},
    {10, "Invalid access mode"},
    {11, "Invalid seek mode"},
    {12, "Invalid seek pos"},
    {13, "Critical failure"},
    {14, "Failure"},
    {15, "Component failed to initialize"},
    {16, "Component is not initialized"},
    {17, "Internal error"},
    {18, "Unclassified error"},
    {19, "Unsupported color space"},
    {20, "Invalid format identifier"},
    {22, "Invalid file size"},
    {23, "Compression error"},
    {24, "Need more input data"},
    {25, "Need more output space"},
    {26, "Reached End-Of-Data marker"},
    {27, "End Of Data reached"},
    {28, "Object is locked"},
    {29, "Operation history locked"},
    {700, "Invalid structure"},
    {1000, "Insufficient memory"},
    {1001, "Invalid pointer"},
    {1002, "Too large data was requested"},
    {1003, "Buffer is too small"},
    {1200, "Not implemented"},
    {1202, "Unsupported value"},
    {1203, "Operation is not permitted"},
    {1500, "Incompatible internal format"},
    {1223, "The operation was canceled by the user"},
};

const char* FindRow(const KMErrorRow* rows, int32_t count, uint32_t code) noexcept {
  if (!rows) return nullptr;
  for (int32_t i = 0; i < count; ++i)
    if ((uint32_t)rows[i].code == code) return rows[i].text;
  return nullptr;
}

}  // namespace

bool KMErrorRegistry::FindText(uint32_t facility, uint32_t code, KMString& out) noexcept {
  code &= 0xFFFF;
  KMCriticalSectionLock hold(lock_);
  const char* text = nullptr;
  bool found = false;
  const uint32_t index = Search(facility, found);
  if (found) text = FindRow(entries_[index].rows, entries_[index].rowCount, code);
  if (!text) text = FindRow(kCommonRows, (int32_t)(sizeof kCommonRows / sizeof kCommonRows[0]), code);
  return text && out.AssignAnsi(text);
}
