// The interfaces' members at the vtable slots the design numbers them, checked against the type
// library embedded in this program (made from the same IDL as the C++ headers). A table lists
// every member of an interface, so a member added, lost or moved shows. Later interfaces append
// their rows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HelperObjects.h"
#include "tests/helper_objects/TypeLibrary.h"

namespace {

using orvn::test::InterfaceTypeInfo;
using orvn::test::LoadOwnTypeLibrary;

struct SlotRow {
  const IID* iid;
  const char* interfaceName;
  const wchar_t* member;
  int slot;
  INVOKEKIND kind;
};

constexpr INVOKEKIND kFunc = INVOKE_FUNC;
constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kPut = INVOKE_PROPERTYPUT;

#define ROW(Interface, member, slot, kind) {&IID_##Interface, #Interface, L## #member, slot, kind}
#define COLLECTION_HEAD(Interface) ROW(Interface, _NewEnum, 7, kFunc), ROW(Interface, Item, 8, kFunc)

const SlotRow kSlots[] = {
    COLLECTION_HEAD(IUnknownArray),
    ROW(IUnknownArray, Count, 9, kFunc),
    ROW(IUnknownArray, Clear, 10, kFunc),
    ROW(IUnknownArray, RemoveRange, 11, kFunc),
    ROW(IUnknownArray, Remove, 12, kFunc),
    ROW(IUnknownArray, Insert, 13, kFunc),
    ROW(IUnknownArray, IndexOf, 14, kFunc),
    ROW(IUnknownArray, InsertFrom, 15, kFunc),
    ROW(IUnknownArray, CopyFrom, 16, kFunc),

    COLLECTION_HEAD(IDispatchArray),
    ROW(IDispatchArray, Count, 9, kFunc),
    ROW(IDispatchArray, Clear, 10, kFunc),
    ROW(IDispatchArray, RemoveRange, 11, kFunc),
    ROW(IDispatchArray, Insert, 12, kFunc),
    ROW(IDispatchArray, FindByKey, 13, kFunc),
    ROW(IDispatchArray, ForEach, 14, kFunc),

    COLLECTION_HEAD(IStringArray),
    ROW(IStringArray, SetItem, 9, kFunc),
    ROW(IStringArray, Count, 10, kFunc),
    ROW(IStringArray, Clear, 11, kFunc),
    ROW(IStringArray, RemoveRange, 12, kFunc),
    ROW(IStringArray, Insert, 13, kFunc),
    ROW(IStringArray, InsertFrom, 14, kFunc),
    ROW(IStringArray, CopyFrom, 15, kFunc),

    COLLECTION_HEAD(IStringSet),
    ROW(IStringSet, Count, 9, kFunc),
    ROW(IStringSet, Clear, 10, kFunc),
    ROW(IStringSet, RemoveRange, 11, kFunc),
    ROW(IStringSet, Add, 12, kFunc),
    ROW(IStringSet, Find, 13, kFunc),
    ROW(IStringSet, AddFrom, 14, kFunc),
    ROW(IStringSet, CopyFrom, 15, kFunc),

    COLLECTION_HEAD(IIntArray),
    ROW(IIntArray, SetItem, 9, kFunc),
    ROW(IIntArray, Count, 10, kFunc),
    ROW(IIntArray, Clear, 11, kFunc),
    ROW(IIntArray, RemoveRange, 12, kFunc),
    ROW(IIntArray, Insert, 13, kFunc),
    ROW(IIntArray, InsertArray, 14, kFunc),
    ROW(IIntArray, InsertFrom, 15, kFunc),
    ROW(IIntArray, CopyFrom, 16, kFunc),

    COLLECTION_HEAD(IDoubleArray),
    ROW(IDoubleArray, SetItem, 9, kFunc),
    ROW(IDoubleArray, Count, 10, kFunc),
    ROW(IDoubleArray, Clear, 11, kFunc),
    ROW(IDoubleArray, RemoveRange, 12, kFunc),
    ROW(IDoubleArray, Insert, 13, kFunc),
    ROW(IDoubleArray, InsertArray, 14, kFunc),
    ROW(IDoubleArray, InsertFrom, 15, kFunc),
    ROW(IDoubleArray, CopyFrom, 16, kFunc),

    ROW(IBitSet, GetBit, 7, kFunc),
    ROW(IBitSet, SetBit, 8, kFunc),
    ROW(IBitSet, Count, 9, kFunc),
    ROW(IBitSet, IsEmpty, 10, kFunc),
    ROW(IBitSet, Any, 11, kFunc),
    ROW(IBitSet, Reset, 12, kFunc),
    ROW(IBitSet, SetRange, 13, kFunc),
    ROW(IBitSet, SetBitGrow, 14, kFunc),
    ROW(IBitSet, CopyFrom, 15, kFunc),
    ROW(IBitSet, Or, 16, kFunc),
    ROW(IBitSet, And, 17, kFunc),
    ROW(IBitSet, Intersects, 18, kFunc),
    ROW(IBitSet, AndNot, 19, kFunc),
    ROW(IBitSet, Equals, 20, kFunc),
    ROW(IBitSet, CountRange, 21, kFunc),

    ROW(IStringValue, GetBstr, 7, kFunc),
    ROW(IStringValue, PutText, 8, kFunc),
    ROW(IStringValue, IsEmpty, 9, kFunc),
    ROW(IStringValue, Clear, 10, kFunc),
    ROW(IStringValue, Length, 11, kFunc),
    ROW(IStringValue, SetText, 12, kFunc),

    ROW(IEventFlag, IsSet, 7, kFunc),
    ROW(IEventFlag, Set, 8, kFunc),
    ROW(IEventFlag, Handle, 9, kFunc),

    ROW(IPageRange, Type, 7, kFunc),
    ROW(IPageRange, SetType, 8, kFunc),
    ROW(IPageRange, Filter, 9, kFunc),
    ROW(IPageRange, SetFilter, 10, kFunc),
    ROW(IPageRange, HasRanges, 11, kFunc),
    ROW(IPageRange, Text, 12, kFunc),
    ROW(IPageRange, SetText, 13, kFunc),
    ROW(IPageRange, StoredText, 14, kFunc),
    ROW(IPageRange, HasPageArray, 15, kFunc),
    ROW(IPageRange, GetPageArray, 16, kFunc),
    ROW(IPageRange, SetPageArray, 17, kFunc),
    ROW(IPageRange, Current, 18, kFunc),
    ROW(IPageRange, SetCurrent, 19, kFunc),
    ROW(IPageRange, CurrentRect, 20, kFunc),
    ROW(IPageRange, SetCurrentRect, 21, kFunc),
    ROW(IPageRange, CurrentValid, 22, kFunc),
    ROW(IPageRange, CurrentRectUsable, 23, kFunc),
    ROW(IPageRange, SetCustom, 24, kFunc),
    ROW(IPageRange, GetCustom, 25, kFunc),
    ROW(IPageRange, CustomRectUsable, 26, kFunc),
    ROW(IPageRange, SetReversed, 27, kFunc),
    ROW(IPageRange, Reversed, 28, kFunc),
    ROW(IPageRange, PageCount, 29, kFunc),
    ROW(IPageRange, SetPageCount, 30, kFunc),
    ROW(IPageRange, Count, 31, kFunc),
    ROW(IPageRange, IsEmpty, 32, kFunc),
    ROW(IPageRange, Reset, 33, kFunc),
    ROW(IPageRange, Validate, 34, kFunc),
    ROW(IPageRange, SetRange, 35, kFunc),
    ROW(IPageRange, ToBitSet, 36, kFunc),
    ROW(IPageRange, ToPageList, 37, kFunc),
    ROW(IPageRange, Next, 38, kFunc),
    ROW(IPageRange, Load, 39, kFunc),
    ROW(IPageRange, Save, 40, kFunc),
    ROW(IPageRange, CopyFrom, 41, kFunc),

    ROW(IEnumVARIANT, RemoteNext, 3, kFunc),  // Next, described in its remote form
    ROW(IEnumVARIANT, Skip, 4, kFunc),
    ROW(IEnumVARIANT, Reset, 5, kFunc),
    ROW(IEnumVARIANT, Clone, 6, kFunc),
};

// Members of the store's item interface that the helper objects call (the store's own tests
// hold the whole interface).
const SlotRow kItemSlots[] = {
    ROW(ICabItem, GetType, 7, kFunc),       ROW(ICabItem, GetBool, 10, kFunc),
    ROW(ICabItem, SetBool, 11, kFunc),      ROW(ICabItem, GetInt, 12, kFunc),
    ROW(ICabItem, SetInt, 13, kFunc),       ROW(ICabItem, GetDouble, 16, kFunc),
    ROW(ICabItem, SetDouble, 17, kFunc),    ROW(ICabItem, GetString, 18, kFunc),
    ROW(ICabItem, SetString, 19, kFunc),    ROW(ICabItem, Value, 24, kGet),
    ROW(ICabItem, Value, 25, kPut),         ROW(ICabItem, GetBoolAt, 26, kFunc),
    ROW(ICabItem, SetUnknownAt, 39, kFunc), ROW(ICabItem, Unused, 40, kFunc),
    ROW(ICabItem, Item, 41, kFunc),         ROW(ICabItem, GetCount, 42, kFunc),
    ROW(ICabItem, Reset, 44, kFunc),        ROW(ICabItem, ItemOfType, 45, kFunc),
    ROW(ICabItem, Append, 46, kFunc),       ROW(ICabItem, KeyAt, 55, kFunc),
    ROW(ICabItem, SetItem, 56, kFunc),      ROW(ICabItem, ItemTyped, 57, kFunc),
    ROW(ICabItem, GetStringPtr, 58, kFunc), ROW(ICabItem, SaveToRegistryEx, 64, kFunc),
    ROW(ICabItem, GetValue, 67, kFunc),     ROW(ICabItem, SetValue, 68, kFunc),
};

// The slot of a member in the library's description of the interface's vtable; -1 when absent.
int DescribedSlot(ITypeInfo* info, const wchar_t* member, INVOKEKIND kind) {
  MEMBERID id = MEMBERID_NIL;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  if (FAILED(info->GetIDsOfNames(&name, 1, &id))) return -1;
  KMComRef<ITypeInfo2> info2;
  UINT index = 0;
  if (FAILED(info->QueryInterface(IID_ITypeInfo2, info2.ReceiveVoid())) ||
      FAILED(info2->GetFuncIndexOfMemId(id, kind, &index)))
    return -1;
  FUNCDESC* function = nullptr;
  if (FAILED(info->GetFuncDesc(index, &function))) return -1;
  const int slot = function->oVft / static_cast<int>(sizeof(void*));
  info->ReleaseFuncDesc(function);
  return slot;
}

void CheckRows(ITypeLib* library, const SlotRow* rows, size_t count, bool complete) {
  std::map<std::string, int> rowsPerInterface;
  for (size_t i = 0; i < count; ++i) {
    const SlotRow& row = rows[i];
    KMComRef<ITypeInfo> info = InterfaceTypeInfo(library, *row.iid);
    ASSERT_TRUE(info) << row.interfaceName << " is not in the type library";
    EXPECT_EQ(row.slot, DescribedSlot(info.Get(), row.member, row.kind)) << row.interfaceName << "::" << testing::PrintToString(std::wstring(row.member));
    if (++rowsPerInterface[row.interfaceName] > 1) continue;
    if (!complete) continue;
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    int members = 0;
    for (size_t j = 0; j < count; ++j) members += IsEqualIID(*rows[j].iid, *row.iid) ? 1 : 0;
    EXPECT_EQ(attributes->cFuncs, members) << row.interfaceName << ": members the table does not list";
    info->ReleaseTypeAttr(attributes);
  }
}

TEST(InterfaceSlotsTest, EveryMemberSitsAtItsSlot) {
  KMComRef<ITypeLib> library = LoadOwnTypeLibrary();
  ASSERT_TRUE(library);
  CheckRows(library.Get(), kSlots, std::size(kSlots), true);
}

TEST(InterfaceSlotsTest, TheStoreItemMembersTheHelpersCallSitAtTheirSlots) {
  KMComRef<ITypeLib> library = LoadOwnTypeLibrary();
  ASSERT_TRUE(library);
  CheckRows(library.Get(), kItemSlots, std::size(kItemSlots), false);
}

}  // namespace
