// The process's callback registrations: RefCon indexes, reuse of emptied records, removal.
#include <gtest/gtest.h>

#include "broker_host/twain/TwainCallbackRegistry.h"

namespace {

// Made-up addresses such as 0x1000 and 0x2000 that serve only as distinct identities; they must
// never be dereferenced.
TwainCallbackTarget* Target(int n) { return reinterpret_cast<TwainCallbackTarget*>(static_cast<uintptr_t>(0x1000 * n)); }

TEST(TwainCallbackRegistry, RecordsKeepTheBrokerAndBothValues) {
  TwainCallbackRegistry registry;
  const uint32_t index = registry.Add(Target(1), 0xA, 0xB);
  EXPECT_EQ(index, 0u);
  const TwainCallbackRecord* record = registry.Find(index);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->target, Target(1));
  EXPECT_EQ(record->clientData1, 0xAu);
  EXPECT_EQ(record->clientData2, 0xBu);
}

// Add makes a new record each time, even for a broker that already has one: broker 1 gets 0 and 2.
TEST(TwainCallbackRegistry, RemovalEmptiesEveryRecordOfTheBrokerAndTheyAreReused) {
  TwainCallbackRegistry registry;
  EXPECT_EQ(registry.Add(Target(1), 1, 1), 0u);
  EXPECT_EQ(registry.Add(Target(2), 2, 2), 1u);
  EXPECT_EQ(registry.Add(Target(1), 3, 3), 2u);
  // Empties records 0 and 2 in place. Record 1 must keep its index, because the index is the
  // RefCon under which it is looked up.
  registry.Remove(Target(1));
  EXPECT_EQ(registry.Find(0), nullptr);
  EXPECT_NE(registry.Find(1), nullptr);
  EXPECT_EQ(registry.Find(2), nullptr);
  // The first free record is taken first, then the next free one, then a new one.
  EXPECT_EQ(registry.Add(Target(3), 4, 4), 0u);
  EXPECT_EQ(registry.Add(Target(3), 5, 5), 2u);
  EXPECT_EQ(registry.Add(Target(3), 6, 6), 3u);
}

// Unlike Add, Set keeps a broker to one record and overwrites its values, so repeated registration
// does not make the registry grow.
TEST(TwainCallbackRegistry, SettingReplacesTheBrokersOwnRecord) {
  TwainCallbackRegistry registry;
  EXPECT_EQ(registry.Set(Target(1), 1, 2), 0u);
  EXPECT_EQ(registry.Set(Target(2), 3, 4), 1u);
  for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(registry.Set(Target(1), 10 + i, 20 + i), 0u) << i;
  const TwainCallbackRecord* record = registry.Find(0);
  ASSERT_NE(record, nullptr);
  // The last round has i = 99, which gives 10 + 99 = 109 and 20 + 99 = 119.
  EXPECT_EQ(record->clientData1, 109u);
  EXPECT_EQ(record->clientData2, 119u);
  EXPECT_EQ(registry.Find(1)->clientData1, 3u) << "another broker's record stays";
  EXPECT_EQ(registry.Find(2), nullptr) << "no record was added";
  registry.Remove(Target(1));
  EXPECT_EQ(registry.Set(Target(3), 5, 6), 0u) << "an emptied record is reused";
}

TEST(TwainCallbackRegistry, UnknownRefConsFindNothing) {
  TwainCallbackRegistry registry;
  EXPECT_EQ(registry.Find(0), nullptr);
  registry.Add(Target(1), 1, 2);
  // With one record only index 0 is valid; 1 is the first value past the end and 0xFFFFFFFF the
  // largest possible one.
  for (uint32_t refCon : {1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(registry.Find(refCon), nullptr) << refCon;
}

}  // namespace
