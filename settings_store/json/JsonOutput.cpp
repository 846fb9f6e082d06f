// Flushing the output buffer, and the pieces too long to go through it.
#include "settings_store/json/JsonOutput.h"

#include <algorithm>

namespace AUX::CAB {

void JsonOutput::Flush() {
  target_.append(buffer_, static_cast<size_t>(cursor_ - buffer_));
  cursor_ = buffer_;
}

void JsonOutput::AppendLong(const wchar_t* text, size_t count) {
  Flush();
  if (count >= kChunk / 2) {
    target_.append(text, count);
    return;
  }
  std::memcpy(cursor_, text, count * sizeof(wchar_t));
  cursor_ += count;
}

void JsonOutput::Repeat(wchar_t c, size_t count) {
  while (count) {
    const size_t part = std::min(count, kChunk);
    wchar_t* at = Room(part);
    std::fill_n(at, part, c);
    Advance(at + part);
    count -= part;
  }
}

}  // namespace AUX::CAB
