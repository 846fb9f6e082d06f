// What a process decides once: whether saves are read back (OEQ_CAB_VERIFY_REG_SAVE) and whether
// loads look each value up by name first (a module "IEShims" is loaded). Each runs in a child.
#include <gtest/gtest.h>

#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "testbeds/child_process/ChildProcess.h"
#include "tests/support/RegistryFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace orvn::test;

std::wstring ChildPath() { return ExecutableFolder() + L"settings_store_registry_child.exe"; }

std::string RunVerifyChild(const wchar_t* switchValue) {
  TestRegistryKey registry;
  ChildOptions options;
  options.captureOutput = true;
  if (switchValue) options.environment.push_back({L"OEQ_CAB_VERIFY_REG_SAVE", switchValue});
  const ChildResult child = RunChild(ChildPath(), L"verify \"" + registry.Path() + L"\"", 30000, options);
  EXPECT_TRUE(child.finished);
  EXPECT_EQ(child.exitCode, 0u);
  return child.output;
}

TEST(RegistryReadBack, DifferenceAfterAnUnseenChangeIsReported) {
  // A trusting incremental save does not see the raw change of a stream's bytes; reading back does.
  EXPECT_EQ(RunVerifyChild(L"1"), "00000000 8000FFFF\r\n");
  EXPECT_EQ(RunVerifyChild(L" 1"), "00000000 8000FFFF\r\n");
}

TEST(RegistryReadBack, OffUnlessTheSwitchReadsAsOne) {
  for (const wchar_t* value : {L"2", L"", L"0000000000000001", L"yes"})
    EXPECT_EQ(RunVerifyChild(value), "00000000 00000001\r\n") << (int)wcslen(value);
  EXPECT_EQ(RunVerifyChild(nullptr), "00000000 00000001\r\n");
}

TEST(RegistryIEShims, EachValueIsLookedUpFirstAndSkippedWhenThatFails) {
  // This process has no such module: no lookups.
  TestRegistryKey here;
  for (const wchar_t* name : {L"i.a", L"i.b", L"i.c"}) PutDword(here.Handle(), nullptr, name, 1);
  {
    RecordingRegistry recorder;
    OwnedItem store(ItemTypeDictionary);
    ASSERT_EQ(LoadFromKey(store.Get(), here.Handle()), S_OK);
    EXPECT_FALSE(IsIEShimsLoaded());
    EXPECT_EQ(recorder.Count(kQueryValue), 0);
  }
  TestRegistryKey registry;
  ChildOptions options;
  options.captureOutput = true;
  const std::wstring library = TestbedPath(L"settings_store\\IEShims.dll");
  const ChildResult child =
      RunChild(ChildPath(), L"ieshims \"" + library + L"\" \"" + registry.Path() + L"\"", 30000, options);
  ASSERT_TRUE(child.finished);
  ASSERT_EQ(child.exitCode, 0u) << child.output;
  // Loaded; one lookup per value; all three members, two when the first lookup fails.
  EXPECT_EQ(child.output, "1 3 3 2\r\n");
}

}  // namespace
