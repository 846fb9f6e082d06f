// The text cipher: AES and MD5 against the standards' published vectors and against the
// system's bcrypt, the blob and text forms, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>

#include "kmrt/KMAes.h"
#include "kmrt/KMMd5.h"
#include "kmrt/KMTextCipher.h"
#include "tests/kmrt/BcryptOracle.h"

namespace {

using orvn::test::Bytes;

Bytes Hex(const char* text) {
  Bytes bytes;
  for (const char* p = text; p[0] && p[1]; p += 2) {
    if (*p == ' ') { --p; continue; }
    bytes.push_back((uint8_t)std::stoul(std::string(p, 2), nullptr, 16));
  }
  return bytes;
}

Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = (uint8_t)random();
  return bytes;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// ---- AES: FIPS-197 and SP 800-38A ----

struct BlockVector {
  const char* key;
  const char* plaintext;
  const char* ciphertext;
};

TEST(KMAes, EncryptsAndDecryptsTheStandardsExampleBlocks) {
  // FIPS-197 Appendix C.1-C.3.
  const BlockVector vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const uint8_t zero[16] = {};
  for (const BlockVector& v : vectors) {
    const Bytes key = Hex(v.key), plain = Hex(v.plaintext), expected = Hex(v.ciphertext);
    KMAes aes;
    aes.SetKey(key.data(), (uint32_t)key.size());
    EXPECT_EQ(aes.Rounds(), key.size() / 4 + 6);
    aes.SetChain(zero);  // one CBC block from a zero IV is the bare cipher
    Bytes out(16);
    aes.EncryptCbc(plain.data(), out.data(), 1);
    EXPECT_EQ(out, expected) << v.key;
    aes.SetChain(zero);
    aes.DecryptCbc(out.data(), out.data(), 1);
    EXPECT_EQ(out, plain) << v.key;
  }
}

TEST(KMAes, ExpandsKeysAsTheStandardShows) {
  // FIPS-197 Appendix A.1-A.3: the first words after the key and the last four words.
  struct Expansion {
    const char* key;
    uint32_t first[4];
    uint32_t last[4];
  } expansions[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", {0xa0fafe17, 0x88542cb1, 0x23a33939, 0x2a6c7605},
       {0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6}},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", {0xfe0c91f7, 0x2402f5a5, 0xec12068e, 0x6c827f6b},
       {0xe98ba06f, 0x448c773c, 0x8ecc7204, 0x01002202}},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       {0x9ba35411, 0x8e6925af, 0xa51a8b5f, 0x2067fcde}, {0xfe4890d1, 0xe6188d0b, 0x046df344, 0x706c631e}},
  };
  for (const Expansion& e : expansions) {
    const Bytes key = Hex(e.key);
    KMAes aes;
    aes.SetKey(key.data(), (uint32_t)key.size());
    const uint32_t keyWords = (uint32_t)key.size() / 4, total = 4 * (aes.Rounds() + 1);
    for (uint32_t i = 0; i < keyWords; ++i)
      EXPECT_EQ(aes.RoundKeys()[i], uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 |
                                        uint32_t(key[4 * i + 2]) << 8 | key[4 * i + 3]);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(aes.RoundKeys()[keyWords + i], e.first[i]) << e.key << " word " << keyWords + i;
      EXPECT_EQ(aes.RoundKeys()[total - 4 + i], e.last[i]) << e.key << " word " << total - 4 + i;
    }
  }
}

// SP 800-38A Appendix F.2.1-F.2.6: the same four plaintext blocks under three keys.
const char* const kModesPlaintext =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51 30c81c46a35ce411e5fbc1191a0a52ef "
    "f69f2445df4f9b17ad2b417be66c3710";
const char* const kModesIv = "000102030405060708090a0b0c0d0e0f";
const BlockVector kCbcVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", kModesPlaintext,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 "
     "3ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", kModesPlaintext,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 "
     "08b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kModesPlaintext,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 "
     "b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(KMAes, CbcMatchesTheModesVectorsAlsoWhenSplitOverTwoCalls) {
  const Bytes iv = Hex(kModesIv);
  for (const BlockVector& v : kCbcVectors) {
    const Bytes key = Hex(v.key), plain = Hex(v.plaintext), cipher = Hex(v.ciphertext);
    // 4 blocks in one call (split 0), or split after 1, 2 or 3 blocks: one chain either way.
    for (size_t split = 0; split < 4; ++split) {
      SCOPED_TRACE(std::string(v.key) + " split after " + std::to_string(split));
      KMAes aes;
      aes.SetKey(key.data(), (uint32_t)key.size());
      aes.SetChain(iv.data());
      Bytes out(64);
      aes.EncryptCbc(plain.data(), out.data(), split);
      aes.EncryptCbc(plain.data() + 16 * split, out.data() + 16 * split, 4 - split);
      EXPECT_EQ(out, cipher);
      aes.SetChain(iv.data());
      aes.DecryptCbc(cipher.data(), out.data(), split);
      aes.DecryptCbc(cipher.data() + 16 * split, out.data() + 16 * split, 4 - split);
      EXPECT_EQ(out, plain);
    }
  }
}

TEST(KMAes, ResetRebuildsEverythingOnTheNextKey) {
  const Bytes key = Hex(kCbcVectors[0].key), plain = Hex(kModesPlaintext), cipher = Hex(kCbcVectors[0].ciphertext);
  const Bytes iv = Hex(kModesIv);
  // A context whose memory held garbage is usable once reset.
  alignas(KMAes) unsigned char storage[sizeof(KMAes)];
  std::memset(storage, 0xCD, sizeof storage);
  KMAes* aes = reinterpret_cast<KMAes*>(storage);
  aes->Reset();
  aes->SetKey(key.data(), 16);
  aes->SetChain(iv.data());
  Bytes out(64);
  aes->DecryptCbc(cipher.data(), out.data(), 4);  // derives the decryption key
  EXPECT_EQ(out, plain);
  // A new key after Reset: the decryption key is derived again, not reused.
  const Bytes key256 = Hex(kCbcVectors[2].key), cipher256 = Hex(kCbcVectors[2].ciphertext);
  aes->Reset();
  aes->SetKey(key256.data(), 32);
  aes->SetChain(iv.data());
  aes->DecryptCbc(cipher256.data(), out.data(), 4);
  EXPECT_EQ(out, plain);
}

TEST(KMAes, KeyLengthRule) {
  const struct { uint32_t n, length; } rules[] = {{0, 16},  {1, 16},  {10, 16}, {16, 16}, {23, 16},
                                                  {24, 24}, {31, 24}, {32, 32}, {40, 32}, {1000, 32}};
  for (const auto& r : rules) EXPECT_EQ(KMAes::KeyLengthFor(r.n), r.length) << r.n;
}

TEST(KMAes, AgreesWithBcryptOnRandomKeysAndData) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 60; ++trial) {
    const size_t keyLength = 16 + 8 * (trial % 3);
    const Bytes key = RandomBytes(random, keyLength), iv = RandomBytes(random, 16);
    const Bytes plain = RandomBytes(random, 16 * (1 + random() % 40));
    const Bytes expected = orvn::test::BcryptAesCbc(true, key, iv.data(), plain);
    ASSERT_EQ(expected.size(), plain.size()) << "bcrypt refused a " << keyLength << "-byte key";
    KMAes aes;
    aes.SetKey(key.data(), (uint32_t)keyLength);
    aes.SetChain(iv.data());
    Bytes out(plain.size());
    aes.EncryptCbc(plain.data(), out.data(), plain.size() / 16);
    ASSERT_EQ(out, expected) << "trial " << trial;
    aes.SetChain(iv.data());
    aes.DecryptCbc(expected.data(), out.data(), plain.size() / 16);
    ASSERT_EQ(out, plain) << "trial " << trial;
  }
}

// ---- MD5: RFC 1321 and bcrypt ----

std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

TEST(KMMd5, MatchesTheTestSuiteOfTheStandard) {
  // RFC 1321 Appendix A.5.
  const struct { const char* text; const char* digest; } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& s : suite) {
    uint8_t digest[16];
    KMMd5Digest(s.text, strlen(s.text), digest);
    EXPECT_EQ(HexOf(digest, 16), s.digest) << '"' << s.text << '"';
    // The same text fed one byte at a time.
    KMMd5 md5;
    for (const char* p = s.text; *p; ++p) md5.Update(p, 1);
    EXPECT_EQ(HexOf(md5.Digest(), 16), s.digest) << '"' << s.text << "\" byte by byte";
  }
}

TEST(KMMd5, AgreesWithBcryptAlsoInTheMiddleOfAStream) {
  std::mt19937 random(5);
  const Bytes data = RandomBytes(random, 1 << 20);
  for (const size_t size : {size_t(0), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), data.size()}) {
    orvn::test::BcryptMd5 peer;
    ASSERT_TRUE(peer.Ok());
    KMMd5 ours;
    // Irregular pieces; after each the digests so far agree, and reading one changes nothing.
    size_t done = 0;
    while (done < size) {
      const size_t piece = std::min<size_t>(size - done, 1 + random() % 70000);
      ours.Update(data.data() + done, piece);
      peer.Update(data.data() + done, piece);
      done += piece;
      const Bytes expected = peer.DigestSoFar();
      ASSERT_EQ(expected.size(), 16u);
      ASSERT_EQ(HexOf(ours.Digest(), 16), HexOf(expected.data(), 16)) << size << " bytes, at " << done;
    }
    const Bytes whole = orvn::test::BcryptMd5Of(data.data(), size);
    ASSERT_EQ(whole.size(), 16u);
    EXPECT_EQ(HexOf(ours.Digest(), 16), HexOf(whole.data(), 16)) << size << " bytes";
    uint8_t oneShot[16];
    KMMd5Digest(data.data(), size, oneShot);
    EXPECT_EQ(HexOf(oneShot, 16), HexOf(whole.data(), 16)) << size << " bytes";
  }
}

// ---- Blobs ----

class FixedIv {
 public:
  explicit FixedIv(const Bytes& iv) {
    memcpy(iv_, iv.data(), 16);
    previous_ = KMSetCipherIvSourceForTests(Source);
  }
  ~FixedIv() { KMSetCipherIvSourceForTests(previous_); }

 private:
  static HRESULT Source(uint8_t* iv) {
    memcpy(iv, iv_, 16);
    return S_OK;
  }
  static inline uint8_t iv_[16];
  KMCipherIvSource previous_;
};

// The blob as the format describes it, built with bcrypt from a given IV.
Bytes PeerBlob(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  Bytes body = orvn::test::BcryptMd5Of(plain.data(), plain.size());
  const size_t whole = plain.size() & ~size_t(15);
  body.insert(body.end(), plain.begin(), plain.begin() + whole);
  const size_t rest = plain.size() - whole;
  Bytes last(plain.begin() + whole, plain.end());
  last.resize(16, uint8_t(16 - rest));
  body.insert(body.end(), last.begin(), last.end());
  return Concat(iv, orvn::test::BcryptAesCbc(true, key, iv.data(), body));
}

Bytes EncryptBlob(TextCipher& cipher, const Bytes& plain, HRESULT* result = nullptr) {
  uint32_t size = 0;
  const uint8_t dummy = 0;
  const void* data = plain.empty() ? &dummy : plain.data();
  EXPECT_EQ(KMEncryptBlob(&cipher, data, (uint32_t)plain.size(), nullptr, &size), S_OK);
  EXPECT_EQ(size, KMCipherBlobSize((uint32_t)plain.size()));
  Bytes blob(size);
  const HRESULT hr = KMEncryptBlob(&cipher, data, (uint32_t)plain.size(), blob.data(), &size);
  if (result) *result = hr;
  else EXPECT_EQ(hr, S_OK);
  return blob;
}

HRESULT DecryptBlob(TextCipher& cipher, const Bytes& blob, Bytes& plain, uint32_t room = 0x10000) {
  plain.assign(room, 0);
  uint32_t size = room;
  const HRESULT hr = KMDecryptBlob(&cipher, blob.data(), (uint32_t)blob.size(), plain.data(), &size);
  plain.resize(SUCCEEDED(hr) ? size : 0);
  return hr;
}

TEST(KMCipherBlob, MatchesABlobBuiltWithBcryptFromTheSameIv) {
  std::mt19937 random(77);
  for (const size_t keyLength : {16, 24, 32}) {
    for (const size_t length : {0, 1, 15, 16, 17, 31, 32, 100, 1000}) {
      const Bytes key = RandomBytes(random, keyLength), iv = RandomBytes(random, 16);
      const Bytes plain = RandomBytes(random, length);
      TextCipher cipher;
      cipher.SetKey(key.data(), (uint32_t)keyLength);
      FixedIv fixed(iv);
      const Bytes ours = EncryptBlob(cipher, plain);
      EXPECT_EQ(ours.size(), (length & ~size_t(15)) + 48);
      EXPECT_EQ(ours, PeerBlob(key, iv, plain)) << keyLength << "-byte key, " << length << " bytes";
      Bytes back;
      EXPECT_EQ(DecryptBlob(cipher, ours, back), S_OK);
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(KMCipherBlob, DecryptsBlobsWhoseIvCameFromTheTimeStamp) {
  // Stored blobs were made with IV = MD5(T || MD5(P)), T an 8-byte little-endian time stamp.
  std::mt19937 random(78);
  const Bytes key = RandomBytes(random, 32);
  TextCipher cipher;
  cipher.SetKey(key.data(), 32);
  for (const size_t length : {1, 16, 40}) {
    const Bytes plain = RandomBytes(random, length);
    const uint64_t stamp = 0x0123456789ABCDEFull + length;
    Bytes seed(reinterpret_cast<const uint8_t*>(&stamp), reinterpret_cast<const uint8_t*>(&stamp) + 8);
    seed = Concat(seed, orvn::test::BcryptMd5Of(plain.data(), plain.size()));
    const Bytes iv = orvn::test::BcryptMd5Of(seed.data(), seed.size());
    Bytes back;
    EXPECT_EQ(DecryptBlob(cipher, PeerBlob(key, iv, plain), back), S_OK);
    EXPECT_EQ(back, plain);
  }
}

TEST(KMCipherBlob, KeysArePaddedOrCut) {
  std::mt19937 random(79);
  const Bytes plain = RandomBytes(random, 37);
  for (const size_t n : {10, 23, 24, 31, 32, 40}) {
    const Bytes given = RandomBytes(random, n);
    TextCipher cipher;
    cipher.SetKey(given.data(), (uint32_t)n);
    const size_t used = KMAes::KeyLengthFor((uint32_t)n);
    EXPECT_EQ(cipher.KeyLength(), (int32_t)used);
    Bytes effective(given.begin(), given.begin() + std::min(n, used));
    effective.resize(used, 0);
    const Bytes blob = EncryptBlob(cipher, plain);
    const Bytes body(blob.begin() + 16, blob.end());
    const Bytes decrypted = orvn::test::BcryptAesCbc(false, effective, blob.data(), body);
    ASSERT_EQ(decrypted.size(), body.size()) << n;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), decrypted.begin() + 16)) << n << "-byte key";
    EXPECT_EQ(Bytes(decrypted.begin(), decrypted.begin() + 16), orvn::test::BcryptMd5Of(plain.data(), plain.size()));
  }
}

TEST(KMCipherBlob, EveryIvIsNewAndRandom) {
  TextCipher cipher;
  const Bytes key(16, 7), plain(20, 'x');
  cipher.SetKey(key.data(), 16);
  const Bytes first = EncryptBlob(cipher, plain), second = EncryptBlob(cipher, plain);
  EXPECT_NE(Bytes(first.begin(), first.begin() + 16), Bytes(second.begin(), second.begin() + 16));
  Bytes back;
  EXPECT_EQ(DecryptBlob(cipher, first, back), S_OK);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(DecryptBlob(cipher, second, back), S_OK);
  EXPECT_EQ(back, plain);
}

HRESULT FailingSource(uint8_t*) { return HRESULT_FROM_NT(0xC0000001L); }

TEST(KMCipherBlob, NoPredictableIvWhenTheGeneratorFails) {
  const KMCipherIvSource previous = KMSetCipherIvSourceForTests(FailingSource);
  TextCipher cipher;
  const Bytes key(16, 1);
  cipher.SetKey(key.data(), 16);
  const Bytes plain(5, 'a');
  Bytes blob(KMCipherBlobSize(5), 0xEE);
  uint32_t size = (uint32_t)blob.size();
  EXPECT_EQ(KMEncryptBlob(&cipher, plain.data(), 5, blob.data(), &size), HRESULT_FROM_NT(0xC0000001L));
  KMString out(L"kept?");
  EXPECT_EQ(KMEncryptText(&cipher, L"text", 4, out), HRESULT_FROM_NT(0xC0000001L));
  EXPECT_EQ(out.Length(), 0u);
  KMSetCipherIvSourceForTests(previous);
}

TEST(KMCipherBlob, EmptyPlaintextRoundTrips) {
  TextCipher cipher;
  const Bytes key(24, 3);
  cipher.SetKey(key.data(), 24);
  const Bytes blob = EncryptBlob(cipher, {});
  ASSERT_EQ(blob.size(), 48u);
  uint32_t size = 99;
  EXPECT_EQ(KMDecryptBlob(&cipher, blob.data(), 48, nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
  Bytes back;
  EXPECT_EQ(DecryptBlob(cipher, blob, back), S_OK);
  EXPECT_TRUE(back.empty());
  // The last block is a whole block of padding.
  const Bytes body = orvn::test::BcryptAesCbc(false, key, blob.data(), Bytes(blob.begin() + 16, blob.end()));
  EXPECT_EQ(Bytes(body.begin() + 16, body.end()), Bytes(16, 0x10));
}

TEST(KMCipherBlob, SizeQueriesAndTheBlobLayoutOfSixteenBytes) {
  TextCipher cipher;
  const Bytes key(16, 9);
  cipher.SetKey(key.data(), 16);
  const Bytes plain(16, 'p');
  const Bytes blob = EncryptBlob(cipher, plain);
  ASSERT_EQ(blob.size(), 64u);
  uint32_t size = 0;
  EXPECT_EQ(KMDecryptBlob(&cipher, blob.data(), 64, nullptr, &size), S_OK);
  EXPECT_EQ(size, 16u);
  const Bytes body = orvn::test::BcryptAesCbc(false, key, blob.data(), Bytes(blob.begin() + 16, blob.end()));
  EXPECT_EQ(Bytes(body.begin() + 32, body.end()), Bytes(16, 0x10));
  // Bytes past a multiple of 16 are ignored.
  Bytes longer = blob;
  longer.insert(longer.end(), {1, 2, 3});
  Bytes back;
  EXPECT_EQ(DecryptBlob(cipher, longer, back), S_OK);
  EXPECT_EQ(back, plain);
}

TEST(KMCipherBlob, BadInputIsRefused) {
  TextCipher cipher;
  const Bytes key(32, 0x42);
  cipher.SetKey(key.data(), 32);
  const Bytes plain(37, 'q');  // the last block holds text as well as padding
  const Bytes blob = EncryptBlob(cipher, plain);
  ASSERT_EQ(blob.size(), 80u);
  Bytes back;
  // One flipped bit in each part: IV, digest block, a data block, the last block.
  for (const size_t offset : {0, 5, 16, 31, 32, 47, 48, 63, 64, 79}) {
    for (const int bit : {0, 7}) {
      Bytes damaged = blob;
      damaged[offset] ^= uint8_t(1 << bit);
      EXPECT_EQ(DecryptBlob(cipher, damaged, back), E_INVALIDARG) << "byte " << offset << " bit " << bit;
    }
  }
  EXPECT_EQ(DecryptBlob(cipher, Bytes(blob.begin(), blob.begin() + 31), back), E_INVALIDARG);
  EXPECT_EQ(DecryptBlob(cipher, blob, back, 36), E_INVALIDARG);  // one byte short
  EXPECT_EQ(DecryptBlob(cipher, blob, back, 37), S_OK);
  // Another key fails the digest comparison.
  TextCipher other;
  const Bytes otherKey(32, 0x43);
  other.SetKey(otherKey.data(), 32);
  EXPECT_EQ(DecryptBlob(other, blob, back), E_INVALIDARG);
  // Missing inputs.
  uint32_t size = 100;
  uint8_t out[100];
  EXPECT_EQ(KMEncryptBlob(&cipher, nullptr, 0, out, &size), E_INVALIDARG);
  EXPECT_EQ(KMEncryptBlob(nullptr, plain.data(), 1, out, &size), E_INVALIDARG);
  EXPECT_EQ(KMDecryptBlob(&cipher, nullptr, 64, out, &size), E_INVALIDARG);
  size = 47;
  EXPECT_EQ(KMEncryptBlob(&cipher, plain.data(), 0, out, &size), E_INVALIDARG);  // below the blob size
}

TEST(KMCipherBlob, DamageToAWholePaddingBlockNeverGivesAnotherText) {
  // The padding block of a text of whole blocks carries no text: a flip there either fails or
  // still gives the text (its pad byte is read as at most 16).
  TextCipher cipher;
  const Bytes key(16, 0x11);
  cipher.SetKey(key.data(), 16);
  const Bytes plain(32, 'w');
  const Bytes blob = EncryptBlob(cipher, plain);
  for (size_t offset = 64; offset < 80; ++offset) {
    Bytes damaged = blob;
    damaged[offset] ^= 0x10;
    Bytes back;
    const HRESULT hr = DecryptBlob(cipher, damaged, back);
    EXPECT_TRUE(hr == E_INVALIDARG || (hr == S_OK && back == plain)) << offset;
  }
}

TEST(TextCipher, WithoutAKeyEveryCallFails) {
  TextCipher cipher;
  EXPECT_EQ(cipher.KeyLength(), 0);
  EXPECT_EQ(cipher.Reserved(), E_NOTIMPL);
  const uint8_t plain[4] = {1, 2, 3, 4};
  uint8_t out[64];
  uint32_t size = sizeof out;
  EXPECT_EQ(KMEncryptBlob(&cipher, plain, 4, out, &size), E_INVALIDARG);
  size = sizeof out;
  uint8_t blob[48] = {};
  EXPECT_EQ(KMDecryptBlob(&cipher, blob, 48, out, &size), E_INVALIDARG);
  KMString text;
  EXPECT_EQ(KMEncryptText(&cipher, L"abc", 3, text), E_INVALIDARG);
  EXPECT_TRUE(text.IsEmpty());
}

TEST(TextCipher, IsLaidOutAsItsUsersExpect) {
  TextCipher cipher;
  const auto* base = reinterpret_cast<const uint8_t*>(&cipher);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(cipher.Key()) - base, (ptrdiff_t)sizeof(void*) + 4);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&cipher.Aes()) - base, (ptrdiff_t)sizeof(void*) + 4 + 32);
  EXPECT_EQ(cipher.Aes().Chain(), reinterpret_cast<const uint8_t*>(&cipher.Aes()));
}

bool Contains(const uint8_t* memory, size_t size, const uint8_t* pattern, size_t length) {
  for (size_t i = 0; i + length <= size; ++i)
    if (std::memcmp(memory + i, pattern, length) == 0) return true;
  return false;
}

TEST(TextCipher, DestructorWipesTheKeyAndRoundKeys) {
  alignas(TextCipher) unsigned char storage[sizeof(TextCipher)];
  auto* cipher = new (storage) TextCipher;
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(0xA0 + i);
  cipher->SetKey(key, 32);
  const Bytes blob = EncryptBlob(*cipher, Bytes(40, 'z'));
  Bytes back;
  ASSERT_EQ(DecryptBlob(*cipher, blob, back), S_OK);  // both key schedules exist now
  // The last round key, big-endian, as the context holds it in words.
  KMAes reference;
  reference.SetKey(key, 32);
  const uint32_t* lastRoundKey = reference.RoundKeys() + 4 * reference.Rounds();
  ASSERT_TRUE(Contains(storage, sizeof storage, key, 16));
  ASSERT_TRUE(Contains(storage, sizeof storage, reinterpret_cast<const uint8_t*>(lastRoundKey), 16));
  cipher->~TextCipher();
  EXPECT_FALSE(Contains(storage, sizeof storage, key, 16));
  EXPECT_FALSE(Contains(storage, sizeof storage, key + 16, 16));
  EXPECT_FALSE(Contains(storage, sizeof storage, reinterpret_cast<const uint8_t*>(lastRoundKey), 16));
}

// ---- Texts ----

class TextCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes key(16, 0x5A);
    cipher_.SetKey(key.data(), 16);
  }
  TextCipher cipher_;
};

TEST_F(TextCipherTest, EightCharactersGiveThirtyThreeWithALeadingNul) {
  KMString encrypted, decrypted;
  ASSERT_EQ(KMEncryptText(&cipher_, L"abcdefgh", 8, encrypted), S_OK);
  EXPECT_EQ(encrypted.Length(), 33u);
  EXPECT_EQ(encrypted.Text()[0], L'\0');
  ASSERT_EQ(KMDecryptText(&cipher_, encrypted.Text(), (int32_t)encrypted.Length(), decrypted), S_OK);
  EXPECT_STREQ(decrypted.Text(), L"abcdefgh");
  EXPECT_EQ(decrypted.Length(), 8u);
}

TEST_F(TextCipherTest, TextsRoundTripWithEmbeddedNulsAndInPlace) {
  const wchar_t text[] = L"a\0b\u00e9\u20ac longer text over two blocks";
  const int32_t length = (int32_t)(sizeof text / sizeof text[0]) - 1;
  KMString value;
  ASSERT_EQ(KMEncryptText(&cipher_, text, length, value), S_OK);
  // Decrypting a string into itself.
  ASSERT_EQ(KMDecryptText(&cipher_, value.Text(), (int32_t)value.Length(), value), S_OK);
  ASSERT_EQ(value.Length(), (uint32_t)length);
  EXPECT_EQ(std::memcmp(value.Text(), text, length * sizeof(wchar_t)), 0);
}

TEST_F(TextCipherTest, EmptyTextRoundTrips) {
  KMString encrypted, decrypted(L"old");
  ASSERT_EQ(KMEncryptText(&cipher_, L"", 0, encrypted), S_OK);
  EXPECT_EQ(encrypted.Length(), 25u);  // NUL + 48 bytes
  EXPECT_EQ(KMDecryptText(&cipher_, encrypted.Text(), (int32_t)encrypted.Length(), decrypted), S_OK);
  EXPECT_EQ(decrypted.Length(), 0u);
  // An empty KMString's buffer is null: still the empty text, not a missing one.
  KMString empty;
  ASSERT_EQ(empty.Buffer(), nullptr);
  EXPECT_EQ(KMEncryptText(&cipher_, empty.Buffer(), 0, encrypted), S_OK);
  EXPECT_EQ(encrypted.Length(), 25u);
}

TEST_F(TextCipherTest, WithoutACipherTextsAreCopied) {
  KMString out(L"old");
  const wchar_t text[] = L"pl\0ain";
  EXPECT_EQ(KMEncryptText(nullptr, text, 6, out), S_OK);
  EXPECT_EQ(out.Length(), 6u);
  EXPECT_EQ(std::memcmp(out.Text(), text, sizeof(wchar_t) * 6), 0);
  EXPECT_EQ(KMDecryptText(nullptr, text, 6, out), S_OK);
  EXPECT_EQ(out.Length(), 6u);
  EXPECT_EQ(KMEncryptText(nullptr, L"", 0, out), S_OK);
  EXPECT_EQ(out.Length(), 0u);
  EXPECT_EQ(KMDecryptText(nullptr, nullptr, 0, out), S_OK);
  EXPECT_EQ(out.Length(), 0u);
}

TEST_F(TextCipherTest, FailuresAndTheMarkerFallback) {
  KMString encrypted, out(L"old");
  ASSERT_EQ(KMEncryptText(&cipher_, L"secret text", 11, encrypted), S_OK);
  // Another key: the marked text fails both ways.
  TextCipher other;
  const Bytes otherKey(16, 0x5B);
  other.SetKey(otherKey.data(), 16);
  EXPECT_EQ(KMDecryptText(&other, encrypted.Text(), (int32_t)encrypted.Length(), out), KMDecryptFailure);
  EXPECT_EQ(out.Length(), 0u);
  // Text that is no cipher text at all: short, and long enough to look like a blob.
  out.Assign(L"old");
  EXPECT_EQ(KMDecryptText(&cipher_, L"hello", 5, out), E_INVALIDARG);
  EXPECT_EQ(out.Length(), 0u);
  const wchar_t* longText = L"a plain text that is more than thirty-two characters long";
  EXPECT_EQ(KMDecryptText(&cipher_, longText, -1, out), E_INVALIDARG);
  EXPECT_EQ(KMDecryptText(&cipher_, L"", 0, out), E_INVALIDARG);
  // A blob stored without the marker whose first character happens to be NUL: read whole.
  const Bytes iv = Hex("0000aabbccddeeff0011223344556677");
  FixedIv fixed(iv);
  const wchar_t plain[] = L"unmarked";
  Bytes blob = EncryptBlob(cipher_, Bytes(reinterpret_cast<const uint8_t*>(plain),
                                          reinterpret_cast<const uint8_t*>(plain) + 16));
  std::wstring unmarked(blob.size() / 2, L'\0');
  std::memcpy(unmarked.data(), blob.data(), blob.size());
  ASSERT_EQ(unmarked[0], L'\0');
  EXPECT_EQ(KMDecryptText(&cipher_, unmarked.data(), (int32_t)unmarked.size(), out), S_OK);
  EXPECT_STREQ(out.Text(), plain);
}

struct GrowingCallback {
  int calls = 0;
  uint32_t firstRoom = 0;
  static HRESULT Run(void* context, const wchar_t*, uint32_t, wchar_t* buffer, uint32_t* size) {
    auto* self = static_cast<GrowingCallback*>(context);
    if (++self->calls == 1) {
      self->firstRoom = *size;
      *size = 1000;  // more than the first buffer: the caller must run it again
      return S_OK;
    }
    if (*size < 1000) return KMInsufficientBuffer;
    for (int i = 0; i < 1000; ++i) buffer[i] = L'x';
    *size = 1000;
    return S_FALSE;
  }
};

HRESULT FailingCallback(void*, const wchar_t*, uint32_t, wchar_t* buffer, uint32_t* size) {
  buffer[0] = L'!';
  *size = 1;
  return E_FAIL;
}

TEST(KMCallWithTextBuffer, StartsAtLengthPlus256AndRerunsWithTheReportedSize) {
  GrowingCallback callback;
  KMString out(L"old");
  EXPECT_EQ(KMCallWithTextBuffer(&callback, L"abc", 3, out, GrowingCallback::Run), S_FALSE);
  EXPECT_EQ(callback.firstRoom, 259u);
  EXPECT_EQ(callback.calls, 2);
  EXPECT_EQ(out.Length(), 1000u);
  EXPECT_EQ(out.Text()[999], L'x');
  EXPECT_EQ(KMCallWithTextBuffer(nullptr, L"abc", 3, out, FailingCallback), E_FAIL);
  EXPECT_EQ(out.Length(), 0u);
}

}  // namespace
