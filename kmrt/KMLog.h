#pragma once
// The diagnostic log: lines with source position, local time and thread, written to a file as
// UTF-16LE (no byte-order mark), each whole under the log's lock. Without an output file the
// log does nothing at all, not even formatting; this system never opens one, so the log stays
// silent unless a test switches it on.
//
// The process's log is a static in place XCL0201.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMCriticalSection.h"

class KMLog {
 public:
  // A line holds at most this many characters with its line feed: the parts use at most
  // kLineChars - 6, and the rest is for ">>>" and "\n".
  static constexpr uint32_t kLineChars = 4096;

  KMLog() noexcept = default;
  ~KMLog();
  KMLog(const KMLog&) = delete;
  KMLog& operator=(const KMLog&) = delete;

  // Test-only switch: the file that lines go to (null: the log is off); returns the previous
  // one, which the caller then owns. The log closes the handle it holds when it ends.
  HANDLE SetOutputForTesting(HANDLE output) noexcept;
  HANDLE Output() const noexcept { return output_; }

 private:
  friend void KMLogWriteV(KMLog& log, const char* file, int line, const wchar_t* format, va_list args) noexcept;

  KMCriticalSection lock_;
  HANDLE volatile output_ = nullptr;
  void* buffer_ = nullptr;
  uint32_t used_ = 0;
  uint32_t size_ = 0;
};

// The process's log.
KMLog& KMGetLog() noexcept;

// Writes one line: "<file>(<line>) : " " dd:hh:mm:ss.mmm " "Thread 0x........ " and the message
// formatted from `format` with the C runtime's legacy wide specifiers (%s wide, %hs 8-bit). A
// message that does not fit is cut and followed by ">>>". Nothing happens without an output file.
void KMLogWrite(KMLog& log, const char* file, int line, const wchar_t* format, ...) noexcept;
void KMLogWriteV(KMLog& log, const char* file, int line, const wchar_t* format, va_list args) noexcept;

// Formats into `buffer` of `size` characters. An empty buffer or a size above 0x7FFFFFFF is
// E_INVALIDARG; a result that does not fit is cut, terminated and reported as
// STRSAFE_E_INSUFFICIENT_BUFFER. `written` receives the characters written.
HRESULT KMFormatBounded(wchar_t* buffer, size_t size, size_t* written, const wchar_t* format, ...) noexcept;
HRESULT KMFormatBoundedV(wchar_t* buffer, size_t size, size_t* written, const wchar_t* format, va_list args) noexcept;
