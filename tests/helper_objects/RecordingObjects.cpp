#include "tests/helper_objects/RecordingObjects.h"

#include <functional>

namespace orvn::test {

HRESULT RecordingUnknown::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG RecordingUnknown::AddRef() {
  log_->push_back("+" + name_);
  return static_cast<ULONG>(++count_);
}

ULONG RecordingUnknown::Release() {
  log_->push_back("-" + name_);
  return static_cast<ULONG>(--count_);
}

std::string NamesOf(IUnknown* const* objects, uint32_t count) {
  std::string names;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names.empty()) names += ' ';
    auto* recording = dynamic_cast<RecordingUnknown*>(objects[i]);
    auto* host = recording == nullptr ? dynamic_cast<HostElement*>(objects[i]) : nullptr;
    names += recording != nullptr ? recording->Name() : host != nullptr ? host->Name() : "?";
  }
  return names;
}

HRESULT HostElement::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
  *out = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

HRESULT HostElement::Key(LONG* key) {
  log_->push_back("key " + name_);
  *key = key_;
  return S_OK;
}

HRESULT HostElement::Each(LONG argument) {
  if (onEach) onEach();
  log_->push_back("each " + name_ + " " + std::to_string(argument));
  return S_OK;
}

}  // namespace orvn::test
