#pragma once
// Hands a native image (a global memory block of the host) to the client process as a
// read-only page-file section.
#include <windows.h>

#include <cstdint>

namespace broker_host {

// The size and the section handle valid in the receiving process; both zero unless the hand-over
// succeeded.
struct TwainImageHandOver {
  int32_t size = 0;
  int64_t section = 0;
};

// Copies `image` into a new section, duplicates the section into the process `clientProcessId`
// with read access only and frees `image` in every case (the image memory always ends here).
// E_FAIL without an image, for an image that cannot be locked and for an empty image; otherwise
// the system error of the step that failed. S_OK only with a filled record.
HRESULT HandOverNativeImage(HGLOBAL image, DWORD clientProcessId, TwainImageHandOver& record);

// The copy step: fills `section` from `bytes` through views of at most 1 MB. Returns the number
// of views used, or 0 with the system error in `error` when a view cannot be mapped or unmapped.
uint32_t CopyIntoSection(HANDLE section, const uint8_t* bytes, uint64_t size, DWORD& error);

constexpr uint64_t kTwainSectionViewBytes = 0x100000;

}  // namespace broker_host
