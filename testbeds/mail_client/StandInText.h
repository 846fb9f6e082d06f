#pragma once
// Spelling of call arguments in the stand-in's call log (see MailStandInProtocol.h).
#include <cstdint>
#include <string>

namespace orvn::mailstandin {

std::string Quote(const char* text);     // null -> null, else "..." with C escapes
std::string Quote(const wchar_t* text);  // null -> null, else L"..." (UTF-8 inside)
std::string Hex(uint64_t value);         // 0x...
std::string HexBytes(const void* data, uint32_t size);  // null -> null, else bytes as hex pairs
std::string Utf8(const wchar_t* text);

}  // namespace orvn::mailstandin
