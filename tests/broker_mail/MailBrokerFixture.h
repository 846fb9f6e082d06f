#pragma once
// A test with its own OrvnHost (copied into a folder of its own), the stand-in mail client's
// files, and one mail broker created through the host object; and the same with the full
// stand-in registered as the mail client and its library loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/broker_mail/MailHost.h"
#include "tests/broker_mail/MailTestSupport.h"

namespace orvn::mailtest {

class MailBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WineMailLibrariesKeptOut()) << "run through CTest, which sets the dll overrides";
    ASSERT_EQ(S_OK, apartment_.Result());
    ASSERT_EQ(S_OK, host_.Start());
    ASSERT_EQ(S_OK, host_.NewBroker(broker_));
  }

  // Path of a file in the host's folder.
  std::wstring HostFile(const std::wstring& name) const { return host_.Folder() + name; }

  // The module of the stand-in that the broker's calls reach now ("" when none answers): it
  // sends documents through the broker and reads which module logged the call.
  std::string AnsweringModule() {
    LONG rc = -1;
    char delimiter[] = ";", probe[] = "probe";
    if (broker_->MAPISendDocuments(0, delimiter, probe, probe, 0, &rc) != S_OK) return {};
    auto calls = standIn_.Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->text.rfind("MAPISendDocuments(", 0) == 0) return it->module;
    }
    return {};
  }

  ClientApartment apartment_;
  StandInSession standIn_;
  MailHost host_;
  KMComRef<IMAPI_BrokerObject> broker_;
};

// The broker with the full stand-in as the current user's mail client, named `clientName`, and
// the library loaded by LoadLibrary(2).
class MailClientLoadedTest : public MailBrokerTest {
 protected:
  explicit MailClientLoadedTest(const wchar_t* clientName) : clientName_(clientName) {}

  void SetUp() override {
    MailBrokerTest::SetUp();
    if (HasFatalFailure()) return;
    client_ = FullClientKey(clientName_);
    ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  }
  void TearDown() override { client_.reset(); }

  std::unique_ptr<MailClientKey> client_;

 private:
  const wchar_t* clientName_;
};

}  // namespace orvn::mailtest
