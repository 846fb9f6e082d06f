// The "Input" and "Output" items of a host's object, reached through the object's vtable slot
// 8, on real stores made by the helper root.
#include <gtest/gtest.h>

#include "helper_objects/HelperRoot.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HostStoreTemplate.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/support/ComApartment.h"

namespace {

using orvn::test::CallLog;
using orvn::test::HostObject;
using orvn::test::kHostStoreTemplate;
using orvn::test::kHostStoreTemplateBytes;
using orvn::test::RecordingUnknown;

// The pointer is used as lent: the tests never release it.
IHelperRoot* Root() { return helper_objects::GetHelperRoot(); }

// Members are made in the order they are declared and destroyed in reverse, and this fixture
// depends on it. Check what each member uses before moving one.
class HelperRootInputOutput : public ::testing::Test {
 protected:
  // Picks one root of the shared template by its id. A function that returns a value cannot use
  // ASSERT, so on failure the test goes on with whatever reference came back.
  KMComRef<ICabStore> Store(const wchar_t* rootId) {
    KMComRef<ICabStore> store;
    KMUniqueBstr id(SysAllocString(rootId));
    EXPECT_EQ(S_OK, Root()->CreateContainerFromXml(text_.Get(), kHostStoreTemplateBytes, id.Get(), store.Receive()));
    return store;
  }
  // Comes first so that COM is ready before any store is made and stays so until the last one is
  // released.
  orvn::test::ComApartment apartment_;
  // Store reads this text while hostStore_ is being initialized, so it has to be declared earlier.
  KMUniqueBstr text_ = KMUniqueBstr(SysAllocStringLen(kHostStoreTemplate, static_cast<UINT>(wcslen(kHostStoreTemplate))));
  // Both recording objects keep this address, so the log must outlive them.
  CallLog log_;
  RecordingUnknown a_{"a", &log_};
  RecordingUnknown b_{"b", &log_};
  // A host object on a store of the "host" root, made after the objects it may come to hold so
  // that it lets them go before they end.
  KMComRef<ICabStore> hostStore_ = Store(L"host");
  // Gets the bare pointer of the store declared just before it, which is therefore still held when
  // the host ends.
  HostObject host_{hostStore_.Get()};
};

TEST_F(HelperRootInputOutput, AnArrayOfObjects) {
  IHelperRoot* root = Root();
  // -1 shows that the call writes 0 even when it answers S_FALSE for an item without objects.
  LONG count = -1;
  EXPECT_EQ(S_FALSE, root->GetInputCount(&host_, &count));
  EXPECT_EQ(0, count);
  IUnknown* item = reinterpret_cast<IUnknown*>(1);
  // An empty item gives ERROR_NOT_FOUND, whereas an index past the end of a filled one gives
  // E_FAIL further down. In both cases the caller must not rely on an object.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), root->GetInput(&host_, 0, &item));
  EXPECT_EQ(nullptr, item);

  ASSERT_EQ(S_OK, root->AddInput(&host_, &a_));
  ASSERT_EQ(S_OK, root->AddInput(&host_, &b_));
  EXPECT_EQ(S_OK, root->GetInputCount(&host_, &count));
  EXPECT_EQ(2, count);
  KMComRef<IUnknown> first, second;
  ASSERT_EQ(S_OK, root->GetInput(&host_, 0, first.Receive()));
  ASSERT_EQ(S_OK, root->GetInput(&host_, 1, second.Receive()));
  EXPECT_EQ(static_cast<IUnknown*>(&a_), first.Get());
  EXPECT_EQ(static_cast<IUnknown*>(&b_), second.Get());
  EXPECT_EQ(E_FAIL, root->GetInput(&host_, 2, &item));   // at the count
  EXPECT_EQ(E_FAIL, root->GetInput(&host_, -1, &item));  // read as unsigned
  // The test's own references go before the item is cleared; otherwise the counts checked
  // afterwards could not fall back to 1.
  first.Reset();
  second.Reset();

  ASSERT_EQ(S_OK, root->ClearInput(&host_));
  EXPECT_EQ(S_FALSE, root->GetInputCount(&host_, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1, a_.Count());  // the store let the objects go
  EXPECT_EQ(1, b_.Count());
  // The root gets at the store through the host's slot, without querying the host for an
  // interface.
  EXPECT_EQ(0, host_.queries);
  EXPECT_GT(host_.storeCalls, 0);
}

TEST_F(HelperRootInputOutput, OneObjectItem) {
  IHelperRoot* root = Root();
  LONG count = -1;
  EXPECT_EQ(S_FALSE, root->GetOutputCount(&host_, &count));
  IUnknown* item = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), root->GetOutput(&host_, 0, &item));
  ASSERT_EQ(S_OK, root->AddOutput(&host_, &a_));
  // "Output" holds a single object, so the second one takes the place of the first: the count
  // stays 1 and index 0 gives b_. The store must also let a_ go, which its count of 1 shows below.
  ASSERT_EQ(S_OK, root->AddOutput(&host_, &b_));  // replaces
  EXPECT_EQ(S_OK, root->GetOutputCount(&host_, &count));
  EXPECT_EQ(1, count);
  // For the single object an index other than 0 is E_INVALIDARG, not the E_FAIL that the array
  // gives.
  EXPECT_EQ(E_INVALIDARG, root->GetOutput(&host_, 1, &item));
  KMComRef<IUnknown> object;
  ASSERT_EQ(S_OK, root->GetOutput(&host_, 0, object.Receive()));
  EXPECT_EQ(static_cast<IUnknown*>(&b_), object.Get());
  object.Reset();
  EXPECT_EQ(1, a_.Count());
  ASSERT_EQ(S_OK, root->ClearOutput(&host_));
  EXPECT_EQ(S_FALSE, root->GetOutputCount(&host_, &count));
  EXPECT_EQ(1, b_.Count());
}

TEST_F(HelperRootInputOutput, MissingStoresItemsAndOtherTypes) {
  IHelperRoot* root = Root();
  KMComRef<ICabStore> other = Store(L"other");  // no "Input"; "Output" is an Int
  // One host has no store at all; the other has a store whose items are absent or of the wrong
  // type. The loop expects the same answers from both.
  HostObject noStore(nullptr), wrongItems(other.Get());
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  struct Case {
    const char* label;
    HostObject* host;
    bool output;
  };
  for (const Case& c : {Case{"no store", &noStore, false}, Case{"no store", &noStore, true},
                        Case{"no item", &wrongItems, false}, Case{"an Int item", &wrongItems, true}}) {
    LONG count = -1;
    IUnknown* item = reinterpret_cast<IUnknown*>(1);
    // A missing item is an error here, unlike an item that exists and is empty, for which the
    // count is S_FALSE. The output is still set to 0.
    EXPECT_EQ(notFound, c.output ? root->GetOutputCount(c.host, &count) : root->GetInputCount(c.host, &count))
        << c.label;
    EXPECT_EQ(0, count) << c.label;
    // The codes are the reverse of the empty item's: reading gives E_FAIL, and only the count says
    // ERROR_NOT_FOUND.
    EXPECT_EQ(E_FAIL, c.output ? root->GetOutput(c.host, 0, &item) : root->GetInput(c.host, 0, &item)) << c.label;
    EXPECT_EQ(nullptr, item) << c.label;
    EXPECT_EQ(E_INVALIDARG, c.output ? root->AddOutput(c.host, &a_) : root->AddInput(c.host, &a_)) << c.label;
    EXPECT_EQ(E_INVALIDARG, c.output ? root->ClearOutput(c.host) : root->ClearInput(c.host)) << c.label;
  }
  // None of the refused calls may have kept a reference to the object.
  EXPECT_EQ(1, a_.Count());
  // Argument errors.
  LONG count = 0;
  IUnknown* item = nullptr;
  EXPECT_EQ(E_INVALIDARG, root->GetInputCount(nullptr, &count));
  // A missing count is E_POINTER, while a missing item pointer is E_INVALIDARG. The host has no
  // store, so these answers show that the arguments are checked before the store is: with good
  // arguments the count would have given ERROR_NOT_FOUND.
  EXPECT_EQ(E_POINTER, root->GetInputCount(&noStore, nullptr));
  EXPECT_EQ(E_INVALIDARG, root->GetInput(nullptr, 0, &item));
  EXPECT_EQ(E_INVALIDARG, root->GetInput(&noStore, 0, nullptr));
  EXPECT_EQ(E_INVALIDARG, root->AddInput(&noStore, nullptr));
  EXPECT_EQ(E_INVALIDARG, root->AddOutput(nullptr, &a_));
  EXPECT_EQ(E_INVALIDARG, root->ClearInput(nullptr));
}

}  // namespace
