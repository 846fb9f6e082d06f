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

  // Loads the library by the loader `method` (0 to 6) and binds its functions. Every bound
  // function is cleared first, so a failed load leaves none, and two libraries' functions are
  // never mixed. A library loaded earlier stays loaded for the process's life (sessions or
  // threads of it may still exist); only the last one is freed with this object.
  bool Load(ULONG_PTR method) noexcept;
  // Whether the loaded library exports `name` (false with none loaded).
  bool HasProc(const char* name) const noexcept;
  bool IsLoaded() const noexcept { return static_cast<bool>(module_); }
  const MapiFunctions& Functions() const noexcept { return functions_; }

 private:
  MapiFunctions functions_;
  KMUniqueModule module_;
};
