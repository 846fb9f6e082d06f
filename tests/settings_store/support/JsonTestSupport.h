#pragma once
// Helpers of the JSON library tests: a description of a whole tree (types, names, numbers as
// their shortest exact text, strings code unit by code unit) that two trees share exactly when
// they hold the same values.
#include <charconv>
#include <cmath>
#include <string>

#include "settings_store/json/JsonValue.h"

namespace orvn::test {

inline std::string DescribeText(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) {
    if (c >= 0x20 && c <= 0x7E && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      snprintf(buffer, sizeof(buffer), "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

inline std::string DescribeNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// "null", "true"/"false", "n<number>", "s'<text>'", "[a,b]", "{name=a,name=b}".
inline std::string Describe(const AUX::CAB::JsonValue& value) {
  using AUX::CAB::JsonType;
  value.Fetch();
  switch (value.Type()) {
    case JsonType::Null: return "null";
    case JsonType::Bool: return value.AsBool() ? "true" : "false";
    case JsonType::Number: return "n" + DescribeNumber(value.AsDouble());
    case JsonType::String: return "s'" + DescribeText(value.AsString()) + "'";
    default: break;
  }
  const bool isArray = value.Type() == JsonType::Array;
  std::string out = isArray ? "[" : "{";
  for (int i = 0; i < value.ChildCount(); ++i) {
    if (i) out += ",";
    const AUX::CAB::JsonValue& child = *value.ChildAt(i);
    if (!isArray) out += DescribeText(child.Name()) + "=";
    out += Describe(child);
  }
  return out + (isArray ? "]" : "}");
}

inline std::wstring Written(const AUX::CAB::JsonValue& value, int indent) {
  AUX::CAB::JsonString out;
  AUX::CAB::JsonWrite(value, indent, true, out);
  return std::wstring(out.begin(), out.end());
}

}  // namespace orvn::test
