// The registry form of the settings store against raw registry loops in the same run: a store of
// 10,000 scalar items (Bool, Int, Int64, Double, String in turn, none at a default) in 100
// dictionaries. Full save against a loop of RegSetValueExW after the same clear into the same
// keys with the same names, types and data; load against a loop of RegQueryValueExW over the same
// values; and the incremental save of the unchanged store, whose registry calls are counted (it
// must write nothing).
#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/registry/RegistryCalls.h"
#include "settings_store/registry/RegistryForm.h"
#include "settings_store/items/StoreRoot.h"

namespace {

using namespace AUX::CAB;

// BuildStore and both raw loops run over these same bounds, and their product, 10,000, is the
// number of operations that times are divided by.
constexpr int kGroups = 100;
constexpr int kValuesPerGroup = 100;

// Adding 1000 and dropping the first digit pads the number to three places: 7 becomes 1007 and
// then "group007". This holds for 0 to 999; 1000 would give "000" again and collide with group 0.
std::wstring GroupName(int g) { return L"group" + std::to_wstring(1000 + g).substr(1); }
std::wstring ValueKey(int v) { return L"v" + std::to_wstring(1000 + v).substr(1); }
// This counts on the five scalar type constants following one another from ItemTypeBool. Each
// group then has 20 values of each type, at the same positions in every group.
int32_t TypeOf(int v) { return ItemTypeBool + v % 5; }

// Call counts by kind, of ours (through the store's table) and of the raw loops.
enum Kind { kCreate, kOpen, kClose, kInfo, kEnumKey, kEnumValue, kQuery, kSet, kDeleteValue, kDeleteTree, kKinds };
// The names are indexed by Kind, so they must stay in the order of that enum.
const char* const kKindNames[kKinds] = {"create", "open",  "close",    "queryinfo",    "enumkey",
                                        "enumvalue", "query", "set", "deletevalue", "deletetree"};
// The Count functions add to these, and PrintCounts clears them after each line it prints.
std::array<long, kKinds> g_counts;

// This and the functions below pass their arguments on unchanged and return the system's result.
// They count before the call, so a call that fails is counted too.
LSTATUS WINAPI CountCreate(HKEY k, LPCWSTR s, DWORD r, LPWSTR c, DWORD o, REGSAM m, LPSECURITY_ATTRIBUTES a, PHKEY out,
                           LPDWORD d) {
  ++g_counts[kCreate];
  return RegCreateKeyExW(k, s, r, c, o, m, a, out, d);
}
LSTATUS WINAPI CountOpen(HKEY k, LPCWSTR s, DWORD o, REGSAM m, PHKEY out) {
  ++g_counts[kOpen];
  return RegOpenKeyExW(k, s, o, m, out);
}
LSTATUS WINAPI CountClose(HKEY k) {
  ++g_counts[kClose];
  return RegCloseKey(k);
}
LSTATUS WINAPI CountInfo(HKEY k, LPWSTR c, LPDWORD cl, LPDWORD r, LPDWORD sk, LPDWORD msk, LPDWORD mc, LPDWORD v,
                         LPDWORD mvn, LPDWORD mv, LPDWORD sd, PFILETIME t) {
  ++g_counts[kInfo];
  return RegQueryInfoKeyW(k, c, cl, r, sk, msk, mc, v, mvn, mv, sd, t);
}
LSTATUS WINAPI CountEnumKey(HKEY k, DWORD i, LPWSTR n, LPDWORD l, LPDWORD r, LPWSTR c, LPDWORD cl, PFILETIME t) {
  ++g_counts[kEnumKey];
  return RegEnumKeyExW(k, i, n, l, r, c, cl, t);
}
LSTATUS WINAPI CountEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD l, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD b) {
  ++g_counts[kEnumValue];
  return RegEnumValueW(k, i, n, l, r, t, d, b);
}
// Each call counts, so a reader that first asks for the size and then for the data shows up as two
// queries for one value.
LSTATUS WINAPI CountQuery(HKEY k, LPCWSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD b) {
  ++g_counts[kQuery];
  return RegQueryValueExW(k, n, r, t, d, b);
}
LSTATUS WINAPI CountSet(HKEY k, LPCWSTR n, DWORD r, DWORD t, const BYTE* d, DWORD b) {
  ++g_counts[kSet];
  return RegSetValueExW(k, n, r, t, d, b);
}
LSTATUS WINAPI CountDeleteValue(HKEY k, LPCWSTR n) {
  ++g_counts[kDeleteValue];
  return RegDeleteValueW(k, n);
}
// A null name makes RegDeleteTreeW empty the key and keep the key itself. It counts as one call
// however many keys and values go with it.
LSTATUS WINAPI CountDeleteTree(HKEY k, LPCWSTR n) {
  ++g_counts[kDeleteTree];
  return RegDeleteTreeW(k, n);
}

// The table starts as a copy of the system's, so an entry that isn't replaced below keeps working
// and is merely not counted.
RegistryCalls CountingCalls() {
  RegistryCalls calls = SystemRegistryCalls();
  calls.createKey = CountCreate;
  calls.openKey = CountOpen;
  calls.closeKey = CountClose;
  calls.queryInfoKey = CountInfo;
  calls.enumKey = CountEnumKey;
  calls.enumValue = CountEnumValue;
  calls.queryValue = CountQuery;
  calls.setValue = CountSet;
  calls.deleteValue = CountDeleteValue;
  calls.deleteTree = CountDeleteTree;
  return calls;
}

// The raw loops see the same table, so their calls are counted the same way.
const RegistryCalls& Raw() { return RegCalls(); }

// One registry value just as RegSetValueExW takes it, prepared in advance so that the raw loop
// spends no time on converting.
struct Value {
  std::wstring name;  // with its type letter
  DWORD type;
  std::vector<BYTE> data;
};

// Fills the store and, item by item, the list of registry values that the raw loops write and
// read. The two must stay in step: a change to a name, type or value on one side needs the same on
// the other. The caller deletes the returned root with DeleteItem.
DataItemT* BuildStore(StoreRoot& context, std::vector<std::vector<Value>>& raw) {
  DataItemT* root = CreateDataItem(&context, nullptr, nullptr, nullptr, ItemTypeDictionary);
  DictionaryAccess* groups = root->AsDictionary(0);
  raw.assign(kGroups, {});
  for (int g = 0; g < kGroups; ++g) {
    const std::wstring groupName = GroupName(g);
    DictionaryAccess* group =
        groups->FindOrAdd(groupName.c_str(), (uint32_t)groupName.size(), ItemTypeDictionary)->AsDictionary(0);
    for (int v = 0; v < kValuesPerGroup; ++v) {
      const std::wstring key = ValueKey(v);
      const int32_t type = TypeOf(v);
      DataItemT* item = group->FindOrAdd(key.c_str(), (uint32_t)key.size(), type);
      Value value;
      // The number runs from 1 to 10,000 over all groups and is never 0; group 2, value 7 gives
      // 208.
      const int32_t n = g * kValuesPerGroup + v + 1;
      // This must be called after value has been assigned as a whole, because that assignment
      // replaces the data with an empty list.
      auto bytes = [&](const void* data, size_t size) {
        value.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
      };
      switch (type) {
        case ItemTypeBool: {
          const bool b = true;
          // The registry has no type for a bool, so it is written as a four-byte 1.
          const DWORD d = 1;
          item->SetBool(&b, 0);
          value = {L"b." + key, REG_DWORD, {}};
          bytes(&d, 4);
          break;
        }
        case ItemTypeInt:
          item->SetInt(&n, 0);
          value = {L"i." + key, REG_DWORD, {}};
          bytes(&n, 4);
          break;
        case ItemTypeInt64: {
          // The shift puts every number beyond 32 bits: 1 becomes 8,589,934,592. Even 10,000 stays
          // far below the limit of 64 bits.
          const int64_t l = (int64_t)n << 33;
          item->SetInt64(&l, 0);
          value = {L"l." + key, REG_QWORD, {}};
          bytes(&l, 8);
          break;
        }
        case ItemTypeDouble: {
          const double d = n + 0.25;
          item->SetDouble(&d, 0);
          // A double is stored as the eight bytes of a REG_QWORD, the same registry type as an
          // Int64, so only the letter in the name tells the two apart.
          value = {L"d." + key, REG_QWORD, {}};
          bytes(&d, 8);
          break;
        }
        default: {
          const std::wstring text = L"setting text " + std::to_wstring(n);
          item->SetText(text.c_str(), (int32_t)text.size());
          value = {L"t." + key, REG_SZ, {}};
          // The size is in bytes and includes the terminator, as REG_SZ data should: "setting text
          // 5" has 14 characters and takes 15 * 2 = 30 bytes.
          bytes(text.c_str(), (text.size() + 1) * 2);
          break;
        }
      }
      raw[g].push_back(value);
    }
  }
  return root;
}

void RawSave(HKEY parent, const std::vector<std::vector<Value>>& raw) {
  HKEY target = nullptr;
  Raw().createKey(parent, L"raw", 0, nullptr, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &target,
                  nullptr);
  // The clear belongs to the timed work, to match what a full save does before it writes.
  Raw().deleteTree(target, nullptr);
  for (int g = 0; g < kGroups; ++g) {
    HKEY group = nullptr;
    Raw().createKey(target, GroupName(g).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &group, nullptr);
    for (const Value& value : raw[g])
      Raw().setValue(group, value.name.c_str(), 0, value.type, value.data.data(), (DWORD)value.data.size());
    Raw().closeKey(group);
  }
  Raw().closeKey(target);
}

// This reads what RawSave has left under "raw", so a raw save must have run on the same parent
// before it.
void RawLoad(HKEY parent, const std::vector<std::vector<Value>>& raw) {
  HKEY target = nullptr;
  Raw().openKey(parent, L"raw", 0, KEY_READ, &target);
  // The longest value is the text for item 10,000, with 19 characters including the terminator, or
  // 38 bytes, so one fixed buffer does for all.
  BYTE buffer[256];
  for (int g = 0; g < kGroups; ++g) {
    HKEY group = nullptr;
    Raw().openKey(target, GroupName(g).c_str(), 0, KEY_READ, &group);
    for (const Value& value : raw[g]) {
      // The size is both input and output: the query overwrites it with the length of the data. It
      // has to be set again for each value, or a later, longer one would be refused.
      DWORD type = 0, bytes = sizeof buffer;
      Raw().queryValue(group, value.name.c_str(), nullptr, &type, buffer, &bytes);
    }
    Raw().closeKey(group);
  }
  Raw().closeKey(target);
}

// Registry timings drift as the registry server's state changes, so ours and the peer run in
// turns and each median is taken over the same stretch of time.
void CompareInTurns(const char* caseName, double operations, const std::function<void()>& ours, const char* peerName,
                    const std::function<void()>& peer, int repeats = 9) {
  std::vector<double> mine, theirs;
  // One run of each side goes untimed, so that neither is charged for creating keys or loading
  // code the first time.
  ours();
  peer();
  for (int i = 0; i < repeats; ++i) {
    for (int side = 0; side < 2; ++side) {
      // The side that starts changes with every round: ours, peer, peer, ours and so on. Neither
      // side gains from always running second.
      const bool oursFirst = i % 2 == 0;
      const bool runOurs = (side == 0) == oursFirst;
      const double start = orvn::bench::NowSeconds();
      (runOurs ? ours : peer)();
      (runOurs ? mine : theirs).push_back((orvn::bench::NowSeconds() - start) * 1e9 / operations);
    }
  }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  // With nine repeats this is the fifth of the sorted samples. At least one repeat is needed,
  // since an empty list has no middle.
  const double a = mine[mine.size() / 2], b = theirs[theirs.size() / 2];
  // The ratio is printed both ways round: 200 ns for ours against 300 ns for the peer gives 1.50x
  // and 0.67.
  std::printf("%-40s ours %9.1f ns/op  %-22s %9.1f ns/op  ratio %6.2fx (ours/peer %.2f)\n", caseName, a, peerName, b,
              b / a, a / b);
  std::fflush(stdout);
}

// Prints the kinds that occurred since the last call and then clears the counts, so whoever needs
// a number from g_counts must read it first.
void PrintCounts(const char* what) {
  std::printf("  %-34s", what);
  for (int k = 0; k < kKinds; ++k)
    if (g_counts[k]) std::printf(" %s %ld", kKindNames[k], g_counts[k]);
  std::printf("\n");
  g_counts = {};
}

}  // namespace

int main() {
  // The process id keeps two runs at the same time from writing to the same key.
  const std::wstring path = L"Software\\OrvnBench\\registry_form_" + std::to_wstring(GetCurrentProcessId());
  HKEY parent = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr) !=
      ERROR_SUCCESS)
    return 1;
  StoreRoot context;
  std::vector<std::vector<Value>> raw;
  DataItemT* store = BuildStore(context, raw);
  const double items = kGroups * kValuesPerGroup;
  std::printf("registry form: %d dictionaries of %d scalar items\n", kGroups, kValuesPerGroup);

  CompareInTurns("full save (per item)", items, [&] { SaveToRegistry(store, parent, L"store", false, false); },
                 "RegSetValueExW loop", [&] { RawSave(parent, raw); });
  // Both sides read keys that the full save case has left behind, so this case can't come first.
  // Our time also includes creating and deleting the item tree.
  CompareInTurns("load (per item)", items,
                 [&] {
                   DataItemT* loaded = CreateDataItem(&context, nullptr, nullptr, nullptr, ItemTypeDictionary);
                   LoadFromRegistryPath(loaded, L"store", parent);
                   DeleteItem(loaded);
                 },
                 "RegQueryValueExW loop", [&] { RawLoad(parent, raw); });
  // The peer is still the complete rewrite, so the ratio shows what is gained by comparing instead
  // of writing everything.
  CompareInTurns("incremental save, unchanged (per item)", items,
                 [&] { SaveToRegistry(store, parent, L"store", true, false); }, "RegSetValueExW loop",
                 [&] { RawSave(parent, raw); });

  // Registry calls by kind, one run of each.
  const RegistryCalls counting = CountingCalls();
  // The counters go in after the timed cases, so they add nothing to those. Only the address of
  // the table is handed over, which means it must live until the earlier one is put back.
  const RegistryCalls* previous = SetRegistryCallsForTest(&counting);
  g_counts = {};
  std::printf("registry calls by kind:\n");
  SaveToRegistry(store, parent, L"store", false, false);
  PrintCounts("full save");
  RawSave(parent, raw);
  PrintCounts("RegSetValueExW loop");
  DataItemT* loaded = CreateDataItem(&context, nullptr, nullptr, nullptr, ItemTypeDictionary);
  LoadFromRegistryPath(loaded, L"store", parent);
  PrintCounts("load");
  RawLoad(parent, raw);
  PrintCounts("RegQueryValueExW loop");
  const HRESULT trusted = SaveToRegistry(store, parent, L"store", true, true);
  // The sum is taken here because PrintCounts clears the counts. Key creations are not part of it
  // but appear in the printed line.
  const long trustedWrites = g_counts[kSet] + g_counts[kDeleteValue] + g_counts[kDeleteTree];
  PrintCounts("incremental, trusting stamps");
  // This save starts from the store that was read back, so it writes nothing only if loading
  // returned every value as it was saved.
  const HRESULT compared = SaveToRegistry(loaded, parent, L"store", true, false);
  const long comparedWrites = g_counts[kSet] + g_counts[kDeleteValue] + g_counts[kDeleteTree];
  PrintCounts("incremental of the loaded store");
  // The earlier table returns before the local one goes out of scope.
  SetRegistryCallsForTest(previous);
  std::printf("incremental saves of the unchanged store: results %08lX %08lX, registry writes %ld and %ld\n",
              (unsigned long)trusted, (unsigned long)compared, trustedWrites, comparedWrites);

  // Both trees were created with context, so they are deleted while it still exists.
  DeleteItem(loaded);
  DeleteItem(store);
  // RegDeleteKeyW refuses a key that has subkeys, so the content goes first. The OrvnBench key
  // above it stays.
  RegDeleteTreeW(parent, nullptr);
  RegCloseKey(parent);
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
  return 0;
}
