// The deep copy of a mail library's recipients into COM task memory.
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>

#include "broker_host/mail/RecipientCopy.h"

namespace {

using namespace broker_host;

// Size of a block of the COM task allocator, or -1 when the allocator did not make it.
SIZE_T TaskBlockSize(void* block) {
  IMalloc* malloc = nullptr;
  if (FAILED(CoGetMalloc(1, &malloc))) return static_cast<SIZE_T>(-1);
  SIZE_T size = malloc->DidAlloc(block) == 1 ? malloc->GetSize(block) : static_cast<SIZE_T>(-1);
  malloc->Release();
  return size;
}

TEST(RecipientCopy, CopiesEveryRecordAndWhatItPointsToIntoBlocksOfTheirOwn) {
  BYTE entry[] = {0x00, 0x01, 0xFE, 0x7F, 0x80};
  char name1[] = "Ann Example", address1[] = "SMTP:ann@example.org", name2[] = "";
  MapiRecipDesc source[2] = {};
  source[0] = {7, 1, name1, address1, sizeof entry, entry};
  source[1] = {0, 3, name2, nullptr, 0, nullptr};

  MapiRecipDesc* copy = nullptr;
  ASSERT_EQ(S_OK, CopyRecipientsToTaskMemory(source, 2, &copy));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2 * sizeof(MapiRecipDesc), TaskBlockSize(copy));

  EXPECT_EQ(7, copy[0].ulReserved);
  EXPECT_EQ(1, copy[0].ulRecipClass);
  ASSERT_NE(nullptr, copy[0].lpszName);
  EXPECT_NE(name1, copy[0].lpszName);
  EXPECT_STREQ("Ann Example", copy[0].lpszName);
  EXPECT_EQ(sizeof name1, TaskBlockSize(copy[0].lpszName));
  EXPECT_STREQ("SMTP:ann@example.org", copy[0].lpszAddress);
  EXPECT_EQ(sizeof address1, TaskBlockSize(copy[0].lpszAddress));
  ASSERT_EQ(5, copy[0].ulEIDSize);
  EXPECT_EQ(0, std::memcmp(entry, copy[0].lpEntryID, sizeof entry));
  EXPECT_EQ(sizeof entry, TaskBlockSize(copy[0].lpEntryID));

  EXPECT_EQ(3, copy[1].ulRecipClass);
  ASSERT_NE(nullptr, copy[1].lpszName);  // an empty name stays an empty string, not null
  EXPECT_STREQ("", copy[1].lpszName);
  EXPECT_EQ(nullptr, copy[1].lpszAddress);
  EXPECT_EQ(nullptr, copy[1].lpEntryID);
  EXPECT_EQ(0, copy[1].ulEIDSize);
  FreeTaskMemoryRecipients(copy, 2);
}

TEST(RecipientCopy, NullArrayOrNoRecordGivesNull) {
  MapiRecipDesc one = {};
  MapiRecipDesc* copy = reinterpret_cast<MapiRecipDesc*>(&one);
  EXPECT_EQ(S_OK, CopyRecipientsToTaskMemory(nullptr, 3, &copy));
  EXPECT_EQ(nullptr, copy);
  copy = &one;
  EXPECT_EQ(S_OK, CopyRecipientsToTaskMemory(&one, 0, &copy));
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(E_POINTER, CopyRecipientsToTaskMemory(&one, 1, nullptr));
}

TEST(RecipientCopy, EntryIdWithoutDataCrossesAsNothing) {
  MapiRecipDesc source = {0, 1, nullptr, nullptr, 16, nullptr};  // a size but no bytes
  MapiRecipDesc* copy = nullptr;
  ASSERT_EQ(S_OK, CopyRecipientsToTaskMemory(&source, 1, &copy));
  EXPECT_EQ(nullptr, copy[0].lpEntryID);
  EXPECT_EQ(0, copy[0].ulEIDSize);  // never a size that the marshaller would read past
  FreeTaskMemoryRecipients(copy, 1);
}

}  // namespace
