#include "helper_objects/ComMethodCall.h"

#include <cstring>

// OrvnCallStdMethod(function, block, bytes): copies the block to the top of a fresh, aligned
// stack area and calls the function with it as its argument list; returns the function's
// 32-bit result. The stack pointer is restored from the frame afterwards, so a callee that
// pops a different amount cannot unbalance the caller.
extern "C" HRESULT OrvnCallStdMethod(void* function, const void* block, size_t bytes);

#if defined(__i386__)
asm(R"(
  .text
  .globl _OrvnCallStdMethod
  .def _OrvnCallStdMethod; .scl 2; .type 32; .endef
_OrvnCallStdMethod:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 16(%ebp), %ecx
  movl 12(%ebp), %esi
  subl %ecx, %esp
  andl $-16, %esp
  movl %esp, %edi
  cld
  rep movsb
  call *8(%ebp)
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret
)");
#elif defined(__x86_64__)
asm(R"(
  .text
  .globl OrvnCallStdMethod
  .def OrvnCallStdMethod; .scl 2; .type 32; .endef
  .seh_proc OrvnCallStdMethod
OrvnCallStdMethod:
  pushq %rbp
  .seh_pushreg %rbp
  pushq %rsi
  .seh_pushreg %rsi
  pushq %rdi
  .seh_pushreg %rdi
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  movq %rcx, %r10
  movq %rdx, %rsi
  movq %r8, %rcx
  movq %rcx, %rax
  cmpq $32, %rax
  jae 1f
  movq $32, %rax
1:
  addq $15, %rax
  andq $-16, %rax
  subq %rax, %rsp
  andq $-16, %rsp
  movq %rsp, %rdi
  cld
  rep movsb
  movq 0(%rsp), %rcx
  movq 8(%rsp), %rdx
  movq 16(%rsp), %r8
  movq 24(%rsp), %r9
  movq %rcx, %xmm0
  movq %rdx, %xmm1
  movq %r8, %xmm2
  movq %r9, %xmm3
  callq *%r10
  movq %rbp, %rsp
  popq %rdi
  popq %rsi
  popq %rbp
  retq
  .seh_endproc
)");
#else
#error "No COM method call for this processor"
#endif

bool ComMethodArguments::Append(const void* bytes, size_t size) {
  if (size == 0 || size > sizeof(VARIANT)) return false;
#if defined(__i386__)
  const size_t padded = (size + 3) & ~size_t{3};
  const size_t at = block_.size();
  block_.resize(at + padded, 0);
  std::memcpy(block_.data() + at, bytes, size);
#else
  unsigned char slot[8] = {};
  if (size <= sizeof(slot)) {
    std::memcpy(slot, bytes, size);
  } else {
    LargeCopy& copy = copies_.emplace_back();
    std::memcpy(copy.bytes, bytes, size);
    const void* address = copy.bytes;
    std::memcpy(slot, &address, sizeof(address));
  }
  block_.insert(block_.end(), slot, slot + sizeof(slot));
#endif
  return true;
}

HRESULT ComMethodArguments::Call(void* object, size_t slot) const {
  void* const* vtable = *static_cast<void* const* const*>(object);
  return OrvnCallStdMethod(vtable[slot], block_.data(), block_.size());
}
