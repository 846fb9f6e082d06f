// A store of 100,000 items against std::map<std::wstring, VARIANT, std::less<>> keyed by the
// full path, in the same run: path lookups through FindItem, the copy of the whole tree into an
// empty store, and the time to compile a template of 100,000 Items and build its store (once
// more with ids that differ only in characters the intern hash does not sample).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BenchHarness.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"
#include "testbeds/settings_store/LargeTemplate.h"

namespace {

using namespace AUX::CAB;
using Peer = std::map<std::wstring, VARIANT, std::less<>>;

// The groups hold 100 * 1,000 values and the list another 100,000, so the store and the peer have
// 200,000 each.
constexpr int kGroups = 100, kMembers = 1000, kList = 100000;

// Group 3, member 42 is "g3.k42": the dot steps from the group into its member, while the list
// form uses an index in brackets.
std::wstring GroupPath(int g, int k) { return L"g" + std::to_wstring(g) + L".k" + std::to_wstring(k); }
std::wstring ListPath(int i) { return L"list[" + std::to_wstring(i) + L"]"; }

// An empty store filled by path writes: 100 groups of 1,000 Ints, and a list of 100,000.
StoreRoot* BuildByPaths(Peer& peer) {
  StoreRoot* store = StoreRoot::CreateEmptyStore();
  DataItemT* root = store->RootItem();
  auto put = [&](const std::wstring& path, int32_t value) {
    // The store starts empty, so this call has to create the item, along with the group or list
    // that holds it. The result is used untested.
    DataItemT* item = DataItemT::FindItemByPath(root, path.c_str(), (uint32_t)path.size(), ItemTypeInt, false);
    item->SetInt(&value, 0);
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    peer.emplace(path, v);
  };
  for (int g = 0; g < kGroups; ++g)
    for (int k = 0; k < kMembers; ++k) put(GroupPath(g, k), g * kMembers + k);
  // The indexes rise from 0, so every write adds the element right after the last one and leaves
  // no gap in the list.
  for (int i = 0; i < kList; ++i) put(ListPath(i), i);
  return store;
}

void PathLookups() {
  Peer peer;
  StoreRoot* store = BuildByPaths(peer);
  std::vector<std::wstring> probes;
  std::mt19937 random(5);
  // Odd probes go to the groups and even ones to the list, 50,000 each. They are drawn from the
  // same ranges that BuildByPaths filled, so each one exists on both sides, and the fixed seed
  // repeats them in every run.
  for (int i = 0; i < 100000; ++i)
    probes.push_back(i % 2 ? GroupPath((int)(random() % kGroups), (int)(random() % kMembers))
                           : ListPath((int)(random() % kList)));
  DataItemT* root = store->RootItem();
  volatile int64_t sink = 0;
  orvn::bench::Compare(
      "path lookup, 200,000 items", (double)probes.size(),
      [&] {
        int64_t sum = 0;
        for (const auto& path : probes)
          sum += *DataItemT::FindItem(root, path.c_str(), (uint32_t)path.size())->GetInt(nullptr);
        sink = sink + sum;
      },
      {{"std::map", [&] {
          int64_t sum = 0;
          for (const auto& path : probes) sum += V_I4(&peer.find(std::wstring_view(path))->second);
          sink = sink + sum;
        }}});

  // The whole tree into an empty store.
  std::vector<double> ours, theirs;
  for (int i = 0; i < 5; ++i) {
    StoreRoot* target = StoreRoot::CreateEmptyStore();
    double start = orvn::bench::NowSeconds();
    target->RootItem()->Assign(root, false, false);
    ours.push_back(orvn::bench::NowSeconds() - start);
    target->Release();
    // The clock starts again after the target has been released, so that work isn't charged to the
    // map.
    start = orvn::bench::NowSeconds();
    { Peer copy = peer; }
    theirs.push_back(orvn::bench::NowSeconds() - start);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Index 2 is the median of the five sorted samples.
  std::printf("%-40s ours %9.2f ms     %-14s %9.2f ms     ratio %6.2fx\n", "copy of 200,000 items into an empty store",
              ours[2] * 1e3, "std::map", theirs[2] * 1e3, theirs[2] / ours[2]);
  store->Release();
}

void CompileAndBuild(bool colliding) {
  const std::wstring text = orvn::test::LargeTemplateText(kGroups, kMembers, colliding);
  TemplateObject* object = CreateTemplate();
  double start = orvn::bench::NowSeconds();
  object->LoadFromText(text.data(), (int32_t)text.size());
  const double load = orvn::bench::NowSeconds() - start;
  start = orvn::bench::NowSeconds();
  // Loading only takes in the text; asking for the root entry is what brings on the compilation,
  // so the two can be timed apart.
  const ItemSpec* root = object->RootSpecById(nullptr);
  const double compile = orvn::bench::NowSeconds() - start;
  start = orvn::bench::NowSeconds();
  RootSpecProvider* provider = NamedRootProvider::Create(nullptr);
  // The provider is attached to the template before the store is created from both, and all three
  // steps count as building.
  provider->Attach(object->Interface());
  StoreRoot* store = StoreRoot::CreateStore(object->Interface(), provider);
  const double build = orvn::bench::NowSeconds() - start;
  uint32_t members = 0;
  // The count runs after the clock has been read. It adds up the members one level below the root
  // and stays 0 if no store was created.
  for (uint32_t g = 0; store && g < store->RootItem()->AsContainer(0)->GetCount(); ++g)
    members += store->RootItem()->AsContainer(0)->GetAt(g)->AsContainer(0)->GetCount();
  std::printf("template of %d Items%s: load %8.2f ms, compile %8.2f ms, build store %8.2f ms (%u members, root %s)\n",
              kGroups * kMembers, colliding ? " (ids alike where the hash looks)" : "", load * 1e3, compile * 1e3,
              build * 1e3, members, root ? "ok" : "invalid");
  // The store was built from the template, so it is released first.
  if (store) store->Release();
  object->Release();
}

}  // namespace

int main() {
  // COM stays initialised around all the work, and each case releases its stores and templates
  // before it returns, so none is left when it is shut down.
  CoInitialize(nullptr);
  std::printf("settings store paths against std::map<std::wstring, VARIANT, std::less<>> keyed by path\n");
  PathLookups();
  CompileAndBuild(false);
  // The number of Items is the same as in the run before, so the difference in time comes from the
  // ids that the hash can't tell apart.
  CompileAndBuild(true);
  CoUninitialize();
  return 0;
}
