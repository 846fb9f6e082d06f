/*
 * Deep-copies recipient records into COM task memory, one block for the array and one for each
 * string or entry id. The array is zeroed before it is filled, so a copy that fails midway can be
 * released by the same routine as a complete one. The caller's pointer is set only after the last
 * record succeeds.
 */
#include "broker_host/mail/RecipientCopy.h"

#include <objbase.h>

#include <cstring>

#include "broker_host/MapiWireRecords.h"

namespace broker_host {

namespace {

bool CopyBytes(const void* source, size_t size, void*& copy) noexcept {
  copy = nullptr;
  if (!source || size == 0) return true;
  copy = CoTaskMemAlloc(size);
  if (!copy) return false;
  std::memcpy(copy, source, size);
  return true;
}

// Goes through a local void pointer because a typed pointer cannot bind to the void*& that
// CopyBytes takes.
template <typename T>
bool CopyItem(const T* source, size_t size, T*& copy) noexcept {
  void* block = nullptr;
  bool ok = CopyBytes(source, size, block);
  copy = static_cast<T*>(block);
  return ok;
}

}  // namespace

HRESULT CopyRecipientsToTaskMemory(const MapiRecipDesc* source, ULONG count, MapiRecipDesc** copy) noexcept {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!source || count == 0) return S_OK;
  auto* records = static_cast<MapiRecipDesc*>(CoTaskMemAlloc(sizeof(MapiRecipDesc) * static_cast<size_t>(count)));
  if (!records) return E_OUTOFMEMORY;
  std::memset(records, 0, sizeof(MapiRecipDesc) * static_cast<size_t>(count));
  for (ULONG i = 0; i < count; ++i) {
    const MapiRecipDesc& from = source[i];
    MapiRecipDesc& to = records[i];
    to.ulReserved = from.ulReserved;
    to.ulRecipClass = from.ulRecipClass;
    // A size without an entry id counts as 0, so a null pointer is not read.
    const ULONG entrySize = from.lpEntryID ? static_cast<ULONG>(from.ulEIDSize) : 0;
    // The added 1 covers the terminating NUL: "Ann" takes 4 bytes. After a failure the remaining
    // copies are skipped and their pointers stay null.
    bool ok = CopyItem(from.lpszName, from.lpszName ? std::strlen(from.lpszName) + 1 : 0, to.lpszName) &&
              CopyItem(from.lpszAddress, from.lpszAddress ? std::strlen(from.lpszAddress) + 1 : 0, to.lpszAddress) &&
              CopyItem(from.lpEntryID, entrySize, to.lpEntryID);
    to.ulEIDSize = to.lpEntryID ? static_cast<LONG>(entrySize) : 0;
    if (!ok) {
      // Includes the half-filled record: a failure at index 2 frees records 0, 1 and 2.
      FreeTaskMemoryRecipients(records, i + 1);
      return E_OUTOFMEMORY;
    }
  }
  *copy = records;
  return S_OK;
}

void FreeTaskMemoryRecipients(MapiRecipDesc* records, ULONG count) noexcept {
  wire::FreeRecipientArray(records, count);
}

}  // namespace broker_host
