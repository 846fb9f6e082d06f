#include "launcher/TempFolderOverride.h"

#include <shlobj.h>

#include "kmrt/KMRegistry.h"
#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"
#include "launcher/ErrorMessage.h"

namespace {

// The value is read through a buffer of 260 characters: a larger value is ignored.
constexpr DWORD kMaxStoredBytes = 260 * sizeof(wchar_t);

// The folder the value names, expanded when it is expandable; false after a reported error.
bool ReadFolder(HKEY key, KMString& folder) {
  KMString stored;
  KMRegValueShape shape;
  const LSTATUS status = KMRegReadString(key, nullptr, L"TempDir", KMRegTextAsStored, stored, &shape);
  if ((status != ERROR_SUCCESS && status != ERROR_INVALID_DATA) || shape.bytes > kMaxStoredBytes) return false;
  if (status == ERROR_INVALID_DATA) {
    ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): Invalid type for registry value '%1!s!' (%2!d!)",
                     L"TempDir", (int)shape.type);
    return false;
  }
  if (shape.type == REG_SZ) {
    folder = static_cast<KMString&&>(stored);
    return true;
  }
  if (KMExpandEnvironmentText(stored.Text(), folder)) return true;
  ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): Unable to expand string '%1!s!' (%2!d!)",
                   stored.Text(), (int)GetLastError());
  return false;
}

}  // namespace

void CustomizeTempDir(HKEY root) {
  KMUniqueKey key;
  if (RegOpenKeyExW(root, kTempDirSettingsKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return;
  KMString folder;
  if (!ReadFolder(key.Get(), folder)) return;
  const int created = SHCreateDirectory(nullptr, folder.Text());
  if (created == ERROR_SUCCESS || created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) {
    SetEnvironmentVariableW(L"TEMP", folder.Text());
    SetEnvironmentVariableW(L"TMP", folder.Text());
  } else {
    ShowErrorMessage(L"CustomizeTempDir::<lambda_2>::operator (): SHCreateDirectory failure on '%1!s!' (%2!d!)",
                     folder.Text(), created);
  }
}
