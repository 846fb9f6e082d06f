// The scanner broker end to end: this test process is the client; OrvnHost runs the stand-in
// data source manager (or Wine's own) and the calls, callbacks, window messages and images cross
// the process boundary through the generated proxies.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "broker_host/twain/TwainPacked.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "testbeds/twain_dsm/TwainClientSession.h"
#include "tests/support/TestSupport.h"

namespace {

using broker_client::PumpMessagesUntil;
using twain_client::ClientWindow;
using twain_client::Session;

// Field order follows the sink's parameters, clientData2 before clientData1, because push_back
// fills the record by position.
struct SeenCallback {
  uint16_t msg;
  hyper clientData2;
  hyper clientData1;
  // A copy of the text, since the identity that the proxy passes in lasts only as long as the
  // call.
  std::string originName;
  // Milliseconds on the MonotonicMs clock, to be compared with a start time taken by the test from
  // the same clock.
  ULONGLONG arrival;
};

// The client's sink: records callbacks and window messages and answers as told.
class RecordingTwainEvents final
    : public broker_client::EventSink<ITWAIN_BrokerObjectEvents, IID_ITWAIN_BrokerObjectEvents> {
 public:
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity* origin, TwIdentity*, LONG, unsigned short, short msg,
                                          hyper clientData2, hyper clientData1, short* rc) override {
    // The cast turns the signed short back into an unsigned message number, so comparisons also
    // hold from 0x8000 up. The origin is read without a check and must not be null.
    callbacks.push_back({static_cast<uint16_t>(msg), clientData2, clientData1, origin->ProductName, orvn::test::MonotonicMs()});
    *rc = answer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG* msg) override {
    // Copies the record, since the pointer is valid only during the call.
    messages.push_back(*msg);
    return S_OK;
  }
  size_t CountMessages(UINT message) const {
    size_t n = 0;
    for (const MSG& m : messages) n += m.message == message;
    return n;
  }

  // Goes back as the rc of each callback; a test sets it before it makes the host fire.
  short answer = tw::TWRC_SUCCESS;
  std::vector<SeenCallback> callbacks;
  std::vector<MSG> messages;
};

// Whether this process's Wine dll overrides (which the host inherits) name `entry`, such as
// "twain_32=n"; the test's CTest entry sets them.
bool OverridesSay(const char* entry) {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  // A plain substring match, so "twain_32=n" is also found in "twain_32=n,b". An unset variable
  // counts as no.
  return overrides && std::strstr(overrides, entry);
}

class TwainBroker : public testing::Test {
 protected:
  // The proxies have to be registered in this process before a session hands out interfaces that
  // need them.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(broker_client::RegisterClientProxyStubs(), S_OK);
  }
  void TearDown() override {
    // The order matters: the connection lets go of the sink first, then the fixture's own
    // reference ends, then the host session stops, and COM closes last.
    connection.Disconnect();
    // Null in tests that never called Advise.
    if (sink) sink->Release();
    session.Stop();
    CoUninitialize();
  }
  // A session with the stand-in manager opened.
  void StartWithStandIn() {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(session.Start(), S_OK);
    // Both flags zero select twaindsm.dll, as the table of modes in the first test shows.
    ASSERT_EQ(session.Broker()->OpenDsm(0, 0), S_OK);
  }
  void Advise() {
    // The fixture keeps the reference from creation, which lets tests read the sink until TearDown
    // releases it.
    sink = new RecordingTwainEvents();
    ASSERT_EQ(connection.Connect(session.Broker(), IID_ITWAIN_BrokerObjectEvents, sink), S_OK);
  }
  // The parent field works both ways: the client's window goes in, and the broker's hidden window
  // comes back in its place.
  HWND OpenDsm(HWND clientWindow) {
    TwainData data{};
    data.parent = clientWindow;
    // A starting value of -1 would show an rc that was never written.
    short rc = -1;
    EXPECT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_PARENT, tw::MSG_OPENDSM, &data, &rc), S_OK);
    EXPECT_EQ(rc, tw::TWRC_SUCCESS);
    return data.parent;
  }
  void RegisterCallback(hyper clientData1, hyper clientData2) {
    short rc = -1;
    ASSERT_EQ(session.RegisterCallback(clientData1, clientData2, &rc), S_OK);
    ASSERT_EQ(rc, tw::TWRC_SUCCESS);
  }

  Session session;
  RecordingTwainEvents* sink = nullptr;
  broker_client::EventConnection connection;
};

TEST_F(TwainBroker, OpenDsmLoadsTheManagerThatTheFlagsSelect) {
  if (!OverridesSay("twain_32=n")) GTEST_SKIP() << "needs WINEDLLOVERRIDES with twain_32=n (see CMakeLists.txt)";
  ASSERT_EQ(session.Start(), S_OK);
  short rc = -1;
  EXPECT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_STATUS, tw::MSG_GET, nullptr, &rc), E_UNEXPECTED) << "no manager yet";
  struct Mode {
    small useTwain32, plainDsmOnly;
    LONG loaded;  // 1: twaindsm.dll, 2: TWAIN_32.DLL
  };
  // All four flag pairs run in one session, so each OpenDsm must also replace the manager of the
  // one before. The first flag alone decides the library: 1 gives TWAIN_32.DLL whatever the second
  // says.
  for (Mode mode : {Mode{0, 0, 1}, Mode{1, 0, 2}, Mode{0, 1, 1}, Mode{1, 1, 2}}) {
    ASSERT_EQ(session.Broker()->OpenDsm(mode.useTwain32, mode.plainDsmOnly), S_OK);
    // The casts print the flags as numbers; small is a character type and would print as a control
    // character.
    EXPECT_EQ(session.Command(standin::kWhoAmI), mode.loaded) << int(mode.useTwain32) << int(mode.plainDsmOnly);
  }
}

TEST_F(TwainBroker, OpeningTwiceMakesOneHiddenWindowAndReparentsIt) {
  StartWithStandIn();
  ClientWindow first, second;
  ASSERT_NE(first.Get(), nullptr);
  const HWND hidden = OpenDsm(first.Get());
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(hidden, first.Get());
  DWORD owner = 0;
  GetWindowThreadProcessId(hidden, &owner);
  // The window was created in the host process and not in this one, although its owner is a window
  // of the client.
  EXPECT_EQ(owner, session.HostProcessId());
  wchar_t text[32] = {}, className[32] = {};
  GetWindowTextW(hidden, text, 32);
  GetClassNameW(hidden, className, 32);
  EXPECT_STREQ(text, L"TWAIN_BO_PWP");
  EXPECT_STREQ(className, L"TWAIN_BO_PWP");
  EXPECT_EQ(GetWindowLongW(hidden, GWL_STYLE) & WS_POPUP, WS_POPUP);
  EXPECT_EQ(GetWindow(hidden, GW_OWNER), first.Get()) << "owned by the client's window";
  EXPECT_EQ(session.Command(standin::kLastParent), static_cast<LONG>(reinterpret_cast<intptr_t>(hidden)))
      << "the manager gets the hidden window";

  // A second open returns the same window instead of making another one.
  EXPECT_EQ(OpenDsm(second.Get()), hidden);
  // GA_PARENT reports a real parent and not an owner, so this differs from the GW_OWNER check
  // after the first open.
  EXPECT_EQ(GetAncestor(hidden, GA_PARENT), second.Get()) << "re-parented to the second window";
  EXPECT_EQ(session.Command(standin::kLastParent), static_cast<LONG>(reinterpret_cast<intptr_t>(hidden)));
}

TEST_F(TwainBroker, MalformedOpenAndRegistrationRequestsAreRefusedAndTheHostLives) {
  StartWithStandIn();
  short rc = -1;
  // MSG_OPENDSM needs a record that holds the parent window; without one it is refused.
  EXPECT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_PARENT, tw::MSG_OPENDSM, nullptr, &rc), E_INVALIDARG);
  TwainData status{};
  // Here the record is present, but MSG_OPENDSM goes with DAT_PARENT only.
  EXPECT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_STATUS, tw::MSG_OPENDSM, &status, &rc), E_INVALIDARG);
  EXPECT_EQ(session.Call(tw::DG_CONTROL, DAT_BROKERCALLBACK, tw::MSG_REGISTER_CALLBACK, nullptr, &rc), E_INVALIDARG);
  // The standard registration is not offered through the broker; clients register with
  // DAT_BROKERCALLBACK.
  EXPECT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_CALLBACK, tw::MSG_REGISTER_CALLBACK, nullptr, &rc), E_NOTIMPL);
  EXPECT_EQ(session.Command(standin::kCountCalls, tw::DAT_CALLBACK), 0) << "the manager was not called";
  // An answered Ping shows that the host process survived the refused requests.
  EXPECT_EQ(session.Host()->Ping(), S_OK);
}

TEST_F(TwainBroker, RecordsCrossInBothDirections) {
  StartWithStandIn();
  TwainData data{};
  short rc = -1;
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_IDENTITY, tw::MSG_GETFIRST, &data, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_SUCCESS);
  EXPECT_STREQ(data.identity.ProductName, "Stand-in Source");
  EXPECT_STREQ(data.identity.Version.Info, "stand-in 2.5");
  EXPECT_EQ(data.identity.SupportedGroups, 0x20000003);
  EXPECT_EQ(data.identity.ProtocolMinor, 4);
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_IDENTITY, tw::MSG_GETNEXT, &data, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_ENDOFLIST);

  ASSERT_EQ(session.Call(tw::DG_IMAGE, tw::DAT_IMAGEINFO, tw::MSG_GET, &data, &rc), S_OK);
  EXPECT_EQ(data.imageInfo.XResolution.Whole, 300);
  // The fraction counts 65536ths, so 0x8000 is one half and the resolution is 300.5. The cast is
  // needed because the field is signed and would read as -32768.
  EXPECT_EQ(static_cast<uint16_t>(data.imageInfo.XResolution.Frac), 0x8000);
  // A negative length shows that the sign survives the crossing.
  EXPECT_EQ(data.imageInfo.ImageLength, -3508);
  // The last of the eight entries, so a shortened array would show.
  EXPECT_EQ(data.imageInfo.BitsPerSample[7], 8);
  EXPECT_EQ(static_cast<uint16_t>(data.imageInfo.Compression), 0xFFFE);

  // A DAT without an arm crosses with a null data pointer.
  EXPECT_EQ(session.Call(tw::DG_IMAGE, tw::DAT_IMAGEFILEXFER, tw::MSG_GET, nullptr, &rc), S_OK);
  // The HRESULT tells that the call crossed; the failure is the manager's own answer in rc.
  EXPECT_EQ(rc, tw::TWRC_FAILURE);
}

TEST_F(TwainBroker, CallbacksReachTheSinkWithTheRegistrationsValuesSwapped) {
  StartWithStandIn();
  Advise();
  // Every 16-bit group differs, so swapped values or a cut to 32 bits would show in the checks
  // below.
  RegisterCallback(0x1111222233334444, 0x5555666677778888);
  sink->answer = tw::TWRC_CANCEL;
  // The reply packs two numbers: the low 16 bits hold the rc of the callback and the high 16 bits
  // the elapsed milliseconds.
  const LONG result = session.Command(standin::kFireNow, tw::MSG_XFERREADY);
  EXPECT_EQ(result & 0xFFFF, tw::TWRC_CANCEL) << "the sink's answer reaches the manager";
  ASSERT_EQ(sink->callbacks.size(), 1u);
  EXPECT_EQ(sink->callbacks[0].msg, tw::MSG_XFERREADY);
  EXPECT_EQ(sink->callbacks[0].clientData2, 0x5555666677778888);
  EXPECT_EQ(sink->callbacks[0].clientData1, 0x1111222233334444);
  EXPECT_EQ(sink->callbacks[0].originName, "Now");
}

TEST_F(TwainBroker, ACallbackFromAnIdleThreadEntersCOMAndReachesTheSink) {
  StartWithStandIn();
  Advise();
  RegisterCallback(1, 2);
  sink->answer = 42;
  ASSERT_NE(session.Command(standin::kFireIdle, 50), LONG_MIN);
  // The host's main thread answers the callback thread only after the sink's call has returned;
  // until then a new call of this client would be nested into that delivery.
  EXPECT_TRUE(PumpMessagesUntil([&] { return !sink->callbacks.empty(); }, 10000));
  // -1 means that the callback thread has no answer yet, so the command is repeated until it gives
  // something else.
  LONG result = -1;
  EXPECT_TRUE(PumpMessagesUntil([&] { return (result = session.Command(standin::kIdleResult)) != -1; }, 10000));
  EXPECT_EQ(result, 42);
  ASSERT_EQ(sink->callbacks.size(), 1u);
  EXPECT_EQ(sink->callbacks[0].msg, standin::kIdleMsg);
  EXPECT_EQ(sink->callbacks[0].clientData2, 2);
}

// The thread of the stand-in's first log line that starts with `prefix`, 0 when there is none.
unsigned long ThreadOfLogLine(const std::string& log, const std::string& prefix) {
  // The search matches anywhere in the text, so the prefix must be distinctive enough not to occur
  // inside an earlier line.
  const size_t line = log.find(prefix);
  if (line == std::string::npos) return 0;
  // Looks onward from the match without stopping at the line's end, so the matched line must have
  // its own thread field.
  const size_t thread = log.find("thread=", line);
  // Skips the seven characters of "thread="; stoul reads decimal digits and stops at the first
  // other character.
  return thread == std::string::npos ? 0 : std::stoul(log.substr(thread + 7));
}

std::string ReadFileText(const std::wstring& path) {
  std::string text;
  // Sharing for writing is needed because the host is still running and may hold the log open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  // An unreadable file gives an empty text, for which ThreadOfLogLine returns 0.
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  // At the end of the file ReadFile succeeds with zero bytes, so the loop must test the count as
  // well as the result.
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

TEST_F(TwainBroker, CallbacksDuringACallAreAnsweredAtOnceAndDeliveredAfterItInArrivalOrder) {
  orvn::test::TempFolder folder;
  const std::wstring log = folder.File(L"dsm.log");
  // Starts the session itself instead of through StartWithStandIn, because the log path has to be
  // given at the start.
  ASSERT_EQ(session.Start(log), S_OK);
  ASSERT_EQ(session.Broker()->OpenDsm(0, 0), S_OK);
  Advise();
  RegisterCallback(7, 8);
  const ULONGLONG start = orvn::test::MonotonicMs();
  EXPECT_EQ(session.Command(standin::kFireDuringCall, 3), 3) << "each answered TWRC_SUCCESS at once";
  // No message pumping is needed: the deliveries are made before the command's reply comes back,
  // and COM lets them in while this thread waits for it.
  ASSERT_EQ(sink->callbacks.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    const SeenCallback& seen = sink->callbacks[i];
    EXPECT_EQ(seen.msg, standin::kQueuedMsgBase + i);
    char name[34];
    standin::QueuedOriginName(i, name);
    EXPECT_EQ(seen.originName, name) << "the identity as it was during the callback";
    // The start is taken before the command is sent, so the difference cannot go below zero; 50 ms
    // are allowed as tolerance.
    EXPECT_GE(seen.arrival - start, standin::kLingerMs - 50) << "delivered only after the manager's call";
  }
  // The stand-in's log: the command ran on the host's main thread, the callbacks on another.
  const std::string text = ReadFileText(log);
  const unsigned long callThread = ThreadOfLogLine(text, "call dg=0x40000000 dat=0x000A msg=0x0005");
  const unsigned long callbackThread = ThreadOfLogLine(text, "callback msg=0x7000");
  // 0 stands for a line that was not found. Without these two checks, one missing line would pass
  // as a different thread.
  EXPECT_NE(callThread, 0ul) << text;
  EXPECT_NE(callbackThread, 0ul) << text;
  EXPECT_NE(callThread, callbackThread);
}

TEST_F(TwainBroker, ACallbackWithAnUnknownRefConFailsWithoutReachingTheSink) {
  StartWithStandIn();
  Advise();
  RegisterCallback(1, 2);
  // 977 is a RefCon that no registration returned, so the lookup finds no record and the sinks are
  // not tried.
  const LONG result = session.Command(standin::kFireBadRefCon, 977);
  EXPECT_EQ(result & 0xFFFF, tw::TWRC_FAILURE);
  EXPECT_LT(result >> 16, 1500) << "at once, not after the passes through the sinks (15 pauses of 100 ms)";
  EXPECT_TRUE(sink->callbacks.empty());
}

TEST_F(TwainBroker, WithoutASinkACallbackWaitsSixteenPassesAndFails) {
  StartWithStandIn();
  // Registered but without Advise: the RefCon is known, yet there is no sink to deliver to.
  RegisterCallback(1, 2);
  const LONG result = session.Command(standin::kFireNow);
  EXPECT_EQ(result & 0xFFFF, tw::TWRC_FAILURE);
  // The host took its pauses between the passes (their number is counted in the broker's own
  // test; how much longer a loaded machine takes says nothing).
  const LONG elapsed = result >> 16;
  // 15 pauses of 100 ms are the least that must have passed. The value comes from the upper half
  // of a LONG, which holds at most 32767 ms.
  EXPECT_GE(elapsed, 1500);
}

struct ImageCase {
  LONG size;
};

// Takes over the session helpers and adds the image size as the test parameter.
class TwainNativeImage : public TwainBroker, public testing::WithParamInterface<ImageCase> {};

TEST_P(TwainNativeImage, ArrivesAsAReadOnlySectionAndTheHostFreesIt) {
  StartWithStandIn();
  const LONG size = GetParam().size;
  ASSERT_EQ(session.Command(standin::kSetImageSize, size), size);
  TwainData data{};
  // Names the process that is to receive the section handle; the handle that comes back is valid
  // in this process.
  data.brokerNativeXfer.clientProcessId = static_cast<LONG>(GetCurrentProcessId());
  // A marker, so that the 0 expected for an empty image proves that the broker wrote the field.
  data.brokerNativeXfer.size = 77;
  short rc = -1;
  const HRESULT hr = session.Call(tw::DG_IMAGE, DAT_BROKERNATIVEXFER, tw::MSG_GET, &data, &rc);
  // Checked before the branch, so the image must also be freed when the transfer fails.
  EXPECT_EQ(session.Command(standin::kImageFreed), 1) << "the image memory ends in the host";
  // An empty image fails with both fields zero, so there is no handle to close.
  if (size == 0) {
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(data.brokerNativeXfer.size, 0);
    EXPECT_EQ(data.brokerNativeXfer.section, 0);
    return;
  }
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(rc, tw::TWRC_XFERDONE);
  EXPECT_EQ(data.brokerNativeXfer.size, size);
  // The handle crosses as a 32-bit LONG and is widened with its sign, as Windows expects for
  // handles shared between 32-bit and 64-bit code.
  HANDLE section = reinterpret_cast<HANDLE>(static_cast<intptr_t>(data.brokerNativeXfer.section));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "not writable by the client";
  // A length of 0 maps the whole section.
  const auto* bytes = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(bytes, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(bytes, &info, sizeof info);
  // Mappings cover whole pages, so a 1-byte image still shows a full page; only a lower bound can
  // be checked.
  EXPECT_GE(info.RegionSize, static_cast<SIZE_T>(size));
  size_t mismatches = 0;
  // Counts the differences instead of checking each byte with EXPECT, which could print over 52
  // million failures for the largest image.
  for (LONG i = 0; i < size; ++i) mismatches += bytes[i] != standin::ImageByte(static_cast<size_t>(i));
  EXPECT_EQ(mismatches, 0u);
  UnmapViewOfFile(bytes);
  // The handle belongs to the client now, which must close it after unmapping the view.
  CloseHandle(section);
}

// Runs an empty image, a single byte, 1 MiB, 2.5 MiB and 50 MiB; 0x280000 is not a whole number of
// MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, TwainNativeImage,
                         testing::Values(ImageCase{0}, ImageCase{1}, ImageCase{0x100000}, ImageCase{0x280000},
                                         ImageCase{50 * 0x100000}));

// Section handles go only to the client that the host watches (the one that started it).
TEST_F(TwainBroker, ANativeImageForAnotherProcessIsRefusedAndNoImageIsTaken) {
  StartWithStandIn();
  TwainData data{};
  data.brokerNativeXfer.clientProcessId = 0x7FFFFFF0;
  short rc = -1;
  EXPECT_EQ(session.Call(tw::DG_IMAGE, DAT_BROKERNATIVEXFER, tw::MSG_GET, &data, &rc), E_ACCESSDENIED);
  EXPECT_EQ(data.brokerNativeXfer.section, 0);
  EXPECT_EQ(session.Command(standin::kImageFreed), -1) << "the source made no image";
}

TEST_F(TwainBroker, APlainNativeTransferCrossesAsGlobalMemory) {
  StartWithStandIn();
  ASSERT_EQ(session.Command(standin::kSetImageSize, 4096), 4096);
  TwainData data{};
  short rc = -1;
  ASSERT_EQ(session.Call(tw::DG_IMAGE, tw::DAT_IMAGENATIVEXFER, tw::MSG_GET, &data, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_XFERDONE);
  ASSERT_NE(data.imageNativeXfer, nullptr);
  EXPECT_EQ(GlobalSize(data.imageNativeXfer), 4096u);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data.imageNativeXfer));
  ASSERT_NE(bytes, nullptr);
  // The last byte shows that the block was copied to its end.
  EXPECT_EQ(bytes[4095], standin::ImageByte(4095));
  GlobalUnlock(data.imageNativeXfer);
  // The block is the client's own copy made by the marshalling, so the client frees it, after
  // unlocking it.
  GlobalFree(data.imageNativeXfer);
  EXPECT_EQ(session.Command(standin::kImageFreed), 1) << "the marshalling freed the host's block";
}

TEST_F(TwainBroker, EventsOfOtherThreadsWindowsAreNotTheSourcesAndTheHiddenWindowsAre) {
  StartWithStandIn();
  ClientWindow client;
  const HWND hidden = OpenDsm(client.Get());
  // This window belongs to the test's thread and not to the host's, so no source can own the
  // message.
  MSG message{client.Get(), WM_USER + 1, 2, 3, 0, {0, 0}};
  TwainData data{};
  data.event.pEvent = &message;
  short rc = -1;
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_EVENT, tw::MSG_PROCESSEVENT, &data, &rc), S_OK);
  // The broker gives this answer itself, as the unchanged call count below confirms.
  EXPECT_EQ(rc, tw::TWRC_NOTDSEVENT);
  EXPECT_EQ(session.Command(standin::kCountCalls, tw::DAT_EVENT), 0) << "the manager was not called";

  // Only the window changes; now the same message goes through to the manager, and the count rises
  // to 1.
  message.hwnd = hidden;
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_EVENT, tw::MSG_PROCESSEVENT, &data, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_DSEVENT);
  EXPECT_EQ(session.Command(standin::kCountCalls, tw::DAT_EVENT), 1);
}

TEST_F(TwainBroker, WindowMessagesOfTheHostReachTheClientOnceAndPaintingStaysThere) {
  StartWithStandIn();
  Advise();
  ClientWindow client;
  const HWND hidden = OpenDsm(client.Get());
  // Windows gives the same number for the same text in each process of the session, from 0xC000
  // up, so it cannot collide with ordinary messages.
  const UINT registered = RegisterWindowMessageW(L"Orvn scanner broker test message");
  ASSERT_GE(registered, 0xC000u);
  // Posted first, so that by the time the closing message arrives, the host has already had its
  // chance to forward it.
  ASSERT_TRUE(PostMessageW(hidden, WM_PAINT, 0, 0));
  ASSERT_TRUE(PostMessageW(hidden, registered, 5, 6));
  const DWORD hostThread = GetWindowThreadProcessId(hidden, nullptr);
  // Sent to the thread and not to a window, which covers messages whose window handle is null.
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 9, 0, 0));
  // A last message after them: the host's thread takes its messages in order and hands each to
  // the sinks before the next, so once the last one is here a second delivery of any before it
  // would be here too.
  ASSERT_TRUE(PostThreadMessageW(hostThread, WM_USER + 10, 0, 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return sink->CountMessages(WM_USER + 10) > 0; }, 30000));
  EXPECT_EQ(sink->CountMessages(registered), 1u);
  EXPECT_EQ(sink->CountMessages(WM_USER + 9), 1u);
  EXPECT_EQ(sink->CountMessages(WM_PAINT), 0u);
  for (const MSG& m : sink->messages) {
    if (m.message == registered) {
      // The window and both parameters must cross unchanged along with the number.
      EXPECT_EQ(m.hwnd, hidden);
      EXPECT_EQ(m.wParam, 5u);
      EXPECT_EQ(m.lParam, 6);
    }
  }
}

TEST_F(TwainBroker, GetOwnerGivesTheHostObjectAndTheBrokerAnswersItsInterfaces) {
  ASSERT_EQ(session.Start(), S_OK);
  KMComRef<IUnknown> owner, ownerIdentity, hostIdentity;
  ASSERT_EQ(session.Broker()->GetOwner(owner.Receive()), S_OK);
  ASSERT_TRUE(owner);
  ASSERT_EQ(owner.As(IID_IUnknown, ownerIdentity), S_OK);
  ASSERT_EQ(KMComRef<IBrokerHost>::Share(session.Host()).As(IID_IUnknown, hostIdentity), S_OK);
  // COM identity holds only between IUnknown pointers; other interfaces of one object may have
  // different addresses.
  EXPECT_EQ(ownerIdentity.Get(), hostIdentity.Get());
  // Only failure is checked, since the proxy may refuse the null pointer with a code other than
  // the object's own E_POINTER.
  EXPECT_TRUE(FAILED(session.Broker()->GetOwner(nullptr)));

  KMComRef<ITWAIN_BrokerObjectEvents> own;
  ASSERT_EQ(KMComRef<ITWAIN_BrokerObject>::Share(session.Broker()).As(IID_ITWAIN_BrokerObjectEvents, own), S_OK);
  MSG message{};
  EXPECT_EQ(own->OnWindowMessage(&message), E_NOTIMPL);
}

// Wine's own TWAIN_32 manager through the broker: what it reports is recorded, not prescribed.
TEST_F(TwainBroker, WinesOwnManagerOpensAndListsItsSources) {
  if (!OverridesSay("twain_32=b")) GTEST_SKIP() << "needs WINEDLLOVERRIDES with twain_32=b (see CMakeLists.txt)";
  ASSERT_EQ(session.Start(), S_OK);
  ASSERT_EQ(session.Broker()->OpenDsm(1, 0), S_OK);
  short rc = -1;
  TwainData probe{};
  EXPECT_EQ(session.Call(standin::kStandInDG, tw::DAT_XFERGROUP, standin::kWhoAmI, &probe, &rc), S_OK);
  EXPECT_NE(rc, tw::TWRC_SUCCESS) << "the stand-in answered instead of Wine's manager";

  ClientWindow client;
  TwainData parent{};
  parent.parent = client.Get();
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_PARENT, tw::MSG_OPENDSM, &parent, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_SUCCESS) << "Wine's manager opens for a client window";
  std::string report = "MSG_OPENDSM rc=" + std::to_string(rc) + "; application Id=" +
                       std::to_string(session.Application().Id) + "; sources:";
  TwainData source{};
  short listRc = -1;
  int count = 0;
  // Asks for the first source once and for the next one after that. If 32 sources pass without an
  // end, listRc is still TWRC_SUCCESS and the check after the loop fails.
  for (uint16_t msg = tw::MSG_GETFIRST; count < 32; msg = tw::MSG_GETNEXT, ++count) {
    ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_IDENTITY, msg, &source, &listRc), S_OK);
    if (listRc != tw::TWRC_SUCCESS) break;
    EXPECT_NE(source.identity.ProductName[0], '\0') << "a listed source has a name";
    report += std::string(" \"") + source.identity.ProductName + "\" (" + source.identity.Manufacturer + ")";
  }
  report += " end rc=" + std::to_string(listRc);
  EXPECT_EQ(listRc, tw::TWRC_ENDOFLIST) << "the list of sources ends as a manager's list ends";
  TwainData status{};
  short statusRc = -1;
  // The HRESULT is not looked at here; if the call fails before rc is written, statusRc stays -1
  // and the check below reports it.
  session.Call(tw::DG_CONTROL, tw::DAT_STATUS, tw::MSG_GET, &status, &statusRc);
  report += "; status rc=" + std::to_string(statusRc) + " condition=" + std::to_string(status.status.ConditionCode);
  EXPECT_EQ(statusRc, tw::TWRC_SUCCESS);
  EXPECT_EQ(status.status.ConditionCode, 0) << "no error condition after a clean listing";
  // Closes with the record that MSG_OPENDSM filled, which holds the window it wrote back.
  ASSERT_EQ(session.Call(tw::DG_CONTROL, tw::DAT_PARENT, tw::MSG_CLOSEDSM, &parent, &rc), S_OK);
  EXPECT_EQ(rc, tw::TWRC_SUCCESS);
  report += "; MSG_CLOSEDSM rc=" + std::to_string(rc);
  // Puts the text into the test's result file, while the printf shows it on the console.
  RecordProperty("wine_twain_32", report);
  std::printf("Wine's TWAIN_32 through the broker: %s\n", report.c_str());
  EXPECT_EQ(session.Host()->Ping(), S_OK);
}

}  // namespace
