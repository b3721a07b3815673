// AES entry speed: decrypting and authenticating an entry's data as the
// program does it, against OpenSSL doing the same work with its own calls.
//
// The data is one AES entry's encrypted bytes (made here with libcrypto:
// AES of little-endian block counters from 1, HMAC-SHA1 over the encrypted
// bytes).  Contenders, each over the whole data in 2 KiB pieces copied into
// a small buffer as extraction reads them from the archive:
//   ours     AesKeysFromPassword, AesDecryptInPlace on every piece,
//            AesCodeMatches: the program's own code on the host's
//            cryptography (libcrypto's AES in electronic code book for the
//            key stream, applied by the program; libcrypto's HMAC);
//   OpenSSL  PBKDF2, then EVP AES in counter mode and EVP_MAC HMAC-SHA1 on
//            every piece.  OpenSSL's counter is big-endian, so from the
//            second block on its output differs from the entry's: the work
//            is the same, and the code (over the encrypted bytes) matches.
// and, for the split of OpenSSL's time, its counter mode alone and its
// HMAC-SHA1 alone.  The rounds are interleaved (their order turned round
// every other round) and the median round of each is reported, in the
// thread's CPU time.  Usage: aes_bench [megabytes [rounds [strength]]]
// (strength 1, 2 or 3: AES-128, -192, -256).
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "extract/aes_entry.h"
#include "extract/input_stream.h"
#include "extract/zip_crypto.h"
#include "platform/host/host_backend.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const unsigned kIterations = 1000;
const char kPassword[] = "a password of some length";

struct Entry {
  int strength = 3;
  size_t keySize = 32, saltSize = 16;
  Bytes saltAndVerifier;
  Bytes plain, encrypted;
  unsigned char code[kAesCodeSize];
};

unsigned char Piece[kPieceSize];

// The key stream for counters from `first` on, XORed into `bytes`.
void ApplyKeyStream(EVP_CIPHER_CTX *ecb, uint32_t first, unsigned char *bytes, size_t count) {
  unsigned char blocks[4096];
  while (count) {
    size_t run = count < sizeof blocks ? count : sizeof blocks;
    size_t padded = (run + 15) / 16 * 16;
    memset(blocks, 0, padded);
    for (size_t at = 0; at < padded; at += 16, ++first) memcpy(blocks + at, &first, 4);
    int made = 0;
    EVP_EncryptUpdate(ecb, blocks, &made, blocks, (int)padded);
    for (size_t i = 0; i < run; ++i) bytes[i] ^= blocks[i];
    bytes += run;
    count -= run;
  }
}

const EVP_CIPHER *Cipher(int strength, bool counterMode) {
  if (strength == 1) return counterMode ? EVP_aes_128_ctr() : EVP_aes_128_ecb();
  if (strength == 2) return counterMode ? EVP_aes_192_ctr() : EVP_aes_192_ecb();
  return counterMode ? EVP_aes_256_ctr() : EVP_aes_256_ecb();
}

EVP_MAC_CTX *NewHmac(const unsigned char *key, size_t size) {
  EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(hmac);
  EVP_MAC_free(hmac);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, key, size, params);
  return ctx;
}

// Derives the AES key, the HMAC key and the verifier (as the format does).
void DeriveKeys(const Entry &e, unsigned char *derived) {
  PKCS5_PBKDF2_HMAC(kPassword, (int)strlen(kPassword), e.saltAndVerifier.data(), (int)e.saltSize,
                    kIterations, EVP_sha1(), (int)(2 * e.keySize + kAesVerifierSize), derived);
}

Entry MakeEntry(size_t size, int strength) {
  Entry e;
  e.strength = strength;
  e.keySize = 8 + 8 * (size_t)strength;
  e.saltSize = 4 + 4 * (size_t)strength;
  for (size_t i = 0; i < e.saltSize; ++i)
    e.saltAndVerifier.push_back((unsigned char)(0x5B + 3 * i));
  unsigned char derived[2 * 32 + kAesVerifierSize];
  DeriveKeys(e, derived);
  e.saltAndVerifier.push_back(derived[2 * e.keySize]);
  e.saltAndVerifier.push_back(derived[2 * e.keySize + 1]);
  // Data that looks like compressed data: no pattern the machine could
  // exploit (the cipher's speed does not depend on it anyway).
  e.plain.resize(size);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    e.plain[i] = (unsigned char)(x >> 32);
  }
  e.encrypted = e.plain;
  EVP_CIPHER_CTX *ecb = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ecb, Cipher(strength, false), nullptr, derived, nullptr);
  EVP_CIPHER_CTX_set_padding(ecb, 0);
  ApplyKeyStream(ecb, 1, e.encrypted.data(), size);
  EVP_CIPHER_CTX_free(ecb);
  EVP_MAC_CTX *mac = NewHmac(derived + e.keySize, e.keySize);
  EVP_MAC_update(mac, e.encrypted.data(), size);
  unsigned char code[20];
  size_t length = 0;
  EVP_MAC_final(mac, code, &length, sizeof code);
  EVP_MAC_CTX_free(mac);
  memcpy(e.code, code, kAesCodeSize);
  return e;
}

// --- the contenders -------------------------------------------------------

// Each returns true when its result was right; with `check` it also
// compares what it decrypted (a pass of its own, not timed).

bool Ours(const Entry &e, bool check) {
  EntryAesStrength = e.strength;
  if (!AesKeysFromPassword(e.saltAndVerifier.data())) return false;
  bool same = true;
  for (size_t at = 0; at < e.encrypted.size(); at += kPieceSize) {
    unsigned n = (unsigned)std::min<size_t>(kPieceSize, e.encrypted.size() - at);
    memcpy(Piece, &e.encrypted[at], n);
    AesDecryptInPlace(Piece, n);
    if (check) same &= memcmp(Piece, &e.plain[at], n) == 0;
  }
  return AesCodeMatches(e.code) && same;
}

bool OpenSsl(const Entry &e, bool check) {
  unsigned char derived[2 * 32 + kAesVerifierSize];
  DeriveKeys(e, derived);
  if (memcmp(derived + 2 * e.keySize, &e.saltAndVerifier[e.saltSize], kAesVerifierSize) != 0)
    return false;
  unsigned char counter[16] = {1};
  EVP_CIPHER_CTX *ctr = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctr, Cipher(e.strength, true), nullptr, derived, counter);
  EVP_MAC_CTX *mac = NewHmac(derived + e.keySize, e.keySize);
  bool same = true;
  for (size_t at = 0; at < e.encrypted.size(); at += kPieceSize) {
    unsigned n = (unsigned)std::min<size_t>(kPieceSize, e.encrypted.size() - at);
    memcpy(Piece, &e.encrypted[at], n);
    EVP_MAC_update(mac, Piece, n);
    int made = 0;
    EVP_DecryptUpdate(ctr, Piece, &made, Piece, (int)n);
    // The first block's counter is 1 in both byte orders.
    if (check && at == 0) same &= memcmp(Piece, e.plain.data(), std::min(n, 16u)) == 0;
  }
  unsigned char code[20];
  size_t length = 0;
  EVP_MAC_final(mac, code, &length, sizeof code);
  EVP_MAC_CTX_free(mac);
  EVP_CIPHER_CTX_free(ctr);
  return memcmp(code, e.code, kAesCodeSize) == 0 && same;
}

bool OpenSslCounterModeAlone(const Entry &e, bool) {
  unsigned char derived[2 * 32 + kAesVerifierSize];
  DeriveKeys(e, derived);
  unsigned char counter[16] = {1};
  EVP_CIPHER_CTX *ctr = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctr, Cipher(e.strength, true), nullptr, derived, counter);
  for (size_t at = 0; at < e.encrypted.size(); at += kPieceSize) {
    unsigned n = (unsigned)std::min<size_t>(kPieceSize, e.encrypted.size() - at);
    memcpy(Piece, &e.encrypted[at], n);
    int made = 0;
    EVP_DecryptUpdate(ctr, Piece, &made, Piece, (int)n);
  }
  EVP_CIPHER_CTX_free(ctr);
  return true;
}

bool OpenSslHmacAlone(const Entry &e, bool) {
  unsigned char derived[2 * 32 + kAesVerifierSize];
  DeriveKeys(e, derived);
  EVP_MAC_CTX *mac = NewHmac(derived + e.keySize, e.keySize);
  for (size_t at = 0; at < e.encrypted.size(); at += kPieceSize) {
    unsigned n = (unsigned)std::min<size_t>(kPieceSize, e.encrypted.size() - at);
    memcpy(Piece, &e.encrypted[at], n);
    EVP_MAC_update(mac, Piece, n);
  }
  unsigned char code[20];
  size_t length = 0;
  EVP_MAC_final(mac, code, &length, sizeof code);
  EVP_MAC_CTX_free(mac);
  return memcmp(code, e.code, kAesCodeSize) == 0;
}

struct Contender {
  std::string name;
  std::function<bool(const Entry &, bool)> run;
  std::vector<double> seconds;
  bool ok = true;
};

}  // namespace

int main(int argc, char **argv) {
#if defined(__SANITIZE_ADDRESS__)
  fprintf(stderr, "warning: built with sanitizers; use bench/run_aes.sh for real figures\n");
#endif
  size_t megabytes = argc > 1 ? (size_t)atol(argv[1]) : 256;
  int rounds = argc > 2 ? atoi(argv[2]) : 9;
  int strength = argc > 3 ? atoi(argv[3]) : 3;
  if (megabytes == 0 || rounds <= 0 || strength < 1 || strength > 3) {
    fprintf(stderr, "usage: aes_bench [megabytes [rounds [strength 1-3]]]\n");
    return 2;
  }
  // The host's cryptography library, as a new process finds it.
  ResetHost();
  char password[sizeof kPassword];
  memcpy(password, kPassword, sizeof kPassword);
  EnteredPassword = password;
  ForgetCryptography();

  Entry entry = MakeEntry(megabytes << 20, strength);
  std::vector<Contender> contenders = {
      {"ours: AesKeysFromPassword, AesDecryptInPlace, AesCodeMatches", Ours},
      {"OpenSSL: PBKDF2, EVP counter mode + EVP_MAC HMAC-SHA1", OpenSsl},
      {"  OpenSSL's counter mode alone", OpenSslCounterModeAlone},
      {"  OpenSSL's HMAC-SHA1 alone", OpenSslHmacAlone}};
  // One pass each, not timed, checks what they make.
  for (Contender &c : contenders) c.ok = c.run(entry, true);
  std::vector<double> ratios;  // ours / OpenSSL's time, round by round
  for (int round = 0; round < rounds; ++round) {
    std::vector<Contender *> order;
    for (Contender &c : contenders) order.push_back(&c);
    if (round % 2) std::reverse(order.begin(), order.end());
    for (Contender *c : order) {
      double start = CpuSeconds();
      c->ok &= c->run(entry, false);
      c->seconds.push_back(CpuSeconds() - start);
    }
    ratios.push_back(contenders[0].seconds.back() / contenders[1].seconds.back());
  }
  // Each round binds the algorithms once per process and destroys its keys.
  if (Host.bcryptLiveObjects != 2) {
    fprintf(stderr, "aes_bench: %u cryptography objects alive (2 expected)\n",
            Host.bcryptLiveObjects);
    return 1;
  }

  double size = (double)entry.encrypted.size();
  printf("AES-%d entry of %zu MiB in %u-byte pieces, %d interleaved rounds (thread CPU time)\n",
         64 + 64 * strength, megabytes, kPieceSize, rounds);
  printf("%-64s %8s %9s\n", "contender", "cpu s", "MB/s");
  for (const Contender &c : contenders) {
    double s = Median(c.seconds);
    printf("%-64s %8.3f %9.1f%s\n", c.name.c_str(), s, size / s / 1e6,
           c.ok ? "" : "  WRONG RESULT");
  }
  double ours = Median(contenders[0].seconds), theirs = Median(contenders[1].seconds);
  std::sort(ratios.begin(), ratios.end());
  printf("speed ours/OpenSSL: %.2f (median times); per round %.2f (median, %.2f-%.2f)\n",
         theirs / ours, 1 / Median(ratios), 1 / ratios.back(), 1 / ratios.front());
  bool ok = true;
  for (const Contender &c : contenders) ok &= c.ok;
  return ok ? 0 : 1;
}
