#include "kmrt/KMMd5.h"

#include <cstring>

namespace {

// floor(abs(sin(i + 1)) * 2^32) for the 64 steps.
constexpr uint32_t kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Rotation amounts: four per round.
constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t RotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

uint32_t LoadLittle(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void StoreLittle(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void KMMd5::Reset() noexcept {
  std::memset(buffer_, 0, sizeof buffer_);
  bitCount_ = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  std::memset(digest_, 0, sizeof digest_);
}

void KMMd5::Transform(const uint8_t* block) noexcept {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
    }
    const uint32_t sum = a + f + x[k] + kSine[i];
    a = d;
    d = c;
    c = b;
    b = b + RotateLeft(sum, kShift[round][i & 3]);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void KMMd5::Update(const void* data, size_t size) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t used = size_t(bitCount_ >> 3) & 63;
  bitCount_ += uint64_t(size) << 3;
  if (used) {
    const size_t take = size < 64 - used ? size : 64 - used;
    std::memcpy(buffer_ + used, bytes, take);
    bytes += take;
    size -= take;
    used += take;
    if (used < 64) return;
    Transform(buffer_);
  }
  for (; size >= 64; bytes += 64, size -= 64) Transform(bytes);
  if (size) std::memcpy(buffer_, bytes, size);
}

const uint8_t* KMMd5::Digest() noexcept {
  // The final padding runs on a copy of the running state.
  uint8_t savedBuffer[64];
  uint32_t savedState[4];
  const uint64_t savedCount = bitCount_;
  std::memcpy(savedBuffer, buffer_, sizeof buffer_);
  std::memcpy(savedState, state_, sizeof state_);

  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = uint8_t(savedCount >> (8 * i));
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t used = size_t(savedCount >> 3) & 63;
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(length, sizeof length);
  for (int i = 0; i < 4; ++i) StoreLittle(digest_ + 4 * i, state_[i]);

  std::memcpy(buffer_, savedBuffer, sizeof buffer_);
  std::memcpy(state_, savedState, sizeof state_);
  bitCount_ = savedCount;
  return digest_;
}

void KMMd5Digest(const void* data, size_t size, uint8_t (&digest)[KMMd5::kDigestSize]) noexcept {
  KMMd5 md5;
  md5.Update(data, size);
  std::memcpy(digest, md5.Digest(), KMMd5::kDigestSize);
}
