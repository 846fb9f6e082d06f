// Native image hand-over from OrvnHost to this client: the broker's read-only section against
// the same image marshalled by COM as global memory (a plain DAT_IMAGENATIVEXFER), one run, one
// host, the stand-in data source manager making the images. Both sides read every byte.
#include <windows.h>

#include <cstdio>

#include "BenchHarness.h"
#include "broker_host/twain/TwainPacked.h"
#include "testbeds/twain_dsm/TwainClientSession.h"

namespace {

uint64_t Sum(const uint8_t* bytes, size_t size) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 8) sum += *reinterpret_cast<const uint64_t*>(bytes + i);
  return sum;
}

volatile uint64_t g_sink;

bool ThroughSection(twain_client::Session& session) {
  TwainData data{};
  data.brokerNativeXfer.clientProcessId = static_cast<LONG>(GetCurrentProcessId());
  short rc = -1;
  if (session.Call(tw::DG_IMAGE, DAT_BROKERNATIVEXFER, tw::MSG_GET, &data, &rc) != S_OK) return false;
  HANDLE section = reinterpret_cast<HANDLE>(static_cast<intptr_t>(data.brokerNativeXfer.section));
  const auto* bytes = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  if (bytes) g_sink = Sum(bytes, static_cast<size_t>(data.brokerNativeXfer.size));
  if (bytes) UnmapViewOfFile(bytes);
  CloseHandle(section);
  return bytes != nullptr;
}

bool ThroughGlobalMemory(twain_client::Session& session) {
  TwainData data{};
  short rc = -1;
  if (session.Call(tw::DG_IMAGE, tw::DAT_IMAGENATIVEXFER, tw::MSG_GET, &data, &rc) != S_OK || !data.imageNativeXfer) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data.imageNativeXfer));
  if (bytes) g_sink = Sum(bytes, GlobalSize(data.imageNativeXfer));
  GlobalUnlock(data.imageNativeXfer);
  GlobalFree(data.imageNativeXfer);
  return bytes != nullptr;
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr)) || FAILED(broker_client::RegisterClientProxyStubs())) return 1;
  int exitCode = 0;
  {
    twain_client::Session session;
    if (session.Start() != S_OK || session.Broker()->OpenDsm(0, 1) != S_OK) {
      std::printf("the host or the stand-in manager did not start\n");
      exitCode = 1;
    } else {
      for (LONG size : {0x280000L, 50L * 0x100000}) {
        session.Command(standin::kSetImageSize, size);
        if (!ThroughSection(session) || !ThroughGlobalMemory(session)) {
          std::printf("a hand-over failed\n");
          exitCode = 1;
          break;
        }
        char name[64];
        std::snprintf(name, sizeof name, "native image %.1f MB", size / 1048576.0);
        // COM's copy of 50 MB takes seconds under Wine: fewer repeats for the large image.
        orvn::bench::Compare(name, 1, [&] { ThroughSection(session); },
                             {{"HGLOBAL by COM", [&] { ThroughGlobalMemory(session); }}}, size > 0x1000000 ? 3 : 7);
      }
    }
  }
  CoUninitialize();
  return exitCode;
}
