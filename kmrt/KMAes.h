#pragma once
// AES (FIPS-197) for 128-, 192- and 256-bit keys in CBC mode, table-driven. The tables are
// computed in the context on first use instead of being stored. The CBC chaining value lives
// in the context and persists between calls, so consecutive calls on one context form one
// chain. One thread at a time.
#include <cstddef>
#include <cstdint>

class KMAes {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr uint32_t kMaxKeyLength = 32;

  KMAes() noexcept { Reset(); }
  ~KMAes() { Wipe(); }
  KMAes(const KMAes&) = delete;
  KMAes& operator=(const KMAes&) = delete;

  // The key length that n key bytes give: n is limited to 32, and the length becomes
  // 8 x clamp(n / 8, 2, 4) bytes (1-23 bytes: 16, 24-31: 24, 32 and more: 32).
  static constexpr uint32_t KeyLengthFor(uint32_t n) noexcept {
    const uint32_t words = (n > kMaxKeyLength ? kMaxKeyLength : n) / 8;
    return 8 * (words < 2 ? 2 : words > 4 ? 4 : words);
  }

  // Forgets the tables and the derived decryption key, so the next key schedule rebuilds
  // everything.
  void Reset() noexcept;
  // The key schedule for n key bytes under KeyLengthFor: a shorter key is padded with zeros,
  // a longer one cut.
  void SetKey(const void* key, uint32_t n) noexcept;
  // The chaining value (the IV before the first block).
  void SetChain(const void* iv) noexcept;
  const uint8_t* Chain() const noexcept { return chain_; }

  // CBC over whole 16-byte blocks; in and out may be the same buffer.
  void EncryptCbc(const void* in, void* out, size_t blocks) noexcept;
  void DecryptCbc(const void* in, void* out, size_t blocks) noexcept;

  // The encryption round keys as words of the standard's key expansion, (rounds + 1) x 4.
  const uint32_t* RoundKeys() const noexcept { return encryptKeys_; }
  uint32_t Rounds() const noexcept { return rounds_; }

  // Clears the chaining value and both key schedules.
  void Wipe() noexcept;

 private:
  void BuildTables() noexcept;
  void DeriveDecryptionKey() noexcept;
  void EncryptBlock(const uint8_t* in, uint8_t* out) const noexcept;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const noexcept;

  uint8_t chain_[kBlockSize];
  bool tablesBuilt_;
  bool decryptKeyDerived_;
  uint32_t rounds_;
  uint32_t encryptKeys_[60];
  uint32_t decryptKeys_[60];
  uint8_t sbox_[256];
  uint8_t inverseSbox_[256];
  uint32_t roundConstants_[10];
  uint32_t encryptTables_[4][256];
  uint32_t decryptTables_[4][256];
};
