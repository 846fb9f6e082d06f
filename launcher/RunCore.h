#pragma once
// Runs the editor core: loads and checks the core module, drives its root object through the
// start-up sequence, runs the message loop, asks the core to save its settings and shows the
// fatal-error and settings-save boxes. 0 when the core's Run did not fail, else -1.
#include <windows.h>

int RunCore(const wchar_t* commandLine);

namespace orvn::launcher {

// The core module loaded by RunCore (null when none); the entry function frees it during
// shutdown.
HMODULE CoreModuleHandle();

}  // namespace orvn::launcher

constexpr const wchar_t kRegistryProductKey[] = L"Software\\Kelmridge\\OrvnEditor\\3.0";
constexpr const wchar_t kRegistrySettingsRoot[] = L"HKCU\\Software\\Kelmridge\\OrvnEditor\\3.0\\Settings";
