#include "platform/appmodule/AppModule.h"

#include <new>

extern "C" IMAGE_DOS_HEADER __ImageBase;

struct AppModule::ExitNode {
  ExitStep step;
  void* data;
  ExitNode* next;
};

struct AppModule::LoopNode {
  DWORD threadId;
  AppMessageLoop* loop;
  LoopNode* next;
};

namespace {
constinit AppModule g_appModule;

BOOL CALLBACK InitializeLock(PINIT_ONCE, PVOID lock, PVOID*) {
  InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
  return TRUE;
}
}  // namespace

AppModule& AppModule::Instance() { return g_appModule; }

HRESULT AppModule::Init(HINSTANCE instance) {
  instance_ = instance;
  return S_OK;
}

void AppModule::Term() {
  for (;;) {
    ExitNode* node;
    {
      AppModuleLockScope scope(*this);
      node = exitSteps_;
      if (node != nullptr) exitSteps_ = node->next;
    }
    if (node == nullptr) break;
    node->step(node->data);  // outside the lock: a step may use the module itself
    delete node;
  }
  AppModuleLockScope scope(*this);
  while (loops_ != nullptr) {
    LoopNode* next = loops_->next;
    delete loops_;
    loops_ = next;
  }
}

HINSTANCE AppModule::ModuleInstance() const {
  return instance_ != nullptr ? instance_ : reinterpret_cast<HINSTANCE>(&__ImageBase);
}

LONG AppModule::Lock() { return InterlockedIncrement(&lockCount_); }
LONG AppModule::Unlock() { return InterlockedDecrement(&lockCount_); }
LONG AppModule::LockCount() const { return lockCount_; }

CRITICAL_SECTION* AppModule::SharedLock() {
  InitOnceExecuteOnce(&lockOnce_, InitializeLock, &lock_, nullptr);
  return &lock_;
}

void AppModule::EnterLock() { EnterCriticalSection(SharedLock()); }
void AppModule::LeaveLock() { LeaveCriticalSection(SharedLock()); }

HRESULT AppModule::AddExitStep(ExitStep step, void* data) {
  if (step == nullptr) return E_INVALIDARG;
  auto* node = new (std::nothrow) ExitNode{step, data, nullptr};
  if (node == nullptr) return E_OUTOFMEMORY;
  AppModuleLockScope scope(*this);
  node->next = exitSteps_;
  exitSteps_ = node;
  return S_OK;
}

bool AppModule::AddMessageLoop(AppMessageLoop* loop) {
  if (loop == nullptr) return false;
  const DWORD thread = GetCurrentThreadId();
  AppModuleLockScope scope(*this);
  for (LoopNode* node = loops_; node != nullptr; node = node->next) {
    if (node->threadId == thread) return false;
  }
  auto* node = new (std::nothrow) LoopNode{thread, loop, loops_};
  if (node == nullptr) return false;
  loops_ = node;
  return true;
}

bool AppModule::RemoveMessageLoop() {
  const DWORD thread = GetCurrentThreadId();
  AppModuleLockScope scope(*this);
  for (LoopNode** link = &loops_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->threadId == thread) {
      LoopNode* node = *link;
      *link = node->next;
      delete node;
      return true;
    }
  }
  return false;
}

AppMessageLoop* AppModule::GetMessageLoop(DWORD threadId) {
  AppModuleLockScope scope(*this);
  for (LoopNode* node = loops_; node != nullptr; node = node->next) {
    if (node->threadId == threadId) return node->loop;
  }
  return nullptr;
}
