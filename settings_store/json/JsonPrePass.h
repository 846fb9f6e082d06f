#pragma once
// The first pass of a parse: the text as the scans read it.
#include <cstddef>
#include <string_view>

namespace AUX::CAB {

class JsonBracketRecorder;

// Copies `text` into `out` without blanks outside strings, each escaped quote inside a string
// as a backslash and the marker, each comment as one block of its text; stops at a stray "/",
// a control character or anything above U+007E outside strings; records the brackets it copies
// outside strings and comments. `out` has room for text.size() + 1 characters (a "#" comment at
// the very end gains its closing delimiter). Returns the length written.
size_t JsonPrePass(std::wstring_view text, wchar_t* out, JsonBracketRecorder& brackets);

}  // namespace AUX::CAB
