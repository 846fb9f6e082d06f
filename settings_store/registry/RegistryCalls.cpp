/*
 * Builds the table of registry and transaction functions and hands out the one in use. The system
 * table is made on the first call that needs it, and an override pointer, when set, takes
 * precedence.
 */
#include "settings_store/registry/RegistryCalls.h"

#include <atomic>

#include "kmrt/KMSystem.h"

namespace AUX::CAB {

namespace {

RegistryCalls MakeSystemCalls() noexcept {
  // Zeroing first leaves every transaction function null if its library or export isn't found.
  RegistryCalls calls{};
  calls.createKey = RegCreateKeyExW;
  calls.openKey = RegOpenKeyExW;
  calls.closeKey = RegCloseKey;
  calls.queryInfoKey = RegQueryInfoKeyW;
  calls.enumKey = RegEnumKeyExW;
  calls.enumValue = RegEnumValueW;
  calls.queryValue = RegQueryValueExW;
  calls.setValue = RegSetValueExW;
  calls.deleteValue = RegDeleteValueW;
  calls.deleteTree = RegDeleteTreeW;
  calls.deleteKey = RegDeleteKeyW;
  calls.isWine = KMIsWine();
  // ktmw32 is loaded for the life of the process once a transaction function was found there.
  if (HMODULE ktm = LoadLibraryW(L"ktmw32.dll")) {
    calls.createTransaction = KMGetProcAs<decltype(calls.createTransaction)>(ktm, "CreateTransaction");
    calls.commitTransaction = KMGetProcAs<decltype(calls.commitTransaction)>(ktm, "CommitTransaction");
    calls.rollbackTransaction = KMGetProcAs<decltype(calls.rollbackTransaction)>(ktm, "RollbackTransaction");
  }
  if (HMODULE advapi = GetModuleHandleW(L"advapi32.dll"))
    calls.createKeyTransacted =
        KMGetProcAs<decltype(calls.createKeyTransacted)>(advapi, "RegCreateKeyTransactedW");
  calls.closeTransaction = CloseHandle;
  return calls;
}

// Constant initialization makes the pointer usable before any dynamic initializer runs.
constinit std::atomic<const RegistryCalls*> g_override = nullptr;

}  // namespace

const RegistryCalls& SystemRegistryCalls() noexcept {
  static const RegistryCalls calls = MakeSystemCalls();
  return calls;
}

const RegistryCalls& RegCalls() noexcept {
  // Pairs with the release half of the exchange below, so a reader that sees a new table also sees
  // its contents.
  const RegistryCalls* calls = g_override.load(std::memory_order_acquire);
  return calls ? *calls : SystemRegistryCalls();
}

// Only the pointer is kept, so the table must outlive its use.
const RegistryCalls* SetRegistryCallsForTest(const RegistryCalls* calls) noexcept {
  return g_override.exchange(calls, std::memory_order_acq_rel);
}

}  // namespace AUX::CAB
