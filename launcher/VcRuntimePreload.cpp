#include "launcher/VcRuntimePreload.h"

#include <algorithm>

#include "kmrt/KMCommonFolder.h"
#include "kmrt/KMExceptionGuard.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMPaths.h"
#include "kmrt/KMSystem.h"

using namespace orvn::launcher;

namespace {

bool TextLess(const KMString& a, const KMString& b) {
  return std::lexicographical_compare(a.Text(), a.Text() + a.Length(), b.Text(), b.Text() + b.Length());
}

bool SameText(const wchar_t* a, uint32_t aLength, const KMString& b) {
  return aLength == b.Length() && std::equal(a, a + aLength, b.Text());
}

using EnumerateModules = LONG(NTAPI*)(void* reserved, LoaderModuleVisitor callback, void* context);

EnumerateModules FindModuleEnumeration() {
  static const EnumerateModules function =
      KMGetProcAs<EnumerateModules>(GetModuleHandleW(L"ntdll"), "LdrEnumerateLoadedModules");
  return function;
}

struct MaskCall {
  const KMString* privateFolder;
  LoaderModuleVisitor visit;
  RuntimeMaskContext* context;  // lives outside the guard, so that it is freed on every path
  bool visitFailed;
};

struct ModuleVisit {
  MaskCall* call;
  LoaderModuleEntry* entry;
  BOOLEAN* stop;
};

void VisitModule(void* argument) {
  auto* visit = static_cast<ModuleVisit*>(argument);
  visit->call->visit(visit->entry, visit->call->context, visit->stop);
}

// The loader calls its enumeration's callback holding its own lock: a visit that raises is
// ended here, inside the callback, so that the enumeration returns and gives the lock back
// (jumping out past the loader would leave it held, and no thread could start afterwards).
void NTAPI VisitModuleGuarded(LoaderModuleEntry* entry, void* argument, BOOLEAN* stop) {
  auto* call = static_cast<MaskCall*>(argument);
  ModuleVisit visit{call, entry, stop};
  if (KMRunGuardedAgainstAny(VisitModule, &visit)) return;
  call->visitFailed = true;
  *stop = TRUE;
}

void BuildContextAndMask(void* argument) {
  auto* call = static_cast<MaskCall*>(argument);
  *call->context = MakeRuntimeMaskContext(*call->privateFolder);
  if (EnumerateModules enumerate = FindModuleEnumeration()) enumerate(nullptr, VisitModuleGuarded, call);
}

}  // namespace

bool orvn::launcher::MaskForeignCopies(const KMString& privateFolder, LoaderModuleVisitor visit) {
  // The masking is an improvement only: whatever it raises, loading goes on without it.
  RuntimeMaskContext context;
  MaskCall call{&privateFolder, visit, &context, false};
  return KMRunGuardedAgainstAny(BuildContextAndMask, &call) && !call.visitFailed;
}

KMString MakeUpperCaseString(const wchar_t* text, int32_t length) {
  KMString upper(text, length);
  if (!upper.IsEmpty()) CharUpperBuffW(upper.Buffer(), upper.Length());
  return upper;
}

RuntimeMaskContext orvn::launcher::MakeRuntimeMaskContext(const KMString& privateFolder) {
  RuntimeMaskContext context;
  EnumVcRuntimeDlls([&](const wchar_t* name) { context.names.push_back(MakeUpperCaseString(name)); });
  std::sort(context.names.begin(), context.names.end(), TextLess);
  context.privateFolder = MakeUpperCaseString(privateFolder.Text(), (int32_t)privateFolder.Length());
  return context;
}

void NTAPI MaskForeignRuntimeModule(LoaderModuleEntry* entry, void* context, BOOLEAN*) {
  const auto* mask = static_cast<const RuntimeMaskContext*>(context);
  if (!entry || !mask || !entry->baseName.buffer) return;
  const KMString baseName = MakeUpperCaseString(entry->baseName.buffer, entry->baseName.length / 2);
  if (!std::binary_search(mask->names.begin(), mask->names.end(), baseName, TextLess)) return;
  const wchar_t* fullName = entry->fullName.buffer ? entry->fullName.buffer : L"";
  const uint32_t fullLength = entry->fullName.buffer ? entry->fullName.length / 2 : 0;
  uint32_t folderLength = fullLength;
  while (folderLength > 0 && fullName[folderLength - 1] != L'\\') --folderLength;
  const KMString folder = MakeUpperCaseString(fullName, (int32_t)folderLength);
  if (SameText(folder.Text(), folder.Length(), mask->privateFolder)) return;
  if (entry->baseName.length >= 2) entry->baseName.length -= 2;
}

KMString orvn::launcher::PrivateRuntimeFolder() {
  KMString folder;
  KMCommonFolder::Get(folder);
  if (folder.IsEmpty()) return folder;
  KMAppendSeparator(folder, L'\\');
  folder.Append(L"MSVCRT\\x86\\");
  return folder;
}

bool PreloadVcRuntime() {
  if (KMIsPortableInstall()) KMCommonFolder::SetPortable();
  const KMString folder = PrivateRuntimeFolder();
  int isFolder = 0;
  if (folder.IsEmpty() || !KMPathKind(folder.Text(), &isFolder)) return false;
  MaskForeignCopies(folder, MaskForeignRuntimeModule);
  EnumVcRuntimeDlls([&](const wchar_t* name) {
    KMString path(folder);
    path.Append(name);
    LoadLibraryExW(path.Text(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  });
  return true;
}
