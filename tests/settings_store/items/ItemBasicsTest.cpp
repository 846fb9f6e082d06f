// Items: the factory, flags, specs, named values, comparison, Reset and Assign.
#include <windows.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "kmrt/KMString.h"
#include "settings_store/items/DataUnknown.h"

namespace {

using namespace orvn::test;

TEST(ItemFactory, RefusesTypesWithoutAnItemClass) {
  // The refused numbers sit around the accepted ones: 0 and 8 lie just outside 1 to 7, and 0x1003
  // follows 0x1002. A new item class has to be added to the second list and, if its number is
  // here, removed from this one.
  const int32_t refused[] = {0, ItemTypeContainer, 8, 0x1003, -1};
  for (int32_t type : refused) EXPECT_EQ(CreateDataItem(nullptr, nullptr, nullptr, nullptr, type), nullptr) << type;
  const int32_t made[] = {1, 2, 3, 4, 5, 6, 7, 0x1001, 0x1002};
  for (int32_t type : made) {
    ItemHolder item(nullptr, nullptr, type);
    ASSERT_TRUE(item) << type;
    EXPECT_EQ(item->GetType(), type);
    EXPECT_EQ(item->OwnershipMark(), -1);
    EXPECT_TRUE(item->CachesWrapper());
    // An item that is not a reference is its own target and its own clone, so these calls return
    // the same pointer and make no new object.
    EXPECT_EQ(item->Target(), item.Get());
    EXPECT_EQ(item->Clone(), item.Get());
    EXPECT_FALSE(item->IsReference());
    EXPECT_TRUE(item->IsType(type));
    EXPECT_EQ(item->ResolveAs(0), item.Get());
    // The requested type has to differ from the item's own, hence 2 for type 1 and 1 for the
    // others. ResolveAs(0) in the line before accepts an item of whichever type.
    EXPECT_EQ(item->ResolveAs(type == 1 ? 2 : 1), nullptr);
  }
}

TEST(ItemFactory, InitialFlagsAndValues) {
  SpecBuilder b;
  const ItemSpec* intSpec = b.Keep(b.Int(L"n", 42));
  const ItemSpec* tempBool = b.Keep(b.Bool(L"t", true, nullptr, SpecFlagTemp));
  const ItemSpec* tempString = b.Keep(b.String(L"s", L"default", SpecFlagTemp));
  const ItemSpec* string = b.Keep(b.String(L"s", L"default"));
  // One factory call and the flags expected right after it. type is what the factory is asked for;
  // it can be 0 where a spec is given, because the spec then decides the type.
  struct Case {
    const char* name;
    const ItemSpec* spec;
    int32_t type;
    // Without a spec, Bool and the three number types start with 0x11, the same flags that SetInt
    // leaves on a changed item, while String and Unknown start with 0.
    uint32_t flags;
  } cases[] = {
      {"bool without spec", nullptr, ItemTypeBool, 0x11}, {"int without spec", nullptr, ItemTypeInt, 0x11},
      {"int64 without spec", nullptr, ItemTypeInt64, 0x11}, {"double without spec", nullptr, ItemTypeDouble, 0x11},
      {"string without spec", nullptr, ItemTypeString, 0}, {"unknown without spec", nullptr, ItemTypeUnknown, 0},
      {"int from spec", intSpec, ItemTypeDouble, 0},  // the spec's type wins
      {"temp bool", tempBool, 0, ItemFlagTemp}, {"temp string", tempString, 0, ItemFlagTemp},
      {"string from spec", string, 0, 0},
  };
  for (const Case& c : cases) {
    ItemHolder item(nullptr, c.spec, c.type);
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->GetFlags(), c.flags) << c.name;
  }
  ItemHolder fromSpec(nullptr, intSpec, ItemTypeDouble);
  EXPECT_EQ(fromSpec->GetType(), ItemTypeInt);
  EXPECT_EQ(*fromSpec->GetInt(nullptr), 42);
  EXPECT_TRUE(fromSpec->IsDefault());
  ItemHolder temp(nullptr, tempBool, 0);
  EXPECT_TRUE(*temp->GetBool(nullptr));  // a temporary Bool takes its default
  ItemHolder tempText(nullptr, tempString, 0);
  EXPECT_EQ(tempText->AsString(0)->Length(), 0u);  // a temporary String starts empty
  ItemHolder text(nullptr, string, 0);
  EXPECT_STREQ(text->AsString(0)->Text(), L"default");
  EXPECT_STREQ(text->GetValueName(), L"default");
}

TEST(ItemFlags, SetFlagsMasksAndResetTransitions) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder item(&store, b.Keep(b.Int(L"n", 3)), 0);
  // The second argument selects the bits to write, the first gives their values, and the result is
  // the flags after the call: here ItemFlagExcluded, then 0 again.
  EXPECT_EQ(item->SetFlags(ItemFlagExcluded, ItemFlagExcluded), ItemFlagExcluded);
  EXPECT_EQ(item->SetFlags(0, ItemFlagExcluded), 0u);
  const int32_t seven = 7;
  ASSERT_TRUE(item->SetInt(&seven, 0));
  EXPECT_EQ(item->GetFlags(), 0x11u);
  EXPECT_EQ(store.ChangeCount(), 1);
  // Reset is itself a counted change: the value goes from 7 back to 3, the count from 1 to 2 and
  // the flags from 0x11 to ItemFlagChanged. That flag therefore says that the item was changed at
  // some time, not that it differs from its default now.
  EXPECT_TRUE(item->Reset());
  EXPECT_EQ(*item->GetInt(nullptr), 3);
  EXPECT_EQ(item->GetFlags(), ItemFlagChanged);
  EXPECT_EQ(store.ChangeCount(), 2);
  EXPECT_FALSE(item->Reset());  // already at its default: nothing changes
  EXPECT_EQ(item->GetFlags(), ItemFlagChanged);
  EXPECT_EQ(store.ChangeCount(), 2);
  // With ItemFlagKeep set, a true from Reset does not mean that the default is back, so a caller
  // who needs to know has to read the value or ask IsDefault.
  item->SetFlags(ItemFlagKeep, ItemFlagKeep);
  ASSERT_TRUE(item->SetInt(&seven, 0));
  EXPECT_TRUE(item->Reset());  // kept: reports success and does nothing
  EXPECT_EQ(*item->GetInt(nullptr), 7);
}

// An item may live without a store; its setter then has nowhere to count a change and still has to
// store the value and report success.
TEST(ItemFlags, OutsideAStoreChangesAreNotCounted) {
  ItemHolder item(nullptr, nullptr, ItemTypeDouble);
  const double half = 0.5;
  EXPECT_TRUE(item->SetDouble(&half, 0));
  EXPECT_EQ(item->GetContext(), nullptr);
}

// The range is checked by the setter of the item's own type and not on the other ways in. It is
// therefore no invariant of the held value: code that reads this item can meet 50 or 60 although
// the range ends at 10.
TEST(ValueChecks, OwnSetterRefusesButConvertingSettersDoNotCheck) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder item(&store, b.Keep(b.Int(L"n", 5, b.Restriction({{0, 10}}, {}))), 0);
  const int32_t eleven = 11, nine = 9;
  // 11 is above the range 0 to 10. A refusal has to leave everything alone: the value stays at the
  // default 5, the count at 0 and the flags at 0.
  EXPECT_FALSE(item->SetInt(&eleven, 0));
  EXPECT_EQ(*item->GetInt(nullptr), 5);
  EXPECT_EQ(store.ChangeCount(), 0);
  EXPECT_EQ(item->GetFlags(), 0u);
  EXPECT_TRUE(item->SetInt(&nine, 0));
  const double big = 50;
  EXPECT_TRUE(item->SetDouble(&big, 0));  // converting: no check
  EXPECT_EQ(*item->GetInt(nullptr), 50);
  EXPECT_TRUE(item->SetText(L"60", -1));  // parsed text: no check
  EXPECT_EQ(*item->GetInt(nullptr), 60);
}

TEST(NamedValuesOnItems, SetTextByNameAndValueName) {
  SpecBuilder b;
  // Names map a text to a double, and one block serves the Int, Bool and Double specs below.
  // Whether a name can be used depends on the item: Half is 0.5, which the Double takes and the
  // Int refuses.
  NamesHolderWord* names = b.Names({{L"Auto", -1.0}, {L"Half", 0.5}, {L"One", 1.0}});
  const ValueSpecBlock* block = b.Restriction({{0, 100}}, {}, names);
  const ItemSpec* intSpec = b.Keep(b.Int(L"n", 5, block));
  const ItemSpec* boolSpec = b.Keep(b.Bool(L"b", false, block));
  const ItemSpec* doubleSpec = b.Keep(b.Double(L"d", 5, block));

  ItemHolder number(nullptr, intSpec, 0);
  EXPECT_TRUE(number->SetText(L"Auto", -1));
  EXPECT_EQ(*number->GetInt(nullptr), -1);  // outside the range, but named
  // GetValueName goes the other way, from the held value to its name. It gives null for a value
  // without a name, as for 7 further down.
  EXPECT_STREQ(number->GetValueName(), L"Auto");
  EXPECT_FALSE(number->SetText(L"Half", -1));  // 0.5 is no Int
  EXPECT_EQ(*number->GetInt(nullptr), -1);
  EXPECT_FALSE(number->SetText(L"auto", -1));  // case-sensitive, and no number either
  EXPECT_TRUE(number->SetText(L"7", -1));
  EXPECT_EQ(number->GetValueName(), nullptr);

  ItemHolder flag(nullptr, boolSpec, 0);
  // The length may be given instead of -1; 3 covers the whole of the name One. Its value 1.0
  // becomes true in a Bool item, and true leads back to the same name.
  EXPECT_TRUE(flag->SetText(L"One", 3));
  EXPECT_TRUE(*flag->GetBool(nullptr));
  EXPECT_STREQ(flag->GetValueName(), L"One");

  ItemHolder real(nullptr, doubleSpec, 0);
  EXPECT_TRUE(real->SetText(L"Half", -1));
  EXPECT_EQ(*real->GetDouble(nullptr), 0.5);
  EXPECT_STREQ(real->GetValueName(), L"Half");
  // Both 200 and -1 lie outside 0 to 100, but -1 is the value of Auto. A named value passes the
  // own-type check even when the range excludes it.
  const double outside = 200;
  EXPECT_FALSE(real->SetDouble(&outside, 0));
  const double named = -1;
  EXPECT_TRUE(real->SetDouble(&named, 0));
}

TEST(Compare, FlagsAgainstItemsAndMissingCounterparts) {
  SpecBuilder b;
  const ItemSpec* intSpec = b.Keep(b.Int(L"n", 1));
  const ItemSpec* tempSpec = b.Keep(b.Int(L"n", 1, nullptr, SpecFlagTemp));
  ItemHolder atDefault(nullptr, intSpec, 0), changed(nullptr, intSpec, 0), temp(nullptr, tempSpec, 0);
  const int32_t two = 2;
  changed->SetInt(&two, 0);
  temp->SetInt(&two, 0);
  // The null item stands for a counterpart that does not exist. Without a flag a real item differs
  // from it; CompareMissingIsDefault makes an item at its default equal to it, and
  // CompareMissingIsTemp does so for an item with a temporary spec, whatever it holds, here 2.
  DataItemT* missing = GetNullItem();
  EXPECT_FALSE(atDefault->Compare(missing, 0));
  EXPECT_TRUE(atDefault->Compare(missing, CompareMissingIsDefault));
  EXPECT_FALSE(changed->Compare(missing, CompareMissingIsDefault));
  EXPECT_TRUE(temp->Compare(missing, CompareMissingIsTemp));
  EXPECT_FALSE(changed->Compare(missing, CompareMissingIsTemp));
  // Both hold 2 and count as equal although one has a temporary spec, so the comparison looks at
  // the type and the value and not at the spec.
  EXPECT_TRUE(changed->Compare(temp.Get(), 0));
  EXPECT_FALSE(changed->Compare(atDefault.Get(), 0));
  ItemHolder asDouble(nullptr, nullptr, ItemTypeDouble);
  EXPECT_FALSE(atDefault->Compare(asDouble.Get(), CompareMissingIsDefault));  // another type
  // Two NaN values differ even though both items were set from the same variable. Code that uses
  // Compare to find changes will see a NaN item as changed each time.
  ItemHolder nanA(nullptr, nullptr, ItemTypeDouble), nanB(nullptr, nullptr, ItemTypeDouble);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  nanA->SetDouble(&nan, 0);
  nanB->SetDouble(&nan, 0);
  EXPECT_FALSE(nanA->Compare(nanB.Get(), 0));
  EXPECT_TRUE(missing->Compare(GetNullItem(), 0));
  EXPECT_FALSE(missing->Compare(atDefault.Get(), 0));

  ItemHolder upper(nullptr, nullptr, ItemTypeString), lower(nullptr, nullptr, ItemTypeString);
  upper->SetText(L"Hello", -1);
  lower->SetText(L"hELLO", -1);
  EXPECT_FALSE(upper->Compare(lower.Get(), 0));
  EXPECT_TRUE(upper->Compare(lower.Get(), CompareNoCase));
}

TEST(NullItem, SafeEverywhere) {
  DataItemT* none = GetNullItem();
  ASSERT_NE(none, nullptr);
  // There is one shared null item. That is why the calls below must leave no trace: flags kept
  // from one caller would be seen by all the others.
  EXPECT_EQ(none, GetNullItem());
  EXPECT_EQ(none->GetType(), 0);
  EXPECT_EQ(none->GetSaveType(), 0);
  EXPECT_EQ(none->GetFlags(), 0u);
  EXPECT_EQ(none->SetFlags(0xFF, 0xFF), 0u);
  EXPECT_EQ(none->GetFlags(), 0u);
  EXPECT_FALSE(none->Assign(none, false, false));
  // Getters on the null item give null, setters give false and neither needs a check first, so
  // code can use a lookup result that may be the null item directly.
  int32_t out = 0;
  EXPECT_EQ(none->GetInt(&out), nullptr);
  EXPECT_FALSE(none->SetText(L"1", 1));
  EXPECT_EQ(none->AsString(0), nullptr);
  EXPECT_FALSE(none->Save(nullptr, false));
  EXPECT_TRUE(none->EnsureLoaded());
  KMString text;
  EXPECT_FALSE(none->GetText(text));
  EXPECT_TRUE(none->IsType(0));
  none->Destroy(1);  // the static item survives its users
  EXPECT_EQ(GetNullItem()->GetType(), 0);
}

TEST(Assign, OnlyExactTypesAndFlagsOnRequest) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder source(&store, nullptr, ItemTypeInt), target(&store, nullptr, ItemTypeDouble);
  const int32_t seven = 7;
  source->SetInt(&seven, 0);
  // Cleared so that the status seen after the refused Assign comes from that call.
  SetThreadStatus(0);
  // 7 would become 7.0 without loss, yet Assign refuses it: the two types have to be the same. The
  // attempt still changes the thread status, which a caller who watches it has to expect.
  EXPECT_FALSE(target->Assign(source.Get(), false, false));
  EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED);  // the source's converting getter ran

  ItemHolder checked(&store, b.Keep(b.Int(L"n", 1, b.Restriction({{0, 5}}, {}))), 0);
  // 7 is outside 0 to 5, so the value stays at 1 while the result is true. The result reports that
  // the types matched, not that the value arrived.
  EXPECT_TRUE(checked->Assign(source.Get(), false, false));  // same type: true even when refused
  EXPECT_EQ(*checked->GetInt(nullptr), 1);

  ItemHolder copy(&store, nullptr, ItemTypeInt);
  // The mask holds both bits and the value just one, so the source ends up temporary and not
  // changed. With true as the third argument Assign carries the temporary flag over to the copy.
  source->SetFlags(ItemFlagTemp, ItemFlagTemp | ItemFlagChanged);
  copy->SetFlags(ItemFlagChanged, ItemFlagChanged);
  // Read after the SetFlags calls, so the difference of 1 belongs to Assign alone.
  const int32_t before = store.ChangeCount();
  EXPECT_TRUE(copy->Assign(source.Get(), false, true));
  EXPECT_EQ(*copy->GetInt(nullptr), 7);
  EXPECT_EQ(copy->GetFlags() & ItemFlagTemp, ItemFlagTemp);
  EXPECT_EQ(store.ChangeCount(), before + 1);

  ItemHolder text(&store, nullptr, ItemTypeString), other(&store, nullptr, ItemTypeString);
  other->SetText(L"moved", -1);
  EXPECT_TRUE(text->Assign(other.Get(), true, false));  // take: the buffers are swapped
  EXPECT_STREQ(text->AsString(0)->Text(), L"moved");
  EXPECT_EQ(other->AsString(0)->Length(), 0u);
}

TEST(Specs, SetSpecCopiesAndReappliesTheValue) {
  // Held by pointer so that the builder, and with it the source spec, can be destroyed in the
  // middle of the test.
  auto b = std::make_unique<SpecBuilder>();
  const ItemSpec* ranged = b->Keep(b->Int(L"n", 3, b->Restriction({{0, 10}}, {}), SpecFlagTemp));
  const ItemSpec* wrongType = b->Keep(b->Double(L"n", 3));
  StoreRoot store;
  ItemHolder item(&store, nullptr, ItemTypeInt);
  const int32_t twenty = 20, four = 4;
  // 20 is set while there is no spec and so no range. SetSpec below succeeds although 20 is above
  // the new limit of 10, and the item keeps the value; a new spec does not guarantee that the held
  // value obeys it.
  item->SetInt(&twenty, 0);
  // A Double spec does not fit an Int item. The refusal leaves the item without a spec, as it was.
  EXPECT_FALSE(item->SetSpec(wrongType));
  EXPECT_EQ(item->GetSpec(), nullptr);
  ASSERT_TRUE(item->SetSpec(ranged));
  EXPECT_NE(item->GetSpec(), ranged);  // an owned copy
  EXPECT_EQ(*item->GetInt(nullptr), 20);  // refused by the new check: unchanged
  EXPECT_EQ(item->GetFlags() & ItemFlagTemp, ItemFlagTemp);
  b.reset();  // the copy does not need the source
  const int32_t eleven = 11;
  // The range still works after the builder is gone: 11 is refused and 4 accepted, and Reset
  // further down finds the default 3 in the copied spec.
  EXPECT_FALSE(item->SetInt(&eleven, 0));
  EXPECT_TRUE(item->SetInt(&four, 0));
  EXPECT_FALSE(item->IsDefault());
  EXPECT_TRUE(item->Reset());
  EXPECT_EQ(*item->GetInt(nullptr), 3);
  EXPECT_TRUE(item->SetSpec(nullptr));
  EXPECT_EQ(item->GetSpec(), nullptr);
}

// A COM object that counts its references and may answer the class-id interface.
class CountedObject : public IUnknown {
 public:
  explicit CountedObject(bool answersClassId) : classId_(answersClassId) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || (classId_ && iid == IID_IObjectClassId)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Counts without deleting, because the objects are local variables of the test. The count starts
  // at 1 for the test's own reference, so what goes beyond 1 is held by items.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  LONG refs = 1;

 private:
  bool classId_;
};

TEST(UnknownItem, HoldsOneReferenceAndReportsItsSaveType) {
  // Declared before the store and the items, so both objects are still alive when the items give
  // up their references.
  CountedObject plain(false), persisted(true);
  StoreRoot store;
  {
    ItemHolder item(&store, nullptr, ItemTypeUnknown);
    EXPECT_EQ(item->GetSaveType(), ItemTypeUnknown);
    EXPECT_TRUE(item->SetUnknown(&plain, 0));
    EXPECT_EQ(plain.refs, 2);
    EXPECT_EQ(item->AsUnknown(0), &plain);
    EXPECT_TRUE(item->SetUnknown(&plain, 0));  // the same object: counted, no new reference
    EXPECT_EQ(plain.refs, 2);
    EXPECT_EQ(store.ChangeCount(), 2);
    EXPECT_EQ(item->GetSaveType(), ItemTypeUnknown);
    // Replacing the object releases the old one and takes a reference to the new: plain goes from
    // 2 to 1, persisted from 1 to 2. The save type follows the held object and becomes Dictionary
    // because this one answers IID_IObjectClassId.
    EXPECT_TRUE(item->SetUnknown(&persisted, 0));
    EXPECT_EQ(plain.refs, 1);
    EXPECT_EQ(item->GetSaveType(), ItemTypeDictionary);
    EXPECT_EQ(persisted.refs, 2);
    ItemHolder other(&store, nullptr, ItemTypeUnknown);
    // One item holds an object and the other none, so they differ; with CompareUnknownsBlind the
    // held pointers are ignored and the items are equal.
    EXPECT_FALSE(item->Compare(other.Get(), 0));
    EXPECT_TRUE(item->Compare(other.Get(), CompareUnknownsBlind));
    EXPECT_TRUE(other->Assign(item.Get(), false, false));
    EXPECT_EQ(persisted.refs, 3);
    EXPECT_TRUE(item->Compare(other.Get(), 0));
    EXPECT_FALSE(item->IsDefault());
  }
  // Both items are destroyed at the end of the block. persisted was held by each of them and drops
  // from 3 to 1; a higher count would be a leaked reference.
  EXPECT_EQ(plain.refs, 1);
  EXPECT_EQ(persisted.refs, 1);
}

// Carries the results out of the second thread. The start value -1 is neither the 0 nor the 1234
// expected later, so a thread that never ran cannot pass.
struct StatusProbe {
  int32_t seen = -1;
  int32_t after = -1;
};

DWORD WINAPI ProbeStatus(void* p) {
  auto* probe = static_cast<StatusProbe*>(p);
  probe->seen = GetThreadStatus();
  SetThreadStatus(1234);
  probe->after = GetThreadStatus();
  return 0;
}

TEST(ThreadStatus, EachThreadHasItsOwn) {
  SetThreadStatus(0);
  // SetThreadStatus returns the previous status. The value set here must not show up in the new
  // thread, which expects to see 0.
  EXPECT_EQ(SetThreadStatus(CAB_S_CONVERTED), 0);
  StatusProbe probe;
  HANDLE thread = CreateThread(nullptr, 0, ProbeStatus, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread writes to probe without a lock, so probe may be read only once the thread has
  // finished.
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  EXPECT_EQ(probe.seen, 0);
  EXPECT_EQ(probe.after, 1234);
  // The 1234 set by the other thread has not reached this one.
  EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED);
}

}  // namespace
