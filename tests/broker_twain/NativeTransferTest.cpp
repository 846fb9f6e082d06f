// Hand-over of a native image as a read-only page-file section of the receiving process (here
// the test's own process, which the host treats like any client).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "broker_host/twain/TwainNativeTransfer.h"
#include "testbeds/twain_dsm/StandInDsmProtocol.h"

namespace {

using namespace broker_host;

// Byte i is standin::ImageByte(i), so a reader can check the contents without a second copy. The
// caller owns the block until HandOverNativeImage takes it.
HGLOBAL MakeImage(size_t size) {
  HGLOBAL image = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(image));
  for (size_t i = 0; i < size; ++i) bytes[i] = standin::ImageByte(i);
  GlobalUnlock(image);
  return image;
}

// Ask this right after the hand-over: a later GlobalAlloc may reuse the handle value, and the
// block would then look alive.
bool Freed(HGLOBAL image) { return GlobalFlags(image) == GMEM_INVALID_HANDLE; }

struct SizeCase {
  size_t size;
  // The size in megabytes, rounded up: 0x100001 bytes need 2 views, 0x280000 (2.5 MB) need 3.
  uint32_t views;
};

class NativeHandOver : public testing::TestWithParam<SizeCase> {};

TEST_P(NativeHandOver, ClientGetsTheBytesInAReadOnlySectionAndTheImageIsFreed) {
  const SizeCase c = GetParam();
  HGLOBAL image = MakeImage(c.size);
  TwainImageHandOver record{123, 456};
  ASSERT_EQ(HandOverNativeImage(image, GetCurrentProcessId(), record), S_OK);
  EXPECT_TRUE(Freed(image));
  EXPECT_EQ(record.size, static_cast<int32_t>(c.size));
  // The receiver is this process, so the handle value in the record works here as it is, and the
  // test has to close it.
  HANDLE section = reinterpret_cast<HANDLE>(static_cast<intptr_t>(record.section));
  ASSERT_NE(section, nullptr);

  // The handle itself must lack write access, so that the receiver cannot map a writable view of
  // the section.
  EXPECT_EQ(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // Counted rather than expected byte by byte, since the largest case would otherwise report up to
  // 52,428,800 failures.
  size_t mismatches = 0;
  for (size_t i = 0; i < c.size; ++i) mismatches += view[i] != standin::ImageByte(i);
  EXPECT_EQ(mismatches, 0u);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST_P(NativeHandOver, CopiesThroughViewsOfAtMostOneMegabyte) {
  const SizeCase c = GetParam();
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(c.size), nullptr);
  ASSERT_NE(section, nullptr);
  std::string bytes(c.size, 'x');
  DWORD error = 0;
  EXPECT_EQ(CopyIntoSection(section, reinterpret_cast<const uint8_t*>(bytes.data()), c.size, error), c.views);
  CloseHandle(section);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NativeHandOver,
                         testing::Values(SizeCase{1, 1}, SizeCase{0x100000, 1}, SizeCase{0x100001, 2},
                                         SizeCase{0x280000, 3}, SizeCase{50 * 0x100000, 50}));

// The record starts as {1, 2}, so the zeros show that a failed call clears it and no old handle
// value is left to be used.
TEST(NativeHandOverFailures, WithoutAnImageTheResultIsFailure) {
  TwainImageHandOver record{1, 2};
  EXPECT_EQ(HandOverNativeImage(nullptr, GetCurrentProcessId(), record), E_FAIL);
  EXPECT_EQ(record.size, 0);
  EXPECT_EQ(record.section, 0);
}

TEST(NativeHandOverFailures, AnEmptyImageIsFailureNotAnEmptySuccess) {
  HGLOBAL image = GlobalAlloc(GMEM_MOVEABLE, 0);  // an empty block that cannot be locked
  ASSERT_NE(image, nullptr);
  TwainImageHandOver record{1, 2};
  EXPECT_TRUE(FAILED(HandOverNativeImage(image, GetCurrentProcessId(), record)));
  EXPECT_EQ(record.size, 0);
  EXPECT_EQ(record.section, 0);
  // The image belongs to the hand-over from the call on, also when it fails; a caller that freed
  // it again would free it twice.
  EXPECT_TRUE(Freed(image));
}

TEST(NativeHandOverFailures, AReceiverThatCannotBeOpenedGivesItsErrorAndTheImageIsFreed) {
  HGLOBAL image = MakeImage(64);
  TwainImageHandOver record{1, 2};
  const HRESULT hr = HandOverNativeImage(image, 0xFFFFFFF0, record);
  EXPECT_TRUE(FAILED(hr));
  // The facility shows that the system's own error code is passed on, not a general E_FAIL.
  EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32) << std::hex << hr;
  EXPECT_EQ(record.size, 0);
  EXPECT_EQ(record.section, 0);
  EXPECT_TRUE(Freed(image));
}

}  // namespace
