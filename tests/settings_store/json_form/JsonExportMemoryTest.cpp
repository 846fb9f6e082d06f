// The store's JSON methods when memory runs out: a Stream item whose buffer cannot be had fails
// SaveToJson with E_OUTOFMEMORY (no empty object written in its place), and a document whose
// text cannot be kept fails LoadFromJson the same way. JSON allocation hooks that refuse large
// blocks are installed before the library's first use, in a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMUnique.h"
#include "settings_store/json/JsonAlloc.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

std::atomic<size_t> g_limit{SIZE_MAX};
void* LimitedMalloc(size_t size) { return size > g_limit.load() ? nullptr : std::malloc(size); }
void* LimitedRealloc(void* block, size_t size) { return size > g_limit.load() ? nullptr : std::realloc(block, size); }
const bool g_hooksInstalled = (JsonSetAllocationHooks(LimitedMalloc, std::free, LimitedRealloc), true);

struct Limit {
  explicit Limit(size_t bytes) { g_limit = bytes; }
  ~Limit() { g_limit = SIZE_MAX; }
};

TEST(JsonExportMemory, AStreamThatCannotBeBufferedFailsTheSave) {
  ASSERT_TRUE(g_hooksInstalled);
  ComApartment apartment;
  TestStore store;
  std::string bytes(1 << 20, 'x');
  KMBufferStream source;
  ASSERT_EQ(0, source.Attach(bytes.data(), (uint32_t)bytes.size(), KMStreamRead));
  ASSERT_TRUE(store.At(L"blob", ItemTypeStream)->SetStream(&source, false));
  store.SetIntAt(L"n", 3);
  for (ULONG flags : {0u, 1u}) {
    Limit limit(256 * 1024);
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_OUTOFMEMORY, store->SaveToJson(flags, &text)) << flags;
    EXPECT_EQ(nullptr, text);
  }
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, store->SaveToJson(0, &text));
  KMUniqueBstr owned(text);
  EXPECT_GT(SysStringLen(text), (UINT)(4 * bytes.size() / 3));

  Limit limit(256 * 1024);
  EXPECT_EQ(E_OUTOFMEMORY, store->LoadFromJson(text));
  EXPECT_EQ(3, store.IntAt(L"n"));
}

}  // namespace
}  // namespace orvn::test
