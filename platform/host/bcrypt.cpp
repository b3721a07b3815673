// The host's bcrypt.dll: the functions the program binds by name, served
// on libcrypto with the system's behaviour where the program can see it
// (status codes, electronic code book only once asked for, whole blocks).
#include "platform/bcrypt.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <string.h>

#include <memory>
#include <string>

#include "platform/host/host_backend.h"

int HostBcryptModule;

namespace {

// Each failure status has its top bit set, so as a signed NTSTATUS it is negative and only
// kSuccess is zero.
const NTSTATUS kSuccess = 0;
const NTSTATUS kInvalidParameter = (NTSTATUS)0xC000000Du;
const NTSTATUS kNotSupported = (NTSTATUS)0xC00000BBu;
const NTSTATUS kBufferTooSmall = (NTSTATUS)0xC0000023u;
const NTSTATUS kUnsuccessful = (NTSTATUS)0xC0000001u;

enum class Kind { AesAlgorithm, HmacAlgorithm, Key, Hash };
// Every handle the backend gives out points to one of these, and kind says which functions accept
// it. cipher is set only on keys and mac only on hashes; freeing a null context in libcrypto does
// nothing, so the destructor frees both.
struct Object {
  Kind kind;
  bool ecb = false;  // an AES algorithm set to electronic code book
  bool destroyed = false;
  EVP_CIPHER_CTX *cipher = nullptr;
  EVP_MAC_CTX *mac = nullptr;
  ~Object() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac);
  }
};

// A handle passes only if it is non-null, not yet destroyed and of the given kind; a destroyed
// handle therefore gives each caller kInvalidParameter.
bool Is(BCRYPT_HANDLE handle, Kind kind) {
  return handle && !((Object *)handle)->destroyed && ((Object *)handle)->kind == kind;
}

// The objects live until the backend's reset (their libcrypto state goes
// when they are destroyed), so that a handle used after its destruction is
// caught (as an invalid one) rather than read freed.
BCRYPT_HANDLE NewObject(Kind kind) {
  // Counted as live here and uncounted once in Destroy, so the count is the number of handles not
  // yet destroyed.
  ++Host.bcryptLiveObjects;
  auto object = std::make_shared<Object>();
  object->kind = kind;
  // The shared_ptr<void> keeps Object's deleter, so ~Object runs at the reset, while the raw
  // pointer returned is the handle.
  Host.bcryptObjects.push_back(object);
  return object.get();
}

// Only "AES" with flags 0 and "SHA1" with the HMAC flag are known. A named implementation, any
// other name, or "SHA1" without the flag gives kNotSupported.
NTSTATUS WINAPI OpenAlgorithmProvider(BCRYPT_HANDLE *algorithm, LPCWSTR id, LPCWSTR implementation,
                                      DWORD flags) {
  std::string name = Utf8Of(id);
  if (implementation) return kNotSupported;
  if (name == "AES" && flags == 0) {
    *algorithm = NewObject(Kind::AesAlgorithm);
  } else if (name == "SHA1" && flags == BCRYPT_ALG_HANDLE_HMAC_FLAG) {
    *algorithm = NewObject(Kind::HmacAlgorithm);
  } else {
    return kNotSupported;
  }
  return kSuccess;
}

NTSTATUS WINAPI SetProperty(BCRYPT_HANDLE object, LPCWSTR property, const BYTE *value, DWORD size,
                            DWORD) {
  // The value must be UTF-16 with its terminator: an even count of at least 2 bytes ending in two
  // zero bytes. "ChainingModeECB" takes 32 bytes, so the mode is built from 15 units.
  if (!Is(object, Kind::AesAlgorithm) || Utf8Of(property) != "ChainingMode" || size < 2 ||
      size % 2 || value[size - 1] || value[size - 2])
    return kInvalidParameter;
  std::u16string mode((const char16_t *)value, size / 2 - 1);
  // Only the code book mode is accepted, and nothing here clears ecb once it is set.
  if (mode != u"ChainingModeECB") return kNotSupported;
  ((Object *)object)->ecb = true;
  return kSuccess;
}

NTSTATUS WINAPI DeriveKeyPBKDF2(BCRYPT_HANDLE prf, const BYTE *password, DWORD passwordSize,
                                const BYTE *salt, DWORD saltSize, uint64_t iterations,
                                BYTE *derived, DWORD derivedSize, DWORD flags) {
  // The count must be 1 to 0x7FFFFFFF because PKCS5_PBKDF2_HMAC takes an int. The hash is always
  // SHA-1, the only HMAC algorithm OpenAlgorithmProvider makes.
  if (!Is(prf, Kind::HmacAlgorithm) || flags || iterations == 0 || iterations > 0x7FFFFFFF)
    return kInvalidParameter;
  if (!PKCS5_PBKDF2_HMAC((const char *)password, (int)passwordSize, salt, (int)saltSize,
                         (int)iterations, EVP_sha1(), (int)derivedSize, derived))
    return kUnsuccessful;
  return kSuccess;
}

NTSTATUS WINAPI GenerateSymmetricKey(BCRYPT_HANDLE algorithm, BCRYPT_HANDLE *key, BYTE *,
                                     DWORD keyObjectSize, const BYTE *secret, DWORD secretSize,
                                     DWORD) {
  // The caller must pass a key object size of 0, because the key's state lives in the Object. The
  // secret's size picks the cipher: 16 bytes gives AES-128, 24 gives AES-192, 32 gives AES-256,
  // and any other size is invalid.
  if (!Is(algorithm, Kind::AesAlgorithm) || keyObjectSize) return kInvalidParameter;
  const EVP_CIPHER *type = secretSize == 16   ? EVP_aes_128_ecb()
                           : secretSize == 24 ? EVP_aes_192_ecb()
                           : secretSize == 32 ? EVP_aes_256_ecb()
                                              : nullptr;
  if (!type) return kInvalidParameter;
  Object *object = (Object *)NewObject(Kind::Key);
  // The key takes the algorithm's mode as it is when the key is made.
  object->ecb = ((Object *)algorithm)->ecb;
  object->cipher = EVP_CIPHER_CTX_new();
  // With no IV and padding off, each Encrypt call must give whole blocks, and the output equals
  // the input's length.
  EVP_EncryptInit_ex(object->cipher, type, nullptr, secret, nullptr);
  EVP_CIPHER_CTX_set_padding(object->cipher, 0);
  *key = object;
  return kSuccess;
}

NTSTATUS WINAPI Encrypt(BCRYPT_HANDLE key, const BYTE *input, DWORD inputSize, void *padding,
                        BYTE *iv, DWORD, BYTE *output, DWORD outputSize, DWORD *result,
                        DWORD flags) {
  // The call is counted before any check, so failBcryptEncryptCall = 3 fails the third call
  // whatever its arguments.
  ++Host.bcryptEncryptCalls;
  if (Host.failBcryptEncryptCall && Host.bcryptEncryptCalls == Host.failBcryptEncryptCall)
    return kUnsuccessful;
  // This backend knows the code book mode alone (the program asks for no
  // other); a key made before the mode was set would chain its blocks.
  if (!Is(key, Kind::Key) || padding || iv || flags || !((Object *)key)->ecb) return kNotSupported;
  // Input must come in whole 16-byte blocks; 20 bytes, for example, is rejected.
  if (inputSize % 16) return kInvalidParameter;
  if (outputSize < inputSize) return kBufferTooSmall;
  int written = 0;
  if (!EVP_EncryptUpdate(((Object *)key)->cipher, output, &written, input, (int)inputSize))
    return kUnsuccessful;
  *result = (DWORD)written;
  // A system that reports fewer bytes than it was given.
  if (Host.shortBcryptEncryptCall && Host.bcryptEncryptCalls == Host.shortBcryptEncryptCall)
    *result -= 16;
  return kSuccess;
}

NTSTATUS WINAPI CreateHash(BCRYPT_HANDLE algorithm, BCRYPT_HANDLE *hash, BYTE *,
                           DWORD hashObjectSize, const BYTE *secret, DWORD secretSize, DWORD) {
  // A hash is HMAC-SHA1 keyed with the secret, and a hash object size of 0 is required here as
  // well.
  if (!Is(algorithm, Kind::HmacAlgorithm) || hashObjectSize) return kInvalidParameter;
  Object *object = (Object *)NewObject(Kind::Hash);
  EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  object->mac = EVP_MAC_CTX_new(hmac);
  EVP_MAC_free(hmac);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(object->mac, secret, secretSize, params);
  *hash = object;
  return kSuccess;
}

NTSTATUS WINAPI HashData(BCRYPT_HANDLE hash, const BYTE *input, DWORD inputSize, DWORD) {
  // As with Encrypt, the count comes before the handle is checked.
  ++Host.bcryptHashDataCalls;
  if (Host.failBcryptHashDataCall && Host.bcryptHashDataCalls == Host.failBcryptHashDataCall)
    return kUnsuccessful;
  if (!Is(hash, Kind::Hash)) return kInvalidParameter;
  return EVP_MAC_update(((Object *)hash)->mac, input, inputSize) ? kSuccess : kUnsuccessful;
}

NTSTATUS WINAPI FinishHash(BCRYPT_HANDLE hash, BYTE *output, DWORD outputSize, DWORD) {
  if (!Is(hash, Kind::Hash)) return kInvalidParameter;
  // The buffer must be exactly 20 bytes, the size of a SHA-1 digest.
  if (outputSize != 20) return kInvalidParameter;
  size_t length = 0;
  return EVP_MAC_final(((Object *)hash)->mac, output, &length, outputSize) ? kSuccess
                                                                           : kUnsuccessful;
}

// Destroy checks no kind, so each caller checks it first. Once destroyed is set, Is rejects the
// handle, so a second destroy of it fails and the live count drops only once per handle.
NTSTATUS WINAPI Destroy(BCRYPT_HANDLE handle) {
  Object *object = (Object *)handle;
  object->destroyed = true;
  // Its libcrypto state goes now; the object itself stays until the reset.
  EVP_CIPHER_CTX_free(object->cipher);
  EVP_MAC_CTX_free(object->mac);
  object->cipher = nullptr;
  object->mac = nullptr;
  --Host.bcryptLiveObjects;
  return kSuccess;
}

NTSTATUS WINAPI DestroyKey(BCRYPT_HANDLE key) {
  return Is(key, Kind::Key) ? Destroy(key) : kInvalidParameter;
}
NTSTATUS WINAPI DestroyHash(BCRYPT_HANDLE hash) {
  return Is(hash, Kind::Hash) ? Destroy(hash) : kInvalidParameter;
}

// Keys and hashes made from an algorithm keep working after it is closed, because each holds its
// own libcrypto context and a copy of the mode.
NTSTATUS WINAPI CloseAlgorithmProvider(BCRYPT_HANDLE algorithm, DWORD flags) {
  if (flags || !(Is(algorithm, Kind::AesAlgorithm) || Is(algorithm, Kind::HmacAlgorithm)))
    return kInvalidParameter;
  return Destroy(algorithm);
}

}  // namespace

// Names must match exactly, case included; a name not in the table gives null, as a missing export
// does.
FARPROC HostBcryptFunction(const char *name) {
  static const struct {
    const char *name;
    void *function;
  } kFunctions[] = {
      {"BCryptOpenAlgorithmProvider", (void *)OpenAlgorithmProvider},
      {"BCryptSetProperty", (void *)SetProperty},
      {"BCryptDeriveKeyPBKDF2", (void *)DeriveKeyPBKDF2},
      {"BCryptGenerateSymmetricKey", (void *)GenerateSymmetricKey},
      {"BCryptEncrypt", (void *)Encrypt},
      {"BCryptCreateHash", (void *)CreateHash},
      {"BCryptHashData", (void *)HashData},
      {"BCryptFinishHash", (void *)FinishHash},
      {"BCryptDestroyKey", (void *)DestroyKey},
      {"BCryptDestroyHash", (void *)DestroyHash},
      {"BCryptCloseAlgorithmProvider", (void *)CloseAlgorithmProvider},
  };
  for (const auto &f : kFunctions)
    if (strcmp(f.name, name) == 0) return (FARPROC)f.function;
  return nullptr;
}
