#include "kmrt/KMTextCipher.h"

#include <bcrypt.h>

#include <cstring>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMMd5.h"

namespace {

constexpr uint32_t kBlock = KMAes::kBlockSize;

// 16 bytes from the system-preferred generator. The IV is never derived from the text: a
// keyless function of the plaintext would let anyone test guesses of it.
HRESULT SystemIv(uint8_t* iv) {
  const NTSTATUS status = BCryptGenRandom(nullptr, iv, kBlock, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status >= 0 ? S_OK : HRESULT_FROM_NT(status);
}

KMCipherIvSource g_ivSource = SystemIv;

bool HasValidKey(const TextCipher& cipher) {
  const int32_t length = cipher.KeyLength();
  return length == 16 || length == 24 || length == 32;
}

// Clears a local buffer that held plaintext or its digest when it goes out of scope.
template <size_t Size>
struct WipedBytes {
  uint8_t bytes[Size] = {};
  ~WipedBytes() { SecureZeroMemory(bytes, Size); }
};

}  // namespace

TextCipher::~TextCipher() {
  SecureZeroMemory(key_, sizeof key_);
  keyLength_ = 0;
  aes_.Wipe();
}

void TextCipher::SetKey(const void* key, uint32_t n) noexcept {
  keyLength_ = int32_t(KMAes::KeyLengthFor(n));
  SecureZeroMemory(key_, sizeof key_);
  if (key) std::memcpy(key_, key, n < uint32_t(keyLength_) ? n : uint32_t(keyLength_));
}

KMCipherIvSource KMSetCipherIvSourceForTests(KMCipherIvSource source) noexcept {
  const KMCipherIvSource previous = g_ivSource;
  g_ivSource = source ? source : SystemIv;
  return previous;
}

HRESULT KMEncryptBlob(TextCipher* cipher, const void* plaintext, uint32_t length, void* out, uint32_t* size) noexcept {
  if (!cipher || !plaintext || !size || length > 0xFFFFFFFFu - 48) return E_INVALIDARG;
  const uint32_t blobSize = KMCipherBlobSize(length);
  if (!out) {
    *size = blobSize;
    return S_OK;
  }
  if (*size < blobSize) return E_INVALIDARG;
  *size = blobSize;
  if (!HasValidKey(*cipher)) return E_INVALIDARG;
  KMAes& aes = cipher->Aes();
  aes.SetKey(cipher->Key(), uint32_t(cipher->KeyLength()));

  auto* blob = static_cast<uint8_t*>(out);
  uint8_t iv[kBlock];
  KM_RETURN_IF_FAILED(g_ivSource(iv));
  std::memcpy(blob, iv, kBlock);
  aes.SetChain(iv);

  WipedBytes<kBlock> digest;
  KMMd5Digest(plaintext, length, reinterpret_cast<uint8_t(&)[kBlock]>(digest.bytes));
  aes.EncryptCbc(digest.bytes, blob + kBlock, 1);

  const uint32_t whole = length & ~15u;
  aes.EncryptCbc(plaintext, blob + 2 * kBlock, whole / kBlock);

  const uint32_t rest = length - whole;
  WipedBytes<kBlock> last;
  std::memcpy(last.bytes, static_cast<const uint8_t*>(plaintext) + whole, rest);
  std::memset(last.bytes + rest, int(kBlock - rest), kBlock - rest);
  aes.EncryptCbc(last.bytes, blob + 2 * kBlock + whole, 1);
  return S_OK;
}

HRESULT KMDecryptBlob(TextCipher* cipher, const void* blob, uint32_t length, void* out, uint32_t* size) noexcept {
  if (!cipher || !blob || !size || length < 2 * kBlock) return E_INVALIDARG;
  if (!HasValidKey(*cipher)) return E_INVALIDARG;
  KMAes& aes = cipher->Aes();
  aes.SetKey(cipher->Key(), uint32_t(cipher->KeyLength()));

  // Bytes past a multiple of 16 are ignored.
  const auto* bytes = static_cast<const uint8_t*>(blob);
  const uint32_t blocks = length / kBlock - 1;  // after the IV: the digest, then the data
  const uint8_t* lastBlock = bytes + kBlock * blocks;

  WipedBytes<kBlock> digest;
  aes.SetChain(bytes);
  aes.DecryptCbc(bytes + kBlock, digest.bytes, 1);

  if (!out) {
    // Only the last block tells the plaintext's length; its chaining value is the block
    // before it.
    WipedBytes<kBlock> last;
    aes.SetChain(lastBlock - kBlock);
    aes.DecryptCbc(lastBlock, last.bytes, 1);
    const uint32_t pad = last.bytes[kBlock - 1] < kBlock ? last.bytes[kBlock - 1] : kBlock;
    const int64_t plainLength = int64_t(blocks - 1) * kBlock - pad;
    if (plainLength < 0) return E_INVALIDARG;
    if (plainLength == 0) {
      // The empty text: its digest decides, as it does for a full decryption.
      uint8_t empty[kBlock];
      KMMd5Digest("", 0, empty);
      if (std::memcmp(empty, digest.bytes, kBlock) != 0) return E_INVALIDARG;
    }
    *size = uint32_t(plainLength);
    return S_OK;
  }

  auto* target = static_cast<uint8_t*>(out);
  const uint32_t room = *size;
  uint32_t written = 0;
  uint32_t pad = 0;
  WipedBytes<kBlock> plain;
  for (uint32_t block = 1; block < blocks; ++block) {
    aes.DecryptCbc(bytes + kBlock * (block + 1), plain.bytes, 1);
    uint32_t contribution = kBlock;
    if (block == blocks - 1) {
      pad = plain.bytes[kBlock - 1] < kBlock ? plain.bytes[kBlock - 1] : kBlock;
      contribution = kBlock - pad;
    }
    if (contribution > room - written) return E_INVALIDARG;
    std::memcpy(target + written, plain.bytes, contribution);
    written += contribution;
  }
  if (blocks == 1) pad = digest.bytes[kBlock - 1] < kBlock ? digest.bytes[kBlock - 1] : kBlock;
  const int64_t plainLength = int64_t(blocks - 1) * kBlock - pad;
  if (plainLength < 0) return E_INVALIDARG;
  uint8_t check[kBlock];
  KMMd5Digest(target, written, check);
  if (std::memcmp(check, digest.bytes, kBlock) != 0) return E_INVALIDARG;
  *size = written;
  return S_OK;
}

namespace {

HRESULT CopyText(const wchar_t* text, uint32_t length, wchar_t* buffer, uint32_t* size) {
  if (*size < length) {
    *size = length;
    return KMInsufficientBuffer;
  }
  std::memcpy(buffer, text, size_t(length) * sizeof(wchar_t));
  *size = length;
  return S_OK;
}

HRESULT EncryptCallback(void* context, const wchar_t* text, uint32_t length, wchar_t* buffer, uint32_t* size) {
  auto* cipher = static_cast<TextCipher*>(context);
  if (!cipher) return CopyText(text, length, buffer, size);
  if (*size == 0) return KMInsufficientBuffer;
  uint32_t room = (*size - 1) * uint32_t(sizeof(wchar_t));
  const HRESULT result = KMEncryptBlob(cipher, text, length * uint32_t(sizeof(wchar_t)), buffer + 1, &room);
  KM_RETURN_IF_FAILED(result);
  buffer[0] = L'\0';
  *size = room / uint32_t(sizeof(wchar_t)) + 1;
  return result;
}

HRESULT DecryptCallback(void* context, const wchar_t* text, uint32_t length, wchar_t* buffer, uint32_t* size) {
  auto* cipher = static_cast<TextCipher*>(context);
  if (!cipher) return CopyText(text, length, buffer, size);
  const uint32_t room = *size * uint32_t(sizeof(wchar_t));
  const uint32_t textBytes = length * uint32_t(sizeof(wchar_t));
  uint32_t plainBytes = room;
  HRESULT result;
  if (length >= 1 && text[0] == L'\0') {
    result = KMDecryptBlob(cipher, text + 1, textBytes - sizeof(wchar_t), buffer, &plainBytes);
    if (FAILED(result)) {
      // A blob stored without the marker may itself begin with a NUL character.
      plainBytes = room;
      result = KMDecryptBlob(cipher, text, textBytes, buffer, &plainBytes);
      if (FAILED(result)) return KMDecryptFailure;
    }
  } else {
    KM_RETURN_IF_FAILED(result = KMDecryptBlob(cipher, text, textBytes, buffer, &plainBytes));
  }
  *size = plainBytes / uint32_t(sizeof(wchar_t));
  return result;
}

}  // namespace

HRESULT KMCallWithTextBuffer(void* context, const wchar_t* text, uint32_t length, KMString& out,
                             KMTextCallback callback) noexcept {
  // A text that lives in `out` itself is read from a copy, since `out` is rewritten first.
  KMString copy;
  const wchar_t* outText = out.Text();
  if (text && length && text >= outText && text < outText + out.Capacity() + 1) {
    if (!copy.Assign(text, int32_t(length))) return E_OUTOFMEMORY;
    text = copy.Text();
  }
  if (!text) text = L"";

  auto fail = [&out](HRESULT result) {
    out.SetLength(0);
    return result;
  };
  out.SetLength(0);
  if (length > KMString::kMaxLength - 256) return E_OUTOFMEMORY;
  uint32_t room = length + 256;
  if (!out.SetLength(room)) return fail(E_OUTOFMEMORY);
  uint32_t size = room;
  HRESULT result = callback(context, text, length, out.Buffer(), &size);
  if (FAILED(result)) return fail(result);
  if (size > room) {
    room = size;
    if (!out.SetLength(room)) return fail(E_OUTOFMEMORY);
    result = callback(context, text, length, out.Buffer(), &size);
    if (FAILED(result)) return fail(result);
    if (size > room) return fail(KMInsufficientBuffer);
  }
  out.SetLength(size);
  return result;
}

HRESULT KMEncryptText(TextCipher* cipher, const wchar_t* text, int32_t length, KMString& out) noexcept {
  return KMCallWithTextBuffer(cipher, text, KMTextLength(text, length), out, EncryptCallback);
}

HRESULT KMDecryptText(TextCipher* cipher, const wchar_t* text, int32_t length, KMString& out) noexcept {
  return KMCallWithTextBuffer(cipher, text, KMTextLength(text, length), out, DecryptCallback);
}
