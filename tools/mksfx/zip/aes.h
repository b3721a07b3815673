// AES for Zip entries: keys from PBKDF2 with HMAC-SHA1, the data in AES's
// counter mode with a little-endian counter, an authentication code of
// HMAC-SHA1 over the encrypted data.  Every primitive is the system's:
// OpenSSL's libcrypto on Linux, CNG (bcrypt.dll) in mksfx.exe; this file
// only arranges them as the Zip format does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

namespace mksfx {

// The strength byte of an AES entry's extra field, which gives the key's
// size and the salt's.
enum class AesStrength : uint8_t { k128 = 1, k192 = 2, k256 = 3 };

inline bool IsAesStrength(uint8_t value) { return value >= 1 && value <= 3; }
inline size_t AesKeySize(AesStrength s) { return 8 + 8 * (size_t)s; }   // 16, 24, 32
inline size_t AesSaltSize(AesStrength s) { return AesKeySize(s) / 2; }  // 8, 12, 16
inline unsigned AesBits(AesStrength s) { return 64 + 64 * (unsigned)s; }

const size_t kAesVerifierSize = 2;
const size_t kAesCodeSize = 10;
const unsigned kAesIterations = 1000;
// What an AES entry's data holds beside the compressed bytes: the salt,
// the password verifier and the authentication code.
inline size_t AesOverhead(AesStrength s) {
  return AesSaltSize(s) + kAesVerifierSize + kAesCodeSize;
}

// The primitives as the system gives them, also for the known-answer
// tests.  A failing call fails the run (kExitSystem).
void Pbkdf2HmacSha1(const std::string &password, const uint8_t *salt, size_t saltSize,
                    unsigned iterations, uint8_t *out, size_t outSize);
// AES of whole 16-byte blocks, each alone (ECB).
void AesEncryptBlocks(const uint8_t *key, size_t keySize, const uint8_t *in, uint8_t *out,
                      size_t size);
const size_t kSha1Size = 20;
void HmacSha1(const uint8_t *key, size_t keySize, const uint8_t *data, size_t size,
              uint8_t out[kSha1Size]);
// Bytes from the system's cryptographic random generator.
void SecureRandom(uint8_t *buffer, size_t size);
// Whether a and b hold the same size bytes, in a time that does not depend
// on where they differ.
bool SameSecret(const uint8_t *a, const uint8_t *b, size_t size);
// Overwrites a secret in a way the compiler keeps.
void WipeSecret(void *secret, size_t size);
// Readies the system's cryptography before threads share it.
void OpenCryptography();

// What keys one entry: its salt, and the bytes PBKDF2 derives from it and
// the password (the AES key, the HMAC key, the verifier).
struct AesKeys {
  uint8_t salt[16];
  uint8_t derived[2 * 32 + kAesVerifierSize];
  void Wipe() { WipeSecret(this, sizeof *this); }
};
// Keys from a fresh salt of the system's random generator.
AesKeys MakeAesKeys(AesStrength strength, const std::string &password);

// The keys of one entry as the system holds them.
struct AesBackend;

// The cipher of one entry, keyed from the password and the entry's salt.
// Encrypt and Decrypt go on where the last call ended, in pieces of any
// size; the authentication code covers every encrypted byte passed.
class ZipAes {
 public:
  ZipAes(AesStrength strength, const std::string &password, const uint8_t *salt);
  // From keys derived already (the caller wipes them).
  ZipAes(AesStrength strength, const AesKeys &keys);
  ~ZipAes();  // wipes the keys
  ZipAes(const ZipAes &) = delete;
  ZipAes &operator=(const ZipAes &) = delete;

  // The two bytes stored after the salt, which tell a wrong password.
  const uint8_t *Verifier() const { return verifier_; }
  // In place: encrypts, then authenticates the result.
  void Encrypt(uint8_t *data, size_t size);
  // In place: authenticates, then decrypts.
  void Decrypt(uint8_t *data, size_t size);
  // Authenticates encrypted bytes that need not be decrypted.
  void Authenticate(const uint8_t *data, size_t size);
  // The code over every byte so far; the cipher takes no more data.
  void Code(uint8_t code[kAesCodeSize]);

 private:
  // The keystream is made this many bytes at a time: a batch of counter
  // blocks encrypted in one call.
  static const size_t kBatch = 4096;
  void Crypt(uint8_t *data, size_t size);
  void Key(AesStrength strength, const uint8_t *derived);

  std::unique_ptr<AesBackend> backend_;
  uint8_t verifier_[kAesVerifierSize];
  uint64_t counter_ = 1;  // of the next batch's first block
  uint8_t keystream_[kBatch];
  size_t used_ = kBatch;  // bytes of keystream_ taken
};

}  // namespace mksfx
