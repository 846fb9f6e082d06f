// Hostile templates and stores against the store's limits: every case is either refused clearly
// or built whole, never a crash, a hang or a member that silently goes missing. Each case runs
// in a child process of this program, so that a stack overflow ends only that case.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/StoreDepth.h"
#include "settings_store/objects/StoreObject.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/TestSupport.h"

namespace orvn::test {
namespace {

constexpr wchar_t kCaseSwitch[] = L"ORVN_STORE_LIMITS_CASE";
constexpr char kCaseDone[] = "limits case done";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[128];
  const DWORD length = GetEnvironmentVariableW(name, value, 128);
  return length > 0 && length < 128 ? std::wstring(value, length) : std::wstring();
}

// `segments` copies of `segment` joined by '.', then ".<leaf>" when a leaf is given.
std::wstring DottedPath(int segments, const std::wstring& segment, const std::wstring& leaf = L"") {
  std::wstring path;
  path.reserve((size_t)segments * (segment.size() + 1) + leaf.size());
  for (int i = 0; i < segments; ++i) path += (i ? L"." : L"") + segment;
  if (!leaf.empty()) path += L"." + leaf;
  return path;
}

std::wstring Template(const std::wstring& rootSet, const std::wstring& body) {
  return L"<CabTemplate><Root type='Dictionary' itemSet='" + rootSet + L"'/>" + body + L"</CabTemplate>";
}

// One Item whose id has `segments` segments: the store nests segments - 1 dictionaries below
// its root, the Int "v" in the innermost.
std::wstring DottedIdTemplate(int segments) {
  return Template(L"S", L"<ItemSet id='S'><Item id='" + DottedPath(segments - 1, L"a", L"v") +
                            L"' type='Int' defVal='7'/></ItemSet>");
}

// Item sets I0 .. I<depth-1>, each including the next one and holding its own Int v<k>.
std::wstring IncludeChainTemplate(int depth) {
  std::wstring body;
  for (int k = 0; k < depth; ++k) {
    body += L"<ItemSet id='I" + std::to_wstring(k) + L"'>";
    if (k + 1 < depth) body += L"<ItemSetRef id='I" + std::to_wstring(k + 1) + L"'/>";
    body += L"<Item id='v" + std::to_wstring(k) + L"' type='Int' defVal='" + std::to_wstring(k) + L"'/></ItemSet>";
  }
  return Template(L"I0", body);
}

// Item sets S0 .. S<levels-1>, each holding the dictionary "d" of the next; the last holds "v".
std::wstring DictionaryChainTemplate(int levels) {
  std::wstring body;
  for (int k = 0; k < levels; ++k)
    body += L"<ItemSet id='S" + std::to_wstring(k) + L"'><Item id='d' type='Dictionary' itemSet='S" +
            std::to_wstring(k + 1) + L"'/></ItemSet>";
  body += L"<ItemSet id='S" + std::to_wstring(levels) + L"'><Item id='v' type='Int' defVal='5'/></ItemSet>";
  return Template(L"S0", body);
}

// L0 holds one Int; L<k> holds two dictionaries of L<k-1>: 2^levels Ints below a dictionary
// of L<levels>, made whole each time such a dictionary is made.
std::wstring BinaryTreeSets(int levels) {
  std::wstring body = L"<ItemSet id='L0'><Item id='x' type='Int'/></ItemSet>";
  for (int k = 1; k <= levels; ++k) {
    const std::wstring below = L"L" + std::to_wstring(k - 1);
    body += L"<ItemSet id='L" + std::to_wstring(k) + L"'><Item id='a' type='Dictionary' itemSet='" + below +
            L"'/><Item id='b' type='Dictionary' itemSet='" + below + L"'/></ItemSet>";
  }
  return body;
}

std::wstring HugeElementTemplate() {
  return Template(L"Main", L"<ItemSet id='Main'><Item id='arr' type='Array' itemSet='E'/></ItemSet>"
                           L"<ItemSet id='E'><Item id='el' type='Dictionary' itemSet='L21'/></ItemSet>" +
                               BinaryTreeSets(21));
}

std::wstring HugeLooseEntryTemplate() {
  return Template(L"Main", L"<ItemSet id='Main'><Item id='open' type='Dictionary' loose='1' itemSet='E'/></ItemSet>"
                           L"<ItemSet id='E'><Item id='el' type='Dictionary' itemSet='L21'/></ItemSet>" +
                               BinaryTreeSets(21));
}

// The path as text; a long one shortened to its start and its length.
std::string Narrow(const std::wstring& path) {
  std::string text;
  for (size_t i = 0; i < path.size() && i < 40; ++i) text += (char)path[i];
  return path.size() > 40 ? text + "... (" + std::to_string(path.size()) + " characters)" : text;
}

DataItemT* Find(DataItemT* root, const std::wstring& path) {
  return DataItemT::FindItem(root, path.c_str(), (uint32_t)path.size());
}

// How many dictionaries "a" nest below `item`, counted without recursion.
int ChainLength(DataItemT* item, const wchar_t* key) {
  int length = 0;
  while (DataItemT* member = DataItemT::FindItem(item, key, (uint32_t)wcslen(key))) {
    item = member;
    ++length;
  }
  return length;
}

// A store of `levels` dictionaries "a" below its root, made by one path write.
void BuildDeepStore(TestStore& store, int levels) {
  const std::wstring path = DottedPath(levels, L"a", L"v");
  DataItemT* leaf = DataItemT::FindItemByPath(store.RootItem(), path.c_str(), (uint32_t)path.size(), ItemTypeInt, false);
  ASSERT_TRUE(leaf);
  const int32_t value = 3;
  ASSERT_TRUE(leaf->SetInt(&value, 0));
  ASSERT_EQ(levels, ChainLength(store.RootItem(), L"a"));
}

// The cases: a template that must be refused, one that must be built with every listed
// member, and stores that the forms must refuse without recursing past the limit.
void RefusedTemplate(const std::wstring& text) {
  TestStore store(text.c_str());
  EXPECT_EQ(nullptr, store.Root()) << "the template was accepted";
}

void BuiltWhole(const std::wstring& text, const std::vector<std::wstring>& members) {
  TestStore store(text.c_str());
  ASSERT_TRUE(store.Root()) << "the template was refused";
  for (const std::wstring& path : members) EXPECT_TRUE(Find(store.RootItem(), path)) << "missing: " << Narrow(path);
}

void DeepStoreRefusesItsForms(int levels) {
  TestStore store;
  BuildDeepStore(store, levels);
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(E_FAIL, store->SaveToJson(0, &text));
  EXPECT_EQ(nullptr, text);
  TestRegistryKey registry;
  const std::wstring target = registry.Path() + L"\\deep";
  EXPECT_EQ(E_FAIL, store->SaveToRegistry(target.c_str(), (ULONG_PTR)HKEY_CURRENT_USER));
  // A copy and a comparison stop at the limit as well.
  TestStore copy;
  EXPECT_FALSE(copy.RootItem()->Assign(store.RootItem(), false, false));
  EXPECT_FALSE(store.RootItem()->Compare(store.RootItem(), 0));
}

// A registry chain of `depth` keys "k" below `parent`, made and removed without recursion.
class KeyChain {
 public:
  KeyChain(HKEY parent, int depth) {
    HKEY current = parent;
    for (int i = 0; i < depth; ++i) {
      HKEY next = nullptr;
      if (RegCreateKeyExW(current, L"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, nullptr) != ERROR_SUCCESS)
        break;
      keys_.push_back(next);
      current = next;
    }
    if (!keys_.empty()) {
      const DWORD value = 9;
      RegSetValueExW(keys_.back(), L"i.v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    parent_ = parent;
  }
  ~KeyChain() {
    for (size_t i = keys_.size(); i-- > 0;) {
      RegCloseKey(keys_[i]);
      RegDeleteKeyW(i ? keys_[i - 1] : parent_, L"k");
    }
  }
  KeyChain(const KeyChain&) = delete;
  KeyChain& operator=(const KeyChain&) = delete;
  int Depth() const { return (int)keys_.size(); }

 private:
  HKEY parent_ = nullptr;
  std::vector<HKEY> keys_;
};

void DeepKeyTreeIsRefused(int depth) {
  TestRegistryKey registry;
  KeyChain chain(registry.Handle(), depth);
  ASSERT_EQ(depth, chain.Depth());
  TestStore store;
  EXPECT_EQ(E_FAIL, store->LoadFromRegistry(registry.Path().c_str(), (ULONG_PTR)HKEY_CURRENT_USER));
  // The keys down to the bound are loaded (the root is its first level), none deeper.
  EXPECT_EQ(kMaxStoreDepth - 1, ChainLength(store.RootItem(), L"k"));
}

// A template store exactly at the bound: built whole, and every form and walk goes through.
void StoreAtTheBoundGoesThroughEveryForm() {
  TestStore store(DictionaryChainTemplate(kMaxStoreDepth - 1).c_str());
  ASSERT_TRUE(store.Root());
  const std::wstring deepest = DottedPath(kMaxStoreDepth - 1, L"d", L"v");
  ASSERT_EQ(5, store.IntAt(deepest.c_str()));
  store.SetIntAt(deepest.c_str(), 9);
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, store->SaveToJson(0, &text));
  KMUniqueBstr json(text);
  ASSERT_TRUE(text);
  TestStore fromJson;
  ASSERT_EQ(S_OK, fromJson->LoadFromJson(text));
  EXPECT_EQ(9, fromJson.IntAt(deepest.c_str()));
  TestRegistryKey registry;
  ASSERT_EQ(S_OK, store->SaveToRegistry(registry.Path().c_str(), (ULONG_PTR)HKEY_CURRENT_USER));
  TestStore fromRegistry;
  ASSERT_EQ(S_OK, fromRegistry->LoadFromRegistry(registry.Path().c_str(), (ULONG_PTR)HKEY_CURRENT_USER));
  EXPECT_EQ(9, fromRegistry.IntAt(deepest.c_str()));
  TestStore copy;
  ASSERT_TRUE(copy.RootItem()->Assign(store.RootItem(), false, false));
  EXPECT_EQ(9, copy.IntAt(deepest.c_str()));
  EXPECT_TRUE(copy.RootItem()->Compare(store.RootItem(), 0));
}

struct LimitCase {
  const wchar_t* name;
  void (*run)();
};

const LimitCase kCases[] = {
    {L"dotted id of 100,000 segments", [] { RefusedTemplate(DottedIdTemplate(100000)); }},
    {L"dotted id of 10,000 segments", [] { RefusedTemplate(DottedIdTemplate(10000)); }},
    {L"dotted id of 200 segments", [] { BuiltWhole(DottedIdTemplate(200), {DottedPath(199, L"a", L"v")}); }},
    {L"included sets 40 deep",
     [] {
       std::vector<std::wstring> members;
       for (int k = 0; k < 40; ++k) members.push_back(L"v" + std::to_wstring(k));
       BuiltWhole(IncludeChainTemplate(40), members);
     }},
    {L"item sets 200 deep", [] { BuiltWhole(DictionaryChainTemplate(200), {DottedPath(200, L"d", L"v")}); }},
    {L"a template store at the bound", StoreAtTheBoundGoesThroughEveryForm},
    {L"a set that contains itself",
     [] {
       BuiltWhole(Template(L"A", L"<ItemSet id='A'><Item id='p' type='Int'/>"
                                 L"<Item id='self' type='Dictionary' itemSet='A'/><Item id='q' type='Int'/></ItemSet>"),
                  {L"p", L"self", L"self.p", L"q"});
     }},
    {L"an element template of 2^21 leaves", [] { RefusedTemplate(HugeElementTemplate()); }},
    {L"a loose first entry of 2^21 leaves", [] { RefusedTemplate(HugeLooseEntryTemplate()); }},
    {L"a store 300 levels deep in JSON",
     [] {
       TestStore store;
       BuildDeepStore(store, 300);
       BSTR text = reinterpret_cast<BSTR>(1);
       EXPECT_EQ(E_FAIL, store->SaveToJson(0, &text));
       EXPECT_EQ(nullptr, text);
     }},
    {L"a store 20,000 levels deep", [] { DeepStoreRefusesItsForms(20000); }},
    {L"a registry tree 3,000 keys deep", [] { DeepKeyTreeIsRefused(3000); }},
};

// The child's side: runs the case the parent names.
TEST(StoreLimitsChild, DISABLED_Case) {
  const std::wstring name = Environment(kCaseSwitch);
  ComApartment apartment;
  for (const LimitCase& c : kCases) {
    if (name != c.name) continue;
    c.run();
    // A process that dies on the way (a stack overflow) never gets here.
    if (!::testing::Test::HasFailure()) std::printf("%s\n", kCaseDone);
    std::fflush(stdout);
    return;
  }
  FAIL() << "no such case";
}

TEST(StoreLimits, HostileTemplatesAndStoresAreRefusedOrBuiltWhole) {
  for (const LimitCase& c : kCases) {
    ChildOptions options;
    options.environment = {{kCaseSwitch, c.name}};
    options.captureOutput = true;
    const ChildResult child = RunChild(ExecutablePath(),
                                       L"--gtest_also_run_disabled_tests --gtest_filter=StoreLimitsChild.*", 120000,
                                       options);
    const std::string name(c.name, c.name + wcslen(c.name));
    ASSERT_TRUE(child.finished) << name << ": no answer in time";
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", (unsigned long)child.exitCode);
    const bool done = child.output.find(kCaseDone) != std::string::npos;
    EXPECT_TRUE(child.exitCode == 0 && done) << name << ": exit code " << code << (done ? "" : ", did not finish")
                                             << "\n" << child.output;
  }
}

}  // namespace
}  // namespace orvn::test
