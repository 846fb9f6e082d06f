#include "kmrt/KMLog.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "kmrt/KMFileTime.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMStaticGroup.h"

namespace {

constexpr HRESULT kInsufficientBuffer = (HRESULT)0x8007007A;  // STRSAFE_E_INSUFFICIENT_BUFFER
constexpr uint32_t kPartsChars = KMLog::kLineChars - 6;

// One line of the log, built part by part in a fixed buffer. Once a part has been cut, the
// later parts are left out and the line is marked with ">>>".
class LineBuilder {
 public:
  void Add(const wchar_t* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    AddV(format, args);
    va_end(args);
  }
  void AddV(const wchar_t* format, va_list args) noexcept {
    if (cut_) return;
    size_t written = 0;
    cut_ = KMFormatBoundedV(text_ + used_, kPartsChars - used_, &written, format, args) == kInsufficientBuffer;
    used_ += (uint32_t)written;
  }
  // Adds the mark of a cut line and the line feed; the line's length.
  uint32_t Finish() noexcept {
    if (cut_)
      for (const wchar_t* mark = L">>>"; *mark; ++mark) text_[used_++] = *mark;
    text_[used_++] = L'\n';
    return used_;
  }
  const wchar_t* Text() const noexcept { return text_; }

 private:
  wchar_t text_[KMLog::kLineChars];
  uint32_t used_ = 0;
  bool cut_ = false;
};

KM_STATIC_GROUP_OBJECT(KMLog, g_log, 0201)

}  // namespace

KMLog& KMGetLog() noexcept { return g_log.Get(); }

KMLog::~KMLog() {
  if (output_) CloseHandle(output_);
  if (buffer_) KMFree(buffer_);
  lock_.Delete();
}

HANDLE KMLog::SetOutputForTesting(HANDLE output) noexcept {
  KMCriticalSectionLock hold(lock_);
  return std::exchange(output_, output);
}

HRESULT KMFormatBoundedV(wchar_t* buffer, size_t size, size_t* written, const wchar_t* format, va_list args) noexcept {
  if (written) *written = 0;
  if (buffer == nullptr || size == 0 || size > 0x7FFFFFFF) return E_INVALIDARG;
  // The C runtime's own formatter, for its legacy wide specifiers. It writes at most size - 1
  // characters here and leaves the terminator to us.
  const int count = _vsnwprintf(buffer, size - 1, format, args);
  const size_t kept = count < 0 ? size - 1 : (size_t)count;
  buffer[kept] = 0;
  if (written) *written = kept;
  return count < 0 ? kInsufficientBuffer : S_OK;
}

HRESULT KMFormatBounded(wchar_t* buffer, size_t size, size_t* written, const wchar_t* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const HRESULT result = KMFormatBoundedV(buffer, size, written, format, args);
  va_end(args);
  return result;
}

void KMLogWriteV(KMLog& log, const char* file, int line, const wchar_t* format, va_list args) noexcept {
  if (!log.output_) return;
  LineBuilder text;
  text.Add(L"%hs(%d) : ", file ? file : "", line);
  KMFileTime now, local;
  KMDateParts parts{};
  now.Now();
  if (!now.ToLocal(local)) local = now;
  local.GetParts(parts);
  text.Add(L" %02d:%02d:%02d:%02d.%03d ", parts.day, parts.hour, parts.minute, parts.second, parts.millisecond);
  text.Add(L"Thread %#010x ", GetCurrentThreadId());
  text.AddV(format, args);
  const uint32_t length = text.Finish();
  KMCriticalSectionLock hold(log.lock_);
  if (!log.output_) return;
  DWORD ignored;
  WriteFile(log.output_, text.Text(), length * (DWORD)sizeof(wchar_t), &ignored, nullptr);
}

void KMLogWrite(KMLog& log, const char* file, int line, const wchar_t* format, ...) noexcept {
  if (!log.Output()) return;
  va_list args;
  va_start(args, format);
  KMLogWriteV(log, file, line, format, args);
  va_end(args);
}
