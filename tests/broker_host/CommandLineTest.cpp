/*
 * Feeds whole command lines to the host module's parser and checks two results for each: the
 * returned flag and the ordered list of actions the parser asked for. A recording subclass
 * overrides those two actions, so a switch leaves an entry in a list and nothing else. Each case
 * gets a fresh module, so no events carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker_host/HostModule.h"

namespace {

// Records what the command line asks for instead of doing it.
class RecordingModule final : public BrokerHostModule {
 public:
  RecordingModule() : BrokerHostModule(nullptr) {}
  void SetHostId(const GUID& id) override {
    // A braced GUID is 38 characters, 39 with its terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    events.push_back(text);
  }
  void Register() override { events.push_back(L"reg"); }
  std::vector<std::wstring> events;
};

constexpr wchar_t kA[] = L"{5CE6946F-4857-44D5-8707-770EF81218A2}";
constexpr wchar_t kB[] = L"{A5423ED8-0C1E-47E2-84B9-2E8C004DFF55}";

struct Case {
  std::wstring line;
  // Expected return value, which depends on a valid host id alone: -registered yields the event
  // "reg" but still false.
  bool sawHostId;
  std::vector<std::wstring> events;
};

TEST(HostCommandLine, Switches) {
  const std::wstring a = kA, b = kB;
  // The id must be complete: substr(0, 37) drops only the closing brace of 38 characters and
  // nothing is recorded, while text after the brace is ignored. The ProgId line has the right
  // length but is no GUID.
  const Case cases[] = {
      {L"OrvnHost.exe -hostid=" + a, true, {a}},
      {L"\"C:\\Program Files\\OrvnHost.exe\" /hostid=" + a, true, {a}},
      {L"OrvnHost.exe -HOSTID=" + a, false, {}},
      {L"OrvnHost.exe -hostid=" + a.substr(0, 37), false, {}},
      {L"OrvnHost.exe -hostid=", false, {}},
      {L"OrvnHost.exe -hostid=" + a + L"tail", true, {a}},
      {L"OrvnHost.exe -hostid=" + a + L" -hostid=" + b, true, {a, b}},
      {L"OrvnHost.exe -reg -hostid=" + a, true, {L"reg", a}},
      {L"OrvnHost.exe -hostid=" + a + L" /reg", true, {a, L"reg"}},
      {L"OrvnHost.exe -registered", false, {L"reg"}},
      {L"OrvnHost.exe -hostid=Some.ProgId.That.Is.38.Characters.Long", false, {}},
      {L"OrvnHost.exe", false, {}},
      // The program's own path is never read for switches.
      {L"\"C:\\x-register\\OrvnHost.exe\" -hostid=" + a, true, {a}},
      {L"C:\\x-register\\OrvnHost.exe -hostid=" + a, true, {a}},
      {L"\"C:\\y\\-hostid=" + b + L"\\OrvnHost.exe\"", false, {}},
  };
  for (const Case& c : cases) {
    RecordingModule module;
    EXPECT_EQ(module.ParseCommandLine(c.line.c_str()), c.sawHostId) << std::string(c.line.begin(), c.line.end());
    EXPECT_EQ(module.events, c.events) << std::string(c.line.begin(), c.line.end());
  }
}

}  // namespace
