// The JSON library under mutated input, with its allocation hooks counting every block: a fixed
// number of inputs mutated from a sample by a fixed seed must never crash or hang, each must
// read back from its own written text, and after each one every block must be freed. A hook
// that fails the Nth allocation must give std::bad_alloc and leave nothing behind.
// The hooks are installed before the library's first use, so this program is its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/settings_store/support/JsonTestSupport.h"
#include "settings_store/json/JsonValue.h"

namespace {

using namespace AUX::CAB;
using orvn::test::Describe;
using orvn::test::Written;

long g_liveBlocks = 0;
long g_allocations = 0;
long g_failAt = 0;  // the allocation that fails (1-based), 0 for none

bool NextAllocationFails() { return ++g_allocations == g_failAt; }

void* CountingMalloc(size_t size) {
  if (NextAllocationFails()) return nullptr;
  void* block = std::malloc(size);
  if (block) ++g_liveBlocks;
  return block;
}

void CountingFree(void* block) {
  if (!block) return;
  --g_liveBlocks;
  std::free(block);
}

void* CountingRealloc(void* block, size_t size) {
  if (NextAllocationFails()) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved && !block) ++g_liveBlocks;
  return moved;
}

const bool g_hooksInstalled = [] {
  JsonSetAllocationHooks(CountingMalloc, CountingFree, CountingRealloc);
  return true;
}();

const wchar_t kSample[] =
    L"// settings\n{\"name\": \"Ex\\u00E9mple \\\"q\\\" \\ud83d\\ude00\", \"size\": [1.5, -2, 0x10, 017, .5, 1e400],\n"
    L" /* block\n comment */ \"flags\": {\"on\": true, \"off\": false, \"none\": null}, # end\n"
    L" \"blob\": \"QUJD\", \"deep\": [[[{\"x\": \"\\x41\\101\\t\"}], []], {}], \"e\\\\n\": -0.25e-3}";

// Everything a user does with a tree: read every value, write it both ways and read that back
// to the same tree, change a copy. Returns the tree's description.
std::string Exercise(std::wstring_view text) {
  const JsonValue root = JsonParse(text);
  const std::string tree = Describe(root);  // fetches and reads every node
  for (int i = 0; i < root.ChildCount(); ++i) {
    const JsonValue& child = *root.ChildAt(i);
    (void)child.AsBinary();
    (void)child.Comment();
    (void)root.FindChild(child.Name());
  }
  const std::wstring compact = Written(root, -1);
  const std::wstring indented = Written(root, 0);
  if (Describe(JsonParse(compact)) != tree || Describe(JsonParse(indented)) != tree) {
    ADD_FAILURE() << "does not read back: " << orvn::test::DescribeText(text);
  }
  JsonValue copy = root;
  if (JsonValue* first = copy.ChildAtForChange(0)) {
    first->SetDouble(1.25);
    copy.Append(root);
  }
  if (Describe(root) != tree) ADD_FAILURE() << "a copy's change reached the original";
  return tree;
}

std::wstring Mutated(std::mt19937& random, const std::wstring& sample) {
  static const wchar_t kPool[] = L"[]{}\",:/*#\\ \n\t0123456789.eE+-xtfnu\x01\x02\x03";
  std::wstring text = sample;
  const int mutations = 1 + static_cast<int>(random() % 4);
  for (int m = 0; m < mutations; ++m) {
    const size_t at = text.empty() ? 0 : random() % text.size();
    switch (random() % 6) {
      case 0:
      case 1:
        if (!text.empty()) text[at] = kPool[random() % (sizeof(kPool) / sizeof(wchar_t) - 1)];
        break;
      case 2:
        text.insert(at, 1, random() % 8 ? kPool[random() % (sizeof(kPool) / sizeof(wchar_t) - 1)]
                                        : static_cast<wchar_t>(random() & 0xFFFF));
        break;
      case 3: text.erase(at, random() % 8); break;
      case 4: {
        const size_t from = text.empty() ? 0 : random() % text.size();
        text.insert(at, text.substr(from, random() % 24));
        break;
      }
      default: text.resize(at); break;
    }
  }
  return text;
}

TEST(JsonRandomInput, NeverFailsAndFreesEverything) {
  ASSERT_TRUE(g_hooksInstalled);
  Exercise(kSample);  // builds the cached texts, which live until exit
  const long baseline = g_liveBlocks;
  EXPECT_GT(g_allocations, 0);  // the hooks do see the library's memory

  constexpr int kInputs = 200000;
  std::mt19937 random(20261217);
  const auto start = std::chrono::steady_clock::now();
  int leaks = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::wstring text = Mutated(random, kSample);
    Exercise(text);
    if (g_liveBlocks != baseline && leaks++ < 5) ADD_FAILURE() << "blocks left after input " << i;
    g_liveBlocks = baseline;
    if (HasFailure()) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%d mutated inputs in %.1f s\n", kInputs, seconds);
}

// The sample, and a long array whose split outgrows its first room for children.
std::wstring LongArray() {
  std::wstring text = L"[";
  for (int i = 0; i < 300; ++i) text += L"\"element\\n\", ";
  return text + L"{\"last\": [1, 2]}]";
}

TEST(JsonRandomInput, AFailedAllocationThrowsAndLeavesNothing) {
  for (const std::wstring& text : {std::wstring(kSample), LongArray()}) {
    Exercise(text);
    const long baseline = g_liveBlocks;
    g_allocations = 0;
    Exercise(text);
    const long needed = g_allocations;
    ASSERT_GT(needed, 10);  // the workload does allocate (parses take their nodes in blocks)
    for (long n = 1; n <= needed; ++n) {
      g_allocations = 0;
      g_failAt = n;
      bool thrown = false;
      try {
        Exercise(text);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      g_failAt = 0;
      EXPECT_TRUE(thrown) << "allocation " << n;
      EXPECT_EQ(g_liveBlocks, baseline) << "allocation " << n;
      g_liveBlocks = baseline;
    }
  }
}

}  // namespace
