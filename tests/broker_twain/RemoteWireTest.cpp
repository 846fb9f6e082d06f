// Requests altered on the wire between a real client process (this test) and a real OrvnHost:
// the generated proxy writes each request, a channel of the test's own changes its bytes, and
// the host's real stub reads it. Each row states the host's answer, whether the stand-in
// manager was called and that the request held the host for less than a second. The rows whose
// fault was memory kept per refused request are repeated and state what each request left in
// the host's memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "broker_host/twain/TwainPacked.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "testbeds/twain_dsm/TwainClientSession.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/WireTamper.h"

namespace {

// The wire tamper, the request's parts and the host's memory.
using namespace orvn::test;

// The word before a global memory block's wire form that names the form: its bytes crossed
// (remote) or only its address (in-process).
constexpr uint32_t kRemoteForm = 0x52746457;
constexpr uint32_t kInProcessForm = 0x48746457;
// The repeated rows: requests per measured run (three runs, the least counts) and what each
// refused request may leave in the host's memory. Under Wine the host's working set grows by
// about 190 bytes per refused request that keeps nothing (Wine's own RPC: 57,344 bytes per 300
// measured); the least that a request kept while the fault was there was a refused TW_MEMORY's,
// about 1,250 bytes with Wine's share (376,832 per 300). 512 bytes sits between them with room
// on either side (2.7 and 2.4 times), and 300 requests put the bound, 150 KB, far above a
// page's 4 KB step.
constexpr int kRepeats = 300;
constexpr SIZE_T kGrowthPerRequestBound = 512;

// The 16 bytes of every block that the test sends: a TW_ARRAY of ten bytes, so that the same
// block is a valid capability container, and a pattern that the test finds in the request.
constexpr uint32_t kSent = 16;
constexpr unsigned char kBlock[kSent] = {3, 0, 10, 0, 0, 0, 'O', 'R', 'V', 'N', '-', 'W', 'I', 'R', 'E', '!'};

HGLOBAL SentBlock() {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kSent);
  std::memcpy(GlobalLock(block), kBlock, kSent);
  GlobalUnlock(block);
  return block;
}


// The block's size words, as far as they say the size that was sent: each of the three words
// before the block's bytes that holds 16 now states `stated`.
void StateSize(std::vector<unsigned char>& request, uint32_t stated) {
  const size_t at = FindBytes(request, kBlock, kSent);
  ASSERT_NE(at, SIZE_MAX) << "the block is not in the request";
  int changed = 0;
  for (size_t back = 4; back <= 12 && back <= at; back += 4) {
    if (ReadU32(request, at - back) == kSent) {
      WriteU32(request, at - back, stated);
      ++changed;
    }
  }
  ASSERT_GT(changed, 0) << "no size word before the block";
}

// The block's form word says in-process, and the words after it an address of no block.
void InProcessForm(std::vector<unsigned char>& request) {
  const size_t at = FindBytes(request, kBlock, kSent);
  ASSERT_NE(at, SIZE_MAX) << "the block is not in the request";
  size_t form = SIZE_MAX;
  for (size_t back = 4; back <= 32 && back <= at; back += 4) {
    if (ReadU32(request, at - back) == kRemoteForm) {
      form = at - back;
      break;
    }
  }
  ASSERT_NE(form, SIZE_MAX) << "no form word before the block";
  WriteU32(request, form, kInProcessForm);
  std::memset(request.data() + form + 4, 0x41, at + kSent - (form + 4));
}

// TW_MEMORY's flags: a value the test finds in the request; the count of its bytes follows.
constexpr uint32_t kMemoryMarker = 0x5A5A0103;

// The memory record's count: the word after its flags.
void StateMemoryCount(std::vector<unsigned char>& request, uint32_t stated) {
  const size_t at = FindBytes(request, &kMemoryMarker, 4);
  ASSERT_NE(at, SIZE_MAX) << "the memory record is not in the request";
  WriteU32(request, at + 4, stated);
}

enum class Wire { kStated, kInProcess };

// Whether a row is repeated: where the fault was what a refused request kept, rather than its
// answer or a call of the manager, which one request shows.
enum class Kept { kAnswerOnly, kMeasured };

struct HandleCase {
  const char* name;
  uint16_t dat;
  Wire wire;
  uint32_t stated;
  Kept kept = Kept::kAnswerOnly;
};

// A client apartment whose scanner broker requests pass through the tamper, with its host.
class RemoteScanner {
 public:
  RemoteScanner() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~RemoteScanner() {
    tamper.Set(nullptr);
    session.Stop();
    if (initialized_) CoUninitialize();
  }
  RemoteScanner(const RemoteScanner&) = delete;
  RemoteScanner& operator=(const RemoteScanner&) = delete;

  // The apartment's proxy/stubs and tamper, then a host with an opened manager.
  void Start() {
    ASSERT_TRUE(initialized_);
    ASSERT_EQ(broker_client::RegisterClientProxyStubs(), S_OK);
    ASSERT_EQ(tamper.Install({IID_ITWAIN_BrokerObject}), S_OK);
    ASSERT_EQ(session.Start(), S_OK);
    ASSERT_EQ(session.Broker()->OpenDsm(0, 0), S_OK);
    process.Reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, session.HostProcessId()));
  }
  bool HostAnswers() const { return session.Host() != nullptr && session.Host()->Ping() == S_OK; }

  // The request for one row, made with a fresh block each time.
  HRESULT Send(const HandleCase& c, short& rc) {
    TwainData data{};
    uint32_t dg = tw::DG_CONTROL;
    uint16_t msg = tw::MSG_GET;
    switch (c.dat) {
      case tw::DAT_CUSTOMDSDATA:
        data.customDsData.InfoLength = kSent;
        data.customDsData.hData = SentBlock();
        break;
      case tw::DAT_STATUSUTF8:
        data.statusUtf8.Size = kSent;
        data.statusUtf8.UTF8string = SentBlock();
        break;
      case tw::DAT_CAPABILITY:
        data.capability.ConType = 3;  // TWON_ARRAY
        data.capability.hContainer = SentBlock();
        msg = tw::MSG_SET;
        break;
      case tw::DAT_IMAGENATIVEXFER:
        data.imageNativeXfer = SentBlock();
        dg = tw::DG_IMAGE;
        break;
      case tw::DAT_IMAGEMEMXFER:
        data.imageMemXfer.Memory.Flags = static_cast<LONG>(kMemoryMarker);
        data.imageMemXfer.Memory.Length = kSent;
        data.imageMemXfer.Memory.TheMem = memory_;
        dg = tw::DG_IMAGE;
        break;
    }
    HGLOBAL sent = data.customDsData.hData;  // the arms' handles share the record's second field
    if (c.dat == tw::DAT_CAPABILITY) sent = data.capability.hContainer;
    if (c.dat == tw::DAT_IMAGENATIVEXFER) sent = data.imageNativeXfer;
    const HRESULT hr = session.Call(dg, c.dat, msg, &data, &rc);
    if (c.dat == tw::DAT_IMAGEMEMXFER) return hr;  // the client's own buffer
    HGLOBAL back = c.dat == tw::DAT_CAPABILITY ? data.capability.hContainer
                   : c.dat == tw::DAT_IMAGENATIVEXFER ? data.imageNativeXfer
                                                      : data.customDsData.hData;
    if (back != sent) GlobalFree(back);
    GlobalFree(sent);
    return hr;
  }

  orvn::test::WireTamper tamper;
  twain_client::Session session;
  KMUniqueHandle process;

 private:
  bool initialized_;
  unsigned char memory_[kSent] = {};
};

// A host of its own for each test.
class RemoteClient : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(client.Start()); }

  RemoteScanner client;
  twain_client::Session& session = client.session;
};

// The table's rows share one host: a refused row leaves the broker as it was, and each row
// counts the manager's calls and the host's memory from its own start. A row that left the host
// dead (a fault) gets the next row a fresh one.
class HandlesOnTheWire : public testing::TestWithParam<HandleCase> {
 protected:
  static void TearDownTestSuite() { shared_.reset(); }
  void SetUp() override {
    if (shared_ && !shared_->HostAnswers()) shared_.reset();
    if (!shared_) {
      shared_ = std::make_unique<RemoteScanner>();
      ASSERT_NO_FATAL_FAILURE(shared_->Start());
    }
  }
  void TearDown() override {
    if (shared_) shared_->tamper.Set(nullptr);
  }

  HRESULT Send(const HandleCase& c, short& rc) { return shared_->Send(c, rc); }
  void Alter() {
    const HandleCase c = GetParam();
    shared_->tamper.Set([c](ULONG, std::vector<unsigned char>& request) {
      if (c.dat == tw::DAT_IMAGEMEMXFER) {
        if (FindBytes(request, &kMemoryMarker, 4) != SIZE_MAX) StateMemoryCount(request, c.stated);
        return;
      }
      if (FindBytes(request, kBlock, kSent) == SIZE_MAX) return;  // not the row's request
      if (c.wire == Wire::kStated) {
        StateSize(request, c.stated);
      } else {
        InProcessForm(request);
      }
    });
  }

  static std::unique_ptr<RemoteScanner> shared_;
};

std::unique_ptr<RemoteScanner> HandlesOnTheWire::shared_;

TEST_P(HandlesOnTheWire, RefusedBeforeTheManagerAndNothingIsKept) {
  const HandleCase& c = GetParam();
  short rc = -1;
  ASSERT_EQ(Send(c, rc), S_OK) << "as sent, the request is served";
  const LONG before = shared_->session.Command(standin::kCountCalls, c.dat);

  Alter();
  const ULONGLONG start = orvn::test::MonotonicMs();
  EXPECT_EQ(Send(c, rc), kBadStubData) << c.name;
  EXPECT_LT(orvn::test::MonotonicMs() - start, kRequestBoundMs) << c.name;
  shared_->tamper.Set(nullptr);
  EXPECT_EQ(shared_->session.Command(standin::kCountCalls, c.dat), before) << c.name << ": the manager saw it";
  EXPECT_EQ(shared_->session.Host()->Ping(), S_OK);
  if (c.kept == Kept::kAnswerOnly) return;

  // Repeated: what the refusals leave in the host.
  Alter();
  int served = 0;
  const SIZE_T growth = SteadyGrowth(shared_->process.Get(), [&] { served += Send(c, rc) != kBadStubData; }, kRepeats);
  shared_->tamper.Set(nullptr);
  EXPECT_EQ(served, 0) << c.name << ": not refused";
  RecordProperty("memory_growth", std::to_string(growth));
  std::printf("%s: the host's memory grew by %zu bytes per %d requests\n", c.name, growth, kRepeats);
  EXPECT_LT(growth, kGrowthPerRequestBound * kRepeats) << c.name << ": grew with the requests";
  EXPECT_EQ(shared_->session.Command(standin::kCountCalls, c.dat), before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandlesOnTheWire,
    testing::Values(HandleCase{"hData_smaller", tw::DAT_CUSTOMDSDATA, Wire::kStated, 8},
                    HandleCase{"hData_larger", tw::DAT_CUSTOMDSDATA, Wire::kStated, 4096},
                    HandleCase{"hData_larger_16K", tw::DAT_CUSTOMDSDATA, Wire::kStated, 16384},
                    HandleCase{"hData_larger_64K", tw::DAT_CUSTOMDSDATA, Wire::kStated, 65536, Kept::kMeasured},
                    HandleCase{"hData_huge", tw::DAT_CUSTOMDSDATA, Wire::kStated, 0x7FFFFFF0, Kept::kMeasured},
                    HandleCase{"hData_in_process", tw::DAT_CUSTOMDSDATA, Wire::kInProcess, 0},
                    HandleCase{"UTF8string_smaller", tw::DAT_STATUSUTF8, Wire::kStated, 8},
                    HandleCase{"UTF8string_larger", tw::DAT_STATUSUTF8, Wire::kStated, 4096},
                    HandleCase{"UTF8string_huge", tw::DAT_STATUSUTF8, Wire::kStated, 0x7FFFFFF0, Kept::kMeasured},
                    HandleCase{"UTF8string_in_process", tw::DAT_STATUSUTF8, Wire::kInProcess, 0},
                    HandleCase{"hContainer_smaller", tw::DAT_CAPABILITY, Wire::kStated, 8},
                    HandleCase{"hContainer_larger", tw::DAT_CAPABILITY, Wire::kStated, 4096},
                    HandleCase{"hContainer_huge", tw::DAT_CAPABILITY, Wire::kStated, 0x7FFFFFF0, Kept::kMeasured},
                    HandleCase{"hContainer_in_process", tw::DAT_CAPABILITY, Wire::kInProcess, 0},
                    HandleCase{"native_smaller", tw::DAT_IMAGENATIVEXFER, Wire::kStated, 8},
                    HandleCase{"native_larger", tw::DAT_IMAGENATIVEXFER, Wire::kStated, 4096},
                    HandleCase{"native_huge", tw::DAT_IMAGENATIVEXFER, Wire::kStated, 0x7FFFFFF0, Kept::kMeasured},
                    HandleCase{"native_in_process", tw::DAT_IMAGENATIVEXFER, Wire::kInProcess, 0},
                    HandleCase{"TW_MEMORY_larger", tw::DAT_IMAGEMEMXFER, Wire::kStated, 4096, Kept::kMeasured},
                    HandleCase{"TW_MEMORY_huge", tw::DAT_IMAGEMEMXFER, Wire::kStated, 0x7FFFFFF0, Kept::kMeasured}),
    [](const testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.name); });

// The client's sink of window messages.
class CountingTwainEvents final
    : public broker_client::EventSink<ITWAIN_BrokerObjectEvents, IID_ITWAIN_BrokerObjectEvents> {
 public:
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity*, TwIdentity*, LONG, unsigned short, short, hyper, hyper,
                                          short* rc) override {
    *rc = tw::TWRC_SUCCESS;
    return S_OK;
  }
  // Not handled here: the host may offer the message to its other hooks.
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG* msg) override {
    messages.push_back(msg->message);
    return S_FALSE;
  }
  size_t Count(UINT message) const {
    size_t n = 0;
    for (UINT m : messages) n += m == message;
    return n;
  }
  std::vector<UINT> messages;
};

// Requests that are each well formed but repeated 1,000 times: nothing of the broker grows
// with them.
TEST_F(RemoteClient, AThousandOpenDsmLeaveOneLoopHook) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(session.Broker()->OpenDsm(0, 0), S_OK) << i;
  auto* sink = new CountingTwainEvents();
  broker_client::EventConnection connection;
  ASSERT_EQ(connection.Connect(session.Broker(), IID_ITWAIN_BrokerObjectEvents, sink), S_OK);
  const DWORD hostThread = broker_client::FindHostMainThread(session.HostProcessId());
  ASSERT_NE(hostThread, 0u);
  // The host's loop hands a posted message to its hooks before it takes the next one: once the
  // second has arrived, every delivery of the first has.
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 21, 0, 0));
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 22, 0, 0));
  EXPECT_TRUE(broker_client::PumpMessagesUntil([&] { return sink->Count(WM_USER + 22) > 0; }, 60000));
  EXPECT_EQ(sink->Count(WM_USER + 21), 1u) << "one posted message, delivered this many times";
  connection.Disconnect();
  sink->Release();
}

TEST_F(RemoteClient, AThousandCallbackRegistrationsKeepTheBrokersOneRecord) {
  short rc = -1;
  ASSERT_EQ(session.RegisterCallback(1, 2, &rc), S_OK);
  const LONG first = session.Command(standin::kLastRefCon);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(session.RegisterCallback(3 + i, 4 + i, &rc), S_OK) << i;
  EXPECT_EQ(session.Command(standin::kLastRefCon), first) << "each registration added a record";
}

}  // namespace
