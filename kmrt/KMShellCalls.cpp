#include "kmrt/KMShellCalls.h"

#include "kmrt/KMSystem.h"

namespace {

HMODULE LoadedShell() noexcept { return GetModuleHandleW(L"shell32.dll"); }

KMOpenFolderAndSelectItems FindOpenFolderAndSelectItems(HMODULE shell) noexcept {
  return shell ? KMGetProcAs<KMOpenFolderAndSelectItems>(shell, "SHOpenFolderAndSelectItems") : nullptr;
}

const KMShellCalls kSystemCalls{LoadedShell, FindOpenFolderAndSelectItems, ShellExecuteExW, ShellExecuteW};
KMShellCalls g_calls = kSystemCalls;

}  // namespace

const KMShellCalls& KMGetShellCalls() noexcept { return g_calls; }

const KMShellCalls& KMSystemShellCalls() noexcept { return kSystemCalls; }

KMShellCalls KMSetShellCalls(const KMShellCalls& calls) noexcept {
  const KMShellCalls previous = g_calls;
  g_calls = calls;
  return previous;
}
