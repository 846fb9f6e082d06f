/*
 * Spells call arguments as text that stays on one line: both Quote overloads go through
 * AppendEscaped, the wide one after Utf8, while Hex and HexBytes format numbers and raw memory. No
 * state is kept between calls.
 */
#include "testbeds/mail_client/StandInText.h"

#include <windows.h>

#include <cstdio>

namespace orvn::mailstandin {
namespace {

void AppendEscaped(std::string& out, const std::string& bytes) {
  // Read as unsigned, UTF-8 bytes from 0x80 up do not compare as below 0x20 and pass unchanged; a
  // tab becomes \x09.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  // Length -1 counts the terminator too: "ab" gives n = 3 and a string of 2. A failure gives 0 and
  // an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Quote(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  AppendEscaped(out, text);
  return out + "\"";
}

std::string Quote(const wchar_t* text) {
  if (!text) return "null";
  std::string out = "L\"";
  AppendEscaped(out, Utf8(text));
  return out + "\"";
}

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

std::string HexBytes(const void* data, uint32_t size) {
  if (!data) return "null";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < size; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace orvn::mailstandin
