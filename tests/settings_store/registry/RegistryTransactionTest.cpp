// Registry transactions of full saves: chosen by OEQ_USE_TXR on every save, never for
// incremental saves or under Wine; looked up by name, so that a missing or failing function
// means a save without transaction; committed on success, rolled back otherwise, the handle
// always closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/support/RegistryFixtures.h"
#include "tests/support/WineDivergence.h"

namespace {

using namespace orvn::test;

// Recording stand-ins of the transaction functions.
std::vector<std::string> g_log;
// An arbitrary non-null value that is only compared, never used as a real handle. It works because
// the functions that receive it are replaced too.
HANDLE g_transaction = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
// Anything but ERROR_SUCCESS makes FakeCreateKeyTransacted return that code before it touches the
// registry.
LSTATUS g_keyResult = ERROR_SUCCESS;
BOOL g_commitResult = TRUE;

// The call is logged even when g_transaction holds INVALID_HANDLE_VALUE, so a failed creation
// still leaves "Create" in the log.
HANDLE WINAPI FakeCreateTransaction(LPSECURITY_ATTRIBUTES, LPGUID, DWORD, DWORD, DWORD, DWORD timeout, LPWSTR) {
  g_log.push_back("Create");
  EXPECT_EQ(timeout, 0xFFFFFFFFu);
  return g_transaction;
}
// The key is made by the ordinary create function, outside any transaction. Values therefore reach
// the registry at once, and Target() can read them whatever the fake commit does.
LSTATUS WINAPI FakeCreateKeyTransacted(HKEY key, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                                       LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition, HANDLE transaction,
                                       PVOID) {
  g_log.push_back("Key");
  EXPECT_EQ(transaction, g_transaction);
  if (g_keyResult != ERROR_SUCCESS) return g_keyResult;
  return SystemRegistryCalls().createKey(key, sub, reserved, cls, options, sam, sa, out, disposition);
}
BOOL WINAPI FakeCommit(HANDLE transaction) {
  g_log.push_back("Commit");
  EXPECT_EQ(transaction, g_transaction);
  // The save's result is built from the last error, so the fake has to set one before it returns
  // FALSE.
  if (!g_commitResult) SetLastError(ERROR_WRITE_FAULT);
  return g_commitResult;
}
// Only logs: what was written stays in the registry, so a test of a failed save can check the
// calls but not the contents of the key.
BOOL WINAPI FakeRollback(HANDLE) {
  g_log.push_back("Rollback");
  return TRUE;
}
BOOL WINAPI FakeClose(HANDLE) {
  g_log.push_back("Close");
  return TRUE;
}

using Log = std::vector<std::string>;
// The order matters as well as the calls. A failed commit gives this same log, since it is
// followed by the close and not by a rollback.
const Log kCommitted = {"Create", "Key", "Commit", "Close"};

class RegistryTransactions : public ::testing::Test {
 protected:
  // The globals outlive a test, so each one is put back here. Tests adjust base_ further before
  // they build a RecordingRegistry from it.
  void SetUp() override {
    g_log.clear();
    g_transaction = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
    g_keyResult = ERROR_SUCCESS;
    g_commitResult = TRUE;
    base_ = SystemRegistryCalls();
    base_.isWine = false;
    base_.createTransaction = FakeCreateTransaction;
    base_.createKeyTransacted = FakeCreateKeyTransacted;
    base_.commitTransaction = FakeCommit;
    base_.rollbackTransaction = FakeRollback;
    base_.closeTransaction = FakeClose;
    SetSwitch(L"1");
    // This value, the key "sub" and the value "b" in it are the three entries expected of
    // Target().
    SetInt(Member(store_.Get(), L"a", ItemTypeInt), 1);
    SetInt(Member(Member(store_.Get(), L"sub", ItemTypeDictionary), L"b", ItemTypeInt), 2);
  }
  // The variable belongs to the whole process and would otherwise carry over into later tests.
  void TearDown() override { SetEnvironmentVariableW(L"OEQ_USE_TXR", nullptr); }
  void SetSwitch(const wchar_t* value) { SetEnvironmentVariableW(L"OEQ_USE_TXR", value); }
  HRESULT Save(bool incremental = false) {
    return SaveToRegistry(store_.Get(), registry_.Handle(), L"target", incremental, false);
  }
  // Gives an empty snapshot when the key cannot be opened, and closes the key so that no handle is
  // left behind.
  RegSnapshot Target() {
    HKEY key = OpenSub(registry_.Handle(), L"target");
    RegSnapshot snapshot = key ? Snapshot(key) : RegSnapshot{};
    if (key) RegCloseKey(key);
    return snapshot;
  }

  TestRegistryKey registry_;
  RegistryCalls base_{};
  OwnedItem store_{ItemTypeDictionary};
};

// One store and one recorder serve all cases, so only the variable can account for a different
// log. L"1x" gives the four calls of kCommitted, while sixteen characters that also amount to 1
// give none.
TEST_F(RegistryTransactions, TheSwitchIsReadOnEverySave) {
  RecordingRegistry recorder(base_);
  const struct {
    const wchar_t* value;  // null: not set
    bool selects;
  } cases[] = {{L"1", true},  {L" 1", true},  {L"+1", true},  {L"01", true},  {L"1x", true},
               {L"2", false}, {L"", false},   {L"0", false},  {L"x1", false}, {nullptr, false},
               {L"111111111111111", false},  // 15 characters, not the number 1
               {L"000000000000001", true},   // 15 characters
               {L"0000000000000001", false}}; // 16 characters
  for (const auto& c : cases) {
    SetSwitch(c.value);
    g_log.clear();
    EXPECT_EQ(Save(), S_OK);
    // A failure prints the length of the value, or -1 when the variable was not set.
    EXPECT_EQ(g_log, c.selects ? kCommitted : Log{}) << (c.value ? (int)wcslen(c.value) : -1);
    EXPECT_EQ(recorder.OpenKeys(), 0u);
  }
}

TEST_F(RegistryTransactions, IncrementalSavesAndWineAreNeverTransacted) {
  {
    RecordingRegistry recorder(base_);
    // A full save comes first so that the incremental one has an existing key to update. Its own
    // calls are then cleared from the log.
    ASSERT_EQ(Save(), S_OK);
    g_log.clear();
    SetInt(Member(store_.Get(), L"a", 0), 5);
    EXPECT_EQ(Save(true), S_OK);
    EXPECT_EQ(g_log, Log{});
  }
  // The switch is still "1" and all the fakes are still in place, so isWine alone keeps the log
  // empty.
  base_.isWine = true;
  RecordingRegistry recorder(base_);
  EXPECT_EQ(Save(), S_OK);
  EXPECT_EQ(g_log, Log{});
}

TEST_F(RegistryTransactions, TransactedSaveLeavesStampsZero) {
  RecordingRegistry recorder(base_);
  ASSERT_EQ(Save(), S_OK);
  EXPECT_EQ(g_log, kCommitted);
  EXPECT_EQ(store_->GetStamp(), 0u);
  EXPECT_EQ(Member(store_.Get(), L"sub", 0)->GetStamp(), 0u);
  EXPECT_EQ(Target().size(), 3u) << Describe(Target());
  // Without a transaction the stamps are the keys' times.
  SetSwitch(nullptr);
  ASSERT_EQ(Save(), S_OK);
  EXPECT_NE(store_->GetStamp(), 0u);
}

TEST_F(RegistryTransactions, FailedSaveRollsBackWithoutCleaningUp) {
  RecordingRegistry recorder(base_);
  // The first value write fails, after the key was made, which is why "Key" stands before
  // "Rollback" in the log.
  recorder.FailCallOfKind(kSetValue, 1);
  EXPECT_EQ(Save(), E_FAIL);
  EXPECT_EQ(g_log, (Log{"Create", "Key", "Rollback", "Close"}));
  // The rollback undoes the save: no clean-up of its own runs.
  EXPECT_EQ(recorder.Count(kDeleteKey), 0);
  EXPECT_EQ(recorder.Count(kDeleteTree), 0);  // a full save writes over the key: no clear either
  EXPECT_EQ(recorder.OpenKeys(), 0u);
}

TEST_F(RegistryTransactions, FailedCommitFailsTheSave) {
  RecordingRegistry recorder(base_);
  g_commitResult = FALSE;
  // The code is the one FakeCommit left as last error, passed on as an HRESULT.
  EXPECT_EQ(Save(), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
  EXPECT_EQ(g_log, kCommitted);
}

TEST_F(RegistryTransactions, MissingOrFailingFunctionsMeanNoTransaction) {
  {
    g_keyResult = ERROR_CALL_NOT_IMPLEMENTED;  // the key cannot be made in the transaction
    RecordingRegistry recorder(base_);
    EXPECT_EQ(Save(), S_OK);
    EXPECT_EQ(g_log, kCommitted);  // the empty transaction is still ended and closed
    // A stamp other than zero shows that the save went through the ordinary path after the
    // transacted key failed.
    EXPECT_NE(store_->GetStamp(), 0u);
    EXPECT_EQ(Target().size(), 3u);
  }
  {
    g_log.clear();
    g_keyResult = ERROR_SUCCESS;
    g_transaction = INVALID_HANDLE_VALUE;  // CreateTransaction failed
    RecordingRegistry recorder(base_);
    EXPECT_EQ(Save(), S_OK);
    // No handle was obtained, so there is nothing to commit, roll back or close.
    EXPECT_EQ(g_log, Log{"Create"});
  }
  {
    g_log.clear();
    base_.commitTransaction = nullptr;  // not exported
    RecordingRegistry recorder(base_);
    EXPECT_EQ(Save(), S_OK);
    // Even "Create" is absent: one missing function rules out the transaction before it is begun.
    EXPECT_EQ(g_log, Log{});
    EXPECT_EQ(Target().size(), 3u);
  }
}

TEST_F(RegistryTransactions, SystemFunctionsWithWineTurnedOff) {
  RegistryCalls system = SystemRegistryCalls();
  system.isWine = false;  // as if on Windows
  RecordingRegistry recorder(system);
  ASSERT_EQ(Save(), S_OK);
  EXPECT_EQ(Target().size(), 3u) << Describe(Target());
  EXPECT_EQ(recorder.OpenKeys(), 0u);
  if (ORVN_WINE_DIVERGES("RegCreateKeyTransactedW is a stub that fails with 120, so no save is transacted")) {
    // One attempt is made when the function exists, and none when it could not be found.
    EXPECT_EQ(recorder.Count(kCreateKeyTransacted), system.createKeyTransacted ? 1 : 0);
    EXPECT_EQ(recorder.Count(kCreateKey), 2);  // the target by the fall-back, then "sub"
    EXPECT_NE(store_->GetStamp(), 0u);
    if (system.createKeyTransacted && system.createTransaction) {
      // Calls the function directly, apart from any save, to pin the error code that leads to the
      // fall-back.
      HANDLE transaction = system.createTransaction(nullptr, nullptr, 0, 0, 0, 0xFFFFFFFF, nullptr);
      HKEY key = nullptr;
      EXPECT_EQ(system.createKeyTransacted(registry_.Handle(), L"direct", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &key, nullptr, transaction, nullptr),
                120);
      if (transaction != INVALID_HANDLE_VALUE) CloseHandle(transaction);
    }
  } else {
    EXPECT_EQ(recorder.Count(kCreateKeyTransacted), 1);
    // Zero is the mark of a transacted save, as opposed to the key's time left by the fall-back.
    EXPECT_EQ(store_->GetStamp(), 0u);
  }
}

}  // namespace
