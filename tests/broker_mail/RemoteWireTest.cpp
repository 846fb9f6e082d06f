// MAPIAddress requests altered on the wire between a real client process (this test) and a real
// OrvnHost: the generated proxy writes the request, a channel of the test's own changes its
// bytes, the host's real stub reads it. Each row states the answer, that the mail library was
// not called and that the request held the host for less than a second. The row whose fault was
// memory kept per refused request is repeated and states what each left in the host's memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/broker_mail/MailHost.h"
#include "tests/broker_mail/MailTestSupport.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/WireTamper.h"

namespace {

using namespace orvn::mailtest;
// The wire tamper, the request's parts and the host's memory.
using namespace orvn::test;

// The repeated row: requests per measured run (three runs, the least counts) and what each
// refused request may leave in the host's memory. Under Wine the working set grows by about 50
// bytes per refused request that keeps nothing (8,192 per 200 measured); the fault kept the first
// recipient's copy and its note, about 60 KB per request (12 MB per 200). The bound is the one
// the scanner's rows use.
constexpr int kRepeats = 200;
constexpr SIZE_T kGrowthPerRequestBound = 512;
constexpr wchar_t kClient[] = L"OrvnTestMailWire";
constexpr char kLabels[] = "ORVN-LABELS";
constexpr char kFirstName[] = "ORVN-FIRST-NAME";
constexpr char kSecondName[] = "ORVN-SECOND-NAME";

enum class Wire { kRecipientCount, kSecondNameUnterminated };

// Whether a row is repeated: where the fault was what a refused request kept, rather than its
// answer, its time or a call of the library, which one request shows.
enum class Kept { kAnswerOnly, kMeasured };

struct AddressCase {
  const char* name;
  Wire wire;
  uint32_t count;        // the count that the request states
  size_t firstNameSize;  // the first recipient's name (characters)
  Kept kept = Kept::kAnswerOnly;
};

// The recipients' count: the first 32-bit word after the labels that holds the number of
// recipients sent (the first recipient's name comes later).
void StateCount(std::vector<unsigned char>& request, uint32_t sent, uint32_t stated) {
  const size_t labels = FindBytes(request, kLabels, sizeof kLabels);
  const size_t name = FindBytes(request, kFirstName, sizeof kFirstName - 1);
  ASSERT_NE(labels, SIZE_MAX);
  ASSERT_NE(name, SIZE_MAX);
  for (size_t at = (labels + sizeof kLabels + 3) / 4 * 4; at + 4 <= name; at += 4) {
    if (ReadU32(request, at) == sent) {
      WriteU32(request, at, stated);
      return;
    }
  }
  FAIL() << "no recipient count between the labels and the first recipient";
}

class AddressOnTheWire : public testing::TestWithParam<AddressCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WineMailLibrariesKeptOut()) << "run through CTest, which sets the dll overrides";
    ASSERT_EQ(S_OK, apartment_.Result());
    ASSERT_EQ(S_OK, tamper_.Install({IID_IMAPI_BrokerObject}));
    ASSERT_EQ(S_OK, host_.Start());
    ASSERT_EQ(S_OK, host_.NewBroker(broker_));
    client_ = FullClientKey(kClient);
    ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
    standIn_.SetControl({"MAPIAddress.rc=0"});
    standIn_.ClearLog();
  }
  void TearDown() override {
    tamper_.Set(nullptr);
    client_.reset();
  }

  HRESULT Send(LONG& rc) {
    const AddressCase& c = GetParam();
    std::string first(c.firstNameSize, 'n');
    std::memcpy(first.data(), kFirstName, sizeof kFirstName - 1);
    BYTE entryId[] = {0x01, 0x02};
    MapiRecipDesc recips[2] = {{0, 2, first.data(), S("SMTP:first@example.org"), 2, entryId},
                               {0, 2, S(kSecondName), S("SMTP:second@example.org"), 0, nullptr}};
    LONG count = -1;
    MapiRecipDesc* handedOut = nullptr;
    const HRESULT hr = broker_->MAPIAddress(0, 0, S("Pick"), 3, S(kLabels), 2, recips, 0x8, 0, &count, &handedOut, &rc);
    CoTaskMemFree(handedOut);  // none comes back from a refused request
    return hr;
  }

  void Alter() {
    const AddressCase c = GetParam();
    tamper_.Set([c](ULONG, std::vector<unsigned char>& request) {
      if (FindBytes(request, kLabels, sizeof kLabels) == SIZE_MAX) return;
      if (c.wire == Wire::kRecipientCount) {
        StateCount(request, 2, c.count);
      } else {
        const size_t second = FindBytes(request, kSecondName, sizeof kSecondName);
        ASSERT_NE(second, SIZE_MAX);
        request[second + sizeof kSecondName - 1] = 'X';  // the terminator
      }
    });
  }

  size_t LibraryCalls() const {
    size_t n = 0;
    for (const std::string& text : standIn_.CallTexts()) n += text.rfind("MAPIAddress(", 0) == 0;
    return n;
  }

  ClientApartment apartment_;
  orvn::test::WireTamper tamper_;
  StandInSession standIn_;
  MailHost host_;
  KMComRef<IMAPI_BrokerObject> broker_;
  std::unique_ptr<MailClientKey> client_;
};

TEST_P(AddressOnTheWire, RefusedAtOnceBeforeTheLibraryAndNothingIsKept) {
  const AddressCase& c = GetParam();
  LONG rc = -1;
  ASSERT_EQ(Send(rc), S_OK) << "as sent, the request is served";
  ASSERT_EQ(LibraryCalls(), 1u);
  standIn_.ClearLog();

  Alter();
  const ULONGLONG start = orvn::test::MonotonicMs();
  EXPECT_EQ(Send(rc), kBadStubData) << c.name;
  EXPECT_LT(orvn::test::MonotonicMs() - start, kRequestBoundMs) << c.name << ": held the host";
  EXPECT_EQ(LibraryCalls(), 0u) << c.name << ": the mail library was called";
  EXPECT_EQ(host_.Host()->Ping(), S_OK);
  if (c.kept == Kept::kAnswerOnly) return;

  // Repeated: what the refusals leave in the host.
  KMUniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host_.ProcessId()));
  int served = 0;
  const SIZE_T growth = SteadyGrowth(process.Get(), [&] { served += Send(rc) != kBadStubData; }, kRepeats);
  tamper_.Set(nullptr);
  EXPECT_EQ(served, 0) << c.name << ": not refused";
  RecordProperty("memory_growth", std::to_string(growth));
  std::printf("%s: the host's memory grew by %zu bytes per %d requests\n", c.name, growth, kRepeats);
  EXPECT_LT(growth, kGrowthPerRequestBound * kRepeats) << c.name << ": grew with the requests";
  EXPECT_EQ(LibraryCalls(), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressOnTheWire,
    testing::Values(AddressCase{"recipCount_minus_1", Wire::kRecipientCount, 0xFFFFFFFF, 20},
                    AddressCase{"recipCount_max", Wire::kRecipientCount, 0x7FFFFFFF, 20},
                    AddressCase{"recipCount_one_more", Wire::kRecipientCount, 3, 20},
                    AddressCase{"second_unterminated_after_60K_first", Wire::kSecondNameUnterminated, 0, 60 * 1024,
                                Kept::kMeasured}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

}  // namespace
