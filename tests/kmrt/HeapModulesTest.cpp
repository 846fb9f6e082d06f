// The allocator's shared state across modules of one process, and processes that run without
// it (every block is then a large block).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "kmrt/KMHeap.h"
#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMHeapThreadTable.h"
#include "kmrt/KMMemory.h"
#include "tests/kmrt/TestThreads.h"
#include "tests/support/TestSupport.h"

using namespace kmrt::heap;

namespace {

// The test library built from the same runtime sources.
class HeapModule {
 public:
  HeapModule() {
    module_ = LoadLibraryW((orvn::test::ExecutableFolder() + L"kmrt_heap_module.dll").c_str());
    if (!module_) return;
    Bind(alloc, "HeapModuleAlloc");
    Bind(free, "HeapModuleFree");
    Bind(realloc, "HeapModuleRealloc");
    Bind(state, "HeapModuleState");
    Bind(threadHeap, "HeapModuleThreadHeap");
  }
  ~HeapModule() { Unload(); }
  void Unload() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  bool Loaded() const { return module_ && alloc && free && realloc && state && threadHeap; }

  void* (*alloc)(size_t) = nullptr;
  void (*free)(void*) = nullptr;
  void* (*realloc)(void*, size_t) = nullptr;
  void* (*state)() = nullptr;
  KMThreadHeap* (*threadHeap)() = nullptr;

 private:
  template <class F>
  void Bind(F& function, const char* name) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
};

bool Registered(uint32_t threadId) {
  KMThreadHeap* main = KMHeap::State()->mainHeap;
  EnterCriticalSection(&main->lock);
  const bool found = FindThreadHeap(KMHeap::State(), threadId) != nullptr;
  LeaveCriticalSection(&main->lock);
  return found;
}

TEST(HeapModules, SecondModuleJoinsTheState) {
  const LONG uses = KMHeap::State()->useCount;
  {
    HeapModule module;
    ASSERT_TRUE(module.Loaded());
    EXPECT_EQ(module.state(), (void*)KMHeap::State());
    EXPECT_EQ(KMHeap::State()->useCount, uses + 1);
  }
  EXPECT_EQ(KMHeap::State()->useCount, uses) << "the unloaded module left the state";
  void* p = KMAlloc(64);
  EXPECT_EQ(KMBlockKindOf(p), KMBlockSmall) << "the state lives on";
  KMFree(p);
}

TEST(HeapModules, BlocksCrossBetweenModules) {
  HeapModule module;
  ASSERT_TRUE(module.Loaded());
  for (size_t size : {1u, 24u, 300u, 1052u, 1053u, 70000u}) {
    char* fromModule = (char*)module.alloc(size);
    ASSERT_NE(fromModule, nullptr);
    std::memset(fromModule, 0x5A, size);
    char* fromProgram = (char*)KMAlloc(size);
    ASSERT_NE(fromProgram, nullptr);
    std::memset(fromProgram, 0xA5, size);
    EXPECT_EQ(KMBlockKindOf(fromModule), KMBlockKindOf(fromProgram)) << size;
    fromModule = (char*)KMRealloc(fromModule, size + 10);  // the program reshapes the module's block
    ASSERT_NE(fromModule, nullptr);
    EXPECT_EQ(fromModule[size - 1], 0x5A);
    KMFree(fromModule);
    fromProgram = (char*)module.realloc(fromProgram, size + 10);
    ASSERT_NE(fromProgram, nullptr);
    EXPECT_EQ((uint8_t)fromProgram[size - 1], 0xA5);
    module.free(fromProgram);
  }
  // One thread has one heap, whichever module asks.
  KMFree(KMAlloc(8));
  module.free(module.alloc(8));
  EXPECT_NE(module.threadHeap(), nullptr);
  EXPECT_EQ(module.threadHeap(), KMHeap::ThreadHeap(false));
}

TEST(HeapModules, ThreadHeapLeavesWhenBothModulesLetGo) {
  HeapModule module;
  ASSERT_TRUE(module.Loaded());
  DWORD threadId = 0;
  void* fromModule = nullptr;
  void* fromProgram = nullptr;
  ASSERT_TRUE(orvn::test::RunOnPlainThread([&] {
    threadId = GetCurrentThreadId();
    fromModule = module.alloc(40);
    fromProgram = KMAlloc(40);
    std::memset(fromModule, 1, 40);
    std::memset(fromProgram, 2, 40);
  }));
  EXPECT_FALSE(Registered(threadId));
  EXPECT_EQ(PageOf(fromModule)->owner, KMHeap::State()->mainHeap);
  EXPECT_EQ(((uint8_t*)fromModule)[39], 1);
  EXPECT_EQ(((uint8_t*)fromProgram)[39], 2);
  module.free(fromProgram);
  KMFree(fromModule);
}

TEST(HeapModules, UnloadedModuleLetsGoOfLiveThreadsHeaps) {
  HeapModule module;
  ASSERT_TRUE(module.Loaded());
  KMThreadHeap* heap = nullptr;
  void* block = nullptr;
  orvn::test::ParkedThread thread([&] {
    block = module.alloc(40);
    KMFree(KMAlloc(40));
    heap = KMHeap::ThreadHeap(false);
  });
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->refs, 2) << "one reference for each module";
  module.Unload();
  EXPECT_EQ(heap->refs, 1) << "the library's reference went with it";
  EXPECT_TRUE(thread.Do([&] { KMFree(block); }));
  const DWORD threadId = thread.Id();
  EXPECT_TRUE(thread.Finish());
  EXPECT_FALSE(Registered(threadId)) << "the heap was merged when its thread ended";
}

TEST(HeapModules, BlockOfAnUnloadedModuleIsFreedByTheProgram) {
  void* p = nullptr;
  {
    HeapModule module;
    ASSERT_TRUE(module.Loaded());
    p = module.alloc(200);
    std::memset(p, 7, 200);
  }
  EXPECT_EQ(((uint8_t*)p)[199], 7);
  KMFree(p);
}

// The probe program runs as a child whose process id is known before it starts, so that the
// names of its allocator state can be taken away from it first.
std::string StateName(DWORD processId, char first) {
  char name[64];
  std::snprintf(name, sizeof name, "%c.kmrt.mks.--.2.0.%X", first, (unsigned)processId);
  return name;
}

enum class Interference {
  None,
  MutexNameTaken,
  MappingNameTaken,
  MutexHeld,
  ForgedView,
  MappingOfTheUser,        // made as the allocator makes it: the user's, nobody else's
  MappingOfAnotherOwner,   // the user may use it, but a group owns it
  MappingOpenToEveryone,   // the user's, without a DACL
};

// A security descriptor for a mapping made before the child: owner and DACL as a case needs.
class MappingSecurity {
 public:
  MappingSecurity(Interference interference) {
    HANDLE token = nullptr;
    DWORD size = 0;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    GetTokenInformation(token, TokenUser, user_, sizeof user_, &size);
    CloseHandle(token);
    PSID user = ((TOKEN_USER*)user_)->User.Sid;
    size = sizeof group_;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, group_, &size);
    auto* acl = (ACL*)acl_;
    InitializeAcl(acl, sizeof acl_, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user);
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    const bool openToEveryone = interference == Interference::MappingOpenToEveryone;
    SetSecurityDescriptorDacl(&descriptor_, TRUE, openToEveryone ? nullptr : acl, FALSE);
    SetSecurityDescriptorOwner(&descriptor_, interference == Interference::MappingOfAnotherOwner ? group_ : user, FALSE);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  alignas(DWORD) unsigned char user_[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  alignas(DWORD) unsigned char group_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

struct ModeCase {
  const char* name;
  Interference interference;
  const char* argument;  // the probe's mode
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AllocatorMode : public ::testing::TestWithParam<ModeCase> {};

DWORD WINAPI HoldMutex(void* arg) {
  auto** handles = (HANDLE*)arg;  // {mutex, release event, held event}
  WaitForSingleObject(handles[0], 5000);
  SetEvent(handles[2]);
  WaitForSingleObject(handles[1], 30000);
  ReleaseMutex(handles[0]);
  return 0;
}

TEST_P(AllocatorMode, ChildRunsInTheExpectedMode) {
  const ModeCase& c = GetParam();
  const std::wstring probe = orvn::test::ExecutableFolder() + L"kmrt_heap_probe.exe";
  orvn::test::ChildProcess child;
  ASSERT_TRUE(child.Start(probe, std::wstring(c.argument, c.argument + std::strlen(c.argument)), {.suspended = true}));
  HANDLE blocker = nullptr;
  HANDLE holder = nullptr;
  HANDLE holderHandles[3] = {};
  void* forged = nullptr;
  switch (c.interference) {
    case Interference::None: break;
    case Interference::MutexNameTaken:
      blocker = CreateEventA(nullptr, TRUE, FALSE, StateName(child.ProcessId(), 's').c_str());
      break;
    case Interference::MappingNameTaken:
      blocker = CreateEventA(nullptr, TRUE, FALSE, StateName(child.ProcessId(), 'm').c_str());
      break;
    case Interference::MutexHeld:
      holderHandles[0] = blocker = CreateMutexA(nullptr, FALSE, StateName(child.ProcessId(), 's').c_str());
      holderHandles[1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      holderHandles[2] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      holder = CreateThread(nullptr, 0, HoldMutex, holderHandles, 0, nullptr);
      // The child starts once the mutex is held.
      EXPECT_EQ(WaitForSingleObject(holderHandles[2], 30000), WAIT_OBJECT_0);
      break;
    case Interference::ForgedView:
      // A mapping of the right name whose recorded address is no view of it in the child.
      blocker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedState),
                                   StateName(child.ProcessId(), 'm').c_str());
      if (blocker && (forged = MapViewOfFile(blocker, FILE_MAP_WRITE, 0, 0, sizeof(SharedState))))
        ((SharedState*)forged)->view = (void*)(uintptr_t)0x7FFE0000;
      break;
    case Interference::MappingOfTheUser:
    case Interference::MappingOfAnotherOwner:
    case Interference::MappingOpenToEveryone: {
      // A mapping of the right name with an empty view word, as a first module would find it.
      MappingSecurity security(c.interference);
      blocker = CreateFileMappingA(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                   sizeof(SharedState), StateName(child.ProcessId(), 'm').c_str());
      break;
    }
  }
  if (c.interference != Interference::None) {
    EXPECT_NE(blocker, nullptr);
  }
  child.Resume();
  EXPECT_TRUE(child.Wait(30000));
  EXPECT_EQ(child.ExitCode(), 0u) << "1: wrong mode, 2: a memory function failed, 3: wrong teardown";
  if (holder) {
    SetEvent(holderHandles[1]);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(holderHandles[1]);
    CloseHandle(holderHandles[2]);
  }
  if (forged) UnmapViewOfFile(forged);
  if (blocker) CloseHandle(blocker);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocatorMode,
    ::testing::Values(ModeCase{"shared_state", Interference::None, "small"},
                      ModeCase{"mutex_name_taken", Interference::MutexNameTaken, "large"},
                      ModeCase{"mapping_name_taken", Interference::MappingNameTaken, "large"},
                      ModeCase{"mutex_held_by_another", Interference::MutexHeld, "large"},
                      ModeCase{"recorded_view_is_foreign", Interference::ForgedView, "large"},
                      ModeCase{"mapping_made_by_the_user_is_joined", Interference::MappingOfTheUser, "small"},
                      ModeCase{"mapping_of_another_owner", Interference::MappingOfAnotherOwner, "large"},
                      ModeCase{"mapping_open_to_everyone", Interference::MappingOpenToEveryone, "large"},
                      ModeCase{"last_module_tears_the_state_down", Interference::None, "teardown"},
                      ModeCase{"live_thread_heap_keeps_the_state", Interference::None, "teardown-live"},
                      ModeCase{"threads_go_on_through_the_programs_exit", Interference::None, "exit-busy"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
