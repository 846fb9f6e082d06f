// ICabItem through its vtable: the typed family and its status, reads with a default, writes at
// a path, members, flags, comparison, the VARIANT forms and the registry methods; items that
// are gone, null outs and objects of other origin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/items/ThreadStatus.h"
#include "settings_store/objects/TemplateObject.h"
#include "tests/settings_store/support/DispatchCalls.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/TemplateTestSupport.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace orvn::test;

// Owns an ICabItem reference.
using ItemRef = KMComRef<ICabItem>;

// A failed query is recorded without stopping the test, and the reference handed back may then be
// null. On success the ItemRef owns the reference that QueryItemObject wrote and releases it when
// it goes out of scope.
ItemRef ObjectOf(DataItemT* item) {
  ItemRef object;
  EXPECT_EQ(QueryItemObject(item, __uuidof(ICabItem), reinterpret_cast<void**>(object.Receive())), S_OK);
  return object;
}

// An object that answers nothing of this system: only its vtable is looked at.
struct ForeignObject {
  // The first word of the object, where a COM object keeps its vtable pointer. It points at
  // itself: a readable, non-null address that matches no real ICabItem vtable. No method may be
  // called through such an object, since the call would jump to whatever data lies there.
  const void* vtable = &vtable;
};

// Gives a test its own empty store and the ICabItem of its root item. Tests mostly work through
// root_ and At, and go to store_ where they need the items themselves instead of their COM
// objects.
class ItemInterface : public ::testing::Test {
 protected:
  ItemInterface() : store_(StoreRoot::CreateEmptyStore()) { root_ = ObjectOf(store_->RootItem()); }
  ~ItemInterface() override {
    // Left to its own destructor, root_ would be released after this body has run, when the
    // store's reference is already gone. The explicit Reset keeps the order: objects first, store
    // last.
    root_.Reset();
    store_->Release();
  }
  // The object of the item at a path of the root (made with the type).
  ItemRef At(const wchar_t* path, int32_t type) {
    // Callers pass type 0 for an item that exists already, whatever its type, and a real type
    // where the item may have to be made first.
    return ObjectOf(DataItemT::FindItemByPath(store_->RootItem(), path, (uint32_t)wcslen(path), type, false));
  }
  // The array "list" of `count` Ints 0, 10, 20, ... (null when one could not be appended).
  ItemRef ListOfTens(LONG count) {
    // An empty reference on failure lets the caller stop with ASSERT_TRUE before it indexes into a
    // list that is too short. A count of 5 gives 0, 10, 20, 30, 40, so index i holds i * 10 and a
    // wrong index shows in the value.
    ItemRef list = At(L"list", ItemTypeArray);
    for (LONG v = 0; v < count; ++v) {
      ItemRef element;
      // Append makes the element and hands out its object; the value is then set through that
      // object, so the element is already in the array when SetInt runs.
      if (list->Append(ItemTypeInt, element.Receive()) != S_OK || element->SetInt(v * 10) != S_OK) return {};
    }
    return list;
  }
  // A missing member gives -999 together with S_OK, so a test recognises absence by the value and
  // must not store -999 itself.
  LONG IntAt(const wchar_t* path) {
    LONG value = -999;
    EXPECT_EQ(root_->GetIntAt(path, -999, &value), S_OK);
    return value;
  }

  // Holds the one reference taken at creation, which the destructor gives back.
  StoreRoot* store_;
  ItemRef root_;
};

TEST_F(ItemInterface, TypedValuesReturnTheirStatus) {
  ItemRef n = At(L"n", ItemTypeInt);
  EXPECT_EQ(n->SetInt(5), S_OK);
  // The Int item takes 5.0 because it has no fraction, but the call answers CAB_S_CONVERTED and
  // not S_OK. Code that compares with S_OK would take this success for a failure.
  EXPECT_EQ(n->SetDouble(5.0), CAB_S_CONVERTED);
  LONG status = 0;
  // The status comes through the out parameter; the return value speaks for GetLastStatus itself
  // and is S_OK even when the status is not.
  EXPECT_EQ(n->GetLastStatus(&status), S_OK);
  EXPECT_EQ(status, CAB_S_CONVERTED);
  // 5.5 would lose its fraction, so it is refused as a whole: the read below still finds 5.
  EXPECT_EQ(n->SetDouble(5.5), E_INVALIDARG);
  LONG value = 0;
  EXPECT_EQ(n->GetInt(&value), S_OK);
  EXPECT_EQ(value, 5);
  double real = 0;
  EXPECT_EQ(n->GetDouble(&real), CAB_S_CONVERTED);
  EXPECT_EQ(real, 5.0);
  hyper big = 0;
  EXPECT_EQ(n->GetInt64(&big), CAB_S_CONVERTED);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(n->GetBool(&flag), E_INVALIDARG);  // 5 is no Bool
  EXPECT_EQ(n->GetInt(nullptr), E_POINTER);

  ItemRef s = At(L"s", ItemTypeString);
  EXPECT_EQ(s->SetString(L"text"), S_OK);
  KMUniqueBstr text;
  EXPECT_EQ(s->GetString(text.Receive()), S_OK);
  EXPECT_STREQ(text.Get(), L"text");
  // A null string is accepted as a value and reads back with length 0.
  EXPECT_EQ(s->SetString(nullptr), S_OK);
  EXPECT_EQ(s->GetString(text.Receive()), S_OK);
  ASSERT_NE(text.Get(), nullptr);  // an empty BSTR, not null
  EXPECT_EQ(SysStringLen(text.Get()), 0u);

  ItemRef o = At(L"o", ItemTypeUnknown);
  IUnknown* object = nullptr;
  EXPECT_EQ(o->GetUnknown(&object), E_INVALIDARG);  // holds nothing
  // Here a member of the store holds the object of the store's own root item. That is why the item
  // has to be emptied again at the end of this block.
  EXPECT_EQ(o->SetUnknown(root_.Get()), S_OK);
  EXPECT_EQ(o->GetUnknown(&object), S_OK);
  EXPECT_EQ(object, root_.Get());
  // GetUnknown hands out a reference that the caller must give back, also when the pointer equals
  // one it already owns.
  object->Release();
  EXPECT_EQ(o->SetUnknown(nullptr), S_OK);  // root's reference given back before the store goes

  IStream* stream = nullptr;
  EXPECT_EQ(s->GetStream(&stream), E_INVALIDARG);  // a String item has no stream
  // A null stream is refused, whereas SetUnknown takes null to empty its item.
  EXPECT_EQ(root_->SetStreamAt(L"data", nullptr), E_INVALIDARG);
  // Writes the bytes without a terminator and leaves the stream's position at its end. The reads
  // below still get the full content, so storing a stream must not depend on where its position
  // stands.
  auto comStream = [](const char* bytes) {
    KMComRef<IStream> made;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, made.Receive()));
    ULONG written = 0;
    made->Write(bytes, (ULONG)strlen(bytes), &written);
    return made;
  };
  // Takes over the caller's reference and releases it, so the pointer is dead after the call.
  // Reads at most 63 bytes from the current position, which means a stream given out by the store
  // has to stand at its start.
  auto readAll = [](IStream* from) {
    char buffer[64] = {};
    ULONG got = 0;
    from->Read(buffer, sizeof buffer - 1, &got);
    from->Release();
    return std::string(buffer, got);
  };
  KMComRef<IStream> payload = comStream("payload");
  EXPECT_EQ(root_->SetStreamAt(L"data", payload.Get()), S_OK);  // makes the Stream member
  ItemRef d = At(L"data", ItemTypeStream);
  ASSERT_EQ(d->GetStream(&stream), S_OK);
  EXPECT_EQ(readAll(stream), "payload");
  EXPECT_EQ(d->SetStream(comStream("xy").Get()), S_OK);
  ASSERT_EQ(root_->GetStreamAt(L"data", nullptr, &stream), S_OK);
  EXPECT_EQ(readAll(stream), "xy");
  ASSERT_EQ(root_->GetStreamAt(L"none", payload.Get(), &stream), S_OK);
  EXPECT_EQ(stream, payload.Get());  // the default, with a reference of its own
  stream->Release();
  EXPECT_EQ(d->GetStream(nullptr), E_POINTER);
}

TEST_F(ItemInterface, BoolsInt64sObjectsAndResetThroughTheirSlots) {
  EXPECT_EQ(root_->SetBoolAt(L"p.b", VARIANT_TRUE), S_OK);  // makes p and its Bool b
  // 1 << 40 needs more than 32 bits, so a value cut down to a LONG on the way would come back as
  // 0.
  EXPECT_EQ(root_->SetInt64At(L"p.l", 1LL << 40), S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(At(L"p.b", 0)->GetBool(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(At(L"p.b", 0)->SetBool(VARIANT_FALSE), S_OK);
  // The default is the opposite of the stored value, so an answer of VARIANT_FALSE can only come
  // from the item.
  EXPECT_EQ(root_->GetBoolAt(L"p.b", VARIANT_TRUE, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  hyper big = 0;
  EXPECT_EQ(root_->GetInt64At(L"p.l", 0, &big), S_OK);
  EXPECT_EQ(big, 1LL << 40);
  EXPECT_EQ(At(L"p.l", 0)->SetInt64(-(1LL << 62)), S_OK);
  EXPECT_EQ(root_->GetInt64At(L"p.l", 0, &big), S_OK);
  EXPECT_EQ(big, -(1LL << 62));
  double real = 0;
  // A converted value read at a path gives plain S_OK, unlike GetDouble on the item itself, which
  // reports CAB_S_CONVERTED.
  EXPECT_EQ(root_->GetDoubleAt(L"p.l", 1.5, &real), S_OK);  // -2^62 converts exactly
  EXPECT_EQ(real, -4611686018427387904.0);
  EXPECT_EQ(root_->GetDoubleAt(L"p.none", 1.5, &real), S_OK);
  EXPECT_EQ(real, 1.5);
  ItemRef n = At(L"n", ItemTypeInt);
  EXPECT_EQ(n->SetInt64(1LL << 40), E_INVALIDARG);  // does not fit an Int
  // The width of the argument does not decide, its value does: 12 fits an Int and is converted,
  // while 1 << 40 above is refused.
  EXPECT_EQ(n->SetInt64(12), CAB_S_CONVERTED);
  LONG value = 0;
  EXPECT_EQ(n->GetInt(&value), S_OK);
  EXPECT_EQ(value, 12);

  KMComRef<IStream> object;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, object.Receive()));  // any COM object
  EXPECT_EQ(root_->SetUnknownAt(L"p.o", object.Get()), S_OK);
  IUnknown* held = nullptr;
  ASSERT_EQ(root_->GetUnknownAt(L"p.o", nullptr, &held), S_OK);
  EXPECT_EQ(held, static_cast<IUnknown*>(object.Get()));
  held->Release();
  EXPECT_EQ(root_->SetUnknownAt(L"p.b", object.Get()), E_INVALIDARG);  // a Bool holds no object
  EXPECT_EQ(root_->SetUnknownAt(L"p.o", nullptr), S_OK);  // the store's reference goes back

  // Reset: a member of a template goes back to its default; an open Bool has none to go to.
  const std::wstring text = FixtureText(L"types.xml");
  ItemRef typed = At(L"typed", ItemTypeDictionary);
  // The length is in bytes, not characters, hence the factor sizeof(wchar_t).
  ASSERT_EQ(typed->ApplyTemplateText(text.c_str(), (ULONG)(text.size() * sizeof(wchar_t)), L"types"), S_OK);
  EXPECT_EQ(typed->SetIntAt(L"i", 99), S_OK);
  VARIANT_BOOL isDefault = VARIANT_TRUE;
  // The dictionary answers for its members too: one member set to 99 is enough to make it no
  // longer default.
  EXPECT_EQ(typed->IsDefault(&isDefault), S_OK);
  EXPECT_EQ(isDefault, VARIANT_FALSE);
  // The member's default in this template is 12, so 99 becomes 12 here, and 98 becomes 12 when the
  // whole dictionary is reset below.
  EXPECT_EQ(At(L"typed.i", 0)->Reset(), S_OK);
  EXPECT_EQ(typed->GetIntAt(L"i", -1, &value), S_OK);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(typed->SetIntAt(L"i", 98), S_OK);
  EXPECT_EQ(typed->Reset(), S_OK);  // the whole dictionary
  EXPECT_EQ(typed->GetIntAt(L"i", -1, &value), S_OK);
  EXPECT_EQ(value, 12);
}

// The status belongs to the thread that made the call, so a thread has to ask for it itself. Both
// lambdas therefore call GetLastStatus right after their write and leave the results in locals
// that are compared after the joins.
TEST_F(ItemInterface, StatusIsPerThread) {
  ItemRef n = At(L"n", ItemTypeInt);
  HRESULT converted = 0, plain = 0;
  LONG seenConverted = 0, seenPlain = 0;
  std::thread one([&] {
    converted = n->SetDouble(2.0);
    n->GetLastStatus(&seenConverted);
  });
  // The first thread ends before the second starts, so their writes to the same item do not
  // overlap.
  one.join();
  std::thread two([&] {
    plain = n->SetInt(3);
    n->GetLastStatus(&seenPlain);
  });
  two.join();
  EXPECT_EQ(converted, CAB_S_CONVERTED);
  EXPECT_EQ(seenConverted, CAB_S_CONVERTED);
  EXPECT_EQ(plain, S_OK);
  EXPECT_EQ(seenPlain, S_OK);
}

TEST_F(ItemInterface, ReadsWithADefaultAndWritesAtAPath) {
  EXPECT_EQ(IntAt(L"missing"), -999);
  EXPECT_EQ(root_->SetIntAt(L"a.b", 3), S_OK);  // makes the dictionary a holding the Int b
  EXPECT_EQ(IntAt(L"a.b"), 3);
  LONG type = 0;
  EXPECT_EQ(At(L"a", 0)->GetType(&type), S_OK);
  EXPECT_EQ(type, ItemTypeDictionary);
  // A write at a path does not change the type of a member that is there: 4.0 is stored as the Int
  // 4, and 4.5 just below is refused.
  EXPECT_EQ(root_->SetDoubleAt(L"a.b", 4.0), CAB_S_CONVERTED);  // the Int stays and converts
  EXPECT_EQ(IntAt(L"a.b"), 4);
  EXPECT_EQ(root_->SetDoubleAt(L"a.b", 4.5), E_INVALIDARG);
  EXPECT_EQ(root_->SetIntAt(L"a[", 1), E_INVALIDARG);  // no such path

  // Both strings have an owner that frees them. If GetStringAt handed back the default's own
  // pointer, it would be freed twice.
  KMUniqueBstr fallback(SysAllocString(L"fallback")), out;
  EXPECT_EQ(root_->GetStringAt(L"nothing", fallback.Get(), out.Receive()), S_OK);
  EXPECT_STREQ(out.Get(), L"fallback");
  EXPECT_NE(out.Get(), fallback.Get());  // a copy
  EXPECT_EQ(root_->SetStringAt(L"name", L"Orvn"), S_OK);
  EXPECT_EQ(root_->GetStringAt(L"name", fallback.Get(), out.Receive()), S_OK);
  EXPECT_STREQ(out.Get(), L"Orvn");
  VARIANT_BOOL flag = VARIANT_TRUE;
  // GetBool on the item itself answers E_INVALIDARG for such a value; the form with a default
  // hides that behind S_OK.
  EXPECT_EQ(root_->GetBoolAt(L"a.b", VARIANT_TRUE, &flag), S_OK);  // 4 reads as no Bool: the default
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(root_->GetIntAt(L"a.b", 0, nullptr), E_POINTER);
  IUnknown* object = nullptr;
  EXPECT_EQ(root_->GetUnknownAt(L"none", root_.Get(), &object), S_OK);
  EXPECT_EQ(object, root_.Get());
  object->Release();
  // Clients reach methods by their position in the vtable, so this slot must stay in place and
  // answer, even though it has no work to do.
  EXPECT_EQ(root_->Unused(0), E_NOTIMPL);
}

TEST_F(ItemInterface, MembersOfArraysAndDictionaries) {
  ItemRef list = At(L"list", ItemTypeArray);
  for (LONG v = 0; v < 4; ++v) {
    ItemRef element;
    ASSERT_EQ(list->Append(ItemTypeInt, element.Receive()), S_OK);
    EXPECT_EQ(element->SetInt(v), S_OK);
  }
  LONG count = 0;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 4);
  // Reads the array through the item's own access and not through the COM object under test, so a
  // wrong order cannot be hidden by the same mistake in both.
  auto order = [&] {
    std::vector<LONG> values;
    ArrayAccess* access = DataItemT::FindItem(store_->RootItem(), L"list", 4)->AsArray(0);
    for (uint32_t i = 0; i < access->GetCount(); ++i) values.push_back(*access->GetAt(i)->GetInt(nullptr));
    return values;
  };
  // Taken after the appends, so that the difference checked at the end counts the moves alone.
  const int32_t changes = store_->ChangeCount();
  // The rows build on each other: a row starts from the order the previous one left. `to` is an
  // insertion point in positions before the move, so {0, 3, 1} turns 0,1,2,3 into 1,2,0,3, and
  // `to` may equal the count, as in {0, 4, 2}. {1, 2, 1} puts an element back where it was: S_OK,
  // nothing changed. A range that runs past the end, such as 2 + 3 > 4, is refused whole.
  const struct {
    LONG from, to, count;
    HRESULT result;
    std::vector<LONG> after;
  } moves[] = {
      {0, 3, 1, S_OK, {1, 2, 0, 3}},   {3, 0, 1, S_OK, {3, 1, 2, 0}},  {1, 2, 1, S_OK, {3, 1, 2, 0}},
      {0, 4, 2, S_OK, {2, 0, 3, 1}},   {4, 0, 1, E_INVALIDARG, {2, 0, 3, 1}},
      {0, 5, 1, E_INVALIDARG, {2, 0, 3, 1}}, {2, 0, 3, E_INVALIDARG, {2, 0, 3, 1}},
      {-1, 0, 2, E_INVALIDARG, {2, 0, 3, 1}}, {1, 0, -1, E_INVALIDARG, {2, 0, 3, 1}},
  };
  int32_t moved = 0;
  for (const auto& m : moves) {
    const std::vector<LONG> before = order();
    EXPECT_EQ(list->MoveRange(m.from, m.to, m.count), m.result) << m.from << " " << m.to << " " << m.count;
    EXPECT_EQ(order(), m.after) << m.from << " " << m.to << " " << m.count;
    if (order() != before) ++moved;
  }
  // The first, second and fourth rows. The third succeeds without moving anything and must not
  // raise the change count.
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(store_->ChangeCount(), changes + moved);  // each move that moved something is a change

  EXPECT_EQ(list->RemoveRange(-1, 1), S_OK);  // the last
  EXPECT_EQ(order(), (std::vector<LONG>{2, 0, 3}));
  // Three elements are left, and 2 + 2 reaches past them. The range is not shortened to fit;
  // nothing is removed.
  EXPECT_EQ(list->RemoveRange(2, 2), E_INVALIDARG);
  VARIANT key;
  VariantInit(&key);
  // A VT_NULL key stands for the last element: 2,0,3 becomes 2,0. Index 0 then takes the 2 and
  // leaves 0.
  key.vt = VT_NULL;
  EXPECT_EQ(list->Remove(key), S_OK);
  key.vt = VT_I4;
  key.lVal = 0;
  EXPECT_EQ(list->Remove(key), S_OK);
  EXPECT_EQ(order(), (std::vector<LONG>{0}));
  key.lVal = 5;
  // An index outside the array gives E_FAIL here, while RemoveRange answers E_INVALIDARG for a bad
  // range.
  EXPECT_EQ(list->Remove(key), E_FAIL);

  EXPECT_EQ(root_->SetIntAt(L"x", 1), S_OK);
  EXPECT_EQ(root_->SetIntAt(L"yy", 2), S_OK);
  KMUniqueBstr name;
  root_->GetCount(&count);
  // Valid indexes run from 0 to count - 1, so the count itself is the first one refused.
  EXPECT_EQ(root_->KeyAt(count, name.Receive()), E_INVALIDARG);
  EXPECT_EQ(root_->KeyAt(0, name.Receive()), S_OK);
  EXPECT_STREQ(name.Get(), L"x");  // shorter keys first
  EXPECT_EQ(list->KeyAt(0, name.Receive()), E_INVALIDARG);
  KMUniqueBstr byName(SysAllocString(L"yy"));
  key.vt = VT_BSTR;
  // The VARIANT borrows the string from byName, which frees it. Calling VariantClear on key would
  // free it a second time.
  key.bstrVal = byName.Get();
  EXPECT_EQ(root_->Remove(key), S_OK);
  EXPECT_EQ(IntAt(L"yy"), -999);
  ItemRef none;
  // A dictionary member needs a key, and Append has none to give it.
  EXPECT_EQ(root_->Append(ItemTypeInt, none.Receive()), E_INVALIDARG);
  LONG scalarCount = -1;
  EXPECT_EQ(At(L"x", 0)->GetCount(&scalarCount), S_OK);
  EXPECT_EQ(scalarCount, 0);
}

TEST_F(ItemInterface, FlagsPointersPathsAndComparison) {
  ItemRef s = At(L"s", ItemTypeString);
  s->SetString(L"abc");
  EXPECT_EQ(s->SetTemp(1), S_OK);
  LONG flags = 0;
  EXPECT_EQ(s->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(s->SetTemp(0), S_OK);
  EXPECT_EQ(s->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0);

  // Starts non-zero so that the 0 after the failed call on the root shows that the failure path
  // clears the out value.
  ULONG_PTR address = 1;
  EXPECT_EQ(s->GetStringPtr(&address), S_OK);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(address), L"abc");
  EXPECT_EQ(root_->GetStringPtr(&address), E_FAIL);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(s->GetStringPtr(nullptr), E_POINTER);

  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(root_->HasItem(L"s", 0, &has), S_OK);
  EXPECT_EQ(has, VARIANT_TRUE);
  EXPECT_EQ(root_->HasItem(L"t", 0, &has), S_OK);
  EXPECT_EQ(has, VARIANT_FALSE);
  // With a type, HasItem is no longer a pure question: it creates what it does not find. The calls
  // with type 0 therefore have to come first. IntAt then gives 0, the new Int's value, and not
  // -999.
  EXPECT_EQ(root_->HasItem(L"t", ItemTypeInt, &has), S_OK);  // made with the type
  EXPECT_EQ(has, VARIANT_TRUE);
  EXPECT_EQ(IntAt(L"t"), 0);

  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(s->Compare(s.Get(), 0, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // Items of different types compare as unequal with S_OK; this is an answer and not an error.
  EXPECT_EQ(s->Compare(root_.Get(), 0, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);
  ForeignObject foreign;
  ICabItem* stranger = reinterpret_cast<ICabItem*>(&foreign);
  // The stranger has to be recognised by its vtable pointer before any call through it. The codes
  // differ by method: Compare and SetSpecFrom answer E_FAIL, Assign answers E_INVALIDARG, and null
  // gives E_INVALIDARG from both Compare and Assign.
  EXPECT_EQ(s->Compare(stranger, 0, &equal), E_FAIL);
  EXPECT_EQ(s->Compare(nullptr, 0, &equal), E_INVALIDARG);
  EXPECT_EQ(s->Compare(s.Get(), 0, nullptr), E_POINTER);
  EXPECT_EQ(s->Assign(stranger), E_INVALIDARG);
  EXPECT_EQ(s->Assign(nullptr), E_INVALIDARG);
  EXPECT_EQ(s->SetSpecFrom(stranger), E_FAIL);
  ItemRef other = At(L"other", ItemTypeString);
  EXPECT_EQ(other->Assign(s.Get()), S_OK);
  EXPECT_EQ(other->Compare(s.Get(), 0, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  VARIANT_BOOL answer = VARIANT_TRUE;
  EXPECT_EQ(s->HasSpec(&answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);  // an open store's member
  EXPECT_EQ(s->IsDefault(&answer), S_OK);
  EXPECT_EQ(s->IsType(ItemTypeString), S_OK);
  // IsType gives its answer in the return code, so E_INVALIDARG here means "another type" and not
  // a bad argument.
  EXPECT_EQ(s->IsType(ItemTypeInt), E_INVALIDARG);
  EXPECT_EQ(s->HasValue(&answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
}

TEST_F(ItemInterface, ChildLookups) {
  ItemRef list = ListOfTens(5);
  ASSERT_TRUE(list);
  ItemRef child;
  LONG value = 0;
  EXPECT_EQ(list->Item(VariantOf(2), child.Receive()), S_OK);
  EXPECT_EQ(child->GetInt(&value), S_OK);
  EXPECT_EQ(value, 20);
  // In a dictionary a text key is the member's name even when it looks like a number, so "2" finds
  // this member and not the third one.
  EXPECT_EQ(root_->SetIntAt(L"2", 7), S_OK);
  KMUniqueBstr two(SysAllocString(L"2"));
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = two.Get();
  EXPECT_EQ(root_->Item(text, child.Receive()), S_OK);  // the member keyed "2"
  EXPECT_EQ(child->GetInt(&value), S_OK);
  EXPECT_EQ(value, 7);

  // A key that names nothing gives a reference; writing through it makes the member.
  KMUniqueBstr missing(SysAllocString(L"later"));
  text.bstrVal = missing.Get();
  // S_FALSE passes a SUCCEEDED check and comes with a usable object. Its type stays 0 until SetInt
  // creates the member, which becomes an Int.
  EXPECT_EQ(root_->Item(text, child.Receive()), S_FALSE);
  LONG type = -1;
  EXPECT_EQ(child->GetType(&type), S_OK);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(child->SetInt(9), S_OK);
  EXPECT_EQ(IntAt(L"later"), 9);

  KMUniqueBstr typed(SysAllocString(L"typed"));
  text.bstrVal = typed.Get();
  // Unlike Item, ItemTyped gives no reference for a missing member: without a type it fails and
  // the out pointer is null, with one it makes the member.
  EXPECT_EQ(root_->ItemTyped(text, 0, child.Receive()), E_INVALIDARG);
  EXPECT_EQ(child.Get(), nullptr);
  EXPECT_EQ(root_->ItemTyped(text, ItemTypeDouble, child.Receive()), S_OK);
  EXPECT_EQ(child->GetType(&type), S_OK);
  EXPECT_EQ(type, ItemTypeDouble);

  VARIANT empty;
  VariantInit(&empty);
  // An empty VARIANT as the key means the item itself, so the very same object comes back.
  EXPECT_EQ(root_->Item(empty, child.Receive()), S_OK);
  EXPECT_EQ(child.Get(), root_.Get());
  KMUniqueBstr nothing(SysAllocString(L""));
  text.bstrVal = nothing.Get();
  EXPECT_EQ(root_->Item(text, child.Receive()), E_INVALIDARG);
  text.bstrVal = typed.Get();
  EXPECT_EQ(root_->Item(text, nullptr), E_POINTER);

  // A new element inserted at an index; a member made and set in one call.
  EXPECT_EQ(list->ItemOfType(VariantOf(2), ItemTypeInt, child.Receive()), S_OK);
  LONG count = 0;
  list->GetCount(&count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(list->Item(VariantOf(3), child.Receive()), S_OK);
  EXPECT_EQ(child->GetInt(&value), S_OK);
  EXPECT_EQ(value, 20);
  KMUniqueBstr made(SysAllocString(L"made"));
  text.bstrVal = made.Get();
  // An empty value leaves the new member at its initial 0. The second call finds the member
  // already there and just sets it to 4.
  EXPECT_EQ(root_->SetItem(text, empty, ItemTypeInt, 0, child.Receive()), S_OK);
  EXPECT_EQ(IntAt(L"made"), 0);
  VARIANT number = VariantOf(4);
  EXPECT_EQ(root_->SetItem(text, number, ItemTypeInt, 0, child.Receive()), S_OK);
  EXPECT_EQ(IntAt(L"made"), 4);
  VARIANT refused;
  VariantInit(&refused);
  refused.vt = VT_R8;
  refused.dblVal = 0.5;
  EXPECT_EQ(root_->SetItem(text, refused, ItemTypeInt, 0, child.Receive()), E_INVALIDARG);
  EXPECT_EQ(child.Get(), nullptr);  // a refused value hands nothing out
  EXPECT_EQ(IntAt(L"made"), 4);
}

// Keys of a child lookup: numbers of any width index an array (through a reference too); an
// error value or an object that converts to neither number nor text is refused.
TEST_F(ItemInterface, KeysConvertToAnIndexOrAreRefused) {
  ItemRef list = ListOfTens(3);
  ASSERT_TRUE(list);
  KMComRef<IStream> object;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, object.Receive()));
  // Set to 1 while the other accepted keys use 2, so the expected 10 shows that the index was read
  // through the pointer.
  LONG byReference = 1;
  VARIANT key;
  const struct {
    VARTYPE type;
    HRESULT result;
    LONG value;
  } cases[] = {{VT_R8, S_OK, 20}, {VT_UI1, S_OK, 20}, {VT_I4 | VT_BYREF, S_OK, 10}, {VT_ERROR, E_INVALIDARG, 0},
               {VT_UNKNOWN, E_INVALIDARG, 0}};
  for (const auto& c : cases) {
    VariantInit(&key);
    key.vt = c.type;
    // The value has to go into the union field that belongs to the type in vt; the lookup reads
    // that field and no other. The object pointer is borrowed, so the key is never cleared.
    switch (c.type) {
      case VT_R8: key.dblVal = 2.0; break;
      case VT_UI1: key.bVal = 2; break;
      case VT_I4 | VT_BYREF: key.plVal = &byReference; break;
      case VT_ERROR: key.scode = DISP_E_PARAMNOTFOUND; break;
      default: key.punkVal = object.Get(); break;
    }
    ItemRef child;
    EXPECT_EQ(list->Item(key, child.Receive()), c.result) << c.type;
    if (c.result != S_OK) {
      EXPECT_EQ(child.Get(), nullptr) << c.type;
      continue;
    }
    LONG value = -1;
    ASSERT_TRUE(child) << c.type;
    EXPECT_EQ(child->GetInt(&value), S_OK);
    EXPECT_EQ(value, c.value) << c.type;
  }
}

TEST_F(ItemInterface, TemplateBindings) {
  const std::wstring text = FixtureText(L"types.xml");
  const ULONG bytes = (ULONG)(text.size() * sizeof(wchar_t));
  ItemRef dictionary = At(L"d", ItemTypeDictionary);
  VARIANT_BOOL hasSpec = VARIANT_TRUE;
  EXPECT_EQ(dictionary->HasSpec(&hasSpec), S_OK);
  EXPECT_EQ(hasSpec, VARIANT_FALSE);
  EXPECT_EQ(dictionary->ApplyTemplateText(text.c_str(), bytes, L"nosuchroot"), E_FAIL);
  // 24 bytes are the 12 characters of this text, which breaks off inside its first tag.
  EXPECT_EQ(dictionary->ApplyTemplateText(L"<CabTemplate", 24, L"types"), E_FAIL);
  EXPECT_EQ(At(L"n", ItemTypeInt)->ApplyTemplateText(text.c_str(), bytes, L"types"), E_FAIL);  // a Root of another type
  // The failed attempts must leave no partial binding behind, so the dictionary still has no spec
  // before the one that succeeds.
  EXPECT_EQ(dictionary->HasSpec(&hasSpec), S_OK);
  EXPECT_EQ(hasSpec, VARIANT_FALSE);
  EXPECT_EQ(dictionary->ApplyTemplateText(text.c_str(), bytes, L"types"), S_OK);
  EXPECT_EQ(dictionary->HasSpec(&hasSpec), S_OK);
  EXPECT_EQ(hasSpec, VARIANT_TRUE);

  // A template object of this system binds by Root id; any other object is refused.
  TemplateObject* templateObject = CreateTemplate();
  ASSERT_NE(templateObject, nullptr);
  // SysAllocStringLen counts in characters, while ApplyTemplateText above takes bytes; mixing them
  // up would read past the text or cut it short.
  KMUniqueBstr xml(SysAllocStringLen(text.data(), (UINT)text.size()));
  ASSERT_EQ(templateObject->LoadFromXml(xml.Get()), S_OK);
  ItemRef other = At(L"other", ItemTypeDictionary);
  EXPECT_EQ(other->ApplyTemplate(templateObject->Interface(), L"second"), S_OK);
  templateObject->Release();  // the binding keeps its own reference
  EXPECT_EQ(other->HasSpec(&hasSpec), S_OK);
  EXPECT_EQ(hasSpec, VARIANT_TRUE);
  ItemRef plain = At(L"plain", ItemTypeDictionary);
  // The root's object is a genuine object of this system but no template, and it is refused with
  // the same code as null.
  EXPECT_EQ(plain->ApplyTemplate(root_.Get(), L"types"), E_FAIL);
  EXPECT_EQ(plain->ApplyTemplate(nullptr, L"types"), E_FAIL);
}

TEST_F(ItemInterface, VariantForms) {
  ItemRef n = At(L"n", ItemTypeInt);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 7;
  EXPECT_EQ(n->SetValue(value), S_OK);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(n->GetValue(&out), S_OK);
  // The VARIANT's type follows the item's: an Int comes out as VT_I4.
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 7);
  value.vt = VT_R8;
  value.dblVal = 8.0;
  // put_Value and get_Value behave like SetValue and GetValue, including the converted status: 8.0
  // is stored as the Int 8.
  EXPECT_EQ(n->put_Value(value), CAB_S_CONVERTED);
  EXPECT_EQ(n->get_Value(&out), S_OK);
  EXPECT_EQ(out.lVal, 8);
  value.dblVal = 8.5;
  EXPECT_EQ(n->SetValue(value), E_INVALIDARG);
  EXPECT_EQ(n->GetValue(nullptr), E_POINTER);
}

TEST_F(ItemInterface, AnItemThatIsGoneAnswersFail) {
  ItemRef n = At(L"n", ItemTypeInt);
  // Removes the member underneath its object. The object lives on through the reference in n, but
  // from here on it has no item behind it.
  ASSERT_TRUE(static_cast<DataDictionary*>(store_->RootItem())->Remove(L"n", 1));
  LONG value = 0;
  VARIANT_BOOL flag = 0;
  ULONG_PTR address = 7;
  EXPECT_EQ(n->GetInt(&value), E_FAIL);
  EXPECT_EQ(n->SetInt(1), E_FAIL);
  EXPECT_EQ(n->SetIntAt(L"x", 1), E_FAIL);
  EXPECT_EQ(n->GetCount(&value), E_FAIL);
  EXPECT_EQ(n->GetFlags(&value), E_FAIL);
  EXPECT_EQ(n->IsDefault(&flag), E_FAIL);
  EXPECT_EQ(n->GetStringPtr(&address), E_FAIL);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(n->SaveToRegistry(L"x", 0), E_FAIL);
  // Reads with a default still answer the default.
  EXPECT_EQ(n->GetIntAt(L"", 12, &value), S_OK);
  EXPECT_EQ(value, 12);
}

TEST_F(ItemInterface, RegistryMethods) {
  TestRegistryKey registry;
  EXPECT_EQ(root_->SetIntAt(L"a.b", 3), S_OK);
  EXPECT_EQ(root_->SaveToRegistry((L"HKCU\\" + registry.Path() + L"\\full").c_str(), 0), S_OK);
  // The same kind of target given in two ways: above as full text with its root, here as a path
  // relative to a key handle passed as an integer. The loop loads both relative to the handle.
  EXPECT_EQ(root_->SaveToRegistryEx(L"incremental", reinterpret_cast<ULONG_PTR>(registry.Handle()), 1), S_OK);
  for (const wchar_t* path : {L"full", L"incremental"}) {
    StoreRoot* other = StoreRoot::CreateEmptyStore();
    ItemRef loaded = ObjectOf(other->RootItem());
    EXPECT_EQ(loaded->LoadFromRegistry(path, reinterpret_cast<ULONG_PTR>(registry.Handle())), S_OK);
    LONG value = 0;
    EXPECT_EQ(loaded->GetIntAt(L"a.b", 0, &value), S_OK);
    EXPECT_EQ(value, 3);
    // As in the fixture's destructor, the object is let go before the store it came from.
    loaded.Reset();
    other->Release();
  }
  EXPECT_EQ(root_->SaveToRegistry(L"HKU\\x", 0), E_INVALIDARG);
  // The root key itself is never a save's target.
  TestRegistryKey roots;
  RedirectedRoots redirected(roots);
  EXPECT_EQ(root_->SaveToRegistry(L"HKCU\\", 0), E_INVALIDARG);
  // With a null path the handle's own key would be the target, which makes this the same case as
  // "HKCU\" with nothing after it.
  EXPECT_EQ(root_->SaveToRegistryEx(nullptr, reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE), 3), E_INVALIDARG);
}

}  // namespace
