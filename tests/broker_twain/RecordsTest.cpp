// The interface's naturally aligned records and the manager's packed ones carry the same values.
#include <gtest/gtest.h>

#include <cstring>

#include "broker_host/twain/TwainRecords.h"

namespace {

using namespace broker_host;

// Checks raw byte offsets instead of field names, because a wrongly packed structure would still
// agree with itself when read by name.
TEST(TwainRecords, IdentityKeepsEveryFieldAtItsPackedOffset) {
  TwIdentity mirror{};
  mirror.Id = 0x11223344;
  mirror.Version = {2, 3, 13, -1, "version info"};
  mirror.ProtocolMajor = 2;
  mirror.ProtocolMinor = 4;
  // The top bit is set, so the mirror's signed LONG is negative; the packed field must hold the
  // same 32 bits.
  mirror.SupportedGroups = static_cast<LONG>(0xA0000003);
  std::strcpy(mirror.Manufacturer, "maker");
  std::strcpy(mirror.ProductFamily, "family");
  // 33 characters and the terminator fill all 34 bytes of the field, so a copy that stops one
  // short shows.
  std::strcpy(mirror.ProductName, "product name of 33 characters....");

  tw::TW_IDENTITY packed;
  // A nonzero fill, so that a field ToPacked forgets does not pass for a zero.
  std::memset(&packed, 0xCC, sizeof packed);
  ToPacked(mirror, packed);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&packed);
  uint32_t groups;
  // Offset 50 is 4 bytes of Id, 42 of Version and 2 for each protocol number. It is not a multiple
  // of four, hence memcpy instead of a pointer read.
  std::memcpy(&groups, bytes + 50, 4);
  EXPECT_EQ(groups, 0xA0000003u);
  EXPECT_EQ(bytes[8], 13);       // Language
  EXPECT_EQ(bytes[10], 0xFF);    // Country -1
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 12), "version info");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 54), "maker");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 122), "product name of 33 characters....");

  TwIdentity back{};
  ToMirror(packed, back);
  // Compares whole records, including the bytes after each string's end; both began zeroed, so a
  // difference comes from the conversions.
  EXPECT_EQ(std::memcmp(&back, &mirror, sizeof back), 0);
}

// Every arm survives the way to the manager and back unchanged.
TEST(TwainRecords, EveryArmRoundTrips) {
  // DAT_IMAGEMEMXFER is left out because its length and pointer deliberately do not come back from
  // the packed side; it has a test of its own below.
  const uint16_t dats[] = {tw::DAT_CAPABILITY,   tw::DAT_EVENT,        tw::DAT_IDENTITY,     tw::DAT_PARENT,
                           tw::DAT_PENDINGXFERS, tw::DAT_SETUPMEMXFER, tw::DAT_SETUPFILEXFER, tw::DAT_STATUS,
                           tw::DAT_USERINTERFACE, tw::DAT_XFERGROUP,   tw::DAT_CUSTOMDSDATA, tw::DAT_STATUSUTF8,
                           tw::DAT_IMAGEINFO,    tw::DAT_IMAGELAYOUT,  tw::DAT_IMAGENATIVEXFER, tw::DAT_PALETTE8};
  for (uint16_t dat : dats) {
    TwainData mirror;
    auto* raw = reinterpret_cast<uint8_t*>(&mirror);
    // Gives 7, 20, 33 and so on; as 13 is odd, a value repeats only after 256 bytes, so swapped or
    // shifted fields do not match by chance.
    for (size_t i = 0; i < sizeof mirror; ++i) raw[i] = static_cast<uint8_t>(i * 13 + 7);
    // Padding of the mirror is not carried: compare through a second conversion.
    TwainPackedData packed;
    ASSERT_TRUE(ToPacked(dat, mirror, packed)) << dat;
    TwainData back;
    // Zeroed, so that a field ToMirror drops reaches the second conversion as zero and differs
    // from the pattern.
    std::memset(&back, 0, sizeof back);
    ToMirror(dat, packed, back);
    TwainPackedData again;
    ASSERT_TRUE(ToPacked(dat, back, again));
    EXPECT_EQ(std::memcmp(&packed, &again, sizeof packed), 0) << "DAT 0x" << std::hex << dat;
  }
}

TEST(TwainRecords, ImageInfoValuesLandInThePackedFields) {
  TwainData mirror{};
  mirror.imageInfo.XResolution = {300, static_cast<short>(0x8000)};
  mirror.imageInfo.ImageWidth = 2480;
  mirror.imageInfo.ImageLength = -3508;
  mirror.imageInfo.BitsPerSample[7] = 8;
  mirror.imageInfo.Compression = static_cast<short>(0xFFFE);
  TwainPackedData packed;
  ASSERT_TRUE(ToPacked(tw::DAT_IMAGEINFO, mirror, packed));
  // The mirror's short is negative here, but the packed fraction is unsigned and must read 32768,
  // without sign extension.
  EXPECT_EQ(packed.imageInfo.XResolution.Frac, 0x8000);
  EXPECT_EQ(packed.imageInfo.ImageWidth, 2480);
  EXPECT_EQ(packed.imageInfo.ImageLength, -3508);
  EXPECT_EQ(packed.imageInfo.BitsPerSample[7], 8);
  EXPECT_EQ(packed.imageInfo.Compression, 0xFFFE);
}

TEST(TwainRecords, AMemoryTransferKeepsTheClientsBufferAndItsLength) {
  uint8_t buffer[16] = {};
  TwainData mirror{};
  mirror.imageMemXfer.Memory.Length = sizeof buffer;
  mirror.imageMemXfer.Memory.TheMem = buffer;
  TwainPackedData packed;
  ASSERT_TRUE(ToPacked(tw::DAT_IMAGEMEMXFER, mirror, packed));
  EXPECT_EQ(packed.imageMemXfer.Memory.TheMem, buffer);
  packed.imageMemXfer.BytesWritten = 12;
  packed.imageMemXfer.Memory.Length = 4096;  // a manager that claims more than the buffer holds
  // The mirror still holds the client's record: BytesWritten is taken over as 12, while Length
  // stays 16 despite the claimed 4096, so the client never reads past its buffer.
  ToMirror(tw::DAT_IMAGEMEMXFER, packed, mirror);
  EXPECT_EQ(mirror.imageMemXfer.BytesWritten, 12);
  EXPECT_EQ(mirror.imageMemXfer.Memory.Length, 16);
  EXPECT_EQ(mirror.imageMemXfer.Memory.TheMem, buffer);
}

TEST(TwainRecords, TheBrokersOwnArmsHaveNoPackedForm) {
  TwainData mirror{};
  TwainPackedData packed;
  EXPECT_FALSE(HasPackedArm(DAT_BROKERCALLBACK));
  EXPECT_FALSE(HasPackedArm(DAT_BROKERNATIVEXFER));
  // The false result is the caller's sign that there is nothing to pass to the manager for this
  // DAT.
  EXPECT_FALSE(ToPacked(DAT_BROKERNATIVEXFER, mirror, packed));
  EXPECT_TRUE(HasPackedArm(tw::DAT_NULL));
}

}  // namespace
