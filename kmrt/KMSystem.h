#pragma once
// Small process-wide facts the runtime relies on: the module that holds the code, whether it
// is a library, whether the process runs under Wine, the allocation granularity and the
// processor features, and the runtime's abort.
#include <windows.h>

#include <cstdint>

// Bit of the CPU feature word set when the processor has the POPCNT instruction.
constexpr uint32_t KMCpuPopcnt = 0x800;

// Image base of the module that holds the calling code (the executable in a program).
HMODULE KMGetModuleBase() noexcept;
// True when that module is a library (IMAGE_FILE_DLL in its file header).
bool KMIsModuleDll() noexcept;
// True when ntdll exports "wine_get_version"; looked up once per process.
bool KMIsWine() noexcept;

// Captures the system information; runs once during the allocator's start-up, before any
// other runtime state exists. Later calls capture again.
void KMInitSystemInfo() noexcept;
uint32_t KMGetAllocationGranularity() noexcept;

// Fills the CPU feature word (only KMCpuPopcnt is consulted), and reads it.
void KMDetectCpu() noexcept;
uint32_t KMGetCpuFeatures() noexcept;
// The feature word that a CPUID leaf-1 ECX value gives; the processor-specific seam of
// KMDetectCpu (processors without CPUID leave the word 0).
uint32_t KMCpuFeaturesFromLeaf1(uint32_t ecx) noexcept;

// Ends the process with the C runtime's abort. The arguments are for a debugger only.
[[noreturn]] void KMAbort(const char* source, int line) noexcept;

// A library's export as a function pointer of the given type (null when it is missing).
template <typename Function>
Function KMGetProcAs(HMODULE module, const char* name) noexcept {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
