#pragma once
// Result codes of the runtime. A KMResult shares the layout of an HRESULT, so system HRESULTs,
// Win32 errors and the runtime's own codes travel through the same paths:
//   bits 31-30 severity (0 Success, 1 Warning, 2 Error, 3 Failure; bit 31 set = failed)
//   bit  25    own-facility flag: the code belongs to a registered in-house facility
//   bits 24-16 facility (0-511); facility 511 wraps a Win32 error
//   bits 15-0  code within the facility
#include <windows.h>

#include <cstdint>

using KMResult = HRESULT;

constexpr uint32_t KMResultOwnFacility = 0x02000000;

// Facility numbers in use in the system.
constexpr uint32_t KMFacilityCommon = 0;
constexpr uint32_t KMFacilityMemory = 1;
constexpr uint32_t KMFacilityIO = 2;
constexpr uint32_t KMFacilityCodecs = 5;
constexpr uint32_t KMFacilityScanner = 9;
constexpr uint32_t KMFacilityMailLib = 11;
constexpr uint32_t KMFacilityFrameBuffer = 13;
constexpr uint32_t KMFacilityOperatingSystem = 511;

// Codes that mean the same in every in-house facility.
constexpr uint32_t KMCodeInvalidArgument = 1;
constexpr uint32_t KMCodeNotImplemented = 1200;
constexpr uint32_t KMCodeCancelled = 1223;

constexpr uint32_t KMResultBits(KMResult r) noexcept { return (uint32_t)r; }
constexpr uint32_t KMSeverityOf(KMResult r) noexcept { return KMResultBits(r) >> 30; }
constexpr uint32_t KMFacilityOf(KMResult r) noexcept { return (KMResultBits(r) >> 16) & 0x1FF; }
constexpr uint32_t KMCodeOf(KMResult r) noexcept { return KMResultBits(r) & 0xFFFF; }
constexpr bool KMIsOwnFacility(KMResult r) noexcept { return (KMResultBits(r) & KMResultOwnFacility) != 0; }
constexpr bool KMFailed(KMResult r) noexcept { return (KMResultBits(r) & 0x80000000u) != 0; }

// An in-house code of severity "Error" (0x82......) or "Failure" (0xC2......).
constexpr KMResult KMMakeError(uint32_t facility, uint32_t code) noexcept {
  return (KMResult)(0x82000000u | ((facility & 0x1FF) << 16) | (code & 0xFFFF));
}
constexpr KMResult KMMakeFailure(uint32_t facility, uint32_t code) noexcept {
  return (KMResult)(0xC2000000u | ((facility & 0x1FF) << 16) | (code & 0xFFFF));
}
// A Win32 error as a code of facility 511.
constexpr KMResult KMResultFromWin32(uint32_t error) noexcept { return (KMResult)(0x83FF0000u | (error & 0xFFFF)); }

// The runtime's own failures (facility 2; the low 16 bits index the common message table).
constexpr KMResult KMR_E_INVALID_ARGUMENT = KMMakeError(KMFacilityIO, 1);
constexpr KMResult KMR_E_UNSUPPORTED = KMMakeError(KMFacilityIO, 9);
constexpr KMResult KMR_E_ACCESS_MODE = KMMakeError(KMFacilityIO, 10);
constexpr KMResult KMR_E_SEEK_MODE = KMMakeError(KMFacilityIO, 11);
constexpr KMResult KMR_E_SEEK_POSITION = KMMakeError(KMFacilityIO, 12);
constexpr KMResult KMR_F_NOTHING_WRITTEN = KMMakeFailure(KMFacilityIO, 13);
constexpr KMResult KMR_F_NO_SOURCE = KMMakeFailure(KMFacilityIO, 15);
constexpr KMResult KMR_E_NOT_OPEN = KMMakeError(KMFacilityIO, 16);
constexpr KMResult KMR_E_SHORT_DATA = KMMakeError(KMFacilityIO, 17);
constexpr KMResult KMR_E_END_OF_DATA = KMMakeError(KMFacilityIO, 27);
constexpr KMResult KMR_E_FILE_CHANGED = KMMakeError(KMFacilityIO, 30);
constexpr KMResult KMR_F_OUT_OF_MEMORY = KMMakeFailure(KMFacilityIO, 1000);
constexpr KMResult KMR_F_READ_FAULT = KMMakeFailure(KMFacilityIO, 0x1001);
constexpr KMResult KMR_F_WRITE_FAULT = KMMakeFailure(KMFacilityIO, 0x1002);

// A failed system call: its error number in facility 511, or KMR_F_NO_SOURCE when the system
// reported no number.
inline KMResult KMResultFromLastError() noexcept {
  const DWORD error = GetLastError();
  return error ? KMResultFromWin32(error) : KMR_F_NO_SOURCE;
}

static_assert((uint32_t)KMR_E_INVALID_ARGUMENT == 0x82020001u);
static_assert((uint32_t)KMR_F_OUT_OF_MEMORY == 0xC20203E8u);
static_assert((uint32_t)KMR_E_FILE_CHANGED == 0x8202001Eu);
static_assert((uint32_t)KMResultFromWin32(5) == 0x83FF0005u);
