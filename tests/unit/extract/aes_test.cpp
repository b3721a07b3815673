// AES entries: every strength and both versions beside traditional and
// plain entries; the password known wrong before anything is written; a
// code that does not match leaves nothing behind; a bad AES field is
// damage; a system without the cryptography library says so.
#include <zlib.h>

#include "tests/unit/extract/extract_test_support.h"

namespace {

Bytes RawDeflate(const Bytes &data) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = (Bytes::value_type *)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZipEntry AesEntry(const std::string &name, const Bytes &plain, int strength, int version,
                  bool deflate) {
  ZipEntry e;
  e.name = name;
  e.data = deflate ? RawDeflate(plain) : plain;
  e.method = deflate ? 8 : 0;
  e.crc = Crc32(plain.data(), plain.size());
  if (version == 2) e.crc = 0;
  e.uncompressedSize = (int64_t)plain.size();
  e.password = "pass";
  e.aesStrength = strength;
  e.aesVersion = version;
  return e;
}

// Text that compresses, long enough to cross several key-stream batches
// and input pieces.
Bytes Text(size_t size) {
  Bytes b;
  for (size_t i = 0; b.size() < size; ++i) {
    std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    b.insert(b.end(), line.begin(), line.end());
  }
  b.resize(size);
  return b;
}

const char kChanged[] =
    "ZIP damaged: file %s: its data is damaged or has been changed.  Possible cause: file "
    "transfer error.";

std::string Changed(const std::string &path) {
  std::string text = kChanged;
  return text.replace(text.find("%s"), 2, path);
}

}  // namespace

TEST_F(Extract, AesEntriesOfEveryStrengthAndVersion) {
  std::vector<ZipEntry> entries;
  std::map<std::string, Bytes> expected;
  for (int strength = 1; strength <= 3; ++strength)
    for (int version = 1; version <= 2; ++version)
      for (bool deflate : {false, true}) {
        std::string name = "aes" + std::to_string(strength) + "v" + std::to_string(version) +
                           (deflate ? "d" : "s");
        Bytes plain = deflate ? Text(9000 + 1000 * (size_t)strength) : Pattern(4099, strength);
        entries.push_back(AesEntry(name, plain, strength, version, deflate));
        expected[name] = plain;
      }
  entries.push_back(AesEntry("empty", Bytes(), 3, 2, false));
  expected["empty"] = Bytes();
  ZipEntry traditional;
  traditional.name = "traditional";
  traditional.data = B("old cipher");
  traditional.password = "pass";
  expected["traditional"] = traditional.data;
  ZipEntry plain;
  plain.name = "plain";
  plain.data = B("no cipher");
  expected["plain"] = plain.data;
  entries.insert(entries.begin() + 3, traditional);
  entries.push_back(plain);

  HostRunResult r = Run(MakeZip(entries), FlagEncrypted, "pass");
  EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
  EXPECT_EQ(kExitOk, r.exitCode);
  EXPECT_EQ(expected.size(), r.filesUnzipped);
  for (const auto &e : expected) EXPECT_EQ(e.second, ReadFileBytes(OutFile(e.first))) << e.first;
  // No file written beside its place is left; every key and hash the
  // entries made, both algorithms and the library are let go after the run;
  // the library came from the system folder, by its full path.
  EXPECT_FALSE(FileExists(OutFile("~sfx0000.tmp")));
  EXPECT_EQ(0u, Host.bcryptLiveObjects);
  EXPECT_EQ(0, Host.bcryptReferences);
  EXPECT_EQ(std::vector<std::string>{Host.systemFolder + "\\bcrypt.dll"}, Host.loadedLibraries);
}

// The AES field is found however long the name and the other fields
// beside it are.
TEST_F(Extract, AesEntryWithTheLongestNameAndALargeExtraField) {
  ZipEntry e = AesEntry(std::string(200, 'n'), Text(3000), 3, 2, true);
  e.extra = {0x55, 0x54, 0xFC, 0x03};  // a field of 1,020 bytes before the AES one
  e.extra.resize(4 + 1020, 0);
  HostRunResult r = Run(MakeZip({e}), FlagEncrypted, "pass");
  EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
  EXPECT_EQ(kExitOk, r.exitCode);
  EXPECT_EQ(Text(3000), ReadFileBytes(OutFile(std::string(200, 'n'))));
}

TEST_F(Extract, AesPasswordIsKnownWrongBeforeAnythingIsWritten) {
  ZipEntry plain;
  plain.name = "first";
  plain.data = B("plain");
  ZipEntry secret = AesEntry("secret", Text(3000), 3, 2, true);
  for (const char *password : {(const char *)nullptr, "wrong", "pas", "pass "}) {
    ResetHost();
    HostRunResult r = Run(MakeZip({plain, secret}), FlagEncrypted, password);
    EXPECT_EQ(Texts{password ? "Incorrect password specified" : "No password specified"}, Boxes());
    EXPECT_EQ(kExitPassword, r.exitCode);
    EXPECT_TRUE(FileExists(OutFile("first")));
    EXPECT_FALSE(FileExists(OutFile("secret")));
    EXPECT_FALSE(FileExists(OutFile("~sfx0000.tmp")));
    EXPECT_EQ(0u, Host.bcryptLiveObjects);  // the algorithms too, once the run ended
  }
}

TEST_F(Extract, AesDataTheCodeDoesNotVouchForIsNotKept) {
  Bytes text = Text(6000);
  struct Case {
    const char *what;
    bool deflate;
    int version;
    bool existing;  // an older file is there and must stay
    std::function<void(Bytes &zip, size_t dataAt, size_t dataSize)> damage;
    std::string box;
  } cases[] = {
      {"a flipped byte in stored data", false, 2, false,
       [](Bytes &zip, size_t at, size_t) { zip[at + 18 + 100] ^= 1; },
       Changed(WinOut() + "\\stored")},
      {"a flipped byte in compressed data", true, 2, false,
       [](Bytes &zip, size_t at, size_t) { zip[at + 18 + 40] ^= 0x10; }, ""},
      {"a flipped byte in the last data byte", false, 1, false,
       [](Bytes &zip, size_t at, size_t size) { zip[at + size - 11] ^= 0x80; },
       Changed(WinOut() + "\\stored")},
      {"a flipped byte in the code", false, 2, true,
       [](Bytes &zip, size_t at, size_t size) { zip[at + size - 1] ^= 1; },
       Changed(WinOut() + "\\stored")},
      {"a code cut to 9 bytes", false, 2, false,
       [](Bytes &zip, size_t at, size_t size) {
         // The entry one byte shorter (local and central sizes), the
         // code's last byte gone.
         zip.erase(zip.begin() + (long)(at + size - 1));
         uint32_t local = (uint32_t)(size - 1);
         for (size_t i = 0; i + 4 <= zip.size(); ++i)
           if (ReadU32(&zip[i]) == (uint32_t)size) PutU32(zip, i, local);
       },
       Changed(WinOut() + "\\stored")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    ZipEntry e = AesEntry(c.deflate ? "compressed" : "stored", text, 3, c.version, c.deflate);
    ZipEntry after;
    after.name = "after";
    after.data = B("not reached");
    Bytes zip = MakeZip({e, after});
    size_t dataAt = 30 + e.name.size() + 11;
    size_t dataSize = ReadU32(&zip[18]);
    c.damage(zip, dataAt, dataSize);
    keepOut = c.existing;
    if (c.existing) {
      Shell("rm -rf '" + Out() + "' && mkdir -p '" + Out() + "'");
      WriteFileBytes(OutFile(e.name), B("old"));
    }
    HostRunResult r = Run(zip, FlagEncrypted, "pass", true);
    EXPECT_EQ(kExitDamaged, r.exitCode);
    ASSERT_EQ(1u, Boxes().size());
    if (!c.box.empty()) {
      EXPECT_EQ(c.box, Boxes()[0]);
    }
    if (c.existing) {
      EXPECT_EQ(B("old"), ReadFileBytes(OutFile(e.name)));
    } else {
      EXPECT_FALSE(FileExists(OutFile(e.name)));
    }
    EXPECT_FALSE(FileExists(OutFile("~sfx0000.tmp")));
    EXPECT_FALSE(FileExists(OutFile("after")));
    EXPECT_EQ(0u, Host.bcryptLiveObjects);
  }
}

TEST_F(Extract, AesVersionOneChecksTheCrcToo) {
  ZipEntry e = AesEntry("v1", Text(100), 1, 1, false);
  e.crc = 0x12345678;
  HostRunResult r = Run(MakeZip({e}), FlagEncrypted, "pass");
  EXPECT_EQ(kExitDamaged, r.exitCode);
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(0u, Boxes()[0].find("ZIP damaged: file " + WinOut() + "\\v1: Bad CRC"));
  EXPECT_FALSE(FileExists(OutFile("v1")));
  // The second version's CRC field is not read at all.
  ResetHost();
  e.aesVersion = 2;
  EXPECT_EQ(kExitOk, Run(MakeZip({e}), FlagEncrypted, "pass").exitCode);
  EXPECT_EQ(Text(100), ReadFileBytes(OutFile("v1")));
}

TEST_F(Extract, BadAesFieldsAreDamage) {
  auto field = [](uint16_t size, uint16_t version, const char *vendor, uint8_t strength,
                  uint16_t method) {
    Bytes f;
    AppendU16(f, 0x9901);
    AppendU16(f, size);
    AppendU16(f, version);
    f.push_back((uint8_t)vendor[0]);
    f.push_back((uint8_t)vendor[1]);
    f.push_back(strength);
    AppendU16(f, method);
    return f;
  };
  Bytes other = {0x55, 0x54, 0x01, 0x00, 0x01};  // a time field before it
  struct Case {
    const char *what;
    std::function<void(ZipEntry &)> change;
  } cases[] = {
      {"size 6", [&](ZipEntry &e) { e.aesExtra = field(6, 2, "AE", 3, 0); }},
      {"version 3", [&](ZipEntry &e) { e.aesExtra = field(7, 3, "AE", 3, 0); }},
      {"version 0", [&](ZipEntry &e) { e.aesExtra = field(7, 0, "AE", 3, 0); }},
      {"vendor", [&](ZipEntry &e) { e.aesExtra = field(7, 2, "EA", 3, 0); }},
      {"strength 0", [&](ZipEntry &e) { e.aesExtra = field(7, 2, "AE", 0, 0); }},
      {"strength 4", [&](ZipEntry &e) { e.aesExtra = field(7, 2, "AE", 4, 0); }},
      {"method 12", [&](ZipEntry &e) { e.aesExtra = field(7, 2, "AE", 3, 12); }},
      {"method 99", [&](ZipEntry &e) { e.aesExtra = field(7, 2, "AE", 3, 99); }},
      {"no field",
       [&](ZipEntry &e) {
         e.aesExtra = {0x01, 0x02, 0x00, 0x00};
       }},
      {"field past the extra's end",
       [&](ZipEntry &e) {
         e.aesExtra = field(7, 2, "AE", 3, 0);
         e.aesExtra.pop_back();
       }},
      {"not flagged encrypted", [&](ZipEntry &e) { e.flags = 0; }},
      {"shorter than salt, verifier and code", [&](ZipEntry &) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    ZipEntry e = AesEntry("f", Bytes(), 3, 2, false);
    c.change(e);
    Bytes zip = MakeZip({e});
    if (std::string(c.what) == "not flagged encrypted") {
      PutU16(zip, 6, 0);
    } else if (std::string(c.what).find("shorter") == 0) {
      // 16 + 2 + 10 bytes stored; say 27.
      PutU32(zip, 18, 27);
    }
    HostRunResult r = Run(zip, FlagEncrypted, "pass");
    EXPECT_EQ(kExitDamaged, r.exitCode);
    EXPECT_EQ(Texts{kBadHeader}, Boxes());
    EXPECT_FALSE(FileExists(OutFile("f")));
  }
  // A record too short to hold the fields, last in the longest extra field
  // read beside the longest name: nothing past it is read.
  ResetHost();
  ZipEntry last = AesEntry(std::string(200, 'n'), Bytes(), 3, 2, false);
  last.extra = {0x55, 0x54, 55, 0};
  last.extra.resize(59, 0);
  last.aesExtra = {0x01, 0x99, 0x00, 0x00};
  EXPECT_EQ(kExitDamaged, Run(MakeZip({last}), FlagEncrypted, "pass").exitCode);
  EXPECT_EQ(Texts{kBadHeader}, Boxes());
  // Another field before the AES one is passed over.
  ResetHost();
  ZipEntry e = AesEntry("f", B("fine"), 2, 2, false);
  e.extra = other;
  EXPECT_EQ(kExitOk, Run(MakeZip({e}), FlagEncrypted, "pass").exitCode);
  EXPECT_EQ(B("fine"), ReadFileBytes(OutFile("f")));
}

TEST_F(Extract, AesWithoutTheSystemsCryptography) {
  const std::string box =
      " is encrypted with AES, which needs the system's cryptography library (bcrypt.dll).  It "
      "was not found on this system.";
  // Met before the file is created (the name as stored) or while it is
  // written (its path).
  struct Case {
    const char *what;
    std::function<void()> setUp;
    std::string name;
  } cases[] = {
      {"no library", [] { Host.bcryptMissing = true; }, "aes"},
      {"a function missing", [] { Host.bcryptFunctionMissing = "BCryptDeriveKeyPBKDF2"; }, "aes"},
      {"the key stream refused", [] { Host.failBcryptEncryptCall = 1; }, WinOut() + "\\aes"},
      {"the key stream cut short", [] { Host.shortBcryptEncryptCall = 1; }, WinOut() + "\\aes"},
      {"the code's hash refused", [] { Host.failBcryptHashDataCall = 1; }, WinOut() + "\\aes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetHost();
    c.setUp();
    ZipEntry plain;
    plain.name = "plain";
    plain.data = B("plain");
    HostRunResult r =
        Run(MakeZip({plain, AesEntry("aes", Text(100), 3, 2, false)}), FlagEncrypted, "pass");
    EXPECT_EQ(kExitRefused, r.exitCode);
    EXPECT_EQ(Texts{"File " + c.name + box}, Boxes());
    EXPECT_TRUE(FileExists(OutFile("plain")));
    EXPECT_FALSE(FileExists(OutFile("aes")));
    EXPECT_FALSE(FileExists(OutFile("~sfx0000.tmp")));
    // Whatever was bound before the failure is let go.
    EXPECT_EQ(0u, Host.bcryptLiveObjects);
    EXPECT_EQ(0, Host.bcryptReferences);
  }
}
