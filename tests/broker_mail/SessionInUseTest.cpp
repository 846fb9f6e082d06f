// A mail session while calls of the library use it, from a client process through OrvnHost: a
// library call that pumps messages (as its dialogs do) lets another call of the client in, and a
// logoff that arrives that way must not end the session under the running call. A failed reload
// leaves the earlier library's functions and sessions usable.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "broker_host/mail/CMAPI_BrokerObject.h"
#include "testbeds/mail_client/MailStandInProtocol.h"
#include "tests/broker_mail/MailBrokerFixture.h"
#include "tests/support/ComApartment.h"

namespace {

using namespace orvn::mailtest;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class MailSessionTest : public MailClientLoadedTest {
 protected:
  MailSessionTest() : MailClientLoadedTest(L"OrvnTestMailSessions") {}

  // A session of the library with this handle; the broker's cookie for it.
  ULONG_PTR Logon(const char* handle) {
    standIn_.SetControl({std::string(orvn::mailstandin::kLogonSession) + "=" + handle});
    ULONG_PTR session = 0;
    LONG rc = -1;
    EXPECT_EQ(S_OK, broker_->MAPILogon(0, S(""), S(""), 0, 0, &session, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_NE(0u, session);
    return session;
  }
};

// An event of this test that the stand-in inside the host opens by its (8-bit) name.
class NamedEvent {
 public:
  explicit NamedEvent(const wchar_t* stem) : name_(Narrow(orvn::test::UniqueName(stem))) {
    handle_.Reset(CreateEventA(nullptr, TRUE, FALSE, name_.c_str()));
  }
  const std::string& Name() const { return name_; }
  HANDLE Get() const { return handle_.Get(); }

 private:
  std::string name_;
  KMUniqueHandle handle_;
};

enum class Outer { SendMail, SendMailW, SendMailHelper, Address, ResolveName, Logoff };

struct NestedLogoffCase {
  const char* function;  // the library function that pumps
  Outer outer;
};

class NestedLogoff : public MailSessionTest, public testing::WithParamInterface<NestedLogoffCase> {
 protected:
  // The outer call on `session`; its HRESULT, the library's result in *rc.
  HRESULT CallOuter(ULONG_PTR session, LONG* rc) {
    MapiMessage message = {};
    MapiMessageW wide = {};
    switch (GetParam().outer) {
      case Outer::SendMail:
        return broker_->MAPISendMail(session, 0, &message, 0, 0, rc);
      case Outer::SendMailW:
        return broker_->MAPISendMailW(session, 0, &wide, 0, 0, rc);
      case Outer::SendMailHelper:
        return broker_->MAPISendMailHelper(session, 0, &wide, 0, 0, rc);
      case Outer::Address: {
        LONG count = -1;
        MapiRecipDesc* recips = nullptr;
        return broker_->MAPIAddress(session, 0, S(""), 0, S(""), 0, nullptr, 0, 0, &count, &recips, rc);
      }
      case Outer::ResolveName:
        return broker_->MAPIResolveName(session, 0, S("ann"), 0, 0, nullptr, rc);
      case Outer::Logoff:
        return broker_->MAPILogoff(session, 0, 0, 0, rc);
    }
    return E_UNEXPECTED;
  }
};

TEST_P(NestedLogoff, IsRefusedWhileACallOnTheSessionRunsAndTheSessionOutlivesIt) {
  const NestedLogoffCase& c = GetParam();
  const ULONG_PTR session = Logon("0x5150000051");
  NamedEvent started(L"OrvnMailPumpStarted"), until(L"OrvnMailPumpUntil");
  ASSERT_TRUE(started.Get() && until.Get());
  standIn_.SetControl({std::string(orvn::mailstandin::kPumpFunction) + "=" + c.function,
                       std::string(orvn::mailstandin::kPumpStarted) + "=" + started.Name(),
                       std::string(orvn::mailstandin::kPumpUntil) + "=" + until.Name()});
  standIn_.ClearLog();

  // Another thread of the client logs the session off while the library's call pumps.
  KMComRef<IStream> stream;
  ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IMAPI_BrokerObject, broker_.Get(), stream.Receive()));
  HRESULT nested = E_UNEXPECTED;
  LONG nestedRc = -1;
  bool pumped = false;
  std::thread client([&] {
    orvn::test::ComApartment mta(COINIT_MULTITHREADED);
    broker_client::RegisterClientProxyStubs();
    KMComRef<IMAPI_BrokerObject> proxy;
    const HRESULT unmarshalled =
        CoGetInterfaceAndReleaseStream(stream.Detach(), IID_IMAPI_BrokerObject, proxy.ReceiveVoid());
    pumped = WaitForSingleObject(started.Get(), 30000) == WAIT_OBJECT_0;
    if (SUCCEEDED(unmarshalled) && pumped) nested = proxy->MAPILogoff(session, 0, 0, 0, &nestedRc);
    SetEvent(until.Get());
  });
  LONG rc = -1;
  const HRESULT outer = CallOuter(session, &rc);
  client.join();
  ASSERT_TRUE(pumped) << "the library's call did not pump";
  EXPECT_EQ(S_OK, outer);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(kMapiBrokerBusy, nested) << "a logoff under a running call of the session";
  const std::vector<std::string> during = standIn_.CallTexts();
  ASSERT_EQ(1u, during.size()) << "the library saw calls besides the outer one:\n" << Joined(during);
  EXPECT_EQ(0u, during[0].rfind(std::string(c.function) + "(session=0x5150000051", 0)) << during[0];

  // Once the call has returned the session ends as usual (or has, when the call was the logoff).
  standIn_.SetControl({});
  standIn_.ClearLog();
  ASSERT_EQ(S_OK, broker_->MAPILogoff(session, 0, 0, 0, &rc));
  if (c.outer == Outer::Logoff) {
    EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);
    EXPECT_TRUE(standIn_.CallTexts().empty());
  } else {
    EXPECT_EQ(0, rc);
    EXPECT_EQ(std::vector<std::string>{"MAPILogoff(session=0x5150000051, uiParam=0x0, flags=0x0, reserved=0) -> rc=0"},
              standIn_.CallTexts());
  }
  EXPECT_EQ(S_OK, host_.Host()->Ping());
}

INSTANTIATE_TEST_SUITE_P(Calls, NestedLogoff,
                         testing::Values(NestedLogoffCase{"MAPISendMail", Outer::SendMail},
                                         NestedLogoffCase{"MAPISendMailW", Outer::SendMailW},
                                         NestedLogoffCase{"MAPISendMailHelper", Outer::SendMailHelper},
                                         NestedLogoffCase{"MAPIAddress", Outer::Address},
                                         NestedLogoffCase{"MAPIResolveName", Outer::ResolveName},
                                         NestedLogoffCase{"MAPILogoff", Outer::Logoff}),
                         [](const testing::TestParamInfo<NestedLogoffCase>& info) {
                           return std::string(info.param.function);
                         });

struct FailedReloadCase {
  const char* name;
  ULONG_PTR method;  // a way that finds no library: outside the table, or a value the key lacks
};

class FailedReload : public MailSessionTest, public testing::WithParamInterface<FailedReloadCase> {};

TEST_P(FailedReload, KeepsTheEarlierFunctionsAndSessionsCallable) {
  const ULONG_PTR session = Logon("0x6160000061");
  ASSERT_EQ(E_FAIL, broker_->LoadLibrary(GetParam().method));
  LONG available = -1;
  ASSERT_EQ(S_OK, broker_->IsFunctionAvailable(S("MAPISendMail"), &available));
  EXPECT_EQ(0, available) << "no library is loaded now";

  standIn_.ClearLog();
  MapiMessage message = {};
  LONG rc = -1;
  EXPECT_EQ(S_OK, broker_->MAPISendMail(session, 0, &message, 0, 0, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(S_OK, broker_->MAPILogoff(session, 0, 0, 0, &rc));
  EXPECT_EQ(0, rc);
  const auto calls = standIn_.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(0u, calls[0].text.rfind("MAPISendMail(session=0x6160000061", 0)) << calls[0].text;
  EXPECT_EQ(0u, calls[1].text.rfind("MAPILogoff(session=0x6160000061", 0)) << calls[1].text;
  for (const auto& call : calls) EXPECT_EQ(Narrow(StandInPath(kFullClient)), call.module) << "the earlier library";
}

INSTANTIATE_TEST_SUITE_P(Ways, FailedReload,
                         testing::Values(FailedReloadCase{"OutsideTheTable", 7},
                                         FailedReloadCase{"ValueTheKeyLacks", 1}),
                         [](const testing::TestParamInfo<FailedReloadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
