#pragma once
// Texts the JSON library uses over and over, built once on first use and kept until exit.
#include <string_view>

#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

enum class JsonConstant { Null, True, False, Empty, LineFeed, Slashes };

// The constant's text; it stays valid until the process ends (nodes may slice it).
std::wstring_view JsonConstantText(JsonConstant which);

}  // namespace AUX::CAB
