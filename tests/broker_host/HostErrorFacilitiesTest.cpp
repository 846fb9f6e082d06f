/*
 * Registers the host's error facilities, then checks their names, one message and the row count,
 * and finally the complete text built from a result code.
 */
#include "broker_host/HostErrorFacilities.h"

#include <gtest/gtest.h>

#include "kmrt/KMErrorText.h"
#include "kmrt/KMString.h"

namespace {

using namespace broker_host;

std::wstring Text(KMString& text) { return std::wstring(text.Text(), text.Length()); }

TEST(HostErrorFacilities, RegistersMailLibAndScaner) {
  RegisterHostErrorFacilities();
  KMString name;
  ASSERT_TRUE(KMErrorRegistry::Process().FindName(KMFacilityMailLib, name));
  EXPECT_EQ(Text(name), L"MailLib");
  ASSERT_TRUE(KMErrorRegistry::Process().FindName(KMFacilityScanner, name));
  EXPECT_EQ(Text(name), L"Scaner");
  KMString message;
  ASSERT_TRUE(KMErrorRegistry::Process().FindText(KMFacilityMailLib, 0x1017, message));
  EXPECT_EQ(Text(message), L"MAPI login failure");
  EXPECT_EQ(MailLibRowCount(), 73);

  KMString full;
  // The low word, 0x1017, is the code looked up above; the text joins severity, bracketed facility
  // name and message, and ends with a full stop.
  KMGetErrorText(static_cast<KMResult>(0x820B1017), full);  // "Error", in-house facility 11
  EXPECT_EQ(Text(full), L"Error [MailLib]: MAPI login failure.");
}

}  // namespace
