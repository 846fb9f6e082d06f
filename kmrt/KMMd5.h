#pragma once
// MD5 digests (RFC 1321). The text cipher uses it to check what it decrypted; it is no
// protection on its own.
#include <cstddef>
#include <cstdint>

class KMMd5 {
 public:
  static constexpr size_t kDigestSize = 16;

  KMMd5() noexcept { Reset(); }
  // Starts a new stream.
  void Reset() noexcept;
  void Update(const void* data, size_t size) noexcept;
  // The digest of everything given so far. The context is left as it was, so a stream can
  // go on after a digest has been read in its middle.
  const uint8_t* Digest() noexcept;

 private:
  void Transform(const uint8_t* block) noexcept;

  uint8_t buffer_[64];
  uint64_t bitCount_;
  uint32_t state_[4];
  uint8_t digest_[kDigestSize];
};

// The digest of one buffer.
void KMMd5Digest(const void* data, size_t size, uint8_t (&digest)[KMMd5::kDigestSize]) noexcept;
