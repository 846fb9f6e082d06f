#include "broker_host/BrokerClassTable.h"

#include <gtest/gtest.h>

#include "broker_host/BrokerInterfaces.h"

namespace {

using namespace broker_host;

TEST(BrokerClassTable, FindsBothBrokers) {
  const BrokerClassRow* mail = FindBrokerClass(CLSID_MapiBroker);
  ASSERT_NE(mail, nullptr);
  EXPECT_STREQ(mail->name, "CLSID_MapiBroker");
  const BrokerClassRow* scanner = FindBrokerClass(CLSID_TwainBroker);
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->name, "CLSID_TwainBroker");
  EXPECT_NE(mail->create, scanner->create);
}

TEST(BrokerClassTable, UnknownIdsAreNotFound) {
  // The interface ids next to the scanner's class id, a zero id, and ids before, between and
  // after the two rows in byte order.
  const CLSID unknown[] = {
      IID_ITWAIN_BrokerObject,
      IID_IMAPI_BrokerObject,
      GUID_NULL,
      {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x20000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const CLSID& id : unknown) EXPECT_EQ(FindBrokerClass(id), nullptr);
}

}  // namespace
