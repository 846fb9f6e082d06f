#include "com_framework/ComMethodCall.h"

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

unsigned char* ComMethodArguments::Grow(size_t bytes) {
  if (heap_.empty() && size_ + bytes <= sizeof(inline_)) {
    unsigned char* at = inline_ + size_;
    size_ += bytes;
    return at;
  }
  if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
  heap_.resize(size_ + bytes, 0);
  unsigned char* at = heap_.data() + size_;
  size_ += bytes;
  return at;
}

bool ComMethodArguments::Append(const void* bytes, size_t size) {
  if (size == 0 || size > sizeof(VARIANT)) return false;
#if defined(__i386__)
  const size_t padded = (size + 3) & ~size_t{3};
  unsigned char* slot = Grow(padded);
  std::memset(slot, 0, padded);
  std::memcpy(slot, bytes, size);
#else
  unsigned char* slot = Grow(8);
  std::memset(slot, 0, 8);
  if (size <= 8) {
    std::memcpy(slot, bytes, size);
  } else {
    LargeCopy& copy = copies_.emplace_front();
    std::memcpy(copy.bytes, bytes, size);
    const void* address = copy.bytes;
    std::memcpy(slot, &address, sizeof(address));
  }
#endif
  return true;
}

HRESULT ComMethodArguments::Call(void* object, size_t slot) const {
  void* const* vtable = *static_cast<void* const* const*>(object);
  const unsigned char* block = heap_.empty() ? inline_ : heap_.data();
  return OrvnCallStdMethod(vtable[slot], block, size_);
}
