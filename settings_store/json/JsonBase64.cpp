// Base64 with the standard alphabet and "=" padding, no line breaks.
#include <cstdint>

#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {
namespace {

// Converts bytes to padded text and back, 24 bits at a time: three bytes against four characters
// of six bits each. The encoder indexes this table and the decoder reverses it through SextetOf,
// so both must agree on every position. No state is kept between calls.
constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(wchar_t c) noexcept {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  // "=" and line breaks land here too, and Base64Decode then drops the whole result.
  return -1;
}

}  // namespace

JsonString Base64Encode(const void* bytes, size_t count) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  JsonString out;
  // A partial group still takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  if (const size_t left = count - i) {
    // Absent bytes count as zero bits: the single byte 0x41 makes 0x410000, written "QQ==".
    const uint32_t group = (uint32_t(in[i]) << 16) | (left == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : L'=';
    out += L'=';
  }
  return out;
}

JsonBytes Base64Decode(std::wstring_view text) {
  // Malformed text gives the same empty result as empty text. Past this check, size() - 2 below is
  // in range.
  if (text.empty() || text.size() % 4 != 0) return {};
  size_t padding = 0;
  if (text.back() == L'=') padding = text[text.size() - 2] == L'=' ? 2 : 1;
  JsonBytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    const bool last = i + 4 == text.size();
    for (size_t k = 0; k < 4; ++k) {
      const bool pad = last && k >= 4 - padding;
      const int sextet = pad ? 0 : SextetOf(text[i + k]);
      if (sextet < 0) return {};  // outside the alphabet, or "=" before the last places
      group = (group << 6) | static_cast<uint32_t>(sextet);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (!last || padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (!last || padding < 1) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

}  // namespace AUX::CAB
