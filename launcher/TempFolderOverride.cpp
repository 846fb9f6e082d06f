#include "launcher/TempFolderOverride.h"

#include <shlobj.h>

#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"
#include "launcher/ErrorMessage.h"

namespace {

// The folder text of the value, expanded when it is expandable; false after a reported error.
bool ReadFolder(const wchar_t* stored, DWORD type, KMString& folder) {
  if (type == REG_SZ) return folder.Assign(stored);
  if (type != REG_EXPAND_SZ) {
    ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): Invalid type for registry value '%1!s!' (%2!d!)",
                     L"TempDir", (int)type);
    return false;
  }
  const DWORD needed = ExpandEnvironmentStringsW(stored, nullptr, 0);
  DWORD expanded = 0;
  if (needed && folder.SetLength(needed)) {
    expanded = ExpandEnvironmentStringsW(stored, folder.Buffer(), needed);
    folder.SetLength(expanded && expanded <= needed ? expanded - 1 : 0);
  }
  if (!needed || !expanded || expanded > needed) {
    ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): Unable to expand string '%1!s!' (%2!d!)", stored,
                     (int)GetLastError());
    return false;
  }
  return true;
}

}  // namespace

void CustomizeTempDir(HKEY root) {
  KMUniqueKey key;
  if (RegOpenKeyExW(root, kTempDirSettingsKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return;
  // 260 characters of value and a terminator that stays even when the value fills them.
  wchar_t stored[261] = {};
  DWORD type = 0;
  DWORD size = 520;
  if (RegQueryValueExW(key.Get(), L"TempDir", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) !=
      ERROR_SUCCESS)
    return;
  KMString folder;
  if (!ReadFolder(stored, type, folder)) return;
  const int created = SHCreateDirectory(nullptr, folder.Text());
  if (created == ERROR_SUCCESS || created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) {
    SetEnvironmentVariableW(L"TEMP", folder.Text());
    SetEnvironmentVariableW(L"TMP", folder.Text());
  } else {
    ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): SHCreateDirectory failure on '%1!s!' (%2!d!)",
                     folder.Text(), created);
  }
}
