#pragma once
// OrvnHost's table of placed statics, in their set-up order; their exit work runs in the reverse
// order after wWinMain has returned (kmrt/KMStaticGroup.h). The host's process services, its
// module and its termination step are ordinary globals of HostMain.cpp: they are built after
// every place below and so torn down before any of them.
//
// The places after the runtime's own statics hold exit work only: pieces that are set up on
// demand (the error facilities by the process services, the "reg" keys by the command line,
// the proxy/stub factory state by the first apartment that registers the proxy/stubs). Each
// one's exit work does nothing when the piece was never used, so this table, not the order of
// first use, decides the order in which they are undone.
//
// HostStatics.cpp refers to the anchor of every line, so that each static is in OrvnHost.exe
// whatever library it lives in, and a line that nothing fills does not link.
#include "kmrt/KMStaticGroup.h"

// PLACED(label, what)
#define ORVN_HOST_STATICS(PLACED)                                                                \
  PLACED(XCL0065, "module-image record")                                                         \
  PLACED(XCL0200, "allocator shared state")                                                      \
  PLACED(XCL0310, "two thread-slot registries")                                                  \
  PLACED(XCL0410, "named-object registry")                                                       \
  PLACED(XCL0500, "lock of the error-facility registry")                                         \
  PLACED(XCL0F10, "error facility 11 \"MailLib\", removed at exit when it was registered")       \
  PLACED(XCL0F10B, "error facility 9 \"Scaner\", removed at exit when it was registered")        \
  PLACED(XCUY, "the \"reg\" keys, removed at exit when any were written")                        \
  PLACED(XCUZ, "the proxy/stub factory state, freed at exit when it was made")
