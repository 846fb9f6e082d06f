// The settings store's dictionaries against std::map<std::wstring, VARIANT, std::less<>> with
// the same keys in the same run: key lookup, build, copy, and FindOrAdd in random key order.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BenchHarness.h"
#include "settings_store/templates/CompiledTemplate.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/items/ItemFactory.h"

namespace {

using namespace AUX::CAB;
using Peer = std::map<std::wstring, VARIANT, std::less<>>;

std::vector<std::wstring> MakeKeys(uint32_t n) {
  std::vector<std::wstring> keys(n);
  // The multiplication scatters the numbers: 1 gives 7919, and 200 gives 1,583,800, which wraps to
  // 583,797. As 1000003 is prime, the keys differ up to that count, as long as the product stays
  // within 32 bits, which it does up to an index of 542,361.
  for (uint32_t i = 0; i < n; ++i) keys[i] = L"Setting" + std::to_wstring(i * 7919u % 1000003u);
  return keys;
}

// A fixed template of n Int members, compiled by hand.
struct Template {
  CompiledTemplate compiled;
  InternTable texts;
  explicit Template(const std::vector<std::wstring>& keys) {
    ItemSpec* entries = compiled.NewEntryArray((uint32_t)keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      // The entry takes its name from the intern table, and its index serves as the value that
      // Lookup later sums.
      entries[i].id = texts.Intern(keys[i].c_str(), (uint32_t)keys[i].size());
      entries[i].type = ItemTypeInt;
      entries[i].value.int32 = (int32_t)i;
    }
    ItemSpec& root = compiled.Root();
    root.id = texts.Intern(L"", 0);
    root.type = ItemTypeDictionary;
    // The count and the entry array describe the same list, so they have to be set together and
    // agree.
    root.value.count = (int32_t)keys.size();
    root.link.entries = entries;
    // The ids point to texts in the table, so the texts pass to the compiled template once the
    // last one has been interned.
    compiled.TakeTexts(texts);
  }
};

// The type argument is 0 because the root entry already says dictionary. Callers delete the item
// before the template goes.
DataItemT* BuildFromSpec(const Template& t) {
  return CreateDataItem(nullptr, nullptr, &t.compiled.Root(), nullptr, 0);
}

// The members get a type but no value, so this measures finding the place and inserting. The
// caller deletes the dictionary.
DataItemT* BuildByFindOrAdd(const std::vector<std::wstring>& keys) {
  DataItemT* dict = CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeDictionary);
  DictionaryAccess* access = dict->AsDictionary(0);
  for (const auto& key : keys) access->FindOrAdd(key.c_str(), (uint32_t)key.size(), ItemTypeInt);
  return dict;
}

Peer BuildPeer(const std::vector<std::wstring>& keys) {
  Peer peer;
  for (size_t i = 0; i < keys.size(); ++i) {
    VARIANT v;
    VariantInit(&v);
    // A VT_I4 variant owns nothing, so the map can copy and drop these without VariantCopy or
    // VariantClear.
    V_VT(&v) = VT_I4;
    V_I4(&v) = (LONG)i;
    peer.emplace(keys[i], v);
  }
  return peer;
}

// Keys in the dictionary's own order (shorter first, then by code units).
std::vector<std::wstring> InKeyOrder(std::vector<std::wstring> keys) {
  std::sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    // Length decides first, so "Setting9" comes before "Setting10", which plain string order would
    // put the other way round.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return keys;
}

double Seconds(const std::function<void()>& body) {
  const double start = orvn::bench::NowSeconds();
  body();
  return orvn::bench::NowSeconds() - start;
}

double MedianSeconds(const std::function<void()>& body, int repeats = 5) {
  std::vector<double> samples;
  for (int i = 0; i < repeats; ++i) samples.push_back(Seconds(body));
  std::sort(samples.begin(), samples.end());
  // With five repeats this is the third of the sorted samples, so one slow run doesn't shift the
  // result.
  return samples[samples.size() / 2];
}

void Lookup(uint32_t n) {
  const std::vector<std::wstring> keys = MakeKeys(n);
  Template t(keys);
  DataItemT* dict = BuildFromSpec(t);
  // The root entry has the dictionary type, which is what allows this cast. It gives direct access
  // to the key search.
  auto* typed = static_cast<DataDictionary*>(dict);
  Peer peer = BuildPeer(keys);
  std::vector<std::wstring> probes = keys;
  // The probes come in an order unrelated to the one the keys were built in, and the fixed seed
  // repeats that order in every run.
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  volatile int64_t sink = 0;
  char label[80];
  std::snprintf(label, sizeof label, "key lookup, %u members", n);
  orvn::bench::Compare(
      label, (double)probes.size(),
      [&] {
        int64_t sum = 0;
        // The result is used without a test, which works because every probe is one of the keys
        // the dictionary was built from.
        for (const auto& key : probes) sum += *typed->FindItem(key.c_str(), (uint32_t)key.size())->GetInt(nullptr);
        // The sum is kept in a local and the volatile is touched once per pass, so the loop itself
        // isn't slowed by it.
        sink = sink + sum;
      },
      {{"std::map", [&] {
          int64_t sum = 0;
          // The transparent comparison lets the map search with a view, so no temporary string is
          // built per lookup.
          for (const auto& key : probes) sum += V_I4(&peer.find(std::wstring_view(key))->second);
          sink = sink + sum;
        }}});
  DeleteItem(dict);
}

void Build(uint32_t n) {
  const std::vector<std::wstring> keys = MakeKeys(n);
  const std::vector<std::wstring> ordered = InKeyOrder(keys);
  Template t(keys);
  // Each body also destroys what it builds, so all three times cover building and freeing.
  const double fromSpec = MedianSeconds([&] { DeleteItem(BuildFromSpec(t)); });
  // In this order each new key belongs after all the earlier ones, so nothing already present has
  // to make room.
  const double byKeyOrder = MedianSeconds([&] { DeleteItem(BuildByFindOrAdd(ordered)); });
  const double peer = MedianSeconds([&] { Peer p = BuildPeer(keys); });
  std::printf("build %6u members: from template %8.2f ms, FindOrAdd in key order %8.2f ms, std::map %8.2f ms\n", n,
              fromSpec * 1e3, byKeyOrder * 1e3, peer * 1e3);
  DataItemT* source = BuildFromSpec(t);
  const double copy = MedianSeconds([&] {
    DataItemT* target = CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeDictionary);
    // The target is new in every run, so this always copies into an empty dictionary, and its
    // creation and deletion are in the time.
    target->Assign(source, false, false);
    DeleteItem(target);
  });
  Peer peerSource = BuildPeer(keys);
  const double peerCopy = MedianSeconds([&] { Peer p = peerSource; });
  std::printf("copy  %6u members: dictionary %8.2f ms, std::map %8.2f ms\n", n, copy * 1e3, peerCopy * 1e3);
  DeleteItem(source);
}

void RandomFindOrAdd(uint32_t n) {
  std::vector<std::wstring> keys = MakeKeys(n);
  // In random order most new keys fall between existing ones, unlike in Build. Each side is timed
  // once here, not as a median.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
  const double random = Seconds([&] { DeleteItem(BuildByFindOrAdd(keys)); });
  const double peer = Seconds([&] { Peer p = BuildPeer(keys); });
  std::printf("FindOrAdd of %u keys in random order: %8.2f ms (std::map inserts %8.2f ms)\n", n, random * 1e3,
              peer * 1e3);
}

void TreeCopy() {
  const std::vector<std::wstring> keys = MakeKeys(1000);
  DataItemT* tree = CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeDictionary);
  std::map<std::wstring, Peer, std::less<>> peerTree;
  for (int b = 0; b < 100; ++b) {
    const std::wstring name = L"Branch" + std::to_wstring(b);
    DataItemT* branch = tree->AsDictionary(0)->FindOrAdd(name.c_str(), (uint32_t)name.size(), ItemTypeDictionary);
    // All branches have the same 1,000 keys, which makes 100,000 members in the tree. The peer
    // mirrors this with one inner map per branch.
    for (const auto& key : keys) branch->AsDictionary(0)->FindOrAdd(key.c_str(), (uint32_t)key.size(), ItemTypeInt);
    peerTree.emplace(name, BuildPeer(keys));
  }
  const double copy = MedianSeconds([&] {
    DataItemT* target = CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeDictionary);
    target->Assign(tree, false, false);
    DeleteItem(target);
  });
  const double peer = MedianSeconds([&] { auto p = peerTree; });
  std::printf("copy of 100 x 1000 tree: dictionary %8.2f ms, std::map of maps %8.2f ms\n", copy * 1e3, peer * 1e3);
  DeleteItem(tree);
}

}  // namespace

int main() {
  std::printf("settings store dictionaries against std::map<std::wstring, VARIANT, std::less<>>\n");
  Lookup(100000);
  Build(10000);
  Build(100000);
  TreeCopy();
  RandomFindOrAdd(100000);
  return 0;
}
