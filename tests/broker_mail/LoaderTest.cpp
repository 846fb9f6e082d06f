// The seven ways of loading the mail library, driven from a client process through OrvnHost.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "broker_host/mail/CMAPI_BrokerObject.h"
#include "tests/broker_mail/MailBrokerFixture.h"

namespace {

using namespace orvn::mailtest;

// A string as the stand-in's call log spells it.
std::string Logged(const std::string& text) {
  // Quotes the text and puts a backslash before each backslash or quote, so C:\a.dll becomes
  // "C:\\a.dll" with its quotes.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

constexpr wchar_t kClientA[] = L"OrvnTestMailA";
constexpr wchar_t kClientB[] = L"OrvnTestMailB";

// One mail client key to register for a case. With named false the key exists but its root does
// not choose it, which lets a case tell the chosen client from one that is merely present.
struct ClientKeySpec {
  HKEY root;
  const wchar_t* client;
  bool named;  // the root's mail clients' key names this client
  std::vector<RegValue> values;
};

// One load attempt: the keys to set up, the method number and the file that must answer. The
// expected pointer is borrowed from a string of the test, which has to outlive the run.
struct LoaderCase {
  const char* what;
  ULONG_PTR method;
  std::vector<ClientKeySpec> keys;
  const wchar_t* expected;  // file that must answer (full path after expansion), null: E_FAIL
};

// Registry fixtures removed newest first, so that each restores what the one before it found.
class KeySet {
 public:
  // Popping from the back fixes the order. The vector's own destructor promises none, and removing
  // an older key first could put back a state that a newer one still covers.
  ~KeySet() {
    while (!keys_.empty()) keys_.pop_back();
  }
  void Add(const ClientKeySpec& k) { keys_.push_back(std::make_unique<MailClientKey>(k.root, k.client, k.values, k.named)); }

 private:
  // Held by pointer, so a growing vector moves the pointers and leaves the fixtures where they
  // are.
  std::vector<std::unique_ptr<MailClientKey>> keys_;
};

class LoaderTest : public MailBrokerTest {
 protected:
  void SetUp() override {
    MailBrokerTest::SetUp();
    // Files such as sub\relative.dll are copied here, so the folder has to exist before a test
    // calls Library.
    CreateDirectoryW(HostFile(L"sub").c_str(), nullptr);
  }

  // Runs one case on the test's broker (each case loads a library file of its own).
  void Run(const LoaderCase& c) {
    // The keys last until Run returns, through both the load and the check, and are gone before
    // the next case starts.
    KeySet keys;
    for (const auto& k : c.keys) keys.Add(k);
    HRESULT hr = broker_->LoadLibrary(c.method);
    if (!c.expected) {
      // Only the result is checked after a failed load. The broker is shared by the cases, so a
      // library from an earlier one may still answer.
      EXPECT_EQ(E_FAIL, hr) << c.what;
      return;
    }
    ASSERT_EQ(S_OK, hr) << c.what;
    // The full path is compared, so a file of the same name in another folder does not pass.
    EXPECT_EQ(Narrow(c.expected), AnsweringModule()) << c.what;
  }

  std::wstring Library(const std::wstring& path) {
    EXPECT_TRUE(CopyStandIn(kFullClient, path));
    return path;
  }
};

TEST_F(LoaderTest, DllPathValuesOfTheDefaultClientUnderEachRoot) {
  orvn::test::TempFolder libraries;
  // The two user paths are different files because both values are present in the first cases, and
  // the answer must show which one the method read.
  const std::wstring absolute1 = Library(libraries.File(L"ex-user.dll"));
  const std::wstring absolute2 = Library(libraries.File(L"path-user.dll"));
  // The registry value below puts no separator between the variable and expanded.dll, so the
  // variable has to expand to this folder with its trailing backslash.
  const std::wstring expandable = Library(standIn_.Folder().File(L"expanded.dll"));
  const std::wstring relative = Library(HostFile(L"sub\\relative.dll"));
  const std::wstring machineEx = Library(libraries.File(L"ex-machine.dll"));
  const std::wstring machineRelative = Library(HostFile(L"machine.dll"));
  const std::wstring onlyPath = libraries.File(L"only-path.dll");
  Library(onlyPath);

  // Methods 1 and 2 read DLLPathEx and DLLPath for the user, 4 and 5 the same for the machine.
  // Neither value stands in for the other: with only DLLPath set, method 1 fails while method 2
  // loads only-path.dll. A wrong type, an empty value and an absent file all end in E_FAIL.
  const LoaderCase cases[] = {
      {"DLLPathEx, absolute", 1,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPathEx", REG_SZ, absolute1}, {L"DLLPath", REG_SZ, absolute2}}}},
       absolute1.c_str()},
      {"DLLPath, absolute", 2,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPathEx", REG_SZ, absolute1}, {L"DLLPath", REG_SZ, absolute2}}}},
       absolute2.c_str()},
      {"DLLPathEx missing", 1, {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, onlyPath}}}}, nullptr},
      {"DLLPath present where DLLPathEx is missing", 2,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, onlyPath}}}}, onlyPath.c_str()},
      {"DLLPath of the wrong type", 2, {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_DWORD, L"1"}}}},
       nullptr},
      {"DLLPath, expandable", 2,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_EXPAND_SZ, L"%ORVN_MAIL_STANDIN%expanded.dll"}}}},
       expandable.c_str()},
      {"DLLPath, relative to the host's folder", 2,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, L"sub\\relative.dll"}}}}, relative.c_str()},
      {"DLLPath naming no file", 2,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, libraries.File(L"absent.dll")}}}}, nullptr},
      {"DLLPath empty", 2, {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, L""}}}}, nullptr},
      {"machine DLLPathEx", 4, {{HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPathEx", REG_SZ, machineEx}}}},
       machineEx.c_str()},
      {"machine DLLPath, relative", 5, {{HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, L"machine.dll"}}}},
       machineRelative.c_str()},
      {"machine DLLPathEx missing", 4, {{HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, L"machine.dll"}}}},
       nullptr},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(LoaderTest, TheUsersChoiceOfClientNamesTheKeyUnderEitherRoot) {
  orvn::test::TempFolder libraries;
  const std::wstring userA = Library(libraries.File(L"user-a.dll"));
  const std::wstring machineA = Library(libraries.File(L"machine-a.dll"));
  const std::wstring machineB = Library(libraries.File(L"machine-b.dll"));
  const std::wstring userB = Library(libraries.File(L"user-b.dll"));

  // The client's name and the key's root are looked up separately. In the first case the user
  // names A, so method 5 reads A under HKLM although the machine names B. Without a machine key A
  // it falls back to B. In the last case the user names nobody, so the machine's B is read under
  // HKCU.
  const LoaderCase cases[] = {
      {"the user's client A read under HKLM", 5,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, userA}}},
        {HKEY_LOCAL_MACHINE, kClientA, false, {{L"DLLPath", REG_SZ, machineA}}},
        {HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, machineB}}}},
       machineA.c_str()},
      {"no key A under HKLM: the machine's client B", 5,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"DLLPath", REG_SZ, userA}}},
        {HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, machineB}}}},
       machineB.c_str()},
      {"no choice of the user: the machine's client B read under HKCU", 2,
       {{HKEY_CURRENT_USER, kClientB, false, {{L"DLLPath", REG_SZ, userB}}},
        {HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, machineB}}}},
       userB.c_str()},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(LoaderTest, MsiComponentAskedWithApplicationThenOfficeLocaleThenNone) {
  // The system's mapistub.dll is replaced while this object lives, so it has to stay in scope for
  // all the runs below.
  SystemFileSwap componentPath(L"mapistub.dll", kComponentPath);
  ASSERT_TRUE(componentPath.Ok());
  orvn::test::TempFolder libraries;
  const std::wstring office = Library(libraries.File(L"office.dll"));
  const std::wstring plain = Library(libraries.File(L"plain.dll"));
  const std::wstring relative = Library(HostFile(L"sub\\component.dll"));
  const std::string path = Narrow(office);
  standIn_.SetControl({"FGetComponentPath.1033=" + path, "FGetComponentPath.null=" + Narrow(plain)});

  // The three values have different lengths of fallback behind them: 1031 is asked first, then
  // 1033, and no qualifier last. The REG_MULTI_SZ type shows that a list is accepted for the
  // office locale too.
  const std::vector<RegValue> all = {{L"MSIComponentID", REG_SZ, L"{0D2F1B5C-ORVN}"},
                                     {L"MSIApplicationLCID", REG_SZ, L"1031"},
                                     {L"MSIOfficeLCID", REG_MULTI_SZ, L"1033"}};
  Run({"application locale unknown to the component", 0, {{HKEY_CURRENT_USER, kClientA, true, all}}, office.c_str()});
  const std::string component = "FGetComponentPath(component=\"{0D2F1B5C-ORVN}\", qualifier=";
  // The second question succeeds, so a third one without a qualifier must not appear. The size is
  // MAX_PATH, 260 characters.
  std::vector<std::string> expected = {component + "\"1031\", size=260, install=1) -> 0",
                                       component + "\"1033\", size=260, install=1) -> 1 " + Logged(path)};
  // Keeps just the component questions, in the order asked, because loading and detaching
  // libraries adds other entries to the log.
  auto texts = [&] {
    std::vector<std::string> asked;
    for (const auto& t : standIn_.CallTexts()) {
      if (t.rfind("FGetComponentPath(", 0) == 0) asked.push_back(t);
    }
    return asked;
  };
  EXPECT_EQ(expected, texts());
  // The library that answered FGetComponentPath is given back once the mail library is loaded.
  bool componentDetached = false;
  for (const auto& call : standIn_.Calls()) {
    if (call.text == "detach" && call.module.find("mapistub.dll") != std::string::npos) componentDetached = true;
  }
  EXPECT_TRUE(componentDetached);

  // Without this the questions of the first run would be compared with those of the second.
  standIn_.ClearLog();
  Run({"no application locale: office locale, then no qualifier", 3,
       {{HKEY_LOCAL_MACHINE, kClientB, true,
         {{L"MSIComponentID", REG_EXPAND_SZ, L"{0D2F1B5C-ORVN}"}, {L"MSIOfficeLCID", REG_SZ, L"2057"}}}},
       plain.c_str()});
  expected = {component + "\"2057\", size=260, install=1) -> 0",
              component + "null, size=260, install=1) -> 1 " + Logged(Narrow(plain))};
  EXPECT_EQ(expected, texts());

  // The answer has no folder, so the file must be the copy made under the host's folder above.
  standIn_.SetControl({"FGetComponentPath.null=sub\\component.dll"});
  Run({"a relative component path is taken from the host's folder", 0,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"MSIComponentID", REG_SZ, L"{C}"}}}}, relative.c_str()});

  // The question is answered, but with no characters. That has to fail instead of being joined to
  // the host's folder and loaded.
  standIn_.SetControl({"FGetComponentPath.null="});
  Run({"an empty path is no path", 0, {{HKEY_CURRENT_USER, kClientA, true, {{L"MSIComponentID", REG_SZ, L"{C}"}}}},
       nullptr});

  // Cleared once for both runs below, so the empty list at the end shows that neither a wrong type
  // nor a missing id leads to a question.
  standIn_.ClearLog();
  Run({"component id of the wrong type", 0,
       {{HKEY_CURRENT_USER, kClientA, true, {{L"MSIComponentID", REG_DWORD, L"5"}}}}, nullptr});
  Run({"no component id", 3, {{HKEY_LOCAL_MACHINE, kClientB, true, {{L"DLLPath", REG_SZ, plain}}}}, nullptr});
  EXPECT_TRUE(texts().empty());
}

TEST_F(LoaderTest, MsiComponentFallsBackToTheSystemMapi32) {
  // The system's mapistub.dll without FGetComponentPath, mapi32.dll with it.
  SystemFileSwap stub(L"mapistub.dll", kAnsiClient);
  // Both system files are swapped because the broker must first find mapistub.dll lacking the
  // function and then go on to mapi32.dll.
  SystemFileSwap mapi32(L"mapi32.dll", kComponentPath);
  ASSERT_TRUE(stub.Ok() && mapi32.Ok());
  orvn::test::TempFolder libraries;
  const std::wstring target = Library(libraries.File(L"via-mapi32.dll"));
  standIn_.SetControl({"FGetComponentPath.null=" + Narrow(target)});
  Run({"mapi32 answers", 0, {{HKEY_CURRENT_USER, kClientA, true, {{L"MSIComponentID", REG_SZ, L"{C}"}}}},
       target.c_str()});
  bool askedMapi32 = false;
  for (const auto& call : standIn_.Calls()) {
    // Each matching call overwrites the flag, so it describes the last question asked.
    if (call.text.rfind("FGetComponentPath(", 0) == 0) askedMapi32 = call.module.find("mapi32.dll") != std::string::npos;
  }
  EXPECT_TRUE(askedMapi32);
}

TEST_F(LoaderTest, HostFolderMapi32BeforeMapistub) {
  // Neither file is in the host's folder yet, so method 6 has nothing to load.
  EXPECT_EQ(E_FAIL, broker_->LoadLibrary(6));
  ASSERT_TRUE(CopyStandIn(kAnsiClient, HostFile(L"mapistub.dll")));
  ASSERT_EQ(S_OK, broker_->LoadLibrary(6));
  EXPECT_EQ(Narrow(HostFile(L"mapistub.dll")), AnsweringModule());
  // Added second on purpose: mapistub.dll is already there and loaded, so an answer from
  // mapi32.dll shows that it is preferred and that a repeated load switches libraries.
  ASSERT_TRUE(CopyStandIn(kFullClient, HostFile(L"mapi32.dll")));
  ASSERT_EQ(S_OK, broker_->LoadLibrary(6));
  EXPECT_EQ(Narrow(HostFile(L"mapi32.dll")), AnsweringModule());
  // Loaded by full path: the host's current folder was never moved to its own folder.
  const std::string folder = Narrow(host_.Folder().substr(0, host_.Folder().size() - 1));
  for (const auto& call : standIn_.Calls()) {
    if (call.text.rfind("attach", 0) == 0) {
      EXPECT_NE("attach cwd=" + folder, call.text);
    }
  }
}

TEST_F(LoaderTest, IsFunctionAvailableFollowsTheLoadedLibrary) {
  // The expected answers at three moments. MAPISendMailW separates the two clients, mapilogon
  // shows that names are case-sensitive, and the empty name is simply unavailable.
  struct Name {
    const char* name;
    LONG beforeLoad, fullClient, ansiClient;
  } names[] = {
      {"MAPILogon", 0, 1, 1},         {"MAPISendMail", 0, 1, 1},       {"MAPISendMailW", 0, 1, 0},
      {"MAPISendMailHelper", 0, 1, 0}, {"MAPIInitialize", 0, 1, 0},    {"MAPIFreeBuffer", 0, 1, 1},
      {"FGetComponentPath", 0, 0, 0},  {"mapilogon", 0, 0, 0},         {"", 0, 0, 0},
  };
  // The member pointer picks the column to compare. A failed ASSERT in here leaves only the
  // lambda, and the test goes on.
  auto check = [&](LONG Name::*column, const char* when) {
    for (const auto& n : names) {
      LONG available = -1;
      ASSERT_EQ(S_OK, broker_->IsFunctionAvailable(const_cast<char*>(n.name), &available));
      EXPECT_EQ(n.*column, available) << n.name << " " << when;
    }
  };
  check(&Name::beforeLoad, "before any load");
  MailClientKey full(HKEY_CURRENT_USER, kClientA, {{L"DLLPath", REG_SZ, StandInPath(kFullClient)}});
  ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  check(&Name::fullClient, "with the full client");
  MailClientKey ansi(HKEY_LOCAL_MACHINE, kClientB, {{L"DLLPath", REG_SZ, StandInPath(kAnsiClient)}}, true);
  // The user still names client A, which has no key under HKLM, so method 5 falls back to the
  // machine's client B.
  ASSERT_EQ(S_OK, broker_->LoadLibrary(5));
  check(&Name::ansiClient, "with the 8-bit client");
}

TEST_F(LoaderTest, ANewLibraryNeverInheritsFunctionsOfTheOldOne) {
  MailClientKey full(HKEY_CURRENT_USER, kClientA, {{L"DLLPath", REG_SZ, StandInPath(kFullClient)}});
  MailClientKey ansi(HKEY_LOCAL_MACHINE, kClientB, {{L"DLLPath", REG_SZ, StandInPath(kAnsiClient)}});
  // The full client is loaded first because it has MAPISendMailW and the 8-bit one does not. A
  // function pointer kept from it would show up below.
  ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  ASSERT_EQ(S_OK, broker_->LoadLibrary(5));
  standIn_.SetControl({"MAPIAddress.recip=1|Ann||"});
  standIn_.ClearLog();
  LONG rc = -1, count = -1;
  MapiMessageW message = {};
  // Must be refused, although the first library could have served it.
  EXPECT_EQ(kMapiFunctionNotBound, broker_->MAPISendMailW(0, 0, &message, 0, 0, &rc));
  MapiRecipDesc* recips = nullptr;
  char empty[] = "";
  ASSERT_EQ(S_OK, broker_->MAPIAddress(0, 0, empty, 0, empty, 0, nullptr, 0, 0, &count, &recips, &rc));
  EXPECT_EQ(1, count);
  // The caller owns the returned array and the name in it and frees each with CoTaskMemFree, the
  // name first because its pointer is in the array.
  CoTaskMemFree(recips[0].lpszName);
  CoTaskMemFree(recips);
  // The recipients went back to the library that made them.
  std::vector<std::string> modules;
  // Cuts each entry at its first parenthesis, so only the module and the function name are
  // compared.
  for (const auto& call : standIn_.Calls()) modules.push_back(call.module + " " + call.text.substr(0, call.text.find('(')));
  const std::string ansiModule = Narrow(StandInPath(kAnsiClient));
  // The exact list also shows that the refused MAPISendMailW reached no library.
  EXPECT_EQ((std::vector<std::string>{ansiModule + " MAPIAddress", ansiModule + " MAPIFreeBuffer"}), modules);
}

TEST_F(LoaderTest, MethodsOutsideTheTableLoadNothingAndKeepTheEarlierFunctions) {
  MailClientKey client(HKEY_CURRENT_USER, kClientA, {{L"DLLPath", REG_SZ, StandInPath(kFullClient)}});
  ASSERT_EQ(S_OK, broker_->LoadLibrary(2));
  // 7 is just past the last method, and 0xFFFFFFFF checks that a large number is not used as an
  // index.
  for (ULONG_PTR method : {ULONG_PTR{7}, ULONG_PTR{8}, ULONG_PTR{0xFFFFFFFF}}) {
    EXPECT_EQ(E_FAIL, broker_->LoadLibrary(method)) << method;
  }
  LONG available = -1;
  char logon[] = "MAPILogon";
  ASSERT_EQ(S_OK, broker_->IsFunctionAvailable(logon, &available));
  // After a failed load the lookup by name reports nothing, even for a function that is still
  // bound.
  EXPECT_EQ(0, available);
  // The earlier library stays loaded, so the functions bound from it still answer.
  standIn_.ClearLog();
  ULONG_PTR session = 1;
  LONG rc = -1;
  char empty[] = "";
  EXPECT_EQ(S_OK, broker_->MAPILogon(0, empty, empty, 0, 0, &session, &rc));
  EXPECT_EQ(0, rc);
  // A second function is called so that the result does not rest on MAPILogon alone.
  MAPIINIT_0 init = {0, 0};
  EXPECT_EQ(S_OK, broker_->MAPIInitialize(&init));
  std::vector<std::string> modules;
  for (const auto& call : standIn_.Calls()) modules.push_back(call.module + " " + call.text.substr(0, call.text.find('(')));
  const std::string fullModule = Narrow(StandInPath(kFullClient));
  EXPECT_EQ((std::vector<std::string>{fullModule + " MAPILogon", fullModule + " MAPIInitialize"}), modules);
  // The host process has survived the refused methods and still answers.
  EXPECT_EQ(S_OK, host_.Host()->Ping());
}

}  // namespace
