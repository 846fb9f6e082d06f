#include "tests/broker_mail/MailTestSupport.h"

#include <fstream>
#include <sstream>

#include "kmrt/KMUnique.h"
#include "testbeds/mail_client/MailStandInProtocol.h"

namespace orvn::mailtest {

std::string Narrow(const std::wstring& text) {
  // WideCharToMultiByte fails for a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring StandInPath(const wchar_t* dll) { return test::ExecutableFolder() + dll; }

std::unique_ptr<MailClientKey> FullClientKey(const wchar_t* clientName) {
  return std::make_unique<MailClientKey>(HKEY_CURRENT_USER, clientName,
                                         std::vector<RegValue>{{L"DLLPath", REG_SZ, StandInPath(kFullClient)}});
}

bool CopyStandIn(const wchar_t* dll, const std::wstring& target) {
  return CopyFileW(StandInPath(dll).c_str(), target.c_str(), FALSE) != FALSE;
}

StandInSession::StandInSession() {
  SetEnvironmentVariableW(mailstandin::kFolderVariable, folder_.Path().c_str());
}

// A null value removes the variable, so hosts started later inherit no folder.
StandInSession::~StandInSession() { SetEnvironmentVariableW(mailstandin::kFolderVariable, nullptr); }

void StandInSession::SetControl(const std::vector<std::string>& lines) const {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  test::WriteFileBytes(folder_.File(mailstandin::kControlFile), text.data(), text.size());
}

std::vector<LoggedCall> StandInSession::Calls() const {
  std::vector<LoggedCall> calls;
  std::ifstream in(folder_.File(mailstandin::kLogFile).c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    // A line without a tab is skipped. The split is at the first tab, so further tabs stay in the
    // text.
    if (tab == std::string::npos) continue;
    calls.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return calls;
}

std::vector<std::string> StandInSession::CallTexts() const {
  std::vector<std::string> texts;
  for (const auto& call : Calls()) {
    if (call.text.rfind("attach", 0) != 0 && call.text != "detach") texts.push_back(call.text);
  }
  return texts;
}

void StandInSession::ClearLog() const { DeleteFileW(folder_.File(mailstandin::kLogFile).c_str()); }

void WriteValue(HKEY key, const RegValue& value) {
  if (value.type == REG_DWORD) {
    // The text is parsed as decimal, so "7" is stored as the four-byte number 7.
    DWORD number = static_cast<DWORD>(std::wcstoul(value.text.c_str(), nullptr, 10));
    RegSetValueExW(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    return;
  }
  std::wstring data = value.text;
  data.push_back(L'\0');
  // A multi-string list ends with an empty string, hence a second terminator: "a.dll" is stored as
  // 7 characters, 14 bytes.
  if (value.type == REG_MULTI_SZ) data.push_back(L'\0');
  RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                 reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

namespace {
constexpr wchar_t kMailClients[] = L"Software\\Clients\\Mail";
// The 64-bit host reads the 64-bit registry view, whichever bitness the writing test has.
constexpr REGSAM kHostView = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
}

MailClientKey::MailClientKey(HKEY root, const std::wstring& clientName, const std::vector<RegValue>& values,
                             bool nameTheClient)
    : root_(root), clientName_(clientName), named_(nameTheClient) {
  KMUniqueKey clients;
  DWORD disposition = 0;
  if (RegCreateKeyExW(root, kMailClients, 0, nullptr, 0, kHostView, nullptr, clients.Receive(), &disposition) !=
      ERROR_SUCCESS) {
    return;
  }
  // Remembered so that the destructor removes the clients' key only where this object made it.
  createdClients_ = disposition == REG_CREATED_NEW_KEY;
  DWORD size = 0;
  // The first query yields type and size, the second the bytes. Keeping both raw lets the
  // destructor write back the same value, whatever its type.
  if (RegQueryValueExW(clients.Get(), nullptr, nullptr, &defaultType_, nullptr, &size) == ERROR_SUCCESS) {
    hadDefault_ = true;
    oldDefault_.resize(size);
    RegQueryValueExW(clients.Get(), nullptr, nullptr, &defaultType_, oldDefault_.data(), &size);
  }
  if (named_) {
    WriteValue(clients.Get(), {L"", REG_SZ, clientName});
  } else {
    // The client's key is still written below, but no default value points to it.
    RegDeleteValueW(clients.Get(), nullptr);
  }
  KMUniqueKey client;
  if (RegCreateKeyExW(clients.Get(), clientName.c_str(), 0, nullptr, 0, kHostView, nullptr, client.Receive(),
                      nullptr) == ERROR_SUCCESS) {
    for (const auto& v : values) WriteValue(client.Get(), v);
  }
}

MailClientKey::~MailClientKey() {
  KMUniqueKey clients;
  if (RegOpenKeyExW(root_, kMailClients, 0, kHostView, clients.Receive()) != ERROR_SUCCESS) return;
  RegDeleteTreeW(clients.Get(), clientName_.c_str());
  RegDeleteKeyExW(clients.Get(), clientName_.c_str(), KEY_WOW64_64KEY, 0);
  if (hadDefault_) {
    RegSetValueExW(clients.Get(), nullptr, 0, defaultType_, oldDefault_.data(), static_cast<DWORD>(oldDefault_.size()));
  } else {
    RegDeleteValueW(clients.Get(), nullptr);
  }
  // Both counts start at 1, so a failed query leaves the clients' key in place.
  DWORD subKeys = 1, values = 1;
  RegQueryInfoKeyW(clients.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  // Closed before the deletion, because a deleted key lives on until its last handle is closed.
  clients.Reset();
  if (createdClients_ && subKeys == 0 && values == 0) RegDeleteKeyExW(root_, kMailClients, KEY_WOW64_64KEY, 0);
}

// The backup comes before the overwrite. If it cannot be made, the constructor returns with ok_
// still false and the system file untouched.
SystemFileSwap::SystemFileSwap(const std::wstring& systemFileName, const wchar_t* standIn) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  path_ = std::wstring(system) + L"\\" + systemFileName;
  backup_ = path_ + L".orvn-backup";
  // A backup left by an interrupted run still holds the original: keep it.
  if (GetFileAttributesW(backup_.c_str()) == INVALID_FILE_ATTRIBUTES && !CopyFileW(path_.c_str(), backup_.c_str(), TRUE)) {
    return;
  }
  ok_ = CopyStandIn(standIn, path_);
}

SystemFileSwap::~SystemFileSwap() {
  // Moving the backup restores the file and removes the backup in one step, so a later swap makes
  // a new one. With no backup there is nothing to restore.
  if (GetFileAttributesW(backup_.c_str()) != INVALID_FILE_ATTRIBUTES) {
    MoveFileExW(backup_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

std::wstring CurrentFolder() {
  wchar_t path[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, path);
  return path;
}

}  // namespace orvn::mailtest
