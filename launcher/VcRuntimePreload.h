#pragma once
// The program's private copy of the compiler's runtime libraries, kept in the common folder,
// is loaded before the core so that the core binds to it. Copies of those libraries that were
// loaded earlier from elsewhere are masked in the loader's list first: their base name loses
// its last character, so that a later load by name no longer finds them.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "kmrt/KMString.h"

// The private runtime libraries, in load order.
constexpr const wchar_t kVcRuntimeDllList[] =
    L"concrt140.dll\0msvcp140.dll\0msvcp140_1.dll\0msvcp140_2.dll\0msvcp140_atomic_wait.dll\0"
    L"msvcp140_codecvt_ids.dll\0vcruntime140.dll\0vcruntime140_threads.dll\0";

// Calls `visit(name)` for every name of the list, in order.
template <class Visit>
void EnumVcRuntimeDlls(Visit visit) {
  for (const wchar_t* name = kVcRuntimeDllList; *name; name += wcslen(name) + 1) visit(name);
}

KMString MakeUpperCaseString(const wchar_t* text, int32_t length = -1);

namespace orvn::launcher {

// The part of the loader's record of a module that the masking reads and changes.
struct LoaderText {
  USHORT length;  // bytes
  USHORT maximumLength;
  wchar_t* buffer;
};
struct LoaderModuleEntry {
  LIST_ENTRY inLoadOrder;
  LIST_ENTRY inMemoryOrder;
  LIST_ENTRY inInitializationOrder;
  void* base;
  void* entryPoint;
  ULONG imageSize;
  LoaderText fullName;
  LoaderText baseName;
};

}  // namespace orvn::launcher

namespace orvn::launcher {

// What the masking compares against: the upper-cased library names, sorted, and the
// upper-cased private folder.
struct RuntimeMaskContext {
  std::vector<KMString> names;
  KMString privateFolder;
};
RuntimeMaskContext MakeRuntimeMaskContext(const KMString& privateFolder);

}  // namespace orvn::launcher

// Callback for the loader's enumeration of loaded modules.
void NTAPI MaskForeignRuntimeModule(orvn::launcher::LoaderModuleEntry* entry, void* context, BOOLEAN* stop);

namespace orvn::launcher {

using LoaderModuleVisitor = void(NTAPI*)(LoaderModuleEntry* entry, void* context, BOOLEAN* stop);

// Builds the context and has the loader show every loaded module to `visit` (the masking is
// MaskForeignRuntimeModule) inside a guard against every exception; false when one ended it.
bool MaskForeignCopies(const KMString& privateFolder, LoaderModuleVisitor visit);

// The private runtime folder (common folder + "MSVCRT\x86\"), or empty.
KMString PrivateRuntimeFolder();

}  // namespace orvn::launcher

bool PreloadVcRuntime();
