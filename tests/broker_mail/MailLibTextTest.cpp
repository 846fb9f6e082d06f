// The texts of error facility 11 "MailLib" as the runtime's error-text function gives them.
#include <gtest/gtest.h>

#include <set>

#include "broker_host/HostErrorFacilities.h"
#include "kmrt/KMErrorText.h"

namespace {

using namespace broker_host;

// Severity "Error" (bits 31-30 = 2), in-house facility (bit 25), facility 11.
constexpr uint32_t kMailLibError = 0x820B0000;

// KMGetErrorText takes a signed KMResult, so the unsigned code is cast without changing its bits.
// With bare set, the result lacks the "Error [MailLib]: " lead and holds the message alone.
std::wstring Text(uint32_t code, bool bare = false) {
  KMString out;
  KMGetErrorText(static_cast<KMResult>(code), out, bare);
  return out.Text();
}

class MailLibTexts : public ::testing::Test {
 protected:
  // gtest runs this once, before the first test of the suite, so the facility is registered before
  // any text is looked up.
  static void SetUpTestSuite() { RegisterHostErrorFacilities(); }
};

TEST_F(MailLibTexts, CodesReadWithTheFacilityNameAndTheirExactText) {
  struct Case {
    uint32_t code;
    const wchar_t* text;
  } cases[] = {
      {kMailLibError | 0x1001, L"Error [MailLib]: Unknown server response."},
      {kMailLibError | 0x1039, L"Error [MailLib]: Start mail input; end with <CRLF>.<CRLF>."},
      {kMailLibError | 0x1022, L"Error [MailLib]: Unknown recipient: Parameter '%s', recipient '%s'."},
      {kMailLibError | 0x1026, L"Error [MailLib]: The text in the message was too large. No message was sent."},
      {kMailLibError | 0x102F,
       L"Error [MailLib]: The MAPI_FORCE_UNICODE flag is specified and Unicode is not supported."},
      {kMailLibError | 0x1058, L"Error [MailLib]: Error 403 Forbidden."},
      {0xC20B0000 | 0x100D, L"Failure [MailLib]: MAPI.DLL cannot be loaded."},
  };
  // The severity bits choose the first word: 0x820B100x reads "Error", while the last row's
  // 0xC20B100D has both top bits set and reads "Failure".
  for (const auto& c : cases) EXPECT_EQ(c.text, Text(c.code)) << std::hex << c.code;
}

TEST_F(MailLibTexts, TwoCodesShareOneText) {
  EXPECT_EQ(L"User not local.", Text(kMailLibError | 0x1038, true));
  EXPECT_EQ(Text(kMailLibError | 0x1038, true), Text(kMailLibError | 0x1048, true));
}

TEST_F(MailLibTexts, SeventyThreeDistinctCodesEachWithAText) {
  ASSERT_EQ(73, MailLibRowCount());
  std::set<int32_t> codes;
  for (int32_t i = 0; i < MailLibRowCount(); ++i) {
    const KMErrorRow& row = MailLibRows()[i];
    codes.insert(row.code);
    // A row stores just the low part of its code, so row 0x1001 must be combined with the facility
    // bits to give 0x820B1001.
    std::wstring text = Text(kMailLibError | static_cast<uint32_t>(row.code));
    EXPECT_EQ(0u, text.find(L"Error [MailLib]: ")) << std::hex << row.code;
  }
  // The set drops duplicates, so a size equal to the row count proves that no code occurs twice.
  EXPECT_EQ(73u, codes.size());
  EXPECT_EQ(0x1001, MailLibRows()[0].code);
  EXPECT_EQ(0x1006, MailLibRows()[28].code);  // the SMTP replies come first, then the Simple MAPI errors
  EXPECT_EQ(0x1058, MailLibRows()[72].code);
}

}  // namespace
