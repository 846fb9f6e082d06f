#include "tests/support/ComApartment.h"

#include <memory>

namespace orvn::test {

namespace {

// The message that carries a work item (its lParam: the item) to the apartment's thread.
constexpr UINT kRunWork = WM_APP + 0x4F;

// Shared by the caller and the thread, so that an item whose wait timed out is still valid
// when the thread comes to it.
struct WorkItem {
  std::function<void()> work;
  KMUniqueHandle done;
};

}  // namespace

ApartmentThread::ApartmentThread(DWORD model) : model_(model) {
  ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_.Reset(CreateThread(nullptr, 0, &Main, this, 0, &threadId_));
  if (thread_) WaitForSingleObject(ready_.Get(), 10000);
}

ApartmentThread::~ApartmentThread() {
  if (!thread_) return;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_.Get(), 10000);
}

DWORD WINAPI ApartmentThread::Main(void* argument) {
  auto* self = static_cast<ApartmentThread*>(argument);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before it is reported ready
  self->setUp_ = CoInitializeEx(nullptr, self->model_);
  SetEvent(self->ready_.Get());
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRunWork) {
      std::unique_ptr<std::shared_ptr<WorkItem>> item(reinterpret_cast<std::shared_ptr<WorkItem>*>(message.lParam));
      (*item)->work();
      SetEvent((*item)->done.Get());
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (SUCCEEDED(self->setUp_)) CoUninitialize();
  return 0;
}

bool ApartmentThread::Run(const std::function<void()>& work, DWORD timeoutMs) {
  if (!thread_) return false;
  auto item = std::make_shared<WorkItem>(WorkItem{work, KMUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))});
  if (!item->done) return false;
  auto* posted = new std::shared_ptr<WorkItem>(item);
  if (!PostThreadMessageW(threadId_, kRunWork, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
    return false;
  }
  return WaitForSingleObject(item->done.Get(), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace orvn::test
