#include "kmrt/KMShellCalls.h"

#include "kmrt/KMSystem.h"

namespace {

HMODULE LoadedShell() noexcept { return GetModuleHandleW(L"shell32.dll"); }

KMOpenFolderAndSelectItems FindOpenFolderAndSelectItems(HMODULE shell) noexcept {
  return shell ? KMGetProcAs<KMOpenFolderAndSelectItems>(shell, "SHOpenFolderAndSelectItems") : nullptr;
}

// The calls a test put in place; all null (set before any static is built) while none did.
KMShellCalls g_replaced{};

}  // namespace

const KMShellCalls& KMSystemShellCalls() noexcept {
  static const KMShellCalls calls{LoadedShell, FindOpenFolderAndSelectItems, ShellExecuteExW, ShellExecuteW};
  return calls;
}

const KMShellCalls& KMGetShellCalls() noexcept { return g_replaced.executeEx ? g_replaced : KMSystemShellCalls(); }

KMShellCalls KMSetShellCalls(const KMShellCalls& calls) noexcept {
  const KMShellCalls previous = KMGetShellCalls();
  g_replaced = calls;
  return previous;
}
