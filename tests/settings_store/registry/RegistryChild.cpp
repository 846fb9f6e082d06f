// The child program of the registry tests whose subject is decided once per process: the
// read-back switch of saves and the "IEShims" lookup of loads. It prints what it saw on one line.
//
//   settings_store_registry_child verify <key below HKCU>
//     full save (an Int and a 5000-byte stream), a change of the stream's bytes through the raw
//     API, incremental save trusting stamps; prints both results. The switch is cleared before the second save, which shows
//     that it was read once.
//   settings_store_registry_child ieshims <library> <key below HKCU>
//     loads the library, then loads the key's three values twice (the second time the first
//     lookup by name fails); prints the lookups of the first load and the members of both.
#include <windows.h>

#include <cstdio>
#include <string>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"

using namespace orvn::test;

namespace {

std::wstring Wide(const char* text) { return std::wstring(text, text + strlen(text)); }

int Verify(HKEY root) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"a", ItemTypeInt), 1);
  const std::string blob(5000, 'b');
  SetBytes(Member(store.Get(), L"blob", ItemTypeStream), blob);
  const HRESULT first = SaveToRegistry(store.Get(), root, L"target", false, false);
  SetEnvironmentVariableW(L"OEQ_CAB_VERIFY_REG_SAVE", nullptr);
  // The stream's bytes change behind the store's back (same size: only its content tells).
  HKEY target = OpenSub(root, L"target");
  std::string changed = blob;
  changed[4000] = 'c';
  PutRaw(target, nullptr, L"s.blob", REG_BINARY, changed.data(), (DWORD)changed.size());
  RegCloseKey(target);
  const HRESULT second = SaveToRegistry(store.Get(), root, L"target", true, true);
  std::printf("%08lX %08lX\n", (unsigned long)first, (unsigned long)second);
  return 0;
}

int IeShims(const std::wstring& library, HKEY root) {
  if (!LoadLibraryW(library.c_str())) return 3;
  for (const wchar_t* name : {L"i.a", L"i.b", L"i.c"}) PutDword(root, nullptr, name, 1);
  int lookups = 0;
  uint32_t members = 0, membersAfterFailure = 0;
  {
    RecordingRegistry recorder;
    OwnedItem store(ItemTypeDictionary);
    LoadFromKey(store.Get(), root);
    lookups = recorder.Count(kQueryValue);
    members = store->AsDictionary(0)->GetCount();
  }
  {
    RecordingRegistry recorder;
    recorder.FailCallOfKind(kQueryValue, 1);
    OwnedItem store(ItemTypeDictionary);
    LoadFromKey(store.Get(), root);
    membersAfterFailure = store->AsDictionary(0)->GetCount();
  }
  std::printf("%d %d %u %u\n", IsIEShimsLoaded() ? 1 : 0, lookups, members, membersAfterFailure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(argv[argc - 1]).c_str(), 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
    return 4;
  int result = 2;
  if (mode == "verify") result = Verify(root);
  else if (mode == "ieshims" && argc == 4) result = IeShims(Wide(argv[2]), root);
  RegCloseKey(root);
  return result;
}
