#include "tests/unit/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "startup/catalogue.h"
#include "startup/sfx_config.h"
#include "startup/startup.h"

TempDir::TempDir() {
  char pattern[] = "/tmp/sfxtest.XXXXXX";
  char *made = mkdtemp(pattern);
  if (!made) abort();
  path_ = made;
}

TempDir::~TempDir() {
  if (chdir("/") != 0) perror("chdir");  // start-up may have made it current
  std::string command = "rm -rf '" + path_ + "'";
  if (system(command.c_str()) != 0) perror("rm");
}

void WriteFileBytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

Bytes ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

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

void AppendU32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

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
const size_t kPeAt = 0x80;
const size_t kRecordAt = 0x200;
const size_t kImageSize = 0x400;

// Finds the end record of a Zip held in bytes (last signature match).
size_t FindEndRecord(const Bytes &zip) {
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
  PutU32(image, 60, kPeAt);
  image[kPeAt] = 'P';
  image[kPeAt + 1] = 'E';
  PutU16(image, kPeAt + 24, 0x10B);  // PE32 optional header magic
  PutU32(image, kPeAt + 40, entryPoint);
  memcpy(&image[kRecordAt], kMarker, 8);

  Bytes text = rawTextBlock;
  if (text.empty() && hasTextBlock)
    for (const std::string &f : fields) {
      text.insert(text.end(), f.begin(), f.end());
      text.push_back(0);
    }
  Bytes archive = zip.empty() ? EmptyZip() : zip;
  uint32_t textOffset = text.empty() ? 0 : (uint32_t)image.size();
  uint32_t zipOffset = (uint32_t)(image.size() + text.size());

  Bytes file = image;
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), archive.begin(), archive.end());
  PutU32(file, kRecordAt + 12, zipOffset);
  PutU32(file, kRecordAt + 16, textOffset);
  PutU32(file, kRecordAt + 20, zipOffset + (uint32_t)FindEndRecord(archive));
  PutU32(file, kRecordAt + 28, flags);
  PutU16(file, kRecordAt + 42, complete);
  PutU32(file, kRecordAt + 44, 8);
  PutU32(file, kRecordAt + 54, entryPoint);
  if (selfCrc) {
    size_t start = (flags & FlagCrcSkipHeaders) ? kPeAt + 248 : 0;
    PutU32(file, kRecordAt + 8, Crc32(&file[start], zipOffset - start));
  }
  if (recordAt) *recordAt = kRecordAt;
  return file;
}

void LoadConfigFrom(const Bytes &image) {
  for (size_t i = 0; i + 60 <= image.size(); ++i)
    if (memcmp(&image[i], kMarker, 8) == 0) {
      memcpy((void *)&SfxConfig, &image[i], 60);
      return;
    }
  abort();
}

std::string ProgramPathFor(const std::string &linuxPath) {
  std::string p = "Z:" + linuxPath;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
}

int RunStartup(const std::string &path, const std::string &tail) {
  LoadConfigFrom(ReadFileBytes(path));
  Host.modulePath = ProgramPathFor(path);
  Host.commandLine = "\"" + Host.modulePath + "\"" + tail;
  std::string mutableTail = tail;
  return StartupSequence(nullptr, &mutableTail[0]);
}

void EndStartup() {
  ReleaseArchive();
  ReleaseCatalogue();
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = 0;
}
