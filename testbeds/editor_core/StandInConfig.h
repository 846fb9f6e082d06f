#pragma once
// What the stand-in core does, chosen by the test that starts it through the environment
// variable ORVN_CORE_CONFIG: "key=value;key=value". Keys (all optional):
//   getinstance=<hresult>|nullobject   result of OVQ_GetInstance (nullobject: S_OK, no object)
//   run=<hresult>                      result of ICoreInstance::Run (default 0)
//   save=<hresult>                     result of the settings-save stage -7 (default 0)
//   portable=1                         ICoreInstance::IsPortable reports portable mode
//   datafolder=<text>|null             data folder of GetFolder(0) (default: the module's folder + "Data\")
//   afs=full|none|noiafs|nofs          how much of the "AFS" file-system service exists
//   text=<text>|null|empty             the core's error text (both text functions)
//   window=1                           Run creates the instance's window that receives hand-overs
//   accept=0                           that window refuses hand-overs
//   activate=1                         Run asks the host whether to hand over (S_FALSE when it did)
//   quitafter=<ms>                     Run posts the quit message after that time
//   quitonhandover=1                   a received hand-over ends the message loop
//   disablesave=1                      Run switches the host's settings save off
//   shutdownsleep=<ms>                 ICoreInstance::Shutdown blocks that long
//   detachsleep=<ms>                   unloading the module blocks that long
//   helpers=1                          Run first uses the helper library through the program's root
#include <windows.h>

#include <string>

struct StandInConfig {
  enum class Afs { Full, None, NoIafs, NoFileSystem };
  HRESULT getInstance = S_OK;
  bool nullObject = false;
  HRESULT run = S_OK;
  HRESULT save = S_OK;
  bool portable = false;
  bool dataFolderNull = false;
  std::wstring dataFolder;
  Afs afs = Afs::Full;
  bool textNull = false;
  std::wstring text = L"Stand-in core error text.";
  bool window = false;
  bool accept = true;
  bool activate = false;
  DWORD quitAfter = 0;
  bool quitOnHandOver = false;
  bool disableSave = false;
  DWORD shutdownSleep = 0;
  DWORD detachSleep = 0;
  bool helpers = false;
};

const StandInConfig& Config();
