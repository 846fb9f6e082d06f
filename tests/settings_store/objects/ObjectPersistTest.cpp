// The persisters of objects by class id: looked up by class id in sorted order, holding one
// reference each until the registry goes; IUnknown items written as their "$Object"/"$ClassID"
// form and rebuilt from it through a test persister.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "settings_store/items/ObjectPersistRegistry.h"
#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/StoreIoFakes.h"
#include "tests/support/ComApartment.h"

namespace {

using namespace orvn::test;

// A persister that records what it was asked and answers `result`.
class RecordingPersister final : public ObjectPersister {
 public:
  explicit RecordingPersister(HRESULT result = S_OK) : result_(result) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Load(const CLSID* classId, ICabItem*, IUnknown** out) override {
    seen_.push_back(*classId);
    if (out) *out = nullptr;
    return result_;
  }
  HRESULT STDMETHODCALLTYPE Save(const CLSID* classId, IUnknown*, ICabItem*) override {
    seen_.push_back(*classId);
    return result_;
  }
  ULONG refs_ = 0;
  std::vector<CLSID> seen_;

 private:
  HRESULT result_;
};

// {00000000-0000-0000-0000-0000000000xx} and variants in the first bytes.
CLSID Id(uint8_t last, uint32_t first = 0) {
  CLSID id{};
  id.Data1 = first;
  id.Data4[7] = last;
  return id;
}

TEST(ObjectPersistRegistry, EachClassIdReachesItsPersister) {
  ObjectPersistRegistry registry;
  RecordingPersister a, b, c;
  // Registered out of order; the byte order of Data1 puts 0x100 after 0x1 in memory order.
  ASSERT_TRUE(registry.RegisterForTest(Id(3), &c));
  ASSERT_TRUE(registry.RegisterForTest(Id(1), &a));
  ASSERT_TRUE(registry.RegisterForTest(Id(1, 0x100), &b));
  IUnknown* object = nullptr;
  EXPECT_TRUE(registry.LoadObject(Id(1), nullptr, &object));
  EXPECT_TRUE(registry.SaveObject(Id(1, 0x100), nullptr, nullptr));
  EXPECT_TRUE(registry.LoadObject(Id(3), nullptr, &object));
  EXPECT_FALSE(registry.LoadObject(Id(2), nullptr, &object));
  EXPECT_FALSE(registry.SaveObject(Id(1, 0x200), nullptr, nullptr));
  ASSERT_EQ(a.seen_.size(), 1u);
  EXPECT_TRUE(IsEqualCLSID(a.seen_[0], Id(1)));
  ASSERT_EQ(b.seen_.size(), 1u);
  EXPECT_TRUE(IsEqualCLSID(b.seen_[0], Id(1, 0x100)));
  EXPECT_EQ(c.seen_.size(), 1u);
}

TEST(ObjectPersistRegistry, APersistersFailureIsAFailedOperation) {
  ObjectPersistRegistry registry;
  RecordingPersister failing(E_FAIL), quiet(S_FALSE);
  ASSERT_TRUE(registry.RegisterForTest(Id(1), &failing));
  ASSERT_TRUE(registry.RegisterForTest(Id(2), &quiet));
  IUnknown* object = nullptr;
  EXPECT_FALSE(registry.LoadObject(Id(1), nullptr, &object));
  EXPECT_FALSE(registry.SaveObject(Id(1), nullptr, nullptr));
  EXPECT_TRUE(registry.SaveObject(Id(2), nullptr, nullptr));  // any success code
}

TEST(ObjectPersistRegistry, HoldsOneReferenceUntilItGoes) {
  RecordingPersister first, second;
  {
    ObjectPersistRegistry registry;
    ASSERT_TRUE(registry.RegisterForTest(Id(1), &first));
    EXPECT_EQ(first.refs_, 1u);
    ASSERT_TRUE(registry.RegisterForTest(Id(1), &second));  // replaces
    EXPECT_EQ(first.refs_, 0u);
    EXPECT_EQ(second.refs_, 1u);
    ASSERT_TRUE(registry.RegisterForTest(Id(2), &first));
    ASSERT_TRUE(registry.RegisterForTest(Id(2), nullptr));  // unregisters
    EXPECT_EQ(first.refs_, 0u);
    IUnknown* object = nullptr;
    EXPECT_FALSE(registry.LoadObject(Id(2), nullptr, &object));
    registry.RegisterForTest(Id(3), &first);
  }
  EXPECT_EQ(first.refs_, 0u);
  EXPECT_EQ(second.refs_, 0u);
}

TEST(ObjectPersistRegistry, TheProgramRegistersNothing) {
  IUnknown* object = nullptr;
  EXPECT_FALSE(ObjectPersistRegistry::Get().LoadObject(Id(1), nullptr, &object));
  EXPECT_FALSE(ObjectPersistRegistry::Get().SaveObject(IID_IUnknown, nullptr, nullptr));
}

// {6A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D}: the class of the test's objects.
const CLSID kValueClass = {0x6A1D2C3B, 0x4E5F, 0x4A6B, {0x8C, 0x7D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}};
const wchar_t kValueClassText[] = L"{6A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

// An object of that class holding one number.
class ValueObject final : public IObjectClassId {
 public:
  explicit ValueObject(LONG value) : value_(value) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != __uuidof(IObjectClassId)) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetClassId(CLSID* out) override { return *out = kValueClass, S_OK; }
  LONG value_;

 private:
  ULONG refs_ = 1;
};

// Writes and reads the number as the Int "v" of the state dictionary; Load can be told to fail
// after making its object.
class ValuePersister final : public ObjectPersister {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Load(const CLSID*, ICabItem* state, IUnknown** out) override {
    LONG value = 0;
    if (FAILED(state->GetIntAt(L"v", -1, &value))) return E_FAIL;
    *out = new ValueObject(value);
    return failLoad ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(const CLSID*, IUnknown* object, ICabItem* state) override {
    return state->SetIntAt(L"v", static_cast<ValueObject*>(static_cast<IObjectClassId*>(object))->value_);
  }
  bool failLoad = false;
  ULONG refs_ = 0;
};

class ObjectForm : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ObjectPersistRegistry::Get().RegisterForTest(kValueClass, &persister_)); }
  void TearDown() override { ObjectPersistRegistry::Get().RegisterForTest(kValueClass, nullptr); }
  // A source of the persisted form; null texts leave the member out.
  static std::unique_ptr<FakeSource> Form(const wchar_t* classText, int32_t value, bool withState = true) {
    auto form = FakeSource::Container(ItemTypeDictionary);
    if (withState) form->Add(L"$Object", FakeSource::Container(ItemTypeDictionary))->Add(L"v", FakeSource::Number(ItemTypeInt, value));
    if (classText) form->Add(L"$ClassID", FakeSource::Text(classText));
    return form;
  }
  ValuePersister persister_;
  StoreRoot context_;
};

TEST_F(ObjectForm, AnObjectIsWrittenAsItsClassAndState) {
  OwnedItem item(ItemTypeUnknown);
  ValueObject* object = new ValueObject(5);
  ASSERT_TRUE(item->SetUnknown(object, 0));
  object->Release();
  FakeWriter writer;
  EXPECT_TRUE(item->Save(&writer, true));
  EXPECT_EQ(writer.Dump(), std::wstring(L"{$Object={v=5;};$ClassID='") + kValueClassText + L"';}");
}

TEST_F(ObjectForm, NothingIsWrittenWithoutClassOrPersister) {
  OwnedItem item(ItemTypeUnknown);
  FakeWriter empty;
  EXPECT_FALSE(item->Save(&empty, true));  // no object
  ASSERT_TRUE(item->SetUnknown(&persister_, 0));  // an object that tells no class id
  EXPECT_FALSE(item->Save(&empty, true));
  item->SetUnknown(nullptr, 0);
  ObjectPersistRegistry::Get().RegisterForTest(kValueClass, nullptr);
  ValueObject* object = new ValueObject(5);
  item->SetUnknown(object, 0);
  object->Release();
  EXPECT_FALSE(item->Save(&empty, true));  // no persister for the class
  EXPECT_EQ(empty.Dump(), L"");
}

TEST_F(ObjectForm, AnObjectIsRebuiltFromItsForm) {
  auto form = Form(kValueClassText, 7);
  ItemHolder item(CreateDataItem(&context_, nullptr, nullptr, form.get(), 0));
  ASSERT_NE(item.Get(), nullptr);
  EXPECT_EQ(item->GetType(), ItemTypeUnknown);
  IUnknown* object = item->AsUnknown(0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(static_cast<ValueObject*>(static_cast<IObjectClassId*>(object))->value_, 7);
  EXPECT_EQ(item->GetFlags() & ItemFlagsChanged, ItemFlagsChanged);
}

TEST_F(ObjectForm, AFormThatCannotBeRebuiltLeavesTheItemEmpty) {
  const CLSID registeredElsewhere = __uuidof(IUnknown);
  wchar_t otherClass[40];
  StringFromGUID2(registeredElsewhere, otherClass, 40);
  persister_.failLoad = false;
  const struct {
    std::unique_ptr<FakeSource> form;
    bool failLoad;
  } cases[] = {{Form(nullptr, 1), false},                                     // no "$ClassID"
               {Form(L"6A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 1), false},      // no braces
               {Form(otherClass, 1), false},                                 // no persister for it
               {Form(kValueClassText, 1), true}};                             // the persister fails
  for (const auto& c : cases) {
    persister_.failLoad = c.failLoad;
    ItemHolder item(CreateDataItem(&context_, nullptr, nullptr, c.form.get(), ItemTypeUnknown));
    ASSERT_NE(item.Get(), nullptr);
    EXPECT_EQ(item->AsUnknown(0), nullptr) << (int)(&c - cases);
    EXPECT_EQ(item->GetFlags(), 0u) << (int)(&c - cases);
  }
}

// A class object that counts the objects it is asked to make (it makes none).
class CountingFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override {
    ++created_;
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  ULONG refs_ = 0;
  int created_ = 0;
};

// A class id names a persister, never a class to create: a class that COM can make but that has
// no persister gives an empty item and no object is asked of its class object.
TEST_F(ObjectForm, ARegisteredComClassWithoutAPersisterIsNeverCreated) {
  // {6A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4E}
  const CLSID comClass = {0x6A1D2C3B, 0x4E5F, 0x4A6B, {0x8C, 0x7D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4E}};
  ComApartment apartment;
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(comClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  IUnknown* made = nullptr;
  EXPECT_FALSE(SUCCEEDED(CoCreateInstance(comClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&made)));
  EXPECT_EQ(factory.created_, 1);  // COM reaches the class

  wchar_t classText[40];
  ASSERT_GT(StringFromGUID2(comClass, classText, 40), 0);
  auto form = Form(classText, 3);
  ItemHolder item(CreateDataItem(&context_, nullptr, nullptr, form.get(), ItemTypeUnknown));
  ASSERT_NE(item.Get(), nullptr);
  EXPECT_EQ(item->AsUnknown(0), nullptr);
  EXPECT_EQ(item->GetFlags(), 0u);
  EXPECT_EQ(factory.created_, 1);  // the store asked for nothing
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

}  // namespace
