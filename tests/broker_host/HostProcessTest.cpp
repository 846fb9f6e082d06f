// End to end: this test process is OrvnHost's client. It starts the host with a fresh host
// class id, creates the host object across processes and checks how the host answers and ends.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "broker_host/HostModule.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "tests/broker_host/RegistryProbe.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineDivergence.h"

namespace {

using namespace broker_client;
using namespace registry_probe;

constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
// The host ends within this: a 1 s pause after revoking, and a process end under Wine, which
// a loaded machine slows down.
constexpr DWORD kEndMs = 30000;

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterClientProxyStubs(), S_OK);
    hostId_ = NewHostClassId();
  }
  void TearDown() override { CoUninitialize(); }

  // Starts the host and creates its object.
  void StartAndCreate(const std::wstring& extra = L"") {
    ASSERT_TRUE(host_.StartWithHostId(hostId_, extra));
    ASSERT_EQ(CreateHostObject(hostId_, broker_.Receive()), S_OK);
  }

  DWORD EndCode() {
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(host_.WaitForExit(kEndMs, &code));
    return code;
  }

  GUID hostId_{};
  HostProcess host_;
  KMComRef<IBrokerHost> broker_;
};

TEST_F(HostProcessTest, OneObjectPingAndEndOnTheLastRelease) {
  StartAndCreate();
  KMComRef<IBrokerHost> again;
  ASSERT_EQ(CreateHostObject(hostId_, again.Receive(), 0), S_OK);
  KMComRef<IUnknown> a, b;
  ASSERT_EQ(broker_.As(IID_IUnknown, a), S_OK);
  ASSERT_EQ(again.As(IID_IUnknown, b), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(broker_->Ping(), S_OK);

  KMComRef<IUnknown> none;
  EXPECT_EQ(broker_->CreateObject(NewHostClassId(), none.Receive()), E_NOTIMPL);
  EXPECT_FALSE(none);

  a.Reset();
  b.Reset();
  again.Reset();
  EXPECT_TRUE(host_.Running());  // one reference is still held
  const ULONGLONG released = orvn::test::MonotonicMs();
  broker_.Reset();
  EXPECT_EQ(EndCode(), 0u);
  // The normal end: revoke, then the 1 s pause; never the 5 s shutdown limit on top of it.
  const ULONGLONG elapsed = orvn::test::MonotonicMs() - released;
  const HostWaits program;
  EXPECT_GE(elapsed, program.pauseAfterRevokeMs - 50);
  EXPECT_LT(elapsed, program.pauseAfterRevokeMs + program.shutdownTimeoutMs);
}

// Load: eight client threads, each in its own apartment with its own proxy of the host object,
// call Ping a thousand times each at the same time; every call is answered, and the host still
// ends on the last release.
TEST_F(HostProcessTest, EightThreadsPingAThousandTimesEach) {
  StartAndCreate();
  constexpr int kThreads = 8, kCalls = 1000;
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      if (FAILED(CoInitialize(nullptr))) {
        ++failed;
        return;
      }
      {
        KMComRef<IBrokerHost> host;
        if (RegisterClientProxyStubs() != S_OK || CreateHostObject(hostId_, host.Receive(), 0) != S_OK) {
          ++failed;
        } else {
          for (int i = 0; i < kCalls; ++i) (host->Ping() == S_OK ? answered : failed)++;
        }
      }
      CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(answered.load(), kThreads * kCalls);
  EXPECT_EQ(broker_->Ping(), S_OK);
  broker_.Reset();
  EXPECT_EQ(EndCode(), 0u);
}

// A client that made brokers and released everything without asking to be watched (as one that
// crashed after its releases would) leaves no host behind: it ends as on the last release.
struct MadeBrokers {
  const char* name;
  const CLSID* classes[2];
  bool openScanner;  // OpenDsm on the scanner broker (a loop hook and a manager attempt)
};

class HostEndsWithoutItsClient : public HostProcessTest, public ::testing::WithParamInterface<MadeBrokers> {};

TEST_P(HostEndsWithoutItsClient, OnTheLastReleaseWhateverBrokersWereMade) {
  const MadeBrokers& made = GetParam();
  StartAndCreate();
  for (const CLSID* clsid : made.classes) {
    if (!clsid) continue;
    KMComRef<IUnknown> object;
    ASSERT_EQ(broker_->CreateObject(*clsid, object.Receive()), S_OK) << made.name;
    if (made.openScanner && *clsid == CLSID_TwainBroker) {
      KMComRef<ITWAIN_BrokerObject> scanner;
      ASSERT_EQ(object.As(IID_ITWAIN_BrokerObject, scanner), S_OK);
      scanner->OpenDsm(0, 0);  // with or without a manager next to the host
    }
  }
  broker_.Reset();
  EXPECT_EQ(EndCode(), 0u) << made.name << ": the host still ran after its client released everything";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostEndsWithoutItsClient,
    ::testing::Values(MadeBrokers{"scanner", {&CLSID_TwainBroker, nullptr}, false},
                      MadeBrokers{"scanner opened", {&CLSID_TwainBroker, nullptr}, true},
                      MadeBrokers{"mail", {&CLSID_MapiBroker, nullptr}, false},
                      MadeBrokers{"mail and scanner", {&CLSID_MapiBroker, &CLSID_TwainBroker}, true}),
    [](const ::testing::TestParamInfo<MadeBrokers>& info) {
      std::string name = info.param.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST_F(HostProcessTest, QuitEndsTheHostWhileReferencesAreHeld) {
  StartAndCreate();
  EXPECT_EQ(broker_->Quit(), S_OK);
  EXPECT_EQ(EndCode(), 0u);
  EXPECT_TRUE(FAILED(broker_->Ping()));  // a clean failure, no hang
}

TEST_F(HostProcessTest, WatchedProcessEndTerminatesTheHost) {
  StartAndCreate();
  HostProcess watched;  // any process will do: the client stand-in, sleeping
  const std::wstring standIn = orvn::test::ExecutableFolder() + L"..\\..\\testbeds\\broker_client\\BrokerClientStandIn.exe";
  ASSERT_TRUE(watched.Start(L"sleep 30000", standIn));

  EXPECT_EQ(broker_->WatchProcess(0x7FFFFFFC), E_FAIL);  // no such process; may try again
  ASSERT_EQ(broker_->WatchProcess(static_cast<LONG>(watched.Id())), S_OK);
  EXPECT_EQ(broker_->WatchProcess(static_cast<LONG>(watched.Id())), E_FAIL);

  const ULONGLONG killed = orvn::test::MonotonicMs();
  watched.Kill();
  DWORD code = 0;
  ASSERT_TRUE(host_.WaitForExit(kEndMs, &code));
  const ULONGLONG elapsed = orvn::test::MonotonicMs() - killed;
  EXPECT_EQ(code, 1u);
  EXPECT_GE(elapsed, 90u);  // about 100 ms after the watched process ended (and within kEndMs)
}

TEST_F(HostProcessTest, EventsForMessagesOfTheHostsThread) {
  StartAndCreate();
  auto first = KMComRef<RecordingHostEvents>::Adopt(new RecordingHostEvents(S_OK));
  auto second = KMComRef<RecordingHostEvents>::Adopt(new RecordingHostEvents(E_FAIL));
  EventConnection one, two;
  ASSERT_EQ(one.Connect(broker_.Get(), IID_IBrokerHostEvents, first.Get()), S_OK);
  ASSERT_EQ(two.Connect(broker_.Get(), IID_IBrokerHostEvents, second.Get()), S_OK);

  const DWORD hostThread = FindHostMainThread(host_.Id());
  ASSERT_NE(hostThread, 0u);
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 11, 1, 0));
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_TIMER, 2, 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return first->Saw(WM_USER + 11, 1) && second->Saw(WM_TIMER, 2); }, 5000));
  EXPECT_TRUE(first->Saw(WM_TIMER, 2));
  EXPECT_TRUE(second->Saw(WM_USER + 11, 1));  // a failing sink keeps receiving

  two.Disconnect();
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 12, 3, 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return first->Saw(WM_USER + 12, 3); }, 5000));
  EXPECT_FALSE(second->Saw(WM_USER + 12, 3));

  // COM's own traffic (this test's calls) never shows up as events.
  for (const MSG& msg : first->Messages()) {
    wchar_t className[32] = {};
    if (msg.hwnd != nullptr) GetClassNameW(msg.hwnd, className, 32);
    EXPECT_STRNE(className, L"OleMainThreadWndClass");
  }
  one.Disconnect();
  broker_.Reset();
  EXPECT_EQ(EndCode(), 0u);
}

TEST_F(HostProcessTest, SinkStillAdvisedWhenTheHostEnds) {
  StartAndCreate();
  auto sink = KMComRef<RecordingHostEvents>::Adopt(new RecordingHostEvents(S_OK));
  {
    KMComRef<IConnectionPointContainer> container;
    ASSERT_EQ(broker_.As(IID_IConnectionPointContainer, container), S_OK);
    KMComRef<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IBrokerHostEvents, point.Receive()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  }  // never unadvised: the host releases the sink's proxy itself as it ends
  broker_.Reset();
  EXPECT_EQ(EndCode(), 0u);
}

// Command lines that end the host at once: no valid host class id.
TEST_F(HostProcessTest, WithoutAValidHostIdTheHostEndsAtOnce) {
  const std::wstring id = BracedGuid(hostId_);
  const std::wstring lines[] = {L"", L"-HOSTID=" + id, L"-hostid=" + id.substr(0, 37), L"-hostid=", L"hostid=" + id};
  for (const std::wstring& line : lines) {
    HostProcess host;
    ASSERT_TRUE(host.Start(line));
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(host.WaitForExit(kEndMs, &code)) << std::string(line.begin(), line.end());
    EXPECT_EQ(code, 0u);
  }
  KMComRef<IBrokerHost> none;
  EXPECT_TRUE(FAILED(CreateHostObject(hostId_, none.Receive(), 0)));
}

TEST_F(HostProcessTest, SlashSwitchAndTheLastOfTwoIds) {
  const GUID first = NewHostClassId();
  ASSERT_TRUE(host_.Start(L"/hostid=" + BracedGuid(first) + L" /hostid=" + BracedGuid(hostId_)));
  ASSERT_EQ(CreateHostObject(hostId_, broker_.Receive()), S_OK);
  KMComRef<IBrokerHost> other;
  EXPECT_TRUE(FAILED(CreateHostObject(first, other.Receive(), 0)));
  EXPECT_EQ(broker_->Quit(), S_OK);
  EXPECT_EQ(EndCode(), 0u);
}

TEST_F(HostProcessTest, RegAfterTheIdWritesItsVolatileKeysInBothViews) {
  StartAndCreate(L"-reg");
  const std::wstring expected = L"\"" + HostExecutablePath() + L"\"";
  for (REGSAM view : kViews) {
    EXPECT_EQ(LocalServer(hostId_, view), expected);
    EXPECT_TRUE(IsVolatile(ClassKey(hostId_) + L"\\LocalServer64", view));
    EXPECT_FALSE(LocalServer(GUID_NULL, view).has_value());
  }
  EXPECT_EQ(broker_->Quit(), S_OK);
  EXPECT_EQ(EndCode(), 0u);
  for (REGSAM view : kViews) {
    EXPECT_FALSE(LocalServer(hostId_, view).has_value());
    EXPECT_FALSE(KeyExists(ClassKey(hostId_), view));
  }
}

TEST_F(HostProcessTest, RegBeforeTheIdWritesTheKeysOfTheNullId) {
  ASSERT_TRUE(host_.Start(L"-reg -hostid=" + BracedGuid(hostId_)));
  ASSERT_EQ(CreateHostObject(hostId_, broker_.Receive()), S_OK);
  for (REGSAM view : kViews) {
    EXPECT_TRUE(LocalServer(GUID_NULL, view).has_value());
    EXPECT_FALSE(LocalServer(hostId_, view).has_value());
  }
  broker_.Reset();  // the host ends on the last release and removes what it wrote
  EXPECT_EQ(EndCode(), 0u);
  for (REGSAM view : kViews) EXPECT_FALSE(LocalServer(GUID_NULL, view).has_value());
}

TEST_F(HostProcessTest, AFolderNamedLikeASwitchIsNotASwitch) {
  orvn::test::TempFolder folder;
  const std::wstring dir = folder.Path() + L"x-register";
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring copy = dir + L"\\OrvnHost.exe";
  ASSERT_TRUE(CopyFileW(HostExecutablePath().c_str(), copy.c_str(), FALSE));
  ASSERT_EQ(copy.find(L' '), std::wstring::npos);
  // The program's path with and without quotes.
  const std::wstring lines[] = {L"\"" + copy + L"\" -hostid=" + BracedGuid(hostId_), copy + L" -hostid=" + BracedGuid(hostId_)};
  for (const std::wstring& line : lines) {
    HostProcess host;
    ASSERT_TRUE(host.StartWithCommandLine(copy, line));
    ASSERT_EQ(CreateHostObject(hostId_, broker_.Receive()), S_OK);
    for (REGSAM view : kViews) EXPECT_FALSE(KeyExists(ClassKey(hostId_), view));
    EXPECT_EQ(broker_->Quit(), S_OK);
    broker_.Reset();
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(host.WaitForExit(kEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
}

TEST_F(HostProcessTest, RegFromAFolderPastTheClassicLimitRegistersTheWholePath) {
  orvn::test::TempFolder temp;
  const std::wstring folder = orvn::test::MakeLongFolder(temp, MAX_PATH + 40);
  ASSERT_FALSE(folder.empty()) << GetLastError();
  const std::wstring copy = folder + L"\\OrvnHost.exe";
  ASSERT_TRUE(CopyFileW(HostExecutablePath().c_str(), (L"\\\\?\\" + copy).c_str(), FALSE)) << GetLastError();
  HostProcess host;
  const bool started =
      host.StartWithCommandLine(copy, L"\"" + copy + L"\" -hostid=" + BracedGuid(hostId_) + L" -reg");
  if (ORVN_WINE_DIVERGES("a program whose path is longer than MAX_PATH cannot be started")) {
    // The command built for such a path is checked in-process (LocalServerRegistration tests).
    EXPECT_FALSE(started);
    return;
  }
  ASSERT_TRUE(started) << GetLastError();
  ASSERT_EQ(CreateHostObject(hostId_, broker_.Receive()), S_OK);
  for (REGSAM view : kViews) EXPECT_EQ(LocalServer(hostId_, view), L"\"" + copy + L"\"");
  EXPECT_EQ(broker_->Quit(), S_OK);
  broker_.Reset();
  DWORD code = 0xFFFFFFFF;
  EXPECT_TRUE(host.WaitForExit(kEndMs, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
