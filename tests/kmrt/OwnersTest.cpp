// The resource owners and the simple COM object base: what each closes or releases, and when.
#include <gtest/gtest.h>

#include <utility>

#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

namespace {

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandle, ClosesWhatItHoldsOnResetAndDestruction) {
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
  EXPECT_EQ(assigned.Release(), event);
  EXPECT_FALSE(assigned);
  EXPECT_TRUE(IsOpenHandle(event));
  CloseHandle(event);
}

TEST(UniqueKey, ReceiveClosesTheHeldKeyFirst) {
  KMUniqueKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
  const HKEY first = key.Get();
  ASSERT_EQ(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  HKEY* place = key.Receive();
  EXPECT_EQ(*place, nullptr);
  EXPECT_NE(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
}

// A counted object with a destruction flag, on the simple COM object base.
class Counted final : public KMSimpleComObject<Counted, IClassFactory, IID_IClassFactory> {
 public:
  static Counted* Create(bool* destroyed) { return new Counted(destroyed); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  ULONG Count() {
    AddRef();
    return Release();
  }

 private:
  friend KMSimpleComObject;
  explicit Counted(bool* destroyed) : KMSimpleComObject(1), destroyed_(destroyed) {}
  ~Counted() { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(SimpleComObject, AnswersItsInterfaceAndIUnknownOnly) {
  bool destroyed = false;
  auto object = KMComRef<Counted>::Adopt(Counted::Create(&destroyed));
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
  EXPECT_EQ(object->Count(), 1u);
  object.Reset();
  EXPECT_TRUE(destroyed);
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
    KMComRef<Counted> shared = KMComRef<Counted>::Share(first.Get());
    EXPECT_EQ(first->Count(), 3u);
  }
  EXPECT_EQ(first->Count(), 1u);
  Counted* detached = first.Detach();
  EXPECT_FALSE(first);
  EXPECT_FALSE(destroyed);
  KMComRef<Counted> again;
  again.Attach(detached);
  EXPECT_EQ(again->Count(), 1u);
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
  EXPECT_EQ(object->Count(), 2u);
  KMComRef<IDispatch> none;
  EXPECT_EQ(object.As(IID_IDispatch, none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(KMComRef<Counted>().As(IID_IUnknown, unknown), E_POINTER);
  unknown.Reset();
  EXPECT_EQ(object->Count(), 1u);
}

}  // namespace
