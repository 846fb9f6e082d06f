#pragma once
// The loaded TWAIN data source manager: its library and its exported DSM_Entry.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "broker_host/twain/TwainPacked.h"

class TwainDsm {
 public:
  // Calls the manager. A DAT_EVENT whose message belongs to a window of another thread is answered
  // TWRC_NOTDSEVENT without calling it: only the host's own messages can concern its sources.
  virtual uint16_t DSM_Entry(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat,
                             uint16_t msg, void* data) = 0;
  // Fetches the calling thread's next message (GetMessageW); true with the message.
  virtual bool FetchMessage(MSG* msg) = 0;
  virtual bool IsLoaded() const = 0;
  virtual ~TwainDsm() = default;  // frees the library
  virtual int Reserved() = 0;

  // Loads the manager that the flags select and finds its DSM_Entry; null when none was found.
  static std::unique_ptr<TwainDsm> Open(bool useTwain32, bool plainDsmOnly);
};

namespace broker_host {

// Where the manager is looked for, in order: full paths and bare names. Bare names are searched
// in the executable's folder and the system folder, never in the current folder.
struct TwainDsmPlaces {
  std::wstring executableFolder;  // without the final backslash
  bool underWine = false;
  std::wstring windowsFolder;
};
std::vector<std::wstring> TwainDsmCandidates(const TwainDsmPlaces& places, bool useTwain32, bool plainDsmOnly);
TwainDsmPlaces TwainDsmPlacesOfThisProcess();

// Loads the first candidate that loads; null when none does.
HMODULE LoadTwainDsm(bool useTwain32, bool plainDsmOnly);

// Destroys a manager that has been replaced, leaving its library loaded until the process ends:
// a thread of the manager may still run in its code, or be about to return into it from a
// callback. Loading the same library again costs nothing more.
void RetireTwainDsm(std::unique_ptr<TwainDsm> dsm);

}  // namespace broker_host
