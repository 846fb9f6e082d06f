#pragma once
// Fixtures of the mail broker tests: the stand-in mail client's control and call log, the
// stand-in DLLs, and the mail client registry keys.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace orvn::mailtest {

// The stand-in DLLs, copied next to the test executable by the build.
inline constexpr wchar_t kFullClient[] = L"OrvnMailStandInFull.dll";
inline constexpr wchar_t kNoFreeClient[] = L"OrvnMailStandInNoFree.dll";
inline constexpr wchar_t kAnsiClient[] = L"OrvnMailStandInAnsi.dll";
inline constexpr wchar_t kComponentPath[] = L"OrvnComponentPathStandIn.dll";
std::wstring StandInPath(const wchar_t* dll);
// Copies a stand-in DLL to `target` (full path).
bool CopyStandIn(const wchar_t* dll, const std::wstring& target);

struct LoggedCall {
  std::string module;  // full path of the stand-in module that logged the call
  std::string text;
};

// The folder of the stand-ins' two files, named in this process's environment (and so in the
// environment of every host that this process starts afterwards) for the object's life.
class StandInSession {
 public:
  StandInSession();
  ~StandInSession();
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  const test::TempFolder& Folder() const { return folder_; }
  // Replaces the control file with these "key=value" lines.
  void SetControl(const std::vector<std::string>& lines) const;
  std::vector<LoggedCall> Calls() const;
  // The call texts only, without the "attach ..." and "detach" lines.
  std::vector<std::string> CallTexts() const;
  void ClearLog() const;

 private:
  test::TempFolder folder_;
};

// One value of a registry fixture.
struct RegValue {
  std::wstring name;
  DWORD type;
  std::wstring text;  // REG_SZ, REG_EXPAND_SZ; for REG_DWORD the number in decimal
};

// The default mail client's keys of one root: the mail clients' key's default value names a
// client of the test, whose key holds the given values, in the host's (64-bit) registry view.
// Everything written is removed and the earlier default value restored when the object goes.
// Tests using it share a resource lock.
class MailClientKey {
 public:
  MailClientKey(HKEY root, const std::wstring& clientName, const std::vector<RegValue>& values,
                bool nameTheClient = true);
  ~MailClientKey();
  MailClientKey(const MailClientKey&) = delete;
  MailClientKey& operator=(const MailClientKey&) = delete;

 private:
  HKEY root_;
  std::wstring clientName_;
  bool named_;
  bool createdClients_ = false;  // the mail clients' key did not exist before
  bool hadDefault_ = false;
  DWORD defaultType_ = REG_SZ;
  std::vector<BYTE> oldDefault_;
};

// The full stand-in as the current user's default mail client, named `clientName`.
std::unique_ptr<MailClientKey> FullClientKey(const wchar_t* clientName);

// Writes one value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD) under an open key.
void WriteValue(HKEY key, const RegValue& value);

// Backs up a file of the system folder and puts a stand-in in its place for the object's life.
class SystemFileSwap {
 public:
  SystemFileSwap(const std::wstring& systemFileName, const wchar_t* standIn);
  ~SystemFileSwap();
  SystemFileSwap(const SystemFileSwap&) = delete;
  SystemFileSwap& operator=(const SystemFileSwap&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::wstring path_, backup_;
  bool ok_ = false;
};

std::string Narrow(const std::wstring& text);  // UTF-8

// The mail interface only reads its [in] strings: its char* and wchar_t* parameters take literals.
inline char* S(const char* text) { return const_cast<char*>(text); }
inline wchar_t* W(const wchar_t* text) { return const_cast<wchar_t*>(text); }

// The process's current folder (no final backslash).
std::wstring CurrentFolder();

// Puts the current folder back when the object goes, however the test ends.
class CurrentFolderRestorer {
 public:
  CurrentFolderRestorer() : saved_(CurrentFolder()) {}
  ~CurrentFolderRestorer() { SetCurrentDirectoryW(saved_.c_str()); }
  CurrentFolderRestorer(const CurrentFolderRestorer&) = delete;
  CurrentFolderRestorer& operator=(const CurrentFolderRestorer&) = delete;

 private:
  std::wstring saved_;
};

}  // namespace orvn::mailtest
