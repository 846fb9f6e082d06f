// The template object: loads through Load and the typed loaders, merging, the Root cache and
// selection, recognition of this system's objects, IDispatch without a type library, stores
// made from a template, and MSXML set-up per process (in child processes).
#include <gtest/gtest.h>

#include <comdef.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/appmodule/AppModule.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/templates/MsxmlLibrary.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"
#include "tests/settings_store/support/TemplateTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// A template object with the caller's reference, released at the end of the scope.
class TemplateRef {
 public:
  TemplateRef() : object_(CreateTemplate()) {}
  ~TemplateRef() {
    if (object_) object_->Release();
  }
  TemplateRef(const TemplateRef&) = delete;
  TemplateRef& operator=(const TemplateRef&) = delete;
  TemplateObject* operator->() const { return object_; }
  TemplateObject* Get() const { return object_; }

 private:
  TemplateObject* object_;
};

HRESULT LoadText(TemplateObject* object, const std::wstring& text) {
  return object->LoadFromText(text.data(), (int32_t)text.size());
}
HRESULT LoadFile(TemplateObject* object, const wchar_t* name) { return LoadText(object, FixtureText(name)); }

KMComRef<IStream> StreamOver(const std::string& bytes, bool atEnd) {
  KMComRef<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
  ULONG written = 0;
  stream->Write(bytes.data(), (ULONG)bytes.size(), &written);
  if (!atEnd) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  }
  return stream;
}

class TemplateObjectTest : public ::testing::Test {
 protected:
  ComApartment apartment_;
};

TEST_F(TemplateObjectTest, SelectingRootsCompilesOnceAndKeepsTheRecord) {
  TemplateRef t;
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(nullptr, t->CurrentRootSpec());
  EXPECT_EQ(E_FAIL, t->SelectRoot(nullptr));  // no document yet
  EXPECT_EQ(nullptr, t->RootSpecById(L"types"));
  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"types.xml"));

  EXPECT_EQ(S_OK, t->SelectRoot(nullptr));
  const ItemSpec* first = t->CurrentRootSpec();
  ASSERT_TRUE(first);
  EXPECT_STREQ(L"types", first->id);
  EXPECT_EQ(S_OK, t->SelectRoot(L""));
  EXPECT_EQ(first, t->CurrentRootSpec());  // the same cached Root
  EXPECT_EQ(first, t->RootSpecById(nullptr));

  const ItemSpec* second = t->RootSpecById(L"second");
  ASSERT_TRUE(second);
  EXPECT_EQ(second, t->RootSpecById(L"second"));
  EXPECT_EQ(first, t->CurrentRootSpec());  // asking by id does not select
  EXPECT_EQ(E_FAIL, t->SelectRoot(L"nope"));
  EXPECT_EQ(first, t->CurrentRootSpec());  // unchanged by a failed selection
}

TEST_F(TemplateObjectTest, LoadTakesTextsAndStreamsOnly) {
  TemplateRef t;
  VARIANT source;
  VariantInit(&source);
  EXPECT_EQ(E_INVALIDARG, t->Load(source));  // VT_EMPTY
  V_VT(&source) = VT_UNKNOWN;
  V_UNKNOWN(&source) = nullptr;
  EXPECT_EQ(E_INVALIDARG, t->Load(source));
  V_UNKNOWN(&source) = t->Interface();  // answers no IStream
  EXPECT_EQ(E_INVALIDARG, t->Load(source));

  KMComRef<IStream> stream = StreamOver(FixtureBytes(L"utf8_bom.xml"), true);
  V_VT(&source) = VT_DISPATCH;  // even an object that could give an IStream
  V_DISPATCH(&source) = reinterpret_cast<IDispatch*>(stream.Get());
  EXPECT_EQ(E_INVALIDARG, t->Load(source));
  EXPECT_EQ(nullptr, t->RootSpecById(L"main"));

  V_VT(&source) = VT_UNKNOWN;
  V_UNKNOWN(&source) = stream.Get();
  EXPECT_EQ(S_OK, t->Load(source));  // read from the start although the stream stood at its end
  const ItemSpec* main = t->RootSpecById(L"main");
  ASSERT_TRUE(main);
  EXPECT_STREQ(L"caf\u00e9", main->link.entries[0].id);

  TemplateRef u;
  KMUniqueBstr text(SysAllocString(FixtureText(L"types.xml").c_str()));
  V_VT(&source) = VT_BSTR;
  V_BSTR(&source) = text.Get();
  EXPECT_EQ(S_OK, u->Load(source));
  EXPECT_TRUE(u->RootSpecById(L"types"));
  EXPECT_EQ(E_POINTER, u->LoadFromXml(nullptr));
  EXPECT_EQ(E_POINTER, u->LoadFromStream(nullptr));
  EXPECT_EQ(E_POINTER, u->LoadFromText(nullptr, 3));
}

TEST_F(TemplateObjectTest, BuffersAreTextWhenTheyStartWithADeclarationElseBytes) {
  // UTF-16 text that starts with "<?": read as text.
  const std::string utf16 = FixtureBytes(L"utf16_declaration.xml");
  TemplateRef text;
  EXPECT_EQ(S_OK, text->LoadFromBuffer(reinterpret_cast<const wchar_t*>(utf16.data()), (uint32_t)utf16.size()));
  const ItemSpec* fromText = text->RootSpecById(L"main");
  ASSERT_TRUE(fromText);
  EXPECT_STREQ(L"caf\u00e9", fromText->link.entries[0].id);
  // UTF-8 with a byte-order mark: handed over as bytes, whose encoding MSXML finds.
  const std::string utf8 = FixtureBytes(L"utf8_bom.xml");
  TemplateRef bytes;
  EXPECT_EQ(S_OK, bytes->LoadFromBuffer(reinterpret_cast<const wchar_t*>(utf8.data()), (uint32_t)utf8.size()));
  const ItemSpec* fromBytes = bytes->RootSpecById(L"main");
  ASSERT_TRUE(fromBytes);
  EXPECT_STREQ(L"\u20ac", fromBytes->link.entries[0].value.text);
  // UTF-16 with its byte-order mark starts with no "<?": bytes as well.
  std::string marked = "\xFF\xFE" + utf16;
  TemplateRef withMark;
  EXPECT_EQ(S_OK, withMark->LoadFromBuffer(reinterpret_cast<const wchar_t*>(marked.data()), (uint32_t)marked.size()));
  EXPECT_TRUE(withMark->RootSpecById(L"main"));
  EXPECT_EQ(E_POINTER, withMark->LoadFromBuffer(nullptr, 8));
  EXPECT_TRUE(FAILED(withMark->LoadFromBuffer(L"<", 2)));  // too short to be text: one byte pair of nothing
}

TEST_F(TemplateObjectTest, FailedLoadsLeaveTheTemplateAsItWas) {
  TemplateRef t;
  EXPECT_EQ(E_INVALIDARG, LoadFile(t.Get(), L"other_root.xml"));
  EXPECT_EQ(E_FAIL, t->SelectRoot(nullptr));  // still empty
  const std::wstring malformed = FixtureText(L"malformed.xml");
  const HRESULT malformedCode = LoadText(t.Get(), malformed);
  EXPECT_TRUE(FAILED(malformedCode));
  EXPECT_EQ(E_FAIL, t->SelectRoot(nullptr));

  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"merge_first.xml"));
  EXPECT_TRUE(FAILED(LoadFile(t.Get(), L"doctype.xml")));
  EXPECT_EQ(malformedCode, LoadText(t.Get(), malformed));
  // Neither document was merged: the first document's Root is still the first and only one.
  EXPECT_EQ(S_OK, t->SelectRoot(nullptr));
  EXPECT_STREQ(L"main", t->CurrentRootSpec()->id);
  EXPECT_EQ(nullptr, t->RootSpecById(L"late"));
}

TEST_F(TemplateObjectTest, ALaterLoadServesOnlyRootsCompiledAfterIt) {
  TemplateRef t;
  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"merge_first.xml"));
  const ItemSpec* main = t->RootSpecById(L"main");
  ASSERT_TRUE(main);
  const std::string before = Dump(*main);
  EXPECT_EQ(nullptr, t->RootSpecById(L"late"));  // leaves no cache entry behind
  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"merge_second.xml"));
  EXPECT_EQ(main, t->RootSpecById(L"main"));
  EXPECT_EQ(before, Dump(*main));
  const ItemSpec* late = t->RootSpecById(L"late");
  ASSERT_TRUE(late);
  EXPECT_EQ("Dictionary \"late\" {2}\n  include {1}\n    Int \"fromFirst\" = 0\n  Int \"b\" = 0\n", Dump(*late));
}

// An object that answers ICabTemplate but is not one of this system's template objects.
class ForeignTemplate : public ICabTemplate {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Load(VARIANT) override { return E_NOTIMPL; }
};

TEST_F(TemplateObjectTest, OnlyThisSystemsTemplateObjectsAreRecognised) {
  TemplateRef t;
  EXPECT_EQ(t.Get(), TemplateFromUnknown(t->Interface()));
  EXPECT_EQ(1, t->RefCountForTesting());  // the answer was released at once
  ForeignTemplate foreign;
  EXPECT_EQ(nullptr, TemplateFromUnknown(&foreign));
  EXPECT_EQ(nullptr, TemplateFromUnknown(nullptr));

  ICabTemplateBase* base = nullptr;
  ASSERT_EQ(S_OK, TemplateObject::QueryTemplateBase(t.Get(), &base));
  EXPECT_EQ(static_cast<void*>(t->Interface()), static_cast<void*>(base));
  EXPECT_EQ(2, t->RefCountForTesting());
  base->Release();
  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, t->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  unknown->Release();
  EXPECT_EQ(E_NOINTERFACE, t->QueryInterface(IID_IStream, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(nullptr, unknown);
}

TEST_F(TemplateObjectTest, ObjectsHoldAModuleLockWhileTheyLive) {
  const LONG before = AppModule::Instance().LockCount();
  TemplateObject* object = nullptr;
  ASSERT_EQ(S_OK, TemplateObject::CreateInstance(&object));
  EXPECT_EQ(0, object->RefCountForTesting());  // the creator adds the first reference
  EXPECT_EQ(before + 1, AppModule::Instance().LockCount());
  EXPECT_EQ(1u, object->AddRef());
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(before, AppModule::Instance().LockCount());
  EXPECT_EQ(E_POINTER, TemplateObject::CreateInstance(nullptr));
}

TEST_F(TemplateObjectTest, DispatchWithoutATypeLibraryGivesTheLoadFailure) {
  TemplateRef t;
  UINT count = 0;
  EXPECT_EQ(S_OK, t->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(DISP_E_BADINDEX, t->GetTypeInfo(1, 0, &info));
  EXPECT_EQ(E_POINTER, t->GetTypeInfo(0, 0, nullptr));
  const HRESULT load = t->GetTypeInfo(0, 0, &info);
  EXPECT_TRUE(FAILED(load));
  LPOLESTR name = const_cast<LPOLESTR>(L"Load");
  DISPID id = 0;
  EXPECT_EQ(load, t->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  DISPPARAMS none{};
  EXPECT_EQ(load, t->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
}

TEST_F(TemplateObjectTest, ThreadsRacingForOneRootGetOneCompilation) {
  TemplateRef t;
  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"dotted.xml"));
  std::vector<const ItemSpec*> seen(8, nullptr);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = t->RootSpecById(L"include");
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(seen[0]);
  for (const ItemSpec* spec : seen) EXPECT_EQ(seen[0], spec);
}

TEST_F(TemplateObjectTest, StoresTakeTheirRootFromTheTemplate) {
  TemplateRef t;
  ASSERT_EQ(S_OK, LoadFile(t.Get(), L"types.xml"));
  ASSERT_EQ(S_OK, t->SelectRoot(L"second"));
  auto make = [&t](RootSpecProvider* provider) {
    provider->Attach(t->Interface());
    return StoreRoot::CreateStore(t->Interface(), provider);
  };
  StoreRoot* current = make(CurrentRootProvider::Create());
  ASSERT_TRUE(current);
  EXPECT_EQ(t->CurrentRootSpec(), current->RootSpec());
  EXPECT_EQ(1u, current->RootItem()->AsContainer(0)->GetCount());
  StoreRoot* named = make(NamedRootProvider::Create(L"types"));
  ASSERT_TRUE(named);
  // Fifteen members, less the Container, which the item factory does not make.
  EXPECT_EQ(14u, named->RootItem()->AsContainer(0)->GetCount());
  EXPECT_EQ(3, t->RefCountForTesting());
  EXPECT_EQ(nullptr, make(NamedRootProvider::Create(L"missing")));
  EXPECT_EQ(3, t->RefCountForTesting());  // the failed store gave its reference back
  current->Release();
  named->Release();
  EXPECT_EQ(1, t->RefCountForTesting());
}

// MSXML per process: each case runs in a child process of this program ----------------------

// The child: loads a template as the environment says and prints what happened. Without
// msxml6 the 3.0 library answers ("load=0 select=0 six=0 three=1"); without either the load
// fails with the 3.0 attempt's code and the template stays empty (select=80004005).
TEST(MsxmlChild, DISABLED_Run) {
  const char* mode = std::getenv("ORVN_MSXML_CHILD");
  ASSERT_NE(nullptr, mode);
  const std::string m = mode;
  if (m == "seam") SetMsxmlLibraryNamesForTesting(L"orvn_absent_msxml6.dll", L"orvn_absent_msxml3.dll");
  ComApartment apartment;
  TemplateObject* object = CreateTemplate();
  const HRESULT load = LoadFile(object, L"types.xml");
  const HRESULT select = object->SelectRoot(nullptr);
  char line[128];
  std::snprintf(line, sizeof line, "load=%08lX select=%08lX six=%d three=%d", (unsigned long)load,
                (unsigned long)select, MsxmlRouteForTesting(6), MsxmlRouteForTesting(3));
  std::printf("%s\n", line);
  std::fflush(stdout);
  // Run by CTest with libraries disabled through WINEDLLOVERRIDES (which a child started from
  // here would not see), the expected outcome comes with the environment.
  if (const char* expected = std::getenv("ORVN_MSXML_EXPECT")) {
    EXPECT_EQ(std::string(expected), line);
  }
  if (m != "live") object->Release();  // "live": the process ends with the object alive
}

struct MsxmlChildResult {
  DWORD exitCode;
  std::string line;
};

MsxmlChildResult RunMsxmlChild(const char* mode, const wchar_t* overrides) {
  ChildOptions options;
  options.captureOutput = true;
  options.environment.push_back({L"ORVN_MSXML_CHILD", std::wstring(mode, mode + strlen(mode))});
  if (overrides) options.environment.push_back({L"WINEDLLOVERRIDES", overrides});
  ChildResult result = RunChild(ExecutablePath(), L"--gtest_also_run_disabled_tests --gtest_filter=MsxmlChild.*",
                                60000, options);
  const size_t at = result.output.find("load=");
  std::string line = at == std::string::npos ? result.output : result.output.substr(at, result.output.find_first_of("\r\n", at) - at);
  return {result.exitCode, line};
}

TEST(MsxmlProcessTest, TheSixLibraryAnswersFirst) {
  MsxmlChildResult r = RunMsxmlChild("plain", nullptr);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ("load=00000000 select=00000000 six=1 three=0", r.line);
}

TEST(MsxmlProcessTest, WhenTheLibraryCannotBeLoadedByNameComMakesTheFactory) {
  MsxmlChildResult r = RunMsxmlChild("seam", nullptr);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ("load=00000000 select=00000000 six=2 three=0", r.line);
}

TEST(MsxmlProcessTest, TheProcessEndsCleanlyWithATemplateStillAlive) {
  MsxmlChildResult r = RunMsxmlChild("live", nullptr);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ("load=00000000 select=00000000 six=1 three=0", r.line);
}

}  // namespace
}  // namespace orvn::test
