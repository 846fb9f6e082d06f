// Simple MAPI calls from a client process through OrvnHost to the stand-in mail client, checked
// against what the stand-in received.
#include <gtest/gtest.h>

#include "broker_host/mail/CMAPI_BrokerObject.h"
#include "broker_host/mail/RecipientCopy.h"
#include "tests/broker_mail/MailBrokerFixture.h"

namespace {

using namespace broker_host;

using namespace orvn::mailtest;

class RoundTripTest : public MailClientLoadedTest {
 protected:
  RoundTripTest() : MailClientLoadedTest(L"OrvnTestMailA") {}
  void SetUp() override {
    MailClientLoadedTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
    // checked before going on.
    if (HasFatalFailure()) return;
    // Drops what loading the library logged, so a test compares only its own calls.
    standIn_.ClearLog();
  }

  ULONG_PTR Logon(const char* sessionHandle) {
    standIn_.SetControl({std::string("MAPILogon.session=") + sessionHandle});
    ULONG_PTR session = 0;
    LONG rc = -1;
    EXPECT_EQ(S_OK, broker_->MAPILogon(0x1234, S(""), S("secret"), 0x8001, 0, &session, &rc));
    EXPECT_EQ(0, rc);
    return session;
  }
};

TEST_F(RoundTripTest, LogonSendLogoffKeepFullWidthSessionHandlesInTheHost) {
  const ULONG_PTR session = Logon("0x123456789ABCDEF0");
  EXPECT_NE(0u, session);
  // The library's handle needs more than 32 bits, but the client's cookie must fit in 31. The log
  // below shows the full handle again, so the host translates the cookie back on each use.
  EXPECT_LE(session, 0x7FFFFFFFu);

  BYTE entryId[] = {0x0A, 0x0B, 0x0C};
  BYTE tag[] = {0xAB, 0xCD};
  // The second recipient has no address and no entry id, and the message mixes null members with
  // an empty conversation. The log writes null and "" differently, so both must cross unchanged.
  MapiRecipDesc recips[2] = {{0, 1, S("Ann Example"), S("SMTP:ann@example.org"), 3, entryId},
                             {0, 2, S("Bob"), nullptr, 0, nullptr}};
  MapiFileTagExt type = {0, 2, tag, 0, nullptr};
  MapiFileDesc file = {0, 0, -1, S("C:\\docs\\figures.xls"), S("figures.xls"), &type};
  MapiMessage message = {0,       S("Quarterly figures"), S("See the attached sheet.\r\n"), nullptr, nullptr, S(""),
                         0x2,     nullptr,                2,                                recips,  1,       &file};
  LONG rc = -1;
  ASSERT_EQ(S_OK, broker_->MAPISendMail(session, 0x1234, &message, 0x8, 0, &rc));
  EXPECT_EQ(0, rc);
  ASSERT_EQ(S_OK, broker_->MAPILogoff(session, 0x1234, 0, 0, &rc));
  EXPECT_EQ(0, rc);
  // The cookie is gone with its session.
  ASSERT_EQ(S_OK, broker_->MAPILogoff(session, 0x1234, 0, 0, &rc));
  // The second logoff has no line in the expected log: the broker refuses the spent cookie itself.
  EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);

  // Raw strings, because the log escapes text: a backslash appears doubled and a line end as the
  // characters \x0D\x0A.
  const std::vector<std::string> expected = {
      R"(MAPILogon(uiParam=0x1234, profile="", password="secret", flags=0x8001, reserved=0, session=out) -> rc=0 session=0x123456789ABCDEF0)",
      R"(MAPISendMail(session=0x123456789ABCDEF0, uiParam=0x1234, message={reserved=0, subject="Quarterly figures", )"
      R"(note="See the attached sheet.\x0D\x0A", type=null, date=null, conversation="", flags=0x2, originator=null, )"
      R"(recips=2:[{reserved=0, class=1, name="Ann Example", address="SMTP:ann@example.org", eid=3:0A0B0C}, )"
      R"({reserved=0, class=2, name="Bob", address=null, eid=0:null}], files=1:[{reserved=0, flags=0x0, position=-1, )"
      R"(path="C:\\docs\\figures.xls", name="figures.xls", type={reserved=0, tag=2:ABCD, encoding=0:null}}]}, flags=0x8, reserved=0) -> rc=0)",
      R"(MAPILogoff(session=0x123456789ABCDEF0, uiParam=0x1234, flags=0x0, reserved=0) -> rc=0)",
  };
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, WideMessagesReachSendMailWAndTheHelper) {
  // The same record serves as originator and as recipient. Both pointers must arrive as full
  // records, so the expected text holds it twice.
  MapiRecipDescW to = {0, 1, W(L"J\u00fcrgen \u00d6sterreich"), W(L"SMTP:j@example.at"), 0, nullptr};
  MapiFileDescW file = {0, 1, 0, W(L"C:\\Bilder\\\u00dcbersicht.png"), nullptr, nullptr};
  MapiMessageW message = {0, W(L"Gr\u00fc\u00dfe \u2713"), nullptr, nullptr, nullptr, nullptr, 0, &to, 1, &to, 1, &file};
  LONG rc = -1;
  // Only the helper gets a result of its own. The 0 and the 2 show that the two broker methods
  // reach different library functions.
  standIn_.SetControl({"MAPISendMailHelper.rc=2"});
  ASSERT_EQ(S_OK, broker_->MAPISendMailW(0, 0x42, &message, 0x1, 0, &rc));
  EXPECT_EQ(0, rc);
  ASSERT_EQ(S_OK, broker_->MAPISendMailHelper(0, 0x42, &message, 0x1, 0, &rc));
  EXPECT_EQ(2, rc);
  // Both calls have the same arguments, so the expected lines share this text and differ in
  // function name and result. The L before a string marks wide text, which the log holds as UTF-8.
  const std::string body =
      R"((session=0x0, uiParam=0x42, message={reserved=0, subject=L"Grüße ✓", note=null, type=null, date=null, )"
      R"(conversation=null, flags=0x0, originator={reserved=0, class=1, name=L"Jürgen Österreich", )"
      R"(address=L"SMTP:j@example.at", eid=0:null}, recips=1:[{reserved=0, class=1, name=L"Jürgen Österreich", )"
      R"(address=L"SMTP:j@example.at", eid=0:null}], files=1:[{reserved=0, flags=0x1, position=0, )"
      R"(path=L"C:\\Bilder\\Übersicht.png", name=null, type=null}]}, flags=0x1, reserved=0))";
  const std::vector<std::string> expected = {"MAPISendMailW" + body + " -> rc=0", "MAPISendMailHelper" + body + " -> rc=2"};
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, SendDocumentsAndTheLibrarysOwnErrors) {
  // Errors of the library arrive in rc while the HRESULT stays S_OK, since the call itself was
  // carried out.
  standIn_.SetControl({"MAPISendDocuments.rc=11", "MAPISendMail.rc=26"});
  LONG rc = -1;
  ASSERT_EQ(S_OK, broker_->MAPISendDocuments(0x99, S(";"), S("C:\\a.txt;C:\\b c.txt"), S("a.txt;b c.txt"), 0, &rc));
  EXPECT_EQ(11, rc);
  MapiMessage empty = {};
  ASSERT_EQ(S_OK, broker_->MAPISendMail(0, 0, &empty, 0, 0, &rc));
  EXPECT_EQ(26, rc);
  // A null message and a message of zeros are different requests. The log must show message=null
  // here and a record with null members for the call before.
  ASSERT_EQ(S_OK, broker_->MAPISendMail(0, 0, nullptr, 0, 0, &rc));
  const std::vector<std::string> expected = {
      R"(MAPISendDocuments(uiParam=0x99, delimiter=";", paths="C:\\a.txt;C:\\b c.txt", names="a.txt;b c.txt", reserved=0) -> rc=11)",
      R"(MAPISendMail(session=0x0, uiParam=0x0, message={reserved=0, subject=null, note=null, type=null, date=null, )"
      R"(conversation=null, flags=0x0, originator=null, recips=0:null, files=0:null}, flags=0x0, reserved=0) -> rc=26)",
      R"(MAPISendMail(session=0x0, uiParam=0x0, message=null, flags=0x0, reserved=0) -> rc=26)",
  };
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, AddressHandsOutCopiesAndGivesTheLibrarysBufferBack) {
  const ULONG_PTR session = Logon("0xFEDCBA9876543210");
  // The session setting is repeated because the file is replaced as a whole. A recip line holds
  // class, name, address and entry id in hex; "3|-||" gives class 3, an empty name, a null address
  // and no entry id, as the checks below confirm.
  standIn_.SetControl({"MAPILogon.session=0xFEDCBA9876543210", "MAPIAddress.rc=0",
                       "MAPIAddress.recip=1|Ann Example|SMTP:ann@example.org|0A0B0C", "MAPIAddress.recip=3|-||"});
  // Removes the logon's line, so the expected log starts with MAPIAddress.
  standIn_.ClearLog();
  BYTE entryId[] = {0x01};
  MapiRecipDesc known = {0, 1, S("Carl"), S("SMTP:carl@example.org"), 1, entryId};
  // Both start at -1, a value that neither successful answer has, so the checks prove that they
  // were written.
  LONG count = -1, rc = -1;
  MapiRecipDesc* recips = nullptr;
  ASSERT_EQ(S_OK, broker_->MAPIAddress(session, 0x10, S("Pick"), 3, S("To;Cc;Bcc"), 1, &known, 0x8, 0, &count, &recips, &rc));
  EXPECT_EQ(0, rc);
  ASSERT_EQ(2, count);
  ASSERT_NE(nullptr, recips);
  EXPECT_EQ(1, recips[0].ulRecipClass);
  EXPECT_STREQ("Ann Example", recips[0].lpszName);
  EXPECT_STREQ("SMTP:ann@example.org", recips[0].lpszAddress);
  ASSERT_EQ(3, recips[0].ulEIDSize);
  EXPECT_EQ(0x0A, recips[0].lpEntryID[0]);
  EXPECT_EQ(0x0C, recips[0].lpEntryID[2]);
  EXPECT_EQ(3, recips[1].ulRecipClass);
  EXPECT_STREQ("", recips[1].lpszName);
  EXPECT_EQ(nullptr, recips[1].lpszAddress);
  EXPECT_EQ(nullptr, recips[1].lpEntryID);
  FreeTaskMemoryRecipients(recips, 2);  // the client's copy, freed as any out-parameter

  // The client made no call to free the library's buffer. The second line shows that the host did
  // so once it had made its copies, while the client owns the copies alone.
  const std::vector<std::string> expected = {
      R"(MAPIAddress(session=0xFEDCBA9876543210, uiParam=0x10, caption="Pick", editFields=3, labels="To;Cc;Bcc", )"
      R"(recips=1:[{reserved=0, class=1, name="Carl", address="SMTP:carl@example.org", eid=1:01}], flags=0x8, )"
      R"(reserved=0) -> rc=0 new=2 buffer#1)",
      "MAPIFreeBuffer(buffer#1) -> rc=0",
  };
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, AddressWithoutRecipientsGivesNone) {
  standIn_.SetControl({"MAPIAddress.rc=1"});  // MAPI_USER_ABORT, nothing handed out
  LONG count = -1, rc = -1;
  // Starts as a non-null marker that is not dereferenced, so the null check below proves that the
  // broker wrote the pointer.
  MapiRecipDesc* recips = reinterpret_cast<MapiRecipDesc*>(1);
  ASSERT_EQ(S_OK, broker_->MAPIAddress(0, 0, S(""), 0, S(""), 0, nullptr, 0, 0, &count, &recips, &rc));
  EXPECT_EQ(1, rc);
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, recips);
  const std::vector<std::string> expected = {
      R"(MAPIAddress(session=0x0, uiParam=0x0, caption="", editFields=0, labels="", recips=0:null, flags=0x0, reserved=0) -> rc=1 new=0 none)"};
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, ResolveNameGivesTheResolvedRecipientBackToTheLibrary) {
  standIn_.SetControl({"MAPIResolveName.recip=1|Ann Example|SMTP:ann@example.org|AA"});
  LONG rc = -1;
  // The caller passes no place for the result, yet the library still allocates one. The host must
  // free it, as the log's first MAPIFreeBuffer line shows.
  ASSERT_EQ(S_OK, broker_->MAPIResolveName(0, 0x7, S("ann"), 0x10, 0, nullptr, &rc));
  EXPECT_EQ(0, rc);
  // A record passed in is not filled with the resolved recipient: the pointer and the name come
  // back as they were, and buffer#2 is freed in the host.
  MapiRecipDesc mine = {0, 1, S("unchanged"), nullptr, 0, nullptr};
  MapiRecipDesc* pointer = &mine;
  ASSERT_EQ(S_OK, broker_->MAPIResolveName(0, 0x7, S("ann"), 0x10, 0, &pointer, &rc));
  EXPECT_EQ(&mine, pointer);
  EXPECT_STREQ("unchanged", mine.lpszName);
  // With no buffer handed out there must be no MAPIFreeBuffer call, so the log ends with the
  // failed call.
  standIn_.SetControl({"MAPIResolveName.rc=14"});  // MAPI_E_UNKNOWN_RECIPIENT, nothing handed out
  ASSERT_EQ(S_OK, broker_->MAPIResolveName(0, 0x7, S("nobody"), 0, 0, nullptr, &rc));
  EXPECT_EQ(14, rc);
  const std::vector<std::string> expected = {
      R"(MAPIResolveName(session=0x0, uiParam=0x7, name="ann", flags=0x10, reserved=0) -> rc=0 buffer#1)",
      "MAPIFreeBuffer(buffer#1) -> rc=0",
      R"(MAPIResolveName(session=0x0, uiParam=0x7, name="ann", flags=0x10, reserved=0) -> rc=0 buffer#2)",
      "MAPIFreeBuffer(buffer#2) -> rc=0",
      R"(MAPIResolveName(session=0x0, uiParam=0x7, name="nobody", flags=0x0, reserved=0) -> rc=14 none)",
  };
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, LibraryWithoutMapiFreeBufferIsNeverAskedForRecipients) {
  // This library lacks MAPIFreeBuffer, so memory it handed out could not be given back. The broker
  // has to refuse before the call, not after it.
  MailClientKey noFree(HKEY_LOCAL_MACHINE, L"OrvnTestMailB", {{L"DLLPath", REG_SZ, StandInPath(kNoFreeClient)}});
  ASSERT_EQ(S_OK, broker_->LoadLibrary(5));
  // Recipients are ready to be handed out, so the refusal cannot come from the library having
  // nothing to return.
  standIn_.SetControl({"MAPIAddress.recip=1|Ann||", "MAPIResolveName.recip=1|Ann||"});
  standIn_.ClearLog();
  LONG count = -1, rc = -1;
  MapiRecipDesc* recips = nullptr;
  // The refusal is the HRESULT itself and not a value in rc, which is kept for answers of the
  // library. The empty log below confirms that neither function was entered.
  EXPECT_EQ(kMapiFunctionNotBound,
            broker_->MAPIAddress(0, 0, S(""), 0, S(""), 0, nullptr, 0, 0, &count, &recips, &rc));
  EXPECT_EQ(nullptr, recips);
  EXPECT_EQ(kMapiFunctionNotBound, broker_->MAPIResolveName(0, 0, S("Ann"), 0, 0, nullptr, &rc));
  EXPECT_TRUE(standIn_.CallTexts().empty());
  // Functions that hand out no memory stay usable with the same library, which adds exactly one
  // line to the log.
  ASSERT_EQ(S_OK, broker_->MAPISendDocuments(0, S(";"), S("x"), S("x"), 0, &rc));
  EXPECT_EQ(1u, standIn_.CallTexts().size());
}

TEST_F(RoundTripTest, InitializeReturnsTheLibrarysHResult) {
  // MAPIInitialize has no rc parameter, so the library's result is the HRESULT of the call. The
  // failure code must pass unchanged, and so must 1, which is S_FALSE and must not be turned into
  // S_OK.
  standIn_.SetControl({"MAPIInitialize.rc=0x80040111"});
  MAPIINIT_0 init = {1, 8};
  EXPECT_EQ(static_cast<HRESULT>(0x80040111), broker_->MAPIInitialize(&init));
  standIn_.SetControl({"MAPIInitialize.rc=1"});
  EXPECT_EQ(S_FALSE, broker_->MAPIInitialize(nullptr));
  const std::vector<std::string> expected = {"MAPIInitialize(init={version=1, flags=0x8}) -> hr=0x80040111",
                                             "MAPIInitialize(init=null) -> hr=0x1"};
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, FailedLogonAndForeignCookiesReachNoSession) {
  standIn_.SetControl({"MAPILogon.rc=3", "MAPILogon.session=0x555"});  // MAPI_E_LOGIN_FAILURE
  // Starts at 99 so that the 0 checked below is known to be written by the failed logon.
  ULONG_PTR session = 99;
  LONG rc = -1;
  ASSERT_EQ(S_OK, broker_->MAPILogon(0, S("Profile"), S(""), 0, 0, &session, &rc));
  EXPECT_EQ(3, rc);
  EXPECT_EQ(0u, session);
  // A value the broker never handed out is no session: the library never sees it.
  standIn_.ClearLog();
  MapiMessage empty = {};
  // 0x555 is the handle set for the failed logon, so the library's own value does not work as a
  // cookie either. Zero is not in the list because it stands for no session and is passed on, as
  // the tests that send with session 0 show.
  for (ULONG_PTR foreign : {ULONG_PTR{1}, ULONG_PTR{0x555}, ULONG_PTR{12345}}) {
    ASSERT_EQ(S_OK, broker_->MAPISendMail(foreign, 0, &empty, 0, 0, &rc));
    EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);
    ASSERT_EQ(S_OK, broker_->MAPILogoff(foreign, 0, 0, 0, &rc));
    EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);
  }
  EXPECT_TRUE(standIn_.CallTexts().empty());
}

TEST_F(RoundTripTest, SessionsEndWithTheLibraryThatOpenedThem) {
  const ULONG_PTR session = Logon("0x700000001");
  // Loading again drops the sessions opened before. The cookie is then refused in the broker, so
  // an old handle never reaches the newly loaded library.
  ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  // Cleared after the load, so the empty log at the end speaks for the logoff alone.
  standIn_.ClearLog();
  LONG rc = -1;
  ASSERT_EQ(S_OK, broker_->MAPILogoff(session, 0, 0, 0, &rc));
  EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);
  EXPECT_TRUE(standIn_.CallTexts().empty());
}

TEST_F(RoundTripTest, EachBrokerHasItsOwnLibraryAndSessions) {
  const ULONG_PTR session = Logon("0x4400000044");
  KMComRef<IMAPI_BrokerObject> second;
  ASSERT_EQ(S_OK, host_.NewBroker(second));
  ASSERT_NE(broker_.Get(), second.Get());
  LONG available = -1, rc = -1;
  ASSERT_EQ(S_OK, second->IsFunctionAvailable(S("MAPILogoff"), &available));
  // The query succeeds and answers 0: a new broker has no library until its own LoadLibrary, even
  // though another broker in the same host has one.
  EXPECT_EQ(0, available);
  ASSERT_EQ(S_OK, second->LoadLibrary(2));
  standIn_.ClearLog();
  // The second broker now has a library, so the refusal is about the cookie. The first broker's
  // logoff then succeeds, which shows that the refused attempt did not use the session up; the log
  // holds that one logoff.
  ASSERT_EQ(S_OK, second->MAPILogoff(session, 0, 0, 0, &rc));
  EXPECT_EQ(static_cast<LONG>(kMapiInvalidSession), rc);
  ASSERT_EQ(S_OK, broker_->MAPILogoff(session, 0, 0, 0, &rc));
  EXPECT_EQ(0, rc);
  const std::vector<std::string> expected = {"MAPILogoff(session=0x4400000044, uiParam=0x0, flags=0x0, reserved=0) -> rc=0"};
  EXPECT_EQ(expected, standIn_.CallTexts());
}

TEST_F(RoundTripTest, ReleasingTheBrokerFreesOnlyTheLastLibrary) {
  MailClientKey ansi(HKEY_LOCAL_MACHINE, L"OrvnTestMailB", {{L"DLLPath", REG_SZ, StandInPath(kAnsiClient)}});
  ASSERT_EQ(S_OK, broker_->LoadLibrary(5));
  broker_.Reset();
  // The host still answers, so a detach line found below comes from a library being freed and not
  // from the process ending.
  ASSERT_EQ(S_OK, host_.Host()->Ping());
  bool fullDetached = false, ansiDetached = false;
  // Calls() is used because CallTexts() leaves out the detach lines and the module path. Narrow
  // turns the expected path into UTF-8 for the comparison with the logged one.
  for (const auto& call : standIn_.Calls()) {
    if (call.text != "detach") continue;
    fullDetached |= call.module == Narrow(StandInPath(kFullClient));
    ansiDetached |= call.module == Narrow(StandInPath(kAnsiClient));
  }
  EXPECT_TRUE(ansiDetached);
  EXPECT_FALSE(fullDetached) << "an earlier library stays loaded: its sessions may still live";
}

}  // namespace

namespace {

using MailBrokerLifetimeTest = orvn::mailtest::MailBrokerTest;

// Stop gives up the host object while broker_ is still held, so a broker that counted as a reason
// to stay would make the wait fail. The exit code starts at 0xFFFF so that the 0 is known to be
// written.
TEST_F(MailBrokerLifetimeTest, AMailBrokerAloneDoesNotKeepTheHostRunning) {
  DWORD exitCode = 0xFFFF;
  ASSERT_TRUE(host_.Stop(&exitCode)) << "the host still runs while the client holds only a mail broker";
  EXPECT_EQ(0u, exitCode);
  LONG available = -1;
  char name[] = "MAPILogon";
  // The proxy outlives its host. A call through it must come back with a failure, and which code
  // it carries is left open.
  EXPECT_TRUE(FAILED(broker_->IsFunctionAvailable(name, &available)));
}

}  // namespace
