#include "tests/launcher/LauncherTestSupport.h"

namespace orvn::test {

std::wstring ProbePath() { return TestbedPath(L"launcher_probes\\launcher_probe.exe"); }

}  // namespace orvn::test
