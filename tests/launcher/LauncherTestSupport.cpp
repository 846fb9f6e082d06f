#include "tests/launcher/LauncherTestSupport.h"

namespace orvn::test {

std::wstring ProbePath() { return ExecutableFolder() + L"probes\\launcher_probe.exe"; }

}  // namespace orvn::test
