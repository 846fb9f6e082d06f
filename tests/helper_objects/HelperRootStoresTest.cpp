// The helper root's settings stores and templates, made through the settings store.
#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <string>

#include "helper_objects/HelperRoot.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/HostStoreTemplate.h"
#include "tests/support/ComApartment.h"
#include "tests/support/MemoryFaults.h"

namespace {

using orvn::test::kHostStoreTemplate;
using orvn::test::kHostStoreTemplateBytes;
using orvn::test::Member;

IHelperRoot* Root() { return helper_objects::GetHelperRoot(); }

KMUniqueBstr Bstr(const wchar_t* text) { return KMUniqueBstr(SysAllocString(text)); }

KMComRef<IStream> StreamOf(const void* bytes, ULONG size) {
  KMComRef<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()));
  ULONG written = 0;
  stream->Write(bytes, size, &written);
  LARGE_INTEGER start = {};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The keys of a store's root item (the store object answers its root item too), "Size=4" for an
// Int member; "(none)" without a store.
std::wstring MembersOf(ICabStore* store) {
  if (store == nullptr) return L"(none)";
  KMComRef<ICabItem> root;
  if (FAILED(store->QueryInterface(IID_ICabItem, root.ReceiveVoid()))) return L"(no root)";
  LONG count = 0;
  root->GetCount(&count);
  std::wstring members;
  for (LONG i = 0; i < count; ++i) {
    KMUniqueBstr key;
    root->KeyAt(i, key.Receive());
    members += (members.empty() ? L"" : L" ") + std::wstring(key.Get() ? key.Get() : L"?");
  }
  LONG size = 0;
  if (SUCCEEDED(root->GetIntAt(L"Size", -1, &size)) && size != -1) members += L" Size=" + std::to_wstring(size);
  return members;
}

class HelperRootStores : public ::testing::Test {
 protected:
  orvn::test::ComApartment apartment_;
  KMUniqueBstr text_ = KMUniqueBstr(SysAllocStringLen(kHostStoreTemplate, static_cast<UINT>(wcslen(kHostStoreTemplate))));
};

TEST_F(HelperRootStores, StoresFromTemplateTextSourcesAndObjects) {
  IHelperRoot* root = Root();
  struct Case {
    const wchar_t* rootId;
    const wchar_t* members;
  };
  for (const Case c : {Case{L"host", L"Size Input Output Size=4"}, Case{L"other", L"Name Output"},
                       Case{L"", L"Size Input Output Size=4"}, Case{nullptr, L"Size Input Output Size=4"}}) {
    KMUniqueBstr id(c.rootId ? SysAllocString(c.rootId) : nullptr);
    const std::wstring label = c.rootId ? c.rootId : L"(null)";
    KMComRef<ICabStore> fromText, fromSource, fromTemplate;
    ASSERT_EQ(S_OK, root->CreateContainerFromXml(text_.Get(), kHostStoreTemplateBytes, id.Get(), fromText.Receive()));
    EXPECT_EQ(c.members, MembersOf(fromText.Get())) << label;
    KMComRef<IStream> source = StreamOf(kHostStoreTemplate, kHostStoreTemplateBytes);
    ASSERT_EQ(S_OK, root->CreateContainerFromSource(source.Get(), id.Get(), fromSource.Receive()));
    EXPECT_EQ(c.members, MembersOf(fromSource.Get())) << label;
    KMComRef<ICabTemplateBase> templ;
    ASSERT_EQ(S_OK, root->LoadTemplateXml(text_.Get(), kHostStoreTemplateBytes, templ.Receive()));
    ASSERT_EQ(S_OK, root->CreateContainerFromTemplate(templ.Get(), id.Get(), fromTemplate.Receive()));
    EXPECT_EQ(c.members, MembersOf(fromTemplate.Get())) << label;
  }
  KMComRef<ICabStore> empty;
  ASSERT_EQ(S_OK, root->CreateContainer(empty.Receive()));
  EXPECT_EQ(L"", MembersOf(empty.Get()));
}

TEST_F(HelperRootStores, TemplatesThatDoNotLoadGiveNoStoreAndNoTemplate) {
  IHelperRoot* root = Root();
  const wchar_t malformed[] = L"<?xml version=\"1.0\"?><CabTemplate><Root type=\"Dictionary\"";
  KMUniqueBstr bad = Bstr(malformed);
  const LONG badBytes = static_cast<LONG>(wcslen(malformed) * sizeof(wchar_t));
  KMUniqueBstr missing = Bstr(L"missing");
  ICabStore* store = reinterpret_cast<ICabStore*>(1);
  // No template means no store root: the design answers E_OUTOFMEMORY for it.
  EXPECT_EQ(E_OUTOFMEMORY, root->CreateContainerFromXml(bad.Get(), badBytes, nullptr, &store));
  EXPECT_EQ(nullptr, store);
  EXPECT_EQ(E_OUTOFMEMORY, root->CreateContainerFromXml(text_.Get(), kHostStoreTemplateBytes, missing.Get(), &store));
  KMComRef<IStream> source = StreamOf(malformed, badBytes);
  EXPECT_EQ(E_OUTOFMEMORY, root->CreateContainerFromSource(source.Get(), nullptr, &store));
  EXPECT_EQ(nullptr, store);

  // A template that does not load is not handed out: the load's failure is returned.
  ICabTemplateBase* templ = reinterpret_cast<ICabTemplateBase*>(1);
  EXPECT_TRUE(FAILED(root->LoadTemplateXml(bad.Get(), badBytes, &templ)));
  EXPECT_EQ(nullptr, templ);
  source = StreamOf(malformed, badBytes);
  templ = reinterpret_cast<ICabTemplateBase*>(1);
  EXPECT_TRUE(FAILED(root->LoadTemplate(source.Get(), &templ)));
  EXPECT_EQ(nullptr, templ);
  EXPECT_EQ(E_INVALIDARG, root->LoadTemplateXml(text_.Get(), 0, &templ));
  EXPECT_EQ(E_INVALIDARG, root->LoadTemplateXml(nullptr, 10, &templ));
  EXPECT_EQ(E_POINTER, root->LoadTemplateXml(text_.Get(), kHostStoreTemplateBytes, nullptr));

  // A loaded template from a stream serves stores; another object is no template.
  KMComRef<ICabTemplateBase> loaded;
  source = StreamOf(kHostStoreTemplate, kHostStoreTemplateBytes);
  ASSERT_EQ(S_OK, root->LoadTemplate(source.Get(), loaded.Receive()));
  KMComRef<ICabStore> fromLoaded;
  KMUniqueBstr other = Bstr(L"other");
  ASSERT_EQ(S_OK, root->CreateContainerFromTemplate(loaded.Get(), other.Get(), fromLoaded.Receive()));
  EXPECT_EQ(L"Name Output", MembersOf(fromLoaded.Get()));
  KMComRef<IStringSet> notATemplate;
  ASSERT_EQ(S_OK, root->CreateStringSet(notATemplate.Receive()));
  EXPECT_EQ(E_INVALIDARG, root->CreateContainerFromTemplate(notATemplate.Get(), nullptr, &store));
  EXPECT_EQ(nullptr, store);
}

// Every method that takes a text and its length in bytes reads no more than the caller's text
// holds: a length past the text's own byte length is refused before anything reads the text
// (it used to copy or stream that many bytes from the caller's memory). The text of each row
// is a BSTR whose byte length is its characters' bytes.
TEST_F(HelperRootStores, LengthsPastTheTextAreRefused) {
  IHelperRoot* root = Root();
  KMComRef<ICabStore> store;
  ASSERT_EQ(S_OK, root->CreateContainer(store.Receive()));
  KMComRef<ICabItem> item;
  ASSERT_EQ(S_OK, store->QueryInterface(IID_ICabItem, item.ReceiveVoid()));
  struct Row {
    const char* name;
    std::function<HRESULT(BSTR text, ULONG bytes)> call;
  };
  const Row rows[] = {
      {"CreateContainerFromXml",
       [&](BSTR text, ULONG bytes) {
         KMComRef<ICabStore> made;
         return root->CreateContainerFromXml(text, static_cast<LONG>(bytes), nullptr, made.Receive());
       }},
      {"LoadTemplateXml",
       [&](BSTR text, ULONG bytes) {
         KMComRef<ICabTemplateBase> made;
         return root->LoadTemplateXml(text, static_cast<LONG>(bytes), made.Receive());
       }},
      {"ApplyTemplateText",
       [&](BSTR text, ULONG bytes) { return item->ApplyTemplateText(text, bytes, L"host"); }},
  };
  const ULONG own = SysStringByteLen(text_.Get());
  ASSERT_EQ(own, static_cast<ULONG>(kHostStoreTemplateBytes));
  struct Length {
    const char* name;
    ULONG bytes;
    HRESULT expected;
  } const lengths[] = {
      {"the text's own length", own, S_OK},
      {"one byte past it", own + 1, E_INVALIDARG},
      {"one character past it", own + 2, E_INVALIDARG},
      {"far past it", 0x7FFFFFF0u, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    for (const Length& length : lengths) {
      EXPECT_EQ(length.expected, row.call(text_.Get(), length.bytes)) << row.name << ", " << length.name;
    }
  }
}

// The text of a String item, or the bytes of a Stream item as characters.
std::wstring ValueOf(ICabItem* item) {
  LONG type = 0;
  item->GetType(&type);
  if (type == 5) {  // String
    KMUniqueBstr text;
    if (FAILED(item->GetString(text.Receive())) || !text) return L"(no text)";
    return std::wstring(text.Get(), SysStringLen(text.Get()));
  }
  KMComRef<IStream> stream;
  if (FAILED(item->GetStream(stream.Receive())) || !stream) return L"(no stream)";
  std::string bytes;
  char buffer[256];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  return std::wstring(bytes.begin(), bytes.end());
}

// Assigning one String or Stream item to another copies the value; a copy that runs out of
// memory reports E_OUTOFMEMORY and leaves the old value, failing each allocation in turn.
TEST_F(HelperRootStores, ValueAssignmentsThatRunOutOfMemoryKeepTheOldValue) {
  const std::string newStream(600, 'n');  // more than a small block
  struct Row {
    const char* name;
    std::function<void(ICabItem* root)> fill;  // "old" gets the old value, "new" the new one
    std::wstring oldValue, newValue;
  };
  const Row rows[] = {
      {"String",
       [](ICabItem* root) {
         ASSERT_EQ(S_OK, root->SetStringAt(L"old", L"the old text"));
         ASSERT_EQ(S_OK, root->SetStringAt(L"new", std::wstring(300, L'w').c_str()));
       },
       L"the old text", std::wstring(300, L'w')},
      {"Stream",
       [&](ICabItem* root) {
         KMComRef<IStream> old = StreamOf("old bytes", 9);
         ASSERT_EQ(S_OK, root->SetStreamAt(L"old", old.Get()));
         KMComRef<IStream> fresh = StreamOf(newStream.data(), static_cast<ULONG>(newStream.size()));
         ASSERT_EQ(S_OK, root->SetStreamAt(L"new", fresh.Get()));
       },
       L"old bytes", std::wstring(newStream.begin(), newStream.end())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int refused = 0;
    for (uint32_t successes = 0; successes < 500; ++successes) {
      KMComRef<ICabStore> store;
      ASSERT_EQ(S_OK, Root()->CreateContainer(store.Receive()));
      KMComRef<ICabItem> root;
      ASSERT_EQ(S_OK, store->QueryInterface(IID_ICabItem, root.ReceiveVoid()));
      row.fill(root.Get());
      KMComRef<ICabItem> target = Member(root.Get(), L"old"), source = Member(root.Get(), L"new");
      ASSERT_TRUE(target && source);
      HRESULT hr;
      bool faulted;
      {
        orvn::test::MemoryFaultScope faults(successes);
        hr = target->Assign(source.Get());
        faulted = faults.Stop();
      }
      const std::wstring now = ValueOf(target.Get());
      if (hr == S_OK) {
        EXPECT_EQ(now, row.newValue) << "allocation " << successes;
      } else {
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << successes;
        EXPECT_EQ(now, row.oldValue) << "allocation " << successes;
        ++refused;
      }
      if (!faulted) {
        EXPECT_EQ(hr, S_OK);
        break;
      }
      if (HasFailure()) break;
    }
    EXPECT_GT(refused, 0) << "some run ran out of memory in the copy";
  }
}

}  // namespace
