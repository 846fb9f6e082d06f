// KMAlloc/KMFree against the process heap and msvcrt malloc; KMString append and format
// against std::wstring.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMString.h"

using orvn::bench::Compare;

namespace {

constexpr int kBatch = 256;

void MemoryCases() {
  const size_t sizes[] = {16, 256, 1052, 4096, 1 << 20};
  for (size_t size : sizes) {
    const int rounds = size >= (1 << 20) ? 20 : 2000;
    void* blocks[kBatch];
    const double ops = (double)rounds * kBatch;
    char name[64];
    std::snprintf(name, sizeof name, "alloc+free %zu bytes (batch %d)", size, kBatch);
    // A batch allocated then freed: the common pattern of containers and strings.
    Compare(
        name, ops,
        [&] {
          for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < kBatch; ++i) blocks[i] = KMAlloc(size);
            for (int i = 0; i < kBatch; ++i) KMFree(blocks[i]);
          }
        },
        {{"HeapAlloc",
          [&] {
            HANDLE heap = GetProcessHeap();
            for (int r = 0; r < rounds; ++r) {
              for (int i = 0; i < kBatch; ++i) blocks[i] = HeapAlloc(heap, 0, size);
              for (int i = 0; i < kBatch; ++i) HeapFree(heap, 0, blocks[i]);
            }
          }},
         {"msvcrt malloc",
          [&] {
            for (int r = 0; r < rounds; ++r) {
              for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(size);
              for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
            }
          }}},
        5);
  }
}

void StringCases() {
  const int appends = 20000;
  Compare(
      "append 8 chars x20000", appends,
      [&] {
        KMString s;
        for (int i = 0; i < appends; ++i) s.Append(L"abcdefgh", 8);
      },
      {{"std::wstring",
        [&] {
          std::wstring s;
          for (int i = 0; i < appends; ++i) s.append(L"abcdefgh", 8);
        }}});
  const int formats = 20000;
  Compare(
      "format %s=%d x20000", formats,
      [&] {
        KMString s;
        for (int i = 0; i < formats; ++i) KMFormat(s, L"%s=%d", L"key", i);
      },
      {{"std::wstring",
        [&] {
          std::wstring s;
          wchar_t buffer[64];
          for (int i = 0; i < formats; ++i) {
            const int n = _snwprintf(buffer, 64, L"%s=%d", L"key", i);
            s.assign(buffer, n);
          }
        }}});
}

}  // namespace

int main() {
  std::printf("== memory ==\n");
  MemoryCases();
  std::printf("== strings ==\n");
  StringCases();
  return 0;
}
