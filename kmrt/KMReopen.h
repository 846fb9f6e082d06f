#pragma once
// The reopen manager: repairs a mapped file stream whose view faulted (a network or removable
// volume that went away and came back). It closes the file, opens it again by name with the
// same access, checks that it is the same file (size, last-write time and, where both sides
// can read it, the file identity) and maps it again. Reopens are serialised by the manager's
// lock, and a file reopened (or opened) less than 500 ms ago is not reopened again.
//
// The manager is a process static (place XCL0202). This system installs no reopen hook; tests
// install one, and a tick source, through the switches below.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMFileIdentity.h"
#include "kmrt/KMResult.h"

class KMFileStream;

// One reopen, as the hook sees it.
struct KMReopenRequest {
  HANDLE file = INVALID_HANDLE_VALUE;  // out: the new handle
  int64_t expectedSize = 0;            // the body's logical size
  FILETIME expectedLastWrite{};        // the body's last-write time
  const wchar_t* path = nullptr;
  DWORD desiredAccess = 0;             // GENERIC_READ, plus GENERIC_WRITE for a writable body
  DWORD shareMode = 0;
  KMResult faultCode = 0;
  bool retry = false;                  // out, set by a hook
  KMFileIdentity expectedIdentity{};   // valid when hasIdentity
  bool hasIdentity = false;
};

// A replacement of KMReopenFile.
class KMReopenHook {
 public:
  virtual KMResult Reopen(KMReopenRequest& request) noexcept = 0;

 protected:
  ~KMReopenHook() = default;
};

// The fault code that KMFileStream::Read passes: a read fault (Win32 error 30).
constexpr KMResult KMReopenReadFault = KMResultFromWin32(ERROR_READ_FAULT);
// How long after an open or reopen a file is not reopened again.
constexpr DWORD KMReopenQuietMs = 500;

// Repairs `stream` after a fault of its view: 1 when the file was (re)opened less than 500 ms
// ago (nothing done; `retry` gets the hook's last retry flag when a hook is installed), 0 when
// the file is open and mapped again, otherwise the failure (the stream then has no handle and
// answers KMR_E_NOT_OPEN). A stream that is not open is KMR_E_INVALID_ARGUMENT.
KMResult KMReopenForIO(KMFileStream* stream, KMResult faultCode, bool* retry) noexcept;

// Opens the request's path again (OPEN_EXISTING) and checks that it is the same file: 0 with
// the handle in the request, KMR_E_FILE_CHANGED when it differs, or the open's failure.
KMResult KMReopenFile(KMReopenRequest& request) noexcept;

// The tick count that the reopen guard measures with (GetTickCount, or the test's source).
DWORD KMReopenTickNow() noexcept;

// Test-only switches: a reopen hook (null: none) and a tick source (null: GetTickCount).
void KMSetReopenHookForTesting(KMReopenHook* hook) noexcept;
void KMSetReopenTickSourceForTesting(DWORD (*tickSource)()) noexcept;
