// The stand-in core answers at the table positions that the launcher calls, checked through
// raw positions rather than the shared declaration, so that a slip in the declaration shows.
#include <gtest/gtest.h>

#include "kmrt/KMSystem.h"
#include "launcher/CoreInterfaces.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

// Takes the vtable pointer from the start of the object and calls the entry at the zero-based
// slot, passing the object first as the hidden this argument. The parameter types are deduced from
// the arguments, so callers cast each one to the exact type: under stdcall the callee removes its
// arguments from the stack, and a wrong width would unbalance it.
template <class... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
  using Function = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  return reinterpret_cast<Function>((*static_cast<void***>(object))[slot])(object, args...);
}

TEST(CoreContractTest, OperationsAnswerAtTheirPositions) {
  TempFolder folder;
  const std::wstring log = folder.File(L"core.log");
  // Both variables must be set before the module is loaded, because the log already gets its
  // Attached line from the load.
  SetEnvironmentVariableW(L"ORVN_CORE_LOG", log.c_str());
  SetEnvironmentVariableW(L"ORVN_CORE_CONFIG", L"run=1;save=0x80004005;datafolder=D:\\Data\\;text=Text.");
  wchar_t path[MAX_PATH];
  GetFullPathNameW((ExecutableFolder() + L"..\\..\\editor_core\\standard\\OrvnEditCore.x86.dll").c_str(), MAX_PATH,
                   path, nullptr);
  HMODULE core = LoadLibraryW(path);
  ASSERT_NE(core, nullptr);
  auto getInstance = KMGetProcAs<CoreGetInstanceFunction>(core, kCoreGetInstanceExport);
  ASSERT_NE(getInstance, nullptr);
  void* instance = nullptr;
  ASSERT_EQ(getInstance(reinterpret_cast<ICoreInstance**>(&instance)), S_OK);

  // The failure comes from save=0x80004005 in the configuration, which is the value of E_FAIL.
  EXPECT_EQ(CallSlot(instance, 6, DISPID(-7), &IID_NULL, LCID(0), WORD(0), (DISPPARAMS*)nullptr, (VARIANT*)nullptr,
                     (EXCEPINFO*)nullptr, (UINT*)nullptr),
            E_FAIL);
  IUnknown* settings = nullptr;
  EXPECT_EQ(CallSlot(instance, 8, L"HKCU\\Key", &settings), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(CallSlot(instance, 39, int32_t(0), int32_t(-1), int32_t(-1), &text), S_OK);
  EXPECT_STREQ(text, L"D:\\Data\\");
  SysFreeString(text);
  VARIANT_BOOL portable = 0;
  EXPECT_EQ(CallSlot(instance, 41, &portable), S_OK);
  text = nullptr;
  EXPECT_EQ(CallSlot(instance, 51, HRESULT(E_FAIL), int32_t(0), &text), S_OK);
  EXPECT_STREQ(text, L"Text.");
  SysFreeString(text);
  IUnknown* service = nullptr;
  EXPECT_EQ(CallSlot(instance, 28, L"AFS", &service), S_OK);
  ASSERT_NE(service, nullptr);
  void* afs = nullptr;
  ASSERT_EQ(service->QueryInterface(IID_IAFS, &afs), S_OK);
  IUnknown* fileSystem = nullptr;
  EXPECT_EQ(CallSlot(afs, 7, &fileSystem), S_OK);
  ASSERT_NE(fileSystem, nullptr);
  IUnknown* file = nullptr;
  EXPECT_EQ(CallSlot(fileSystem, 19, L"D:\\Data\\History.dat", int32_t(0), int32_t(0), &file), S_OK);
  EXPECT_EQ(CallSlot(instance, 11, int32_t(0)), S_OK);
  // The order of release fixes the order of the Destroyed lines below. The IAFS pointer and the
  // service share one such line, written once both references are gone.
  for (IUnknown* object : {settings, file, fileSystem, static_cast<IUnknown*>(afs), service})
    object->Release();
  // The instance goes last and before FreeLibrary, since its Release runs code inside the module.
  static_cast<IUnknown*>(instance)->Release();
  FreeLibrary(core);
  SetEnvironmentVariableW(L"ORVN_CORE_LOG", nullptr);
  SetEnvironmentVariableW(L"ORVN_CORE_CONFIG", nullptr);

  const std::vector<std::wstring> expected = {
      L"Attached",
      L"GetInstance",
      L"Invoke -7",
      L"OpenRegistrySettings HKCU\\Key",
      L"GetFolder 0 -1 -1",
      L"IsPortable start=0",
      L"GetErrorText 0x80004005 0",
      L"GetService AFS",
      L"QueryInterface IAFS",
      L"GetFileSystem",
      L"OpenFile D:\\Data\\History.dat 0 0",
      L"Shutdown 0",
      L"Destroyed registry:HKCU\\Key",
      L"Destroyed file:D:\\Data\\History.dat",
      L"Destroyed filesystem",
      L"Destroyed service",
      L"Destroyed core",
      L"Detaching",
  };
  // Read only after FreeLibrary, so that the closing Detaching line is included.
  EXPECT_EQ(ReadUtf8Lines(log), expected);
}

}  // namespace
