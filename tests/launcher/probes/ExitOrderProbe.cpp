// A child program of the static set-up test: three pieces set up on demand, each with its
// exit-only place among the statics. The pieces named on the command line are used in the
// order given; at exit each used piece's tear-down appends its letter to the output file, and
// an unused piece's tear-down does nothing.
//   exit_order_probe <out> <letters>   writes "main;exit=<letters>"
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "kmrt/KMStaticGroup.h"

namespace {

wchar_t g_outPath[MAX_PATH];  // constant-initialised: readable in every exit step

void Append(const char* text) {
  HANDLE file = CreateFileW(g_outPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
  CloseHandle(file);
}

// A piece built on demand: its tear-down reports only when it was used.
#define ORVN_PROBE_PIECE(letter)              \
  bool g_used##letter = false;                \
  void Use##letter() { g_used##letter = true; } \
  void TearDown##letter() {                   \
    if (g_used##letter) Append(#letter);      \
  }

ORVN_PROBE_PIECE(A)  // group 0200
ORVN_PROBE_PIECE(B)  // group 0F00
ORVN_PROBE_PIECE(C)  // late place XCUJ

// Placed out of order on purpose: the sections, not the source order, decide.
KM_STATIC_AT_EXIT(XCUJ, TearDownC)
KM_STATIC_GROUP_EXIT(0200, TearDownA)
KM_STATIC_GROUP_EXIT(0F00, TearDownB)

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2 || wcslen(argv[1]) >= MAX_PATH) return 2;
  wcscpy(g_outPath, argv[1]);
  const std::wstring uses = argc > 2 ? argv[2] : L"";
  LocalFree(argv);
  for (wchar_t use : uses) {
    if (use == L'A') UseA();
    if (use == L'B') UseB();
    if (use == L'C') UseC();
  }
  Append("main;exit=");
  return 0;
}
