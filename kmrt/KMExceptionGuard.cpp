#include "kmrt/KMExceptionGuard.h"

#include <cstddef>
#include <cstdint>

namespace {

enum class Accepts { Code, Any, Range };

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer
  Accepts accepts;
  DWORD code;              // Accepts::Code
  uintptr_t begin, size;   // Accepts::Range
  KMAccessFault* fault;    // Accepts::Range, may be null
  void* exceptionChain;    // i686: head of the exception-registration chain at the start
  void* handler;           // the vectored handler this guard added, or null
  GuardFrame* outer;
};

// The thread's guards, innermost first, and the one an accepted exception resumes in.
thread_local GuardFrame* t_frame = nullptr;
thread_local GuardFrame* t_resume = nullptr;

#if defined(__i386__)
// On i686 every frame that installs a structured handler (the loader's, COM's) links a record
// on its own stack into a chain whose head is at fs:[0]. Jumping back past those frames leaves
// the head pointing into stack that the guard's caller reuses, and the next exception would
// walk it: the head is put back to where it stood when the guard started.
static_assert(offsetof(NT_TIB, ExceptionList) == 0, "fs:[0] is the head of the registration chain");
static_assert(sizeof(void*) == 4, "the stack-linked registration chain exists only on i686");
void* CurrentExceptionChain() {
  void* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
void RestoreExceptionChain(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }
#else
// x86_64 unwinds from tables; there is no chain on the stack to repair.
void* CurrentExceptionChain() { return nullptr; }
void RestoreExceptionChain(void*) {}
#endif

// Runs on the faulting stack, below every frame in use: inner guards that are jumped over
// give up their handlers here, as their own ends would have done.
[[noreturn]] __attribute__((noinline)) void ResumeAtGuard() {
  GuardFrame* target = t_resume;
  for (GuardFrame* skipped = t_frame; skipped != target; skipped = skipped->outer)
    if (skipped->handler) RemoveVectoredExceptionHandler(skipped->handler);
  t_frame = target;
  RestoreExceptionChain(target->exceptionChain);
  __builtin_longjmp(target->jump, 1);
}

LONG ResumeInFrame(EXCEPTION_POINTERS* info, GuardFrame* frame) {
  t_resume = frame;
  CONTEXT* context = info->ContextRecord;
  // Resume on the faulting stack, well below the frames in use and aligned as at a call.
#if defined(__x86_64__)
  context->Rsp = ((context->Rsp - 512) & ~static_cast<DWORD64>(15)) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&ResumeAtGuard);
#else
  context->Esp = ((context->Esp - 512) & ~static_cast<DWORD>(15)) - 4;
  context->Eip = reinterpret_cast<DWORD>(&ResumeAtGuard);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool IsAccessFault(DWORD code) { return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR; }

// True when the range frame accepts the fault; records it.
bool AcceptsFault(GuardFrame& frame, const EXCEPTION_RECORD& record) {
  if (!IsAccessFault(record.ExceptionCode) || record.NumberParameters < 2) return false;
  const uintptr_t address = record.ExceptionInformation[1];
  if (address - frame.begin >= frame.size) return false;
  if (frame.fault) {
    frame.fault->code = record.ExceptionCode;
    frame.fault->write = record.ExceptionInformation[0] == 1;
    frame.fault->address = reinterpret_cast<const void*>(address);
  }
  return true;
}

// The guards are asked from the innermost outwards. A guard that accepts everything stops the
// search: it takes the exception last, after the handlers inside its call had their turn.
LONG CALLBACK AcceptAwaitedException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  for (GuardFrame* frame = t_frame; frame && frame->accepts != Accepts::Any; frame = frame->outer) {
    const bool accepted = frame->accepts == Accepts::Code ? record.ExceptionCode == frame->code
                                                          : AcceptsFault(*frame, record);
    if (accepted) return ResumeInFrame(info, frame);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// An exception that no handler took: the innermost guard that accepts everything takes it.
LONG WINAPI AcceptEscapingException(EXCEPTION_POINTERS* info) {
  for (GuardFrame* frame = t_frame; frame; frame = frame->outer)
    if (frame->accepts == Accepts::Any) return ResumeInFrame(info, frame);
  return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Kept out of line so that nothing of the caller lives in registers across the jump.
__attribute__((noinline)) bool RunInFrame(GuardFrame* frame, void (*call)(void*), void* context) {
  if (__builtin_setjmp(frame->jump) == 0) {
    call(context);
    return true;
  }
  return false;
}

// Runs the call in `frame` with the vectored handler in place; the frame is the thread's
// innermost guard meanwhile.
bool RunWithVectoredHandler(GuardFrame& frame, void (*call)(void*), void* context) {
  frame.outer = t_frame;
  frame.exceptionChain = CurrentExceptionChain();
  frame.handler = AddVectoredExceptionHandler(1, AcceptAwaitedException);
  t_frame = &frame;
  const bool returned = RunInFrame(&frame, call, context);
  t_frame = frame.outer;
  if (frame.handler) RemoveVectoredExceptionHandler(frame.handler);
  return returned;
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

bool KMRunGuardedAgainst(DWORD code, void (*call)(void* context), void* context) noexcept {
  GuardFrame frame{};
  frame.accepts = Accepts::Code;
  frame.code = code;
  return RunWithVectoredHandler(frame, call, context);
}

bool KMRunGuardedInRange(const void* begin, size_t size, void (*call)(void* context), void* context,
                         KMAccessFault* fault) noexcept {
  GuardFrame frame{};
  frame.accepts = Accepts::Range;
  frame.begin = reinterpret_cast<uintptr_t>(begin);
  frame.size = size;
  frame.fault = fault;
  return RunWithVectoredHandler(frame, call, context);
}

bool KMRunGuardedAgainstAny(void (*call)(void* context), void* context) noexcept {
  GuardFrame frame{};
  frame.accepts = Accepts::Any;
  frame.outer = t_frame;
  frame.exceptionChain = CurrentExceptionChain();
  CallWithCatch inner{call, context, false};
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(AcceptEscapingException);
  if (previous != AcceptEscapingException) g_previousFilter = previous;
  t_frame = &frame;
  const bool returned = RunInFrame(&frame, CallCatchingAll, &inner);
  t_frame = frame.outer;
  if (previous != AcceptEscapingException) SetUnhandledExceptionFilter(previous);
  return returned && !inner.threw;
}
