#pragma once
// The system's bcrypt as a second oracle for the runtime's AES-CBC and MD5.
#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <vector>

namespace orvn::test {

using Bytes = std::vector<uint8_t>;

// AES-CBC of whole blocks with a key of 16, 24 or 32 bytes; empty when bcrypt refuses.
Bytes BcryptAesCbc(bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& data);

// A running MD5 whose digest can be read in the middle of the stream.
class BcryptMd5 {
 public:
  BcryptMd5();
  ~BcryptMd5();
  BcryptMd5(const BcryptMd5&) = delete;
  BcryptMd5& operator=(const BcryptMd5&) = delete;
  bool Ok() const { return hash_ != nullptr; }
  void Update(const void* data, size_t size);
  Bytes DigestSoFar();

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

Bytes BcryptMd5Of(const void* data, size_t size);

}  // namespace orvn::test
