#pragma once
// What the error-text tests expect the runtime to show for a message of the system or of a
// module's message table: the platform's own text (never a wording written into a test, as it
// differs between Windows and Wine), with trailing blanks and line breaks removed and a period
// added when missing. Empty when there is no text.
#include <windows.h>

#include <string>

#include "kmrt/KMUnique.h"

// `module` null: the system's message table.
inline std::wstring ShownMessageText(HMODULE module, DWORD id) {
  KMUniqueLocalMem<wchar_t> text;
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, id,
                                 0, reinterpret_cast<LPWSTR>(text.Receive()), 0, nullptr);
  std::wstring s = n && text ? std::wstring(text.Get(), n) : std::wstring();
  while (s.size() > 1 && s.back() <= 0x20) s.pop_back();
  if (!s.empty() && s.back() != L'.') s.push_back(L'.');
  return s;
}
