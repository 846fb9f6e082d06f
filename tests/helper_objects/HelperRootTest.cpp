// The helper root: the static object itself, every object it creates (each answering one call
// through IDispatch), its argument errors, raw memory blocks, result tests, error texts, paper
// sizes, text splitting and encryption.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "helper_objects/HelperHooks.h"
#include "helper_objects/HelperRoot.h"
#include "helper_objects/PaperSizes.h"
#include "kmrt/KMErrorText.h"
#include "kmrt/KMResult.h"
#include "kmrt/KMTextCipher.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/HostStoreTemplate.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/ScriptCall.h"
#include "testbeds/child_process/ChildProcess.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RecordedShell.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineDivergence.h"

namespace {

using orvn::test::ComApartment;
using orvn::test::Describe;
using orvn::test::DescribeValue;
using orvn::test::RecordingProgress;
using orvn::test::ScriptInvoke;
using orvn::test::ScriptOuts;

// Gives a borrowed pointer that the tests never release. That works because the root's AddRef and
// Release both keep answering 1, so there is no count to balance.
IHelperRoot* Root() { return helper_objects::GetHelperRoot(); }

TEST(HelperRoot, IsOneStaticObjectThatCountsNoReferences) {
  IHelperRoot* root = Root();
  EXPECT_EQ(root, helper_objects::GetHelperRoot());
  // One AddRef is met by two Releases. An object that counted would be at or past its end here,
  // yet the root must still answer QueryInterface and Nop below.
  EXPECT_EQ(1u, root->AddRef());
  EXPECT_EQ(1u, root->Release());
  EXPECT_EQ(1u, root->Release());
  KMComRef<IHelperRoot> again;
  ASSERT_EQ(S_OK, root->QueryInterface(IID_IHelperRoot, again.ReceiveVoid()));
  EXPECT_EQ(root, again.Get());
  KMComRef<IDispatch> dispatch;
  ASSERT_EQ(S_OK, root->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  // Both sides are taken to IUnknown before the comparison, so this checks that asking for
  // IDispatch gives another view of the same object and not a separate dispatch object.
  EXPECT_EQ(static_cast<IUnknown*>(root), static_cast<IUnknown*>(dispatch.Get()));
  EXPECT_EQ(S_OK, root->Nop());
}

TEST(HelperRoot, HandsOutTheSameLogHubAndGeometryEveryTime) {
  KMComRef<ILogHub> hub1, hub2;
  ASSERT_EQ(S_OK, Root()->GetLog(hub1.Receive()));
  ASSERT_EQ(S_OK, Root()->GetLog(hub2.Receive()));
  // Both references are still held here, so equal addresses mean one shared object. Had the first
  // been released before the second call, a new object could have landed at the same address.
  EXPECT_EQ(hub1.Get(), hub2.Get());
  KMComRef<IGeometryMath> math1, math2;
  ASSERT_EQ(S_OK, Root()->GetMath(math1.Receive()));
  ASSERT_EQ(S_OK, Root()->GetMath(math2.Receive()));
  EXPECT_EQ(math1.Get(), math2.Get());
  EXPECT_EQ(E_POINTER, Root()->GetLog(nullptr));
  EXPECT_EQ(E_POINTER, Root()->GetMath(nullptr));
  // The geometry object takes records, which no script passes: one call by its vtable.
  GeoMatrix m = {2, 0, 0, 2, 1, 1};
  // The matrix starts with values that are no identity, and the flag starts as VARIANT_FALSE, so
  // the final check passes only if SetIdentity wrote the record and IsIdentity wrote its answer.
  ASSERT_EQ(S_OK, math1->SetIdentity(&m));
  VARIANT_BOOL identity = VARIANT_FALSE;
  ASSERT_EQ(S_OK, math1->IsIdentity(&m, &identity));
  EXPECT_EQ(VARIANT_TRUE, identity);
}

// ---- the creation table: each object answers one call through IDispatch

int32_t FirstLetterKey(const wchar_t* name, int32_t length) { return length > 0 ? name[0] : 0; }

// One row of the table: how to make the object, which member to call by name, how to fill its
// arguments and what must come back. Answers read as the VARIANT type number and the value: "3:0"
// is a VT_I4 of 0, "5:1" a VT_R8 of 1, "11:False" a VT_BOOL. An interface reads as "object", and a
// method without a result as an empty text.
struct CreationRow {
  const char* label;
  std::function<HRESULT(IUnknown**)> create;
  const wchar_t* member;
  std::function<void(InvokeArgs&)> arguments;
  const char* answer;  // the call's result as DescribeValue gives it
};

// Wraps a creator with a typed out parameter so that creators of all interfaces fit one table. The
// cast stores the typed pointer straight into an IUnknown*, which holds only while Interface
// derives from IUnknown by single inheritance, so that both views share one address. The reference
// the creator hands out passes to the caller unchanged.
template <class Interface>
std::function<HRESULT(IUnknown**)> Made(std::function<HRESULT(Interface**)> create) {
  return [create](IUnknown** out) { return create(reinterpret_cast<Interface**>(out)); };
}

// Stands in the rows whose member takes no arguments. The loop calls row.arguments without testing
// it, and an empty std::function would throw there.
void NoArguments(InvokeArgs&) {}

// Members are built in order and destroyed in reverse, so the apartment is there before the
// progress object and outlasts it. The progress object is a plain member, not a heap object:
// whatever takes a reference on it must let go before the fixture ends, which locals of a test
// body do.
class HelperRootCreation : public ::testing::Test {
 protected:
  ComApartment apartment_;
  RecordingProgress parent_;
};

TEST_F(HelperRootCreation, EveryCreatedObjectAnswersThroughItsDispatch) {
  // The option id table needs this resolver to turn names into numeric keys. With it, the name "b"
  // gets the key L'b', which is 98.
  helper_objects::SetNameKeyResolver(&FirstLetterKey);
  IHelperRoot* root = Root();
  IProgress* parent = &parent_;
  // The lambdas in the table capture by copy and so hold raw pointers. The holders templateText,
  // templ, key and plain own what text, loaded, keyBlock and value point to, and must live until
  // the loop over the rows is done.
  KMUniqueBstr templateText(SysAllocString(orvn::test::kHostStoreTemplate));
  BSTR text = templateText.Get();
  const LONG bytes = orvn::test::kHostStoreTemplateBytes;
  KMComRef<ICabTemplateBase> templ;
  ASSERT_EQ(S_OK, root->LoadTemplateXml(text, bytes, templ.Receive()));
  ICabTemplateBase* loaded = templ.Get();
  KMComRef<IMemBlock> key;
  // The length of 16 leaves out the literal's closing NUL, so the key is exactly the 16
  // characters. The const_cast only satisfies the parameter type; the block works on its own copy,
  // as a later test checks.
  ASSERT_EQ(S_OK, root->CreateMemBlockFrom(const_cast<char*>("0123456789abcdef"), 16, key.Receive()));
  IMemBlock* keyBlock = key.Get();
  KMComRef<IStringValue> plain;
  ASSERT_EQ(S_OK, root->CreateStringValue(KMUniqueBstr(SysAllocString(L"secret")).Get(), plain.Receive()));
  IStringValue* value = plain.Get();
  // Builds a new stream for each call, since a reader moves the position and a shared stream would
  // be used up after the first row. TRUE lets the stream free its memory with the last release.
  // The temporary returned in a row lives until the creator it is passed to has returned.
  const auto stream = [=] {
    KMComRef<IStream> made;
    CreateStreamOnHGlobal(nullptr, TRUE, made.Receive());
    ULONG written = 0;
    made->Write(orvn::test::kHostStoreTemplate, bytes, &written);
    const LARGE_INTEGER start = {};
    // Writing leaves the position behind the last byte. Without going back to the start, the
    // loader would find nothing to read.
    made->Seek(start, STREAM_SEEK_SET, nullptr);
    return made;
  };
  // Most answers reflect the creation argument, so a creator that ignored it would show: 5 bytes
  // give Size 5, 10 bits give Count 10, colour space 2 comes back as 2, and "a b c" splits into 3.
  // The decrypted row feeds in plain text, which passes through, hence the 6 characters of
  // "secret".
  const CreationRow rows[] = {
      {"container", Made<ICabStore>([=](ICabStore** o) { return root->CreateContainer(o); }), L"GetChangeCount",
       NoArguments, "3:0"},
      {"container from text",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromXml(text, bytes, nullptr, o); }),
       L"GetRoot", NoArguments, "object"},
      {"container from a source",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromSource(stream().Get(), nullptr, o); }),
       L"GetRoot", NoArguments, "object"},
      {"container from a template",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromTemplate(loaded, nullptr, o); }),
       L"GetRoot", NoArguments, "object"},
      {"template from text", Made<ICabTemplateBase>([=](ICabTemplateBase** o) { return root->LoadTemplateXml(text, bytes, o); }),
       L"Load", [](InvokeArgs& a) { a.Text(orvn::test::kHostStoreTemplate); }, ""},
      {"template from a source",
       Made<ICabTemplateBase>([=](ICabTemplateBase** o) { return root->LoadTemplate(stream().Get(), o); }), L"Load",
       [](InvokeArgs& a) { a.Text(orvn::test::kHostStoreTemplate); }, ""},
      {"encrypted value", Made<IStringValue>([=](IStringValue** o) { return root->EncryptString(keyBlock, value, o); }),
       L"Length", NoArguments, "3:25"},  // a NUL, then the 48-byte blob of a text under 16 bytes as characters
      {"decrypted value", Made<IStringValue>([=](IStringValue** o) { return root->DecryptString(keyBlock, value, o); }),
       L"Length", NoArguments, "3:6"},
      {"memory block", Made<IMemBlock>([=](IMemBlock** o) { return root->CreateMemBlock(5, o); }), L"Size",
       NoArguments, "3:5"},
      {"memory block from data",
       Made<IMemBlock>([=](IMemBlock** o) { return root->CreateMemBlockFrom(const_cast<char*>("abc"), 3, o); }),
       L"Size", NoArguments, "3:3"},
      {"bit set", Made<IBitSet>([=](IBitSet** o) { return root->CreateBitSet(10, o); }), L"Count", NoArguments,
       "3:10"},
      {"colour", Made<IColorValue>([=](IColorValue** o) { return root->CreateColor(2, o); }), L"GetSpace",
       NoArguments, "3:2"},
      {"dispatch array", Made<IDispatchArray>([=](IDispatchArray** o) { return root->CreateDispatchArray(o); }),
       L"Count", NoArguments, "3:0"},
      {"unknown array", Made<IUnknownArray>([=](IUnknownArray** o) { return root->CreateUnknownArray(o); }),
       L"Count", NoArguments, "3:0"},
      {"string array", Made<IStringArray>([=](IStringArray** o) { return root->CreateStringArray(o); }), L"Count",
       NoArguments, "3:0"},
      {"string set", Made<IStringSet>([=](IStringSet** o) { return root->CreateStringSet(o); }), L"Count",
       NoArguments, "3:0"},
      {"int array", Made<IIntArray>([=](IIntArray** o) { return root->CreateIntArray(o); }), L"Count", NoArguments,
       "3:0"},
      {"double array", Made<IDoubleArray>([=](IDoubleArray** o) { return root->CreateDoubleArray(o); }), L"Count",
       NoArguments, "3:0"},
      {"sub-progress (simple)",
       Made<IProgress>([=](IProgress** o) { return root->CreateSubProgressSimple(parent, 0.5, o); }), L"Max",
       NoArguments, "5:1"},
      {"sub-progress", Made<IProgress>([=](IProgress** o) { return root->CreateSubProgress(parent, 0.5, -1, 0, o); }),
       L"Max", NoArguments, "5:1"},
      {"string value", Made<IStringValue>([=](IStringValue** o) { return root->CreateStringValue(KMUniqueBstr(SysAllocString(L"abc")).Get(), o); }),
       L"Length", NoArguments, "3:3"},
      {"page range", Made<IPageRange>([=](IPageRange** o) { return root->CreatePageRange(o); }), L"Type",
       NoArguments, "3:0"},
      {"undo history", Made<IUndoHistory>([=](IUndoHistory** o) { return root->CreateUndoHistory(o); }), L"Count",
       NoArguments, "3:0"},
      {"event flag", Made<IEventFlag>([=](IEventFlag** o) { return root->CreateEventFlag(o); }), L"IsSet",
       NoArguments, "11:False"},
      {"split text", Made<IStringArray>([=](IStringArray** o) { return root->SplitText(KMUniqueBstr(SysAllocString(L"a b c")).Get(), o); }),
       L"Count", NoArguments, "3:3"},
      {"option table",
       Made<IOptionTable>([=](IOptionTable** o) {
         // In "a|b:5" the bar parts the entries and the colon gives an entry its value, so
         // ValueOf("b") answers 5. The temporary string lives until the creator returns.
         return root->CreateOptionTable(KMUniqueBstr(SysAllocString(L"a|b:5")).Get(), 0, 9, 0, nullptr, VARIANT_FALSE, o);
       }),
       L"ValueOf", [](InvokeArgs& a) { a.Text(L"b"); }, "3:5"},
      {"option id table",
       Made<IOptionIdTable>([=](IOptionIdTable** o) {
         // The same text as for the option table, but looked up by number: the resolver set above
         // makes the key of "b" its first letter, so ValueOfKey(L'b') answers 5.
         return root->CreateOptionIdTable(KMUniqueBstr(SysAllocString(L"a|b:5")).Get(), 0, 9, 0, nullptr, VARIANT_FALSE, o);
       }),
       L"ValueOfKey", [](InvokeArgs& a) { a.Long(L'b'); }, "3:5"},
      {"log hub", Made<ILogHub>([=](ILogHub** o) { return root->GetLog(o); }), L"PostResult",
       [](InvokeArgs& a) { a.Long(0).Long(0); }, ""},
  };
  for (const CreationRow& row : rows) {
    // The holders are declared inside the loop, so each object is released before the next row
    // creates its own.
    KMComRef<IUnknown> object;
    ASSERT_EQ(S_OK, row.create(object.Receive())) << row.label;
    ASSERT_TRUE(object) << row.label;
    KMComRef<IDispatch> dispatch;
    // The member is then called by its name through this pointer, as a script would do it, so a
    // row covers the object's name lookup and argument passing as well as its creation.
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid())) << row.label;
    InvokeArgs args;
    row.arguments(args);
    ScriptOuts outs;
    EXPECT_EQ(S_OK, ScriptInvoke(dispatch.Get(), row.member, DISPATCH_METHOD, args, outs)) << row.label;
    EXPECT_EQ(row.answer, outs.Describe()) << row.label;
  }
  // The resolver outlives a single call, so it is taken away again: the test of the argument
  // errors expects E_NOTIMPL from the option id table, which it gets only while no resolver is
  // set.
  helper_objects::SetNameKeyResolver(nullptr);
  // The root of a store made from the template is the template's Root: "Size" defaults to 4.
  KMComRef<ICabStore> store;
  ASSERT_EQ(S_OK, root->CreateContainerFromXml(text, bytes, nullptr, store.Receive()));
  KMComRef<ICabItem> rootItem;
  ASSERT_EQ(S_OK, store->GetRoot(rootItem.Receive()));
  LONG size = 0;
  ASSERT_EQ(S_OK, rootItem->GetIntAt(L"Size", -1, &size));
  EXPECT_EQ(4, size);
}

TEST_F(HelperRootCreation, ArgumentErrorsOfTheCreators) {
  IHelperRoot* root = Root();
  // Pairs a creator call with the exact error it must give. The calls go through Made as in the
  // creation table, so one loop can check all interface types.
  struct Case {
    const char* label;
    std::function<HRESULT(IUnknown**)> create;
    HRESULT expected;
  };
  IProgress* parent = &parent_;
  // Several rows sit just outside a limit. 100000000 bits is one more than the largest set made
  // further down, and colour space 3 is one above the 2 that the creation table accepts. A null
  // data pointer is refused here because the length is 4; with length 0 it gives an empty block.
  const Case cases[] = {
      {"no bits", Made<IBitSet>([=](IBitSet** o) { return root->CreateBitSet(0, o); }), E_INVALIDARG},
      {"too many bits", Made<IBitSet>([=](IBitSet** o) { return root->CreateBitSet(100000000, o); }), E_INVALIDARG},
      {"colour space -4", Made<IColorValue>([=](IColorValue** o) { return root->CreateColor(-4, o); }), E_INVALIDARG},
      {"colour space 3", Made<IColorValue>([=](IColorValue** o) { return root->CreateColor(3, o); }), E_INVALIDARG},
      {"no parent", Made<IProgress>([=](IProgress** o) { return root->CreateSubProgress(nullptr, 1, -1, 0, o); }),
       E_INVALIDARG},
      {"negative portion", Made<IProgress>([=](IProgress** o) { return root->CreateSubProgressSimple(parent, -1, o); }),
       E_INVALIDARG},
      {"id table without a resolver",
       Made<IOptionIdTable>([=](IOptionIdTable** o) {
         // The arguments are well formed; the error comes from the missing resolver alone.
         return root->CreateOptionIdTable(KMUniqueBstr(SysAllocString(L"a")).Get(), 0, 9, 0, nullptr, VARIANT_FALSE, o);
       }),
       E_NOTIMPL},
      {"block from no data", Made<IMemBlock>([=](IMemBlock** o) { return root->CreateMemBlockFrom(nullptr, 4, o); }),
       E_INVALIDARG},
      {"container from no text",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromXml(nullptr, 10, nullptr, o); }),
       E_INVALIDARG},
      {"container from no source",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromSource(nullptr, nullptr, o); }),
       E_INVALIDARG},
      {"container from no template",
       Made<ICabStore>([=](ICabStore** o) { return root->CreateContainerFromTemplate(nullptr, nullptr, o); }),
       E_INVALIDARG},
      {"template from no source",
       Made<ICabTemplateBase>([=](ICabTemplateBase** o) { return root->LoadTemplate(nullptr, o); }), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // The out starts as a pointer that is not null and is never followed. Finding null afterwards
    // proves that the creator clears its out on failure, so a caller never sees a leftover value.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(c.expected, c.create(&out)) << c.label;
    EXPECT_EQ(nullptr, out) << c.label;
  }
  // Null outs.
  EXPECT_EQ(E_POINTER, root->CreateBitSet(10, nullptr));
  EXPECT_EQ(E_POINTER, root->CreateColor(0, nullptr));
  EXPECT_EQ(E_POINTER, root->CreateMemBlock(0, nullptr));
  // Null data with length 0 is a valid request, so the missing out is the only thing wrong in this
  // call.
  EXPECT_EQ(E_POINTER, root->CreateMemBlockFrom(nullptr, 0, nullptr));
  EXPECT_EQ(E_POINTER, root->CreateStringArray(nullptr));
  EXPECT_EQ(E_POINTER, root->CreateSubProgress(parent, 1, -1, 0, nullptr));
  EXPECT_EQ(E_POINTER, root->CreateContainer(nullptr));
  EXPECT_EQ(E_POINTER, root->CreatePageRange(nullptr));
  EXPECT_EQ(E_POINTER, root->CreateUndoHistory(nullptr));
  // A null text with a valid out would give S_FALSE, so E_POINTER shows that the out is checked
  // before the text is looked at.
  EXPECT_EQ(E_POINTER, root->SplitText(nullptr, nullptr));
  EXPECT_EQ(E_POINTER, root->GetDefaultPaperSize(nullptr));
  // 99999999 bits is the largest set.
  KMComRef<IBitSet> bits;
  ASSERT_EQ(S_OK, root->CreateBitSet(99999999, bits.Receive()));
  LONG count = 0;
  EXPECT_EQ(S_OK, bits->Count(&count));
  EXPECT_EQ(99999999, count);
}

TEST_F(HelperRootCreation, SubProgressReportsIntoItsParentsSlice) {
  KMComRef<IProgress> sub;
  // The parent's count goes from 1 to 2 here, because the sub-progress must keep its parent alive
  // for as long as it can report to it.
  ASSERT_EQ(S_OK, Root()->CreateSubProgress(&parent_, 20, -1, 0, sub.Receive()));
  EXPECT_EQ(2, parent_.refs);  // the sub-progress holds its parent
  // The sub-progress runs from 0 to 1, and its slice is 20 wide and begins at the parent's current
  // 50. Position 0.5 therefore arrives as 50 + 0.5 * 20 = 60.
  ASSERT_EQ(S_OK, sub->SetPosition(0.5));
  EXPECT_DOUBLE_EQ(60.0, parent_.position);  // from 50, half of a slice of 20
  // Releasing the last reference to the sub-progress must also give back the one it held on the
  // parent. This matters here because the parent belongs to the fixture and is not freed by its
  // count.
  sub.Reset();
  EXPECT_EQ(1, parent_.refs);
}

TEST_F(HelperRootCreation, MemoryBlockFromDataHoldsACopy) {
  const char data[] = "abcdef";
  KMComRef<IMemBlock> block;
  // Takes 6 of the array's 7 bytes, leaving out the closing NUL, so the size checked below is the
  // length passed in and not one found by searching for a NUL.
  ASSERT_EQ(S_OK, Root()->CreateMemBlockFrom(const_cast<char*>(data), 6, block.Receive()));
  void* bytes = nullptr;
  LONG size = 0;
  ASSERT_EQ(S_OK, block->Data(&bytes));
  ASSERT_EQ(S_OK, block->Size(&size));
  ASSERT_EQ(6, size);
  // Different addresses show that the block does not just point at the caller's array, and the
  // comparison that follows shows that the contents came along. A caller may thus free its data
  // right after the call.
  EXPECT_NE(bytes, static_cast<const void*>(data));
  EXPECT_EQ(0, memcmp(bytes, data, 6));
  KMComRef<IMemBlock> empty;
  // With length 0 a null pointer is allowed and gives a real, empty block. The same null with
  // length 4 is an E_INVALIDARG.
  ASSERT_EQ(S_OK, Root()->CreateMemBlockFrom(nullptr, 0, empty.Receive()));
  ASSERT_EQ(S_OK, empty->Size(&size));
  EXPECT_EQ(0, size);
}

// ---- raw memory blocks

TEST(HelperRootMemory, AllocReallocAndFree) {
  IHelperRoot* root = Root();
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_INVALIDARG, root->AllocBlock(0, &block));
  EXPECT_EQ(E_POINTER, root->AllocBlock(8, nullptr));
  // The u suffixes keep the sum unsigned: it is 0x80000010, which would overflow a signed 32-bit
  // int.
  EXPECT_EQ(E_OUTOFMEMORY, root->AllocBlock(0x7FFFFFF0u + 0x20u, &block));  // above the allocator's limit
  EXPECT_EQ(nullptr, block);
  // The out was cleared by the failed call before, so the pointer checked next must come from this
  // call.
  ASSERT_EQ(S_OK, root->AllocBlock(8, &block));
  ASSERT_NE(nullptr, block);
  // Seven digits and the NUL fill the 8 bytes exactly, which lets the check after the resize
  // compare the whole contents as a string.
  memcpy(block, "1234567", 8);

  void* grown = nullptr;
  // This call and the next are refused before anything happens to the block, so it stays valid and
  // can still be resized below.
  EXPECT_EQ(E_POINTER, root->ReallocBlock(block, 16, nullptr));
  EXPECT_EQ(E_INVALIDARG, root->ReallocBlock(block, 0, &grown));
  EXPECT_EQ(block, grown);  // the out names the old block
  // On success the old pointer is given up, whether or not the memory moved. From here on only
  // grown may be used or freed.
  ASSERT_EQ(S_OK, root->ReallocBlock(block, 5000, &grown));
  EXPECT_STREQ("1234567", static_cast<char*>(grown));
  // Unlike free in the C library, which ignores null, the root reports a null block as an argument
  // error.
  EXPECT_EQ(E_INVALIDARG, root->FreeBlock(nullptr));
  EXPECT_EQ(S_OK, root->FreeBlock(grown));
}

TEST(HelperRootMemory, AFailedResizeKeepsTheOldBlock) {
  IHelperRoot* root = Root();
  void* block = nullptr;
  ASSERT_EQ(S_OK, root->AllocBlock(64, &block));
  void* resized = nullptr;
  // The out starts as null, so finding the old block in it afterwards proves that the failed call
  // wrote it. A caller can thus assign the out over its own pointer without losing the block.
  EXPECT_EQ(E_OUTOFMEMORY, root->ReallocBlock(block, 0x7FFFFFF0u + 0x20u, &resized));  // above the allocator's limit
  EXPECT_EQ(block, resized);
  // The failed resize left ownership with the caller, so the old block must still be freed, and
  // freeing it must work.
  EXPECT_EQ(S_OK, root->FreeBlock(block));
}

// ---- result tests and error texts

TEST(HelperRootResults, ResultTestsAsOneTable) {
  // The three flags are the expected answers of the three tests for one code. At most one is true
  // in a row, so the table also checks that the tests do not overlap.
  struct Case {
    HRESULT code;
    bool invalidArg, notImpl, cancelled;
  };
  // In 0x820504B0 the top bit marks a failure, 0x02000000 is the own-facility bit, the 5 is the
  // facility and the low 16 bits, 0x04B0, are code 1200. 0x82050001 and 0x80050001 differ in the
  // own-facility bit alone, and only the first counts as an invalid argument. 0x420504B0 has the
  // top bit clear, so it is a success code whatever its other bits say.
  const Case cases[] = {
      {S_OK, false, false, false},
      {E_INVALIDARG, true, false, false},
      {E_NOTIMPL, false, true, false},
      {HRESULT(0x800704C7), false, false, true},            // cancelled by the user
      {HRESULT(0x8010006E), false, false, true},            // a cancelled card operation
      {HRESULT(0x800704C7) | 0x40000000, false, false, true},  // facility 7, code 1223, the other failure severity
      {HRESULT(0x82050001), true, false, false},            // own facility 5, code 1
      {HRESULT(0x820504B0), false, true, false},            // own facility 5, code 1200
      {HRESULT(0x821F04C7), false, false, true},            // own facility 31, code 1223
      {HRESULT(0x800904C7), false, false, false},           // code 1223 in facility 9, not own
      {HRESULT(0x00070001), false, false, false},           // success codes are never any of them
      {HRESULT(0x020504C7), false, false, false},
      {HRESULT(0x420504B0), false, false, false},
      {HRESULT(0x80050001), false, false, false},           // code 1 without the own-facility bit
  };
  IHelperRoot* root = Root();
  for (const Case& c : cases) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was never written
    // fails the comparison in both directions. The comparisons are exact: returning 1 for true
    // would fail too.
    VARIANT_BOOL invalid = 7, notImpl = 7, cancelled = 7;
    ASSERT_EQ(S_OK, root->IsInvalidArgResult(c.code, &invalid));
    ASSERT_EQ(S_OK, root->IsNotImplResult(c.code, &notImpl));
    ASSERT_EQ(S_OK, root->IsCancelledResult(c.code, &cancelled));
    EXPECT_EQ(c.invalidArg ? VARIANT_TRUE : VARIANT_FALSE, invalid) << std::hex << c.code;
    EXPECT_EQ(c.notImpl ? VARIANT_TRUE : VARIANT_FALSE, notImpl) << std::hex << c.code;
    EXPECT_EQ(c.cancelled ? VARIANT_TRUE : VARIANT_FALSE, cancelled) << std::hex << c.code;
  }
  EXPECT_EQ(E_POINTER, root->IsInvalidArgResult(0, nullptr));
  EXPECT_EQ(E_POINTER, root->IsNotImplResult(0, nullptr));
  EXPECT_EQ(E_POINTER, root->IsCancelledResult(0, nullptr));
}

TEST(HelperRootResults, ErrorTextsAreTheRuntimes) {
  IHelperRoot* root = Root();
  // A missing out gives S_FALSE here, where the other getters of the root answer E_POINTER.
  // Callers that test only for failure will not notice it.
  EXPECT_EQ(S_FALSE, root->GetErrorText(E_INVALIDARG, 0, nullptr));
  // The expected text comes from the runtime function itself, not from fixed strings, so the test
  // holds in whatever language the system's messages are. It includes a success code, a system
  // error and an own-facility code, each with both flag values.
  for (const HRESULT code : {S_OK, E_INVALIDARG, HRESULT(0x82050001), HRESULT(0xC2000123)}) {
    for (const LONG flags : {0, 1}) {
      KMUniqueBstr text;
      ASSERT_EQ(S_OK, root->GetErrorText(code, flags, text.Receive()));
      KMString expected;
      // Flag value 1 stands for true in the runtime's last parameter and 0 for false.
      KMGetErrorText(code, expected, flags == 1);
      ASSERT_NE(nullptr, text.Get());
      // The BSTR is read by its stored length, so extra characters after a NUL would make the
      // texts differ instead of going unseen.
      EXPECT_EQ(std::wstring(expected.Text()), std::wstring(text.Get(), SysStringLen(text.Get())))
          << std::hex << code << " flags " << flags;
    }
  }
}

// ---- paper sizes

TEST(HelperRootPaper, EveryRowHasItsSizeInPoints) {
  // A row that leaves out the last field gets false there, which means millimetres; only the inch
  // sizes spell out true.
  struct Size {
    double a, b;
    bool inches;
  };
  // The sizes as printed on the paper, in table row order.
  const Size sizes[helper_objects::kPaperSizeCount] = {
      {841, 1189}, {594, 841}, {420, 594}, {297, 420}, {210, 297}, {148, 210}, {1000, 1414}, {707, 1000},
      {500, 707}, {353, 500}, {250, 353}, {176, 250}, {8.5, 11, true}, {11, 17, true}, {13, 19, true},
      {17, 22, true}, {22, 34, true}, {34, 44, true}, {28, 40, true}, {8.5, 14, true}, {5.5, 8.5, true},
      {7.25, 10.5, true}, {8.5, 13, true}, {215, 275}, {8.5, 11, true}, {3.875, 8.875, true}, {4.125, 9.5, true},
      {4.5, 10.375, true}, {5, 11.5, true}, {110, 220}, {162, 229}, {324, 458}, {229, 324}, {114, 162},
      {114, 229}, {250, 353}, {176, 250}, {176, 125}, {3.875, 7.5, true}, {3.625, 6, true}, {1030, 1456},
      {728, 1030}, {515, 728}, {364, 515}, {257, 364}, {182, 257}, {128, 182}, {91, 128}, {18, 24, true},
      {24, 36, true}, {30, 42, true}};
  // The sizes are matched to the table by row, but the lookup needs the row's id, and the two
  // differ: the landscape row of 176 by 125 is at index 37 and has the id 36. Taking the loop
  // counter for an id would check the wrong paper.
  const helper_objects::PaperSize* rows = helper_objects::PaperSizeRows();
  IHelperRoot* root = Root();
  for (int i = 0; i < helper_objects::kPaperSizeCount; ++i) {
    // A point is 1/72 inch and an inch is 25.4 mm. 210 mm thus gives 210 * 72 / 25.4 = 595.276
    // points, and 8.5 inches give 612. The tolerance of 0.0005 below leaves room for table values
    // rounded to three decimals.
    const double scale = sizes[i].inches ? 72.0 : 72.0 / 25.4;
    LONG group = -1;
    double width = 0, height = 0;
    KMUniqueBstr name;
    ASSERT_EQ(S_OK, root->GetPaperSize(rows[i].id, &group, &width, &height, name.Receive())) << i;
    EXPECT_NEAR(sizes[i].a * scale, width, 0.0005) << i;
    EXPECT_NEAR(sizes[i].b * scale, height, 0.0005) << i;
    EXPECT_EQ(rows[i].group, group);
    EXPECT_STREQ(rows[i].name, name.Get());
    LONG dimsGroup = -1;
    double dimsWidth = 0, dimsHeight = 0;
    // The call without a name must give the very same numbers, so the doubles are compared for
    // equality and not within a tolerance.
    ASSERT_EQ(S_OK, root->GetPaperDims(rows[i].id, &dimsGroup, &dimsWidth, &dimsHeight));
    EXPECT_EQ(group, dimsGroup);
    EXPECT_EQ(width, dimsWidth);
    EXPECT_EQ(height, dimsHeight);
  }
}

TEST(HelperRootPaper, LookupIsByIdAndUnknownIdsZeroTheOutputs) {
  IHelperRoot* root = Root();
  LONG group = -1;
  double width = 0, height = 0;
  KMUniqueBstr name;
  ASSERT_EQ(S_OK, root->GetPaperSize(50, &group, &width, &height, name.Receive()));
  EXPECT_STREQ(L"B3", name.Get());
  EXPECT_EQ(0, group);
  // Empties the holder before it receives again, so the text of the previous lookup cannot pass
  // for the answer of the next.
  name.Reset();
  // Outputs the caller does not want may be null, one by one: here the dimensions, and in the next
  // lookup the group and the name.
  ASSERT_EQ(S_OK, root->GetPaperSize(49, &group, nullptr, nullptr, name.Receive()));
  EXPECT_STREQ(L"30x42", name.Get());
  EXPECT_EQ(4, group);
  ASSERT_EQ(S_OK, root->GetPaperSize(36, nullptr, &width, &height, nullptr));
  EXPECT_GT(width, height);  // "Envelope B6" is the one landscape row
  // 51 is the first id above the highest one in use, 50. The outputs are filled with junk before
  // each call, so the zeros must have been written by the failing lookup.
  for (const LONG id : {51, -1, 1000}) {
    // A raw BSTR and not a KMUniqueBstr, because an owning holder would try to free the made-up
    // pointer.
    BSTR text = reinterpret_cast<BSTR>(1);
    group = 9;
    width = height = 9;
    EXPECT_EQ(E_INVALIDARG, root->GetPaperSize(id, &group, &width, &height, &text)) << id;
    EXPECT_EQ(0, group);
    EXPECT_EQ(0.0, width);
    EXPECT_EQ(0.0, height);
    EXPECT_EQ(nullptr, text);
  }
}

// The default paper size is asked of the user's locale once per process: a child process per
// locale, with the locale set through LC_ALL (which Wine takes as the user locale).
constexpr wchar_t kPaperChild[] = L"ORVN_TEST_PAPER_CHILD";

TEST(HelperRootPaperChild, ReportsTheDefaultPaperSize) {
  // With no buffer the function returns the size it would need, and 0 if the variable does not
  // exist. In a normal run this test is therefore skipped; it does its work only when the parent
  // test below has set the variable.
  if (GetEnvironmentVariableW(kPaperChild, nullptr, 0) == 0) GTEST_SKIP() << "runs in a child process";
  LONG first = -1, second = -1;
  ASSERT_EQ(S_OK, Root()->GetDefaultPaperSize(&first));
  ASSERT_EQ(S_OK, Root()->GetDefaultPaperSize(&second));
  DWORD code = 0;
  // With LOCALE_RETURN_NUMBER the answer is written as a binary DWORD into the text buffer. The
  // size is counted in characters: 2 of 2 bytes each make the 4 bytes of code.
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IPAPERSIZE, reinterpret_cast<LPWSTR>(&code), 2);
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
  GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  // The parent test finds this line by "paper=" and reads it with sscanf, so the wording and order
  // of the first three fields must stay the same in both places. The locale name is there for the
  // log only.
  std::printf("paper=%ld again=%ld code=%lu locale=%ls\n", static_cast<long>(first), static_cast<long>(second),
              static_cast<unsigned long>(code), name);
  std::fflush(stdout);
}

TEST(HelperRootPaper, LocalePaperCodesMapToTableIds) {
  // Codes 1, 5, 8 and 9 have papers of their own. The others here, 0 among them, which is also
  // what a failed locale query leaves behind, fall back to id 4, the same as for code 9.
  const std::pair<DWORD, int32_t> cases[] = {{1, 11}, {5, 18}, {8, 3}, {9, 4}, {0, 4}, {2, 4}, {7, 4}, {100, 4}};
  for (const auto& [code, id] : cases) EXPECT_EQ(id, helper_objects::PaperIdOfLocaleCode(code)) << code;
}

// The Windows paper codes of the locales the test uses: 1 letter, 9 A4.
TEST(HelperRootPaper, DefaultPaperSizeFollowsTheUsersLocale) {
  struct Case {
    const wchar_t* locale;
    unsigned long code;
    long paper;
  };
  for (const Case c : {Case{L"en_US.UTF-8", 1, 11}, Case{L"de_DE.UTF-8", 9, 4}, Case{L"fr_FR.UTF-8", 9, 4}}) {
    orvn::test::ChildOptions options;
    // The first variable switches on the child test, which would otherwise skip itself; the second
    // chooses the locale for that process alone.
    options.environment = {{kPaperChild, L"1"}, {L"LC_ALL", c.locale}};
    options.captureOutput = true;
    const auto result = orvn::test::RunChild(orvn::test::ExecutablePath(),
                                             L"--gtest_filter=HelperRootPaperChild.*", 60000, options);
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(0u, result.exitCode) << result.output;
    // The test framework prints its own lines around the child's, so the report is searched for
    // and not expected at the start of the output.
    const size_t at = result.output.find("paper=");
    ASSERT_NE(std::string::npos, at) << result.output;
    long paper = -1, again = -1;
    unsigned long code = 0;
    // Three fields must be read. Anything less means that the child's format has changed, and the
    // values below would be meaningless.
    ASSERT_EQ(3, std::sscanf(result.output.c_str() + at, "paper=%ld again=%ld code=%lu", &paper, &again, &code));
    std::printf("LC_ALL=%ls: %s", c.locale, result.output.c_str() + at);
    EXPECT_EQ(paper, again);  // asked once: the same answer
    // Whatever locale the child runs in, its default is the mapping of that locale's code.
    EXPECT_EQ(helper_objects::PaperIdOfLocaleCode(code), paper);
    // Where the locale cannot be chosen this way, the expected code and paper cannot be checked.
    // The checks above have run by then, since they use the code the child itself reported.
    if (ORVN_WINE_DIVERGES("the user locale is the prefix's (registry), not the process's LC_ALL")) continue;
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.paper, paper);
  }
}

// ---- text splitting

std::string Tokens(const wchar_t* text, HRESULT* result = nullptr) {
  KMComRef<IStringArray> tokens;
  // Keeps a null text null instead of making it an empty BSTR, so that the two kinds of "nothing"
  // can be tested apart.
  KMUniqueBstr input(text ? SysAllocString(text) : nullptr);
  const HRESULT hr = Root()->SplitText(input.Get(), tokens.Receive());
  if (result) *result = hr;
  return tokens ? Describe(tokens.Get()) : "(none)";
}

TEST(HelperRootSplitText, TokensAsATable) {
  struct Case {
    const wchar_t* text;
    const char* tokens;
  };
  // Marks group words only if the closing one is followed by a separator or the end of the text:
  // in a "b c" d the group becomes the token b c without its marks. In "b c"d e a letter follows,
  // so the grouping is dropped, the marks stay as plain characters and the blank inside splits as
  // usual.
  const Case cases[] = {
      {L"a \"b c\" d", "a|b c|d"},
      {L"a \"b c\"d e", "a|\"b|c\"d|e"},      // a closing mark followed by a letter: plain tokens
      {L"\"\" x", "\"\"|x"},                  // two marks in a row are a token of two marks
      {L"\"\"\"\" x", "\"\"\"\"|x"},          // nothing but marks between: marks kept
      {L"\"b c\"", "b c"},                    // the text ends after the closing mark
      {L"\"open ended", "\"open|ended"},      // no closing mark
      {L"x \"", "x|\""},                      // a lone mark at the end
      {L"a\u00A0b\u2000c\u200Fd\u2010e", "a|b|c|d\\u2010e"},  // U+2010 is no separator
      {L"\t one\r\ntwo  ", "one|two"},
      {L"   ", "   "},                        // blanks only: the whole text
      {L"\u00A0\u2005", "\\u00A0\\u2005"},
      {L"\"a\"\"b\" c", "\"a\"\"b\"|c"},
  };
  for (const Case& c : cases) {
    // Starts as a failure, so the S_OK checked below must come from the call.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(c.tokens, Tokens(c.text, &hr)) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(S_OK, hr);
  }
  // Null and empty text both give S_FALSE and no array, unlike a text of blanks, which gives S_OK
  // and one token. The cast is needed because nullptr and L"" have different types and the list
  // could not be deduced.
  for (const wchar_t* nothing : {static_cast<const wchar_t*>(nullptr), L""}) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ("(none)", Tokens(nothing, &hr));
    EXPECT_EQ(S_FALSE, hr);
  }
}

// ---- encryption

KMComRef<IMemBlock> Key(uint32_t length, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(length);
  // The bytes go up in steps of 7 and wrap at 256: with seed 1 they are 1, 8, 15, and the 40th is
  // 274 - 256 = 18. Another seed shifts every byte, so two keys of the same length differ
  // throughout.
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  KMComRef<IMemBlock> key;
  // Length 0 passes null and gives an empty block, which the argument test uses as its empty key.
  // EXPECT is used because an ASSERT returns without a value and does not compile in a function
  // that returns one.
  EXPECT_EQ(S_OK, Root()->CreateMemBlockFrom(length ? bytes.data() : nullptr, length, key.Receive()));
  return key;
}

KMUniqueBstr Bstr(const std::wstring& text) {
  // Passes the length along, since SysAllocString would cut a text at its first NUL.
  return KMUniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// Reads by the stored length, so NULs inside the text survive. A null BSTR has length 0 and
// becomes an empty string.
std::wstring TextOfBstr(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

TEST(HelperRootCipher, BstrsRoundTripWithEveryKeyLength) {
  const std::wstring texts[] = {L"", L"secret", std::wstring(L"with\0nul\0inside", 15), std::wstring(40, L'x'),
                                L"\u65E5\u672C"};
  // Lengths of 1 and 40 bytes lie below and above the 16, 24 and 32 that AES-style keys have, so a
  // key need not have one of those sizes to work in both directions.
  for (const uint32_t keyLength : {1u, 16u, 24u, 32u, 40u}) {
    KMComRef<IMemBlock> key = Key(keyLength);
    for (const std::wstring& text : texts) {
      KMUniqueBstr plain = Bstr(text);
      KMUniqueBstr encrypted, decrypted;
      ASSERT_EQ(S_OK, Root()->EncryptBstr(key.Get(), plain.Get(), encrypted.Receive())) << keyLength;
      // This holds for the empty text too, so even that one encrypts to something that is not
      // empty.
      EXPECT_NE(TextOfBstr(plain.Get()), TextOfBstr(encrypted.Get()));
      ASSERT_EQ(S_OK, Root()->DecryptBstr(key.Get(), encrypted.Get(), decrypted.Receive())) << keyLength;
      EXPECT_EQ(text, TextOfBstr(decrypted.Get())) << keyLength;
    }
  }
}

TEST(HelperRootCipher, TheRuntimesCipherReadsWhatTheRootWrote) {
  const uint8_t keyBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  KMComRef<IMemBlock> key;
  ASSERT_EQ(S_OK, Root()->CreateMemBlockFrom(const_cast<uint8_t*>(keyBytes), 16, key.Receive()));
  KMUniqueBstr plain = Bstr(L"settings text"), encrypted;
  ASSERT_EQ(S_OK, Root()->EncryptBstr(key.Get(), plain.Get(), encrypted.Receive()));
  TextCipher cipher;
  // The cipher gets the same raw bytes that went into the key block. This ties the root to the
  // runtime's format: a round trip through the root alone would not notice if both of its
  // directions changed together.
  cipher.SetKey(keyBytes, 16);
  KMString decrypted;
  // The length is passed explicitly because encrypted text may contain NULs, and even starts with
  // one, so it cannot be measured as a C string.
  ASSERT_EQ(S_OK, KMDecryptText(&cipher, encrypted.Get(), static_cast<int32_t>(SysStringLen(encrypted.Get())),
                                decrypted));
  EXPECT_STREQ(L"settings text", decrypted.Text());
}

TEST(HelperRootCipher, AWrongKeyFailsAndPlainTextPassesThrough) {
  KMComRef<IMemBlock> key = Key(16, 1), other = Key(16, 2);
  KMUniqueBstr plain = Bstr(L"secret"), encrypted, decrypted;
  ASSERT_EQ(S_OK, Root()->EncryptBstr(key.Get(), plain.Get(), encrypted.Receive()));
  // A wrong key is reported as an error of its own, with no text handed out, and does not turn
  // into garbage or pass through as plain text.
  EXPECT_EQ(KMDecryptFailure, Root()->DecryptBstr(other.Get(), encrypted.Get(), decrypted.Receive()));
  EXPECT_EQ(nullptr, decrypted.Get());

  // A value that is no cipher text comes back as the same object.
  KMComRef<IStringValue> value, result;
  ASSERT_EQ(S_OK, Root()->CreateStringValue(plain.Get(), value.Receive()));
  ASSERT_EQ(S_OK, Root()->DecryptString(key.Get(), value.Get(), result.Receive()));
  // Compares pointers, not contents: the caller gets a second reference to its own object. The
  // BSTR variant below is checked by its text only.
  EXPECT_EQ(value.Get(), result.Get());
  ASSERT_EQ(S_OK, Root()->DecryptBstr(key.Get(), plain.Get(), decrypted.Receive()));
  EXPECT_STREQ(L"secret", decrypted.Get());
}

TEST(HelperRootCipher, ArgumentErrorsComeBeforeThePassThrough) {
  IHelperRoot* root = Root();
  KMComRef<IMemBlock> key = Key(16), empty = Key(0);
  KMComRef<IStringValue> value;
  KMUniqueBstr text = Bstr(L"x");
  ASSERT_EQ(S_OK, root->CreateStringValue(text.Get(), value.Receive()));
  struct Case {
    const char* label;
    IMemBlock* key;
    IStringValue* value;
  };
  // The value is plain text, which a good key would let through with S_OK. E_INVALIDARG for the
  // missing and the empty key therefore shows that the key is checked before the text is examined.
  for (const Case& c : {Case{"no key", nullptr, value.Get()}, Case{"no text", key.Get(), nullptr},
                        Case{"empty key", empty.Get(), value.Get()}}) {
    IStringValue* out = reinterpret_cast<IStringValue*>(1);
    EXPECT_EQ(E_INVALIDARG, root->DecryptString(c.key, c.value, &out)) << c.label;
    EXPECT_EQ(nullptr, out) << c.label;
    // Set to junk again, because the decryption has just cleared it and would otherwise hide an
    // encryption that leaves its out alone.
    out = reinterpret_cast<IStringValue*>(1);
    EXPECT_EQ(E_INVALIDARG, root->EncryptString(c.key, c.value, &out)) << c.label;
    EXPECT_EQ(nullptr, out) << c.label;
  }
  EXPECT_EQ(E_POINTER, root->EncryptString(key.Get(), value.Get(), nullptr));
  EXPECT_EQ(E_POINTER, root->DecryptString(key.Get(), value.Get(), nullptr));
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(E_INVALIDARG, root->DecryptBstr(key.Get(), nullptr, &out));
  EXPECT_EQ(nullptr, out);
  KMUniqueBstr emptyText = Bstr(L"");
  // Empty text is refused here although it can be encrypted: its encrypted form is never empty, so
  // an empty input cannot be the result of an encryption.
  EXPECT_EQ(E_INVALIDARG, root->DecryptBstr(key.Get(), emptyText.Get(), &out));
  EXPECT_EQ(E_INVALIDARG, root->EncryptBstr(nullptr, text.Get(), &out));
  EXPECT_EQ(E_POINTER, root->EncryptBstr(key.Get(), text.Get(), nullptr));
}

// ---- URLs and folders, through a recording stand-in for the shell

TEST(HelperRootShell, OpenUrlAnswersWhetherSomethingOpened) {
  orvn::test::RecordedShell shell;
  KMUniqueBstr url = Bstr(L"http://example.com/a b");
  // A launch that works ends the matter: exactly one call is recorded, and the address arrives as
  // given, with its blank not escaped.
  EXPECT_EQ(S_OK, Root()->OpenUrl(url.Get(), 0));
  ASSERT_EQ(1u, shell.executeExCalls.size());
  EXPECT_EQ(L"http://example.com/a b", shell.executeExCalls[0].file);
  // Lines up four launches that fail, so that no attempt succeeds. The answer is then S_FALSE,
  // which SUCCEEDED still accepts, so a caller must compare with S_OK to learn whether anything
  // opened.
  shell.executeExResults = {FALSE, FALSE, FALSE, FALSE};
  EXPECT_EQ(S_FALSE, Root()->OpenUrl(url.Get(), 0));
}

TEST(HelperRootShell, ShowInFolderSelectsTheSetsItems) {
  orvn::test::RecordedShell shell;
  orvn::test::TempFolder folder;
  for (const wchar_t* name : {L"a.txt", L"b.txt"}) ASSERT_TRUE(orvn::test::WriteFileBytes(folder.File(name), "x", 1));
  const std::wstring a = folder.File(L"a.txt"), b = folder.File(L"b.txt");
  KMUniqueBstr path = Bstr(folder.Path());
  KMComRef<IStringSet> relative, full;
  ASSERT_EQ(S_OK, Root()->CreateStringSet(relative.Receive()));
  ASSERT_EQ(S_OK, Root()->CreateStringSet(full.Receive()));
  // The temporary string lives until Add has returned. The result of Add is not checked here; a
  // missing entry would show in the recorded items below.
  for (const wchar_t* name : {L"a.txt", L"b.txt"}) relative->Add(Bstr(name).Get());
  for (const std::wstring& name : {a, b}) full->Add(Bstr(name).Get());

  // The last argument says whether the set holds full paths. With VARIANT_FALSE the bare names are
  // joined to the folder, so this call and the next must hand the shell the same items.
  EXPECT_EQ(S_OK, Root()->ShowInFolder(path.Get(), relative.Get(), VARIANT_FALSE));
  EXPECT_EQ(S_OK, Root()->ShowInFolder(path.Get(), full.Get(), VARIANT_TRUE));
  EXPECT_EQ(S_OK, Root()->ShowInFolder(path.Get(), nullptr, VARIANT_TRUE));  // no set: nothing selected
  ASSERT_EQ(3u, shell.selectCalls.size());
  const std::vector<std::wstring> both = {a, b};
  EXPECT_EQ(both, shell.selectCalls[0].items);
  EXPECT_EQ(both, shell.selectCalls[1].items);
  EXPECT_TRUE(shell.selectCalls[2].items.empty());
  // The shell is given the folder without a closing slash, so the expected path is trimmed the
  // same way before comparing.
  EXPECT_EQ(orvn::test::WithoutTrailingSlash(folder.Path()), shell.selectCalls[2].folder);

  shell.shellLoaded = false;  // the shell's answer is passed on
  EXPECT_EQ(E_INVALIDARG, Root()->ShowInFolder(path.Get(), full.Get(), VARIANT_TRUE));
}

}  // namespace
