#include "broker_host/LocalServerRegistration.h"

#include <gtest/gtest.h>

#include "tests/broker_host/RegistryProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace registry_probe;

constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

GUID FreshId() {
  GUID id;
  CoCreateGuid(&id);
  return id;
}

TEST(LocalServerRegistration, BothViewsVolatileQuotedPathAndRemoval) {
  const GUID id = FreshId();
  ASSERT_TRUE(RegisterLocalServer(id));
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
  ASSERT_EQ(RegSetValueExW(own.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name)), ERROR_SUCCESS);
  own.Reset();

  ASSERT_TRUE(RegisterLocalServer(id));
  UnregisterLocalServer();
  for (REGSAM view : kViews) {
    EXPECT_FALSE(LocalServer(id, view).has_value());
    EXPECT_TRUE(KeyExists(classKey, view));
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, classKey.c_str());
}

}  // namespace
