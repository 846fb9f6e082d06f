/*
 * Checks that registering this program as the user's local server for a class writes its quoted
 * path into both registry views, and that removal takes away only what the registration wrote.
 * Each registration test works on a class id of its own and reads the registry back through the
 * probe's helpers. UnregisterLocalServer takes no id: it undoes what the preceding
 * RegisterLocalServer did, so the two calls belong together in that order. The last test writes
 * nothing to the registry and compares only the command built for a module with a long path.
 */
#include "broker_host/LocalServerRegistration.h"

#include <gtest/gtest.h>

#include "tests/broker_host/RegistryProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace registry_probe;
using broker_host::RegisterLocalServer;
using broker_host::UnregisterLocalServer;

// Naming the view in each access keeps the checks independent of whether the tests are built for
// 32 or 64 bits.
constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// A new id has no keys yet, so whatever a test finds under it was put there by the test itself or
// by the registration.
GUID FreshId() {
  GUID id;
  CoCreateGuid(&id);
  return id;
}

TEST(LocalServerRegistration, BothViewsVolatileQuotedPathAndRemoval) {
  const GUID id = FreshId();
  ASSERT_TRUE(RegisterLocalServer(id));
  // The quotes keep a path with spaces in one piece when it is used as a command line.
  const std::wstring expected = L"\"" + orvn::test::ExecutablePath() + L"\"";
  for (REGSAM view : kViews) {
    EXPECT_EQ(LocalServer(id, view), expected);
    EXPECT_TRUE(IsVolatile(ClassKey(id) + L"\\LocalServer64", view));
  }
  UnregisterLocalServer();
  for (REGSAM view : kViews) {
    EXPECT_FALSE(LocalServer(id, view).has_value());
    EXPECT_FALSE(KeyExists(ClassKey(id), view));  // created by the registration, so removed
  }
  UnregisterLocalServer();  // nothing left: no effect
}

TEST(LocalServerRegistration, KeepsAClassKeyItDidNotCreate) {
  const GUID id = FreshId();
  const std::wstring classKey = ClassKey(id);
  KMUniqueKey own;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, classKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, own.Receive(), nullptr),
            ERROR_SUCCESS);
  const wchar_t name[] = L"client's own";
  // The size is in bytes and includes the terminator that REG_SZ data should carry: 13 characters,
  // so 26 bytes.
  ASSERT_EQ(RegSetValueExW(own.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name)), ERROR_SUCCESS);
  own.Reset();

  ASSERT_TRUE(RegisterLocalServer(id));
  UnregisterLocalServer();
  for (REGSAM view : kViews) {
    EXPECT_FALSE(LocalServer(id, view).has_value());
    EXPECT_TRUE(KeyExists(classKey, view));
  }
  // This key is not volatile and would otherwise stay in the user's registry after the run.
  RegDeleteTreeW(HKEY_CURRENT_USER, classKey.c_str());
}

TEST(LocalServerRegistration, LeavesALocalServerItDidNotWriteAndSaysSo) {
  const GUID id = FreshId();
  const std::wstring classKey = ClassKey(id);
  const wchar_t other[] = L"\"C:\\Other\\server.exe\"";
  for (REGSAM view : kViews) {
    KMUniqueKey server;
    // Creates the missing class key along with LocalServer64, in the view given by the access
    // flags.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (classKey + L"\\LocalServer64").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, server.Receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(server.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof(other)),
              ERROR_SUCCESS);
  }
  EXPECT_FALSE(RegisterLocalServer(id));
  for (REGSAM view : kViews) EXPECT_EQ(LocalServer(id, view), std::wstring(other));
  UnregisterLocalServer();
  for (REGSAM view : kViews) EXPECT_EQ(LocalServer(id, view), std::wstring(other)) << "someone else's stays";
  for (REGSAM view : kViews) {
    KMUniqueKey classes;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID", 0, KEY_ALL_ACCESS | view, classes.Receive()) ==
        ERROR_SUCCESS) {
      // RegDeleteTreeW takes no view flag, so the parent is opened in the wanted view and the
      // class is deleted relative to it. The subkey is what follows the last backslash:
      // "...\CLSID\{id}" gives "{id}".
      RegDeleteTreeW(classes.Get(), classKey.substr(classKey.rfind(L'\\') + 1).c_str());
    }
  }
}

}  // namespace

namespace {

// A program of the tests copied into a folder past the classic MAX_PATH: "reg" must register
// its whole path (a path cut at MAX_PATH names a program that does not exist).
TEST(LocalServerRegistration, CommandOfAProgramPastTheClassicLimitIsItsWholeQuotedPath) {
  orvn::test::TempFolder temp;
  const std::wstring folder = orvn::test::MakeLongFolder(temp, MAX_PATH + 40);
  ASSERT_FALSE(folder.empty()) << GetLastError();
  const std::wstring program = folder + L"\\OrvnHost.exe";
  ASSERT_TRUE(CopyFileW(orvn::test::ExecutablePath().c_str(), (L"\\\\?\\" + program).c_str(), FALSE)) << GetLastError();
  // Mapped as an image without running it or loading what it imports.
  HMODULE module = LoadLibraryExW((L"\\\\?\\" + program).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr) << GetLastError();
  std::wstring loaded(4096, L'\0');
  // The function returns the length without the terminator, or 0 on failure; the empty string that
  // results then fails the next check.
  loaded.resize(GetModuleFileNameW(module, loaded.data(), static_cast<DWORD>(loaded.size())));
  // Without this guard a short path would pass the comparison below and prove nothing about long
  // ones.
  ASSERT_GT(loaded.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(broker_host::LocalServerCommand(module), L"\"" + loaded + L"\"");
  EXPECT_EQ(broker_host::LocalServerCommand(nullptr), L"\"" + orvn::test::ExecutablePath() + L"\"");
  // A file mapped as an image cannot be deleted, so the module goes before temp is destroyed.
  FreeLibrary(module);
}

}  // namespace
