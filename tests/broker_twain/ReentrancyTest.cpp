// Calls that reach the scanner broker while it is inside a call of the manager (a callback's
// sink calls back into the broker): the manager is never freed under its own frame.
#include <gtest/gtest.h>

#include <functional>

#include "broker_host/twain/TwainBrokerObject.h"
#include "tests/broker_twain/StandInBroker.h"

namespace {

using namespace broker_host;

// A sink whose callback handler runs `during` on the broker.
class ReenteringSink final : public orvn::twaintest::TestEventsSink {
 public:
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity*, TwIdentity*, LONG, unsigned short, short, hyper, hyper,
                                          short* rc) override {
    ++calls;
    duringResult = during();
    *rc = tw::TWRC_SUCCESS;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG*) override { return E_NOTIMPL; }

  std::function<HRESULT()> during;
  HRESULT duringResult = E_UNEXPECTED;
  int calls = 0;
};

class ScannerReentrancy : public orvn::twaintest::StandInBroker {
 protected:
  void SetUp() override {
    StandInBroker::SetUp();
    if (HasFatalFailure()) return;
    TwainData registration{};
    registration.brokerCallback = {1, 2, 0};
    short rc = -1;
    ASSERT_EQ(broker_->DSM_Entry(&origin_, nullptr, tw::DG_CONTROL, DAT_BROKERCALLBACK, tw::MSG_REGISTER_CALLBACK,
                                 &registration, &rc),
              S_OK);
    KMComRef<IConnectionPointContainer> container;
    ASSERT_EQ(broker_->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_ITWAIN_BrokerObjectEvents, point_.Receive()), S_OK);
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
  }
  void TearDown() override {
    if (point_) point_->Unadvise(cookie_);
  }

  ReenteringSink sink_;
  KMComRef<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

TEST_F(ScannerReentrancy, OpenDsmFromInsideACallIsRefusedAndTheManagerStays) {
  sink_.during = [this] { return broker_->OpenDsm(0, 0); };
  Command(standin::kFireNow, 0);
  ASSERT_EQ(sink_.calls, 1);
  EXPECT_EQ(sink_.duringResult, kTwainBrokerBusy);
  EXPECT_EQ(Command(standin::kWhoAmI, 0), 1) << "the same manager still answers";
  EXPECT_EQ(broker_->OpenDsm(0, 0), S_OK) << "outside a call the manager may be replaced";
}

// Not re-entrancy, but the same kind of hostile request: a section handle for a process that the
// host does not watch (none is watched here).
using ScannerNativeTransfer = orvn::twaintest::StandInBroker;

TEST_F(ScannerNativeTransfer, GoesOnlyToTheWatchedClient) {
  const LONG before = ManagerCalls(tw::DAT_IMAGENATIVEXFER);
  TwainData data{};
  data.brokerNativeXfer.clientProcessId = static_cast<LONG>(GetCurrentProcessId());
  short rc = -1;
  EXPECT_EQ(broker_->DSM_Entry(&origin_, nullptr, tw::DG_IMAGE, DAT_BROKERNATIVEXFER, tw::MSG_GET, &data, &rc),
            E_ACCESSDENIED);
  EXPECT_EQ(data.brokerNativeXfer.section, 0);
  EXPECT_EQ(ManagerCalls(tw::DAT_IMAGENATIVEXFER), before) << "no image was taken from the source";
}

}  // namespace
