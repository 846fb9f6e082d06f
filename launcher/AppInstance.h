#pragma once
// The host object handed to the editor core: the command line, the single-instance names and
// events, the hand-over of a second start's command line to the running instance, and the
// switch that turns the settings save at exit off.
#include <windows.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"
#include "launcher/CoreInterfaces.h"

namespace orvn::launcher {

// The waits of the hand-over to a running instance. The program keeps these values; a test
// makes them short on its own object, and may measure the period on a clock of its own (read
// once before the first round and once after each round), so that it counts rounds.
struct HandOverWaits {
  DWORD readyWaitMs = 1000;   // for the running instance's ready signal, each round
  UINT sendTimeoutMs = 5000;  // for its answer to the hand-over message
  DWORD retryPauseMs = 100;   // between two rounds
  DWORD periodMs = 20000;     // from the first round until this process goes on as an instance
  DWORD(WINAPI* clock)() = GetTickCount;  // the period's clock, in milliseconds
};

}  // namespace orvn::launcher

// IDispatch, which the interface table does not list, comes from a tear-off over
// IAppInstance whose type information is that of IAppInstance's holder.
class AppInstance final : public ComObject<AppInstance, IAppInstance> {
 public:
  // A new host object with the one reference that the caller receives; null without memory.
  static AppInstance* Create(const wchar_t* commandLine);
  static TypeInfoHolder& TypeInfo();

  // Destroys the object at count 0 while holding a lock on the module object.
  ULONG STDMETHODCALLTYPE Release() override;

  // IAppInstance (plain member operations, in table order).
  HRESULT GetCommandLine(BSTR* commandLine) override;
  int ActivateRunningInstance() override;
  int InitInstanceNames(VARIANT_BOOL portable) override;
  int SignalReady() override;
  int CloseInstanceEvent() override;
  int DisableSettingsSave() override;
  HRESULT GetInstanceName(BSTR* name) override;

  // Creates the second event of `secondName` and records whether it existed before.
  void CreateSecondEvent();

  KMUniqueHandle instanceEvent;
  KMUniqueHandle secondEvent;
  int32_t instanceExisted = 0;
  int32_t secondExisted = 0;
  KMString commandLine;
  int32_t saveFlag = 1;
  int32_t portable = 0;
  int32_t allowMultipleInstances = 0;
  KMString pathKey;
  KMString instanceName;
  KMString secondName;
  orvn::launcher::HandOverWaits waits;

 private:
  friend class ComObject<AppInstance, IAppInstance>;
  explicit AppInstance(const wchar_t* commandLineText);
  ~AppInstance();

  bool HandOverOnce();
};

namespace orvn::launcher {

// The executable's path as a key for object names: upper-cased, '\' and ':' replaced by '_';
// a key that would make a name too long for an event or a window class is shortened to a
// prefix and a hash of the whole key.
KMString MakePathKey(const KMString& executablePath);

// The hand-over block: the command line and its NUL, then the current folder and its NUL
// when it is not empty.
struct HandOverBlock {
  COPYDATASTRUCT data{};
  void* ownedBlock = nullptr;  // from KMAlloc when the folder is not empty
  ~HandOverBlock();
};
bool BuildHandOverBlock(const KMString& commandLine, const KMString& currentFolder, HandOverBlock& block);

}  // namespace orvn::launcher
