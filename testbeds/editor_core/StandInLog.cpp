/*
 * Formats an event, converts it to UTF-8 and appends it to the log file, which is opened and
 * closed on each call so that no state is kept between calls.
 */
#include "testbeds/editor_core/StandInLog.h"

#include <windows.h>

#include <cstdarg>

#include "kmrt/KMString.h"

void CoreLog(const wchar_t* format, ...) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ORVN_CORE_LOG", path, MAX_PATH);
  // GetEnvironmentVariableW returns the size it needs when the buffer is too small, so a length of
  // MAX_PATH or more means that path holds nothing usable.
  if (length == 0 || length >= MAX_PATH) return;
  KMString line;
  va_list args;
  va_start(args, format);
  const bool formatted = KMFormatV(line, format, args);
  va_end(args);
  if (!formatted) return;
  line.Append(L"\n");
  // The first call only measures, because one wide character can need several bytes.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.Text(), (int)line.Length(), nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.Text(), (int)line.Length(), utf8.data(), bytes, nullptr, nullptr);
  // Append access puts each line at the end, and full sharing lets tests read the file meanwhile.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, utf8.data(), (DWORD)utf8.size(), &written, nullptr);
  CloseHandle(file);
}

std::wstring LogText(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }
