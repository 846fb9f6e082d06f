#pragma once
// Fixtures of the shell tests: file URLs of test files and an "http" association of the test's
// own.
#include <windows.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace orvn::test {

// "C:\dir\name" as "file:///C:/dir/name".
inline std::wstring FileUrlOf(const std::wstring& path) {
  std::wstring url = L"file:///" + path;
  for (wchar_t& ch : url)
    if (ch == L'\\') ch = L'/';
  return url;
}

// While it lives, this process's classes root is a scratch key (in the test prefix's HKCU)
// whose only association is "http", opened by `program` (none when empty). No other association
// is visible, so the shell opens no file URL directly.
class HttpAssociation {
 public:
  explicit HttpAssociation(const std::wstring& program) {
    if (!program.empty())
      registry_.SetText(L"http\\shell\\open\\command", nullptr, L"\"" + program + L"\" \"%1\"");
    active_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, registry_.Handle()) == ERROR_SUCCESS;
  }
  ~HttpAssociation() { RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr); }
  HttpAssociation(const HttpAssociation&) = delete;
  HttpAssociation& operator=(const HttpAssociation&) = delete;
  bool Active() const { return active_; }

 private:
  TestRegistryKey registry_;
  bool active_ = false;
};

}  // namespace orvn::test
