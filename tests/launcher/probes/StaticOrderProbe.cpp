// A child program of the static set-up test: statics in several groups note their set-up in
// a buffer and their exit in the output file named on the command line.
//   static_order_probe <out>   writes "setup=<letters>;main;exit=<letters>"
#include <windows.h>
#include <shellapi.h>

#include "launcher/ProgramStatics.h"

namespace {

char g_setup[32];  // constant-initialised: usable before any constructor runs
int g_setupCount = 0;

void Note(char letter) { g_setup[g_setupCount++] = letter; }

void Append(const char* text) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return;
  HANDLE file = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  LocalFree(argv);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
  CloseHandle(file);
}

#define ORVN_PROBE_STATIC(letter)          \
  void Exit##letter() { Append(#letter); } \
  void Setup##letter() { Note(#letter[0]); }

ORVN_PROBE_STATIC(A)  // group 0065
ORVN_PROBE_STATIC(B)  // group 0200
ORVN_PROBE_STATIC(C)  // group 0340B
ORVN_PROBE_STATIC(D)  // group 0F00
ORVN_PROBE_STATIC(E)  // late: module object
ORVN_PROBE_STATIC(F)  // late: activation filter
ORVN_PROBE_STATIC(G)  // late: thread slot object

// Placed out of order on purpose: the sections, not the source order, decide.
ORVN_LATE_STATIC_WITH_EXIT(ORVN_LATE_THREAD_SLOT_OBJECT, SetupG, ExitG)
ORVN_LATE_STATIC_WITH_EXIT(ORVN_LATE_MODULE_OBJECT, SetupE, ExitE)
KM_STATIC_GROUP_WITH_EXIT(0F00, SetupD, ExitD)
KM_STATIC_GROUP_WITH_EXIT(0200, SetupB, ExitB)
ORVN_LATE_STATIC_WITH_EXIT(ORVN_LATE_ACTIVATION_FILTER, SetupF, ExitF)
KM_STATIC_GROUP_WITH_EXIT(0340B, SetupC, ExitC)
KM_STATIC_GROUP_WITH_EXIT(0065, SetupA, ExitA)

// An ordinary global: built after every group.
struct Ordinary {
  Ordinary() { Note('O'); }
} g_ordinary;

}  // namespace

int wmain() {
  Append("setup=");
  g_setup[g_setupCount] = 0;
  Append(g_setup);
  Append(";main;exit=");
  return 0;
}
