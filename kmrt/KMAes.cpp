#include "kmrt/KMAes.h"

#include <windows.h>

#include <cstring>

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Times2(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }
uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = Times2(a))
    if (b & 1) product ^= a;
  return product;
}

constexpr uint32_t WordRotateRight(uint32_t x, unsigned n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }
constexpr uint8_t ByteRotateLeft(uint8_t x, unsigned n) { return uint8_t((x << n) | (x >> (8 - n))); }

uint32_t LoadBig(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void StoreBig(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

constexpr uint8_t Byte(uint32_t word, unsigned index) { return uint8_t(word >> (24 - 8 * index)); }

}  // namespace

void KMAes::Reset() noexcept {
  tablesBuilt_ = false;
  decryptKeyDerived_ = false;
  rounds_ = 0;
  std::memset(chain_, 0, sizeof chain_);
}

void KMAes::Wipe() noexcept {
  SecureZeroMemory(chain_, sizeof chain_);
  SecureZeroMemory(encryptKeys_, sizeof encryptKeys_);
  SecureZeroMemory(decryptKeys_, sizeof decryptKeys_);
  decryptKeyDerived_ = false;
  rounds_ = 0;
}

void KMAes::BuildTables() noexcept {
  // The S-box: the multiplicative inverse (found through powers of the generator 3), then the
  // standard's affine transformation.
  uint8_t power[255], logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = uint8_t(x ^ Times2(x));
  }
  for (int value = 0; value < 256; ++value) {
    const uint8_t inverse = value ? power[(255 - logarithm[value]) % 255] : 0;
    const uint8_t s = uint8_t(inverse ^ ByteRotateLeft(inverse, 1) ^ ByteRotateLeft(inverse, 2) ^ ByteRotateLeft(inverse, 3) ^
                              ByteRotateLeft(inverse, 4) ^ 0x63);
    sbox_[value] = s;
    inverseSbox_[s] = uint8_t(value);
  }
  uint8_t constant = 1;
  for (uint32_t& word : roundConstants_) {
    word = uint32_t(constant) << 24;
    constant = Times2(constant);
  }
  // Each table entry is a column of SubBytes then MixColumns (or InvSubBytes then
  // InvMixColumns) for one byte; the four tables are its byte rotations.
  for (int value = 0; value < 256; ++value) {
    const uint8_t s = sbox_[value];
    const uint32_t e = uint32_t(Times2(s)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | uint8_t(Times2(s) ^ s);
    const uint8_t v = inverseSbox_[value];
    const uint32_t d = uint32_t(Multiply(v, 14)) << 24 | uint32_t(Multiply(v, 9)) << 16 |
                       uint32_t(Multiply(v, 13)) << 8 | Multiply(v, 11);
    for (unsigned t = 0; t < 4; ++t) {
      encryptTables_[t][value] = WordRotateRight(e, 8 * t);
      decryptTables_[t][value] = WordRotateRight(d, 8 * t);
    }
  }
  tablesBuilt_ = true;
}

void KMAes::SetKey(const void* key, uint32_t n) noexcept {
  if (!tablesBuilt_) BuildTables();
  const uint32_t length = KeyLengthFor(n);
  uint8_t padded[kMaxKeyLength] = {};
  std::memcpy(padded, key, n < length ? n : length);

  const uint32_t keyWords = length / 4;
  rounds_ = keyWords + 6;
  const uint32_t total = 4 * (rounds_ + 1);
  for (uint32_t i = 0; i < keyWords; ++i) encryptKeys_[i] = LoadBig(padded + 4 * i);
  auto substitute = [this](uint32_t w) {
    return uint32_t(sbox_[Byte(w, 0)]) << 24 | uint32_t(sbox_[Byte(w, 1)]) << 16 | uint32_t(sbox_[Byte(w, 2)]) << 8 |
           sbox_[Byte(w, 3)];
  };
  for (uint32_t i = keyWords; i < total; ++i) {
    uint32_t temp = encryptKeys_[i - 1];
    if (i % keyWords == 0) temp = substitute(WordRotateRight(temp, 24)) ^ roundConstants_[i / keyWords - 1];
    else if (keyWords > 6 && i % keyWords == 4) temp = substitute(temp);
    encryptKeys_[i] = encryptKeys_[i - keyWords] ^ temp;
  }
  SecureZeroMemory(padded, sizeof padded);
  decryptKeyDerived_ = false;
}

void KMAes::DeriveDecryptionKey() noexcept {
  // The equivalent inverse cipher: round keys in reverse order, the inner ones through
  // InvMixColumns (the tables hold InvSubBytes, undone here by the S-box).
  for (uint32_t round = 0; round <= rounds_; ++round) {
    for (uint32_t column = 0; column < 4; ++column) {
      const uint32_t w = encryptKeys_[4 * (rounds_ - round) + column];
      decryptKeys_[4 * round + column] =
          round == 0 || round == rounds_
              ? w
              : decryptTables_[0][sbox_[Byte(w, 0)]] ^ decryptTables_[1][sbox_[Byte(w, 1)]] ^
                    decryptTables_[2][sbox_[Byte(w, 2)]] ^ decryptTables_[3][sbox_[Byte(w, 3)]];
    }
  }
  decryptKeyDerived_ = true;
}

namespace {

// One block through the rounds. Both directions mix the four columns the same way; encryption
// takes them in rising order (step 1), decryption in falling order (step 3, that is -1 mod 4).
template <unsigned kStep>
void RunRounds(const uint32_t* key, const uint32_t (&t)[4][256], const uint8_t* box, uint32_t rounds,
               const uint8_t* in, uint8_t* out) noexcept {
  auto column = [](unsigned i, unsigned k) { return (i + k * kStep) & 3; };
  // The column loops are unrolled so that the state stays in registers.
  uint32_t s[4];
#pragma GCC unroll 4
  for (unsigned i = 0; i < 4; ++i) s[i] = LoadBig(in + 4 * i) ^ key[i];
  for (uint32_t round = 1; round < rounds; ++round) {
    key += 4;
    uint32_t next[4];
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
      next[i] = t[0][Byte(s[i], 0)] ^ t[1][Byte(s[column(i, 1)], 1)] ^ t[2][Byte(s[column(i, 2)], 2)] ^
                t[3][Byte(s[column(i, 3)], 3)] ^ key[i];
    }
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) s[i] = next[i];
  }
  key += 4;
#pragma GCC unroll 4
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t word = uint32_t(box[Byte(s[i], 0)]) << 24 | uint32_t(box[Byte(s[column(i, 1)], 1)]) << 16 |
                          uint32_t(box[Byte(s[column(i, 2)], 2)]) << 8 | box[Byte(s[column(i, 3)], 3)];
    StoreBig(out + 4 * i, word ^ key[i]);
  }
}

}  // namespace

void KMAes::EncryptBlock(const uint8_t* in, uint8_t* out) const noexcept {
  RunRounds<1>(encryptKeys_, encryptTables_, sbox_, rounds_, in, out);
}

void KMAes::DecryptBlock(const uint8_t* in, uint8_t* out) const noexcept {
  RunRounds<3>(decryptKeys_, decryptTables_, inverseSbox_, rounds_, in, out);
}

void KMAes::SetChain(const void* iv) noexcept { std::memcpy(chain_, iv, kBlockSize); }

void KMAes::EncryptCbc(const void* in, void* out, size_t blocks) noexcept {
  const auto* source = static_cast<const uint8_t*>(in);
  auto* target = static_cast<uint8_t*>(out);
  for (size_t b = 0; b < blocks; ++b, source += kBlockSize, target += kBlockSize) {
    uint8_t mixed[kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i) mixed[i] = uint8_t(source[i] ^ chain_[i]);
    EncryptBlock(mixed, chain_);
    std::memcpy(target, chain_, kBlockSize);
  }
}

void KMAes::DecryptCbc(const void* in, void* out, size_t blocks) noexcept {
  if (!decryptKeyDerived_) DeriveDecryptionKey();
  const auto* source = static_cast<const uint8_t*>(in);
  auto* target = static_cast<uint8_t*>(out);
  for (size_t b = 0; b < blocks; ++b, source += kBlockSize, target += kBlockSize) {
    uint8_t cipherText[kBlockSize], plain[kBlockSize];
    std::memcpy(cipherText, source, kBlockSize);
    DecryptBlock(cipherText, plain);
    for (size_t i = 0; i < kBlockSize; ++i) target[i] = uint8_t(plain[i] ^ chain_[i]);
    std::memcpy(chain_, cipherText, kBlockSize);
  }
}
