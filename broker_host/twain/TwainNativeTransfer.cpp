/*
 * Moves a native image from this process into a client process through shared memory.
 * HandOverNativeImage locks the image and opens the client, then ShareImage creates a section,
 * fills it with CopyIntoSection and duplicates its handle into the client. The record is cleared
 * first and filled only after the last step succeeds. From then on the handle belongs to the
 * client process, which has to close it.
 */
#include "broker_host/twain/TwainNativeTransfer.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMUnique.h"

namespace broker_host {

namespace {

// The error of the call that has just failed; never a success code.
HRESULT FailureOfLastCall() {
  // Has to run directly after the failing call, before another API call changes the thread's last
  // error.
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code becomes E_FAIL.
HRESULT FailureOf(DWORD error) { return error ? HRESULT_FROM_WIN32(error) : E_FAIL; }

// Section, copy and duplication; returns the handle value in the receiving process.
HRESULT ShareImage(const uint8_t* bytes, uint64_t size, HANDLE receiver, HANDLE& shared) {
  KMUniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr));
  if (!section) return FailureOfLastCall();
  DWORD error = 0;
  if (CopyIntoSection(section.Get(), bytes, size, error) == 0) return FailureOf(error);
  // The source handle is closed by the duplication whatever its outcome.
  if (!DuplicateHandle(GetCurrentProcess(), section.Release(), receiver, &shared, FILE_MAP_READ, FALSE,
                       DUPLICATE_CLOSE_SOURCE)) {
    return FailureOfLastCall();
  }
  return S_OK;
}

}  // namespace

uint32_t CopyIntoSection(HANDLE section, const uint8_t* bytes, uint64_t size, DWORD& error) {
  uint32_t views = 0;
  for (uint64_t offset = 0; offset < size;) {
    // An image of 2.5 MB takes three views of 1, 1 and 0.5 MB. Each offset is a multiple of 1 MB
    // and so meets the 64 KB allocation granularity that MapViewOfFile demands.
    const SIZE_T chunk = static_cast<SIZE_T>(std::min<uint64_t>(size - offset, kTwainSectionViewBytes));
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                               chunk);
    if (!view) {
      error = GetLastError();
      return 0;
    }
    std::memcpy(view, bytes + offset, chunk);
    if (!UnmapViewOfFile(view)) {
      error = GetLastError();
      return 0;
    }
    offset += chunk;
    ++views;
  }
  return views;
}

HRESULT HandOverNativeImage(HGLOBAL image, DWORD clientProcessId, TwainImageHandOver& record) {
  record = {};
  if (!image) return E_FAIL;
  HRESULT result;
  {
    KMGlobalLockHold locked(image);
    if (!locked.Bytes()) {
      GlobalFree(image);
      return E_FAIL;
    }
    const SIZE_T size = GlobalSize(image);
    // Duplicating a handle into another process needs just this right on it.
    KMUniqueHandle receiver(OpenProcess(PROCESS_DUP_HANDLE, FALSE, clientProcessId));
    if (!receiver) {
      result = FailureOfLastCall();
    } else if (size == 0) {
      result = E_FAIL;  // nothing to hand over
    } else if (size > 0x7FFFFFFF) {
      result = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);  // the record's size is 32-bit
    } else {
      HANDLE shared = nullptr;
      result = ShareImage(static_cast<const uint8_t*>(locked.Bytes()), size, receiver.Get(), shared);
      if (SUCCEEDED(result)) {
        // The value means something only in the client's handle table; closing it here would hit
        // an unrelated handle or none.
        record.section = static_cast<int64_t>(reinterpret_cast<intptr_t>(shared));
        record.size = static_cast<int32_t>(size);
      }
    }
  }
  // The inner scope has ended, so the block is unlocked before it is freed.
  GlobalFree(image);
  return result;
}

}  // namespace broker_host
