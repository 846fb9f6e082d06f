#pragma once
// Child processes of tests and stand-ins: started with extra environment variables, a current folder, a
// suspended first thread or captured output; waited for with a time-out and ended when a test
// leaves them behind.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "kmrt/KMUnique.h"

namespace orvn::test {

struct ChildOptions {
  // Set in the child's copy of this process's environment (a name given here replaces the
  // inherited variable of that name).
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  std::wstring currentFolder;  // empty: this process's
  bool suspended = false;      // its first thread waits for Resume()
  bool captureOutput = false;  // standard output and standard error go to Output()
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // ends a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with a command line of its quoted path and `arguments`.
  bool Start(const std::wstring& program, const std::wstring& arguments, const ChildOptions& options = {});
  // Starts `program` with exactly this command line (the program's own path included).
  bool StartWithCommandLine(const std::wstring& program, std::wstring commandLine, const ChildOptions& options = {});
  bool Resume();
  // Waits up to `timeoutMs`; false when it does not end in time (the destructor ends it).
  bool Wait(DWORD timeoutMs);
  // Ends the child now and waits for it.
  void Kill();
  // True while it runs.
  bool Running() const;

  HANDLE Handle() const { return process_.Get(); }
  DWORD ProcessId() const { return processId_; }
  DWORD ExitCode() const { return exitCode_; }
  // What the child wrote to its standard output and error (with captureOutput, after Wait).
  const std::string& Output() const { return output_; }

 private:
  void CollectOutput();

  KMUniqueHandle process_;
  KMUniqueHandle thread_;
  KMUniqueHandle outputRead_;
  DWORD processId_ = 0;
  DWORD exitCode_ = 0xFFFFFFFF;
  std::string output_;
};

struct ChildResult {
  DWORD exitCode = 0xFFFFFFFF;
  bool finished = false;
  std::string output;  // with ChildOptions::captureOutput
};
// Starts a program, waits up to `timeoutMs`, and ends it when it does not end in time.
ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 30000,
                     const ChildOptions& options = {});

}  // namespace orvn::test
