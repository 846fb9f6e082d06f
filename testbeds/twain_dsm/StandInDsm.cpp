// A stand-in TWAIN data source manager for the scanner broker's tests: it logs every call,
// keeps the registered callback, answers the identity and event requests, makes native images of
// a chosen size filled with a known pattern, and on test commands fires callbacks on the calling
// thread, on another thread during a call, on an idle thread, back to back from a long-lived
// thread of its own, and from a thread that waits inside the manager between two callbacks.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker_host/twain/TwainPacked.h"
#include "kmrt/KMUnique.h"
#include "testbeds/twain_dsm/StandInDsmProtocol.h"

namespace {

// Set by DllMain at process attach. WhoAmI needs it because a null module handle would give the
// path of the executable instead of this library.
HMODULE g_module = nullptr;

// The mutex guards the fields below it. Code that fires callbacks copies what it needs and lets go
// of the lock first: a callback that calls DSM_Entry on the same thread would otherwise lock a
// non-recursive mutex twice.
struct State {
  std::mutex lock;
  tw::TWAINCALLBACKPROC callback = nullptr;
  uint32_t refCon = 0;
  tw::TW_IDENTITY application{};  // the origin of the registration
  uint32_t imageSize = standin::kDefaultImageSize;
  HGLOBAL lastImage = nullptr;
  bool imageMade = false;
  HWND lastParent = nullptr;
  // Test commands are not in here, because DSM_Entry returns for them before it records the DAT.
  std::vector<uint16_t> dats;  // every call's DAT, in order
  std::vector<uint8_t> pattern;  // the image bytes made so far
  KMUniqueHandle idleThread;
  // A callback's result is a uint16_t, so -1 cannot be mistaken for one.
  LONG idleResult = -1;
  uint32_t idleDelayMs = 0;
  KMUniqueHandle runThread;
  LONG runResult = -1;
  LONG heapGrowth = 0;
  KMUniqueHandle parkedThread;
  KMUniqueHandle parked;  // set once the parked thread is back from its first callback
  KMUniqueHandle resume;  // named: any copy of the stand-in in the process can set it
};

// Built on first use, with initialization that C++ makes thread-safe. Each loaded copy of the
// library has its own instance, so copies do not see each other's registration or handles.
State& Dsm() {
  static State state;
  return state;
}

// The product name is the one field that varies; it shows the receiver which firing path a
// callback came from. With its terminator it must fit the record's 34 characters. The record
// starts zeroed, so the bytes behind each string are zero.
tw::TW_IDENTITY SourceIdentity(const char* productName) {
  tw::TW_IDENTITY id{};
  id.Id = 0x51;
  id.Version.MajorNum = 2;
  id.Version.MinorNum = 5;
  id.Version.Language = 13;
  id.Version.Country = 1;
  std::strcpy(id.Version.Info, "stand-in 2.5");
  id.ProtocolMajor = 2;
  id.ProtocolMinor = 4;
  id.SupportedGroups = 0x20000003;
  std::strcpy(id.Manufacturer, "Orvn tests");
  std::strcpy(id.ProductFamily, "Stand-in");
  std::strcpy(id.ProductName, productName);
  return id;
}

void Log(const char* text) {
  wchar_t path[MAX_PATH];
  // The call returns 0 for an unset or empty variable and the needed size for a path that does not
  // fit; in both cases nothing is logged.
  const DWORD n = GetEnvironmentVariableW(standin::kLogVariable, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // Append access puts each write at the end of the file, and the sharing flags let another handle
  // write to it meanwhile. Opening it per line means no handle is held between calls.
  const KMUniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.Get(), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Milliseconds of the performance counter: under Wine the tick count falls behind on a busy
// machine, so intervals measured with it come out short.
ULONGLONG CounterMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Dividing the frequency first keeps the arithmetic in integers without a large product: at
  // 10,000,000 ticks a second the divisor is 10,000, so 25,000 ticks count as 2 ms.
  return static_cast<ULONGLONG>(now.QuadPart / (frequency.QuadPart / 1000));
}

uint16_t Fire(tw::TWAINCALLBACKPROC proc, uint32_t refCon, tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest,
              uint16_t msg) {
  // The 32-bit RefCon travels as the data pointer's value, not as an address to read from. It is
  // widened without sign, so 0x80000000 keeps zero upper bits in a 64-bit process.
  const uint16_t rc = proc(origin, dest, tw::DG_CONTROL, tw::DAT_NULL, msg, reinterpret_cast<void*>(uintptr_t{refCon}));
  char line[96];
  std::snprintf(line, sizeof line, "callback msg=0x%04X rc=%u thread=%lu tick=%llu\n", msg, rc, GetCurrentThreadId(),
                GetTickCount64());
  // Logged after the callback has returned, so lines of calls made inside the callback come before
  // its own.
  Log(line);
  return rc;
}

// Lives on the stack of FireDuringCall. The thread alone writes fastSuccesses, and the creator
// reads it only after waiting for the thread to end, so it needs no lock.
struct DuringCallWork {
  tw::TWAINCALLBACKPROC proc;
  uint32_t refCon;
  tw::TW_IDENTITY application;
  unsigned first;
  unsigned count;
  unsigned fastSuccesses;
};

DWORD WINAPI DuringCallThread(void* argument) {
  auto* work = static_cast<DuringCallWork*>(argument);
  for (unsigned n = 0; n < work->count; ++n) {
    // With first = 2 and count = 3 the messages are 0x7002 to 0x7004 and the origins "Queued #02"
    // to "Queued #04", so the receiver can check number and name against each other.
    const unsigned i = work->first + n;
    // Identity records that live only as long as the callback: overwritten once it returns.
    tw::TW_IDENTITY origin = SourceIdentity("");
    standin::QueuedOriginName(i, origin.ProductName);
    tw::TW_IDENTITY dest = work->application;
    const ULONGLONG start = CounterMs();
    const uint16_t rc = Fire(work->proc, work->refCon, &origin, &dest, uint16_t(standin::kQueuedMsgBase + i));
    // Success alone is not enough: a callback that waited for the busy main thread could succeed
    // too, but late. The measured time includes Fire's log write.
    if (rc == tw::TWRC_SUCCESS && CounterMs() - start < standin::kPromptAnswerMs) ++work->fastSuccesses;
    // A receiver that kept the pointers instead of copying the records would now find 0x5A in
    // every byte.
    std::memset(&origin, 0x5A, sizeof origin);
    std::memset(&dest, 0x5A, sizeof dest);
  }
  return 0;
}

DWORD WINAPI IdleThread(void*) {
  State& s = Dsm();
  tw::TWAINCALLBACKPROC proc;
  uint32_t refCon, delay;
  tw::TW_IDENTITY dest;
  {
    // The registration is copied before the delay, so one made during the sleep does not change
    // which callback fires. Taking the lock also waits until the kFireIdle command has finished
    // storing the thread's handle.
    std::lock_guard<std::mutex> hold(s.lock);
    proc = s.callback;
    refCon = s.refCon;
    delay = s.idleDelayMs;
    dest = s.application;
  }
  Sleep(delay);
  tw::TW_IDENTITY origin = SourceIdentity("Idle");
  // With nothing registered the result stays -1, the same value as for a callback that has not
  // returned.
  const LONG rc = proc ? Fire(proc, refCon, &origin, &dest, standin::kIdleMsg) : -1;
  std::lock_guard<std::mutex> hold(s.lock);
  s.idleResult = rc;
  return 0;
}

// Fires on the thread that made the call, so the callback runs nested inside DSM_Entry. Answers -1
// when nothing is registered; a bad RefCon replaces the registered one for this callback only.
LONG FireOnCallingThread(uint16_t msg, bool badRefCon, uint32_t badValue) {
  State& s = Dsm();
  tw::TWAINCALLBACKPROC proc;
  uint32_t refCon;
  tw::TW_IDENTITY dest;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    proc = s.callback;
    refCon = badRefCon ? badValue : s.refCon;
    dest = s.application;
  }
  if (!proc) return -1;
  tw::TW_IDENTITY origin = SourceIdentity("Now");
  const ULONGLONG start = CounterMs();
  // Message 0 stands for MSG_XFERREADY.
  const uint16_t rc = Fire(proc, refCon, &origin, &dest, msg ? msg : tw::MSG_XFERREADY);
  const ULONGLONG elapsed = CounterMs() - start;
  // The result fills the low 16 bits and the time the high 16: result 0 after 20 ms gives 20 << 16
  // = 1310720. The time is capped at 65535 ms, since higher bits would be lost in the shift.
  return static_cast<LONG>(rc | (static_cast<uint32_t>(elapsed > 0xFFFF ? 0xFFFF : elapsed) << 16));
}

// Blocks the calling thread while another one fires, so the callbacks arrive while the host is
// still inside its call.
LONG FireDuringCall(uint32_t argument) {
  State& s = Dsm();
  DuringCallWork work{};
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.callback) return -1;
    work.proc = s.callback;
    work.refCon = s.refCon;
    work.application = s.application;
  }
  // 0x00020003 means three callbacks, numbered from 2.
  work.count = argument & 0xFFFF;
  work.first = argument >> 16;
  const KMUniqueHandle thread(CreateThread(nullptr, 0, DuringCallThread, &work, 0, nullptr));
  if (!thread) return -1;
  // A timeout leaves `work` to a thread that still runs: the test fails anyway.
  if (WaitForSingleObject(thread.Get(), 10000) != WAIT_OBJECT_0) return -1;
  // Holds the call open after the last answer, so the host has callbacks already answered while
  // its own call has yet to return.
  Sleep(standin::kLingerMs);
  return static_cast<LONG>(work.fastSuccesses);
}

// Busy blocks of every heap of the process: whatever the host keeps per callback shows here.
LONG BusyHeapBlocks() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  LONG busy = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    // The lock keeps other threads from changing the heap during the walk. Nothing in the loop
    // allocates, so the count does not disturb itself.
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk starts at the first block when the entry's data pointer is null, hence a new zeroed
    // entry for each heap.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

// What a manager thread needs to call back: the registration, copied when the thread starts.
struct ThreadWork {
  tw::TWAINCALLBACKPROC proc = nullptr;
  uint32_t refCon = 0;
  tw::TW_IDENTITY application{};
  unsigned count = 0;
};

// Takes the lock itself, so callers must call it before they lock. Returns false when nothing is
// registered.
bool TakeRegistration(ThreadWork& work) {
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  work.proc = s.callback;
  work.refCon = s.refCon;
  work.application = s.application;
  return work.proc != nullptr;
}

DWORD WINAPI RunThread(void* argument) {
  // The thread owns its work record and frees it on return; the starter gives up its pointer only
  // once the thread exists.
  const std::unique_ptr<ThreadWork> work(static_cast<ThreadWork*>(argument));
  // For 1000 callbacks the baseline is taken after 100, which leaves blocks allocated once at the
  // start out of the growth. Below 10 callbacks the checkpoint is 0 and never matches, so the
  // count from before the first callback stays the baseline.
  const unsigned checkpoint = work->count / 10;
  LONG answered = 0, atCheckpoint = BusyHeapBlocks();
  for (unsigned i = 0; i < work->count; ++i) {
    tw::TW_IDENTITY origin = SourceIdentity("Thread");
    tw::TW_IDENTITY dest = work->application;
    if (Fire(work->proc, work->refCon, &origin, &dest, standin::kThreadMsg) == tw::TWRC_SUCCESS) ++answered;
    if (i + 1 == checkpoint) atCheckpoint = BusyHeapBlocks();
  }
  const LONG atEnd = BusyHeapBlocks();
  State& s = Dsm();
  // Both values are stored under one lock, so whoever sees a result other than -1 also finds the
  // final heap growth.
  std::lock_guard<std::mutex> hold(s.lock);
  s.heapGrowth = atEnd - atCheckpoint;
  s.runResult = answered;
  return 0;
}

LONG StartRunThread(unsigned count) {
  auto work = std::make_unique<ThreadWork>();
  if (!TakeRegistration(*work)) return -1;
  work->count = count;
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  // A zero timeout only asks: WAIT_TIMEOUT means the previous run is still going. A finished run
  // is replaced, its handle closed by Reset.
  if (s.runThread && WaitForSingleObject(s.runThread.Get(), 0) == WAIT_TIMEOUT) return -1;
  // Cleared before the thread starts, so the answer of an earlier run cannot pass for this one's.
  s.runResult = -1;
  s.heapGrowth = 0;
  s.runThread.Reset(CreateThread(nullptr, 0, RunThread, work.get(), 0, nullptr));
  if (!s.runThread) return -1;
  work.release();  // the thread's now
  return 1;
}

// The process id keeps two hosts in one session from resuming each other's thread, while every
// copy of the library in one process arrives at the same name.
std::wstring ResumeEventName() { return L"OrvnStandInDsm.Resume." + std::to_wstring(GetCurrentProcessId()); }

DWORD WINAPI ParkedThread(void* argument) {
  const std::unique_ptr<ThreadWork> work(static_cast<ThreadWork*>(argument));
  State& s = Dsm();
  HANDLE parked, resume;
  {
    // StartParkedThread holds this lock while it creates the thread, so the handles are read after
    // it is done. They stay open during the waits because a second start is refused before it
    // could reset them.
    std::lock_guard<std::mutex> hold(s.lock);
    parked = s.parked.Get();
    resume = s.resume.Get();
  }
  tw::TW_IDENTITY origin = SourceIdentity("Parked");
  tw::TW_IDENTITY dest = work->application;
  Fire(work->proc, work->refCon, &origin, &dest, standin::kParkedMsg);
  // Set only after the first callback is back, so a parked answer of 1 means the thread has left
  // the host's code.
  SetEvent(parked);
  // Waits here, in the manager's own code, as a manager's thread between two events would.
  WaitForSingleObject(resume, INFINITE);
  origin = SourceIdentity("Parked");
  Fire(work->proc, work->refCon, &origin, &dest, uint16_t(standin::kParkedMsg + 1));
  return 0;
}

LONG StartParkedThread() {
  auto work = std::make_unique<ThreadWork>();
  if (!TakeRegistration(*work)) return -1;
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  // The handle is kept after the thread ends, so a later start is refused as well. A failed
  // creation leaves it empty and can be tried again.
  if (s.parkedThread) return -1;  // one per process run
  // Manual reset, initially unset: once signalled it stays so, and Parked can ask repeatedly
  // without using the signal up.
  s.parked.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  s.resume.Reset(CreateEventW(nullptr, TRUE, FALSE, ResumeEventName().c_str()));
  if (!s.parked || !s.resume) return -1;
  s.parkedThread.Reset(CreateThread(nullptr, 0, ParkedThread, work.get(), 0, nullptr));
  if (!s.parkedThread) return -1;
  work.release();
  return 1;
}

LONG Parked() {
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.parked && WaitForSingleObject(s.parked.Get(), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

LONG ResumeParked() {
  // Opened by name and not taken from the state, because the copy of the library that gets this
  // command may not be the one that parked the thread. Without such an event the answer is 0.
  const KMUniqueHandle resume(OpenEventW(EVENT_MODIFY_STATE, FALSE, ResumeEventName().c_str()));
  return resume && SetEvent(resume.Get()) ? 1 : 0;
}

LONG WhoAmI() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  std::wstring name(path, n);
  // Keeps what follows the last backslash. Without one, npos + 1 wraps to 0 and the whole string
  // stays.
  name = name.substr(name.find_last_of(L'\\') + 1);
  if (lstrcmpiW(name.c_str(), L"twaindsm.dll") == 0) return 1;
  if (lstrcmpiW(name.c_str(), L"TWAIN_32.DLL") == 0) return 2;
  return 0;
}

LONG ImageFreed() {
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.imageMade) return -1;
  // A freed handle is no longer known to the global memory functions.
  return GlobalFlags(s.lastImage) == GMEM_INVALID_HANDLE ? 1 : 0;
}

// The value is argument and answer in one. The return code tells only whether the command was
// carried out as a call; for most helpers a failure such as -1 travels in the value beside
// TWRC_SUCCESS. Cases that use a helper take no lock, because the helper locks for itself.
uint16_t RunCommand(uint16_t command, LONG* value) {
  if (!value) return tw::TWRC_FAILURE;
  State& s = Dsm();
  switch (command) {
    case standin::kSetImageSize: {
      std::lock_guard<std::mutex> hold(s.lock);
      s.imageSize = static_cast<uint32_t>(*value);
      return tw::TWRC_SUCCESS;
    }
    case standin::kImageFreed:
      *value = ImageFreed();
      return tw::TWRC_SUCCESS;
    case standin::kFireNow:
      *value = FireOnCallingThread(static_cast<uint16_t>(*value), false, 0);
      return tw::TWRC_SUCCESS;
    case standin::kFireBadRefCon:
      *value = FireOnCallingThread(0, true, static_cast<uint32_t>(*value));
      return tw::TWRC_SUCCESS;
    case standin::kFireDuringCall:
      *value = FireDuringCall(static_cast<uint32_t>(*value));
      return tw::TWRC_SUCCESS;
    case standin::kFireIdle: {
      // Held across the creation, so the new thread reads the delay set here. Replacing the handle
      // closes it but does not stop an earlier idle thread.
      std::lock_guard<std::mutex> hold(s.lock);
      s.idleResult = -1;
      s.idleDelayMs = static_cast<uint32_t>(*value);
      s.idleThread.Reset(CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr));
      return s.idleThread.Get() ? tw::TWRC_SUCCESS : tw::TWRC_FAILURE;
    }
    case standin::kIdleResult: {
      std::lock_guard<std::mutex> hold(s.lock);
      *value = s.idleResult;
      return tw::TWRC_SUCCESS;
    }
    case standin::kWhoAmI:
      *value = WhoAmI();
      return tw::TWRC_SUCCESS;
    case standin::kCountCalls: {
      std::lock_guard<std::mutex> hold(s.lock);
      // The argument is still compared against during the loop, so the count is gathered apart and
      // stored last.
      LONG n = 0;
      for (uint16_t dat : s.dats) n += dat == static_cast<uint16_t>(*value);
      *value = n;
      return tw::TWRC_SUCCESS;
    }
    case standin::kLastRefCon: {
      std::lock_guard<std::mutex> hold(s.lock);
      *value = static_cast<LONG>(s.refCon);
      return tw::TWRC_SUCCESS;
    }
    case standin::kLastParent: {
      // Window handles have 32 significant bits even in a 64-bit process, so the narrowing loses
      // nothing.
      std::lock_guard<std::mutex> hold(s.lock);
      *value = static_cast<LONG>(reinterpret_cast<intptr_t>(s.lastParent));
      return tw::TWRC_SUCCESS;
    }
    case standin::kRunThread:
      *value = StartRunThread(static_cast<unsigned>(*value));
      return tw::TWRC_SUCCESS;
    case standin::kThreadResult: {
      std::lock_guard<std::mutex> hold(s.lock);
      *value = s.runResult;
      return tw::TWRC_SUCCESS;
    }
    case standin::kThreadHeapGrowth: {
      std::lock_guard<std::mutex> hold(s.lock);
      *value = s.heapGrowth;
      return tw::TWRC_SUCCESS;
    }
    case standin::kParkThread:
      *value = StartParkedThread();
      return tw::TWRC_SUCCESS;
    case standin::kParked:
      *value = Parked();
      return tw::TWRC_SUCCESS;
    case standin::kResumeParked:
      *value = ResumeParked();
      return tw::TWRC_SUCCESS;
  }
  return tw::TWRC_FAILURE;
}

// The handle belongs to the caller, who frees it; lastImage is kept only so that ImageFreed can
// ask about it later. On failure the caller's handle is left untouched.
uint16_t MakeNativeImage(HGLOBAL* out) {
  State& s = Dsm();
  std::lock_guard<std::mutex> hold(s.lock);
  const size_t size = s.imageSize;
  HGLOBAL image = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!image) return tw::TWRC_FAILURE;
  // A movable block of size 0 has no memory to lock, so the fill is skipped and the bare handle is
  // handed out.
  if (size) {
    // The pattern is made once per size reached and copied, so that making an image costs little
    // beside its hand-over.
    if (s.pattern.size() < size) {
      // Only the missing tail is computed: after an image of 0x1000 bytes, one of 0x3000 fills
      // offsets 0x1000 to 0x2FFF. A smaller image copies the front part, since a byte depends on
      // its offset alone.
      const size_t from = s.pattern.size();
      s.pattern.resize(size);
      for (size_t i = from; i < size; ++i) s.pattern[i] = standin::ImageByte(i);
    }
    auto* bytes = static_cast<uint8_t*>(GlobalLock(image));
    std::memcpy(bytes, s.pattern.data(), size);
    GlobalUnlock(image);
  }
  s.lastImage = image;
  s.imageMade = true;
  *out = image;
  return tw::TWRC_XFERDONE;
}

// Answers the control requests the tests use and fails all others. Each branch checks the data
// pointer before using it, and those that touch the shared state lock for themselves.
uint16_t Control(tw::TW_IDENTITY* origin, uint16_t dat, uint16_t msg, void* data) {
  State& s = Dsm();
  if (dat == tw::DAT_CAPABILITY && msg == tw::MSG_GET) {
    if (!data) return tw::TWRC_FAILURE;
    HGLOBAL container = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, standin::kCapabilityContainerBytes);
    if (!container) return tw::TWRC_FAILURE;
    {
      auto* bytes = static_cast<uint8_t*>(GlobalLock(container));
      const uint16_t itemType = 3;  // TWTY_UINT8
      // The array header takes 6 bytes, a 2-byte type and a 4-byte count, which leaves 0x4000 - 6
      // = 16378 one-byte items, all zero from the allocation.
      const uint32_t items = standin::kCapabilityContainerBytes - 6;
      std::memcpy(bytes, &itemType, 2);
      // Copied bytewise because the count sits at offset 2, which is not aligned for a 32-bit
      // store.
      std::memcpy(bytes + 2, &items, 4);
      GlobalUnlock(container);
    }
    auto* capability = static_cast<tw::TW_CAPABILITY*>(data);
    capability->ConType = 3;  // TWON_ARRAY
    capability->hContainer = container;
    return tw::TWRC_SUCCESS;
  }
  if (dat == tw::DAT_PARENT && (msg == tw::MSG_OPENDSM || msg == tw::MSG_CLOSEDSM)) {
    if (!data) return tw::TWRC_FAILURE;
    std::lock_guard<std::mutex> hold(s.lock);
    // Closing leaves the window in place, so kLastParent still answers afterwards.
    if (msg == tw::MSG_OPENDSM) s.lastParent = *static_cast<HWND*>(data);
    return tw::TWRC_SUCCESS;
  }
  if (dat == tw::DAT_CALLBACK && msg == tw::MSG_REGISTER_CALLBACK) {
    if (!data || !origin) return tw::TWRC_FAILURE;
    const auto* callback = static_cast<const tw::TW_CALLBACK*>(data);
    std::lock_guard<std::mutex> hold(s.lock);
    // The fields are copied, so the caller's records may go once the call returns. A new
    // registration replaces the old one, and the caller's identity becomes the destination of
    // later callbacks.
    s.callback = reinterpret_cast<tw::TWAINCALLBACKPROC>(callback->CallBackProc);
    s.refCon = callback->RefCon;
    s.application = *origin;
    return tw::TWRC_SUCCESS;
  }
  if (dat == tw::DAT_IDENTITY && (msg == tw::MSG_GETFIRST || msg == tw::MSG_GETNEXT)) {
    if (!data) return tw::TWRC_FAILURE;
    // The list has a single source: the first request gets it, and the next one ends the list
    // without writing to the record.
    if (msg == tw::MSG_GETNEXT) return tw::TWRC_ENDOFLIST;
    *static_cast<tw::TW_IDENTITY*>(data) = SourceIdentity("Stand-in Source");
    return tw::TWRC_SUCCESS;
  }
  if (dat == tw::DAT_EVENT && msg == tw::MSG_PROCESSEVENT) {
    if (!data) return tw::TWRC_FAILURE;
    // Every event is claimed as the source's own, with no message for the application to act on.
    static_cast<tw::TW_EVENT*>(data)->TWMessage = tw::MSG_NULL;
    return tw::TWRC_DSEVENT;
  }
  if (dat == tw::DAT_STATUS && msg == tw::MSG_GET) {
    if (!data) return tw::TWRC_FAILURE;
    *static_cast<tw::TW_STATUS*>(data) = {0x1234, 0x5678};
    return tw::TWRC_SUCCESS;
  }
  return tw::TWRC_FAILURE;
}

uint16_t Image(uint16_t dat, uint16_t msg, void* data) {
  if (dat == tw::DAT_IMAGENATIVEXFER && msg == tw::MSG_GET && data) return MakeNativeImage(static_cast<HGLOBAL*>(data));
  if (dat == tw::DAT_IMAGEINFO && msg == tw::MSG_GET && data) {
    tw::TW_IMAGEINFO info{};
    // A fixed-point value is whole + fraction / 65536: this is 300.5, and the next is -2 +
    // 1/65536. Fractions and negative numbers show whether sign and both halves survive the way
    // through the broker.
    info.XResolution = {300, 0x8000};
    info.YResolution = {-2, 1};
    info.ImageWidth = 2480;
    info.ImageLength = -3508;
    info.SamplesPerPixel = 3;
    // Eight different values, so that a dropped or swapped element shows.
    for (int i = 0; i < 8; ++i) info.BitsPerSample[i] = static_cast<int16_t>(i + 1);
    info.BitsPerPixel = 24;
    info.Planar = 1;
    info.PixelType = 2;
    info.Compression = 0xFFFE;
    *static_cast<tw::TW_IMAGEINFO*>(data) = info;
    return tw::TWRC_SUCCESS;
  }
  return tw::TWRC_FAILURE;
}

}  // namespace

// The one exported entry for requests and test commands alike. It logs first, so a call that fails
// or never returns still leaves its line.
extern "C" __declspec(dllexport) uint16_t WINAPI DSM_Entry(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, uint32_t DG,
                                                           uint16_t DAT, uint16_t MSG, void* data) {
  char line[160];
  std::snprintf(line, sizeof line, "call dg=0x%08X dat=0x%04X msg=0x%04X dest=%d data=%d thread=%lu tick=%llu\n", DG,
                DAT, MSG, dest != nullptr, data != nullptr, GetCurrentThreadId(), GetTickCount64());
  Log(line);
  // A command under any DAT other than DAT_XFERGROUP gets a null value, which RunCommand refuses.
  if (DG == standin::kStandInDG) return RunCommand(MSG, DAT == tw::DAT_XFERGROUP ? static_cast<LONG*>(data) : nullptr);
  {
    State& s = Dsm();
    // Released before the request is handled, because Control and MakeNativeImage take the same
    // lock.
    std::lock_guard<std::mutex> hold(s.lock);
    s.dats.push_back(DAT);
  }
  if (DG == tw::DG_CONTROL) return Control(origin, DAT, MSG, data);
  if (DG == tw::DG_IMAGE) return Image(DAT, MSG, data);
  return tw::TWRC_FAILURE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}
