// Mail requests whose counts disagree with the records that came with them, made from the
// generated proxy's request changed before the real stub reads it (as a client that writes its
// own requests would). The broker refuses each one, the stand-in mail client never sees it, and
// the broker goes on answering. Also what another client's call does while a call of the library
// is in progress.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ProxyStubs.h"
#include "broker_host/mail/CMAPI_BrokerObject.h"
#include "broker_host/mail/MapiBrokerFactory.h"
#include "kmrt/KMUnique.h"
#include "testbeds/mail_client/MailStandInProtocol.h"
#include "tests/broker_mail/MailTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RegistryFixtures.h"
#include "tests/support/StubLoopback.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace broker_host;

using namespace orvn::mailtest;
using orvn::test::StubLoopback;

constexpr HRESULT kBadStubData = HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);

// Values the test finds again in a request; the count it changes follows each at a known place.
constexpr uint32_t kMessageMarker = 0x6D6D0001;    // ulReserved of the message: its subject's count follows
constexpr uint32_t kFlagsMarker = 0x6D6D0002;      // flFlags: then originator flag, recipient count
constexpr uint32_t kRecipientMarker = 0x6D6D0003;  // ulRecipClass: then name, address, entry id count
constexpr uint32_t kTagMarker = 0x6D6D0004;        // ulReserved of the file tag: then the tag's count
constexpr uint32_t kEditFieldsMarker = 0x6D6D0005; // MAPIAddress's editFields: then labels "", ..., recipients

constexpr uint32_t kAsSent = 0xFFFFFFFF;

enum class Call { SendMail, Address };

struct MailWireCase {
  const char* field;
  Call call;
  uint32_t marker;
  size_t slots;        // where the count is, after the marker
  uint32_t statedSize; // what the request then says (kAsSent: left as the proxy wrote it)
  HRESULT expected;
  bool reachesLibrary;
};

// A mail broker of this process's apartment with the stand-in mail client loaded (the user's
// DLLPath in a redirected registry), and a proxy of it through a loopback to the real stub.
class InProcessMailBroker : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.Result(), S_OK);
    ASSERT_TRUE(roots_.Active());
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    ASSERT_EQ(CreateMapiBrokerObject(nullptr, IID_IMAPI_BrokerObject, broker_.ReceiveVoid()), S_OK);
    ASSERT_EQ(broker_->LoadLibrary(2), S_OK);  // the user's DLLPath
    ASSERT_EQ(loopback_.Connect(IID_IMAPI_BrokerObject, broker_.Get()), S_OK);
    standIn_.ClearLog();
  }

  bool LibraryCalled(const std::string& function) const {
    const auto calls = standIn_.CallTexts();
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& text) { return text.rfind(function + "(", 0) == 0; });
  }

  IMAPI_BrokerObject* Proxy() const { return static_cast<IMAPI_BrokerObject*>(loopback_.Proxy()); }

  orvn::test::ComApartment apartment_;
  StandInSession standIn_;
  orvn::test::TestRegistryKey registry_;
  orvn::test::RedirectedRoots roots_{registry_};
  MailClientKey client_{HKEY_CURRENT_USER, L"OrvnWireSizes",
                        std::vector<RegValue>{{L"DLLPath", REG_SZ, StandInPath(kFullClient)}}};
  KMComRef<IMAPI_BrokerObject> broker_;
  StubLoopback loopback_;
};

class MailWireSizes : public InProcessMailBroker, public testing::WithParamInterface<MailWireCase> {};

TEST_P(MailWireSizes, RefusedUnlessTheCountIsWhatCame) {
  const MailWireCase& c = GetParam();
  if (c.statedSize != kAsSent) {
    loopback_.SetTamper([&](ULONG, std::vector<unsigned char>& request) {
      ASSERT_TRUE(StubLoopback::ReplaceAfter(request, c.marker, c.slots, c.statedSize));
    });
  }
  BYTE entryId[] = {1, 2, 3, 4};
  BYTE tag[] = {0xAB, 0xCD};
  MapiRecipDesc recipient = {0, static_cast<LONG>(kRecipientMarker), nullptr, nullptr, 4, entryId};
  MapiFileTagExt type = {static_cast<LONG>(kTagMarker), 2, tag, 0, nullptr};
  MapiFileDesc file = {0, 0, -1, S("C:\\docs\\a.txt"), nullptr, &type};
  MapiMessage message = {static_cast<LONG>(kMessageMarker), S("Hi"), nullptr, nullptr, nullptr, nullptr,
                         static_cast<LONG>(kFlagsMarker), nullptr, 1, &recipient, 1, &file};
  LONG rc = -1;
  HRESULT hr;
  std::string function;
  if (c.call == Call::SendMail) {
    function = "MAPISendMail";
    hr = Proxy()->MAPISendMail(0, 0, &message, 0, 0, &rc);
  } else {
    function = "MAPIAddress";
    LONG count = 0;
    MapiRecipDesc* chosen = nullptr;
    hr = Proxy()->MAPIAddress(0, 0, S("Pick"), static_cast<LONG>(kEditFieldsMarker), S(""), 1, &recipient, 0, 0,
                              &count, &chosen, &rc);
    for (LONG i = 0; i < count; ++i) {
      CoTaskMemFree(chosen[i].lpszName);
      CoTaskMemFree(chosen[i].lpszAddress);
      CoTaskMemFree(chosen[i].lpEntryID);
    }
    CoTaskMemFree(chosen);
  }
  EXPECT_EQ(hr, c.expected) << c.field;
  EXPECT_EQ(LibraryCalled(function), c.reachesLibrary) << c.field;

  // The broker still answers.
  loopback_.SetTamper(nullptr);
  char delimiter[] = ";", path[] = "C:\\a.txt";
  EXPECT_EQ(Proxy()->MAPISendDocuments(0, delimiter, path, path, 0, &rc), S_OK);
  EXPECT_TRUE(LibraryCalled("MAPISendDocuments"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MailWireSizes,
    testing::Values(MailWireCase{"as sent", Call::SendMail, 0, 0, kAsSent, S_OK, true},
                    MailWireCase{"nRecipCount", Call::SendMail, kFlagsMarker, 2, 50, kBadStubData, false},
                    MailWireCase{"nFileCount", Call::SendMail, kRecipientMarker, 5, 50, kBadStubData, false},
                    MailWireCase{"ulEIDSize", Call::SendMail, kRecipientMarker, 3, 4096, kBadStubData, false},
                    MailWireCase{"cbTag", Call::SendMail, kTagMarker, 1, 9999, kBadStubData, false},
                    MailWireCase{"subject length", Call::SendMail, kMessageMarker, 1, 3000, kBadStubData, false},
                    MailWireCase{"subject terminator", Call::SendMail, kMessageMarker, 1, 2, kBadStubData, false},
                    MailWireCase{"as sent", Call::Address, 0, 0, kAsSent, S_OK, true},
                    // The recipients' count travels with them (after the labels "", flags, reserved
                    // the record's pointer mark and its alignment) and must agree with them.
                    MailWireCase{"recipCount", Call::Address, kEditFieldsMarker, 9, 2, kBadStubData, false},
                    MailWireCase{"recipCount", Call::Address, kEditFieldsMarker, 9, 0, kBadStubData, false}));

// A call of the library that pumps messages (as its dialogs do) lets another client call in: a
// reload of the library then is refused, and the call in progress keeps its library.
TEST_F(InProcessMailBroker, AReloadDuringALibraryCallIsRefused) {
  const std::wstring pumpingName = orvn::test::UniqueName(L"orvn.mail.pumping");
  const std::wstring untilName = orvn::test::UniqueName(L"orvn.mail.pumpUntil");
  KMUniqueHandle pumping(CreateEventW(nullptr, TRUE, FALSE, pumpingName.c_str()));
  KMUniqueHandle until(CreateEventW(nullptr, TRUE, FALSE, untilName.c_str()));
  ASSERT_TRUE(pumping && until);
  const auto narrow = [](const std::wstring& name) { return std::string(name.begin(), name.end()); };
  standIn_.SetControl({std::string(orvn::mailstandin::kPumpFunction) + "=MAPISendDocuments",
                       std::string(orvn::mailstandin::kPumpStarted) + "=" + narrow(pumpingName),
                       std::string(orvn::mailstandin::kPumpUntil) + "=" + narrow(untilName)});
  KMComRef<IStream> stream;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IMAPI_BrokerObject, broker_.Get(), stream.Receive()), S_OK);
  HRESULT reload = E_UNEXPECTED;
  std::thread other([&] {
    [&] {
      orvn::test::ComApartment mta(COINIT_MULTITHREADED);
      RegisterProxyStubs();
      KMComRef<IMAPI_BrokerObject> proxy;
      if (FAILED(CoGetInterfaceAndReleaseStream(stream.Detach(), IID_IMAPI_BrokerObject, proxy.ReceiveVoid()))) return;
      // The library call below has reached its modal loop.
      if (WaitForSingleObject(pumping.Get(), 60000) != WAIT_OBJECT_0) return;
      reload = proxy->LoadLibrary(2);
    }();
    SetEvent(until.Get());  // the library's dialog closes
  });
  LONG rc = -1;
  char delimiter[] = ";", path[] = "C:\\a.txt";
  EXPECT_EQ(broker_->MAPISendDocuments(0, delimiter, path, path, 0, &rc), S_OK);
  other.join();
  EXPECT_EQ(reload, kMapiBrokerBusy);
  EXPECT_EQ(rc, 0);
  standIn_.SetControl({});
  EXPECT_EQ(broker_->LoadLibrary(2), S_OK) << "outside a call the library may be reloaded";
}

}  // namespace
