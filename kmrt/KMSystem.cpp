#include "kmrt/KMSystem.h"

#include <csignal>
#include <cstdlib>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "kmrt/KMStaticGroup.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The NT headers of the module that holds this code, found before any other static runs.
const IMAGE_NT_HEADERS* g_imageHeaders = nullptr;

const IMAGE_NT_HEADERS* ReadImageHeaders() noexcept {
  const auto* base = reinterpret_cast<const uint8_t*>(&__ImageBase);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
}

void InitImageRecord() { g_imageHeaders = ReadImageHeaders(); }
KM_STATIC_GROUP(0065, InitImageRecord)

SYSTEM_INFO g_systemInfo{};
uint32_t g_cpuFeatures = 0;

}  // namespace

HMODULE KMGetModuleBase() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

bool KMIsModuleDll() noexcept {
  const IMAGE_NT_HEADERS* headers = g_imageHeaders ? g_imageHeaders : ReadImageHeaders();
  return (headers->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

bool KMIsWine() noexcept {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

void KMInitSystemInfo() noexcept { GetSystemInfo(&g_systemInfo); }

uint32_t KMGetAllocationGranularity() noexcept {
  // Before the allocator's start-up has captured it (a program without shared allocator state
  // still asks), the value is captured on first use.
  if (g_systemInfo.dwAllocationGranularity == 0) KMInitSystemInfo();
  return g_systemInfo.dwAllocationGranularity;
}

uint32_t KMCpuFeaturesFromLeaf1(uint32_t ecx) noexcept { return (ecx & (1u << 23)) ? KMCpuPopcnt : 0u; }

void KMDetectCpu() noexcept {
  uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) features = KMCpuFeaturesFromLeaf1(ecx);
#endif
  g_cpuFeatures = features;
}

uint32_t KMGetCpuFeatures() noexcept { return g_cpuFeatures; }

// The C runtime's abort shows a "Runtime Error" box in a GUI program; the runtime ends the
// process the way abort does after that box: SIGABRT, then exit code 3.
void KMAbort(const char*, int) noexcept {
  std::raise(SIGABRT);
  _exit(3);
}
