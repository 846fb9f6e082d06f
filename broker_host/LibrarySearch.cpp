/*
 * Makes a single process-wide SetDllDirectoryW call; a later call by other code would replace the
 * folder named here.
 */
#include "broker_host/LibrarySearch.h"

#include <windows.h>

#include "kmrt/KMFolders.h"
#include "kmrt/KMString.h"

namespace broker_host {

bool LeaveCurrentFolderOutOfLibrarySearch() {
  KMString folder;
  if (KMGetExeDir(folder) && folder.Length() > 0) return SetDllDirectoryW(folder.Text()) != FALSE;
  return SetDllDirectoryW(L"") != FALSE;
}

}  // namespace broker_host
