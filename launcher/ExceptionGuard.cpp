/*
 * Runs a callback so that an exception ends it and shows up as a false result. Each guarded call
 * keeps a GuardFrame on its stack and makes it the thread's t_frame; RunInFrame records the jump
 * target in it. A handler that accepts an exception rewrites the thread's context, and
 * ResumeAtGuard then jumps back into RunInFrame. Both entry points restore the outer frame after
 * either way out, so guards can nest.
 */
#include "launcher/ExceptionGuard.h"

namespace {

constexpr DWORD kAnyCode = 0;

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer
  DWORD code;     // kAnyCode: every code
  GuardFrame* outer;
};

thread_local GuardFrame* t_frame = nullptr;

// Separate from RunInFrame because __builtin_longjmp must not run in the function that called
// __builtin_setjmp. t_frame still names the guard here, since it is restored only after RunInFrame
// returns.
[[noreturn]] __attribute__((noinline)) void ResumeAtGuard() {
  __builtin_longjmp(t_frame->jump, 1);
}

LONG ResumeInFrame(EXCEPTION_POINTERS* info) {
  // For example, an x64 stack pointer of 0x1000 becomes 0xDF8: 512 bytes down, rounded to 16, less
  // the 8 bytes that a return address would take.
  CONTEXT* context = info->ContextRecord;
  // Resume on the faulting stack, well below the frames in use and aligned as at a call.
#if defined(_M_X64) || defined(__x86_64__)
  context->Rsp = ((context->Rsp - 512) & ~static_cast<DWORD64>(15)) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&ResumeAtGuard);
#else
  context->Esp = ((context->Esp - 512) & ~static_cast<DWORD>(15)) - 4;
  context->Eip = reinterpret_cast<DWORD>(&ResumeAtGuard);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK AcceptAwaitedCode(EXCEPTION_POINTERS* info) {
  // Vectored handlers see the exceptions of the whole process; t_frame is null on a thread outside
  // any guard.
  GuardFrame* frame = t_frame;
  if (!frame || frame->code == kAnyCode || info->ExceptionRecord->ExceptionCode != frame->code)
    return EXCEPTION_CONTINUE_SEARCH;
  return ResumeInFrame(info);
}

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI AcceptEscapingException(EXCEPTION_POINTERS* info) {
  GuardFrame* frame = t_frame;
  if (!frame || frame->code != kAnyCode)
    return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
  return ResumeInFrame(info);
}

// Kept out of line so that nothing of the caller lives in registers across the jump.
__attribute__((noinline)) bool RunInFrame(GuardFrame* frame, void (*call)(void*), void* context) {
  if (__builtin_setjmp(frame->jump) == 0) {
    call(context);
    return true;
  }
  return false;
}

struct CallWithCatch {
  void (*call)(void*);
  void* context;
  bool threw;
};

void CallCatchingAll(void* context) {
  auto* call = static_cast<CallWithCatch*>(context);
  try {
    call->call(call->context);
  } catch (...) {
    call->threw = true;
  }
}

}  // namespace

bool RunGuardedAgainst(DWORD code, void (*call)(void* context), void* context) {
  GuardFrame frame{};
  frame.code = code;
  frame.outer = t_frame;
  void* handler = AddVectoredExceptionHandler(1, AcceptAwaitedCode);
  t_frame = &frame;
  const bool returned = RunInFrame(&frame, call, context);
  t_frame = frame.outer;
  if (handler) RemoveVectoredExceptionHandler(handler);
  return returned;
}

bool RunGuardedAgainstAny(void (*call)(void* context), void* context) {
  GuardFrame frame{};
  frame.code = kAnyCode;
  frame.outer = t_frame;
  CallWithCatch inner{call, context, false};
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(AcceptEscapingException);
  // In a nested call `previous` is this same filter; storing it would make AcceptEscapingException
  // call itself without end.
  if (previous != AcceptEscapingException) g_previousFilter = previous;
  t_frame = &frame;
  const bool returned = RunInFrame(&frame, CallCatchingAll, &inner);
  t_frame = frame.outer;
  if (previous != AcceptEscapingException) SetUnhandledExceptionFilter(previous);
  return returned && !inner.threw;
}
