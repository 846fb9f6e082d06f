#pragma once
// The launcher's message boxes: an error icon, no owner, the program's caption.
#include <windows.h>

constexpr const wchar_t kMessageCaption[] = L"Orvanta Editor";

namespace orvn::launcher {

// Shows `text` as it stands.
void ShowErrorBox(const wchar_t* text);

}  // namespace orvn::launcher

// Formats with the platform's message inserts (%1!s! a wide string, %2!d! an int) and shows
// the result when formatting gave a text.
void ShowErrorMessage(const wchar_t* format, ...);
