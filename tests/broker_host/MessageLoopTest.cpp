/*
 * Fills the test thread's queue, runs the host's message loop on that same thread and compares
 * what a hook saw with what the windows received. The messages and the quit must be posted before
 * RunMessageLoop, because nothing else would end the loop. Windows delivers the quit only when no
 * posted messages are left, so WM_QUIT is expected last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "broker_host/HostModule.h"

namespace {

struct HookRecorder {
  std::vector<UINT> seen;
  bool Hook(MSG* msg) {
    seen.push_back(msg->message);
    // The message stays unhandled, so recording it does not keep it from the dispatch that the
    // test counts.
    return false;
  }
};

int g_dispatched = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Counts just the test's own message, since creating and destroying a window sends others to
  // this procedure.
  if (message == WM_USER + 50) ++g_dispatched;
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* title) {
  // The static registers the class once for all calls; a second RegisterClassW with the same name
  // would fail and return 0.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CountingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvnLoopTestWindow";
    return RegisterClassW(&wc);
  }();
  return atom ? CreateWindowExW(0, L"OrvnLoopTestWindow", title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr)
              : nullptr;
}

// Both windows have the same class and differ only in title. The hook sees one of the two WM_USER
// + 50 messages, yet both are dispatched: a filtered message is hidden from the hooks but not
// dropped.
TEST(HostMessageLoop, HooksSeeEveryMessageAndTheFinalQuitButNotThoseOfComsWindow) {
  BrokerHostModule module(nullptr);
  HookRecorder recorder;
  module.Hooks().Add(&recorder, &HookRecorder::Hook);
  HWND comLike = MakeWindow(L"OleMainThreadWndName");
  HWND other = MakeWindow(L"OleMainThreadWnd");
  ASSERT_NE(comLike, nullptr);
  ASSERT_NE(other, nullptr);
  g_dispatched = 0;

  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 0, 0);
  PostMessageW(comLike, WM_USER + 50, 0, 0);
  PostMessageW(other, WM_USER + 50, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0);
  PostQuitMessage(0);
  module.RunMessageLoop();

  EXPECT_EQ(recorder.seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 50, WM_USER + 2, WM_QUIT}));
  EXPECT_EQ(g_dispatched, 2);  // both windows' messages were dispatched
  DestroyWindow(comLike);
  DestroyWindow(other);
  // Empties the queue, so nothing left over reaches the loop of a later test on this thread.
  MSG rest;
  while (PeekMessageW(&rest, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// COM's hidden window of the calling thread: a message-only window of the class
// "OleMainThreadWndClass" (under Wine as well: it is found there, so no test skips).
HWND ComWindowOfThisThread() {
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"OleMainThreadWndClass", nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, L"OleMainThreadWndClass", nullptr)) {
    // Other threads and processes have such windows too, so the search goes on until one belongs
    // to this thread.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return window;
  }
  return nullptr;
}

TEST(HostMessageLoop, ComsOwnHiddenWindowIsFiltered) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // Marshalling an object out of the apartment makes COM create its hidden window.
  IStream* stream = nullptr;
  IUnknown* object = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, object, &stream), S_OK);
  const HWND comWindow = ComWindowOfThisThread();
  ASSERT_NE(comWindow, nullptr) << "no hidden COM window on this thread";
  BrokerHostModule module(nullptr);
  HookRecorder recorder;
  module.Hooks().Add(&recorder, &HookRecorder::Hook);
  // This message must be missing from the recorder, while the thread message posted after it must
  // be there.
  PostMessageW(comWindow, WM_NULL, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  PostQuitMessage(0);
  module.RunMessageLoop();
  EXPECT_EQ(recorder.seen, (std::vector<UINT>{WM_USER + 3, WM_QUIT}));
  CoReleaseMarshalData(stream);
  stream->Release();
  object->Release();
  CoUninitialize();
}

}  // namespace
