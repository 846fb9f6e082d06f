// The store interface through its vtable: the root item, reset and the change counter, the
// codes of bad input and of a detached object, and the registry methods with their paths
// (loading and saving the whole store under its lock; a root key alone is never a save target).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/appmodule/AppModule.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/objects/StoreObject.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// Main is the item set of the root and Inner that of its member "inner", so the path "inner.x"
// reaches an Int with default 4. The reset test relies on the defaults 1 and 4.
constexpr const wchar_t* kTemplate =
    L"<CabTemplate><Root id='main' type='Dictionary' itemSet='Main'/>"
    L"<ItemSet id='Main'><Item id='a' type='Int' defVal='1'/><Item id='b' type='Int' defVal='1'/>"
    L"<Item id='name' type='String' defVal='text'/><Item id='temp' type='Int' temp='1'/>"
    L"<Item id='inner' type='Dictionary' itemSet='Inner'/></ItemSet>"
    L"<ItemSet id='Inner'><Item id='x' type='Int' defVal='4'/></ItemSet></CabTemplate>";

// The reference from CreateStreamOnHGlobal passes to the KMComRef, so callers release nothing.
// TRUE ties the memory block to the stream's lifetime.
KMComRef<IStream> NewStream() {
  IStream* stream = nullptr;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  return KMComRef<IStream>::Adopt(stream);
}

// The vtable methods take the root as an integer; 0 goes with paths that start with a root name of
// their own.
ULONG_PTR RootArg(HKEY key) { return reinterpret_cast<ULONG_PTR>(key); }

// The result of the read is ignored: a missing value leaves the preset 0xFFFFFFFF, which differs
// from the small numbers the tests expect.
DWORD ReadDword(HKEY key, const wchar_t* subKey, const wchar_t* name) {
  DWORD value = 0xFFFFFFFF, size = sizeof value;
  RegGetValueW(key, subKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class StoreInterface : public ::testing::Test {
 protected:
  ComApartment apartment_;
  TestStore store_{kTemplate};
};

TEST_F(StoreInterface, RootResetAndChangeCount) {
  ASSERT_TRUE(store_.Object());
  ICabItem* root = nullptr;
  ASSERT_EQ(S_OK, store_->GetRoot(&root));
  ICabItem* direct = nullptr;
  ASSERT_EQ(S_OK, QueryItemObject(store_.RootItem(), IID_ICabItem, reinterpret_cast<void**>(&direct)));
  // Asked twice for the same item while the first pointer is still held, the store gives the same
  // interface object both times.
  EXPECT_EQ(direct, root);
  direct->Release();

  LONG count = -1;
  ASSERT_EQ(S_OK, store_->GetChangeCount(&count));
  EXPECT_EQ(0, count);
  store_.SetIntAt(L"a", 5);
  store_.SetIntAt(L"inner.x", 6);
  ASSERT_EQ(S_OK, store_->GetChangeCount(&count));
  // One for each of the two sets; the change inside the nested dictionary counts in the same
  // counter as the one at the root.
  EXPECT_EQ(2, count);

  ASSERT_EQ(S_OK, store_->Reset());
  EXPECT_EQ(1, store_.IntAt(L"a"));  // every member back at its default
  EXPECT_EQ(4, store_.IntAt(L"inner.x"));
  ASSERT_EQ(S_OK, store_->GetChangeCount(&count));
  EXPECT_EQ(2, count);  // the counter only grows
  LONG type = 0;
  EXPECT_EQ(E_FAIL, root->GetType(&type));  // the root it stood for is gone
  // The old object still answers calls after the reset and still holds a reference, so it has to
  // be released before the variable takes the new root.
  root->Release();
  ASSERT_EQ(S_OK, store_->GetRoot(&root));
  EXPECT_EQ(S_OK, root->GetType(&type));
  EXPECT_EQ(ItemTypeDictionary, type);
  root->Release();
}

// After the interface's 19 slots: Self, then the deleting destructor (one slot each).
#if defined(__i386__)
using SelfSlot = StoreObject*(__thiscall*)(void*);
using DeleteSlot = void(__thiscall*)(void*, unsigned);
#else
using SelfSlot = StoreObject* (*)(void*);
using DeleteSlot = void (*)(void*, unsigned);
#endif

TEST_F(StoreInterface, SelfAndTheDeletingDestructorFollowTheInterfaceSlots) {
  StoreObject* object = StoreObject::Create(nullptr);
  ASSERT_TRUE(object);
  // The vtable pointer is the first field of the object seen as ICabStore. Its slots 0 to 18 are 3
  // of IUnknown, 4 of IDispatch and the 12 store methods, so Self is at 19 and the destructor at
  // 20.
  void** vtable = *reinterpret_cast<void***>(static_cast<ICabStore*>(object));
  EXPECT_EQ(object, reinterpret_cast<SelfSlot>(vtable[19])(object));
  // Read while the object lives: the count has to fall by exactly one when it is destroyed, which
  // shows that the destructor gives back the object's module lock.
  const LONG locks = AppModule::Instance().LockCount();
  // Bit 0 of the argument asks the destructor to free the memory too, so the object must not be
  // touched afterwards.
  reinterpret_cast<DeleteSlot>(vtable[20])(object, 1);  // a new object has no references yet
  EXPECT_EQ(locks - 1, AppModule::Instance().LockCount());
}

// Every slot on a detached object and with bad arguments, with the code it must give.
TEST_F(StoreInterface, BadInputGivesItsCode) {
  KMComRef<IStream> stream = NewStream();
  // A path without backslash and without root goes to the registry as it is: its error.
  HKEY unused = nullptr;
  // The expected code is taken from the same kind of call at run time instead of being written
  // down as a constant.
  const HRESULT noRoot = HRESULT_FROM_WIN32(RegOpenKeyExW(nullptr, L"Software", 0, KEY_READ, &unused));
  // If the open succeeded, the row that uses this code would expect success, so the test stops
  // here.
  ASSERT_TRUE(FAILED(noRoot));
  // One call with the state it runs in and the code it must return. The call is a std::function
  // because some rows capture locals and others do not.
  struct Row {
    const char* what;
    bool detached;
    std::function<HRESULT(ICabStore*)> call;
    HRESULT expected;
  };
  // The rows capture these three by reference, so they have to outlive the table and are shared by
  // the rows that use them.
  ICabItem* item = nullptr;
  LONG count = 0;
  BSTR text = nullptr;
  // The rows also fix the order of the checks. GetChangeCount and SaveToJson look at a null out
  // pointer first and give E_POINTER even when detached, while the two Unsupported methods look at
  // the detachment first: E_FAIL when detached, E_NOTIMPL otherwise.
  const Row rows[] = {
      {"GetRoot detached", true, [&](ICabStore* s) { return s->GetRoot(&item); }, E_FAIL},
      {"Reset detached", true, [](ICabStore* s) { return s->Reset(); }, E_FAIL},
      {"LoadFrom detached", true, [&](ICabStore* s) { return s->LoadFrom(stream.Get(), 1); }, E_FAIL},
      {"SaveTo detached", true, [&](ICabStore* s) { return s->SaveTo(stream.Get()); }, E_FAIL},
      {"LoadFromRegistry detached", true, [](ICabStore* s) { return s->LoadFromRegistry(L"HKCU\\Software", 0); },
       E_FAIL},
      {"SaveToRegistry detached", true, [](ICabStore* s) { return s->SaveToRegistry(L"HKCU\\Software\\x", 0); },
       E_FAIL},
      {"SaveToRegistryEx detached", true,
       [](ICabStore* s) { return s->SaveToRegistryEx(L"HKCU\\Software\\x", 0, 1); }, E_FAIL},
      {"GetChangeCount detached", true, [&](ICabStore* s) { return s->GetChangeCount(&count); }, E_FAIL},
      {"GetChangeCount null detached", true, [](ICabStore* s) { return s->GetChangeCount(nullptr); }, E_POINTER},
      {"Unsupported1 detached", true, [](ICabStore* s) { return s->Unsupported1(1, 2, 3); }, E_FAIL},
      {"Unsupported2 detached", true, [](ICabStore* s) { return s->Unsupported2(1, 2); }, E_FAIL},
      {"GetRoot null", false, [](ICabStore* s) { return s->GetRoot(nullptr); }, E_POINTER},
      {"GetChangeCount null", false, [](ICabStore* s) { return s->GetChangeCount(nullptr); }, E_POINTER},
      {"LoadFrom null", false, [](ICabStore* s) { return s->LoadFrom(nullptr, 1); }, E_FAIL},
      {"SaveTo null", false, [](ICabStore* s) { return s->SaveTo(nullptr); }, E_FAIL},
      {"Unsupported1", false, [](ICabStore* s) { return s->Unsupported1(1, 2, 3); }, E_NOTIMPL},
      {"Unsupported2", false, [](ICabStore* s) { return s->Unsupported2(1, 2); }, E_NOTIMPL},
      {"load HKU", false, [](ICabStore* s) { return s->LoadFromRegistry(L"HKU\\Software", 0); }, E_INVALIDARG},
      {"save HKEY_USERS", false, [](ICabStore* s) { return s->SaveToRegistry(L"HKEY_USERS\\.DEFAULT\\x", 0); },
       E_INVALIDARG},
      {"save empty root name", false, [](ICabStore* s) { return s->SaveToRegistryEx(L"\\Software\\x", 0, 0); },
       E_INVALIDARG},
      {"load null path no root", false, [](ICabStore* s) { return s->LoadFromRegistry(nullptr, 0); }, E_INVALIDARG},
      {"save null path no root", false, [](ICabStore* s) { return s->SaveToRegistry(nullptr, 0); }, E_INVALIDARG},
      {"load no backslash", false, [](ICabStore* s) { return s->LoadFromRegistry(L"Software", 0); }, noRoot},
      {"LoadFromJson detached", true, [](ICabStore* s) { return s->LoadFromJson(L"{\"a\":2}"); }, E_FAIL},
      {"SaveToJson detached", true, [&](ICabStore* s) { return s->SaveToJson(0, &text); }, E_FAIL},
      {"SaveToJson null detached", true, [](ICabStore* s) { return s->SaveToJson(0, nullptr); }, E_POINTER},
      {"SaveToJson null", false, [](ICabStore* s) { return s->SaveToJson(0, nullptr); }, E_POINTER},
      {"LoadFromJson null", false, [](ICabStore* s) { return s->LoadFromJson(nullptr); }, E_INVALIDARG},
      {"LoadFromJson array", false, [](ICabStore* s) { return s->LoadFromJson(L"[{\"a\":2}]"); }, E_FAIL},
      {"LoadFromJson null text", false, [](ICabStore* s) { return s->LoadFromJson(L"null"); }, E_FAIL},
      {"LoadFromJson empty", false, [](ICabStore* s) { return s->LoadFromJson(L""); }, E_FAIL},
  };
  for (const Row& row : rows) {
    // A new store for each row, so a detached one does not reach the next. The 9 differs from the
    // default 1 and from the 2 in the JSON texts, so both a reset and a partial load would show.
    TestStore store(kTemplate);
    ASSERT_TRUE(store.Object());
    store.SetIntAt(L"a", 9);
    // Detaches the object behind the interface while the interface pointer stays in use, as for a
    // client that still holds it.
    if (row.detached) StoreObject::FromInterfaceForTesting(store.Object())->Detach();
    EXPECT_EQ(row.expected, row.call(store.Object())) << row.what;
    if (!row.detached) {
      EXPECT_EQ(9, store.IntAt(L"a")) << row.what;  // nothing was loaded
    }
    // Gives back a root that GetRoot handed out against expectation, so that a failing row does
    // not leak it.
    if (item) item->Release();
    item = nullptr;
    // SaveToJson on a detached store gets a valid address and must leave the pointer null when it
    // fails.
    EXPECT_EQ(nullptr, text) << row.what;
  }
}

TEST_F(StoreInterface, SaveWithoutBackslashAndRootFailsInTheRegistry) {
  RecordingRegistry recorder;
  const HRESULT hr = store_->SaveToRegistry(L"OrvnNoRoot", 0);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(hr));  // the registry's own error
  // The facility alone would not prove this, since E_INVALIDARG (0x80070057) has the Win32
  // facility too. A recorded call shows that the path was not refused beforehand.
  EXPECT_GT(recorder.Calls(), 0);
  // The failed save must leave no key open.
  EXPECT_EQ(0u, recorder.OpenKeys());
}

TEST_F(StoreInterface, RegistryMethodsSaveAndLoadTheWholeStore) {
  TestRegistryKey registry;
  const std::wstring path = L"HKCU\\" + registry.Path() + L"\\store";
  store_.SetIntAt(L"a", 7);
  store_.SetIntAt(L"inner.x", 8);
  ASSERT_EQ(S_OK, store_->SaveToRegistry(path.c_str(), 0));
  // An Int is stored as a REG_DWORD named "i." plus its id, and a nested dictionary as a sub-key:
  // "inner.x" ends up as value "i.x" in store\inner.
  EXPECT_EQ(7u, ReadDword(registry.Handle(), L"store", L"i.a"));
  EXPECT_EQ(8u, ReadDword(registry.Handle(), L"store\\inner", L"i.x"));
  // A root given: the path is the sub-key below it.
  const std::wstring below = registry.Path() + L"\\second";
  ASSERT_EQ(S_OK, store_->SaveToRegistry(below.c_str(), RootArg(HKEY_CURRENT_USER)));
  EXPECT_EQ(7u, ReadDword(registry.Handle(), L"second", L"i.a"));

  // Other values than the saved ones, so the load has to bring back 7 and 8 by itself.
  store_.SetIntAt(L"a", 2);
  store_.SetIntAt(L"inner.x", 3);
  ASSERT_EQ(S_OK, store_->LoadFromRegistry(path.c_str(), 0));
  EXPECT_EQ(7, store_.IntAt(L"a"));
  EXPECT_EQ(8, store_.IntAt(L"inner.x"));

  // Flags bit 0: an incremental save writes nothing for a store unchanged since its load; a
  // full save writes it all again.
  {
    RecordingRegistry recorder;
    // S_FALSE is a success code, so a caller that only tests SUCCEEDED takes "nothing to save" for
    // a normal save.
    ASSERT_EQ(S_FALSE, store_->SaveToRegistryEx(path.c_str(), 0, 1));
    EXPECT_EQ(0, recorder.Count(kSetValue) + recorder.Count(kDeleteValue) + recorder.Count(kDeleteTree));
    ASSERT_EQ(S_OK, store_->SaveToRegistryEx(path.c_str(), 0, 0));
    EXPECT_GT(recorder.Count(kSetValue), 0);
  }
  // One change is enough for the incremental save to write again: it answers S_OK and the stored 7
  // becomes 5.
  store_.SetIntAt(L"a", 5);
  ASSERT_EQ(S_OK, store_->SaveToRegistryEx(path.c_str(), 0, 1));
  EXPECT_EQ(5u, ReadDword(registry.Handle(), L"store", L"i.a"));

  const std::wstring missing = path + L"\\missing";
  // The error of the failed open comes through unchanged, here code 2 as 0x80070002.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), store_->LoadFromRegistry(missing.c_str(), 0));
}

// The registry methods reach the store only while they hold its lock.
StoreRoot* g_watched = nullptr;
// The lock depth seen at each watched call, in call order. It is a global, like the watched root,
// because the replacement functions have no context argument to reach the test.
std::vector<int32_t> g_depths;
// Notes the depth, then forwards to the system's function. Going through the installed table
// instead would lead back here without end.
LSTATUS WINAPI WatchingSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  g_depths.push_back(g_watched->LockDepth());
  return SystemRegistryCalls().setValue(key, name, reserved, type, data, size);
}
// Together with the enumeration below this covers the reading side, so a load is watched whether
// it asks for values by name or by index.
LSTATUS WINAPI WatchingQueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                  LPDWORD size) {
  g_depths.push_back(g_watched->LockDepth());
  return SystemRegistryCalls().queryValue(key, name, reserved, type, data, size);
}
LSTATUS WINAPI WatchingEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                                 LPDWORD type, LPBYTE data, LPDWORD size) {
  g_depths.push_back(g_watched->LockDepth());
  return SystemRegistryCalls().enumValue(key, index, name, nameSize, reserved, type, data, size);
}

TEST_F(StoreInterface, RegistryMethodsHoldTheStoreLock) {
  TestRegistryKey registry;
  const std::wstring path = L"HKCU\\" + registry.Path();
  // Starts as a copy of the system's table, so the calls that are not replaced work as usual.
  RegistryCalls watching = SystemRegistryCalls();
  watching.setValue = WatchingSetValue;
  watching.queryValue = WatchingQueryValue;
  watching.enumValue = WatchingEnumValue;
  // Has to be set before the table is installed, since the replacements use it without a null
  // check.
  g_watched = store_.Root();
  g_depths.clear();
  // The installed table is a local of this test, so the previous one must be back before the
  // function returns. That is why both results are only stored here and checked after the restore:
  // an ASSERT in between could leave a dangling pointer behind.
  const RegistryCalls* previous = SetRegistryCallsForTest(&watching);
  store_.SetIntAt(L"a", 7);
  const HRESULT saved = store_->SaveToRegistryEx(path.c_str(), 0, 0);
  const HRESULT loaded = store_->LoadFromRegistry(path.c_str(), 0);
  SetRegistryCallsForTest(previous);
  EXPECT_EQ(S_OK, saved);
  EXPECT_EQ(S_OK, loaded);
  // Without a recorded call the loop below would pass without checking anything.
  ASSERT_FALSE(g_depths.empty());
  // Exactly 1 means that the lock is held during the registry call and was taken once, not nested.
  for (int32_t depth : g_depths) EXPECT_EQ(1, depth);
  EXPECT_EQ(0, store_.Root()->LockDepth());
}

// "HKCU\" names the root key itself. Saving there would clear the whole hive: refused before
// any registry call. Loading from it stays allowed. HKCU and HKLM point at scratch keys here.
TEST_F(StoreInterface, ARootKeyAloneIsNoSaveTargetButLoads) {
  TestRegistryKey registry;
  RedirectedRoots roots(registry);
  // Stops the test if the redirection failed, because the saves below would then aim at the real
  // root keys.
  ASSERT_TRUE(roots.Active());
  PutDword(registry.Handle(), L"user", L"i.a", 42);
  PutDword(registry.Handle(), L"user\\inner", L"i.x", 43);
  // Opened through the scratch key and not through HKCU, so the snapshots do not depend on the
  // redirection.
  HKEY user = OpenSub(registry.Handle(), L"user");
  ASSERT_TRUE(user);
  const RegSnapshot before = Snapshot(user);
  // The ways to end up with no sub-key: a root name with only a backslash, in short, long or
  // lower-case form, and a null or empty path beside a given root. The flags 1 and 3 show that an
  // incremental save is refused just the same.
  const std::vector<std::function<HRESULT()>> saves = {
      [&] { return store_->SaveToRegistry(L"HKCU\\", 0); },
      [&] { return store_->SaveToRegistry(L"hkey_current_user\\", 0); },
      [&] { return store_->SaveToRegistryEx(L"HKCU\\", 0, 1); },
      [&] { return store_->SaveToRegistryEx(L"HKCU\\", 0, 3); },
      [&] { return store_->SaveToRegistry(nullptr, RootArg(HKEY_CURRENT_USER)); },
      [&] { return store_->SaveToRegistry(L"", RootArg(HKEY_CURRENT_USER)); },
      [&] { return store_->SaveToRegistry(L"HKLM\\", 0); },
  };
  {
    // The saves are only defined above and run inside this scope, so the recorder sees whatever
    // calls they make.
    RecordingRegistry recorder;
    for (size_t i = 0; i < saves.size(); ++i) EXPECT_EQ(E_INVALIDARG, saves[i]()) << i;
    EXPECT_EQ(0, recorder.Calls());
  }
  EXPECT_EQ(Describe(before), Describe(Snapshot(user)));
  RegCloseKey(user);

  // The same path that was refused for saving reads the root key's own values: "i.a" gives 42, and
  // the sub-key "inner" gives 43 for "inner.x".
  ASSERT_EQ(S_OK, store_->LoadFromRegistry(L"HKCU\\", 0));
  EXPECT_EQ(42, store_.IntAt(L"a"));
  EXPECT_EQ(43, store_.IntAt(L"inner.x"));
}

}  // namespace
}  // namespace orvn::test
