#include "testbeds/child_process/ChildProcess.h"

#include <cwchar>

namespace orvn::test {

namespace {

// This process's environment with `extra` in front (the first of a name wins).
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::wstring block;
  for (const auto& [name, value] : extra) block += name + L"=" + value + L'\0';
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry; entry += wcslen(entry) + 1) {
    bool replaced = false;
    for (const auto& item : extra)
      replaced = replaced || _wcsnicmp(entry, (item.first + L"=").c_str(), item.first.size() + 1) == 0;
    if (!replaced) block += std::wstring(entry) + L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  block += L'\0';
  return block;
}

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Kill() {
  if (!process_) return;
  TerminateProcess(process_.Get(), 0xDEAD);
  WaitForSingleObject(process_.Get(), 5000);
  process_.Reset();
  thread_.Reset();
  outputRead_.Reset();
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments, const ChildOptions& options) {
  return StartWithCommandLine(program, L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments), options);
}

bool ChildProcess::Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

bool ChildProcess::StartWithCommandLine(const std::wstring& program, std::wstring line, const ChildOptions& options) {
  Kill();
  std::wstring environment;
  if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);
  STARTUPINFOW startup{sizeof startup};
  KMUniqueHandle outputWrite;
  if (options.captureOutput) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(outputRead_.Receive(), outputWrite.Receive(), &inheritable, 0)) return false;
    SetHandleInformation(outputRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputWrite.Get();
    startup.hStdError = outputWrite.Get();
  }
  const DWORD flags = (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT) | (options.suspended ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION information{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, options.captureOutput, flags,
                      environment.empty() ? nullptr : environment.data(),
                      options.currentFolder.empty() ? nullptr : options.currentFolder.c_str(), &startup, &information)) {
    outputRead_.Reset();
    return false;
  }
  process_.Reset(information.hProcess);
  thread_.Reset(information.hThread);
  processId_ = information.dwProcessId;
  return true;
}

bool ChildProcess::Resume() { return thread_ && ResumeThread(thread_.Get()) != (DWORD)-1; }

bool ChildProcess::Wait(DWORD timeoutMs) {
  if (!process_) return false;
  if (outputRead_) {
    // The pipe is read while the child runs (a full pipe would stall it) until it ends or the
    // time is up.
    const DWORD start = GetTickCount();
    for (;;) {
      CollectOutput();
      if (WaitForSingleObject(process_.Get(), 10) == WAIT_OBJECT_0) break;
      if (GetTickCount() - start > timeoutMs) return false;
    }
    CollectOutput();
    outputRead_.Reset();
  } else if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) {
    return false;
  }
  GetExitCodeProcess(process_.Get(), &exitCode_);
  process_.Reset();
  thread_.Reset();
  return true;
}

void ChildProcess::CollectOutput() {
  // Only what is there: a grandchild that inherited the pipe must not keep the read waiting.
  DWORD available = 0;
  while (PeekNamedPipe(outputRead_.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(outputRead_.Get(), buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) ||
        read == 0)
      return;
    output_.append(buffer, read);
  }
}

ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs,
                     const ChildOptions& options) {
  ChildProcess child;
  ChildResult result;
  if (!child.Start(program, arguments, options)) return result;
  result.finished = child.Wait(timeoutMs);
  result.exitCode = child.ExitCode();
  result.output = child.Output();
  return result;
}

}  // namespace orvn::test
