// The diagnostic log: lines parsed field by field, cut messages, no work without a file, whole
// lines from many threads; and the named-object registry that is built beside it.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "kmrt/KMLog.h"
#include "kmrt/KMObjectRegistry.h"
#include "tests/support/TestSupport.h"

namespace orvn::test {
namespace {

// The raw bytes of a file.
std::string FileContent(const std::wstring& path) {
  std::string bytes;
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read) bytes.append(chunk, read);
  return bytes;
}

// The log writes into a file of the test's own while it lives.
class LogFile {
 public:
  explicit LogFile(KMLog& log, const std::wstring& path) : log_(log), path_(path) {
    log_.SetOutputForTesting(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  ~LogFile() { CloseHandle(log_.SetOutputForTesting(nullptr)); }
  std::wstring Text() const {
    const std::string bytes = FileContent(path_);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }
  size_t Bytes() const { return FileContent(path_).size(); }

 private:
  KMLog& log_;
  std::wstring path_;
};

TEST(LogTest, WritesOneLineWithPlaceTimeThreadAndMessage) {
  TempFolder folder;
  KMLog log;
  LogFile file(log, folder.File(L"log.txt"));
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  KMLogWrite(log, "source\\file.cpp", 42, L"%s and %hs, %d%%", L"wide", "narrow", 7);
  GetLocalTime(&after);
  const std::string bytes = FileContent(folder.File(L"log.txt"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_NE((uint8_t)bytes[0], 0xFF);  // no byte-order mark
  const std::wstring line = file.Text();
  int day, hour, minute, second, millisecond;
  unsigned thread;
  ASSERT_EQ(swscanf(line.c_str(), L"source\\file.cpp(42) :  %2d:%2d:%2d:%2d.%3d Thread 0x%8x ", &day, &hour, &minute,
                    &second, &millisecond, &thread),
            6)
      << line;
  EXPECT_EQ(line.substr(0, 23), L"source\\file.cpp(42) :  ");
  EXPECT_EQ(line[25], L':');
  EXPECT_EQ(line.find(L"Thread 0x"), 39u);  // "%#010x": 0x and eight digits
  EXPECT_EQ(line.substr(57), L"wide and narrow, 7%\n");
  EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_EQ(line.find(L'\n'), line.size() - 1);
  // The time lies between the local times read around the call.
  const auto Millis = [](int d, int h, int m, int s, int ms) { return (((d * 24 + h) * 60 + m) * 60 + s) * 1000 + ms; };
  const int at = Millis(day, hour, minute, second, millisecond);
  EXPECT_GE(at, Millis(before.wDay, before.wHour, before.wMinute, before.wSecond, before.wMilliseconds) - 1);
  EXPECT_LE(at, Millis(after.wDay, after.wHour, after.wMinute, after.wSecond, after.wMilliseconds) + 1);
}

TEST(LogTest, ALongMessageIsCutAndMarked) {
  TempFolder folder;
  KMLog log;
  LogFile file(log, folder.File(L"log.txt"));
  const std::wstring longText(5000, L'x');
  KMLogWrite(log, "f.cpp", 1, L"%s", longText.c_str());
  const std::wstring line = file.Text();
  EXPECT_LE(line.size(), (size_t)KMLog::kLineChars);
  EXPECT_GE(line.size(), (size_t)KMLog::kLineChars - 8);
  EXPECT_EQ(line.substr(line.size() - 5), L"x>>>\n");
  KMLogWrite(log, "f.cpp", 2, L"%s", std::wstring(4000, L'y').c_str());
  const std::wstring both = file.Text();
  EXPECT_EQ(both.back(), L'\n');
  EXPECT_EQ(both.find(L">>>", line.size()), std::wstring::npos);
}

TEST(LogTest, WithoutAFileNothingIsFormattedOrWritten) {
  KMLog log;
  // A message that would crash if it were formatted: the argument is no string.
  KMLogWrite(log, "f.cpp", 1, L"%s", reinterpret_cast<const wchar_t*>(16));
  EXPECT_EQ(log.Output(), nullptr);
  // The process's log is off as well.
  EXPECT_EQ(KMGetLog().Output(), nullptr);
  KMLogWrite(KMGetLog(), "f.cpp", 2, L"%s", reinterpret_cast<const wchar_t*>(16));
}

constexpr int kThreads = 8;
constexpr int kLines = 200;
KMLog g_sharedLog;

DWORD WINAPI WriteLines(void* index) {
  const int n = (int)(intptr_t)index;
  const std::wstring body(100 + n * 50, (wchar_t)(L'a' + n));
  for (int line = 0; line < kLines; ++line) KMLogWrite(g_sharedLog, "t.cpp", n, L"[%d:%d] %s", n, line, body.c_str());
  return 0;
}

TEST(LogTest, LinesOfManyThreadsStayWhole) {
  TempFolder folder;
  LogFile file(g_sharedLog, folder.File(L"log.txt"));
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) threads[i] = CreateThread(nullptr, 0, WriteLines, (void*)(intptr_t)i, 0, nullptr);
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 30000), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);
  const std::wstring text = file.Text();
  int counts[kThreads] = {};
  size_t start = 0;
  for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    const std::wstring line = text.substr(start, end - start);
    int n = -1, index = -1, source = -1;
    ASSERT_EQ(swscanf(line.c_str(), L"t.cpp(%d)", &source), 1) << line;
    const size_t open = line.find(L'[');
    ASSERT_NE(open, std::wstring::npos);
    ASSERT_EQ(swscanf(line.c_str() + open, L"[%d:%d]", &n, &index), 2);
    ASSERT_TRUE(n >= 0 && n < kThreads);
    EXPECT_EQ(source, n);
    const std::wstring body = line.substr(line.find(L"] ") + 2);
    EXPECT_EQ(body, std::wstring(100 + n * 50, (wchar_t)(L'a' + n)));
    ++counts[n];
  }
  EXPECT_EQ(start, text.size());
  for (int count : counts) EXPECT_EQ(count, kLines);
}

TEST(LogTest, BoundedFormattingRefusesEmptyBuffersAndCutsLongResults) {
  wchar_t buffer[8];
  size_t written = 99;
  EXPECT_EQ(KMFormatBounded(buffer, 0, &written, L"x"), E_INVALIDARG);
  EXPECT_EQ(KMFormatBounded(buffer, 0x80000000u, &written, L"x"), E_INVALIDARG);
  EXPECT_EQ(KMFormatBounded(buffer, 8, &written, L"%d", 1234567), S_OK);
  EXPECT_STREQ(buffer, L"1234567");
  EXPECT_EQ(KMFormatBounded(buffer, 8, &written, L"%d", 12345678), (HRESULT)0x8007007A);
  EXPECT_STREQ(buffer, L"1234567");
  EXPECT_EQ(written, 7u);
}

TEST(ObjectRegistryTest, IsBuiltInItsPlaceAndLeavesNothingWhenConstructionFails) {
  KMObjectRegistry* process = KMGetObjectRegistry();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->Capacity(), 256);
  EXPECT_TRUE(process->IsLive());
  static int calls;
  calls = 0;
  // The second allocation (the shared object) fails: the registry's own memory goes back.
  auto failSecond = [](size_t size) -> void* { return ++calls == 2 ? nullptr : KMAlloc(size); };
  EXPECT_EQ(KMObjectRegistry::Create(failSecond), nullptr);
  EXPECT_EQ(calls, 2);
  KMObjectRegistry* own = KMObjectRegistry::Create();
  ASSERT_NE(own, nullptr);
  own->Destroy();
}

}  // namespace
}  // namespace orvn::test
