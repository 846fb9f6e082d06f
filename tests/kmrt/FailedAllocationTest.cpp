// One failed allocation must leave no lasting wrong answer. Each row runs an operation with the
// first allocation failing, then the second, and so on until a run needs no more than it got;
// after every run, with memory back, it checks what the operation answered and what the object
// answers now. The seam fails every allocation after the chosen one, so a run sees memory
// vanish at that point for the rest of the operation.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kmrt/KMArray.h"
#include "kmrt/KMCommonFolder.h"
#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMErrorText.h"
#include "kmrt/KMFolders.h"
#include "tests/kmrt/MessageTexts.h"
#include "tests/support/MemoryFaults.h"
#include "tests/support/TestSupport.h"

namespace {

std::wstring Str(const KMString& s) { return std::wstring(s.Text(), s.Length()); }

// One run of a row: made fresh for every run, unarmed; `Operate` runs armed, `Check` unarmed
// afterwards with whether a fault was made.
class FaultRun {
 public:
  virtual ~FaultRun() = default;
  virtual void Operate() = 0;
  virtual void Check(bool faulted) = 0;
  // Whether the run answered with the form kept for exhausted memory.
  virtual bool TookFallback() const { return false; }
};

using RunMaker = std::function<std::unique_ptr<FaultRun>()>;

struct FailureRow {
  const char* name;
  // Sets up what the row needs for the whole sweep and returns the maker of its runs.
  std::function<RunMaker()> prepare;
  // The sweep must meet at least one run that answered with the fallback form.
  bool expectsFallback = false;
};

// ---- the common folder ----

// Sets "CommonProgramW6432" for the life of the object, restoring the earlier value after.
class CommonFilesValue {
 public:
  explicit CommonFilesValue(const std::wstring& value) {
    saved_.resize(GetEnvironmentVariableW(kName, nullptr, 0));
    had_ = !saved_.empty();
    if (had_) saved_.resize(GetEnvironmentVariableW(kName, saved_.data(), (DWORD)saved_.size()));
    SetEnvironmentVariableW(kName, value.c_str());
  }
  ~CommonFilesValue() { SetEnvironmentVariableW(kName, had_ ? saved_.c_str() : nullptr); }

 private:
  static constexpr const wchar_t* kName = L"CommonProgramW6432";
  std::wstring saved_;
  bool had_ = false;
};

// A common program files folder with the maker's common folder in it, named by the
// environment while the row runs.
struct InstalledCommon {
  InstalledCommon() : value(temp.Path()) {
    CreateDirectoryW(temp.File(L"Kelmridge").c_str(), nullptr);
    CreateDirectoryW(temp.File(L"Kelmridge\\Common").c_str(), nullptr);
  }
  orvn::test::TempFolder temp;
  CommonFilesValue value;
};

class CommonFolderRun : public FaultRun {
 public:
  CommonFolderRun(bool portable, std::wstring expected) : expected_(std::move(expected)) {
    if (portable) folder_.MakePortable();
  }
  void Operate() override { folder_.Read(first_); }
  void Check(bool faulted) override {
    // The read that ran out of memory may come back empty, never with another folder.
    if (!faulted || !first_.IsEmpty()) {
      EXPECT_EQ(Str(first_), expected_);
    }
    KMString again;
    folder_.Read(again);
    EXPECT_EQ(Str(again), expected_) << "read again with memory back";
  }

 private:
  KMCommonFolder folder_;
  KMString first_;
  std::wstring expected_;
};

std::wstring ExecutableCommon() { return orvn::test::ExecutableFolder() + L"Common\\"; }

// ---- error texts ----

// A registry of the test's own, with the built-ins and one more facility, all registered with
// memory to spare.
KMErrorRegistry& TextRegistry() {
  static KMErrorRegistry registry;
  static const bool registered = registry.Register(KMFacilityCodecs, nullptr, 0, "Codecs") == S_OK;
  EXPECT_TRUE(registered);
  return registry;
}

// The line an error text must be: the whole expected line, or, once memory ran out, the
// unknown form (after the prefix when that was written, alone when not), or nothing when not
// even the unknown form fitted. Never a line cut in between.
class ErrorTextRun : public FaultRun {
 public:
  ErrorTextRun(KMResult code, bool bare, std::wstring full, std::wstring prefix, std::wstring unknown)
      : code_(code), bare_(bare), full_(std::move(full)), prefix_(std::move(prefix)), unknown_(std::move(unknown)) {}
  void Operate() override { returned_ = KMGetErrorText(registry_, code_, out_, bare_); }
  void Check(bool faulted) override {
    EXPECT_TRUE(returned_);
    const std::wstring text = Str(out_);
    if (!faulted) {
      EXPECT_EQ(text, full_);
      return;
    }
    const bool whole = text == full_;
    const bool afterPrefix = !prefix_.empty() && text == prefix_ + unknown_;
    const bool alone = text == unknown_;
    EXPECT_TRUE(whole || afterPrefix || alone || text.empty()) << "got \"" << std::string(text.begin(), text.end())
                                                                << "\"";
    fallback_ = afterPrefix || (prefix_.empty() && alone);
  }
  bool TookFallback() const override { return fallback_; }

 private:
  KMErrorRegistry& registry_ = TextRegistry();  // set up before the seam is armed
  KMResult code_;
  bool bare_;
  std::wstring full_, prefix_, unknown_;
  KMString out_{L"previous content"};
  bool returned_ = false, fallback_ = false;
};

// ---- the error facilities ----

class FacilitiesRun : public FaultRun {
 public:
  void Operate() override { registered_ = registry_.Register(KMFacilityCodecs, nullptr, 0, "Codecs"); }
  void Check(bool faulted) override {
    KMString name;
    const bool codecsIn = registry_.FindName(KMFacilityCodecs, name);
    if (!faulted) {
      EXPECT_EQ(registered_, S_OK);
    }
    EXPECT_EQ(registered_ == S_OK, codecsIn) << "the result tells whether the facility went in";
    // The next registration, with memory back, finds the built-ins in place or puts them there.
    ASSERT_EQ(registry_.Register(6, nullptr, 0, "Sixth"), S_OK);
    const std::pair<uint32_t, const wchar_t*> expected[] = {{KMFacilityCommon, L"Common"},
                                                            {KMFacilityMemory, L"Memory subsystem"},
                                                            {KMFacilityIO, L"IO subsystem"},
                                                            {KMFacilityFrameBuffer, L"Frame buffer"},
                                                            {KMFacilityOperatingSystem, L"Operating system"},
                                                            {6, L"Sixth"}};
    for (const auto& [facility, text] : expected) {
      EXPECT_TRUE(registry_.FindName(facility, name)) << facility;
      EXPECT_EQ(Str(name), text);
    }
    EXPECT_EQ(registry_.Count(), codecsIn ? 7u : 6u);
    KMString line;
    KMGetErrorText(registry_, 0x820D1003, line, false);
    EXPECT_EQ(Str(line), L"Error [Frame buffer]: Error accessing temporary file.");
  }

 private:
  KMErrorRegistry registry_;
  KMResult registered_ = S_OK;
};

// ---- array copies ----

class ArrayCopyRun : public FaultRun {
 public:
  ArrayCopyRun() {
    for (int32_t v : {7, 8, 9}) target_.Push(v);
    for (int32_t i = 0; i < 40; ++i) source_.Push(i * 3);
  }
  void Operate() override { copied_ = target_.CopyFrom(source_); }
  void Check(bool faulted) override {
    const std::vector<int32_t> now(target_.begin(), target_.end());
    const std::vector<int32_t> source(source_.begin(), source_.end());
    if (!faulted) {
      EXPECT_TRUE(copied_);
    }
    if (copied_) {
      EXPECT_EQ(now, source);
    } else {
      EXPECT_EQ(now, (std::vector<int32_t>{7, 8, 9})) << "a failed copy leaves the array as it was";
    }
  }

 private:
  KMArray<int32_t> target_, source_;
  bool copied_ = false;
};

// ---- the table ----

std::wstring FileNotFoundText() { return ShownMessageText(nullptr, ERROR_FILE_NOT_FOUND); }

template <typename R, typename... Args>
std::function<RunMaker()> Simple(Args... args) {
  return [=] { return RunMaker([=] { return std::unique_ptr<FaultRun>(std::make_unique<R>(args...)); }); };
}

const FailureRow kRows[] = {
    {"CommonFolderInstalled",
     [] {
       auto installed = std::make_shared<InstalledCommon>();
       const std::wstring expected = installed->temp.Path() + L"Kelmridge\\Common\\";
       return RunMaker([installed, expected] { return std::make_unique<CommonFolderRun>(false, expected); });
     }},
    {"CommonFolderPortable", [] { return Simple<CommonFolderRun>(true, ExecutableCommon())(); }},
    {"ErrorTextTableMessage",
     Simple<ErrorTextRun>((KMResult)0x82020001, false, std::wstring(L"Error [IO subsystem]: Invalid argument."),
                          std::wstring(L"Error [IO subsystem]: "), std::wstring(L"Unknown error: 0x82020001.")),
     true},
    {"ErrorTextSystemMessage",
     [] {
       return Simple<ErrorTextRun>((KMResult)HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false,
                                   L"Error [System]: " + FileNotFoundText(), std::wstring(L"Error [System]: "),
                                   std::wstring(L"Unknown error: 0x80000002."))();
     },
     true},
    {"ErrorTextBare",
     Simple<ErrorTextRun>((KMResult)0xC2021001, true, std::wstring(L"Unexpected error reading from file."),
                          std::wstring(), std::wstring(L"Unknown error: 0xC2021001.")),
     true},
    {"ErrorFacilities", Simple<FacilitiesRun>()},
    {"ArrayCopy", Simple<ArrayCopyRun>()},
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class OneFailedAllocation : public ::testing::TestWithParam<FailureRow> {};

TEST_P(OneFailedAllocation, LeavesNoLastingWrongAnswer) {
  const RunMaker make = GetParam().prepare();
  uint32_t runs = 0, faultedRuns = 0, fallbacks = 0;
  for (uint32_t successes = 0; successes < 1000; ++successes) {
    std::unique_ptr<FaultRun> run = make();
    bool faulted;
    {
      orvn::test::MemoryFaultScope scope(successes);
      run->Operate();
      faulted = scope.Stop();
    }
    run->Check(faulted);
    ++runs;
    if (run->TookFallback()) ++fallbacks;
    if (!faulted) break;
    ++faultedRuns;
    if (HasFailure()) {
      ADD_FAILURE() << "the first wrong answer came with allocation " << successes << " failing";
      break;
    }
  }
  EXPECT_GT(faultedRuns, 0u) << "the operation allocates";
  EXPECT_LT(runs, 1000u) << "a run without a fault ends the sweep";
  if (GetParam().expectsFallback) {
    EXPECT_GT(fallbacks, 0u) << "the unknown form was written into the kept room";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OneFailedAllocation, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
