#pragma once
// The binary contract between OrvnEditor and its editor core module OrvnEditCore.x86.dll:
// the exports the launcher binds, the core's root object as the launcher calls it, the core's
// file-system service, and the host object that the launcher hands to the core.
//
// Operation positions are fixed by the core. The slots the launcher never calls are declared
// as placeholders so that every named operation lands at its position in the table.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

// The host object's operation keeps its own name; the platform's text-mode alias would rename it.
#undef GetCommandLine

// The core's exported version record: a record of 32-bit integers. The first field is not
// examined; the second, third and fourth are the first three numbers of the program version.
struct CoreVersionRecord {
  int32_t first;
  int32_t major;
  int32_t minor;
  int32_t revision;
};
constexpr int32_t kCoreVersionMajor = 10;
constexpr int32_t kCoreVersionMinor = 8;
constexpr int32_t kCoreVersionRevision = 7;

inline bool IsAcceptedCoreVersion(const CoreVersionRecord& record) {
  return record.major == kCoreVersionMajor && record.minor == kCoreVersionMinor &&
         record.revision == kCoreVersionRevision;
}

constexpr const wchar_t kCoreModuleName[] = L"OrvnEditCore.x86.dll";
constexpr const char kCoreVersionExport[] = "DllVersion";
constexpr const char kCoreGetInstanceExport[] = "OVQ_GetInstance";
constexpr const char kCoreGetTextExport[] = "OVQ_GetTextFromHRESULT";

struct IAppInstance;
struct ICoreInstance;

// Both exports use the platform's C calling convention.
using CoreGetInstanceFunction = HRESULT(__cdecl*)(ICoreInstance** instance);
using CoreGetTextFunction = const wchar_t*(__cdecl*)(HRESULT code, int32_t reserved);

// Member ids of ICoreInstance::Invoke that mark the stages of a run.
enum CoreStage : DISPID {
  CoreStageStartup = -1,
  CoreStageFirstInstance = -2,
  CoreStageSaveSettings = -7,
};

#define ORVN_CORE_RESERVED(n) virtual HRESULT STDMETHODCALLTYPE Reserved##n() = 0;

// The core's root object. It has no interface id here: it is never queried.
struct ICoreInstance : IDispatch {
  ORVN_CORE_RESERVED(7)
  virtual HRESULT STDMETHODCALLTYPE OpenRegistrySettings(const wchar_t* key, IUnknown** settingsRoot) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Run(IAppInstance* host, int32_t reserved1, IUnknown* settingsRoot,
                                        IUnknown* history, IUnknown* historyThumbs, int32_t reserved2,
                                        int32_t reserved3) = 0;  // 9
  ORVN_CORE_RESERVED(10)
  virtual HRESULT STDMETHODCALLTYPE Shutdown(int32_t reserved) = 0;  // 11
  ORVN_CORE_RESERVED(12) ORVN_CORE_RESERVED(13) ORVN_CORE_RESERVED(14) ORVN_CORE_RESERVED(15)
  ORVN_CORE_RESERVED(16) ORVN_CORE_RESERVED(17) ORVN_CORE_RESERVED(18) ORVN_CORE_RESERVED(19)
  ORVN_CORE_RESERVED(20) ORVN_CORE_RESERVED(21) ORVN_CORE_RESERVED(22) ORVN_CORE_RESERVED(23)
  ORVN_CORE_RESERVED(24) ORVN_CORE_RESERVED(25) ORVN_CORE_RESERVED(26) ORVN_CORE_RESERVED(27)
  virtual HRESULT STDMETHODCALLTYPE GetService(const wchar_t* name, IUnknown** service) = 0;  // 28
  ORVN_CORE_RESERVED(29) ORVN_CORE_RESERVED(30) ORVN_CORE_RESERVED(31) ORVN_CORE_RESERVED(32)
  ORVN_CORE_RESERVED(33) ORVN_CORE_RESERVED(34) ORVN_CORE_RESERVED(35) ORVN_CORE_RESERVED(36)
  ORVN_CORE_RESERVED(37) ORVN_CORE_RESERVED(38)
  virtual HRESULT STDMETHODCALLTYPE GetFolder(int32_t folderId, int32_t value1, int32_t value2, BSTR* text) = 0;  // 39
  ORVN_CORE_RESERVED(40)
  virtual HRESULT STDMETHODCALLTYPE IsPortable(VARIANT_BOOL* portable) = 0;  // 41
  ORVN_CORE_RESERVED(42) ORVN_CORE_RESERVED(43) ORVN_CORE_RESERVED(44) ORVN_CORE_RESERVED(45)
  ORVN_CORE_RESERVED(46) ORVN_CORE_RESERVED(47) ORVN_CORE_RESERVED(48) ORVN_CORE_RESERVED(49)
  ORVN_CORE_RESERVED(50)
  virtual HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT code, int32_t reserved, BSTR* text) = 0;  // 51
};

// Positions of the operations the launcher calls (also checked against raw tables in tests).
enum CoreInstanceSlot : int {
  kCoreSlotInvoke = 6,
  kCoreSlotOpenRegistrySettings = 8,
  kCoreSlotRun = 9,
  kCoreSlotShutdown = 11,
  kCoreSlotGetService = 28,
  kCoreSlotGetFolder = 39,
  kCoreSlotIsPortable = 41,
  kCoreSlotGetErrorText = 51,
};

// The core's file-system service, queried from the service named "AFS".
struct IAFS : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetFileSystem(IUnknown** fileSystem) = 0;  // 7
};
// {F4C199F2-0F2A-4E4A-80C9-F5B36D96F527}
constexpr IID IID_IAFS = {0xF4C199F2, 0x0F2A, 0x4E4A, {0x80, 0xC9, 0xF5, 0xB3, 0x6D, 0x96, 0xF5, 0x27}};

// The core's file system. No interface id here: the launcher uses the object it is given.
struct IAFSFileSystem : IDispatch {
  ORVN_CORE_RESERVED(7) ORVN_CORE_RESERVED(8) ORVN_CORE_RESERVED(9) ORVN_CORE_RESERVED(10)
  ORVN_CORE_RESERVED(11) ORVN_CORE_RESERVED(12) ORVN_CORE_RESERVED(13) ORVN_CORE_RESERVED(14)
  ORVN_CORE_RESERVED(15) ORVN_CORE_RESERVED(16) ORVN_CORE_RESERVED(17) ORVN_CORE_RESERVED(18)
  virtual HRESULT STDMETHODCALLTYPE OpenFile(const wchar_t* path, int32_t reserved1, int32_t reserved2,
                                             IUnknown** file) = 0;  // 19
};
constexpr int kAfsSlotGetFileSystem = 7;
constexpr int kFileSystemSlotOpenFile = 19;

#undef ORVN_CORE_RESERVED

// The host object's interface. After IUnknown's three operations come seven plain virtual
// member operations (the member calling convention, not stdcall).
struct IAppInstance : IUnknown {
  virtual HRESULT GetCommandLine(BSTR* commandLine) = 0;
  virtual int ActivateRunningInstance() = 0;
  virtual int InitInstanceNames(VARIANT_BOOL portable) = 0;
  virtual int SignalReady() = 0;
  virtual int CloseInstanceEvent() = 0;
  virtual int DisableSettingsSave() = 0;
  virtual HRESULT GetInstanceName(BSTR* name) = 0;
};
// {14750693-F15A-48B2-9615-50E024BEC683}
constexpr IID IID_IAppInstance = {0x14750693, 0xF15A, 0x48B2, {0x96, 0x15, 0x50, 0xE0, 0x24, 0xBE, 0xC6, 0x83}};
__CRT_UUID_DECL(IAppInstance, 0x14750693, 0xF15A, 0x48B2, 0x96, 0x15, 0x50, 0xE0, 0x24, 0xBE, 0xC6, 0x83)

// The single-instance hand-over: WM_COPYDATA with this tag, the command line and its NUL,
// then the current folder and its NUL when there is one.
constexpr ULONG_PTR kHandOverTag = 0x4F45515F;  // 'OEQ_'

// Names shared by every process of the editor (not portable mode).
constexpr const wchar_t kInstanceEventName[] = L"OEQ:{D4F2283E-FDE8-4D30-A8B3-DCE4BBBE621F}";
constexpr const wchar_t kSecondEventName[] = L"OEQ:{0B2E2C93-0225-4E48-ACCF-40AF84EB4139}";
constexpr const wchar_t kInstanceWindowClass[] = L"OEQ:{C5309AD3-73E4-4707-B1E1-2940D8AF3B9D}";
