#pragma once
// The application's module object. It counts the module locks that live COM objects hold,
// owns the recursive lock that the type-information holders share, runs the exit steps
// registered with it when the module is terminated, and keeps the registry of message loops
// by thread id.
//
// The object is constant-initialised (no constructor runs at start-up and nothing is torn down
// at exit), so it is usable from every static set-up and exit function of the program,
// whatever their order. The process-wide object is `AppModule::Instance()`.
#include <windows.h>

// A thread's message loop as the module object knows it: the registry keeps one per thread and
// gives it to whoever asks for a thread's loop. The program's own loop type implements it.
class AppMessageLoop {
 public:
  // Runs until the quit message; its exit code is returned.
  virtual int Run() = 0;

 protected:
  ~AppMessageLoop() = default;
};

class AppModule {
 public:
  using ExitStep = void (*)(void* data);

  constexpr AppModule() = default;
  AppModule(const AppModule&) = delete;
  AppModule& operator=(const AppModule&) = delete;

  static AppModule& Instance();

  // The type-library id of the program module (none: all zero). A type-information holder
  // built with this id and version 0xFFFF.0xFFFF loads the library from the module file.
  static constexpr GUID kLibraryId{};

  // Records the module instance handle. Returns S_OK.
  HRESULT Init(HINSTANCE instance);
  // Runs the registered exit steps, newest first, each once, and empties the message-loop
  // registry. Steps registered afterwards run at the next Term.
  void Term();
  // The handle given to Init, or the image that contains this code when Init was not called.
  HINSTANCE ModuleInstance() const;

  // Module locks (interlocked); each returns the new count.
  LONG Lock();
  LONG Unlock();
  LONG LockCount() const;

  // The module's recursive lock, shared by the type-information holders and the registries.
  void EnterLock();
  void LeaveLock();

  // Registers a step for Term. E_INVALIDARG for a null step, E_OUTOFMEMORY when it cannot be
  // stored.
  HRESULT AddExitStep(ExitStep step, void* data);

  // Message-loop registry, one loop per thread, changed under the module's lock.
  // AddMessageLoop registers the loop of the calling thread: false for a null loop, when the
  // thread has one already, or when it cannot be stored.
  bool AddMessageLoop(AppMessageLoop* loop);
  // Removes the calling thread's loop; false when it has none.
  bool RemoveMessageLoop();
  // The loop registered by a thread, or null.
  AppMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId());

 private:
  struct ExitNode;
  struct LoopNode;

  CRITICAL_SECTION* SharedLock();

  INIT_ONCE lockOnce_ = INIT_ONCE_STATIC_INIT;
  CRITICAL_SECTION lock_{};
  volatile LONG lockCount_ = 0;
  HINSTANCE instance_ = nullptr;
  ExitNode* exitSteps_ = nullptr;  // newest first
  LoopNode* loops_ = nullptr;
};

// Holds the module's lock for a scope.
class AppModuleLockScope {
 public:
  explicit AppModuleLockScope(AppModule& module = AppModule::Instance()) : module_(module) { module_.EnterLock(); }
  ~AppModuleLockScope() { module_.LeaveLock(); }
  AppModuleLockScope(const AppModuleLockScope&) = delete;
  AppModuleLockScope& operator=(const AppModuleLockScope&) = delete;

 private:
  AppModule& module_;
};

// Holds one module lock for a scope (as an object does while it is being destroyed).
class AppModuleLockHold {
 public:
  explicit AppModuleLockHold(AppModule& module = AppModule::Instance()) : module_(module) { module_.Lock(); }
  ~AppModuleLockHold() { module_.Unlock(); }
  AppModuleLockHold(const AppModuleLockHold&) = delete;
  AppModuleLockHold& operator=(const AppModuleLockHold&) = delete;

 private:
  AppModule& module_;
};
