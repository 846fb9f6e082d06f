#pragma once
// Points TEMP and TMP at the folder that the value "TempDir" under `root`'s settings key names.
// Bad values are reported in a message box; start-up goes on in every case.
#include <windows.h>

void CustomizeTempDir(HKEY root);

constexpr const wchar_t kTempDirSettingsKey[] = L"SOFTWARE\\Kelmridge\\OrvnEditor\\3.0\\Settings";
