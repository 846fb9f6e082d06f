// The host's library search leaves out the current folder, which its client chose: a library
// that the mail library loads by its bare name is taken from the host's own folder, never from
// the folder the client stood in when it started the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "broker_host/LibrarySearch.h"
#include "tests/broker_mail/MailBrokerFixture.h"
#include "tests/support/WineDivergence.h"

namespace {

using namespace orvn::mailtest;

constexpr wchar_t kClient[] = L"OrvnTestMailA";

class DllSearchTest : public MailBrokerTest {
 protected:
  // The client's current folder holds a library before the host starts (it inherits the folder).
  void SetUp() override {
    ASSERT_TRUE(CopyStandIn(kComponentPath, clientFolder_.File(L"OrvnMailDepInClientFolder.dll")));
    const std::wstring folder = clientFolder_.Path().substr(0, clientFolder_.Path().size() - 1);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    MailBrokerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CopyStandIn(kComponentPath, HostFile(L"OrvnMailDepInHostFolder.dll")));
    client_ = std::make_unique<MailClientKey>(HKEY_CURRENT_USER, kClient,
                                              std::vector<RegValue>{{L"DLLPath", REG_SZ, StandInPath(kFullClient)}});
    ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  }
  void TearDown() override { client_.reset(); }

  // What the stand-in logged when MAPIInitialize loaded `name`.
  std::string LoadThroughTheMailLibrary(const std::string& name) {
    standIn_.ClearLog();
    standIn_.SetControl({"MAPIInitialize.dependency=" + name});
    MAPIINIT_0 init = {1, 0};
    EXPECT_EQ(S_OK, broker_->MAPIInitialize(&init));
    for (const std::string& text : standIn_.CallTexts()) {
      if (text.rfind("dependency ", 0) == 0) return text;
    }
    return "(nothing logged)";
  }

  CurrentFolderRestorer restorer_;
  orvn::test::TempFolder clientFolder_;
  std::unique_ptr<MailClientKey> client_;
};

TEST_F(DllSearchTest, ALibraryInTheClientsCurrentFolderIsNotLoaded) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"OrvnMailDepInHostFolder.dll",
       "dependency OrvnMailDepInHostFolder.dll -> " + Narrow(HostFile(L"OrvnMailDepInHostFolder.dll"))},
      {"OrvnMailDepInClientFolder.dll", "dependency OrvnMailDepInClientFolder.dll -> not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, LoadThroughTheMailLibrary(c.name)) << c.name;
  for (const LoggedCall& call : standIn_.Calls()) {
    EXPECT_EQ(std::string::npos, call.module.find("OrvnMailDepInClientFolder")) << call.text;
  }
}

// The two ways of setting the library folder, tried in this process: the empty string (the
// usual form) and the host's way. The process's library folder and current folder are put back.
TEST(LibrarySearch, TheHostsFormLeavesTheCurrentFolderOutWhereTheEmptyNameMayNot) {
  orvn::test::TempFolder planted;
  ASSERT_TRUE(CopyStandIn(kComponentPath, planted.File(L"OrvnPlantedInCurrentFolder.dll")));
  CurrentFolderRestorer restorer;
  ASSERT_TRUE(SetCurrentDirectoryW(planted.Path().substr(0, planted.Path().size() - 1).c_str()));
  struct Form {
    const char* name;
    bool (*apply)();
  };
  const Form forms[] = {
      {"SetDllDirectoryW(L\"\")", [] { return SetDllDirectoryW(L"") != FALSE; }},
      {"the host's own folder", &broker_host::LeaveCurrentFolderOutOfLibrarySearch},
  };
  for (const Form& form : forms) {
    ASSERT_TRUE(form.apply()) << form.name;
    KMUniqueModule loaded(LoadLibraryW(L"OrvnPlantedInCurrentFolder.dll"));
    const bool emptyName = &form == &forms[0];
    if (emptyName && ORVN_WINE_DIVERGES("SetDllDirectoryW(L\"\") keeps the current folder in the library search")) {
      EXPECT_TRUE(loaded) << form.name;
    } else {
      EXPECT_FALSE(loaded) << form.name;
    }
  }
  SetDllDirectoryW(nullptr);
}

}  // namespace
