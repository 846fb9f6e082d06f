// The slot of per-thread records: a record stored in it is freed, with its pending objects
// released and its handles closed, when its thread ends or when the slot is freed.
#include <gtest/gtest.h>
#include <windows.h>

#include "kmrt/KMThreadRecordSlot.h"
#include "kmrt/KMThreadSlots.h"
#include "tests/kmrt/TestThreads.h"

namespace {

// Counts its references; the test holds the first one.
class Counted : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&count); }
  LONG count = 1;
};

// Stores a record holding an event and one reference to `object` in the calling thread's cell.
bool StoreRecord(Counted& object) {
  KMThreadRecord* record = KMNewThreadRecord();
  if (!record) return false;
  record->handles[0].Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  object.AddRef();
  return record->pending.Push(&object) && KMSetThreadSlot(KMThreadRecordSlot(), record);
}

TEST(ThreadRecordSlot, RecordsAreFreedAtThreadEndAndWhenTheSlotIsFreed) {
  KMAllocThreadRecordSlot();
  ASSERT_NE(KMThreadRecordSlot(), KMNoThreadSlot);

  Counted endsWithThread;
  bool stored = false;
  ASSERT_TRUE(orvn::test::RunOnPlainThread([&] { stored = StoreRecord(endsWithThread); }));
  ASSERT_TRUE(stored);
  EXPECT_EQ(endsWithThread.count, 1) << "the pending object was released when the thread ended";

  Counted endsWithSlot;
  orvn::test::ParkedThread parked;
  ASSERT_TRUE(parked.Do([&] { stored = StoreRecord(endsWithSlot); }));
  ASSERT_TRUE(stored);
  EXPECT_EQ(endsWithSlot.count, 2);
  KMFreeThreadRecordSlot();
  EXPECT_EQ(endsWithSlot.count, 1) << "freeing the slot frees the records of live threads";
  EXPECT_EQ(KMThreadRecordSlot(), KMNoThreadSlot);
}

}  // namespace
