// The small-block heaps behind KMAlloc: size classes, page and chunk life, frees from other
// threads, heaps that outlive their threads, and the shared state's names and layout.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "kmrt/KMHeap.h"
#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMHeapThreadTable.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMSmallBlocks.h"
#include "tests/kmrt/TestThreads.h"

using namespace kmrt::heap;
using orvn::test::ParkedThread;
using orvn::test::RunOnPlainThread;

namespace {

constexpr size_t kLargest = kSmallLimit;  // the largest small block

void Fill(void* p, size_t n, uint32_t seed) {
  auto* b = (uint8_t*)p;
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed * 31 + i * 7);
}
bool Holds(const void* p, size_t n, uint32_t seed) {
  auto* b = (const uint8_t*)p;
  for (size_t i = 0; i < n; ++i)
    if (b[i] != (uint8_t)(seed * 31 + i * 7)) return false;
  return true;
}

SharedState* State() { return KMHeap::State(); }

// A page whose whole chunk went back to the system can no longer be read.
bool StillCommitted(const void* page) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(page, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

// The registered heap of a thread id, looked up under the main heap's lock.
KMThreadHeap* RegisteredHeap(uint32_t threadId) {
  KMThreadHeap* main = State()->mainHeap;
  EnterCriticalSection(&main->lock);
  KMThreadHeap* heap = FindThreadHeap(State(), threadId);
  LeaveCriticalSection(&main->lock);
  return heap;
}

class SmallHeap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kmrt::small::SmallHeapsActive()) << "the test program joins the state"; }
};

TEST_F(SmallHeap, EverySizeGetsTheBlockOfItsClass) {
  for (size_t size = 1; size <= kSmallLimit; ++size) {
    void* p = KMAlloc(size);
    ASSERT_NE(p, nullptr) << size;
    const uint32_t sizeClass = ClassOfRoundedSize((uint32_t)(size + 3) & ~3u);
    ASSERT_EQ(KMBlockKindOf(p), KMBlockSmall) << size;
    EXPECT_EQ(PageOf(p)->sizeClass, sizeClass) << size;
    EXPECT_EQ(KMBlockCapacity(p), BlockSizeOfClass(sizeClass)) << size;
    EXPECT_EQ((uintptr_t)p % (kWide ? 16 : 8), 0u) << size;
    Fill(p, size, (uint32_t)size);
    EXPECT_TRUE(Holds(p, size, (uint32_t)size));
    KMFree(p);
  }
}

TEST_F(SmallHeap, LimitsOfTheSmallRange) {
  void* largest = KMAlloc(kLargest);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(KMBlockKindOf(largest), KMBlockSmall);
  EXPECT_EQ(PageOf(largest)->sizeClass, kClassCount - 1);
  EXPECT_EQ(PageOf(largest)->slotSize, 1056);
  // 62 blocks in a page; on x64 a chunk's first page, with its larger descriptor, holds 61.
  static_assert((kPageSize - kFirstSlot) / 1056 == 62 && (kWide || (kPageSize - kFirstSlotInChunkPage) / 1056 == 62));
  EXPECT_EQ(PageOf(largest)->blocksPerPage,
            (PageOf(largest)->index == 0 ? kPageSize - kFirstSlotInChunkPage : kPageSize - kFirstSlot) / 1056);
  EXPECT_EQ(PageOf(largest)->threshold, 4);
  void* above = KMAlloc(kLargest + 1);
  ASSERT_NE(above, nullptr);
  EXPECT_EQ(KMBlockKindOf(above), KMBlockProcessHeap);
  EXPECT_EQ(KMBlockCapacity(above), 1056u);
  KMFree(largest);
  KMFree(above);
}

// The object's DACL exists (a null DACL would let anyone rewrite the allocator's pointers) and
// grants access to this process's user only.
void ExpectOnlyTheUser(HANDLE object) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor),
            (DWORD)ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  if (dacl->AceCount == 1 && GetAce(dacl, 0, &ace)) {
    auto* allowed = (ACCESS_ALLOWED_ACE*)ace;
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(DWORD) unsigned char user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(&allowed->SidStart, ((TOKEN_USER*)user)->User.Sid));
  }
  LocalFree(descriptor);
}

TEST_F(SmallHeap, SharedStateNamesAndTables) {
  SharedState* state = State();
  EXPECT_EQ(state->view, (void*)state);
  EXPECT_GE(state->useCount, 1);
  EXPECT_GE(state->chunkCount, 1);
  for (uint32_t c = 0; c < kClassCount; ++c) EXPECT_EQ(state->blockSizes[c], BlockSizeOfClass(c));
  for (uint32_t e = 0; e < kSizeTableEntries; ++e) EXPECT_EQ(state->classOfSize[e], (int32_t)ClassOfRoundedSize(e * 4));

  char name[64];
  std::snprintf(name, sizeof name, "s.kmrt.mks.--.2.0.%X", (unsigned)GetCurrentProcessId());
  HANDLE mutex = OpenMutexA(SYNCHRONIZE | READ_CONTROL, FALSE, name);
  EXPECT_NE(mutex, nullptr) << name;
  if (mutex) {
    ExpectOnlyTheUser(mutex);
    CloseHandle(mutex);
  }
  name[0] = 'm';
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, name);
  ASSERT_NE(mapping, nullptr) << name;
  ExpectOnlyTheUser(mapping);
  // Our view of the mapping sees the same state, with the first module's view recorded in it.
  auto* view = (SharedState*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedState));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->view, (void*)state);
  EXPECT_EQ(view->mainHeap, state->mainHeap);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}

// Holds every block of one page of the largest class, so that the page's states can be seen.
std::vector<void*> FillOnePage(std::vector<void*>& others) {
  std::map<PageHeader*, std::vector<void*>> byPage;
  for (int i = 0; i < 4 * 62; ++i) {
    void* p = KMAlloc(kLargest);
    byPage[PageOf(p)].push_back(p);
  }
  std::vector<void*> whole;
  for (auto& [page, blocks] : byPage) {
    if (whole.empty() && blocks.size() == page->blocksPerPage) whole = blocks;
    else others.insert(others.end(), blocks.begin(), blocks.end());
  }
  return whole;
}

TEST_F(SmallHeap, PageStatesFollowTheFreeCount) {
  ASSERT_TRUE(RunOnPlainThread([] {
    std::vector<void*> others;
    std::vector<void*> page = FillOnePage(others);
    ASSERT_FALSE(page.empty());
    PageHeader* header = PageOf(page[0]);
    ASSERT_EQ(header->threshold, 4);
    KMThreadHeap* mine = KMHeap::ThreadHeap(false);
    EXPECT_EQ(header->owner, mine);
    EXPECT_EQ(header->state, kPageFull);
    for (int i = 0; i < 3; ++i) KMFree(page[i]);
    EXPECT_EQ(header->state, kPageFull) << "below the return threshold";
    KMFree(page[3]);
    EXPECT_EQ(header->state, kPageInUse);
    EXPECT_EQ(mine->classPages[kClassCount - 1] == header || header->prev != nullptr, true);
    // The most recently freed block is handed out next.
    void* again = KMAlloc(kLargest);
    EXPECT_EQ(again, page[3]);
    KMFree(again);
    for (size_t i = 4; i < page.size(); ++i) KMFree(page[i]);
    EXPECT_EQ(header->state, kPageFree) << "an empty page goes back to its chunk";
    for (void* p : others) KMFree(p);
  }));
}

TEST_F(SmallHeap, EntirelyFreeChunksGoBackToTheSystem) {
  const LONG before = State()->chunkCount;
  ASSERT_TRUE(RunOnPlainThread([before] {
    const size_t pages = 2 * kPagesPerChunk + 2;
    std::vector<void*> blocks;
    for (size_t i = 0; i < pages * 62; ++i) blocks.push_back(KMAlloc(kLargest));
    const LONG peak = State()->chunkCount;
    EXPECT_GE(peak - before, 2);
    KMThreadHeap* mine = KMHeap::ThreadHeap(false);
    for (void* p : blocks) KMFree(p);
    EXPECT_LT(State()->chunkCount, peak) << "at least one chunk was released";
    EXPECT_LT(mine->freePages, kReleaseFreePages + (int32_t)kPagesPerChunk);
  }));
  // The ended thread's heap kept no chunk that was entirely free.
  EXPECT_LE(State()->chunkCount, before);
}

TEST_F(SmallHeap, OtherThreadsFreeUnderTheOwnersLock) {
  std::vector<void*> blocks;
  KMThreadHeap* ownerHeap = nullptr;
  ParkedThread owner([&] {
    for (uint32_t i = 0; i < 300; ++i) {
      const size_t size = 1 + (i * 37) % kSmallLimit;
      void* p = KMAlloc(size);
      Fill(p, size, i);
      blocks.push_back(p);
    }
    ownerHeap = KMHeap::ThreadHeap(false);
  });
  ASSERT_NE(ownerHeap, nullptr);
  ASSERT_NE(ownerHeap, KMHeap::ThreadHeap(false));
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(PageOf(blocks[i])->owner, ownerHeap);
    EXPECT_TRUE(Holds(blocks[i], 1 + (i * 37) % kSmallLimit, i));
  }
  // Every free goes back to its page: the available counts grow by the blocks freed there
  // (the owner is parked, so nothing else changes them), and each freed block heads its list.
  std::map<PageHeader*, uint32_t> availableBefore, freedOnPage;
  for (void* p : blocks) {
    availableBefore.emplace(PageOf(p), (uint32_t)PageOf(p)->word & 0xFFFF);
    ++freedOnPage[PageOf(p)];
  }
  for (void* p : blocks) {
    KMFree(p);
    if (!StillCommitted(PageOf(p))) continue;  // its chunk was released
    const uint32_t head = (uint32_t)PageOf(p)->word >> 16;
    if (PageOf(p)->state != kPageFree) {
      EXPECT_EQ((uint8_t*)PageOf(p) + head + 4, p);
    }
  }
  for (auto& [page, before] : availableBefore) {
    if (!StillCommitted(page) || page->state == kPageFree) continue;  // went back to its chunk or further
    EXPECT_EQ((uint32_t)page->word & 0xFFFF, before + freedOnPage[page]);
  }
  EXPECT_EQ(RegisteredHeap(owner.Id()), ownerHeap);
  ASSERT_TRUE(owner.Finish());
  EXPECT_EQ(RegisteredHeap(owner.Id()), nullptr) << "the ended thread's heap left the table";
}

// A thread that frees blocks of other threads' heaps keeps a reference on the last heap it
// freed into and on no other, drops it when it ends, and never holds back the merge of a heap
// whose thread ends while the reference is kept.
TEST_F(SmallHeap, FreesFromOutsideKeepOneOwnerReference) {
  std::vector<void*> first, second;
  KMThreadHeap* firstHeap = nullptr;
  KMThreadHeap* secondHeap = nullptr;
  auto allocate = [](std::vector<void*>& blocks, KMThreadHeap*& heap) {
    for (uint32_t i = 0; i < 64; ++i) {
      blocks.push_back(KMAlloc(40 + i));
      Fill(blocks.back(), 40 + i, i);
    }
    heap = KMHeap::ThreadHeap(false);
  };
  ParkedThread a([&] { allocate(first, firstHeap); });
  ParkedThread b([&] { allocate(second, secondHeap); });
  ASSERT_TRUE(firstHeap && secondHeap);
  LONG firstRefs = 0, secondRefs = 0;
  ASSERT_TRUE(RunOnPlainThread([&] {
    for (size_t i = 0; i + 1 < first.size(); ++i) {  // the owners alternate
      EXPECT_TRUE(Holds(first[i], 40 + i, (uint32_t)i));
      KMFree(first[i]);
      KMFree(second[i]);
    }
    KMFree(first.back());
    firstRefs = firstHeap->refs;
    secondRefs = secondHeap->refs;
  }));
  EXPECT_EQ(firstRefs, 2) << "its thread's and the kept one";
  EXPECT_EQ(secondRefs, 1) << "the kept reference moved on";
  EXPECT_EQ(firstHeap->refs, 1) << "the freeing thread's end dropped the kept reference";
  EXPECT_EQ(secondHeap->refs, 1);

  KMFree(second.back());  // kept by this thread now
  EXPECT_EQ(secondHeap->refs, 2);
  ASSERT_TRUE(b.Finish());
  EXPECT_EQ(RegisteredHeap(b.Id()), nullptr) << "the ended thread's heap merged all the same";
  ASSERT_TRUE(a.Finish());
  EXPECT_EQ(RegisteredHeap(a.Id()), nullptr);
}

TEST_F(SmallHeap, BlocksOutliveTheirThreadAndChunksAreAdopted) {
  struct Block {
    void* p;
    size_t size;
  };
  std::vector<Block> blocks;
  DWORD deadThread = 0;
  ASSERT_TRUE(RunOnPlainThread([&] {
    deadThread = GetCurrentThreadId();
    for (uint32_t i = 0; i < 400; ++i) {
      const size_t size = 8 + (i % 4) * 100;
      void* p = KMAlloc(size);
      Fill(p, size, i);
      blocks.push_back({p, size});
    }
  }));
  EXPECT_EQ(RegisteredHeap(deadThread), nullptr);
  std::set<uint8_t*> chunks;
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(PageOf(blocks[i].p)->owner, State()->mainHeap) << "merged into the main heap";
    EXPECT_TRUE(Holds(blocks[i].p, blocks[i].size, i));
    chunks.insert(ChunkBaseOf(PageOf(blocks[i].p)));
  }
  // Half of them go back now, from a thread that does not own them.
  for (size_t i = 0; i < blocks.size(); i += 2) KMFree(blocks[i].p);

  // A new thread that needs the same class takes over a chunk of the ended thread.
  void* fresh = nullptr;
  KMThreadHeap* adopter = nullptr;
  ParkedThread next([&] {
    fresh = KMAlloc(blocks[1].size);
    adopter = KMHeap::ThreadHeap(false);
  });
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(chunks.count(ChunkBaseOf(PageOf(fresh))), 1u) << "served from an adopted chunk";
  EXPECT_EQ(PageOf(fresh)->owner, adopter);
  for (size_t i = 1; i < blocks.size(); i += 2) {
    EXPECT_TRUE(Holds(blocks[i].p, blocks[i].size, (uint32_t)i));
    KMFree(blocks[i].p);
  }
  ASSERT_TRUE(next.Do([&] { KMFree(fresh); }));
  EXPECT_TRUE(next.Finish());
}

TEST_F(SmallHeap, ReallocOfSmallBlocks) {
  void* p = KMAlloc(100);
  Fill(p, 100, 9);
  void* q = KMResize(p, 900);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p) << "a small block resized to a small size moves";
  EXPECT_EQ(KMBlockKindOf(q), KMBlockSmall);
  EXPECT_TRUE(Holds(q, 100, 9));
  void* r = KMRealloc(q, 2000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(KMBlockKindOf(r), KMBlockProcessHeap);
  EXPECT_TRUE(Holds(r, 100, 9));
  void* s = KMResize(r, 500);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMBlockKindOf(s), KMBlockProcessHeap) << "a large block stays large";
  EXPECT_TRUE(Holds(s, 100, 9));
  KMFree(s);
  void* t = KMRealloc(nullptr, 10);
  EXPECT_EQ(KMBlockKindOf(t), KMBlockSmall);
  KMFree(t);
}

// The table of thread heaps, on a state of its own: ascending ids per node, further nodes once
// the first 256 entries are taken, removal, and the extension nodes' release.
TEST(ThreadTable, FindsInsertsAndRemovesAcrossNodes) {
  auto* state = (SharedState*)VirtualAlloc(nullptr, sizeof(SharedState), MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(state, nullptr);
  InitThreadTable(state);
  auto heapOf = [](uint32_t id) { return (KMThreadHeap*)(uintptr_t)(id * 16); };
  constexpr uint32_t kIds = kFirstNodeCapacity + kExtensionNodeCapacity + 40;  // three nodes
  for (uint32_t i = 0; i < kIds; ++i) {
    const uint32_t id = (i * 7919u) % 100003u + 4;  // distinct, in no order
    ASSERT_TRUE(InsertThreadHeap(state, id, heapOf(id)));
  }
  EXPECT_EQ(ThreadHeapCount(state), kIds);
  ASSERT_NE(state->firstNode.next, nullptr);
  ASSERT_NE(state->firstNode.next->next, nullptr);
  EXPECT_EQ(state->firstNode.next->capacity, kExtensionNodeCapacity);
  for (ThreadTableNode* node = &state->firstNode; node; node = node->next)
    for (uint32_t k = 1; k < node->count; ++k) EXPECT_LT(node->Ids()[k - 1], node->Ids()[k]);
  for (uint32_t i = 0; i < kIds; ++i) {
    const uint32_t id = (i * 7919u) % 100003u + 4;
    EXPECT_EQ(FindThreadHeap(state, id), heapOf(id));
  }
  EXPECT_EQ(FindThreadHeap(state, 1), nullptr);
  for (uint32_t i = 0; i < kIds; i += 2) {
    const uint32_t id = (i * 7919u) % 100003u + 4;
    RemoveThreadHeap(state, id, heapOf(id));
    EXPECT_EQ(FindThreadHeap(state, id), nullptr);
  }
  EXPECT_EQ(ThreadHeapCount(state), kIds / 2);
  const uint32_t kept = (1 * 7919u) % 100003u + 4;
  RemoveThreadHeap(state, kept, heapOf(kept + 1));  // another heap under that id: not removed
  EXPECT_EQ(FindThreadHeap(state, kept), heapOf(kept));
  FreeThreadTableExtensions(state);
  EXPECT_EQ(state->firstNode.next, nullptr);
  VirtualFree(state, 0, MEM_RELEASE);
}

}  // namespace
