// Saves that meet a failing registry: each registry call of a full and of an incremental save
// fails in turn, and nothing may be lost. A full save that fails, like an incremental one,
// leaves every entry with its old or its new value and loses nothing the store still has; the
// store keeps its values, no key stays open, the key loads, and the next save without faults
// writes the whole store.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace orvn::test;

// The store of the fault runs: saved once (content B), then changed (content N); its streams
// are one that changes and one that does not.
class FaultStore {
 public:
  FaultStore() {
    spec_ = b_.Keep(b_.Dictionary(L"", {b_.Int(L"count", 3), b_.String(L"name", L"")}));
    DataItemT* root = root_.Get();
    SetInt(Member(root, L"a", ItemTypeInt), 1);
    SetInt(Member(root, L"gone", ItemTypeInt), 2);
    SetString(Member(root, L"text", ItemTypeString), L"kept");
    DataItemT* fixed = CreateDataItem(root_.Context(), root, spec_, nullptr, 0);
    static_cast<DataDictionary*>(root)->Put(fixed, L"fixed", 5);
    SetInt(Member(fixed, L"count", 0), 5);
    SetString(Member(fixed, L"name", 0), L"n");
    DataItemT* list = Member(root, L"list", ItemTypeArray);
    for (int32_t v : {1, 2, 3, 4}) SetInt(Element(list, list->AsArray(0)->GetCount(), ItemTypeInt), v);
    SetInt(Member(Member(Member(root, L"sub", ItemTypeDictionary), L"deep", ItemTypeDictionary), L"v", ItemTypeInt),
           7);
    SetBytes(Member(root, L"blob", ItemTypeStream), std::string(5000, 'b'));  // a temporary-file stream
    SetBytes(Member(root, L"icon", ItemTypeStream), "icon");
  }
  void Change() {
    DataItemT* root = root_.Get();
    SetInt(Member(root, L"a", 0), 10);
    SetInt(Member(Member(root, L"fixed", 0), L"count", 0), 3);  // back to its default
    static_cast<DataDictionary*>(root)->Remove(L"gone", 4);
    Member(root, L"list", 0)->AsArray(0)->RemoveAt(1);
    SetInt(Member(Member(root, L"added", ItemTypeDictionary), L"x", ItemTypeInt), 1);
    SetBytes(Member(root, L"blob", 0), "shorter");
  }
  DataItemT* Get() { return root_.Get(); }

 private:
  SpecBuilder b_;
  const ItemSpec* spec_;
  OwnedItem root_{ItemTypeDictionary};
};

class RegistryFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // B and N, and the number of calls a save without faults makes.
    FaultStore store;
    ASSERT_EQ(Save(store.Get(), false, false), S_OK);
    b_ = Target();
    store.Change();
    FaultStore incremental;
    ASSERT_EQ(Save(incremental.Get(), false, false), S_OK);
    incremental.Change();
    {
      RecordingRegistry recorder;
      ASSERT_EQ(Save(store.Get(), false, false), S_OK);
      fullCalls_ = recorder.Calls();
    }
    n_ = Target();
    ASSERT_EQ(Save(incremental.Get(), false, false), S_OK);  // back to B
    ASSERT_EQ(Target(), n_);
  }

  HRESULT Save(DataItemT* item, bool incremental, bool trust) {
    return SaveToRegistry(item, registry_.Handle(), L"target", incremental, trust);
  }
  RegSnapshot Target() {
    HKEY key = OpenSub(registry_.Handle(), L"target");
    if (!key) return {};
    RegSnapshot snapshot = Snapshot(key);
    RegCloseKey(key);
    return snapshot;
  }
  // A store saved in full (the key holds B) and then changed.
  std::unique_ptr<FaultStore> Prepared() {
    auto store = std::make_unique<FaultStore>();
    EXPECT_EQ(Save(store->Get(), false, false), S_OK);
    EXPECT_EQ(Target(), b_);
    store->Change();
    return store;
  }
  // Every entry of the key holds its value of B or of N, and every entry that B and N share is
  // there (`arrayRewritten`: except in the array, which an incremental save clears).
  void ExpectOldOrNew(const RegSnapshot& after, const std::string& where, bool arrayRewritten) {
    for (const auto& [name, entry] : after) {
      const auto old = b_.find(name);
      const auto fresh = n_.find(name);
      EXPECT_TRUE((old != b_.end() && old->second == entry) || (fresh != n_.end() && fresh->second == entry))
          << where << ": " << Describe({{name, entry}});
    }
    for (const auto& [name, entry] : b_) {
      const auto fresh = n_.find(name);
      if (fresh == n_.end() || !(fresh->second == entry) || (arrayRewritten && name.rfind(L"list\\", 0) == 0)) continue;
      EXPECT_EQ(after.count(name), 1u) << where << ": lost " << Describe({{name, entry}});
    }
  }
  // What must hold after any faulted save: the store unchanged, no key open, the key loads, and
  // each kind of save without faults writes N.
  void CheckRecovery(FaultStore& store, RecordingRegistry& recorder, const std::string& where) {
    FaultStore reference;
    reference.Change();
    EXPECT_TRUE(store.Get()->Compare(reference.Get(), 0)) << where;
    EXPECT_EQ(recorder.OpenKeys(), 0u) << where;
    OwnedItem loaded(ItemTypeDictionary);
    EXPECT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", registry_.Handle()), S_OK) << where;
    recorder.Reset();
    const bool firstIncremental = recoveryTurn_ % 3 != 0;
    const bool trust = recoveryTurn_ % 3 == 1;
    ++recoveryTurn_;
    const HRESULT again = Save(store.Get(), firstIncremental, trust);
    EXPECT_TRUE(again == S_OK || again == S_FALSE) << where << " recovery " << std::hex << again;
    EXPECT_EQ(Target(), n_) << where << " after recovery (incremental " << firstIncremental << ", trust " << trust
                            << ")\n"
                            << Describe(Target());
  }

  TestRegistryKey registry_;
  RegSnapshot b_;
  RegSnapshot n_;
  int fullCalls_ = 0;
  int recoveryTurn_ = 0;
};

TEST_F(RegistryFaults, AFailedFullSaveLeavesTheOldContent) {
  ASSERT_GT(fullCalls_, 10);
  RecordProperty("faulted_calls", fullCalls_);
  std::printf("full save: %d registry calls, each failed once\n", fullCalls_);
  for (int k = 1; k <= fullCalls_; ++k) {
    auto store = Prepared();
    RecordingRegistry recorder;
    recorder.FailCall(k);
    const HRESULT result = Save(store->Get(), false, false);
    ASSERT_TRUE(recorder.Failed()) << k;
    const std::string where = "call " + std::to_string(k) + " kind " + std::to_string(recorder.FailedKind());
    const RegSnapshot after = Target();
    const RegCallKind kind = recorder.FailedKind();
    if (k == 1) {
      EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)) << where;
      EXPECT_EQ(after, b_) << where;
    } else if (SUCCEEDED(result)) {
      // Only a last-write-time read (the stamp stays) or a read of a dictionary key's default
      // value (which reads as no marker) may fail unseen: the content is N.
      EXPECT_TRUE(kind == kQueryInfoKey || kind == kOpenKey || kind == kQueryValue) << where;
      EXPECT_EQ(result, S_OK) << where;
      EXPECT_EQ(after, n_) << where << "\n" << Describe(after);
    } else {
      // A failed full save keeps what was saved before readable: each entry holds its old or
      // its new value, and nothing the store still has is gone (the array included).
      ExpectOldOrNew(after, where, false);
    }
    CheckRecovery(*store, recorder, where);
  }
}

TEST_F(RegistryFaults, IncrementalSaveKeepsEveryEntryOldOrNew) {
  int incrementalCalls = 0;
  {
    auto store = Prepared();
    RecordingRegistry recorder;
    ASSERT_EQ(Save(store->Get(), true, true), S_OK);
    incrementalCalls = recorder.Calls();
    ASSERT_EQ(Target(), n_) << Describe(Target());
  }
  ASSERT_GT(incrementalCalls, 5);
  RecordProperty("faulted_calls", incrementalCalls);
  std::printf("incremental save: %d registry calls, each failed once\n", incrementalCalls);
  for (int k = 1; k <= incrementalCalls; ++k) {
    auto store = Prepared();
    RecordingRegistry recorder;
    recorder.FailCall(k);
    const HRESULT result = Save(store->Get(), true, true);
    ASSERT_TRUE(recorder.Failed()) << k;
    const RegCallKind kind = recorder.FailedKind();
    const std::string where = "call " + std::to_string(k) + " kind " + std::to_string(kind);
    const RegSnapshot after = Target();
    // The array is cleared and rewritten by this save (an element was removed): what failed to
    // be written there may be missing.
    ExpectOldOrNew(after, where, true);
    const bool write = kind == kSetValue || kind == kDeleteValue || kind == kDeleteTree || kind == kCreateKey ||
                       kind == kDeleteKey;
    if (write) {
      EXPECT_TRUE(FAILED(result)) << where << std::hex << " " << result;
    }
    if (SUCCEEDED(result)) {
      EXPECT_EQ(after, n_) << where << "\n" << Describe(after);
    }
    CheckRecovery(*store, recorder, where);
  }
}

}  // namespace
