#pragma once
// Loading the editor core: the module is accepted only when its exported version record
// carries the program's version. The record is read from the file before the load (so that no
// code of a refused module runs), checked by a loader notification while the module loads
// (a module of that path that another file replaced in between), and read again from the
// loaded module (a name that the loader reports differently cannot skip the check). Every
// check fails closed.
#include <windows.h>

#include <cstdint>

#include "launcher/CoreInterfaces.h"

namespace orvn::launcher {

// Context of the loader notification: the path that was asked for.
struct CoreVersionCheckContext {
  const wchar_t* path;
  uint32_t length;  // characters
};

// Which of the three checks run; every one by default. Tests switch single checks off to
// reach the one behind them.
struct CoreLoadChecks {
  bool fileRecord = true;
  bool notification = true;
  bool loadedRecord = true;
};

}  // namespace orvn::launcher

HMODULE LoadCoreModule(const wchar_t* path, orvn::launcher::CoreLoadChecks checks = {});

// The loader notification: refuses the module of the requested path unless its version
// record matches, by raising STATUS_REVISION_MISMATCH.
void CALLBACK CoreVersionCheck(ULONG reason, const void* data, void* context);

namespace orvn::launcher {

// The version record exported by a loaded module, or by a module file read as data.
bool ReadLoadedCoreVersion(HMODULE module, CoreVersionRecord& record);
bool ReadCoreVersionFromFile(const wchar_t* path, CoreVersionRecord& record);

}  // namespace orvn::launcher

constexpr DWORD kStatusRevisionMismatch = 0xC0000059;
