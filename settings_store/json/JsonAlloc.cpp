// The JSON library's allocation hooks. The slots are constant-initialised null, so they exist
// before any code runs and reading them needs no set-up.
#include "settings_store/json/JsonAlloc.h"

#include <atomic>
#include <cstdlib>

namespace AUX::CAB {
namespace {

constinit std::atomic<JsonMallocHook> g_malloc{nullptr};
constinit std::atomic<JsonFreeHook> g_free{nullptr};
constinit std::atomic<JsonReallocHook> g_realloc{nullptr};

}  // namespace

void JsonSetAllocationHooks(JsonMallocHook malloc, JsonFreeHook free, JsonReallocHook realloc) noexcept {
  g_malloc.store(malloc, std::memory_order_release);
  g_free.store(free, std::memory_order_release);
  g_realloc.store(realloc, std::memory_order_release);
}

void* JsonMalloc(size_t size) noexcept {
  const JsonMallocHook hook = g_malloc.load(std::memory_order_acquire);
  return hook ? hook(size) : std::malloc(size);
}

void JsonFree(void* block) noexcept {
  if (!block) return;
  const JsonFreeHook hook = g_free.load(std::memory_order_acquire);
  if (hook) {
    hook(block);
  } else {
    std::free(block);
  }
}

void* JsonRealloc(void* block, size_t size) noexcept {
  const JsonReallocHook hook = g_realloc.load(std::memory_order_acquire);
  return hook ? hook(block, size) : std::realloc(block, size);
}

void* JsonAllocOrThrow(size_t size) {
  void* block = JsonMalloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace AUX::CAB
