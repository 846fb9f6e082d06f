#include "kmrt/KMRegistry.h"

#include <cstring>
#include <cwchar>

#include "kmrt/KMUnique.h"

namespace {

// The key to query: `key` itself, or its sub-key opened into `opened`.
LSTATUS KeyToQuery(HKEY key, const wchar_t* subKey, KMUniqueKey& opened, HKEY& query) noexcept {
  query = key;
  if (subKey == nullptr) return ERROR_SUCCESS;
  const LSTATUS status = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, opened.Receive());
  query = opened.Get();
  return status;
}

bool IsTextType(DWORD type, KMRegText rule) noexcept {
  return type == REG_SZ || (type == REG_EXPAND_SZ && rule != KMRegTextPlainOnly);
}

// The two widths of a text read: the system's query of that width and its string type.
struct WideText {
  using Char = wchar_t;
  static LSTATUS Query(HKEY key, const Char* name, DWORD* type, BYTE* data, DWORD* bytes) noexcept {
    return RegQueryValueExW(key, name, nullptr, type, data, bytes);
  }
};
struct AnsiText {
  using Char = char;
  static LSTATUS Query(HKEY key, const Char* name, DWORD* type, BYTE* data, DWORD* bytes) noexcept {
    return RegQueryValueExA(key, name, nullptr, type, data, bytes);
  }
};

size_t TextLengthWithin(const wchar_t* text, size_t most) noexcept { return wcsnlen(text, most); }
size_t TextLengthWithin(const char* text, size_t most) noexcept { return strnlen(text, most); }

// The stored text of a value of a type that `fits`, up to its first NUL.
template <class Width, class String, class Fits>
LSTATUS QueryText(HKEY key, const typename Width::Char* name, Fits fits, String& out, KMRegValueShape& shape) noexcept {
  using Char = typename Width::Char;
  // A value that grows between measuring and reading is measured again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    LSTATUS status = Width::Query(key, name, &shape.type, nullptr, &shape.bytes);
    if (status != ERROR_SUCCESS) return status;
    if (!fits(shape.type)) return ERROR_INVALID_DATA;
    const uint32_t characters = (shape.bytes + sizeof(Char) - 1) / sizeof(Char);
    if (!out.SetLength(characters)) return ERROR_OUTOFMEMORY;
    DWORD bytes = characters * sizeof(Char);
    status = Width::Query(key, name, &shape.type, reinterpret_cast<BYTE*>(out.Buffer()), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    if (!fits(shape.type)) return ERROR_INVALID_DATA;
    shape.bytes = bytes;
    out.SetLength(static_cast<uint32_t>(out.Buffer() ? TextLengthWithin(out.Buffer(), bytes / sizeof(Char)) : 0));
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

}  // namespace

LSTATUS KMRegReadString(HKEY key, const wchar_t* subKey, const wchar_t* name, KMRegText rule, KMString& out,
                        KMRegValueShape* shape) noexcept {
  out.Free();
  KMRegValueShape found;
  KMUniqueKey opened;
  HKEY query = nullptr;
  LSTATUS status = KeyToQuery(key, subKey, opened, query);
  if (status == ERROR_SUCCESS) {
    status = QueryText<WideText>(query, name, [rule](DWORD type) { return IsTextType(type, rule); }, out, found);
  }
  if (status == ERROR_SUCCESS && rule == KMRegTextExpand && found.type == REG_EXPAND_SZ) {
    KMString expanded;
    if (KMExpandEnvironmentText(out.Text(), expanded)) {
      out = static_cast<KMString&&>(expanded);
    } else {
      status = GetLastError() ? GetLastError() : ERROR_OUTOFMEMORY;
    }
  }
  if (status != ERROR_SUCCESS) out.Free();
  if (shape) *shape = found;
  return status;
}

LSTATUS KMRegReadStringA(HKEY key, const char* name, KMStringA& out, KMRegValueShape* shape) noexcept {
  out.Free();
  KMRegValueShape found;
  const auto fits = [](DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; };
  const LSTATUS status = QueryText<AnsiText>(key, name, fits, out, found);
  if (status != ERROR_SUCCESS) out.Free();
  if (shape) *shape = found;
  return status;
}

LSTATUS KMRegReadDword(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD& out) noexcept {
  KMUniqueKey opened;
  HKEY query = nullptr;
  LSTATUS status = KeyToQuery(key, subKey, opened, query);
  if (status != ERROR_SUCCESS) return status;
  DWORD value = 0, type = REG_NONE, bytes = sizeof value;
  status = RegQueryValueExW(query, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_DWORD) return ERROR_INVALID_DATA;
  out = value;
  return ERROR_SUCCESS;
}

bool KMExpandEnvironmentText(const wchar_t* text, KMString& out) noexcept {
  out.Free();
  SetLastError(ERROR_SUCCESS);
  DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
  // The environment may change between measuring and expanding: measure again when it grew.
  for (int attempt = 0; attempt < 4 && needed != 0; ++attempt) {
    if (!out.SetLength(needed)) {
      SetLastError(ERROR_OUTOFMEMORY);
      break;
    }
    const DWORD written = ExpandEnvironmentStringsW(text, out.Buffer(), needed);
    if (written != 0 && written <= needed) return out.SetLength(static_cast<uint32_t>(wcsnlen(out.Text(), needed)));
    needed = written;
  }
  out.Free();
  return false;
}
