#pragma once
// Test commands of the stand-in data source manager. A command is an ordinary DSM_Entry call
// with the data group `kStandInDG`, the message naming the command and DAT_XFERGROUP, whose
// 32-bit value carries the argument in and the answer out; so commands travel through the broker
// exactly like any other call.
#include <cstddef>
#include <cstdint>

namespace standin {

constexpr uint32_t kStandInDG = 0x40000000;

enum Command : uint16_t {
  kSetImageSize = 1,      // in: size in bytes of the next native image (default 0x1000)
  kImageFreed = 2,        // out: 1 when the last image's memory was freed, 0 when alive, -1 when none was made
  kFireNow = 3,           // fire the last registered callback on the calling thread; in: MSG (0: MSG_XFERREADY);
                          // out: the callback's result | elapsed milliseconds << 16
  kFireBadRefCon = 4,     // like kFireNow, with the RefCon given in the argument
  kFireDuringCall = 5,    // in: n | first << 16; another thread fires n callbacks (MSG kQueuedMsgBase + first + i,
                          // origin QueuedOriginName(first + i)) while this call waits for it, then the call lingers
                          // kLingerMs; out: how many were answered TWRC_SUCCESS within kPromptAnswerMs each
  kFireIdle = 6,          // in: delay in ms; an idle thread fires one callback (MSG kIdleMsg) after the delay
  kIdleResult = 7,        // out: the idle callback's result, -1 while it has not returned (never waits: the
                          // callback may need the thread that asks)
  kWhoAmI = 8,            // out: 1 when loaded as twaindsm.dll, 2 as TWAIN_32.DLL, 0 otherwise
  kCountCalls = 9,        // in: a DAT; out: how many calls with that DAT (of any other data group) were seen
  kLastParent = 10,       // out: the window handle of the last MSG_OPENDSM (as a 32-bit value)
  // A long-lived manager thread between calls: it fires n callbacks back to back (MSG kThreadMsg), counting the
  // busy blocks of every heap of the process after the first n / 10 callbacks and after the last.
  kRunThread = 11,        // in: n; out: 1 when the thread started, -1 when one still runs or nothing is registered
  kThreadResult = 12,     // out: -1 while the thread runs, else how many callbacks were answered TWRC_SUCCESS
  kThreadHeapGrowth = 13, // out: busy heap blocks after the last callback less those after the first n / 10
  // A manager thread that fires one callback (MSG kParkedMsg), then waits inside the manager's own code until it
  // is resumed, then fires a second (MSG kParkedMsg + 1). The resumption goes by a name of the process, so that
  // another copy of the stand-in loaded meanwhile can give it.
  kParkThread = 14,       // out: 1 when the thread started
  kParked = 15,           // out: 1 once that thread is back from its first callback and waits, else 0 (never
                          // waits: the way back from a callback may need the host's main thread)
  kResumeParked = 16,     // out: 1 when the resumption was given
  kLastRefCon = 17,       // out: the RefCon of the last MSG_REGISTER_CALLBACK
};

constexpr uint16_t kQueuedMsgBase = 0x7000;
constexpr uint16_t kIdleMsg = 0x7100;
constexpr uint16_t kThreadMsg = 0x7200;
constexpr uint16_t kParkedMsg = 0x7300;
constexpr unsigned kLingerMs = 400;
// A callback answered at once (queued, not handed to the busy main thread): well under the 1.6 s
// that a delivery through the sinks may take (16 passes 100 ms apart), with room for a loaded
// machine's scheduling.
constexpr unsigned kPromptAnswerMs = 800;
constexpr uint32_t kDefaultImageSize = 0x1000;
// DAT_CAPABILITY MSG_GET answers with a new container of this many bytes (a TW_ARRAY of bytes),
// which replaces whatever handle the record carried: the application owns it.
constexpr uint32_t kCapabilityContainerBytes = 0x4000;

// Environment variable naming a file to which the stand-in appends one line per call.
constexpr const wchar_t* kLogVariable = L"ORVN_STANDIN_DSM_LOG";

// The product name of the origin identity of the queued callback i; the stand-in overwrites its
// record as soon as the callback has returned.
inline void QueuedOriginName(unsigned i, char (&name)[34]) {
  const char stem[] = "Queued #";
  size_t n = 0;
  for (; stem[n]; ++n) name[n] = stem[n];
  name[n++] = static_cast<char>('0' + (i / 10) % 10);
  name[n++] = static_cast<char>('0' + i % 10);
  name[n] = 0;
}

// The byte at offset i of every native image.
inline uint8_t ImageByte(size_t i) { return static_cast<uint8_t>((i * 7u) ^ (i >> 9) ^ (i >> 17)); }

}  // namespace standin
