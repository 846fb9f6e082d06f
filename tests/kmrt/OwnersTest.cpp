// The resource owners and the simple COM object base: what each closes or releases, and when.
#include <gtest/gtest.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

namespace {

// GetHandleInformation fails for a value that names no open handle in this process, so a closed
// handle reads as false. The answer holds only until a new handle reuses the value, so no handle
// is created between a close and this question.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandle, ClosesWhatItHoldsOnResetAndDestruction) {
  // Both events exist before the owner does. Had the second been created after the first was
  // closed, it could have received the same handle value and made the closed one look open.
  HANDLE first = NewEvent();
  HANDLE second = NewEvent();
  ASSERT_TRUE(IsOpenHandle(first) && IsOpenHandle(second));
  {
    KMUniqueHandle owner(first);
    EXPECT_TRUE(owner);
    owner.Reset(second);
    EXPECT_FALSE(IsOpenHandle(first));
    EXPECT_EQ(owner.Get(), second);
  }
  EXPECT_FALSE(IsOpenHandle(second));
}

TEST(UniqueHandle, InvalidHandleValueCountsAsNone) {
  KMUniqueHandle owner(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(owner);
  // INVALID_HANDLE_VALUE, which CreateFileW returns on failure, is turned into null both here and
  // in Reset, so a holder has one empty state to test for.
  EXPECT_EQ(owner.Get(), nullptr);
  owner.Reset(INVALID_HANDLE_VALUE);
  EXPECT_EQ(owner.Get(), nullptr);
}

TEST(UniqueHandle, ReleaseGivesTheHandleUpAndMoveHandsItOver) {
  HANDLE event = NewEvent();
  KMUniqueHandle source(event);
  KMUniqueHandle target(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(target.Get(), event);
  KMUniqueHandle assigned;
  assigned = std::move(target);
  EXPECT_EQ(assigned.Get(), event);
  // Release returns the handle without closing it, so the event is still open afterwards and the
  // test has to close it itself.
  EXPECT_EQ(assigned.Release(), event);
  EXPECT_FALSE(assigned);
  EXPECT_TRUE(IsOpenHandle(event));
  CloseHandle(event);
}

TEST(UniqueKey, ReceiveClosesTheHeldKeyFirst) {
  KMUniqueKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
  const HKEY first = key.Get();
  // With its outputs null, this query serves as a probe: it succeeds for an open key and fails for
  // a closed one.
  ASSERT_EQ(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Receive hands out the address of the owner's slot for an API to fill. The held key is closed
  // and the slot nulled first; otherwise the new key would overwrite the old one and leak it.
  HKEY* place = key.Receive();
  EXPECT_EQ(*place, nullptr);
  EXPECT_NE(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
}

// Whether the pages at `address` are given back to the system. Blocks of several megabytes get a
// region of their own from every allocator here, which their free releases.
bool IsReleased(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

// One template yields a function of the same signature for each owner type, so owners that are
// unrelated types fit in one table as plain function pointers.
template <class Owner>
void OwnUntilScopeEnds(void* block) {
  // The owner takes over the block here, and its destructor at the closing brace is what frees it.
  Owner owner(static_cast<typename Owner::Type>(block));
  EXPECT_TRUE(owner);
}

struct MemoryOwnerCase {
  const char* name;
  void* (*allocate)(size_t bytes);
  void (*own)(void* block);
};
// Each row pairs an allocator with the owner whose free function must match it. The lambdas
// capture nothing, which lets them convert to function pointers.
const MemoryOwnerCase kMemoryOwners[] = {
    {"LocalAlloc", [](size_t bytes) -> void* { return LocalAlloc(LMEM_FIXED, bytes); },
     OwnUntilScopeEnds<KMUniqueLocalMem<>>},
    {"CoTaskMemAlloc", [](size_t bytes) { return CoTaskMemAlloc(bytes); }, OwnUntilScopeEnds<KMUniqueCoTaskMem<>>},
    {"KMAlloc", [](size_t bytes) { return KMAlloc(bytes); }, OwnUntilScopeEnds<KMUniqueBlock<>>},
};

TEST(UniqueMemory, EachOwnerGivesItsBlockBackToItsAllocator) {
  // 8u << 20 is 8,388,608 bytes, large enough for the region of its own that IsReleased relies on.
  // A small block would share a heap region that stays in use after the free.
  constexpr size_t kBytes = 8u << 20;
  for (const MemoryOwnerCase& c : kMemoryOwners) {
    void* block = c.allocate(kBytes);
    ASSERT_NE(block, nullptr) << c.name;
    static_cast<char*>(block)[kBytes - 1] = 1;
    EXPECT_FALSE(IsReleased(block)) << c.name;
    c.own(block);
    EXPECT_TRUE(IsReleased(block)) << c.name;
  }
}

TEST(UniqueMemory, TypedOwnerReceivesASystemAllocatedText) {
  KMUniqueLocalMem<wchar_t> text;
  // With FORMAT_MESSAGE_ARGUMENT_ARRAY the inserts are read from a DWORD_PTR array instead of a
  // va_list, hence the casts here and in the call. FORMAT_MESSAGE_ALLOCATE_BUFFER makes the buffer
  // parameter the address of a pointer, which receives a LocalAlloc block, so KMUniqueLocalMem is
  // the matching owner.
  DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(L"ab")};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     L"%1!s!-%1!s!", 0, 0, reinterpret_cast<wchar_t*>(text.Receive()), 0,
                     reinterpret_cast<va_list*>(arguments));
  // The single insert "ab" is used twice around a dash: 2 + 1 + 2 = 5 characters, not counting the
  // terminator. The copy below therefore needs 6.
  ASSERT_EQ(length, 5u);
  EXPECT_STREQ(text.Get(), L"ab-ab");
  KMUniqueCoTaskMem<wchar_t> copy(static_cast<wchar_t*>(CoTaskMemAlloc(6 * sizeof(wchar_t))));
  ASSERT_TRUE(copy);
  wcscpy(copy.Get(), text.Get());
  EXPECT_STREQ(copy.Get(), L"ab-ab");
}

TEST(UniqueWindow, DestroysItsWindowOnce) {
  // The STATIC class is registered by the system, and the HWND_MESSAGE parent makes this a
  // message-only window that never shows on screen.
  HWND window = CreateWindowExW(0, L"STATIC", L"owned", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  {
    KMUniqueWindow owner(window);
    // Both owners end at the same brace, but after the move only this one has a window to destroy.
    KMUniqueWindow moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_TRUE(IsWindow(window));
  }
  EXPECT_FALSE(IsWindow(window));
}

// GlobalFlags carries the lock count in its low bits, which GMEM_LOCKCOUNT masks out.
UINT LockCount(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

TEST(GlobalLockHold, HoldsOneLockUntilItGoesAndMovesIt) {
  // The block has to be moveable: a fixed global block keeps no lock count, and the checks below
  // would read 0 throughout.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  {
    KMGlobalLockHold hold(block);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold.Block(), block);
    EXPECT_EQ(LockCount(block), 1u);
    hold.As<char>()[0] = 'x';
    // The lock itself changes hands: moving neither locks again nor unlocks, so the count stays at
    // 1 while the source loses its pointer.
    KMGlobalLockHold moved(std::move(hold));
    EXPECT_FALSE(hold);
    EXPECT_EQ(hold.Bytes(), nullptr);
    EXPECT_EQ(LockCount(block), 1u);
    KMGlobalLockHold assigned;
    assigned = std::move(moved);
    EXPECT_EQ(*assigned.As<char>(), 'x');
    EXPECT_EQ(LockCount(block), 1u);
    assigned.Unlock();
    EXPECT_EQ(LockCount(block), 0u);
    assigned.Unlock();  // once only
    EXPECT_EQ(LockCount(block), 0u);
    // This lock is left for the destructor to give back, which brings the count from 1 to 0 after
    // the brace.
    KMGlobalLockHold again(block);
    EXPECT_EQ(LockCount(block), 1u);
  }
  EXPECT_EQ(LockCount(block), 0u);
  // The hold owns a lock and not the memory, so the block is freed here, once no lock is left.
  GlobalFree(block);
}

TEST(GlobalLockHold, NoBlockHoldsNothing) {
  KMGlobalLockHold hold(nullptr);
  EXPECT_FALSE(hold);
  EXPECT_EQ(hold.Block(), nullptr);
  EXPECT_EQ(hold.Bytes(), nullptr);
}

// A counted object with a destruction flag, on the simple COM object base.
class Counted final : public KMSimpleComObject<Counted, IClassFactory, IID_IClassFactory> {
 public:
  static Counted* Create(bool* destroyed) { return new Counted(destroyed); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  // COM offers no way to read a count, so one reference is added and dropped, and Release returns
  // what remains. The caller must hold a reference, or this Release would be the last one.
  ULONG Count() {
    AddRef();
    return Release();
  }

 private:
  // The base destroys the object through its derived type, and the friendship lets it reach the
  // private destructor. Nobody else can delete the object or put it on the stack.
  friend KMSimpleComObject;
  // The count starts at 1, a reference that belongs to whoever called Create. The tests take it
  // over with Adopt, which adds none.
  explicit Counted(bool* destroyed) : KMSimpleComObject(1), destroyed_(destroyed) {}
  ~Counted() { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(SimpleComObject, AnswersItsInterfaceAndIUnknownOnly) {
  bool destroyed = false;
  auto object = KMComRef<Counted>::Adopt(Counted::Create(&destroyed));
  // A non-null start value shows whether a call wrote the pointer: the refused query below must
  // overwrite it with null, as COM requires.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &out), S_OK);
  EXPECT_EQ(out, static_cast<IClassFactory*>(object.Get()));
  EXPECT_EQ(object->Count(), 2u);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The refused queries added nothing; only the reference adopted at the start is left.
  EXPECT_EQ(object->Count(), 1u);
  object.Reset();
  EXPECT_TRUE(destroyed);
}

// A two-faced object that reports its count changes, with an embedded part of its own identity;
// its destructor touches its own count the way a table that held it does when it is revoked.
class TwoFaced;
class EmbeddedPart final : public KMEmbeddedComObject<IPersist, IID_IPersist> {
 public:
  explicit EmbeddedPart(IUnknown* owner) : KMEmbeddedComObject(owner) {}
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = CLSID_NULL;
    return S_OK;
  }
};

class TwoFaced final
    : public KMSimpleComObject<TwoFaced, IClassFactory, IID_IClassFactory, KMComFace<IPersist, IID_IPersist>> {
 public:
  static TwoFaced* Create(int* destructions) { return new TwoFaced(destructions); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = IID_IClassFactory;
    // The interface id serves as a recognisable value, different from the CLSID_NULL of the part,
    // so a test can tell which object answered.
    return S_OK;
  }
  // Both faces derive from IUnknown, so a plain conversion of `this` would be ambiguous. The cast
  // picks the first face, the one that stands for the object's identity.
  EmbeddedPart part{static_cast<IClassFactory*>(this)};
  // Members outlive the destructor body, so a count change made inside ~TwoFaced can still be
  // appended here.
  std::vector<std::pair<LONG, bool>> changes;

 private:
  friend KMSimpleComObject;
  explicit TwoFaced(int* destructions) : KMSimpleComObject(1), destructions_(destructions) {}
  ~TwoFaced() {
    ++*destructions_;
    // A plain counter would go from 0 to 1 and back to 0 here and start a second deletion. The
    // base has to prevent that, and the destruction counter shows whether it does.
    AddRef();
    Release();
  }
  // Receives the new count and whether it went up. The starting count of 1 is not reported.
  void OnCountChanged(LONG count, bool added) { changes.emplace_back(count, added); }
  int* destructions_;
};

TEST(SimpleComObject, FurtherFacesShareOneIdentityAndCount) {
  int destructions = 0;
  TwoFaced* object = TwoFaced::Create(&destructions);
  void* unknown = nullptr;
  void* persist = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IPersist, &persist), S_OK);
  EXPECT_EQ(unknown, static_cast<IClassFactory*>(object));
  EXPECT_EQ(persist, static_cast<IPersist*>(object));
  // The faces are separate base subobjects at different addresses, which is why identity has to be
  // compared through IUnknown and not through arbitrary interface pointers.
  EXPECT_NE(unknown, persist);
  void* back = nullptr;
  ASSERT_EQ(static_cast<IPersist*>(persist)->QueryInterface(IID_IUnknown, &back), S_OK);
  EXPECT_EQ(back, unknown) << "IUnknown is the first face from every face";
  CLSID id{};
  static_cast<IPersist*>(persist)->GetClassID(&id);
  EXPECT_EQ(id, IID_IClassFactory);
  // Three successful queries on an object that starts at 1 give 2, 3 and 4, whichever face was
  // asked.
  const std::vector<std::pair<LONG, bool>> expected = {{2, true}, {3, true}, {4, true}};
  EXPECT_EQ(object->changes, expected);

  static_cast<IUnknown*>(back)->Release();
  static_cast<IUnknown*>(persist)->Release();
  static_cast<IUnknown*>(unknown)->Release();
  EXPECT_EQ(object->changes.back(), std::make_pair(LONG{1}, false));
  // The last reference goes here and takes the object with it, so the result is read from the
  // local counter and not from the object.
  object->Release();
  EXPECT_EQ(destructions, 1) << "a destructor that touches the count does not destroy twice";
}

TEST(EmbeddedComObject, OwnIdentityOwnersCount) {
  int destructions = 0;
  TwoFaced* owner = TwoFaced::Create(&destructions);
  void* face = nullptr;
  ASSERT_EQ(owner->part.QueryInterface(IID_IUnknown, &face), S_OK);
  EXPECT_EQ(face, static_cast<IPersist*>(&owner->part)) << "its IUnknown is its own";
  EXPECT_EQ(owner->part.QueryInterface(IID_IClassFactory, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  // The last entry is still the first query's step from 1 to 2, so the refused query in between
  // did not touch the count.
  EXPECT_EQ(owner->changes.back(), std::make_pair(LONG{2}, true)) << "the owner's count moved";
  // Releasing the part gives back the reference that its query took on the owner, 2 to 1. The
  // owner's own Release then destroys both.
  owner->part.Release();
  owner->Release();
  EXPECT_EQ(destructions, 1);
}

TEST(ComRef, CopiesAddAReferenceMovesAndDetachDoNot) {
  bool destroyed = false;
  auto first = KMComRef<Counted>::Adopt(Counted::Create(&destroyed));
  {
    KMComRef<Counted> copy = first;
    EXPECT_EQ(first->Count(), 2u);
    KMComRef<Counted> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(first->Count(), 2u);
    // Share adds a reference to a raw pointer that someone else owns, whereas Adopt and Attach
    // take over one that already exists. The holders are now first, moved and shared.
    KMComRef<Counted> shared = KMComRef<Counted>::Share(first.Get());
    EXPECT_EQ(first->Count(), 3u);
  }
  EXPECT_EQ(first->Count(), 1u);
  // Detach passes the one reference to the raw pointer without a Release. The object would leak if
  // `again` did not take it over below.
  Counted* detached = first.Detach();
  EXPECT_FALSE(first);
  EXPECT_FALSE(destroyed);
  KMComRef<Counted> again;
  again.Attach(detached);
  EXPECT_EQ(again->Count(), 1u);
  // Assigning an empty reference drops the held one, which is the last here, so the object is
  // destroyed at this statement.
  again = KMComRef<Counted>();
  EXPECT_TRUE(destroyed);
}

TEST(ComRef, AsQueriesIntoAnotherReferenceAndReceiveReleasesFirst) {
  bool destroyed = false;
  auto object = KMComRef<Counted>::Adopt(Counted::Create(&destroyed));
  KMComRef<IUnknown> unknown;
  EXPECT_EQ(object.As(IID_IUnknown, unknown), S_OK);
  EXPECT_EQ(object->Count(), 2u);
  EXPECT_EQ(object.As(IID_IUnknown, unknown), S_OK);  // the earlier reference is released
  // The second query adds a reference and the replaced one is released, so the count stays at 2;
  // without that release it would be 3.
  EXPECT_EQ(object->Count(), 2u);
  KMComRef<IDispatch> none;
  EXPECT_EQ(object.As(IID_IDispatch, none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(KMComRef<Counted>().As(IID_IUnknown, unknown), E_POINTER);
  unknown.Reset();
  EXPECT_EQ(object->Count(), 1u);
}

}  // namespace
