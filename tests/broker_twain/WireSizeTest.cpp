// Requests whose sizes disagree with the data that came with them, written as a client that
// makes its own requests would: the generated proxy's request is changed before the real stub
// reads it, or a record's size field says more than its handle holds. The host refuses each one,
// the stand-in manager never sees it, and the broker goes on answering.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/broker_twain/StandInBroker.h"
#include "tests/support/StubLoopback.h"

namespace {

using namespace broker_host;

using orvn::test::StubLoopback;

constexpr HRESULT kBadStubData = HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);
// The memory record's flags: a value the test finds again in the request (its count follows).
constexpr uint32_t kMarker = 0x5A5A0008;

HGLOBAL Block(SIZE_T size, const void* bytes = nullptr) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block && bytes) {
    KMGlobalLockHold hold(block);
    std::memcpy(hold.Bytes(), bytes, size);
  }
  return block;
}

// A TW_ARRAY container of `items` 16-bit values in a block of `blockSize` bytes.
HGLOBAL ArrayContainer(uint32_t items, SIZE_T blockSize) {
  HGLOBAL block = Block(blockSize);
  KMGlobalLockHold hold(block);
  auto* bytes = hold.As<uint8_t>();
  const uint16_t itemType = 4;  // TWTY_UINT16
  std::memcpy(bytes, &itemType, 2);
  std::memcpy(bytes + 2, &items, 4);
  return block;
}

struct WireCase {
  const char* field;
  uint16_t dat;
  uint32_t statedSize;  // what the request says
  uint32_t sentSize;    // what came with it
  HRESULT expected;
  bool reachesManager;
};

class ScannerWireSizes : public orvn::twaintest::StandInBrokerLoopback, public testing::WithParamInterface<WireCase> {};

TEST_P(ScannerWireSizes, RefusedUnlessTheSizeIsWhatCame) {
  const WireCase& c = GetParam();
  const LONG before = ManagerCalls(c.dat);
  std::vector<uint8_t> bytes(c.sentSize, 0x11);
  TwainData data{};
  switch (c.dat) {
    case tw::DAT_IMAGEMEMXFER:
      // The proxy writes the bytes it has; the request then states another count.
      data.imageMemXfer.Memory.Flags = static_cast<LONG>(kMarker);
      data.imageMemXfer.Memory.Length = static_cast<LONG>(c.sentSize);
      data.imageMemXfer.Memory.TheMem = bytes.data();
      loopback_.SetTamper([&](ULONG, std::vector<unsigned char>& request) {
        ASSERT_TRUE(StubLoopback::ReplaceAfter(request, kMarker, 1, c.statedSize));
      });
      break;
    case tw::DAT_CUSTOMDSDATA:
      data.customDsData.InfoLength = static_cast<LONG>(c.statedSize);
      data.customDsData.hData = Block(c.sentSize, bytes.data());
      break;
    case tw::DAT_STATUSUTF8:
      data.statusUtf8.Size = static_cast<LONG>(c.statedSize);
      data.statusUtf8.UTF8string = Block(c.sentSize, bytes.data());
      break;
    case tw::DAT_CAPABILITY:
      data.capability.ConType = 3;  // TWON_ARRAY
      data.capability.hContainer = ArrayContainer(c.statedSize, c.sentSize);
      break;
  }
  short rc = -1;
  const HRESULT hr = Proxy()->DSM_Entry(&origin_, nullptr, tw::DG_CONTROL, c.dat, tw::MSG_SET, &data, &rc);
  EXPECT_EQ(hr, c.expected) << c.field;
  EXPECT_EQ(ManagerCalls(c.dat) - before, c.reachesManager ? 1 : 0) << c.field;
  // The broker still answers.
  TwainData status{};
  loopback_.SetTamper(nullptr);
  EXPECT_EQ(Proxy()->DSM_Entry(&origin_, nullptr, tw::DG_CONTROL, tw::DAT_STATUS, tw::MSG_GET, &status, &rc), S_OK);
  EXPECT_EQ(status.status.ConditionCode, 0x1234);
  GlobalFree(data.customDsData.hData);  // the arms' handles share the record's second field
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScannerWireSizes,
    testing::Values(WireCase{"TW_MEMORY.Length", tw::DAT_IMAGEMEMXFER, 1 << 20, 1, kBadStubData, false},
                    WireCase{"TW_MEMORY.Length", tw::DAT_IMAGEMEMXFER, 64, 16, kBadStubData, false},
                    WireCase{"TW_MEMORY.Length", tw::DAT_IMAGEMEMXFER, 16, 16, S_OK, true},
                    WireCase{"TW_CUSTOMDSDATA.InfoLength", tw::DAT_CUSTOMDSDATA, 4096, 16, E_INVALIDARG, false},
                    WireCase{"TW_CUSTOMDSDATA.InfoLength", tw::DAT_CUSTOMDSDATA, 16, 16, S_OK, true},
                    WireCase{"TW_STATUSUTF8.Size", tw::DAT_STATUSUTF8, 1000, 8, E_INVALIDARG, false},
                    WireCase{"TW_STATUSUTF8.Size", tw::DAT_STATUSUTF8, 8, 8, S_OK, true},
                    WireCase{"TW_ARRAY.NumItems", tw::DAT_CAPABILITY, 1000, 16, E_INVALIDARG, false},
                    WireCase{"TW_ARRAY.NumItems", tw::DAT_CAPABILITY, 5, 16, S_OK, true}));

}  // namespace
