// The stream form of a store: without a serializer (the system has none) LoadFrom fails and
// leaves the store as it was and SaveTo writes nothing; with a test serializer in place the
// store calls it in its order (Open, Items, the root rebuilt under the lock, eager load or lazy
// source; Save into Items under the lock, then WriteTo after it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmrt/KMStream.h"
#include "settings_store/items/StoreSerializer.h"
#include "tests/settings_store/support/StoreIoFakes.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// The defaults 1 and 2 differ from the 7 the tests set and the 21 the test source holds, so a
// value read back shows where it came from.
constexpr const wchar_t* kTemplate =
    L"<CabTemplate><Root type='Dictionary' itemSet='Main'/>"
    L"<ItemSet id='Main'><Item id='a' type='Int' defVal='1'/><Item id='b' type='Int' defVal='2'/></ItemSet>"
    L"</CabTemplate>";

// Writing leaves the position at the end, so it is moved back to the start; otherwise a load would
// find no bytes. Empty text skips the write and gives a stream of size 0.
KMComRef<IStream> StreamWith(const char* bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ULONG written = 0;
  if (*bytes) stream->Write(bytes, (ULONG)strlen(bytes), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return KMComRef<IStream>::Adopt(stream);
}

uint64_t SizeOf(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  return stat.cbSize.QuadPart;
}

// What the test serializer saw, in order; the store whose lock depth it notes.
std::vector<std::string> g_calls;
StoreRoot* g_store = nullptr;
HRESULT g_openResult = S_OK;

// A call made while the lock is held once is noted as "Items depth=1"; with no store set the depth
// reads -1.
void Note(const std::string& call) {
  g_calls.push_back(call + " depth=" + std::to_string(g_store ? g_store->LockDepth() : -1));
}

// One class serves both directions: a source stream means a load, and Items hands out the prepared
// tree; a null source means a save, and Items hands out the writer.
class TestSerializer final : public StoreSerializer {
 public:
  TestSerializer(KMStream* source, bool takeSource) : source_(source), takeSource_(takeSource) {
    reading_ = FakeSource::Container(ItemTypeDictionary);
    reading_->Add(L"a", FakeSource::Number(ItemTypeInt, 21));
    reading_->Add(L"extra", FakeSource::Number(ItemTypeInt, 5));
  }
  HRESULT WriteTo(KMStream* target, int32_t first, int32_t second) noexcept override {
    Note("WriteTo " + std::to_string(first) + " " + std::to_string(second));
    const std::string text = "written";
    uint32_t done = 0;
    return SUCCEEDED(target->Write(text.data(), (uint32_t)text.size(), &done)) ? S_OK : E_FAIL;
  }
  void* Items() noexcept override {
    Note("Items");
    // The caller gets only a void pointer, so each object is first converted to the interface it
    // will be used as; a void pointer taken from the derived type could hold a different address.
    return source_ ? static_cast<void*>(static_cast<ValueSource*>(reading_.get()))
                   : static_cast<void*>(static_cast<StoreWriter*>(&writing_));
  }
  HRESULT Open() noexcept override {
    Note(std::string("Open ") + (takeSource_ ? "lazy" : "eager"));
    return g_openResult;
  }
  void Destroy(uint32_t flags) noexcept override {
    Note("Destroy " + std::to_string(flags));
    // The dump has to be taken before the object deletes itself, and it goes into a static so that
    // the test can still read it afterwards.
    if (!source_) written = writing_.Dump();
    // Only a lazy load hands over its source stream, so only then is it destroyed here; after an
    // eager load it is left alone.
    if (takeSource_ && source_) source_->Destroy();
    delete this;
  }
  static inline std::wstring written;

 private:
  KMStream* source_;
  bool takeSource_;
  std::unique_ptr<FakeSource> reading_;
  FakeWriter writing_;
};

HRESULT MakeTestSerializer(StoreSerializer** out, KMStream* source, bool takeSource) {
  *out = new TestSerializer(source, takeSource);
  return S_OK;
}

class StoreStreamForm : public ::testing::Test {
 protected:
  // The globals outlive each test, so they are reset here; store_ is already built when this body
  // runs.
  StoreStreamForm() {
    g_calls.clear();
    g_store = store_.Root();
    g_openResult = S_OK;
  }
  // This body runs before store_ is destroyed, so a serializer dropped during that teardown notes
  // -1 instead of asking a dying root for its depth.
  ~StoreStreamForm() override { g_store = nullptr; }
  // The serializer for the length of one test.
  struct Installed {
    Installed() : previous(SetStoreSerializerFactoryForTest(MakeTestSerializer)) {}
    // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
    ~Installed() { SetStoreSerializerFactoryForTest(previous); }
    StoreSerializerFactory previous;
  };

  ComApartment apartment_;
  TestStore store_{kTemplate};
};

TEST_F(StoreStreamForm, WithoutASerializerNothingIsReadOrWritten) {
  store_.SetIntAt(L"a", 7);
  DataItemT* rootBefore = store_.RootItem();
  LONG countBefore = 0, count = 0;
  ASSERT_EQ(S_OK, store_->GetChangeCount(&countBefore));
  KMComRef<IStream> source = StreamWith("any bytes at all");
  EXPECT_EQ(E_FAIL, store_->LoadFrom(source.Get(), 1));
  EXPECT_EQ(E_FAIL, store_->LoadFrom(source.Get(), 0));
  // The same root pointer shows that the failed loads did not rebuild the tree; a rebuilt one
  // would also have put a back to 1.
  EXPECT_EQ(rootBefore, store_.RootItem());
  EXPECT_EQ(7, store_.IntAt(L"a"));
  ASSERT_EQ(S_OK, store_->GetChangeCount(&count));
  EXPECT_EQ(countBefore, count);

  KMComRef<IStream> target = StreamWith("");
  EXPECT_EQ(E_NOTIMPL, store_->SaveTo(target.Get()));
  EXPECT_EQ(0u, SizeOf(target.Get()));
}

TEST_F(StoreStreamForm, AnEagerLoadReadsEverythingAndDropsTheSerializer) {
  Installed installed;
  KMComRef<IStream> source = StreamWith("data");
  ASSERT_EQ(S_OK, store_->LoadFrom(source.Get(), 1));
  EXPECT_EQ((std::vector<std::string>{"Open eager depth=0", "Items depth=1", "Destroy 1 depth=0"}), g_calls);
  EXPECT_EQ(21, store_.IntAt(L"a"));
  EXPECT_EQ(2, store_.IntAt(L"b"));  // not in the source: its default
}

TEST_F(StoreStreamForm, ALazyLoadKeepsTheSerializerUntilTheRootGoes) {
  Installed installed;
  KMComRef<IStream> source = StreamWith("data");
  // 0x10000 is nonzero but its low 16 bits are 0, so this load is lazy.
  ASSERT_EQ(S_OK, store_->LoadFrom(source.Get(), 0x10000));  // only the low 16 bits ask for eagerness
  EXPECT_EQ((std::vector<std::string>{"Open lazy depth=0", "Items depth=1"}), g_calls);
  EXPECT_EQ(21, store_.IntAt(L"a"));  // read from the kept source on first use
  ASSERT_EQ(S_OK, store_->Reset());
  EXPECT_EQ("Destroy 1 depth=0", g_calls.back());
  EXPECT_EQ(1, store_.IntAt(L"a"));
}

TEST_F(StoreStreamForm, AFailedOpenEndsTheLoadWithTheStoreUnchanged) {
  Installed installed;
  // A code other than E_FAIL shows that LoadFrom reports its own failure rather than passing on
  // the one from Open.
  g_openResult = E_ACCESSDENIED;
  store_.SetIntAt(L"a", 7);
  KMComRef<IStream> source = StreamWith("data");
  EXPECT_EQ(E_FAIL, store_->LoadFrom(source.Get(), 1));
  EXPECT_EQ(E_FAIL, store_->LoadFrom(source.Get(), 0));
  // Items is missing from both sequences: the load stops before the root is touched, yet the
  // serializer is still destroyed.
  EXPECT_EQ((std::vector<std::string>{"Open eager depth=0", "Destroy 1 depth=0", "Open lazy depth=0",
                                      "Destroy 1 depth=0"}),
            g_calls);
  EXPECT_EQ(7, store_.IntAt(L"a"));
}

TEST_F(StoreStreamForm, ASaveFillsItemsUnderTheLockAndWritesAfterIt) {
  Installed installed;
  store_.SetIntAt(L"a", 7);
  KMComRef<IStream> target = StreamWith("");
  ASSERT_EQ(S_OK, store_->SaveTo(target.Get()));
  EXPECT_EQ((std::vector<std::string>{"Items depth=1", "WriteTo 0 0 depth=0", "Destroy 1 depth=0"}), g_calls);
  EXPECT_EQ(L"{a=7;}", TestSerializer::written);  // b is at its default
  // The 7 bytes are the fixed text "written" from WriteTo, not the dumped items.
  EXPECT_EQ(7u, SizeOf(target.Get()));
}

}  // namespace
}  // namespace orvn::test
