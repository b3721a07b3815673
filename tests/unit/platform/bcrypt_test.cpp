// The host's bcrypt.dll against published answers: PBKDF2-HMAC-SHA1
// (RFC 6070), AES-256 (FIPS-197 appendix C.3) and HMAC-SHA1 (RFC 2202),
// called the way the program binds and calls them.
#include "platform/bcrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_backend.h"
#include "platform/kernel32.h"

namespace {

typedef std::vector<BYTE> Bytes;

// Reads the string two characters at a time as base-16 bytes, so "0c60" gives 0x0c, 0x60; a
// trailing odd character is dropped, and a non-hex pair makes std::stoi throw.
Bytes Hex(const std::string &hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back((BYTE)std::stoi(hex.substr(i, 2), 0, 16));
  return b;
}

// Copies every char, including embedded NULs, so a string built with an explicit length such as
// "pass\0word" keeps all 9 bytes.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Resolves an export through the same LoadLibraryA/GetProcAddress path the program uses; EXPECT
// rather than ASSERT because gtest's fatal assertions need a void function, so a failed lookup
// records a failure and returns a null pointer.
template <typename F>
F Bind(const char *name) {
  HMODULE library = LoadLibraryA("Z:\\nonexistent\\system32\\bcrypt.dll");
  EXPECT_TRUE(library);
  F f = (F)(void *)GetProcAddress(library, name);
  EXPECT_TRUE(f) << name;
  return f;
}

class Bcrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears host state first so the live-object count checked at the end of HmacSha1 starts from
    // this test's own handles.
    ResetHost();
    auto open = Bind<BCryptOpenAlgorithmProviderFn>("BCryptOpenAlgorithmProvider");
    // The HMAC flag makes this SHA-1 provider keyed; PBKDF2 and the HMAC test both need that
    // handle.
    ASSERT_EQ(0, open(&hmac, u"SHA1", nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG));
    ASSERT_EQ(0, open(&aes, u"AES", nullptr, 0));
  }
  BCRYPT_HANDLE hmac = nullptr, aes = nullptr;
};

}  // namespace

TEST_F(Bcrypt, Pbkdf2HmacSha1) {
  auto derive = Bind<BCryptDeriveKeyPBKDF2Fn>("BCryptDeriveKeyPBKDF2");
  struct Case {
    std::string password, salt;
    uint64_t iterations;
    const char *expected;
  } cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case &c : cases) {
    Bytes password = Text(c.password), salt = Text(c.salt), expected = Hex(c.expected);
    // The output length comes from the expected answer: 20, 25 or 16 bytes, so the 25-byte case
    // needs a second SHA-1 output block.
    Bytes out(expected.size());
    ASSERT_EQ(0, derive(hmac, password.data(), (DWORD)password.size(), salt.data(),
                        (DWORD)salt.size(), c.iterations, out.data(), (DWORD)out.size(), 0));
    EXPECT_EQ(expected, out) << c.password << " " << c.iterations;
  }
}

TEST_F(Bcrypt, Aes256InCodeBookMode) {
  auto setProperty = Bind<BCryptSetPropertyFn>("BCryptSetProperty");
  auto makeKey = Bind<BCryptGenerateSymmetricKeyFn>("BCryptGenerateSymmetricKey");
  auto encrypt = Bind<BCryptEncryptFn>("BCryptEncrypt");
  auto destroy = Bind<BCryptDestroyFn>("BCryptDestroyKey");
  static const WCHAR kEcb[] = u"ChainingModeECB";
  // sizeof includes the terminator, so the size passed is 15 characters plus NUL.
  ASSERT_EQ(0, setProperty(aes, u"ChainingMode", (const BYTE *)kEcb, sizeof kEcb, 0));
  Bytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  BCRYPT_HANDLE k = nullptr;
  // A 32-byte secret selects AES-256.
  ASSERT_EQ(0, makeKey(aes, &k, nullptr, 0, key.data(), (DWORD)key.size(), 0));
  // The same block twice: the code book gives the same answer for each.
  Bytes plain = Hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  Bytes out(plain.size());
  DWORD done = 0;
  // No IV and no flags means no padding, so the input must be a multiple of 16 bytes.
  ASSERT_EQ(0, encrypt(k, plain.data(), (DWORD)plain.size(), nullptr, nullptr, 0, out.data(),
                       (DWORD)out.size(), &done, 0));
  // done reports the bytes written, here both 16-byte blocks.
  EXPECT_EQ(32u, done);
  EXPECT_EQ(Hex("8ea2b7ca516745bfeafc49904b4960898ea2b7ca516745bfeafc49904b496089"), out);
  // In place, as the program calls it.
  ASSERT_EQ(0, encrypt(k, plain.data(), 16, nullptr, nullptr, 0, plain.data(), 16, &done, 0));
  EXPECT_EQ(Hex("8ea2b7ca516745bfeafc49904b496089"), Bytes(plain.begin(), plain.begin() + 16));
  // Not a whole block.
  EXPECT_NE(0, encrypt(k, plain.data(), 15, nullptr, nullptr, 0, out.data(), 16, &done, 0));
  EXPECT_EQ(0, destroy(k));
}

TEST_F(Bcrypt, HmacSha1) {
  auto create = Bind<BCryptCreateHashFn>("BCryptCreateHash");
  auto hashData = Bind<BCryptHashDataFn>("BCryptHashData");
  auto finish = Bind<BCryptFinishHashFn>("BCryptFinishHash");
  auto destroy = Bind<BCryptDestroyFn>("BCryptDestroyHash");
  struct Case {
    Bytes key, data;
    const char *expected;
  } cases[] = {
      {Bytes(20, 0x0b), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Text("Jefe"), Text("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Bytes(80, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case &c : cases) {
    BCRYPT_HANDLE h = nullptr;
    // The 80-byte key is longer than SHA-1's 64-byte block, which HMAC hashes down first.
    ASSERT_EQ(0, create(hmac, &h, nullptr, 0, c.key.data(), (DWORD)c.key.size(), 0));
    // In two pieces, as the data comes.
    size_t half = c.data.size() / 2;
    ASSERT_EQ(0, hashData(h, c.data.data(), (DWORD)half, 0));
    ASSERT_EQ(0, hashData(h, c.data.data() + half, (DWORD)(c.data.size() - half), 0));
    Bytes out(20);
    // 20 bytes is the SHA-1 digest size.
    ASSERT_EQ(0, finish(h, out.data(), 20, 0));
    EXPECT_EQ(Hex(c.expected), out);
    EXPECT_EQ(0, destroy(h));
  }
  // Every hash was destroyed in the loop, leaving only the two provider handles opened in SetUp.
  EXPECT_EQ(2u, Host.bcryptLiveObjects);  // the two algorithms
}
