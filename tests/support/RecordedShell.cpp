#include "tests/support/RecordedShell.h"

namespace orvn::test {
namespace {

std::wstring OrEmpty(const wchar_t* text) { return text ? text : L"(null)"; }

}  // namespace

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring PathOf(PCIDLIST_ABSOLUTE list) {
  wchar_t path[MAX_PATH] = {};
  return SHGetPathFromIDListW(list, path) ? WithoutTrailingSlash(path) : L"(no path)";
}

RecordedShell::RecordedShell() : previous_(KMSetShellCalls({LoadedShell, FindSelect, ExecuteEx, Execute})) {
  current_ = this;
}

RecordedShell::~RecordedShell() {
  KMSetShellCalls(previous_);
  current_ = nullptr;
}

HMODULE RecordedShell::LoadedShell() noexcept {
  return current_->shellLoaded ? GetModuleHandleW(L"shell32.dll") : nullptr;
}

KMOpenFolderAndSelectItems RecordedShell::FindSelect(HMODULE) noexcept {
  return current_->haveSelect ? Select : nullptr;
}

BOOL WINAPI RecordedShell::ExecuteEx(SHELLEXECUTEINFOW* info) {
  RecordedShell& self = *current_;
  const bool wait = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
  self.executeExCalls.push_back(
      {OrEmpty(info->lpVerb), OrEmpty(info->lpFile), OrEmpty(info->lpParameters), info->fMask, info->nShow, wait});
  if (self.executeExResults.empty()) return TRUE;
  const BOOL result = self.executeExResults.front();
  self.executeExResults.pop_front();
  return result;
}

HINSTANCE WINAPI RecordedShell::Execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                                        INT show) {
  current_->executeCalls.push_back({OrEmpty(verb), OrEmpty(file), OrEmpty(parameters), OrEmpty(folder), show});
  return (HINSTANCE)current_->executeResult;
}

HRESULT WINAPI RecordedShell::Select(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD flags) {
  SelectCall call{PathOf(folder), {}, flags};
  for (UINT i = 0; i < count; ++i) call.items.push_back(PathOf((PCIDLIST_ABSOLUTE)items[i]));
  current_->selectCalls.push_back(call);
  return current_->selectResult;
}

}  // namespace orvn::test
