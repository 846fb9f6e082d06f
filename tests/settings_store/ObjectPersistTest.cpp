// The persisters of objects by class id: looked up by class id in sorted order, holding one
// reference each until the registry goes.
#include <gtest/gtest.h>

#include <vector>

#include "settings_store/ObjectPersistRegistry.h"
#include "tests/settings_store/RegistryTestSupport.h"

namespace {

using namespace orvn::test;

// A persister that records what it was asked and answers `result`.
class RecordingPersister final : public ObjectPersister {
 public:
  explicit RecordingPersister(HRESULT result = S_OK) : result_(result) {}
  // Answers for IUnknown alone. Any other interface clears `*out` and leaves the count as it was,
  // so a refused query can't disturb the reference counts the tests check.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Counts down without deleting, because the tests keep their persisters as locals. That also
  // lets them read `refs_` after a registry has let go.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Load(const CLSID* classId, ICabItem*, IUnknown** out) override {
    // Recorded before the answer is given, so a call that ends in failure is still seen.
    seen_.push_back(*classId);
    if (out) *out = nullptr;
    return result_;
  }
  HRESULT STDMETHODCALLTYPE Save(const CLSID* classId, IUnknown*, ICabItem*) override {
    seen_.push_back(*classId);
    return result_;
  }
  // Starts at 0, not the usual 1, so the number is just the references the registry holds.
  ULONG refs_ = 0;
  std::vector<CLSID> seen_;

 private:
  HRESULT result_;
};

// {00000000-0000-0000-0000-0000000000xx} and variants in the first bytes.
CLSID Id(uint8_t last, uint32_t first = 0) {
  // Value initialisation zeroes the other bytes, so two ids differ only where the arguments do.
  CLSID id{};
  id.Data1 = first;
  id.Data4[7] = last;
  return id;
}

TEST(ObjectPersistRegistry, EachClassIdReachesItsPersister) {
  ObjectPersistRegistry registry;
  RecordingPersister a, b, c;
  // Registered out of order; the byte order of Data1 puts 0x100 after 0x1 in memory order.
  ASSERT_TRUE(registry.RegisterForTest(Id(3), &c));
  ASSERT_TRUE(registry.RegisterForTest(Id(1), &a));
  ASSERT_TRUE(registry.RegisterForTest(Id(1, 0x100), &b));
  IUnknown* object = nullptr;
  EXPECT_TRUE(registry.LoadObject(Id(1), nullptr, &object));
  EXPECT_TRUE(registry.SaveObject(Id(1, 0x100), nullptr, nullptr));
  EXPECT_TRUE(registry.LoadObject(Id(3), nullptr, &object));
  // Id(2) lies between two registered ids, and Id(1, 0x200) differs from a registered one in Data1
  // alone, so a near match must not be taken for a hit.
  EXPECT_FALSE(registry.LoadObject(Id(2), nullptr, &object));
  EXPECT_FALSE(registry.SaveObject(Id(1, 0x200), nullptr, nullptr));
  // Still one call for each persister after the two misses, so a failed lookup asks nobody.
  ASSERT_EQ(a.seen_.size(), 1u);
  EXPECT_TRUE(IsEqualCLSID(a.seen_[0], Id(1)));
  ASSERT_EQ(b.seen_.size(), 1u);
  EXPECT_TRUE(IsEqualCLSID(b.seen_[0], Id(1, 0x100)));
  EXPECT_EQ(c.seen_.size(), 1u);
}

TEST(ObjectPersistRegistry, APersistersFailureIsAFailedOperation) {
  ObjectPersistRegistry registry;
  // S_FALSE is non-zero but still a success code, so a plain comparison with S_OK would wrongly
  // report `quiet` as failed.
  RecordingPersister failing(E_FAIL), quiet(S_FALSE);
  ASSERT_TRUE(registry.RegisterForTest(Id(1), &failing));
  ASSERT_TRUE(registry.RegisterForTest(Id(2), &quiet));
  IUnknown* object = nullptr;
  EXPECT_FALSE(registry.LoadObject(Id(1), nullptr, &object));
  EXPECT_FALSE(registry.SaveObject(Id(1), nullptr, nullptr));
  EXPECT_TRUE(registry.SaveObject(Id(2), nullptr, nullptr));  // any success code
}

TEST(ObjectPersistRegistry, HoldsOneReferenceUntilItGoes) {
  // Declared outside the block so that they outlive the registry, which releases them when it is
  // destroyed.
  RecordingPersister first, second;
  {
    ObjectPersistRegistry registry;
    ASSERT_TRUE(registry.RegisterForTest(Id(1), &first));
    EXPECT_EQ(first.refs_, 1u);
    ASSERT_TRUE(registry.RegisterForTest(Id(1), &second));  // replaces
    EXPECT_EQ(first.refs_, 0u);
    EXPECT_EQ(second.refs_, 1u);
    ASSERT_TRUE(registry.RegisterForTest(Id(2), &first));
    ASSERT_TRUE(registry.RegisterForTest(Id(2), nullptr));  // unregisters
    EXPECT_EQ(first.refs_, 0u);
    IUnknown* object = nullptr;
    EXPECT_FALSE(registry.LoadObject(Id(2), nullptr, &object));
    // Leaves `first` under Id(3) and `second` under Id(1), so the destructor has a reference to
    // give back on both.
    registry.RegisterForTest(Id(3), &first);
  }
  EXPECT_EQ(first.refs_, 0u);
  EXPECT_EQ(second.refs_, 0u);
}

// Uses the shared registry from Get(), while the tests above register in local ones, so their
// persisters don't show up here.
TEST(ObjectPersistRegistry, TheProgramRegistersNothing) {
  IUnknown* object = nullptr;
  EXPECT_FALSE(ObjectPersistRegistry::Get().LoadObject(Id(1), nullptr, &object));
  EXPECT_FALSE(ObjectPersistRegistry::Get().SaveObject(IID_IUnknown, nullptr, nullptr));
}

}  // namespace
