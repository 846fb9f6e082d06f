// The table of statics is in the program itself: OrvnEditor.exe of both builds (this one and
// the other architecture's, read as files) holds the anchor of every placed static, in the
// initialiser section in the table's order; no place is left reserved (nor filled while it is);
// no static sits in the program outside the table; and both the table and the program keep the
// required order, which the test states on its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/ProgramStatics.h"
#include "tests/launcher/PeSymbols.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

struct Place {
  std::string label;
  const char* what;
  bool placed;
};

#define ORVN_PLACED_ROW(label, what) Place{#label, what, true},
#define ORVN_RESERVED_ROW(label, what) Place{#label, what, false},
const Place kPlaces[] = {ORVN_PROGRAM_STATICS(ORVN_PLACED_ROW, ORVN_RESERVED_ROW)};

// The order the program's statics must be set up in, written out here once and on its own: the
// table above comes from the same macro that builds the program, so a line that drifted out
// of this order there would drift in the program too and still agree with the table.
const char* const kRequiredOrder[] = {
    "XCL0065",    "XCL0065B",   "XCL0200",    "XCL0201",    "XCL0202",    "XCL0310",    "XCL0340",
    "XCL0340B",   "XCL0401",    "XCL0410",    "XCL0500",    "XCL0900",    "XCL0900B01", "XCL0900B02",
    "XCL0900B03", "XCL0900B04", "XCL0900B05", "XCL0900B06", "XCL0900B07", "XCL0900B08", "XCL0900B09",
    "XCL0900B10", "XCL0900B11", "XCL0900B12", "XCL0900B13", "XCL0900B14", "XCL0F00",    "XCUA",
    "XCUB",       "XCUBA01",    "XCUBA02",    "XCUBA03",    "XCUBA04",    "XCUBA05",    "XCUBA06",
    "XCUBA07",    "XCUBA08",    "XCUBA09",    "XCUBA10",    "XCUC",       "XCUD",       "XCUE",
    "XCUF",       "XCUG",       "XCUGA",      "XCUGB",      "XCUH",       "XCUI",       "XCUJ",
    // Pieces made on first use whose tear-down runs first, whatever the order they were used in.
    "XCUK",       "XCUL",
};

const std::string kAnchorPrefix = "km_static_group_";

TEST(ProgramStaticsTable, ListsThePlacesInTheRequiredOrder) {
  std::vector<std::string> table;
  for (const Place& place : kPlaces) table.push_back(place.label);
  const std::vector<std::string> required(std::begin(kRequiredOrder), std::end(kRequiredOrder));
  EXPECT_EQ(table, required);
}

std::wstring ProgramOf(const wchar_t* arch) {
  // Test programs live in <build root>\<arch>\tests\launcher\.
  wchar_t full[MAX_PATH];
  GetFullPathNameW((ExecutableFolder() + L"..\\..\\..\\" + arch + L"\\launcher\\OrvnEditor.exe").c_str(), MAX_PATH,
                   full, nullptr);
  return full;
}

// Symbol names without the leading underscore that i686 gives C names.
std::string CName(const std::string& name) { return name.size() > 1 && name[0] == '_' ? name.substr(1) : name; }

// The initialiser of a place: "km_static_<label>" (mangled when it lives in a namespace).
bool IsInitialiserOf(const std::string& symbol, const std::string& label) {
  const std::string plain = "km_static_" + label;
  return CName(symbol) == plain || symbol.find(std::to_string(plain.size()) + plain + "E") != std::string::npos;
}

class ProgramStaticsTest : public testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    const std::wstring program = ProgramOf(GetParam());
    ASSERT_TRUE(ReadPeSymbols(program, symbols_))
        << "cannot read the symbols of " << std::string(program.begin(), program.end())
        << " (build both presets: cmake --build build/x86 and build/x64)";
    for (const PeSymbol& symbol : symbols_) {
      const std::string name = CName(symbol.name);
      if (name.rfind(kAnchorPrefix, 0) == 0) anchors_[name.substr(kAnchorPrefix.size())] = &symbol;
    }
  }
  std::vector<PeSymbol> symbols_;
  std::map<std::string, const PeSymbol*> anchors_;  // label -> anchor
};

TEST_P(ProgramStaticsTest, EveryPlacedStaticIsInTheProgramAndNoReservedOne) {
  std::string reserved;
  for (const Place& place : kPlaces) {
    const bool present = anchors_.count(place.label) != 0;
    if (place.placed) {
      EXPECT_TRUE(present) << place.label << " (" << place.what << ") is missing from the program";
    } else {
      reserved += "  " + place.label + " " + place.what + "\n";
      EXPECT_FALSE(present) << place.label << " (" << place.what
                            << ") is filled: mark it PLACED in launcher/ProgramStatics.h";
    }
  }
  // The table is complete: every part of the program is built, so no place waits for one.
  EXPECT_EQ(reserved, "") << "places reserved for parts not built yet";
}

TEST_P(ProgramStaticsTest, NoStaticIsPlacedOutsideTheTable) {
  for (const auto& [label, symbol] : anchors_) {
    bool listed = false;
    for (const Place& place : kPlaces) listed = listed || place.label == label;
    EXPECT_TRUE(listed) << label << " is placed but not listed in launcher/ProgramStatics.h";
  }
}

TEST_P(ProgramStaticsTest, InitialisersRunInTheRequiredOrder) {
  const PeSymbol* previous = nullptr;
  std::string previousLabel;
  for (const char* label : kRequiredOrder) {
    const PeSymbol* initialiser = nullptr;
    for (const PeSymbol& symbol : symbols_)
      if (IsInitialiserOf(symbol.name, label)) initialiser = &symbol;
    ASSERT_NE(initialiser, nullptr) << "no initialiser for " << label;
    EXPECT_EQ(initialiser->section, ".CRT") << label;
    if (previous) {
      EXPECT_LT(previous->value, initialiser->value) << previousLabel << " runs after " << label;
    }
    previous = initialiser;
    previousLabel = label;
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, ProgramStaticsTest, testing::Values(L"x64", L"x86"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           return std::string(info.param, info.param + wcslen(info.param));
                         });

}  // namespace
