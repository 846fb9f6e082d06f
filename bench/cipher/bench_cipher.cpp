// AES-CBC encryption and decryption and MD5 of the runtime against the system's bcrypt, over
// 1 KB and 1 MB, measured in the same run. Keying stays outside the timed loop, except in the
// line that keys every call as KMEncryptBlob does.
//
// The runtime's AES is table-driven and uses no AES instructions: the processor-feature choice
// of the runtime covers POPCNT only. bcrypt may use them; the first line says whether this
// processor has them.
#include <windows.h>
#include <bcrypt.h>

#include <cpuid.h>

#include <cstdio>
#include <vector>

#include "BenchHarness.h"
#include "kmrt/KMAes.h"
#include "kmrt/KMMd5.h"

using orvn::bench::Compare;
using orvn::bench::Peer;

namespace {

bool ProcessorHasAesInstructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 25)) != 0;
}

struct BcryptAes {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool Open(const uint8_t* keyBytes, ULONG length) {
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) return false;
    if (BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_CBC,
                          sizeof(BCRYPT_CHAIN_MODE_CBC), 0) < 0)
      return false;
    return BCryptGenerateSymmetricKey(algorithm, &key, nullptr, 0, (PUCHAR)keyBytes, length, 0) >= 0;
  }
  ~BcryptAes() {
    if (key) BCryptDestroyKey(key);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

}  // namespace

int main() {
  std::printf("AES instructions (CPUID leaf 1, ECX bit 25): %s; the runtime's AES uses none.\n",
              ProcessorHasAesInstructions() ? "present" : "absent");
  std::printf("ratio = bcrypt time / our time (above 1: ours is faster)\n");

  uint8_t key[32], iv[16];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i * 7 + 1);
  for (int i = 0; i < 16; ++i) iv[i] = uint8_t(i * 13 + 5);
  BcryptAes peer;
  if (!peer.Open(key, 32)) {
    std::printf("bcrypt offers no AES here\n");
    return 1;
  }
  BCRYPT_ALG_HANDLE md5Algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&md5Algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
    std::printf("bcrypt offers no MD5 here\n");
    return 1;
  }

  KMAes ours;
  ours.SetKey(key, 32);
  for (const size_t size : {size_t(1024), size_t(1) << 20}) {
    std::vector<uint8_t> in(size), out(size);
    for (size_t i = 0; i < size; ++i) in[i] = uint8_t(i * 31);
    const int rounds = size == 1024 ? 2000 : 4;
    const double bytes = double(size) * rounds;
    const char* sizeName = size == 1024 ? "1 KB" : "1 MB";
    char name[64];

    std::snprintf(name, sizeof name, "AES-256-CBC encrypt %s (per byte)", sizeName);
    Compare(name, bytes,
            [&] {
              for (int r = 0; r < rounds; ++r) {
                ours.SetChain(iv);
                ours.EncryptCbc(in.data(), out.data(), size / 16);
              }
            },
            {{"bcrypt", [&] {
                for (int r = 0; r < rounds; ++r) {
                  uint8_t chain[16];
                  memcpy(chain, iv, 16);
                  ULONG written = 0;
                  BCryptEncrypt(peer.key, in.data(), (ULONG)size, nullptr, chain, 16, out.data(), (ULONG)size,
                                &written, 0);
                }
              }}});

    std::snprintf(name, sizeof name, "AES-256-CBC decrypt %s (per byte)", sizeName);
    Compare(name, bytes,
            [&] {
              for (int r = 0; r < rounds; ++r) {
                ours.SetChain(iv);
                ours.DecryptCbc(in.data(), out.data(), size / 16);
              }
            },
            {{"bcrypt", [&] {
                for (int r = 0; r < rounds; ++r) {
                  uint8_t chain[16];
                  memcpy(chain, iv, 16);
                  ULONG written = 0;
                  BCryptDecrypt(peer.key, in.data(), (ULONG)size, nullptr, chain, 16, out.data(), (ULONG)size,
                                &written, 0);
                }
              }}});

    std::snprintf(name, sizeof name, "MD5 %s (per byte)", sizeName);
    Compare(name, bytes,
            [&] {
              for (int r = 0; r < rounds; ++r) {
                uint8_t digest[16];
                KMMd5Digest(in.data(), size, digest);
              }
            },
            {{"bcrypt", [&] {
                for (int r = 0; r < rounds; ++r) {
                  BCRYPT_HASH_HANDLE hash = nullptr;
                  uint8_t digest[16];
                  BCryptCreateHash(md5Algorithm, &hash, nullptr, 0, nullptr, 0, 0);
                  BCryptHashData(hash, in.data(), (ULONG)size, 0);
                  BCryptFinishHash(hash, digest, 16, 0);
                  BCryptDestroyHash(hash);
                }
              }}});

    if (size == 1024) {
      // Keyed per call, as every blob is.
      KMAes perCall;
      Compare("AES-256-CBC key + encrypt 1 KB (per byte)", bytes,
              [&] {
                for (int r = 0; r < rounds; ++r) {
                  perCall.SetKey(key, 32);
                  perCall.SetChain(iv);
                  perCall.EncryptCbc(in.data(), out.data(), size / 16);
                }
              },
              {{"bcrypt", [&] {
                  for (int r = 0; r < rounds; ++r) {
                    BCRYPT_KEY_HANDLE handle = nullptr;
                    BCryptGenerateSymmetricKey(peer.algorithm, &handle, nullptr, 0, key, 32, 0);
                    uint8_t chain[16];
                    memcpy(chain, iv, 16);
                    ULONG written = 0;
                    BCryptEncrypt(handle, in.data(), (ULONG)size, nullptr, chain, 16, out.data(), (ULONG)size,
                                  &written, 0);
                    BCryptDestroyKey(handle);
                  }
                }}});
    }
  }
  BCryptCloseAlgorithmProvider(md5Algorithm, 0);
  return 0;
}
