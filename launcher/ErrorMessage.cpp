/*
 * Shows launcher errors, either as given or formatted from a variable argument list first.
 */
#include "launcher/ErrorMessage.h"

#include <cstdarg>

#include "kmrt/KMUnique.h"

using namespace orvn::launcher;

void orvn::launcher::ShowErrorBox(const wchar_t* text) { MessageBoxW(nullptr, text, kMessageCaption, MB_ICONERROR); }

void ShowErrorMessage(const wchar_t* format, ...) {
  va_list inserts;
  va_start(inserts, format);
  KMUniqueLocalMem<wchar_t> text;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast. A length of 0 means failure, and no box appears.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                                      reinterpret_cast<wchar_t*>(text.Receive()), 0, &inserts);
  va_end(inserts);
  if (length && text) ShowErrorBox(text.Get());
}
