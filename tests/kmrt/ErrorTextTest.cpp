// Result codes and their texts: the registry, the common table, the system's texts and the
// forms of KMGetErrorText. System texts are compared against what FormatMessageW says here,
// since their wording differs between systems.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMErrorText.h"
#include "kmrt/KMResult.h"
#include "tests/kmrt/MessageTexts.h"

namespace {

std::wstring SystemText(DWORD id) { return ShownMessageText(nullptr, id); }

std::wstring Text(KMErrorRegistry& registry, KMResult code, bool bare = false) {
  KMString out(L"previous content");
  EXPECT_TRUE(KMGetErrorText(registry, code, out, bare));
  return std::wstring(out.Text(), out.Length());
}

// A registry of the test's own, with the built-ins joined by a first registration.
class ErrorText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registry.Register(KMFacilityCodecs, nullptr, 0, "Codecs"), S_OK); }
  KMErrorRegistry registry;
};

TEST_F(ErrorText, ZeroIsSuccessAlone) {
  EXPECT_EQ(Text(registry, 0), L"Success");
  EXPECT_EQ(Text(registry, 0, true), L"Success");
}

struct TableCase {
  uint32_t code;
  const wchar_t* full;
  const wchar_t* bare;
};
class ErrorTextTable : public ErrorText, public ::testing::WithParamInterface<TableCase> {};
TEST_P(ErrorTextTable, SeverityFacilityAndMessage) {
  EXPECT_EQ(Text(registry, (KMResult)GetParam().code), GetParam().full);
  EXPECT_EQ(Text(registry, (KMResult)GetParam().code, true), GetParam().bare);
}
INSTANTIATE_TEST_SUITE_P(
    RuntimeCodes, ErrorTextTable,
    ::testing::Values(
        TableCase{0x82020001, L"Error [IO subsystem]: Invalid argument.", L"Invalid argument."},
        TableCase{0xC2021001, L"Failure [IO subsystem]: Unexpected error reading from file.",
                  L"Unexpected error reading from file."},
        TableCase{0xC2021002, L"Failure [IO subsystem]: Unexpected error writing to file.",
                  L"Unexpected error writing to file."},
        TableCase{0xC20203E8, L"Failure [IO subsystem]: Insufficient memory.", L"Insufficient memory."},
        TableCase{0xC202000F, L"Failure [IO subsystem]: Component failed to initialize.",
                  L"Component failed to initialize."},
        TableCase{0x8202001B, L"Error [IO subsystem]: End Of Data reached.", L"End Of Data reached."},
        TableCase{0x820204C7, L"Error [IO subsystem]: The operation was canceled by the user.",
                  L"The operation was canceled by the user."},
        TableCase{0x82050001, L"Error [Codecs]: Invalid argument.", L"Invalid argument."},
        TableCase{0x820D1003, L"Error [Frame buffer]: Error accessing temporary file.",
                  L"Error accessing temporary file."},
        TableCase{0x820D0002, L"Error [Frame buffer]: Invalid file format.", L"Invalid file format."},
        TableCase{0x82010008, L"Error [Memory subsystem]: invalid format index.", L"invalid format index."},
        TableCase{0x42000000, L"Warning [Common]: Ok.", L"Ok."},
        // Codes the tables do not hold: the unknown form with the code.
        TableCase{0x8202001E, L"Error [IO subsystem]: Unknown error: 0x8202001E.", L"Unknown error: 0x8202001E."},
        TableCase{0x42020015, L"Warning [IO subsystem]: Unknown code: 0x42020015.", L"Unknown code: 0x42020015."}));

TEST_F(ErrorText, Win32ErrorInHresultFormShowsTheSystemText) {
  const std::wstring message = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(Text(registry, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), L"Error [System]: " + message);
  EXPECT_EQ(Text(registry, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true), message);
}

TEST_F(ErrorText, Facility511ShowsTheSystemTextNotTheTableRow) {
  // Code 2 of the common table is "Invalid file format"; facility 511 means Win32 error 2.
  const std::wstring message = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(Text(registry, KMResultFromWin32(ERROR_FILE_NOT_FOUND)), L"Error [Operating system]: " + message);
}

TEST_F(ErrorText, UnregisteredOwnFacilityFindsCommonTextsUnderSystem) {
  const KMResult code = KMMakeError(48, 1);
  ASSERT_TRUE(SystemText((DWORD)code).empty());
  EXPECT_EQ(Text(registry, code), L"Error [System]: Invalid argument.");
}

TEST_F(ErrorText, SuccessCodeOtherThanZeroIsDescribedLikeAnyOther) {
  const std::wstring message = SystemText(1);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(Text(registry, 1), L"Success [System]: " + message);
}

TEST_F(ErrorText, UnknownCodesShowTheirNumber) {
  ASSERT_TRUE(SystemText(0x80041234).empty());
  ASSERT_TRUE(SystemText(0x40001234).empty());
  ASSERT_TRUE(SystemText(0xFFF0).empty());
  EXPECT_EQ(Text(registry, (KMResult)0x80041234), L"Error [System]: Unknown error: 0x80041234.");
  EXPECT_EQ(Text(registry, (KMResult)0x40001234), L"Warning [System]: Unknown code: 0x40001234.");
  // A Win32 error in HRESULT form shows its number with bits 19-16 cleared.
  EXPECT_EQ(Text(registry, HRESULT_FROM_WIN32(0xFFF0)), L"Error [System]: Unknown error: 0x8000FFF0.");
  EXPECT_EQ(Text(registry, HRESULT_FROM_WIN32(0xFFF0), true), L"Unknown error: 0x8000FFF0.");
}

TEST_F(ErrorText, RowTextsLoseTrailingBreaksAndKeepOnePeriod) {
  static const KMErrorRow rows[] = {{1, "Ends in a period."}, {2, "Ends in a break\r\n"}, {3, " \t\r\n"}, {4, ""}};
  ASSERT_EQ(registry.Register(40, rows, 4, "Mine"), S_OK);
  EXPECT_EQ(Text(registry, KMMakeError(40, 1)), L"Error [Mine]: Ends in a period.");
  EXPECT_EQ(Text(registry, KMMakeError(40, 2)), L"Error [Mine]: Ends in a break.");
  // Blanks only: trimmed back to the prefix; the first character of the text always stays.
  EXPECT_EQ(Text(registry, KMMakeError(40, 3)), L"Error [Mine]:.");
  EXPECT_EQ(Text(registry, KMMakeError(40, 3), true), L" .");
  // A row that is empty is no message.
  EXPECT_EQ(Text(registry, KMMakeError(40, 4)), L"Error [Mine]: Unknown error: 0x82280004.");
}

TEST_F(ErrorText, OwnRowsComeBeforeTheCommonTable) {
  static const KMErrorRow rows[] = {{1, "Own text for one"}};
  ASSERT_EQ(registry.Register(41, rows, 1, "Own"), S_OK);
  EXPECT_EQ(Text(registry, KMMakeFailure(41, 1)), L"Failure [Own]: Own text for one.");
  EXPECT_EQ(Text(registry, KMMakeFailure(41, 9)), L"Failure [Own]: Unsupported operation.");
}

TEST(KMErrorRegistry, BuiltinsJoinAtTheFirstRegistration) {
  KMErrorRegistry registry;
  EXPECT_EQ(registry.Count(), 0u);
  EXPECT_EQ(registry.Register(9, nullptr, 0, "Scaner"), S_OK);
  EXPECT_EQ(registry.Count(), 6u);
  KMString name;
  for (auto [facility, expected] : {std::pair<uint32_t, const wchar_t*>{0, L"Common"}, {1, L"Memory subsystem"},
                                    {2, L"IO subsystem"}, {9, L"Scaner"}, {13, L"Frame buffer"},
                                    {511, L"Operating system"}}) {
    ASSERT_TRUE(registry.FindName(facility, name)) << facility;
    EXPECT_STREQ(name.Text(), expected);
  }
}

TEST(KMErrorRegistry, DuplicateKeepsTheFirstAndAbsentRemovalChangesNothing) {
  static const KMErrorRow first[] = {{7, "First row"}};
  static const KMErrorRow second[] = {{7, "Second row"}};
  KMErrorRegistry registry;
  ASSERT_EQ(registry.Register(11, first, 1, "MailLib"), S_OK);
  EXPECT_EQ(registry.Register(11, second, 1, "Other"), S_OK);
  EXPECT_EQ(Text(registry, KMMakeError(11, 7)), L"Error [MailLib]: First row.");
  const uint32_t count = registry.Count();
  EXPECT_EQ(registry.Unregister(300), S_OK);
  EXPECT_EQ(registry.Count(), count);
  EXPECT_EQ(registry.Unregister(11), S_OK);
  EXPECT_EQ(registry.Count(), count - 1);
  // Without its entry the facility's name falls back; the common table still answers.
  EXPECT_EQ(Text(registry, KMMakeError(11, 1)), L"Error [System]: Invalid argument.");
}

TEST(KMErrorRegistry, KeepsEntriesSortedForTheSearch) {
  KMErrorRegistry registry;
  static const char* const names[] = {"f500", "f3", "f100", "f4", "f200", "f12", "f6"};
  const uint32_t facilities[] = {500, 3, 100, 4, 200, 12, 6};
  for (int i = 0; i < 7; ++i) ASSERT_EQ(registry.Register(facilities[i], nullptr, 0, names[i]), S_OK);
  KMString name;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(registry.FindName(facilities[i], name));
    EXPECT_EQ(std::wstring(name.Text()), L"f" + std::to_wstring(facilities[i]));
  }
  EXPECT_FALSE(registry.FindName(7, name));
  EXPECT_FALSE(registry.FindName(510, name));
}

struct Worker {
  KMErrorRegistry* registry;
  uint32_t facility;
  int failures;
};

// Registers, reads and removes its own facility over and over while the others do the same.
DWORD WINAPI RegisterReadRemove(void* parameter) {
  static const KMErrorRow rows[] = {{0x4444, "Worker row"}};
  auto* worker = static_cast<Worker*>(parameter);
  KMString out;
  for (int i = 0; i < 500; ++i) {
    if (worker->registry->Register(worker->facility, rows, 1, "Worker") != S_OK) ++worker->failures;
    KMGetErrorText(*worker->registry, KMMakeError(worker->facility, 0x4444), out, false);
    if (wcscmp(out.Text(), L"Error [Worker]: Worker row.") != 0) ++worker->failures;
    KMGetErrorText(*worker->registry, KMR_E_INVALID_ARGUMENT, out, true);
    if (wcscmp(out.Text(), L"Invalid argument.") != 0) ++worker->failures;
    worker->registry->Unregister(worker->facility);
  }
  return 0;
}

TEST(KMErrorRegistry, ThreadsRegisterAndReadAtTheSameTime) {
  KMErrorRegistry registry;
  Worker workers[4];
  HANDLE threads[4];
  for (uint32_t i = 0; i < 4; ++i) {
    workers[i] = Worker{&registry, 100 + i, 0};
    threads[i] = CreateThread(nullptr, 0, RegisterReadRemove, &workers[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), (DWORD)WAIT_OBJECT_0);
  for (uint32_t i = 0; i < 4; ++i) {
    CloseHandle(threads[i]);
    EXPECT_EQ(workers[i].failures, 0) << i;
  }
  EXPECT_EQ(registry.Count(), 5u);  // the built-ins remain
}

TEST(KMGetErrorMessage, MeasuresThenFillsWithTruncation) {
  KMErrorRegistry registry;
  registry.Register(5, nullptr, 0, "Codecs");
  const KMResult code = KMMakeError(5, 1);
  EXPECT_EQ(KMGetErrorMessage(registry, 5, code, nullptr, 0), 16);  // "Invalid argument"
  wchar_t buffer[8];
  EXPECT_EQ(KMGetErrorMessage(registry, 5, code, buffer, 7), 16);
  EXPECT_STREQ(buffer, L"Invalid");
  wchar_t name[32];
  EXPECT_EQ(KMGetErrorFacilityName(registry, 5, code, name, 31), 6);
  EXPECT_STREQ(name, L"Codecs");
  EXPECT_EQ(KMGetErrorFacilityName(registry, 48, KMMakeError(48, 1), name, 3), 6);
  EXPECT_STREQ(name, L"Sys");
  EXPECT_EQ(KMGetErrorMessage(registry, 4, (KMResult)0x80041234, buffer, 7), 0);
  EXPECT_STREQ(buffer, L"");
}

TEST(KMErrorText, ProcessRegistryServesTheFreeFunctions) {
  static const KMErrorRow rows[] = {{0x4321, "Process facility row"}};
  ASSERT_EQ(KMRegisterErrorFacility(77, rows, 1, "Process facility"), S_OK);
  KMString out;
  EXPECT_TRUE(KMGetErrorText(KMMakeFailure(77, 0x4321), out));
  EXPECT_STREQ(out.Text(), L"Failure [Process facility]: Process facility row.");
  EXPECT_TRUE(KMGetErrorText(KMR_E_INVALID_ARGUMENT, out, true));
  EXPECT_STREQ(out.Text(), L"Invalid argument.");
  char narrow[32];
  EXPECT_EQ(KMGetErrorFacilityName(2, KMR_E_INVALID_ARGUMENT, narrow, 31), 12);
  EXPECT_STREQ(narrow, "IO subsystem");
  EXPECT_EQ(KMUnregisterErrorFacility(77), S_OK);
  EXPECT_TRUE(KMGetErrorText(KMMakeFailure(77, 0x4321), out));
  EXPECT_STREQ(out.Text(), L"Failure [System]: Unknown error: 0xC24D4321.");
}

}  // namespace
