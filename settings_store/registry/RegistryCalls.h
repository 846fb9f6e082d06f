#pragma once
// Every registry call of the store's registry form goes through one table, so that tests can
// count the calls by kind, check that every opened key is closed again and fail any one call.
// The transaction functions are looked up by name once; the table also holds whether the
// process runs under Wine, whose transaction functions are stubs.
#include <windows.h>

#include "kmrt/KMUnique.h"

namespace AUX::CAB {

struct RegistryCalls {
  LSTATUS(WINAPI* createKey)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                             LPDWORD);
  LSTATUS(WINAPI* openKey)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  LSTATUS(WINAPI* closeKey)(HKEY);
  LSTATUS(WINAPI* queryInfoKey)(HKEY, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                LPDWORD, LPDWORD, PFILETIME);
  LSTATUS(WINAPI* enumKey)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
  LSTATUS(WINAPI* enumValue)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  LSTATUS(WINAPI* queryValue)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  LSTATUS(WINAPI* setValue)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
  LSTATUS(WINAPI* deleteValue)(HKEY, LPCWSTR);
  LSTATUS(WINAPI* deleteTree)(HKEY, LPCWSTR);
  LSTATUS(WINAPI* deleteKey)(HKEY, LPCWSTR);

  // Transactions: any of them null means "no transactions".
  bool isWine;
  HANDLE(WINAPI* createTransaction)(LPSECURITY_ATTRIBUTES, LPGUID, DWORD, DWORD, DWORD, DWORD, LPWSTR);
  LSTATUS(WINAPI* createKeyTransacted)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                       PHKEY, LPDWORD, HANDLE, PVOID);
  BOOL(WINAPI* commitTransaction)(HANDLE);
  BOOL(WINAPI* rollbackTransaction)(HANDLE);
  BOOL(WINAPI* closeTransaction)(HANDLE);
};

// The table in use: the system's functions unless a test put its own in place.
const RegistryCalls& RegCalls() noexcept;
// The system's table (the transaction functions looked up once).
const RegistryCalls& SystemRegistryCalls() noexcept;
// Puts a table in place for the whole process (null: the system's again); returns the previous
// one. For tests only, while no save or load runs.
const RegistryCalls* SetRegistryCallsForTest(const RegistryCalls* calls) noexcept;

// The owner of a key the store opened: closes it through the table.
struct StoreKeyTraits : KMNullIsNone<HKEY> {
  static void Close(HKEY value) noexcept { RegCalls().closeKey(value); }
};
using StoreKey = KMUnique<StoreKeyTraits>;

}  // namespace AUX::CAB
