#pragma once
// Counted objects of the stand-in core. Every object has a name and logs "Destroyed <name>"
// when its last reference goes, so that tests can see that each was released exactly once.
#include <string>
#include <type_traits>

#include "launcher/CoreInterfaces.h"
#include "testbeds/editor_core/StandInLog.h"

// {6A1C0B52-4E0E-4C8F-9B71-0D5E3A5D2C11}: a private request, answered with the object's
// StandInName without a reference, so that the core can name the objects it is given back.
constexpr IID IID_StandInNamed = {0x6A1C0B52, 0x4E0E, 0x4C8F, {0x9B, 0x71, 0x0D, 0x5E, 0x3A, 0x5D, 0x2C, 0x11}};

class StandInName {
 public:
  explicit StandInName(std::wstring name) : name_(std::move(name)) {}
  const std::wstring& Name() const { return name_; }

 private:
  std::wstring name_;
};

template <class Interface>
class StandInObject : public Interface, public StandInName {
 public:
  explicit StandInObject(std::wstring name) : StandInName(std::move(name)) {}
  virtual ~StandInObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || (std::is_base_of_v<IDispatch, Interface> && iid == IID_IDispatch) ||
        Answers(iid)) {
      *out = static_cast<Interface*>(this);
    } else if (iid == IID_StandInNamed) {
      *out = static_cast<StandInName*>(this);
      return S_OK;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&count_);
    if (count == 0) {
      CoreLog(L"Destroyed %ls", Name().c_str());
      delete this;
    }
    return count;
  }

 protected:
  virtual bool Answers(REFIID) { return false; }

 private:
  LONG count_ = 1;
};

// The name of an object that the stand-in made, "(null)" for null, "(foreign)" for others.
std::wstring NameOf(IUnknown* object);

// A plain data object (settings root, history file).
IUnknown* NewNamedObject(const std::wstring& name);
// The "AFS" service with IAFS, as far as the configuration lets it exist.
IUnknown* NewAfsService();
