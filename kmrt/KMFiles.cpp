#include "kmrt/KMFiles.h"

#include "kmrt/KMFolders.h"

KMResult KMCreateTempFileName(KMString& out, const wchar_t* prefix, const wchar_t* folder) noexcept {
  out.Free();
  wchar_t three[4] = L"tio";
  for (int i = 0; i < 3 && prefix && prefix[i]; ++i) three[i] = prefix[i];
  if (prefix) {
    // A short prefix is completed with the leading characters of "tio".
    int given = 0;
    while (given < 3 && prefix[given]) ++given;
    for (int i = given; i < 3; ++i) three[i] = L"tio"[i - given];
  }
  KMString directory;
  if (folder && *folder) {
    if (!directory.Assign(folder)) return KMR_F_OUT_OF_MEMORY;
  } else if (!KMGetTempDir(directory)) {
    return KMResultFromLastError();
  }
  KMAppendSeparator(directory, L'\\');
  wchar_t name[MAX_PATH];
  if (!GetTempFileNameW(directory.Text(), three, 0, name)) return KMResultFromLastError();
  return out.Assign(name) ? 0 : KMR_F_OUT_OF_MEMORY;
}

KMResult KMDeleteFile(const wchar_t* path) noexcept {
  if (path == nullptr) return E_INVALIDARG;
  return DeleteFileW(path) ? 0 : KMResultFromLastError();
}

bool KMGetVolumeRoot(const wchar_t* path, KMString& out) noexcept {
  if (path == nullptr) return false;
  if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') path += 4;
  if (path[0] == 0 || path[1] != L':') return false;
  wchar_t letter = path[0];
  if (letter >= L'a' && letter <= L'z') letter = (wchar_t)(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return false;
  const wchar_t root[4] = {letter, L':', L'\\', 0};
  return out.Assign(root);
}

KMResult KMQueryFileState(HANDLE file, KMFileState& state) noexcept {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return KMResultFromLastError();
  FILETIME lastWrite;
  if (!GetFileTime(file, nullptr, nullptr, &lastWrite)) return KMResultFromLastError();
  state.size = size.QuadPart;
  state.lastWrite = lastWrite;
  return 0;
}
