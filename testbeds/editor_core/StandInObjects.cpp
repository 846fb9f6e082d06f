/*
 * Builds the objects that the core hands to its caller: plain named objects, the AFS service and
 * the file system behind it. The path runs from NewAfsService through GetFileSystem to OpenFile,
 * and Config().afs can break it at the interface query or at GetFileSystem. Counting, naming and
 * the destruction log come from StandInObject, and each pointer handed out carries the reference
 * its object was created with.
 */
#include "testbeds/editor_core/StandInObjects.h"

#include "testbeds/editor_core/StandInConfig.h"

namespace {

// IDispatch's four operations for objects that do not dispatch: not reached by the launcher.
template <class Interface>
class NonDispatching : public StandInObject<Interface> {
 public:
  using StandInObject<Interface>::StandInObject;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// Takes the label from Name(), so slot 7 of FileSystem logs "Unexpected filesystem slot 7".
#define ORVN_STANDIN_UNEXPECTED(n)                         \
  HRESULT STDMETHODCALLTYPE Reserved##n() override {       \
    CoreLog(L"Unexpected %ls slot %d", Name().c_str(), n); \
    return E_NOTIMPL;                                      \
  }

class FileSystem final : public NonDispatching<IAFSFileSystem> {
 public:
  FileSystem() : NonDispatching(L"filesystem") {}
  ORVN_STANDIN_UNEXPECTED(7) ORVN_STANDIN_UNEXPECTED(8) ORVN_STANDIN_UNEXPECTED(9) ORVN_STANDIN_UNEXPECTED(10)
  ORVN_STANDIN_UNEXPECTED(11) ORVN_STANDIN_UNEXPECTED(12) ORVN_STANDIN_UNEXPECTED(13) ORVN_STANDIN_UNEXPECTED(14)
  ORVN_STANDIN_UNEXPECTED(15) ORVN_STANDIN_UNEXPECTED(16) ORVN_STANDIN_UNEXPECTED(17) ORVN_STANDIN_UNEXPECTED(18)

  HRESULT STDMETHODCALLTYPE OpenFile(const wchar_t* path, int32_t reserved1, int32_t reserved2,
                                     IUnknown** file) override {
    CoreLog(L"OpenFile %ls %d %d", LogText(path).c_str(), reserved1, reserved2);
    if (!file) return E_POINTER;
    *file = NewNamedObject(L"file:" + LogText(path));
    return S_OK;
  }
};

class AfsService final : public NonDispatching<IAFS> {
 public:
  AfsService() : NonDispatching(L"service") {}
  HRESULT STDMETHODCALLTYPE GetFileSystem(IUnknown** fileSystem) override {
    CoreLog(L"GetFileSystem");
    if (!fileSystem) return E_POINTER;
    // In this mode the service itself works and only this step fails, with the out pointer
    // cleared.
    if (Config().afs == StandInConfig::Afs::NoFileSystem) {
      *fileSystem = nullptr;
      return E_FAIL;
    }
    *fileSystem = static_cast<IAFSFileSystem*>(new FileSystem);
    return S_OK;
  }

 protected:
  // StandInObject::QueryInterface asks this for ids it does not answer itself, and adds the
  // reference when the result is true. With NoIafs the request is logged but ends in
  // E_NOINTERFACE.
  bool Answers(REFIID iid) override {
    if (iid != IID_IAFS) return false;
    CoreLog(L"QueryInterface IAFS");
    return Config().afs != StandInConfig::Afs::NoIafs;
  }
};

class NamedObject final : public StandInObject<IUnknown> {
 public:
  using StandInObject::StandInObject;
};

}  // namespace

std::wstring NameOf(IUnknown* object) {
  if (!object) return L"(null)";
  void* named = nullptr;
  // The private id is answered without a reference, so releasing here would destroy an object that
  // others still hold.
  if (FAILED(object->QueryInterface(IID_StandInNamed, &named)) || !named) return L"(foreign)";
  // The pointer was stored as a StandInName, so it must be cast back to exactly that type and not
  // to an interface.
  return static_cast<StandInName*>(named)->Name();
}

IUnknown* NewNamedObject(const std::wstring& name) { return new NamedObject(name); }

IUnknown* NewAfsService() { return static_cast<IAFS*>(new AfsService); }
