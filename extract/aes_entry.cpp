#include "extract/aes_entry.h"

#include "base/messages.h"
#include "base/system_library.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/zip_crypto.h"
#include "platform/bcrypt.h"
#include "platform/kernel32.h"

int EntryAesStrength;
int EntryAesVersion;

namespace {

const unsigned kAesMethod = 99;
const unsigned kAesExtraId = 0x9901;
const unsigned kAesExtraSize = 7;
const unsigned kIterations = 1000;
const unsigned kMaxKeySize = 32;
const unsigned kBlockSize = 16;
const unsigned kHmacSize = 20;
// The key stream is made this many bytes at a time: one call encrypts a
// run of counter blocks (electronic code book), so the system's calls cost
// little beside the work.
const unsigned kKeyStreamSize = 2048;

// The functions, bound by name ("BCrypt" + each name below) in this order.
const char kFunctionNames[] =
    "OpenAlgorithmProvider\0SetProperty\0DeriveKeyPBKDF2\0GenerateSymmetricKey\0Encrypt\0"
    "CreateHash\0HashData\0FinishHash\0DestroyKey\0DestroyHash\0CloseAlgorithmProvider";
struct CngFunctions {
  BCryptOpenAlgorithmProviderFn OpenAlgorithmProvider;
  BCryptSetPropertyFn SetProperty;
  BCryptDeriveKeyPBKDF2Fn DeriveKeyPBKDF2;
  BCryptGenerateSymmetricKeyFn GenerateSymmetricKey;
  BCryptEncryptFn Encrypt;
  BCryptCreateHashFn CreateHash;
  BCryptHashDataFn HashData;
  BCryptFinishHashFn FinishHash;
  BCryptDestroyFn DestroyKey;
  BCryptDestroyFn DestroyHash;
  BCryptCloseAlgorithmProviderFn CloseAlgorithmProvider;
};
const unsigned kFunctionCount = sizeof(CngFunctions) / sizeof(FARPROC);
union {
  CngFunctions f;
  FARPROC all[kFunctionCount];
} Cng;

// The library and both algorithms stay open for the rest of the run once
// bound (ForgetCryptography closes them).
HMODULE CngLibrary;
BCRYPT_HANDLE AesAlgorithm;
BCRYPT_HANDLE HmacAlgorithm;
BCRYPT_HANDLE EntryKey;
BCRYPT_HANDLE EntryHash;
uint32_t Counter;
unsigned KeyStreamUsed;
unsigned char KeyStream[kKeyStreamSize];

unsigned KeySize() { return 8 + 8 * (unsigned)EntryAesStrength; }

[[noreturn]] void FailNoCryptography() {
  FailRunFormatted(kExitRefused, MSG_NO_CRYPTOGRAPHY, CurrentEntryName);
}

void BindCryptography() {
  if (CngLibrary) return;
  CngLibrary = LoadSystemLibrary("bcrypt.dll");
  if (!CngLibrary) FailNoCryptography();
  const char *name = kFunctionNames;
  for (unsigned i = 0; i < kFunctionCount; ++i) {
    char full[32] = "BCrypt";
    AppendText(full, name, sizeof full);
    Cng.all[i] = GetProcAddress(CngLibrary, full);
    if (!Cng.all[i]) FailNoCryptography();
    name += TextLength(name) + 1;
  }
  static const WCHAR kEcb[] = u"ChainingModeECB";
  if (Cng.f.OpenAlgorithmProvider(&AesAlgorithm, u"AES", 0, 0) ||
      Cng.f.SetProperty(AesAlgorithm, u"ChainingMode", (const BYTE *)kEcb, sizeof kEcb, 0) ||
      Cng.f.OpenAlgorithmProvider(&HmacAlgorithm, u"SHA1", 0, BCRYPT_ALG_HANDLE_HMAC_FLAG))
    FailNoCryptography();
}

}  // namespace

void TakeAesExtra(const unsigned char *extra, unsigned length) {
  EntryAesStrength = EntryAesVersion = 0;
  if (LocalHeader.Method != kAesMethod) return;
  while (length >= 4) {
    unsigned size = ReadU16(extra + 2);
    if (size > length - 4) break;
    if (ReadU16(extra) == kAesExtraId) {
      // Its size first: the fields are read only inside it.
      if (size != kAesExtraSize) break;
      unsigned version = ReadU16(extra + 4), strength = extra[8], method = ReadU16(extra + 9);
      if (version - 1 > 1 || extra[6] != 'A' || extra[7] != 'E' || strength - 1 > 2 ||
          (method != 0 && method != 8) || !(LocalHeader.Flags & 1))
        break;
      EntryAesStrength = (int)strength;
      EntryAesVersion = (int)version;
      LocalHeader.Method = (uint16_t)method;
      return;
    }
    extra += 4 + size;
    length -= 4 + size;
  }
  FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
}

unsigned AesSaltSize() { return 4 + 4 * (unsigned)EntryAesStrength; }

bool AesKeysFromPassword(const unsigned char *saltAndVerifier) {
  BindCryptography();
  unsigned keySize = KeySize(), saltSize = AesSaltSize();
  // The AES key, the HMAC key, the verifier.
  unsigned char derived[2 * kMaxKeySize + kAesVerifierSize];
  unsigned derivedSize = 2 * keySize + kAesVerifierSize;
  bool fits = false;
  if (Cng.f.DeriveKeyPBKDF2(HmacAlgorithm, (const BYTE *)EnteredPassword,
                            (DWORD)TextLength(EnteredPassword), saltAndVerifier, saltSize,
                            kIterations, derived, derivedSize, 0))
    FailNoCryptography();
  if (ReadU16(derived + 2 * keySize) == ReadU16(saltAndVerifier + saltSize)) {
    if (Cng.f.GenerateSymmetricKey(AesAlgorithm, &EntryKey, 0, 0, derived, keySize, 0) ||
        Cng.f.CreateHash(HmacAlgorithm, &EntryHash, 0, 0, derived + keySize, keySize, 0))
      FailNoCryptography();
    Counter = 0;
    KeyStreamUsed = kKeyStreamSize;
    fits = true;
  }
  WipeBytes(derived, sizeof derived);
  return fits;
}

void AesDecryptInPlace(unsigned char *bytes, unsigned count) {
  // A code the system did not compute over every byte could not vouch for
  // them.
  if (Cng.f.HashData(EntryHash, bytes, count, 0)) FailNoCryptography();
  while (count) {
    if (KeyStreamUsed == kKeyStreamSize) {
      FillBytes(KeyStream, 0, sizeof KeyStream);
      for (unsigned at = 0; at < kKeyStreamSize; at += kBlockSize) {
        uint32_t counter = ++Counter;
        for (unsigned k = 0; k < 4; ++k) KeyStream[at + k] = (unsigned char)(counter >> (8 * k));
      }
      DWORD done;
      // A key stream the system did not make would decrypt to wrong data
      // that the code (over the encrypted bytes) could not catch.
      if (Cng.f.Encrypt(EntryKey, KeyStream, kKeyStreamSize, 0, 0, 0, KeyStream, kKeyStreamSize,
                        &done, 0) ||
          done != kKeyStreamSize)
        FailNoCryptography();
      KeyStreamUsed = 0;
    }
    unsigned run = kKeyStreamSize - KeyStreamUsed;
    if (run > count) run = count;
    const unsigned char *stream = KeyStream + KeyStreamUsed;
    // A machine word at a time, then the bytes left.
    typedef uintptr_t Word __attribute__((may_alias, aligned(1)));
    unsigned i = 0;
    for (; i + sizeof(Word) <= run; i += sizeof(Word))
      *(Word *)(bytes + i) ^= *(const Word *)(stream + i);
    for (; i < run; ++i) bytes[i] ^= stream[i];
    bytes += run;
    count -= run;
    KeyStreamUsed += run;
  }
}

bool AesCodeMatches(const unsigned char *storedCode) {
  unsigned char code[kHmacSize];
  unsigned difference = Cng.f.FinishHash(EntryHash, code, sizeof code, 0) != 0;
  for (unsigned i = 0; i < kAesCodeSize; ++i) difference |= code[i] ^ storedCode[i];
  ReleaseAesKeys();
  return difference == 0;
}

void ForgetCryptography() {
  if (AesAlgorithm) Cng.f.CloseAlgorithmProvider(AesAlgorithm, 0);
  if (HmacAlgorithm) Cng.f.CloseAlgorithmProvider(HmacAlgorithm, 0);
  AesAlgorithm = HmacAlgorithm = 0;
  if (CngLibrary) FreeLibrary(CngLibrary);
  CngLibrary = 0;
}

void ReleaseAesKeys() {
  if (EntryKey) Cng.f.DestroyKey(EntryKey);
  if (EntryHash) Cng.f.DestroyHash(EntryHash);
  EntryKey = EntryHash = 0;
  WipeBytes(KeyStream, sizeof KeyStream);
}
