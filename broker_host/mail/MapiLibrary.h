#pragma once
// The mail library of one broker: the module found by one of the loaders and the ten Simple
// MAPI functions bound from it.
#include <windows.h>

#include "broker_host/mail/MapiFunctions.h"
#include "kmrt/KMUnique.h"

class MapiLibrary {
 public:
  MapiLibrary() noexcept = default;
  MapiLibrary(const MapiLibrary&) = delete;
  MapiLibrary& operator=(const MapiLibrary&) = delete;

  // Loads the library by the loader `method` (0 to 6) and binds its functions; two libraries'
  // functions are never mixed (a function the new library lacks stays unbound). A library
  // loaded earlier stays loaded for the process's life (sessions or threads of it may still
  // exist); only the last one is freed with this object. A failed load keeps no module (HasProc
  // answers false) but leaves the functions of the earlier load bound: their library is still
  // loaded, so they stay callable.
  bool Load(ULONG_PTR method) noexcept;
  // Whether the loaded library exports `name` (false with none loaded).
  bool HasProc(const char* name) const noexcept;
  bool IsLoaded() const noexcept { return static_cast<bool>(module_); }
  const MapiFunctions& Functions() const noexcept { return functions_; }

 private:
  MapiFunctions functions_;
  KMUniqueModule module_;
};
