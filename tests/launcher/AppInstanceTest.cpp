// The host object's pieces that need no second process: the names, the events, the texts
// handed to the core, the hand-over block and the check of the receiving window's program.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMFolders.h"
#include "launcher/AppInstance.h"
#include "platform/appmodule/AppModule.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::launcher;

using namespace orvn::test;

namespace {

std::wstring Text(const KMString& text) { return std::wstring(text.Text(), text.Length()); }

TEST(AppInstanceTest, PathKeyUpperCasesAndReplacesSeparators) {
  EXPECT_EQ(Text(MakePathKey(KMString(L"C:\\Apps\\Ed\\App.exe"))), L"C__APPS_ED_APP.EXE");
  EXPECT_EQ(Text(MakePathKey(KMString(L""))), L"");
}

TEST(AppInstanceTest, LongPathKeysAreShortenedButStayDistinct) {
  const std::wstring base = L"C:\\" + std::wstring(300, L'd') + L"\\";
  const KMString one = MakePathKey(KMString((base + L"one.exe").c_str()));
  const KMString two = MakePathKey(KMString((base + L"two.exe").c_str()));
  EXPECT_LE(one.Length(), 240u);
  EXPECT_NE(Text(one), Text(two));
  EXPECT_EQ(Text(one).substr(0, 10), L"C__DDDDDDD");
  // Names made from it fit an event name and a window class name.
  const KMString name = KMFormatString(L"OEQ:{2_%s}", one.Text());
  EXPECT_LT(name.Length(), 256u);
  wchar_t className[300];
  wcscpy(className, name.Text());
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = className;
  const ATOM atom = RegisterClassW(&type);
  EXPECT_NE(atom, 0);
  UnregisterClassW(className, type.hInstance);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.Text());
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

TEST(AppInstanceTest, HandOverBlockHoldsCommandLineAndFolder) {
  const KMString command(L"a.txt /p");
  HandOverBlock alone;
  ASSERT_TRUE(BuildHandOverBlock(command, KMString(), alone));
  EXPECT_EQ(alone.data.dwData, 0x4F45515Fu);
  EXPECT_EQ(alone.data.cbData, (8u + 1) * 2);
  EXPECT_EQ(alone.data.lpData, command.Text());
  HandOverBlock both;
  ASSERT_TRUE(BuildHandOverBlock(command, KMString(L"C:\\Work\\"), both));
  EXPECT_EQ(both.data.cbData, (8u + 1 + 8 + 1) * 2);
  const auto* text = static_cast<const wchar_t*>(both.data.lpData);
  EXPECT_EQ(std::wstring(text, 18), std::wstring(L"a.txt /p\0C:\\Work\\\0", 18));
  HandOverBlock empty;
  ASSERT_TRUE(BuildHandOverBlock(KMString(), KMString(L"C:\\"), empty));
  EXPECT_EQ(empty.data.cbData, (1u + 4) * 2);
}

}  // namespace

namespace {

using orvn::test::UniqueName;

// The host object as the core sees it: through raw table positions, as plain member calls.
template <class Result, class... Args>
Result CallSlot(void* object, int slot, Args... args) {
#if defined(__i386__)
  using Function = Result(__thiscall*)(void*, Args...);
#else
  using Function = Result (*)(void*, Args...);
#endif
  return reinterpret_cast<Function>((*static_cast<void***>(object))[slot])(object, args...);
}

std::wstring Take(BSTR text) {
  std::wstring value = text ? std::wstring(text, SysStringLen(text)) : L"(null)";
  SysFreeString(text);
  return value;
}

class HostObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { moduleLocks_ = AppModule::Instance().LockCount(); }
  void TearDown() override { EXPECT_EQ(AppModule::Instance().LockCount(), moduleLocks_) << "module locks returned"; }
  LONG moduleLocks_ = 0;
};

TEST_F(HostObjectTest, AnswersItsInterfaceAndATearOffDispatch) {
  AppInstance* host = AppInstance::Create(L"x");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->RefCount(), 1);
  void* face = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_IUnknown, &face), S_OK);
  EXPECT_EQ(face, static_cast<IAppInstance*>(host));
  host->Release();
  ASSERT_EQ(host->QueryInterface(IID_IAppInstance, &face), S_OK);
  EXPECT_EQ(face, static_cast<IAppInstance*>(host));
  host->Release();
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  ASSERT_NE(dispatch, nullptr);
  EXPECT_NE(static_cast<void*>(dispatch), static_cast<void*>(host));
  EXPECT_EQ(host->RefCount(), 2) << "the face counts on the host";
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, &face), S_OK);
  EXPECT_EQ(face, static_cast<IAppInstance*>(host));
  host->Release();
  ITypeInfo* info = nullptr;
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_POINTER);
  DISPPARAMS none{};
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND)
      << "the program carries no type library";
  dispatch->Release();
  EXPECT_EQ(host->QueryInterface(IID_IClassFactory, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(host->Release(), 0u);
}

TEST_F(HostObjectTest, OperationsSitAtTheirTablePositions) {
  AppInstance* host = AppInstance::Create(L"doc.txt");
  EXPECT_EQ(Take([&] {
              BSTR text = nullptr;
              EXPECT_EQ(CallSlot<HRESULT>(host, 3, &text), S_OK);
              return text;
            }()),
            L"doc.txt");
  EXPECT_EQ(CallSlot<int>(host, 8), 0);  // DisableSettingsSave
  EXPECT_EQ(host->saveFlag, 0);
  const auto* map = CallSlot<const InterfaceMapEntry*>(host, 11);  // GetInterfaceMap
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(*map[0].iid, IID_IAppInstance);
  EXPECT_EQ(map[0].offset, 0u);
  EXPECT_EQ(map[0].kind, 1);
  EXPECT_EQ(map[1].iid, nullptr);
  CallSlot<void>(host, 12, LONG(5));  // SetRefCount
  EXPECT_EQ(host->RefCount(), 5);
  CallSlot<void>(host, 12, LONG(1));
  host->Release();
}

TEST_F(HostObjectTest, TextsFollowTheOutRules) {
  AppInstance* empty = AppInstance::Create(L"");
  EXPECT_EQ(empty->GetCommandLine(nullptr), E_POINTER);
  EXPECT_EQ(empty->GetInstanceName(nullptr), E_POINTER);
  BSTR text = nullptr;
  ASSERT_EQ(empty->GetCommandLine(&text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Take(text), L"");
  empty->Release();
  AppInstance* host = AppInstance::Create(L"\"a b.txt\" /p");
  ASSERT_EQ(host->GetCommandLine(&text), S_OK);
  EXPECT_EQ(Take(text), L"\"a b.txt\" /p");
  EXPECT_EQ(host->saveFlag, 1);
  EXPECT_EQ(host->instanceEvent.Get(), nullptr);
  host->Release();
}

TEST_F(HostObjectTest, NamesAndEventsOfBothModes) {
  KMString path;
  ASSERT_TRUE(KMGetExePath(path));
  const std::wstring key = Text(MakePathKey(path));
  AppInstance* first = AppInstance::Create(L"");
  AppInstance* second = AppInstance::Create(L"");
  first->InitInstanceNames(VARIANT_TRUE);
  EXPECT_EQ(Text(first->pathKey), key);
  EXPECT_EQ(Text(first->instanceName), L"OEQ:{" + key + L"}");
  EXPECT_EQ(Text(first->secondName), L"OEQ:{2_" + key + L"}");
  EXPECT_EQ(first->portable, 1);
  EXPECT_EQ(first->allowMultipleInstances, 1) << "no Portable.dat: the default";
  ASSERT_NE(first->instanceEvent.Get(), nullptr);
  EXPECT_EQ(first->instanceExisted, 0);
  second->InitInstanceNames(VARIANT_BOOL(0x0100));  // only the low 16 bits count, and they are set
  EXPECT_EQ(second->instanceExisted, 1);
  BSTR name = nullptr;
  ASSERT_EQ(second->GetInstanceName(&name), S_OK);
  EXPECT_EQ(Take(name), L"OEQ:{" + key + L"}");
  second->CloseInstanceEvent();
  EXPECT_EQ(second->instanceEvent.Get(), nullptr);
  first->CreateSecondEvent();
  EXPECT_EQ(first->secondExisted, 0);
  second->CreateSecondEvent();
  EXPECT_EQ(second->secondExisted, 1);
  first->Release();
  second->Release();
  AppInstance* normal = AppInstance::Create(L"");
  normal->InitInstanceNames(VARIANT_FALSE);
  EXPECT_EQ(Text(normal->instanceName), kInstanceEventName);
  EXPECT_EQ(Text(normal->secondName), kSecondEventName);
  EXPECT_EQ(normal->portable, 0);
  normal->Release();
}

TEST_F(HostObjectTest, NoRunningInstanceMeansNewInstance) {
  AppInstance* host = AppInstance::Create(L"doc.txt");
  host->InitInstanceNames(VARIANT_TRUE);
  EXPECT_EQ(host->ActivateRunningInstance(), 1);
  EXPECT_EQ(host->saveFlag, 1);
  host->Release();
}


// A window of the running instance's class with the given procedure, for the test's life.
class InstanceWindow {
 public:
  InstanceWindow(const wchar_t* className, WNDPROC procedure) : className_(className) {
    WNDCLASSW type{};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = className;
    if (RegisterClassW(&type))
      window_.Reset(CreateWindowExW(0, className, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    type.hInstance, nullptr));
  }
  ~InstanceWindow() {
    window_.Reset();
    UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
  }
  bool Created() const { return static_cast<bool>(window_); }

 private:
  std::wstring className_;
  KMUniqueWindow window_;
};

struct Received {
  ULONG_PTR tag = 0;
  std::wstring bytes;
};
Received g_received;

LRESULT CALLBACK ReceivingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_received.tag = data->dwData;
    g_received.bytes.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The clock of the hand-over's period in these tests: it counts its reads (one before the first
// round, one after each round) and moves on by `step` at each; at read `endAtRead` the running
// instance ends (as if it closed while this one waited between rounds).
struct CountingClock {
  DWORD step = 0;
  int reads = 0;
  int endAtRead = 0;
  AppInstance* running = nullptr;
};
CountingClock g_clock;
DWORD WINAPI ReadCountingClock() {
  ++g_clock.reads;
  if (g_clock.running != nullptr && g_clock.reads == g_clock.endAtRead) g_clock.running->CloseInstanceEvent();
  return g_clock.step * static_cast<DWORD>(g_clock.reads - 1);
}

TEST_F(HostObjectTest, AllowedMultipleInstancesSkipTheHandOver) {
  AppInstance* running = AppInstance::Create(L"");
  running->InitInstanceNames(VARIANT_FALSE);
  running->SignalReady();
  InstanceWindow window(kInstanceWindowClass, ReceivingWindow);
  ASSERT_TRUE(window.Created());
  g_received = {};
  g_clock = {};
  AppInstance* next = AppInstance::Create(L"doc.txt");
  next->allowMultipleInstances = 1;
  next->waits.clock = ReadCountingClock;
  EXPECT_EQ(next->ActivateRunningInstance(), 1);
  EXPECT_EQ(g_clock.reads, 0) << "no round of the hand-over";
  EXPECT_EQ(g_received.tag, 0u) << "the ready instance was handed nothing";
  next->Release();
  running->Release();
}

TEST_F(HostObjectTest, HandsTheCommandLineToTheReadyInstance) {
  AppInstance* running = AppInstance::Create(L"");
  running->InitInstanceNames(VARIANT_TRUE);
  running->SignalReady();
  InstanceWindow window(running->instanceName.Text(), ReceivingWindow);
  ASSERT_TRUE(window.Created());

  AppInstance* second = AppInstance::Create(L"next.txt");
  second->InitInstanceNames(VARIANT_TRUE);
  EXPECT_EQ(second->ActivateRunningInstance(), 0);
  EXPECT_EQ(second->saveFlag, 0);
  EXPECT_EQ(second->instanceEvent.Get(), nullptr);
  KMString folder;
  KMGetCurrentDir(folder);
  EXPECT_EQ(g_received.tag, 0x4F45515Fu);
  EXPECT_EQ(g_received.bytes, std::wstring(L"next.txt") + L'\0' + Text(folder) + L'\0');

  second->Release();
  running->Release();
}

}  // namespace

namespace {

// Short waits instead of the program's 1 s rounds and 20 s period: the same rules, in
// milliseconds, with the period measured on the counting clock (100 ms a round: the period of
// 400 ms is over after the fifth round).
orvn::launcher::HandOverWaits ShortWaits() {
  orvn::launcher::HandOverWaits waits{50, 500, 10, 400};
  waits.clock = ReadCountingClock;
  g_clock = {100};
  return waits;
}

TEST_F(HostObjectTest, InstanceThatEndsDuringTheRetriesLeavesThisOneAsTheInstance) {
  AppInstance* running = AppInstance::Create(L"");
  running->InitInstanceNames(VARIANT_TRUE);  // never ready: its event is never set
  AppInstance* second = AppInstance::Create(L"doc.txt");
  second->InitInstanceNames(VARIANT_TRUE);
  second->waits = ShortWaits();
  g_clock = {0, 0, 3, running};  // the period never ends; the running instance ends after round 2
  EXPECT_EQ(second->ActivateRunningInstance(), 1);
  EXPECT_EQ(g_clock.reads, 3) << "the first round after the end decides";
  EXPECT_EQ(second->saveFlag, 1);
  EXPECT_EQ(second->instanceExisted, 0);
  EXPECT_NE(second->instanceEvent.Get(), nullptr) << "this process now holds the event";
  second->Release();
  running->Release();
}

LONG g_refused = 0;
LRESULT CALLBACK RefusingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    ++g_refused;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A ready instance whose window refuses every hand-over: each round re-opens the event and
// tries again, until the period is over.
TEST_F(HostObjectTest, RefusedHandOverIsRetriedUntilThePeriodEnds) {
  AppInstance* running = AppInstance::Create(L"");
  running->InitInstanceNames(VARIANT_TRUE);
  running->SignalReady();
  InstanceWindow window(running->instanceName.Text(), RefusingWindow);
  ASSERT_TRUE(window.Created());

  AppInstance* second = AppInstance::Create(L"doc.txt");
  second->InitInstanceNames(VARIANT_TRUE);
  second->waits = ShortWaits();
  g_refused = 0;
  EXPECT_EQ(second->ActivateRunningInstance(), 1);
  EXPECT_EQ(g_refused, 5) << "one hand-over each round, until the period is over";
  EXPECT_EQ(g_clock.reads, 6);
  EXPECT_EQ(second->saveFlag, 1);

  second->Release();
  running->Release();
}

TEST_F(HostObjectTest, InstanceThatNeverGetsReadyIsGivenUpAfterThePeriod) {
  AppInstance* running = AppInstance::Create(L"");
  running->InitInstanceNames(VARIANT_TRUE);
  AppInstance* second = AppInstance::Create(L"doc.txt");
  second->InitInstanceNames(VARIANT_TRUE);
  second->waits = ShortWaits();
  EXPECT_EQ(second->ActivateRunningInstance(), 1);
  EXPECT_EQ(g_clock.reads, 6) << "given up at the first round that ended after the period";
  EXPECT_EQ(second->saveFlag, 1);
  second->Release();
  running->Release();
}

}  // namespace
