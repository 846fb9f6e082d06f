// The cached texts: built on first use (thread-safe: a function-local static), destroyed by the
// exit work of their place among the program's statics (nothing when they were never built).
#include "settings_store/json/JsonConstants.h"

#include <new>

#include "kmrt/KMStaticGroup.h"

namespace AUX::CAB {
namespace {

struct JsonConstants {
  JsonString texts[6] = {L"null", L"true", L"false", L"", L"\n", L"//"};
};

JsonConstants* g_constants = nullptr;

void DestroyConstants() {
  if (!g_constants) return;
  g_constants->~JsonConstants();
  JsonFree(g_constants);
  g_constants = nullptr;
}

JsonConstants* BuildConstants() {
  void* block = JsonAllocOrThrow(sizeof(JsonConstants));
  try {
    g_constants = new (block) JsonConstants();
  } catch (...) {
    JsonFree(block);
    throw;
  }
  return g_constants;
}

KM_STATIC_AT_EXIT(XCUL, DestroyConstants)

const JsonConstants& Constants() {
  static JsonConstants* const constants = BuildConstants();
  return *constants;
}

}  // namespace

std::wstring_view JsonConstantText(JsonConstant which) {
  return Constants().texts[static_cast<int>(which)];
}

}  // namespace AUX::CAB
