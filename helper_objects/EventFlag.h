#pragma once
// EventFlag: a manual-reset event behind a dual interface. A flag whose event cannot be made
// is not handed out.
#include <windows.h>
#include <oaidl.h>

#include <utility>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "kmrt/KMUnique.h"

namespace helper_objects {

class EventFlag final : public ComObject<EventFlag, IEventFlag> {
 public:
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IEventFlag>(); }

  explicit EventFlag(KMUniqueHandle&& event) : event_(std::move(event)) {}

  HRESULT STDMETHODCALLTYPE IsSet(VARIANT_BOOL* set) override;
  // Sets (low 16 bits of value not zero) or resets the event; a failure of the system call is
  // returned.
  HRESULT STDMETHODCALLTYPE Set(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE Handle(ULONG_PTR* handle) override;

 private:
  KMUniqueHandle event_;
};

// Makes the event of a new flag (manual reset, no name); CreateEventW unless a test replaced it.
using EventMaker = HANDLE (*)(BOOL initiallySet);
// Replaces the maker (null: CreateEventW again). For tests of the failure paths only.
void SetEventMakerForTests(EventMaker maker);

// The root's creator (the root makes flags not set): HRESULT_FROM_WIN32 of the system's error
// when the event cannot be made, E_OUTOFMEMORY without memory.
HRESULT CreateEventFlag(BOOL initiallySet, IEventFlag** out);

}  // namespace helper_objects
