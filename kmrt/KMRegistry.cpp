#include "kmrt/KMRegistry.h"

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

// The stored text of a value of a fitting type, up to its first NUL.
LSTATUS QueryText(HKEY key, const wchar_t* name, KMRegText rule, KMString& out, KMRegValueShape& shape) noexcept {
  // A value that grows between measuring and reading is measured again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &shape.type, nullptr, &shape.bytes);
    if (status != ERROR_SUCCESS) return status;
    if (!IsTextType(shape.type, rule)) return ERROR_INVALID_DATA;
    const uint32_t characters = (shape.bytes + 1) / sizeof(wchar_t);
    if (!out.SetLength(characters)) return ERROR_OUTOFMEMORY;
    DWORD bytes = characters * sizeof(wchar_t);
    status = RegQueryValueExW(key, name, nullptr, &shape.type, reinterpret_cast<BYTE*>(out.Buffer()), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    if (!IsTextType(shape.type, rule)) return ERROR_INVALID_DATA;
    shape.bytes = bytes;
    out.SetLength(static_cast<uint32_t>(wcsnlen(out.Text(), bytes / sizeof(wchar_t))));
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
  if (status == ERROR_SUCCESS) status = QueryText(query, name, rule, out, found);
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
