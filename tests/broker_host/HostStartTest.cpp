// The failure exits of the host's start: a class object that cannot be made or registered, and
// a resumption that fails. Each ends the run with that failure, without a message loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "broker_host/HostModule.h"

namespace {

constexpr wchar_t kHostId[] = L"{0E3C4A7B-61D2-4F0C-9B8E-5D2A7C31F4A9}";

// A class object that counts its references (any thread).
class CountedClassObject final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  LONG refs = 0;
};

enum class Getter { Fails, GivesNull, Gives };

CountedClassObject g_classObject;
Getter g_getter = Getter::Gives;
int g_getterCalls = 0;

HRESULT TestClassObject(IUnknown** classObject) {
  ++g_getterCalls;
  *classObject = nullptr;
  switch (g_getter) {
    case Getter::Fails:
      return E_OUTOFMEMORY;
    case Getter::GivesNull:
      return S_OK;
    case Getter::Gives:
      break;
  }
  g_classObject.AddRef();
  *classObject = &g_classObject;
  return S_OK;
}

class StartModule final : public BrokerHostModule {
 public:
  explicit StartModule(HRESULT resume) : BrokerHostModule(&TestClassObject), resume_(resume) {}
  HRESULT ResumeClassObjects() override {
    ++resumed;
    return resume_;
  }
  int resumed = 0;

 private:
  HRESULT resume_;
};

struct Case {
  const char* name;
  Getter getter;
  HRESULT resume;
  HRESULT exitCode;
  int resumed;
};

TEST(HostStart, FailuresEndTheRunWithTheirCodeAndLeaveNothingRegistered) {
  const Case cases[] = {
      {"the class object cannot be made", Getter::Fails, S_OK, E_OUTOFMEMORY, 0},
      {"the class object cannot be registered", Getter::GivesNull, S_OK, E_INVALIDARG, 0},
      {"the class objects cannot be resumed", Getter::Gives, E_ACCESSDENIED, E_ACCESSDENIED, 1},
      {"resuming answers S_FALSE: no loop to run", Getter::Gives, S_FALSE, S_OK, 1},
  };
  const std::wstring line = std::wstring(L"OrvnHost.exe -hostid=") + kHostId;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_getter = c.getter;
    g_getterCalls = 0;
    int exitCode = 0;
    int resumed = -1;
    bool ended = false;
    std::thread run([&] {
      // A quit message waits in the thread's queue from the start: a message loop would take it
      // (and end at once), a run without one leaves it there.
      constexpr WPARAM kMark = 0x51A7;
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, kMark, 0);
      StartModule module(c.resume);
      module.waits.pauseAfterRevokeMs = 0;
      exitCode = module.WinMain(line.c_str());
      resumed = module.resumed;
      while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ended = ended || msg.wParam == kMark;
    });
    run.join();
    EXPECT_TRUE(ended) << "the run went on into its message loop";
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(g_getterCalls, 1);
    EXPECT_EQ(resumed, c.resumed);
    EXPECT_EQ(g_classObject.refs, 0) << "the class object is still registered";
  }
}

}  // namespace
