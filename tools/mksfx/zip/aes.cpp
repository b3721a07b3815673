/*
 * Arranges the Zip AES scheme on the system's primitives. On Windows, CNG providers are opened
 * once and reused, with keys and hash states made per entry; elsewhere, libcrypto contexts are
 * made per entry. ZipAes takes the bytes PBKDF2 derives and splits them into an AES key, an HMAC
 * key and a verifier. Crypt builds counter-mode keystream in batches on top of ECB, and Encrypt
 * and Decrypt order the HMAC so it always covers ciphertext. AesBackend owns the handles and frees
 * them when its owner ends. On Windows, OpenCryptography must run before threads use any of this.
 */
#include "tools/mksfx/zip/aes.h"

#include <string.h>

#include <algorithm>

#include "tools/mksfx/common/mksfx.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>
#else
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#endif

namespace mksfx {

namespace {

[[noreturn]] void CryptoFailed(const char *call) {
  Fail(kExitSystem, std::string("the system's cryptography failed (") + call + ")");
}

// Wipes a secret on every way out of a scope.
struct Wiped {
  // Holds only a pointer. It is declared after the buffer it wipes, so its destructor runs while
  // that buffer still exists.
  void *secret;
  size_t size;
  ~Wiped() { WipeSecret(secret, size); }
};

}  // namespace

#ifdef _WIN32

// CNG: providers opened once, for the life of the program (before any
// thread uses them: OpenCryptography); keys and hash states made per entry,
// in memory CNG allocates itself.
namespace {

BCRYPT_ALG_HANDLE AesProvider() {
  // The unlocked check and store rely on OpenCryptography having opened the provider before any
  // thread gets here.
  static BCRYPT_ALG_HANDLE provider = nullptr;
  if (provider) return provider;
  BCRYPT_ALG_HANDLE opened;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_AES_ALGORITHM, nullptr, 0)))
    CryptoFailed("BCryptOpenAlgorithmProvider AES");
  // ECB on the provider makes each key encrypt blocks independently; Crypt builds the counter mode
  // on top. On failure the handle is closed and the static stays null.
  if (!BCRYPT_SUCCESS(BCryptSetProperty(opened, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_ECB,
                                        sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
    BCryptCloseAlgorithmProvider(opened, 0);
    CryptoFailed("BCryptSetProperty ECB");
  }
  return provider = opened;
}

BCRYPT_ALG_HANDLE HmacProvider() {
  static BCRYPT_ALG_HANDLE provider = nullptr;
  if (provider) return provider;
  BCRYPT_ALG_HANDLE opened;
  // The HMAC flag lets BCryptCreateHash take a key; PBKDF2 uses this same provider.
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    CryptoFailed("BCryptOpenAlgorithmProvider HMAC-SHA1");
  return provider = opened;
}

BCRYPT_KEY_HANDLE NewAesKey(const uint8_t *key, size_t keySize) {
  BCRYPT_KEY_HANDLE handle;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(AesProvider(), &handle, nullptr, 0, (PUCHAR)key,
                                                 (ULONG)keySize, 0)))
    CryptoFailed("BCryptGenerateSymmetricKey");
  return handle;
}

// Expects whole 16-byte blocks. With no IV and no padding flag, the output is exactly size bytes,
// which done confirms.
void EncryptBlocks(BCRYPT_KEY_HANDLE key, const uint8_t *in, uint8_t *out, size_t size) {
  ULONG done = 0;
  if (!BCRYPT_SUCCESS(BCryptEncrypt(key, (PUCHAR)in, (ULONG)size, nullptr, nullptr, 0, out,
                                    (ULONG)size, &done, 0)) ||
      done != size)
    CryptoFailed("BCryptEncrypt");
}

BCRYPT_HASH_HANDLE NewHmac(const uint8_t *key, size_t keySize) {
  BCRYPT_HASH_HANDLE handle;
  // Null and zero for the hash object let CNG allocate its own memory.
  if (!BCRYPT_SUCCESS(
          BCryptCreateHash(HmacProvider(), &handle, nullptr, 0, (PUCHAR)key, (ULONG)keySize, 0)))
    CryptoFailed("BCryptCreateHash");
  return handle;
}

void HmacUpdate(BCRYPT_HASH_HANDLE hash, const uint8_t *data, size_t size) {
  if (!BCRYPT_SUCCESS(BCryptHashData(hash, (PUCHAR)data, (ULONG)size, 0)))
    CryptoFailed("BCryptHashData");
}

void HmacFinal(BCRYPT_HASH_HANDLE hash, uint8_t out[kSha1Size]) {
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash, out, kSha1Size, 0))) CryptoFailed("BCryptFinishHash");
}

}  // namespace

struct AesBackend {
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hmac = nullptr;
  // Each handle is destroyed only if it was made, since the one-off helpers below fill just one of
  // them.
  ~AesBackend() {
    if (key) BCryptDestroyKey(key);
    if (hmac) BCryptDestroyHash(hmac);
  }
};

void Pbkdf2HmacSha1(const std::string &password, const uint8_t *salt, size_t saltSize,
                    unsigned iterations, uint8_t *out, size_t outSize) {
  if (!BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(HmacProvider(), (PUCHAR)password.data(),
                                            (ULONG)password.size(), (PUCHAR)salt, (ULONG)saltSize,
                                            iterations, out, (ULONG)outSize, 0)))
    CryptoFailed("BCryptDeriveKeyPBKDF2");
}

void SecureRandom(uint8_t *buffer, size_t size) {
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, buffer, (ULONG)size, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    CryptoFailed("BCryptGenRandom");
}

// Returns true for size 0. The volatile keeps the compiler from ending the loop at the first
// difference.
bool SameSecret(const uint8_t *a, const uint8_t *b, size_t size) {
  // Every byte is looked at, whatever the first difference.
  volatile uint8_t differ = 0;
  for (size_t i = 0; i < size; ++i) differ = (uint8_t)(differ | (a[i] ^ b[i]));
  return differ == 0;
}

void WipeSecret(void *secret, size_t size) { SecureZeroMemory(secret, size); }

void OpenCryptography() {
  AesProvider();
  HmacProvider();
}

#else

// libcrypto: a cipher context and a MAC context per entry.
namespace {

EVP_CIPHER_CTX *NewAesKey(const uint8_t *key, size_t keySize) {
  // Any size other than 16 or 24 selects AES-256; AesKeySize yields only 16, 24 or 32.
  const EVP_CIPHER *cipher = keySize == 16   ? EVP_aes_128_ecb()
                             : keySize == 24 ? EVP_aes_192_ecb()
                                             : EVP_aes_256_ecb();
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  if (!context) CryptoFailed("EVP_CIPHER_CTX_new");
  // Padding is off, so EVP_EncryptUpdate emits exactly size bytes for whole blocks and no final
  // call is needed.
  if (EVP_EncryptInit_ex(context, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    CryptoFailed("EVP_EncryptInit_ex");
  }
  return context;
}

void EncryptBlocks(EVP_CIPHER_CTX *context, const uint8_t *in, uint8_t *out, size_t size) {
  int done = 0;
  if (EVP_EncryptUpdate(context, out, &done, in, (int)size) != 1 || (size_t)done != size)
    CryptoFailed("EVP_EncryptUpdate");
}

EVP_MAC_CTX *NewHmac(const uint8_t *key, size_t keySize) {
  EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) CryptoFailed("EVP_MAC_fetch HMAC");
  EVP_MAC_CTX *context = EVP_MAC_CTX_new(mac);  // holds a reference of its own
  EVP_MAC_free(mac);
  if (!context) CryptoFailed("EVP_MAC_CTX_new");
  // The name sits in a writable array because the parameter constructor takes a non-const char
  // pointer. A length of 0 lets it measure the string.
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(context, key, keySize, params) != 1) {
    EVP_MAC_CTX_free(context);
    CryptoFailed("EVP_MAC_init HMAC-SHA1");
  }
  return context;
}

void HmacUpdate(EVP_MAC_CTX *context, const uint8_t *data, size_t size) {
  if (EVP_MAC_update(context, data, size) != 1) CryptoFailed("EVP_MAC_update");
}

void HmacFinal(EVP_MAC_CTX *context, uint8_t out[kSha1Size]) {
  size_t done = 0;
  if (EVP_MAC_final(context, out, &done, kSha1Size) != 1 || done != kSha1Size)
    CryptoFailed("EVP_MAC_final");
}

}  // namespace

struct AesBackend {
  EVP_CIPHER_CTX *key = nullptr;
  EVP_MAC_CTX *hmac = nullptr;
  ~AesBackend() {
    // Both free functions accept null, so a half-filled backend needs no checks.
    EVP_CIPHER_CTX_free(key);
    EVP_MAC_CTX_free(hmac);
  }
};

void Pbkdf2HmacSha1(const std::string &password, const uint8_t *salt, size_t saltSize,
                    unsigned iterations, uint8_t *out, size_t outSize) {
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), (int)password.size(), salt, (int)saltSize,
                             (int)iterations, (int)outSize, out) != 1)
    CryptoFailed("PKCS5_PBKDF2_HMAC_SHA1");
}

void SecureRandom(uint8_t *buffer, size_t size) {
  if (RAND_bytes(buffer, (int)size) != 1) CryptoFailed("RAND_bytes");
}

bool SameSecret(const uint8_t *a, const uint8_t *b, size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

void WipeSecret(void *secret, size_t size) { OPENSSL_cleanse(secret, size); }

// libcrypto readies itself, safely for threads.
void OpenCryptography() {}

#endif

void AesEncryptBlocks(const uint8_t *key, size_t keySize, const uint8_t *in, uint8_t *out,
                      size_t size) {
  // The backend frees the context on every way out, a failing EncryptBlocks included.
  AesBackend keyed;
  keyed.key = NewAesKey(key, keySize);
  EncryptBlocks(keyed.key, in, out, size);
}

void HmacSha1(const uint8_t *key, size_t keySize, const uint8_t *data, size_t size,
              uint8_t out[kSha1Size]) {
  AesBackend keyed;
  keyed.hmac = NewHmac(key, keySize);
  HmacUpdate(keyed.hmac, data, size);
  HmacFinal(keyed.hmac, out);
}

namespace {

// The derived bytes: the AES key, the HMAC key, the verifier.
void Derive(AesStrength strength, const std::string &password, const uint8_t *salt,
            uint8_t *derived) {
  // For k256: a 16-byte salt and 2*32+2 = 66 output bytes, the full size of AesKeys::derived. For
  // k128: an 8-byte salt and 34 bytes.
  Pbkdf2HmacSha1(password, salt, AesSaltSize(strength), kAesIterations, derived,
                 2 * AesKeySize(strength) + kAesVerifierSize);
}

}  // namespace

AesKeys MakeAesKeys(AesStrength strength, const std::string &password) {
  AesKeys keys;
  SecureRandom(keys.salt, AesSaltSize(strength));
  Derive(strength, password, keys.salt, keys.derived);
  return keys;
}

ZipAes::ZipAes(AesStrength strength, const std::string &password, const uint8_t *salt)
    : backend_(new AesBackend) {
  // Sized for the largest strength. Key copies what it needs into handles and verifier_, so wiping
  // derived on return loses nothing.
  uint8_t derived[sizeof(AesKeys::derived)];
  Wiped wiped{derived, sizeof derived};
  Derive(strength, password, salt, derived);
  Key(strength, derived);
}

ZipAes::ZipAes(AesStrength strength, const AesKeys &keys) : backend_(new AesBackend) {
  Key(strength, keys.derived);
}

// Layout for a key size k: AES key at [0,k), HMAC key at [k,2k), verifier at [2k,2k+2). For k128
// that is bytes 0-15, 16-31 and 32-33.
void ZipAes::Key(AesStrength strength, const uint8_t *derived) {
  const size_t keySize = AesKeySize(strength);
  backend_->key = NewAesKey(derived, keySize);
  backend_->hmac = NewHmac(derived + keySize, keySize);
  memcpy(verifier_, derived + 2 * keySize, kAesVerifierSize);
}

// The AES and HMAC keys live in backend_'s handles, which its destructor frees after these wipes.
ZipAes::~ZipAes() {
  WipeSecret(keystream_, sizeof keystream_);
  WipeSecret(verifier_, sizeof verifier_);
}

// Counter mode as the Zip format has it: block i of the data (from 0) is
// XORed with the encryption of the counter i + 1, a 16-byte little-endian
// number.  A batch of counter blocks is encrypted in one call.
void ZipAes::Crypt(uint8_t *data, size_t size) {
  const size_t kBlock = 16;
  while (size > 0) {
    // used_ starts at kBatch, so the first call makes a batch. Leftover keystream carries over
    // between calls, letting calls of any size continue one stream.
    if (used_ == kBatch) {
      memset(keystream_, 0, kBatch);
      // Only the low 8 counter bytes are written; the memset keeps the upper 8 zero. With 256
      // blocks per batch, counter_ goes 1, 257, 513, and so on.
      for (size_t block = 0; block < kBatch / kBlock; ++block)
        for (size_t i = 0; i < 8; ++i)
          keystream_[block * kBlock + i] = (uint8_t)((counter_ + block) >> (8 * i));
      counter_ += kBatch / kBlock;
      // Encrypts the counter blocks in place, turning them into keystream.
      EncryptBlocks(backend_->key, keystream_, keystream_, kBatch);
      used_ = 0;
    }
    size_t count = std::min(size, kBatch - used_);
    const uint8_t *key = keystream_ + used_;
    for (size_t i = 0; i < count; ++i) data[i] ^= key[i];
    data += count;
    size -= count;
    used_ += count;
  }
}

void ZipAes::Encrypt(uint8_t *data, size_t size) {
  // The HMAC runs after crypting, so it covers the ciphertext.
  Crypt(data, size);
  HmacUpdate(backend_->hmac, data, size);
}

void ZipAes::Decrypt(uint8_t *data, size_t size) {
  // The HMAC runs before decrypting, so it covers the same ciphertext Encrypt authenticated.
  HmacUpdate(backend_->hmac, data, size);
  Crypt(data, size);
}

void ZipAes::Authenticate(const uint8_t *data, size_t size) {
  HmacUpdate(backend_->hmac, data, size);
}

void ZipAes::Code(uint8_t code[kAesCodeSize]) {
  uint8_t full[kSha1Size];
  Wiped wiped{full, sizeof full};
  // Finishing ends the hash state. Only the first kAesCodeSize of the 20 bytes are kept, and the
  // full digest is wiped.
  HmacFinal(backend_->hmac, full);
  memcpy(code, full, kAesCodeSize);
}

}  // namespace mksfx
