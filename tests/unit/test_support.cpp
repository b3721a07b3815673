/*
 * Helpers for the host unit tests: temporary folders, file input and output, little-endian byte
 * writers, a CRC-32, and builders for self-extractor images and Zip archives made in memory.
 * FakeSfx::Build puts a PE-like header, an optional text block and a Zip one after another, then
 * writes their offsets into the record. RunStartup hands such a file to the program: it loads the
 * record into the configuration and points the host backend at the file before calling
 * StartupSequence. MakeZip writes local headers, then an optional central directory, then the end
 * record. Each entry can be encrypted by Cipher or AesEncrypt.
 */
#include "tests/unit/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/catalogue.h"
#include "base/sfx_config.h"
#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "startup/host/host_run.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"

// mkdtemp replaces the XXXXXX of the writable array in place and returns it; without a folder no
// test can run, so the process aborts.
TempDir::TempDir() {
  char pattern[] = "/tmp/sfxtest.XXXXXX";
  char *made = mkdtemp(pattern);
  if (!made) abort();
  path_ = made;
}

TempDir::~TempDir() {
  if (chdir("/") != 0) perror("chdir");  // start-up may have made it current
  // The path is single-quoted for the shell; a failure is only printed and never fails the test.
  std::string command = "rm -rf '" + path_ + "'";
  if (system(command.c_str()) != 0) perror("rm");
}

void WriteFileBytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

Bytes ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives empty bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path) {
  struct stat st;
  // Any kind of entry counts, folders included.
  return stat(path.c_str(), &st) == 0;
}

// Little-endian, overwriting bytes already in b; there is no bounds check, so b must be large
// enough.
void PutU16(Bytes &b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}

void PutU32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

void AppendU16(Bytes &b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

// Little-endian too: 0x06054B50 appends 50 4B 05 06, that is "PK" then 5 and 6.
void AppendU32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// Bitwise reflected CRC-32 with polynomial 0xEDB88320 and inversion before and after, as Zip uses;
// no bytes give 0.
uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// A 22-byte end record whose disk numbers, entry counts, directory size, offset and comment length
// are all 0: an archive with no entries.
Bytes EmptyZip() {
  Bytes z;
  AppendU32(z, 0x06054B50);
  for (int i = 0; i < 4; ++i) AppendU16(z, 0);
  AppendU32(z, 0);
  AppendU32(z, 0);
  AppendU16(z, 0);
  return z;
}

namespace {
const uint8_t kMarker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};
// The PE signature sits at kPeAt, and the marker and record sit at kRecordAt. The text block and
// the Zip follow the zero-filled image of kImageSize bytes.
const size_t kPeAt = 0x80;
const size_t kRecordAt = 0x200;
const size_t kImageSize = 0x400;

// Finds the end record of a Zip held in bytes (last signature match).
size_t FindEndRecord(const Bytes &zip) {
  // The scan starts where the shortest (22-byte) end record could begin and walks back; the break
  // at 0 stops the unsigned index before it wraps. If no signature is found, the result is 0, the
  // same as a record at the start.
  for (size_t i = zip.size() >= 22 ? zip.size() - 22 : 0; i + 4 <= zip.size(); --i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 5 && zip[i + 3] == 6) return i;
    if (i == 0) break;
  }
  return 0;
}
}  // namespace

Bytes FakeSfx::Build(size_t *recordAt) const {
  Bytes image(kImageSize, 0);
  image[0] = 'M';
  image[1] = 'Z';
  // Offset 60 of the DOS header holds the PE header's offset. The optional header begins 24 bytes
  // past "PE", and its entry-point field lies 16 bytes into it, hence kPeAt + 40.
  PutU32(image, 60, kPeAt);
  image[kPeAt] = 'P';
  image[kPeAt + 1] = 'E';
  PutU16(image, kPeAt + 24, 0x10B);  // PE32 optional header magic
  PutU32(image, kPeAt + 40, entryPoint);
  memcpy(&image[kRecordAt], kMarker, 8);

  // A non-empty rawTextBlock wins; otherwise each field is appended with a closing NUL, unless
  // hasTextBlock is false.
  Bytes text = rawTextBlock;
  if (text.empty() && hasTextBlock)
    for (const std::string &f : fields) {
      text.insert(text.end(), f.begin(), f.end());
      text.push_back(0);
    }
  Bytes archive = zip.empty() ? EmptyZip() : zip;
  // Example: fields {"C:\\dest", "", "", "", "Hello info"} make a block of 8+4+11 = 23 bytes, so
  // textOffset is 1024 and zipOffset is 1047. An empty block stores 0 as its offset.
  uint32_t textOffset = text.empty() ? 0 : (uint32_t)image.size();
  uint32_t zipOffset = (uint32_t)(image.size() + text.size());

  Bytes file = image;
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), archive.begin(), archive.end());
  PutU32(file, kRecordAt + 12, zipOffset);
  PutU32(file, kRecordAt + 16, textOffset);
  // The end record's file offset: EmptyZip has it at 0, giving 1047 in the example above.
  PutU32(file, kRecordAt + 20, zipOffset + (uint32_t)FindEndRecord(archive));
  PutU32(file, kRecordAt + 28, flags);
  PutU16(file, kRecordAt + 42, complete);
  PutU32(file, kRecordAt + 44, 8);
  PutU32(file, kRecordAt + 54, entryPoint);
  if (selfCrc) {
    // With FlagCrcSkipHeaders the CRC starts 248 bytes past the PE signature, where a PE32
    // optional header of the usual 224 bytes ends. It covers everything before the Zip, including
    // the record fields written above, while its own field still holds 0.
    size_t start = (flags & FlagCrcSkipHeaders) ? kPeAt + 248 : 0;
    PutU32(file, kRecordAt + 8, Crc32(&file[start], zipOffset - start));
  }
  if (recordAt) *recordAt = kRecordAt;
  return file;
}

// Aborts the whole test process when the record is not accepted.
void LoadConfigFrom(const Bytes &image) {
  if (!LoadHostConfig(image.data(), image.size())) abort();
}

std::string ProgramPathFor(const std::string &linuxPath) {
  // Example: "/tmp/d/a.exe" becomes "Z:\tmp\d\a.exe".
  std::string p = "Z:" + linuxPath;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
}

int RunStartup(const std::string &path, const std::string &tail) {
  // The command line is the quoted module path followed by the tail exactly as given, so a tail
  // brings its own leading space, as in " -info". StartupSequence takes a writable char*, so it
  // gets a copy of the tail that lives until it returns.
  LoadConfigFrom(ReadFileBytes(path));
  Host.modulePath = ProgramPathFor(path);
  Host.commandLine = "\"" + Host.modulePath + "\"" + tail;
  std::string mutableTail = tail;
  return StartupSequence(nullptr, &mutableTail[0]);
}

void EndStartup() {
  ReleaseArchive();
  ReleaseCatalogue();
  // StartMessage is set to 0 after LocalFree, so a later EndStartup or start-up does not free it
  // again.
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = 0;
}

namespace {

// Traditional Zip encryption. Three keys start from fixed values and are stirred by each password
// byte. Encrypt XORs the byte with a value taken from k2 and then updates the keys with the plain
// byte, so one cipher must see the header and data in order.
struct Cipher {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  explicit Cipher(const char *password) {
    for (const char *p = password; *p; ++p) Update((uint8_t)*p);
  }
  uint32_t CrcByte(uint32_t c, uint8_t b) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
  }
  void Update(uint8_t p) {
    k0 = CrcByte(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = CrcByte(k2, (uint8_t)(k1 >> 24));
  }
  uint8_t Encrypt(uint8_t p) {
    uint32_t t = k2 | 2;
    uint8_t c = (uint8_t)(p ^ ((t * (t ^ 1)) >> 8));
    Update(p);
    return c;
  }
};

}  // namespace

Bytes AesEncrypt(const Bytes &data, const char *password, int strength) {
  // Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes and salts of 8, 12 and 16 bytes; the
  // salt comes from a formula, so the output repeats. PBKDF2 yields 2*keySize+2 bytes, at most 66:
  // the encryption key, the HMAC key, and the 2-byte verifier appended after the salt.
  size_t keySize = 8 + 8 * (size_t)strength, saltSize = 4 + 4 * (size_t)strength;
  Bytes out(saltSize);
  for (size_t i = 0; i < saltSize; ++i) out[i] = (uint8_t)(0xA0 + i * 7 + strength);
  uint8_t derived[66];
  PKCS5_PBKDF2_HMAC(password, (int)strlen(password), out.data(), (int)saltSize, 1000, EVP_sha1(),
                    (int)(2 * keySize + 2), derived);
  out.push_back(derived[2 * keySize]);
  out.push_back(derived[2 * keySize + 1]);
  const EVP_CIPHER *type = strength == 1   ? EVP_aes_128_ecb()
                           : strength == 2 ? EVP_aes_192_ecb()
                                           : EVP_aes_256_ecb();
  // ECB with padding off encrypts one counter block at a time, which makes counter mode. Block n,
  // counting from 1, holds n in host byte order in its first 4 bytes; its keystream XORs the next
  // 16 data bytes, or fewer for the last block.
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, type, nullptr, derived, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  size_t start = out.size();
  for (size_t i = 0; i < data.size(); i += 16) {
    uint8_t counter[16] = {0}, stream[16];
    uint32_t n = (uint32_t)(i / 16 + 1);
    memcpy(counter, &n, 4);
    int len = 0;
    EVP_EncryptUpdate(ctx, stream, &len, counter, 16);
    for (size_t k = 0; k < 16 && i + k < data.size(); ++k) out.push_back(data[i + k] ^ stream[k]);
  }
  EVP_CIPHER_CTX_free(ctx);
  uint8_t code[20];
  unsigned codeSize = 0;
  // HMAC-SHA1 with the second key over the encrypted bytes only, not the salt or verifier, cut to
  // 10 bytes.
  HMAC(EVP_sha1(), derived + keySize, (int)keySize, out.data() + start, out.size() - start, code,
       &codeSize);
  out.insert(out.end(), code, code + 10);
  return out;
}

Bytes MakeZip(const std::vector<ZipEntry> &entries, const ZipOptions &options) {
  Bytes zip = options.prefix;
  Bytes central;
  for (const ZipEntry &e : entries) {
    // A crc or uncompressedSize of -1 means it is computed from data; any other value is written
    // as given, even a wrong one.
    uint32_t crc = e.crc >= 0 ? (uint32_t)e.crc : Crc32(e.data.data(), e.data.size());
    uint32_t size = (uint32_t)e.data.size();
    uint32_t usize = e.uncompressedSize >= 0 ? (uint32_t)e.uncompressedSize : size;
    Bytes data = e.data;
    uint16_t flags = e.flags;
    uint16_t method = e.method;
    Bytes extra = e.extra;
    if (e.aesStrength) {
      // Flag bit 0 marks encryption, and method 99 replaces the real method, which the extra field
      // keeps. The size grows by the salt, the verifier and the code: 5 bytes at strength 3 become
      // 16+2+5+10 = 33.
      flags |= 1;
      data = AesEncrypt(data, e.password, e.aesStrength);
      size = (uint32_t)data.size();
      if (e.aesVersion == 2 && e.crc < 0) crc = 0;
      Bytes aes = e.aesExtra;
      if (aes.empty()) {
        AppendU16(aes, 0x9901);
        // Extra field 0x9901 carries 7 bytes of data: the version, "AE", the strength and the
        // method.
        AppendU16(aes, 7);
        AppendU16(aes, (uint16_t)e.aesVersion);
        aes.push_back('A');
        aes.push_back('E');
        aes.push_back((uint8_t)e.aesStrength);
        AppendU16(aes, e.method);
      }
      extra.insert(extra.end(), aes.begin(), aes.end());
      method = 99;
    } else if (e.password) {
      flags |= 1;
      Cipher cipher(e.password);
      // A 12-byte header of 0x5A bytes whose last byte is the check byte: the high byte of time
      // with a descriptor, otherwise the high byte of the CRC. One running cipher encrypts the
      // header then the data, so the size grows by 12.
      Bytes header(12, 0x5A);
      header[11] = e.descriptor != ZipEntry::kNone ? (uint8_t)(e.time >> 8) : (uint8_t)(crc >> 24);
      Bytes encrypted;
      for (uint8_t b : header) encrypted.push_back(cipher.Encrypt(b));
      for (uint8_t b : data) encrypted.push_back(cipher.Encrypt(b));
      data = encrypted;
      size = (uint32_t)data.size();
    }
    // Bit 3 marks a descriptor; it is added after the encryption branches, so both can be set
    // together.
    if (e.descriptor != ZipEntry::kNone) flags |= 8;
    uint32_t offset = (uint32_t)zip.size();
    AppendU32(zip, 0x04034B50);
    AppendU16(zip, 20);
    AppendU16(zip, flags);
    AppendU16(zip, method);
    AppendU16(zip, e.time);
    AppendU16(zip, e.date);
    // The local header keeps its values with a descriptor too, as the
    // builder writes them (the program reads sizes from the local header).
    bool later = e.descriptor != ZipEntry::kNone;
    AppendU32(zip, e.streamed ? 0 : crc);
    AppendU32(zip, e.streamed ? 0 : size);
    AppendU32(zip, e.streamed ? 0 : usize);
    AppendU16(zip, (uint16_t)e.name.size());
    AppendU16(zip, (uint16_t)extra.size());
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    zip.insert(zip.end(), extra.begin(), extra.end());
    zip.insert(zip.end(), data.begin(), data.end());
    // kDescriptorNoSignature writes the same CRC and sizes without the 0x08074B50 signature.
    if (e.descriptor == ZipEntry::kDescriptor) AppendU32(zip, 0x08074B50);
    const std::string &centralName = e.centralName.empty() ? e.name : e.centralName;
    if (later) {
      AppendU32(zip, crc);
      AppendU32(zip, size);
      AppendU32(zip, usize);
    }
    // Both version fields are 20. After the name length come four zero 16-bit fields and zero
    // 32-bit attributes, then the local header's offset. centralName lets the central name differ
    // from the local one.
    AppendU32(central, 0x02014B50);
    AppendU16(central, 20);
    AppendU16(central, 20);
    AppendU16(central, flags);
    AppendU16(central, method);
    AppendU16(central, e.time);
    AppendU16(central, e.date);
    AppendU32(central, crc);
    AppendU32(central, size);
    AppendU32(central, usize);
    AppendU16(central, (uint16_t)centralName.size());
    for (int i = 0; i < 4; ++i) AppendU16(central, 0);
    AppendU32(central, 0);
    AppendU32(central, offset);
    central.insert(central.end(), centralName.begin(), centralName.end());
  }
  // centralAt is taken before the directory is added, so without one the end record points at
  // itself, with counts and size 0.
  uint32_t centralAt = (uint32_t)zip.size();
  if (options.central) zip.insert(zip.end(), central.begin(), central.end());
  AppendU32(zip, 0x06054B50);
  AppendU16(zip, 0);
  AppendU16(zip, 0);
  AppendU16(zip, options.central ? (uint16_t)entries.size() : 0);
  AppendU16(zip, options.central ? (uint16_t)entries.size() : 0);
  AppendU32(zip, options.central ? (uint32_t)central.size() : 0);
  AppendU32(zip, centralAt);
  AppendU16(zip, (uint16_t)options.comment.size());
  zip.insert(zip.end(), options.comment.begin(), options.comment.end());
  return zip;
}

bool Shell(const std::string &command) {
  // The status is as system returns it, a wait status rather than the plain exit code.
  int status = system(command.c_str());
  if (status == 0) return true;
  ADD_FAILURE() << "command failed (" << status << "): " << command;
  return false;
}

std::map<std::string, std::string> ReadTree(const std::string &root) {
  std::map<std::string, std::string> tree;
  std::string list = root + "/.tree-list";
  // For each path relative to root (%P), find prints folders with a trailing slash and files
  // without one. The list is written inside root, so its own name is skipped below and the file is
  // removed after reading.
  Shell("cd '" + root +
        "' && find . -mindepth 1 \\( -type d -printf '%P/\\n' -o -printf '%P\\n' \\) > '" + list +
        "'");
  std::ifstream in(list);
  std::string name;
  while (std::getline(in, name)) {
    if (name == ".tree-list") continue;
    if (!name.empty() && name.back() == '/') {
      // Folders map to an empty string; a file "x" and a folder "x/" differ by their key.
      tree[name] = "";
    } else {
      Bytes b = ReadFileBytes(root + "/" + name);
      tree[name] = std::string(b.begin(), b.end());
    }
  }
  remove(list.c_str());
  return tree;
}

int64_t ModificationTime(const std::string &path) {
  struct stat st;
  // A failed stat returns -1, which no real time of an existing file equals.
  if (stat(path.c_str(), &st) != 0) return -1;
  return (int64_t)st.st_mtime;
}

Bytes Pattern(size_t size, unsigned seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    // Each byte is bits 16 to 23 of the next state of a linear congruential step; the same seed
    // always gives the same bytes.
    seed = seed * 1103515245u + 12345u;
    b[i] = (uint8_t)(seed >> 16);
  }
  return b;
}

void UseUtc() {
  // tzset makes the new TZ apply to later local-time conversions in this process.
  setenv("TZ", "UTC", 1);
  tzset();
}

// Each name is a UTF-8 byte string. Literals are split where a hex escape would otherwise absorb a
// following letter a to f as another hex digit.
std::vector<NamedCase> NamesBeyondAscii() {
  return {
      {"German",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt"},
      {"Cyrillic", "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0.txt"},
      {"Japanese folder", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/readme.txt"},
      {"decomposed accent", "e\xCC\x81.txt"},
      {"full-width dots", "\xEF\xBC\x8E\xEF\xBC\x8E/x\xEF\xBC\x8E"},
      {"full-width backslash",
       "a\xEF\xBC\xBC"
       "b.txt"},
  };
}
