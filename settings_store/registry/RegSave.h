#pragma once
// Saving a container into its registry key. A full save writes everything over what the key
// holds and then deletes what is stale (so a save that fails loses nothing saved before); an
// incremental save compares each container's stamp with its key, deletes what became stale
// and writes only what changed.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "settings_store/registry/CallbackRef.h"

namespace AUX::CAB {

class DataItemT;
class RegKey;

// The flags a save passes down by value.
using SaveMode = uint32_t;
constexpr SaveMode SaveIncremental = 1;  // no clear: write what changed, delete what is stale
constexpr SaveMode SaveTrustStamps = 2;  // a nonzero stamp is taken to match its key
constexpr SaveMode SaveTransacted = 4;   // inside a registry transaction: stamps become 0
constexpr SaveMode SaveIntoEmptyKey = 8; // a full save into a key the save made: nothing to purge

// Container results: true something was written, false something failed, empty nothing needed
// writing.
using SaveResult = std::optional<bool>;

SaveResult SaveContainer(DataItemT* item, RegKey& key, bool omitIfEmpty, SaveMode mode) noexcept;
SaveResult SaveChild(DataItemT* member, RegKey& parent, const wchar_t* name, uint32_t length, bool omitDefaults,
                     SaveMode mode) noexcept;
// One scalar as its typed value; false when it has no registry form, its data cannot be had or
// the write fails.
bool SaveRegValue(DataItemT* member, RegKey& key, const wchar_t* name, uint32_t length) noexcept;

// Deletes the sub-keys (values) whose names the predicate accepts. False when the names could
// not all be read or a deletion failed.
using NamePredicate = CallbackRef<bool(const wchar_t* name, uint32_t length)>;
bool RegDeleteSubKeys(RegKey& key, NamePredicate accept) noexcept;
bool RegDeleteSubValues(RegKey& key, NamePredicate accept) noexcept;

// The save into an open key: S_OK written, S_FALSE nothing needed writing, E_FAIL something
// failed, E_UNEXPECTED when the read-back check finds a difference. A full save writes over
// what the key holds and then deletes what is stale (see SaveSubKey).
HRESULT SaveKey(DataItemT* item, HKEY key, SaveMode mode) noexcept;

// The save into a sub-key created or opened below `parent`; a full save runs in a registry
// transaction where the system has them and OEQ_USE_TXR asks for them. A full save writes
// every entry over what the key holds and deletes what is stale only where its container was
// written without a failure, so a save that fails leaves each entry with its old or its new
// value. A key the save created is deleted again when it fails. `complete` (optional) gets
// the open key after a successful save and gives the result.
using SaveCompletion = CallbackRef<HRESULT(HKEY key)>;
HRESULT SaveSubKey(DataItemT* item, HKEY parent, const wchar_t* subKey, SaveMode mode,
                   const SaveCompletion* complete) noexcept;

// Whether the variable's value (read into 16 characters) asks for a switch: 1 to 15
// characters that read as the integer 1.
bool SwitchSelected(const wchar_t* variable) noexcept;

}  // namespace AUX::CAB
