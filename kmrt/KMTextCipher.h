#pragma once
// Encrypting short texts with a caller's key: AES-CBC over the text, preceded by the MD5 of
// the text, which decryption checks against the text it recovers.
//
// Blob (all blocks 16 bytes, r = plaintext length mod 16), (length & ~15) + 48 bytes:
//   0                  IV (16 random bytes)
//   16                 AES-CBC of MD5(plaintext), chained from the IV
//   32                 AES-CBC of the whole blocks of the plaintext, same chain
//   32 + length - r    AES-CBC of the last r bytes followed by 16 - r bytes of value 16 - r
// Text form: one NUL character, then the blob's bytes as little-endian UTF-16 code units. The
// text is counted, not terminated; it may hold NUL characters anywhere.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMAes.h"
#include "kmrt/KMString.h"

// Results of the text functions besides E_INVALIDARG and E_OUTOFMEMORY.
constexpr HRESULT KMDecryptFailure = HRESULT(0x80090330);         // a marked text that fails both ways
constexpr HRESULT KMInsufficientBuffer = HRESULT(0x8007007A);     // a text callback's buffer is too small

// The cipher context of the text functions: a key of 16, 24 or 32 bytes (zero-padded to 32)
// and the AES context with its chaining value. One thread at a time.
class TextCipher {
 public:
  TextCipher() noexcept = default;
  // Wipes the key and the round keys.
  virtual ~TextCipher();
  // No operation of this system uses the second slot.
  virtual HRESULT Reserved() noexcept { return E_NOTIMPL; }

  TextCipher(const TextCipher&) = delete;
  TextCipher& operator=(const TextCipher&) = delete;

  // Keys the cipher from n bytes under KMAes::KeyLengthFor: a shorter key is padded with
  // zeros, a longer one cut.
  void SetKey(const void* key, uint32_t n) noexcept;

  // 0 while the cipher has no key.
  int32_t KeyLength() const noexcept { return keyLength_; }
  const uint8_t* Key() const noexcept { return key_; }
  KMAes& Aes() noexcept { return aes_; }

 private:
  int32_t keyLength_ = 0;
  uint8_t key_[KMAes::kMaxKeyLength] = {};
  KMAes aes_;
};

constexpr uint32_t KMCipherBlobSize(uint32_t plaintextLength) noexcept { return (plaintextLength & ~15u) + 48; }

// Encrypts `length` bytes into `out`. With no out buffer, *size receives the blob's size.
// E_INVALIDARG for a missing input, a cipher without a valid key or a buffer below the blob's
// size; the generator's code when no IV can be had.
HRESULT KMEncryptBlob(TextCipher* cipher, const void* plaintext, uint32_t length, void* out, uint32_t* size) noexcept;
// Decrypts a blob into `out` (*size in: its room in bytes; out: the plaintext's length). With
// no out buffer, *size receives the plaintext's length. E_INVALIDARG for every failure.
HRESULT KMDecryptBlob(TextCipher* cipher, const void* blob, uint32_t length, void* out, uint32_t* size) noexcept;

// The text form of the blob of a text's UTF-16 bytes; with no cipher the text unchanged. A
// null text or a negative length follow KMTextLength. A failure leaves `out` empty.
HRESULT KMEncryptText(TextCipher* cipher, const wchar_t* text, int32_t length, KMString& out) noexcept;
// The text that a text form holds; with no cipher the text unchanged. A text that starts with
// NUL is tried without, then with, that character (KMDecryptFailure when both fail); any other
// text is tried whole (E_INVALIDARG when it is no blob). A failure leaves `out` empty.
HRESULT KMDecryptText(TextCipher* cipher, const wchar_t* text, int32_t length, KMString& out) noexcept;

// A callback that writes a text into a buffer: *size in is the buffer's room in characters,
// out the length written (or, with KMInsufficientBuffer, the length needed).
using KMTextCallback = HRESULT (*)(void* context, const wchar_t* text, uint32_t length, wchar_t* buffer,
                                   uint32_t* size);
// Runs `callback` into `out` with room for length + 256 characters, and once more with the
// room it reports when that is more. Any failure empties `out`.
HRESULT KMCallWithTextBuffer(void* context, const wchar_t* text, uint32_t length, KMString& out,
                             KMTextCallback callback) noexcept;

// Tests only: the source of IVs (null puts the system's generator back). Returns the source
// that was in place.
using KMCipherIvSource = HRESULT (*)(uint8_t* iv16);
KMCipherIvSource KMSetCipherIvSourceForTests(KMCipherIvSource source) noexcept;
