#pragma once
// A scanner broker in this process's apartment with the stand-in data source manager loaded, and
// the base of the tests' own sinks of its events.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ProxyStubs.h"
#include "broker_host/twain/TwainBrokerFactory.h"
#include "broker_host/twain/TwainPacked.h"
#include "kmrt/KMUnique.h"
#include "testbeds/twain_dsm/StandInDsmProtocol.h"
#include "tests/support/ComApartment.h"
#include "tests/support/StubLoopback.h"
#include "tests/support/TestSupport.h"

namespace orvn::twaintest {

// A sink of the broker's events that lives on the test's stack or in its fixture: it answers
// IUnknown and the events interface and counts its references, but never deletes itself. The
// test's sink says what its callbacks do.
class TestEventsSink : public ITWAIN_BrokerObjectEvents {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITWAIN_BrokerObjectEvents) return E_NOINTERFACE;
    *object = static_cast<ITWAIN_BrokerObjectEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  ULONG refs = 1;  // the test's own
};

class StandInBroker : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.Result(), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    const std::wstring standIn = orvn::test::ExecutableFolder() + L"..\\..\\broker_host\\twaindsm.dll";
    manager_.Reset(LoadLibraryW(standIn.c_str()));  // the broker's search then finds it by its name
    ASSERT_TRUE(manager_) << "stand-in manager not built";
    ASSERT_EQ(broker_host::CreateTwainBrokerObject(nullptr, IID_ITWAIN_BrokerObject, broker_.ReceiveVoid()), S_OK);
    ASSERT_EQ(broker_->OpenDsm(0, 0), S_OK);
  }

  // Runs a stand-in command through the broker; its answer.
  LONG Command(uint16_t command, LONG argument) {
    TwainData data{};
    data.xferGroup = argument;
    short rc = -1;
    EXPECT_EQ(broker_->DSM_Entry(&origin_, nullptr, standin::kStandInDG, tw::DAT_XFERGROUP, command, &data, &rc),
              S_OK);
    return data.xferGroup;
  }
  // How many calls with `dat` the stand-in manager has seen.
  LONG ManagerCalls(uint16_t dat) { return Command(standin::kCountCalls, dat); }

  orvn::test::ComApartment apartment_;
  KMUniqueModule manager_;
  KMComRef<ITWAIN_BrokerObject> broker_;
  TwIdentity origin_{};
};

// The same broker reached through the generated proxy and stub, joined in this process by a
// channel of the test's own (which may change a request before the stub reads it).
class StandInBrokerLoopback : public StandInBroker {
 protected:
  void SetUp() override {
    StandInBroker::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loopback_.Connect(IID_ITWAIN_BrokerObject, broker_.Get()), S_OK);
  }
  ITWAIN_BrokerObject* Proxy() const { return static_cast<ITWAIN_BrokerObject*>(loopback_.Proxy()); }

  orvn::test::StubLoopback loopback_;
};

}  // namespace orvn::twaintest
