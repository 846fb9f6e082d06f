#pragma once
// Saves into a scratch key's sub-key "target": the fixture, and the registry entries that a
// save's snapshot is compared with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/support/RegistryFixtures.h"

namespace orvn::test {

inline RegEntry Dword(DWORD value) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
  return {REG_DWORD, std::vector<BYTE>(bytes, bytes + 4)};
}
inline RegEntry Text(const std::wstring& text) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * 2)};
}
inline RegEntry Qword(uint64_t value) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
  return {REG_QWORD, std::vector<BYTE>(bytes, bytes + 8)};
}
inline RegEntry Binary(const std::string& bytes) { return {REG_BINARY, std::vector<BYTE>(bytes.begin(), bytes.end())}; }
// A sub-key in a snapshot.
inline const RegEntry kKey{0xFFFF, {}};

class RegistrySaveFixture : public ::testing::Test {
 protected:
  HKEY Root() const { return registry_.Handle(); }
  HRESULT Save(DataItemT* item, bool incremental, bool trust = false) {
    return SaveToRegistry(item, Root(), L"target", incremental, trust);
  }
  // The content of "target" (empty when it does not exist).
  RegSnapshot Target() {
    HKEY key = OpenSub(Root(), L"target");
    if (!key) return {};
    RegSnapshot snapshot = Snapshot(key);
    RegCloseKey(key);
    return snapshot;
  }
  TestRegistryKey registry_;
};

}  // namespace orvn::test
