// Object identity and lifetime of the COM framework: interface tables, reference counts, the
// class operations after the interface methods, and IDispatch tear-offs.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "testbeds/com_probes/ProbeObjects.h"
#include "kmrt/KMMemory.h"
#include "platform/appmodule/AppModule.h"

namespace {

// Members of IProbe after IUnknown (IProbeDual has the same after IDispatch).
constexpr size_t kProbeMembers = 20;

// Index of a virtual function in its vtable, from a g++ pointer to member (1 + byte offset).
template <class PointerToMember>
size_t SlotOf(PointerToMember member) {
  uintptr_t raw = 0;
  std::memcpy(&raw, &member, sizeof(raw));
  return (raw - 1) / sizeof(void*);
}

// References owned by a test, released at its end.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }
  void** putVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

bool IsRuntimeBlock(const void* block) {
  const KMBlockKind kind = KMBlockKindOf(block);
  return kind == KMBlockSmall || kind == KMBlockProcessHeap;
}

template <class Object, class Interface>
Ref<Interface> Make() {
  Interface* raw = nullptr;
  EXPECT_EQ(S_OK, Object::CreateInstance(&raw));
  return Ref<Interface>(raw);
}

class ComObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    liveAtStart_ = g_liveProbes;
    locksAtStart_ = AppModule::Instance().LockCount();
  }
  void TearDown() override {
    EXPECT_EQ(liveAtStart_, g_liveProbes) << "every probe object is destroyed";
    EXPECT_EQ(locksAtStart_, AppModule::Instance().LockCount()) << "every module lock is given back";
  }

  LONG liveAtStart_ = 0;
  LONG locksAtStart_ = 0;
};

TEST_F(ComObjectTest, ClassOperationsFollowTheInterfaceMethods) {
  EXPECT_EQ(3 + kProbeMembers, SlotOf(&ComObjectSlots<IProbe>::DeleteThis));
  EXPECT_EQ(4 + kProbeMembers, SlotOf(&ComObjectSlots<IProbe>::GetInterfaceMap));
  EXPECT_EQ(5 + kProbeMembers, SlotOf(&ComObjectSlots<IProbe>::SetRefCount));
  EXPECT_EQ(7 + kProbeMembers, SlotOf(&ComObjectSlots<IProbeDual>::DeleteThis));
  EXPECT_EQ(9 + kProbeMembers, SlotOf(&ComObjectSlots<IProbeDual>::SetRefCount));
  // No destructor slots: the most derived class's vtable ends with the class operations.
  EXPECT_EQ(SlotOf(&ComObjectSlots<IProbe>::DeleteThis), SlotOf(&PlainProbe::DeleteThis));
}

TEST_F(ComObjectTest, ObjectIsVtableThenCountThenFields) {
  PlainProbe* probe = PlainProbe::New();
  ASSERT_NE(nullptr, probe);
  EXPECT_EQ(0, probe->RefCount()) << "a new object starts at count 0";
  const LONG* count = reinterpret_cast<const LONG*>(reinterpret_cast<const char*>(probe) + sizeof(void*));
  probe->AddRef();
  EXPECT_EQ(1, *count);
  EXPECT_TRUE(IsRuntimeBlock(probe)) << "object memory comes from KMAlloc";
  EXPECT_EQ(0u, probe->Release());
}

TEST_F(ComObjectTest, QueryInterfaceAnswersFromTheTable) {
  struct Case {
    const IID* iid;
    HRESULT expected;
  };
  const Case dualCases[] = {
      {&IID_IUnknown, S_OK}, {&IID_IProbeDual, S_OK}, {&IID_IDispatch, S_OK}, {&IID_IProbe, E_NOINTERFACE},
      {&IID_IStream, E_NOINTERFACE}};
  Ref<IProbeDual> dual = Make<DualProbe, IProbeDual>();
  for (const Case& c : dualCases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, dual->QueryInterface(*c.iid, &out));
    if (c.expected == S_OK) {
      EXPECT_EQ(static_cast<void*>(dual.get()), out) << "every face of a dual object is its start";
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(nullptr, out);
    }
  }
  EXPECT_EQ(E_POINTER, dual->QueryInterface(IID_IUnknown, nullptr));
  EXPECT_EQ(1, static_cast<DualProbe*>(dual.get())->RefCount());
}

TEST_F(ComObjectTest, QueryInterfaceOverATableChecksItsArguments) {
  const InterfaceMapEntry map[] = {{&IID_IProbe, 0, kInterfaceEntryPlain}, {nullptr, 0, 0}};
  void* out = nullptr;
  EXPECT_EQ(E_INVALIDARG, InterfaceMapQuery(nullptr, map, IID_IUnknown, &out));
  int object = 0;
  EXPECT_EQ(E_INVALIDARG, InterfaceMapQuery(&object, nullptr, IID_IUnknown, &out));
  EXPECT_EQ(E_POINTER, InterfaceMapQuery(&object, map, IID_IUnknown, nullptr));
}

TEST_F(ComObjectTest, SecondFaceSharesIdentityAndCount) {
  TaggedProbe* object = TaggedProbe::New();
  ASSERT_NE(nullptr, object);
  object->AddRef();
  IUnknown* start = static_cast<IProbe*>(object);
  IProbeTag* tag = nullptr;
  ASSERT_EQ(S_OK, start->QueryInterface(IID_IProbeTag, reinterpret_cast<void**>(&tag)));
  EXPECT_EQ(static_cast<IProbeTag*>(object), tag);
  EXPECT_NE(static_cast<void*>(start), static_cast<void*>(tag));
  EXPECT_EQ(2, object->RefCount());

  IUnknown* fromTag = nullptr;
  ASSERT_EQ(S_OK, tag->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromTag)));
  EXPECT_EQ(start, fromTag) << "IUnknown through the second face is the object start";
  IProbe* probeFromTag = nullptr;
  ASSERT_EQ(S_OK, tag->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&probeFromTag)));
  EXPECT_EQ(static_cast<IProbe*>(object), probeFromTag);
  EXPECT_EQ(4, object->RefCount());
  EXPECT_EQ(5u, tag->AddRef()) << "the face's AddRef counts on the object";
  EXPECT_EQ(5, object->RefCount());
  LONG value = 0;
  EXPECT_EQ(S_OK, tag->Tag(&value));
  EXPECT_EQ(0x7A6, value);

  EXPECT_EQ(4u, tag->Release());
  probeFromTag->Release();
  fromTag->Release();
  tag->Release();
  EXPECT_EQ(0u, start->Release());
}

TEST_F(ComObjectTest, LastReleaseDestroysTheObject) {
  const LONG before = g_liveProbes;
  IProbe* probe = nullptr;
  ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&probe));
  EXPECT_EQ(before + 1, g_liveProbes);
  EXPECT_EQ(2u, probe->AddRef());
  EXPECT_EQ(1u, probe->Release());
  EXPECT_EQ(before + 1, g_liveProbes);
  EXPECT_EQ(0u, probe->Release());
  EXPECT_EQ(before, g_liveProbes);
}

TEST_F(ComObjectTest, DeleteThisWithKeepBitLeavesTheMemory) {
  PlainProbe* probe = PlainProbe::New();
  ASSERT_NE(nullptr, probe);
  const LONG live = g_liveProbes;
  EXPECT_EQ(static_cast<void*>(probe), probe->DeleteThis(kDeleteFreeMemory | kDeleteKeepMemory));
  EXPECT_EQ(live - 1, g_liveProbes) << "the destructor ran";
  EXPECT_TRUE(IsRuntimeBlock(probe)) << "the block is still allocated";
  KMFree(probe);
}

TEST_F(ComObjectTest, SetRefCountAndInterfaceMap) {
  PlainProbe* probe = PlainProbe::New();
  ASSERT_NE(nullptr, probe);
  probe->SetRefCount(7);
  EXPECT_EQ(7, probe->RefCount());
  probe->SetRefCount(1);
  const InterfaceMapEntry* map = probe->GetInterfaceMap();
  ASSERT_NE(nullptr, map);
  EXPECT_TRUE(IsEqualIID(IID_IProbe, *map[0].iid));
  EXPECT_EQ(0u, map[0].offset);
  EXPECT_EQ(kInterfaceEntryPlain, map[0].kind);
  EXPECT_EQ(nullptr, map[1].iid) << "a plain class lists no IDispatch";

  const InterfaceMapEntry* dualMap = DualProbe::InterfaceMap();
  EXPECT_TRUE(IsEqualIID(IID_IProbeDual, *dualMap[0].iid));
  EXPECT_TRUE(IsEqualIID(IID_IDispatch, *dualMap[1].iid)) << "IDispatch after the dual interface";
  EXPECT_EQ(0u, dualMap[1].offset);
  EXPECT_EQ(nullptr, dualMap[2].iid);
  probe->Release();
}

TEST_F(ComObjectTest, TearOffFaceForwardsToTheOwner) {
  Ref<IProbe> probe = Make<PlainProbe, IProbe>();
  auto* object = static_cast<PlainProbe*>(probe.get());
  const LONG locks = AppModule::Instance().LockCount();

  Ref<IDispatch> face;
  ASSERT_EQ(S_OK, probe->QueryInterface(IID_IDispatch, face.putVoid()));
  EXPECT_NE(static_cast<void*>(probe.get()), static_cast<void*>(face.get()));
  EXPECT_EQ(2, object->RefCount()) << "the face's reference is the owner's";
  EXPECT_EQ(locks + 1, AppModule::Instance().LockCount()) << "a live tear-off holds a module lock";

  Ref<IUnknown> identity;
  ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, identity.putVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(probe.get()), identity.get());
  EXPECT_EQ(4u, face->AddRef());
  EXPECT_EQ(3u, face->Release());

  Ref<IDispatch> again;
  ASSERT_EQ(S_OK, face->QueryInterface(IID_IDispatch, again.putVoid()));
  EXPECT_EQ(face.get(), again.get()) << "an owner keeps one tear-off";
  EXPECT_EQ(locks + 1, AppModule::Instance().LockCount());

  UINT count = 0;
  EXPECT_EQ(S_OK, face->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(E_POINTER, face->GetTypeInfoCount(nullptr));
}

TEST_F(ComObjectTest, TearOffIsFreedWithItsOwner) {
  const LONG locks = AppModule::Instance().LockCount();
  IProbe* probe = nullptr;
  ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&probe));
  IDispatch* face = nullptr;
  ASSERT_EQ(S_OK, probe->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&face)));
  EXPECT_EQ(1u, probe->Release());
  EXPECT_EQ(locks + 1, AppModule::Instance().LockCount());
  EXPECT_EQ(0u, face->Release()) << "the last reference may be the one taken through the face";
  EXPECT_EQ(locks, AppModule::Instance().LockCount());
}

TEST_F(ComObjectTest, ConcurrentRequestsShareOneTearOff) {
  Ref<IProbe> probe = Make<PlainProbe, IProbe>();
  const LONG locks = AppModule::Instance().LockCount();
  constexpr int kThreads = 8;
  std::vector<IDispatch*> faces(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { probe->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&faces[i])); });
  }
  for (std::thread& thread : threads) thread.join();
  for (IDispatch* face : faces) {
    EXPECT_EQ(faces[0], face);
    face->Release();
  }
  EXPECT_EQ(locks + 1, AppModule::Instance().LockCount()) << "losers of the race were freed";
}

TEST_F(ComObjectTest, TearOffCreateAnswersItsInnerUnknownAndFace) {
  Ref<IProbe> probe = Make<PlainProbe, IProbe>();
  const LONG locks = AppModule::Instance().LockCount();
  EXPECT_EQ(E_POINTER, DispatchTearOff::Create(probe.get(), ProbeHolder(), IID_IUnknown, nullptr));

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, DispatchTearOff::Create(probe.get(), ProbeHolder(), IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(locks, AppModule::Instance().LockCount()) << "a failed create gives its lock back";

  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, DispatchTearOff::Create(probe.get(), ProbeHolder(), IID_IUnknown, reinterpret_cast<void**>(&inner)));
  auto* tearOff = static_cast<DispatchTearOff*>(inner);
  EXPECT_EQ(1, tearOff->OwnCount());
  EXPECT_EQ(locks + 1, AppModule::Instance().LockCount());
  IDispatch* face = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&face)));
  EXPECT_EQ(tearOff->Face(), face);
  EXPECT_EQ(2, static_cast<PlainProbe*>(probe.get())->RefCount()) << "the face AddRefs the owner";
  EXPECT_EQ(1, tearOff->OwnCount());
  face->Release();
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(locks, AppModule::Instance().LockCount());
}

TEST_F(ComObjectTest, DualObjectAnswersIDispatchItself) {
  Ref<IProbeDual> dual = Make<DualProbe, IProbeDual>();
  const LONG locks = AppModule::Instance().LockCount();
  Ref<IDispatch> dispatch;
  ASSERT_EQ(S_OK, dual->QueryInterface(IID_IDispatch, dispatch.putVoid()));
  EXPECT_EQ(static_cast<IDispatch*>(dual.get()), dispatch.get());
  EXPECT_EQ(locks, AppModule::Instance().LockCount()) << "no tear-off for a dual object";
  UINT count = 0;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
}

}  // namespace
