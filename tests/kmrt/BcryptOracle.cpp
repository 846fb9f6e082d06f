#include "tests/kmrt/BcryptOracle.h"

namespace orvn::test {

Bytes BcryptAesCbc(bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) return {};
  Bytes result;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_CBC,
                        sizeof(BCRYPT_CHAIN_MODE_CBC), 0) >= 0 &&
      BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0, (PUCHAR)key.data(), (ULONG)key.size(), 0) >= 0) {
    uint8_t chain[16];
    memcpy(chain, iv, 16);
    Bytes out(data.size());
    ULONG written = 0;
    Bytes in = data;
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(handle, in.data(), (ULONG)in.size(), nullptr, chain, 16, out.data(), (ULONG)out.size(),
                                &written, 0)
                : BCryptDecrypt(handle, in.data(), (ULONG)in.size(), nullptr, chain, 16, out.data(), (ULONG)out.size(),
                                &written, 0);
    if (status >= 0 && written == data.size()) result = out;
    BCryptDestroyKey(handle);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return result;
}

BcryptMd5::BcryptMd5() {
  if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
    algorithm_ = nullptr;
    return;
  }
  if (BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0) hash_ = nullptr;
}

BcryptMd5::~BcryptMd5() {
  if (hash_) BCryptDestroyHash(hash_);
  if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
}

void BcryptMd5::Update(const void* data, size_t size) {
  BCryptHashData(hash_, (PUCHAR)data, (ULONG)size, 0);
}

Bytes BcryptMd5::DigestSoFar() {
  BCRYPT_HASH_HANDLE copy = nullptr;
  if (BCryptDuplicateHash(hash_, &copy, nullptr, 0, 0) < 0) return {};
  Bytes digest(16);
  const NTSTATUS status = BCryptFinishHash(copy, digest.data(), 16, 0);
  BCryptDestroyHash(copy);
  return status >= 0 ? digest : Bytes{};
}

Bytes BcryptMd5Of(const void* data, size_t size) {
  BcryptMd5 md5;
  if (!md5.Ok()) return {};
  md5.Update(data, size);
  return md5.DigestSoFar();
}

}  // namespace orvn::test
