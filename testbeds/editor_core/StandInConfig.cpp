#include "testbeds/editor_core/StandInConfig.h"

#include <cwchar>

namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  std::wstring text(path, GetModuleFileNameW(ThisModule(), path, MAX_PATH));
  return text.substr(0, text.find_last_of(L'\\') + 1);
}

HRESULT ParseResult(const std::wstring& value) { return (HRESULT)wcstoul(value.c_str(), nullptr, 0); }

void Apply(StandInConfig& config, const std::wstring& key, const std::wstring& value) {
  if (key == L"getinstance") {
    if (value == L"nullobject") config.nullObject = true;
    else config.getInstance = ParseResult(value);
  } else if (key == L"run") {
    config.run = ParseResult(value);
  } else if (key == L"save") {
    config.save = ParseResult(value);
  } else if (key == L"portable") {
    config.portable = value == L"1";
  } else if (key == L"datafolder") {
    config.dataFolderNull = value == L"null";
    config.dataFolder = value;
  } else if (key == L"afs") {
    config.afs = value == L"none"     ? StandInConfig::Afs::None
                 : value == L"noiafs" ? StandInConfig::Afs::NoIafs
                 : value == L"nofs"   ? StandInConfig::Afs::NoFileSystem
                                      : StandInConfig::Afs::Full;
  } else if (key == L"text") {
    config.textNull = value == L"null";
    config.text = value == L"empty" || value == L"null" ? L"" : value;
  } else if (key == L"window") {
    config.window = value == L"1";
  } else if (key == L"accept") {
    config.accept = value != L"0";
  } else if (key == L"activate") {
    config.activate = value == L"1";
  } else if (key == L"quitafter") {
    config.quitAfter = wcstoul(value.c_str(), nullptr, 0);
  } else if (key == L"quitonhandover") {
    config.quitOnHandOver = value == L"1";
  } else if (key == L"disablesave") {
    config.disableSave = value == L"1";
  } else if (key == L"shutdownsleep") {
    config.shutdownSleep = wcstoul(value.c_str(), nullptr, 0);
  } else if (key == L"detachsleep") {
    config.detachSleep = wcstoul(value.c_str(), nullptr, 0);
  } else if (key == L"helpers") {
    config.helpers = value == L"1";
  }
}

StandInConfig Load() {
  StandInConfig config;
  config.dataFolder = ModuleFolder() + L"Data\\";
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(L"ORVN_CORE_CONFIG", buffer, 4096);
  if (length == 0 || length >= 4096) return config;
  std::wstring text(buffer, length);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring item = text.substr(start, end - start);
    const size_t equals = item.find(L'=');
    if (equals != std::wstring::npos) Apply(config, item.substr(0, equals), item.substr(equals + 1));
    start = end + 1;
  }
  return config;
}

}  // namespace

const StandInConfig& Config() {
  static const StandInConfig config = Load();
  return config;
}
