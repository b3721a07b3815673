// AES in the builder: the system's primitives against published answers,
// the counter mode and code as the Zip format has them, self-extractors of
// every strength read back by --test, 7-Zip and bsdtar, and their AES Zip
// files (and mixed ones) taken as input with the data untouched.
#include <algorithm>

#include "tests/unit/mksfx/mksfx_test_support.h"
#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/zip/aes.h"

namespace mksfx_test {
namespace {

using mksfx::AesStrength;

std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return bytes;
}

std::string ToHex(const uint8_t *bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

const uint8_t *Data(const std::string &text) { return (const uint8_t *)text.data(); }

// RFC 6070 (PBKDF2-HMAC-SHA1), FIPS-197 appendix C.3 (AES-256) and RFC 2202
// case 1 (HMAC-SHA1): the system's answers through the builder's calls.
TEST(MksfxAes, PrimitivesGiveThePublishedAnswers) {
  struct Pbkdf2Case {
    unsigned iterations;
    const char *derived;
  } pbkdf2[] = {
      {1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {4096, "4b007901b765489abead49d926f721d065a429c1"},
  };
  for (const Pbkdf2Case &c : pbkdf2) {
    uint8_t out[20];
    mksfx::Pbkdf2HmacSha1("password", Data("salt"), 4, c.iterations, out, sizeof out);
    EXPECT_EQ(c.derived, ToHex(out, sizeof out)) << c.iterations;
  }
  std::string key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  std::string plain = FromHex("00112233445566778899aabbccddeeff");
  uint8_t block[16];
  mksfx::AesEncryptBlocks(Data(key), key.size(), Data(plain), block, sizeof block);
  EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", ToHex(block, sizeof block));
  std::string hmacKey(20, '\x0b');
  uint8_t mac[20];
  mksfx::HmacSha1(Data(hmacKey), hmacKey.size(), Data("Hi There"), 8, mac);
  EXPECT_EQ("b617318655057264e28bc0b6fb378c8ef146be00", ToHex(mac, sizeof mac));
}

// An entry's cipher, rebuilt here from the primitives: keys, HMAC key and
// verifier from PBKDF2 in that order; block i of the data XORed with AES
// of the little-endian counter i + 1; the code the first 10 bytes of
// HMAC-SHA1 over the encrypted bytes.  Pieces of any size, across the
// batches of counter blocks, give the bytes of one call; decrypting gives
// the data back with the same code.
TEST(MksfxAes, CounterModeAndCodeAreTheFormats) {
  const std::string password = "pass word";
  const AesStrength strengths[] = {AesStrength::k128, AesStrength::k192, AesStrength::k256};
  for (AesStrength strength : strengths) {
    SCOPED_TRACE(mksfx::AesBits(strength));
    size_t keySize = mksfx::AesKeySize(strength);
    std::string salt = "0123456789abcdef";
    uint8_t derived[66];
    mksfx::Pbkdf2HmacSha1(password, Data(salt), mksfx::AesSaltSize(strength), 1000, derived,
                          2 * keySize + 2);
    Bytes plain(10000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (uint8_t)(i * 7 + i / 300);

    Bytes expected = plain;
    for (size_t block = 0; block * 16 < plain.size(); ++block) {
      uint8_t counter[16] = {}, stream[16];
      for (int i = 0; i < 8; ++i) counter[i] = (uint8_t)((block + 1) >> (8 * i));
      mksfx::AesEncryptBlocks(derived, keySize, counter, stream, 16);
      for (size_t i = 0; i < 16 && block * 16 + i < plain.size(); ++i)
        expected[block * 16 + i] ^= stream[i];
    }
    uint8_t mac[20];
    mksfx::HmacSha1(derived + keySize, keySize, expected.data(), expected.size(), mac);

    mksfx::ZipAes cipher(strength, password, Data(salt));
    EXPECT_EQ(ToHex(derived + 2 * keySize, 2), ToHex(cipher.Verifier(), 2));
    Bytes encrypted = plain;
    const size_t pieces[] = {1, 15, 17, 4000, 100, 5000, 867};
    size_t at = 0;
    for (size_t piece : pieces) {
      cipher.Encrypt(&encrypted[at], piece);
      at += piece;
    }
    ASSERT_EQ(plain.size(), at);
    EXPECT_EQ(expected, encrypted);
    uint8_t code[10];
    cipher.Code(code);
    EXPECT_EQ(ToHex(mac, 10), ToHex(code, 10));

    mksfx::ZipAes reader(strength, password, Data(salt));
    Bytes decrypted = encrypted;
    reader.Decrypt(&decrypted[0], 5000);
    reader.Decrypt(&decrypted[5000], decrypted.size() - 5000);
    EXPECT_EQ(plain, decrypted);
    uint8_t again[10];
    reader.Code(again);
    EXPECT_TRUE(mksfx::SameSecret(code, again, 10));
  }
}

// A local header of a built self-extractor.
struct Local {
  std::string name;
  uint16_t version, flags, method;
  uint32_t crc, packed, size;
  std::string extra;
};

std::vector<Local> LocalHeadersOf(const Bytes &file) {
  std::vector<Local> headers;
  for (uint32_t p = RecordOf(file).ZipOffset;
       p + 30 <= file.size() && U32(file, p) == 0x04034B50;) {
    uint16_t nameLength = U16(file, p + 26), extraLength = U16(file, p + 28);
    const char *name = (const char *)&file[p + 30];
    headers.push_back(Local{std::string(name, nameLength), U16(file, p + 4), U16(file, p + 6),
                            U16(file, p + 8), U32(file, p + 14), U32(file, p + 18),
                            U32(file, p + 22), std::string(name + nameLength, extraLength)});
    p += 30 + nameLength + extraLength + headers.back().packed;
    if (headers.back().flags & 8) p += 16;
  }
  return headers;
}

// The extra field's AES record: vendor version, vendor, strength, the
// data's own method.
std::string AesRecord(uint16_t version, uint8_t strength, uint16_t method,
                      const char *vendor = "AE") {
  return std::string("\x01\x99\x07\x00", 4) + (char)version + (char)(version >> 8) + vendor +
         (char)strength + (char)method + (char)(method >> 8);
}

// Every file entry of the self-extractor is an AES entry of this strength
// with the form the program reads: the record alone in the local extra
// field, the sizes in the local header and no data descriptor.  Returns
// the file entries' count.
size_t ExpectAesEntries(const Bytes &file, uint8_t strength, uint16_t vendorVersion = 2) {
  size_t files = 0;
  for (const Local &h : LocalHeadersOf(file)) {
    SCOPED_TRACE(h.name);
    if (h.name.back() == '/') {
      EXPECT_EQ(0, h.flags & 1);
      continue;
    }
    ++files;
    EXPECT_EQ(51, h.version);
    EXPECT_EQ(1, h.flags & 9);
    EXPECT_EQ(99, h.method);
    if (h.extra.size() != 11) {
      ADD_FAILURE() << "local extra field of " << h.extra.size() << " bytes";
      continue;
    }
    uint16_t method = (uint8_t)h.extra[9];
    EXPECT_EQ(AesRecord(vendorVersion, strength, method), h.extra);
    size_t overhead = 4 + 4 * strength + 2 + 10;
    if (method == 0) {
      EXPECT_EQ(h.size + overhead, h.packed);
    }
    if (vendorVersion == 2) {
      EXPECT_EQ(0u, h.crc);
    }
  }
  return files;
}

bool Have(const char *tool) { return Shell(std::string("command -v ") + tool).code == 0; }

// Extracts the self-extractor with 7-Zip and with bsdtar, each into a
// folder of its own, and compares both with source.
void ExpectPeersExtract(const std::string &file, const std::string &password,
                        const std::string &source, const TempDir &dir) {
  struct Peer {
    const char *tool;
    std::string command;
  } peers[] = {
      {"7zz", "7zz x -tzip -y -p" + Quote(password) + " -o" + Quote(dir / "by-7zz") + " " +
                  Quote(file) + " >/dev/null"},
      {"bsdtar", "mkdir " + Quote(dir / "by-bsdtar") + " && bsdtar --passphrase " +
                     Quote(password) + " -xf " + Quote(file) + " -C " + Quote(dir / "by-bsdtar")},
  };
  for (const Peer &peer : peers) {
    if (!Have(peer.tool)) continue;
    SCOPED_TRACE(peer.tool);
    std::string out = dir / (std::string("by-") + peer.tool);
    Shell("rm -rf " + Quote(out));
    Result r = Shell(peer.command);
    EXPECT_EQ(0, r.code) << r.out << r.err;
    Result diff = Shell("diff -r " + Quote(source) + " " + Quote(out));
    EXPECT_EQ(0, diff.code) << diff.out;
  }
}

// --encrypt alone is AES-256; --encryption chooses the strength.  Each
// round trip: --test passes with the password and finds every entry's
// password wrong with another, --list names the cipher, 7-Zip and bsdtar
// extract the same files, a wrong password fails them.  Files stored
// (level 0), files of several pieces and one stored after all (the
// cipher keyed anew) and an empty file are among them.
TEST_F(Mksfx_, EveryStrengthRoundTripsThroughTestAndThePeers) {
  WriteText(dir / "pw", "s3cret pass\n");
  WriteText(dir / "wrong", "s3cret pas\n");
  MakeLargeFolder(dir / "large");
  // A Zip file of the folder as bsdtar writes it: Deflate entries with data
  // descriptors, which their AES form leaves out.
  bool zip = Have("bsdtar") &&
             Shell("cd " + Quote(dir / "in") + " && bsdtar --format zip -cf ../in.zip .").code == 0;
  struct Case {
    const char *options;
    const char *input;
    uint8_t strength;
    const char *listed;
    const char *source;  // what the files extract to; null: the input
  } cases[] = {
      {"", "in", 3, "AES-256", nullptr},
      {"--encryption aes256 -l 0", "in", 3, "AES-256", nullptr},
      {"--encryption aes192", "in", 2, "AES-192", nullptr},
      {"--encryption aes128", "in", 1, "AES-128", nullptr},
      {"--encryption aes128 -l 1", "large", 1, "AES-128", nullptr},
      {"--encryption aes192", "in.zip", 2, "AES-192", "in"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.input);
    if (!zip && c.source) continue;
    std::string out = dir / "aes.exe";
    Result built = Mksfx("-q --encrypt --password-file " + Quote(dir / "pw") + " " + c.options +
                         " -o " + Quote(out) + " " + Quote(dir / c.input));
    ASSERT_EQ(0, built.code) << built.err;
    Bytes file = ReadFileBytes(out);
    size_t files = ExpectAesEntries(file, c.strength);
    EXPECT_TRUE(RecordOf(file).Flags & FlagEncrypted);

    Result tested = Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out));
    EXPECT_EQ(0, tested.code) << tested.err;
    EXPECT_NE(std::string::npos, tested.out.find("OK, " + std::to_string(files) + " files"))
        << tested.out;
    Result wrong = Mksfx("--test --password-file " + Quote(dir / "wrong") + " " + Quote(out));
    EXPECT_EQ(1, wrong.code);
    size_t unfit = 0;
    for (size_t at = 0; (at = wrong.err.find("the password does not fit", at)) != std::string::npos;
         ++at)
      ++unfit;
    EXPECT_EQ(files, unfit) << wrong.err;

    Result listed = Mksfx("--list " + Quote(out));
    EXPECT_EQ(0, listed.code);
    EXPECT_NE(std::string::npos, listed.out.find(std::string(c.listed) + "    ")) << listed.out;
    EXPECT_EQ(std::string::npos, listed.out.find("ZipCrypto")) << listed.out;

    ExpectPeersExtract(out, "s3cret pass", dir / (c.source ? c.source : c.input), dir);
    if (Have("7zz")) {
      EXPECT_NE(0, Shell("7zz t -tzip -pwrong " + Quote(out)).code);
    }
  }
}

// A flipped byte of encrypted data, or an authentication code cut short,
// is damage that --test names (the password fits, so the code tells it).
// A flipped verifier byte is a wrong password.
TEST_F(Mksfx_, TestFindsDamageByTheAuthenticationCode) {
  WriteText(dir / "pw", "pw\n");
  std::string out = dir / "good.exe";
  ASSERT_EQ(0, Mksfx("-q --encrypt --password-file " + Quote(dir / "pw") + " -o " + Quote(out) +
                     " " + Quote(dir / "in"))
                   .code);
  Bytes file = ReadFileBytes(out);
  // Where noise.bin's data is: stored, its salt and verifier first.
  size_t at = RecordOf(file).ZipOffset;
  for (const Local &h : LocalHeadersOf(file)) {
    if (h.name == "sub/noise.bin") break;
    at += 30 + h.name.size() + h.extra.size() + h.packed;
  }
  size_t dataAt = at + 30 + strlen("sub/noise.bin") + 11 + 16 + 2;
  struct Case {
    const char *what;
    size_t flip;
    const char *message;
  } cases[] = {
      {"a byte of the data", dataAt + 30000, "its authentication code does not match"},
      {"the last byte of the data", dataAt + 69999, "its authentication code does not match"},
      {"a byte of the code", dataAt + 70000 + 9, "its authentication code does not match"},
      {"the verifier", dataAt - 1, "the password does not fit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = file;
    damaged[c.flip] ^= 0x10;
    WriteFileBytes(dir / "bad.exe", damaged);
    Result r = Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(dir / "bad.exe"));
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find("entry \"sub/noise.bin\": " + std::string(c.message)))
        << r.err;
    EXPECT_EQ(r.err.find("entry \""), r.err.rfind("entry \"")) << r.err;
  }
}

// Zip files of AES entries from the peers, one mixed with plain and
// traditional entries, taken as input: each AES entry keeps its encrypted
// bytes (salt to code) as they are and gets the form the program reads, the
// sizes in its local header (bsdtar leaves them to a data descriptor) and
// the record alone in its local extra field; --test decrypts every entry
// with the one password, --list names each cipher, and the peers extract
// the files.
TEST_F(Mksfx_, PeersAesZipFilesAreTakenWithTheirDataAsItIs) {
  const std::string password = "peer pw";
  WriteText(dir / "pw", password + "\n");
  std::string in = dir / "in";
  std::string p = " -p" + Quote(password) + " ";
  std::string sevenZip = "cd " + Quote(in) + " && 7zz a -tzip -bd " + Quote(dir / "x.zip");
  std::string bsdtar = "cd " + Quote(in) + " && bsdtar --passphrase " + Quote(password) +
                       " -a -cf " + Quote(dir / "x.zip") + " --options zip:encryption=";
  struct Case {
    const char *what;
    const char *tool;
    std::vector<std::string> commands;
    const char *cipher;
  } cases[] = {
      {"7-Zip, AES-256", "7zz", {sevenZip + " -mem=AES256" + p + ". >/dev/null"}, "AES-256"},
      {"7-Zip, AES-128", "7zz", {sevenZip + " -mem=AES128" + p + ". >/dev/null"}, "AES-128"},
      {"bsdtar, AES-256 with descriptors", "bsdtar", {bsdtar + "aes256 ."}, "AES-256"},
      {"bsdtar, AES-128 with descriptors", "bsdtar", {bsdtar + "aes128 ."}, "AES-128"},
      {"7-Zip, plain, traditional and AES entries",
       "7zz",
       {sevenZip + " a.txt empty.txt >/dev/null",
        sevenZip + " -mem=ZipCrypto" + p + "sub/deeper >/dev/null",
        sevenZip + " -mem=AES192" + p + "sub/noise.bin empty >/dev/null"},
       "AES-192"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!Have(c.tool)) continue;
    Shell("rm -f " + Quote(dir / "x.zip"));
    for (const std::string &command : c.commands) ASSERT_EQ(0, Shell(command).code) << command;
    std::string out = dir / "x.exe";
    Result built = Mksfx("-q -o " + Quote(out) + " " + Quote(dir / "x.zip"));
    ASSERT_EQ(0, built.code) << built.err;

    Bytes zip = ReadFileBytes(dir / "x.zip"), file = ReadFileBytes(out);
    size_t aes = 0;
    uint32_t p0 = RecordOf(file).ZipOffset;
    for (const Local &h : LocalHeadersOf(file)) {
      SCOPED_TRACE(h.name);
      size_t dataAt = p0 + 30 + h.name.size() + h.extra.size();
      p0 = (uint32_t)(dataAt + h.packed + ((h.flags & 8) ? 16 : 0));
      if (h.method != 99) continue;
      ++aes;
      EXPECT_EQ(0, h.flags & 8);
      ASSERT_EQ(11u, h.extra.size());
      EXPECT_EQ(std::string("\x01\x99\x07\x00", 4), h.extra.substr(0, 4));
      EXPECT_EQ("AE", h.extra.substr(6, 2));
      Bytes data(file.begin() + dataAt, file.begin() + dataAt + h.packed);
      EXPECT_NE(zip.end(), std::search(zip.begin(), zip.end(), data.begin(), data.end()));
    }
    EXPECT_NE(0u, aes);

    Result tested = Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out));
    EXPECT_EQ(0, tested.code) << tested.err;
    Result listed = Mksfx("--list " + Quote(out));
    EXPECT_NE(std::string::npos, listed.out.find(std::string("  ") + c.cipher + "  "))
        << listed.out;
    if (c.commands.size() > 1) {
      EXPECT_NE(std::string::npos, listed.out.find("  ZipCrypto  ")) << listed.out;
      EXPECT_NE(std::string::npos, listed.out.find("  none       a.txt")) << listed.out;
    } else {
      ExpectPeersExtract(out, password, in, dir);
    }
  }
}

// An AES entry made here, for what the peers do not write: a salt, the
// verifier, the data encrypted (the text stored or in one stored Deflate
// block) and the code, cut short by cut bytes.
struct AesInput {
  std::string text = "words in an AES entry\n";
  uint16_t method = 8;
  uint8_t strength = 3;
  uint16_t vendorVersion = 2;
  size_t cut = 0;
  int64_t crc = -1;  // -1: the text's for version 1, 0 for version 2
  uint16_t flags = 1;
  std::string record;  // the extra field; empty: the record of the above
  int64_t size = -1;   // the size the headers give; -1: the text's
};

RawEntry AesEntry(const std::string &name, const AesInput &in, const std::string &password) {
  std::string stored = in.method == 8 ? StoredBlockDeflate(in.text) : in.text;
  AesStrength strength = (AesStrength)std::min<uint8_t>(std::max<uint8_t>(in.strength, 1), 3);
  size_t saltSize = mksfx::AesSaltSize(strength);
  uint8_t salt[16];
  mksfx::SecureRandom(salt, saltSize);
  mksfx::ZipAes cipher(strength, password, salt);
  Bytes data(stored.begin(), stored.end());
  cipher.Encrypt(data.data(), data.size());
  uint8_t code[10];
  cipher.Code(code);
  std::string bytes =
      std::string((const char *)salt, saltSize) + std::string((const char *)cipher.Verifier(), 2) +
      std::string(data.begin(), data.end()) + std::string((const char *)code, 10 - in.cut);
  int64_t crc = in.crc >= 0             ? in.crc
                : in.vendorVersion == 1 ? Crc32(Data(in.text), in.text.size())
                                        : 0;
  int64_t size = in.size >= 0 ? in.size : (int64_t)in.text.size();
  RawEntry e{name, bytes, 99, in.flags, true, size, crc};
  e.extra = in.record.empty() ? AesRecord(in.vendorVersion, in.strength, in.method) : in.record;
  return e;
}

// AES entries between plain ones: what the program reads is taken, and
// --test holds version 1 to its CRC and every entry to its code; a record
// the program does not read, or data too short for what AES adds, is
// refused before anything is written.
TEST_F(Mksfx_, AesEntriesOfAZipFileAreCheckedAsTheProgramReadsThem) {
  const std::string password = "pw";
  WriteText(dir / "pw", password + "\n");
  auto with = [](void (*change)(AesInput &)) {
    AesInput in;
    change(in);
    return in;
  };
  struct Case {
    const char *what;
    AesInput entry;
    int built;            // mksfx's exit code
    const char *message;  // in its error, or in --test's
  } cases[] = {
      {"version 2, Deflate", AesInput(), 0, nullptr},
      {"version 1, stored, with a data descriptor",
       with([](AesInput &in) { in.vendorVersion = 1, in.method = 0, in.flags = 9; }), 0, nullptr},
      {"AES-128, empty", with([](AesInput &in) { in.strength = 1, in.text = ""; }), 0, nullptr},
      {"version 2 does not hold its CRC field to the data",
       with([](AesInput &in) { in.crc = 0x12345678; }), 0, nullptr},
      {"version 1 holds its CRC to the data",
       with([](AesInput &in) { in.vendorVersion = 1, in.crc = 0x12345678; }), 0, "CRC mismatch"},
      {"the code cut short", with([](AesInput &in) { in.cut = 3; }), 0,
       "its authentication code does not match"},
      {"a size that is not the data's", with([](AesInput &in) { in.size = 5; }), 0,
       "its size differs"},
      {"no record", with([](AesInput &in) { in.record = std::string("\x55\x54\x01\x00\x00", 5); }),
       3, "AES encryption without its record"},
      {"strength 4", with([](AesInput &in) { in.strength = 4; }), 3, "strength 4, not 1 to 3"},
      {"another vendor", with([](AesInput &in) { in.record = AesRecord(2, 3, 8, "XY"); }), 3,
       "the vendor is not \"AE\""},
      {"vendor version 3", with([](AesInput &in) { in.record = AesRecord(3, 3, 8); }), 3,
       "vendor version 3"},
      {"method 12 inside", with([](AesInput &in) { in.record = AesRecord(2, 3, 12); }), 3,
       "compression method 12"},
      {"a record of 8 bytes", with([](AesInput &in) {
         in.record = std::string("\x01\x99\x08\x00", 4) + AesRecord(2, 3, 8).substr(4) + "x";
       }),
       3, "8 bytes, not 7"},
      {"no encryption flag", with([](AesInput &in) { in.flags = 0; }), 3,
       "without the encryption flag"},
      {"shorter than what AES adds",
       with([](AesInput &in) { in.text = "", in.method = 0, in.cut = 1; }), 3,
       "shorter than its salt, verifier and authentication code"},
      {"stored, sizes disagree", with([](AesInput &in) { in.method = 0, in.size = 3; }), 3,
       "with the AES salt, verifier and authentication code"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    WriteFileBytes(work / "input.zip",
                   RawZip({{"first.txt"}, AesEntry("aes.txt", c.entry, password), {"last.txt"}}));
    std::string out = work / "out.exe";
    Result built = Mksfx("-q -o " + Quote(out) + " " + Quote(work / "input.zip"));
    ASSERT_EQ(c.built, built.code) << built.err;
    if (c.built != 0) {
      EXPECT_NE(std::string::npos, built.err.find("entry \"aes.txt\"")) << built.err;
      EXPECT_NE(std::string::npos, built.err.find(c.message)) << built.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    Result tested = Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out));
    EXPECT_EQ(c.message ? 1 : 0, tested.code) << tested.err;
    if (c.message) {
      EXPECT_NE(std::string::npos, tested.err.find("entry \"aes.txt\": " + std::string(c.message)))
          << tested.err;
    }
    const Local aes = LocalHeadersOf(ReadFileBytes(out))[1];
    EXPECT_EQ(0, aes.flags & 8);
    EXPECT_EQ(AesRecord(c.entry.vendorVersion, c.entry.strength, c.entry.method), aes.extra);
  }
}

// --encryption names the cipher, on the command line or in a settings file;
// it needs --encrypt.  zipcrypto is the traditional cipher, still warned
// of in --help.
TEST_F(Mksfx_, EncryptionChoosesTheCipher) {
  WriteText(dir / "pw", "pw\n");
  WriteText(dir / "aes128.conf",
            "input = in\noutput = conf.exe\nencrypt = yes\n"
            "encryption = aes128\npassword-file = pw\n");
  struct Case {
    const char *what;
    std::string options;
    int code;
    const char *shown;  // in --list, or in the error
  } cases[] = {
      {"zipcrypto", "--encrypt --encryption zipcrypto --password-file " + Quote(dir / "pw"), 0,
       "  ZipCrypto  "},
      {"a settings file", "--config " + Quote(dir / "aes128.conf"), 0, "  AES-128  "},
      {"the settings file's, overridden",
       "--config " + Quote(dir / "aes128.conf") + " --encryption aes192", 0, "  AES-192  "},
      {"without --encrypt", "--encryption aes128", 2, "--encryption needs --encrypt"},
      {"an unknown cipher", "--encrypt --encryption aes512 --password-file " + Quote(dir / "pw"), 2,
       "aes256, aes192, aes128 or zipcrypto, not aes512"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "conf.exe";
    Shell("rm -f " + Quote(out));
    bool config = c.options.find("--config") == 0;
    Result r =
        Mksfx("-q " + c.options + (config ? "" : " -o " + Quote(out) + " " + Quote(dir / "in")));
    ASSERT_EQ(c.code, r.code) << r.err;
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, r.err.find(c.shown)) << r.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    Result listed = Mksfx("--list " + Quote(out));
    EXPECT_NE(std::string::npos, listed.out.find(c.shown)) << listed.out;
    EXPECT_EQ(0, Mksfx("--test --password-file " + Quote(dir / "pw") + " " + Quote(out)).code);
  }
  Result help = Mksfx("--help");
  EXPECT_NE(std::string::npos, help.out.find("WARNING: this cipher is weak")) << help.out;
}

}  // namespace
}  // namespace mksfx_test
