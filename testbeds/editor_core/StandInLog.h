#pragma once
// The stand-in core's record of every call it receives: one UTF-8 line per event, appended to
// the file named by the environment variable ORVN_CORE_LOG (nothing when it is not set).
#include <string>

void CoreLog(const wchar_t* format, ...);
// Text of a possibly null wide string for the log: "(null)" for null.
std::wstring LogText(const wchar_t* text);
