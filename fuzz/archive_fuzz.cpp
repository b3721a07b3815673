// Fuzz target: the whole program's extraction of a hostile archive.
//
// Each input becomes a self-extractor on disk (image, configuration record,
// text block, Zip data) and gets one complete unattended extraction on the
// host backend into a fresh destination folder.  Whatever the archive, the
// program must stay inside its buffers (the sanitizers check that), end,
// close what it opened, free what it allocated, and create nothing outside
// the destination.
//
// Input: either a plain Zip file, or a header (Header below, starting with
// kMagic) followed by the text block and the Zip data.  A plain Zip file
// runs in kModeNormal with FlagEncrypted alone, no text block and no
// scripted answers.  The header chooses the mode:
//   kModeNormal    the record is patched to describe the file and the
//                  self-check computed, so every input reaches the walker;
//   kModeStartup   the record's fields are taken from the header as they
//                  stand: the start-up checks themselves are fuzzed, and
//                  a file that passes them is then extracted;
//   kModeSpanned   a spanned set of one volume on the disk labelled 1;
//   kModeVolumes   a spanned set cut into 2 or 3 volumes at the header's
//                  cut points, the disks changed when the program asks.
// With FlagEncrypted the password dialog would ask for a password: the
// target gives kPassword, the one the seeds' encrypted entries use.
//
// AES entries meet oracles of their own: an entry moved into its place
// must carry the authentication code its data deserves under kPassword and
// hold what its data decrypts (and, for Deflate, decodes) to, computed
// here with libcrypto and zlib; no temporary file the program writes an
// entry to is left behind, however the run ends; and a run leaves no key
// or hash of an entry alive.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/crc32.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/aes_entry.h"
#include "extract/entry.h"
#include "extract/extract_run.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "extract/spanned.h"
#include "extract/zip_crypto.h"
#include "extract/zip_records.h"
#include "extract/zone_mark.h"
#include "inflate/inflate.h"
#include "platform/host/host_backend.h"
#include "platform/kernel32.h"
#include "startup/archive_open.h"
#include "startup/host/host_run.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/password_dialog.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const char kMagic[4] = {'S', 'F', 'X', ':'};
const char kPassword[] = "secret";

enum Mode { kModeNormal, kModeStartup, kModeSpanned, kModeVolumes, kModeCount };

enum Option : uint8_t {
  kAskOverwrite = 0x02,      // overwrite only after the question
  kExeVolumes = 0x04,        // volumes named .EXE, the program being volume 1
  kComputeSelfCheck = 0x08,  // start-up mode: the self-check fits the fields
  kThreeVolumes = 0x10,      // volumes mode: three volumes rather than two
  kZoneMark = 0x20,          // the program carries the Mark of the Web (zone 3)
  kCodePage932 = 0x40,       // the system's ANSI code page is Shift-JIS, not 1252
};

#pragma pack(push, 1)
struct Header {
  char magic[4];
  uint8_t mode;         // Mode, modulo kModeCount
  uint8_t options;      // Option bits
  uint8_t answers[4];   // the first message boxes' answers (value % 8; 0 ends the list)
  uint32_t flags;       // the record's Flags (FlagSpanned follows the mode outside start-up)
  uint16_t textLength;  // bytes of text block after the header
  uint32_t cuts[2];     // volumes mode: where the volumes end (modulo the Zip's size)
  uint32_t totalSize;
  // Start-up mode only: the record's fields and the image's header offset.
  uint32_t selfCrc;
  uint32_t zipOffset;
  uint32_t textOffset;
  uint32_t endRecordOffset;
  uint16_t complete;
  uint32_t entryPoint;
  uint32_t peOffset;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 54, "make_archive_seeds.py writes the same layout");

// The stub image around the record: a DOS header, PE headers at kPeAt
// with the entry point, and the record at kRecordAt.
const size_t kPeAt = 0x80;
const size_t kRecordAt = 0x200;
const size_t kImageSize = 0x400;
const uint32_t kEntryPoint = 0x1234;
const unsigned kPeHeadersSize = 248;
const uint8_t kMarker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};

// Bounds of one run: message boxes and file calls.  A legitimate run
// stays far below them (one box per entry at most, a few calls per record
// or per 2 KiB of data); a loop passes them quickly.
const size_t kBoxesBase = 300;
const unsigned kFileCallsBase = 10000;

const char kWorkPrefix[] = "sfx-archive-fuzz.";  // then the process id
std::string Work;                                // this process's folder
std::string Destination;                         // Work/out
std::string WindowsDestination;                  // as the program sees it
std::string NoDisk;                              // an empty, unlabelled disk
std::vector<std::string> Disks;
int StartFolder = -1;  // the fuzzer's own current folder (its corpus paths are relative)
size_t BoxLimit;
size_t VolumeCount;  // disks of the current set
bool Verbose;        // SFX_FUZZ_VERBOSE: each run's result and message boxes

[[noreturn]] void Finding(const char *what, const std::string &detail) {
  fprintf(stderr, "\n==archive_fuzz== %s: %s\n", what, detail.c_str());
  abort();
}

void PutU16(Bytes &b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}

void PutU32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

uint32_t Crc(const uint8_t *data, size_t size) {
  CrcState = 0xFFFFFFFFu;
  CrcUpdate(data, size);
  return CrcState ^ 0xFFFFFFFFu;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) Finding("cannot write", path);
}

void WriteFile(const std::string &path, const std::string &text) {
  WriteFile(path, (const uint8_t *)text.data(), text.size());
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

void RemoveTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::set<std::string> List(const std::string &folder) {
  std::set<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir) Finding("a folder of the set is gone", folder);
  while (struct dirent *e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  closedir(dir);
  return names;
}

// A run's current folder is the work folder, as if the program had been
// started from there: a relative path created by mistake lands beside the
// disks, where the checks find it.
void EnterWork() {
  if (chdir(Work.c_str()) != 0) Finding("cannot enter the work folder", Work);
}

// ---- The oracle on created paths ------------------------------------------

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// A component that Windows takes for a device: CON, PRN, AUX, NUL, COM and
// LPT with 1-9 or a superscript 1-3, with or without an
// extension, trailing spaces ignored.
bool IsDeviceName(const std::string &component) {
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char &c : stem) c = UpperCase(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // The digit: one byte, or a superscript as UTF-8 (C2 B9, C2 B2, C2 B3).
  std::string digit = stem.size() > 3 ? stem.substr(3) : "";
  if (digit.size() == 2 && (unsigned char)digit[0] == 0xC2) digit.erase(0, 1);
  if (digit.size() != 1) return false;
  std::string word = stem.substr(0, 3);
  unsigned char n = (unsigned char)digit[0];
  bool numbered = (n >= '1' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
  return numbered && (word == "COM" || word == "LPT");
}

// Checks a path the program is about to create (or open for writing):
// resolved as the system would (drive letters and separators as the
// backend maps them, relative to the current folder, "." and ".."
// components, trailing dots and spaces dropped), it must lie inside the
// destination.  A name that resolves to the destination itself (spaces
// only) is no escape: the system refuses to create it.
//
// The one stream the program may create is the Mark of the Web, and only on
// the file it has just created (itself checked then).
std::string LastCreatedFile;
const char kZoneStream[] = ":Zone.Identifier";

void CheckCreatedPath(const char *programPath, bool folder) {
  std::string given = programPath;
  // A file beside the one it replaces, and the mark's stream, are reached
  // through the long form of their paths: the same file as the plain form.
  std::string plain = given.compare(0, 4, "\\\\?\\") == 0 ? given.substr(4) : given;
  size_t suffix = sizeof kZoneStream - 1;
  if (plain.size() > suffix && plain.compare(plain.size() - suffix, suffix, kZoneStream) == 0) {
    plain.resize(plain.size() - suffix);
    if (folder || plain != LastCreatedFile)
      Finding("a stream on something the program did not just create", programPath);
    given = plain;
    programPath = given.c_str();
  } else if (!folder) {
    LastCreatedFile = plain;
  }
  // Every creation goes through the UTF-16 calls, which report UTF-8.
  WCHAR wide[4096];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, programPath, -1, wide, 4096) <= 0)
    Finding("a created path that is not UTF-8", programPath);
  std::string path = HostPath(wide);
  if (path.empty()) Finding("created on a drive other than the destination's", programPath);
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) Finding("no current folder", programPath);
    path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string c = path.substr(at, end - at);
    at = end + 1;
    if (c.find(':') != std::string::npos) Finding("a ':' in a created path", programPath);
    size_t dots = 0, others = 0;
    for (char ch : c) {
      if (ch == '.')
        ++dots;
      else if (ch != ' ')
        ++others;
    }
    if (others == 0) {
      // Dots and spaces only: the parent with two dots or more, else the
      // folder itself.
      if (dots >= 2 && !parts.empty()) parts.pop_back();
      continue;
    }
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
    if (IsDeviceName(c)) Finding("a device name in a created path", programPath);
    parts.push_back(c);
  }
  std::string resolved;
  for (const std::string &p : parts) resolved += "/" + p;
  if (resolved != Destination &&
      resolved.compare(0, Destination.size() + 1, Destination + "/") != 0)
    Finding("created outside the destination", std::string(programPath) + " -> " + resolved);
}

// ---- The oracles on AES entries and temporary files -------------------------

// A file the program writes an entry to beside the entry's place ("~sfx",
// four hexadecimal digits, ".tmp") is moved into that place or removed:
// none is left after a run, whatever ended it.  A name of that form that
// the archive gave one of its own entries (created as itself, or moved into
// place) may stay.
std::set<std::string> KeptNames;  // base names created or moved into place, folded
unsigned MovesSeen;               // moves and replaces at the last creation reported
int TemporaryStrength;            // EntryAesStrength when the temporary file was made
std::string TemporaryFile;        // that file (a replace that fails is followed by a move)

// A path's last component as the file system stores it (trailing dots and
// spaces dropped), in lower case.
std::string FoldedBaseName(const std::string &path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  for (char &c : name) c = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
  return name;
}

bool IsTemporaryName(const std::string &folded) {
  static const char kForm[] = "~sfx????.tmp";
  if (folded.size() != sizeof kForm - 1) return false;
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char c = (unsigned char)folded[i];
    if (kForm[i] == '?' ? !isxdigit(c) : c != (unsigned char)kForm[i]) return false;
  }
  return true;
}

void CheckNoTemporaryFiles(const std::string &folder) {
  for (const std::string &name : List(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      CheckNoTemporaryFiles(path);
    else if (IsTemporaryName(FoldedBaseName(name)) && !KeptNames.count(FoldedBaseName(name)))
      Finding("a temporary file left in the destination", path);
  }
}

// Compares the open file with `expected`, then expects its end.
bool SameContents(int fd, const uint8_t *expected, size_t size) {
  uint8_t buffer[65536];
  while (size) {
    size_t want = size < sizeof buffer ? size : sizeof buffer;
    ssize_t got = read(fd, buffer, want);
    if (got <= 0 || memcmp(buffer, expected, (size_t)got) != 0) return false;
    expected += got;
    size -= (size_t)got;
  }
  return read(fd, buffer, 1) == 0;
}

// Compares the open file with the raw Deflate stream's decoding, piece by
// piece (a stream may expand a thousandfold); false also where zlib finds
// the stream damaged or cut short.
bool SameAsDecoded(int fd, const Bytes &stream) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) Finding("zlib", "no decoder");
  z.next_in = const_cast<uint8_t *>(stream.data());
  z.avail_in = (uInt)stream.size();
  Bytes out(65536), file(65536);
  int status = Z_OK;
  bool same = true;
  while (same && status == Z_OK) {
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    status = inflate(&z, Z_NO_FLUSH);
    size_t made = out.size() - z.avail_out;
    if (status != Z_OK && status != Z_STREAM_END) same = false;
    if (status == Z_OK && made == 0) same = false;  // no progress: cut short
    for (size_t done = 0; same && done < made;) {
      ssize_t got = read(fd, file.data(), made - done);
      same = got > 0 && memcmp(file.data(), out.data() + done, (size_t)got) == 0;
      done += got > 0 ? (size_t)got : 0;
    }
  }
  inflateEnd(&z);
  return same && read(fd, file.data(), 1) == 0;
}

// At the move of a temporary file into its entry's place, when the entry is
// an AES one: its stored bytes, read back from the archive's file (they end
// where the program's reading stopped, after the code), must carry a
// verifier and a code that match under kPassword, and the temporary file
// must hold what the data decrypts to (and decodes to, for Deflate).
// Checked where the archive is one file: in a set of volumes the entry may
// begin on an earlier disk.
void CheckPlacedAesEntry() {
  if (!EntryAesVersion) return;
  int strength = TemporaryStrength;
  if (!strength || TemporaryFile != Utf8Of(ReplacementPath))
    Finding("an AES entry placed without a temporary file", CurrentEntryName);
  if (VolumeCount != 1) return;
  size_t saltSize = 4 + 4 * (size_t)strength, keySize = 8 + 8 * (size_t)strength;
  size_t total = LocalHeader.CompressedSize;
  off_t end = lseek(ArchiveFile, 0, SEEK_CUR);
  if (total < saltSize + kAesVerifierSize + kAesCodeSize || end < (off_t)total)
    Finding("an AES entry placed from less data than it holds", CurrentEntryName);
  Bytes stored(total);
  if (pread(ArchiveFile, stored.data(), total, end - (off_t)total) != (ssize_t)total)
    Finding("the archive cannot be read back", CurrentEntryName);
  uint8_t derived[2 * 32 + kAesVerifierSize];
  PKCS5_PBKDF2_HMAC(kPassword, (int)strlen(kPassword), stored.data(), (int)saltSize, 1000,
                    EVP_sha1(), (int)(2 * keySize + kAesVerifierSize), derived);
  if (memcmp(derived + 2 * keySize, &stored[saltSize], kAesVerifierSize) != 0)
    Finding("an AES entry placed whose password verifier does not match", CurrentEntryName);
  size_t at = saltSize + kAesVerifierSize, size = total - at - kAesCodeSize;
  uint8_t code[20];
  unsigned codeSize = 0;
  HMAC(EVP_sha1(), derived + keySize, (int)keySize, stored.data() + at, size, code, &codeSize);
  if (memcmp(code, &stored[at + size], kAesCodeSize) != 0)
    Finding("an AES entry placed whose authentication code does not match", CurrentEntryName);
  // The key stream: AES of little-endian block counters from 1.
  Bytes data(stored.begin() + (long)at, stored.begin() + (long)(at + size));
  EVP_CIPHER_CTX *aes = EVP_CIPHER_CTX_new();
  const EVP_CIPHER *type = strength == 1   ? EVP_aes_128_ecb()
                           : strength == 2 ? EVP_aes_192_ecb()
                                           : EVP_aes_256_ecb();
  EVP_EncryptInit_ex(aes, type, nullptr, derived, nullptr);
  EVP_CIPHER_CTX_set_padding(aes, 0);
  for (size_t i = 0; i < data.size(); i += 16) {
    uint8_t block[16] = {0};
    uint32_t counter = (uint32_t)(i / 16 + 1);
    for (int k = 0; k < 4; ++k) block[k] = (uint8_t)(counter >> (8 * k));
    int made = 0;
    EVP_EncryptUpdate(aes, block, &made, block, 16);
    for (size_t k = 0; k < 16 && i + k < data.size(); ++k) data[i + k] ^= block[k];
  }
  EVP_CIPHER_CTX_free(aes);
  // The temporary file, found as the program finds it.
  HANDLE file = CreateFileW(ReplacementPath, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return;  // the move fails too
  int fd = (int)(intptr_t)file;
  bool same = LocalHeader.Method == 0 ? SameContents(fd, data.data(), data.size())
                                      : SameAsDecoded(fd, data);
  close(fd);
  if (!same) Finding("an AES entry placed that does not hold its data", CurrentEntryName);
}

// Host.onCreate's second oracle: sorts what the program creates into
// temporary files, files moved into place and other files.
void WatchCreation(const char *programPath, bool folder) {
  // ReplaceFileW and MoveFileExW count the call, then report their target.
  unsigned moves = Host.moveCalls + Host.replaceCalls;
  bool moved = moves != MovesSeen;
  MovesSeen = moves;
  std::string given = programPath;
  size_t suffix = sizeof kZoneStream - 1;
  if (folder ||
      (given.size() > suffix && given.compare(given.size() - suffix, suffix, kZoneStream) == 0))
    return;
  if (moved) {
    CheckPlacedAesEntry();
  } else if (ReplacementPath[0] && given == Utf8Of(ReplacementPath)) {
    TemporaryStrength = EntryAesStrength;
    TemporaryFile = given;
    return;
  }
  KeptNames.insert(FoldedBaseName(given));
}

// ---- The program's state, as a new process finds it ------------------------

void ResetProgramState() {
  const uint8_t blank[sizeof(SfxConfigRecord)] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};
  memcpy((void *)&SfxConfig, blank, sizeof blank);
  memset(ZipSignatures, 0, sizeof ZipSignatures);
  ArchiveFile = OutputFile = HFILE_ERROR;
  memset(SfxPath, 0, sizeof SfxPath);
  memset(UnzipFolder, 0, sizeof UnzipFolder);
  ProgramZone = 0;
  memset(TitleText, 0, sizeof TitleText);
  memset(InfoText, 0, sizeof InfoText);
  memset(PostUnzipCommand, 0, sizeof PostUnzipCommand);
  memset(PostUnzipArgs, 0, sizeof PostUnzipArgs);
  memset(TempFolder, 0, sizeof TempFolder);
  memset(MessageBuffer, 0, sizeof MessageBuffer);
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = nullptr;
  CodePageFont = nullptr;
  WaitCursor = ArrowCursor = nullptr;
  ProgramInstance = nullptr;
  ShellLibrary = nullptr;
  ShellBrowseForFolder = ShellGetMalloc = ShellGetPathFromIDList = nullptr;
  IsWindows4OrLater = OverwriteSilently = PasswordNeeded = UnattendedMode = SilentMode =
      ProgressOnly = 0;
  FilesKept = 0;
  SpannedArchive = ExeNamedVolumes = 0;
  memset(OutputWindow, 0, sizeof OutputWindow);
  memset(InputBuffer, 0, sizeof InputBuffer);
  memset(SinkBuffer, 0, sizeof SinkBuffer);
  SinkCursor = SinkBuffer;
  SinkCount = 0;
  MemoryMode = 0;
  SinkLimit = nullptr;
  SinkPieceWriter = WriteSinkPiece;
  BytesDone = LastMeterUpdate = FilesUnzipped = 0;
  MeterShown = 0;
  MeterTimer = 0;
  memset(&LocalHeader, 0, sizeof LocalHeader);
  memset(EntryPath, 0, sizeof EntryPath);
  memset(CurrentEntryName, 0, sizeof CurrentEntryName);
  EntryHasDescriptor = EntryEncrypted = 0;
  InputStream.next = InputStream.piece = nullptr;
  InputStream.avail = 0;
  RemainingCompressed = 0;
  memset(&ZipCryptoKeys, 0, sizeof ZipCryptoKeys);
  EntryAesStrength = EntryAesVersion = 0;
  ReplacementPath[0] = 0;
  ForgetCryptography();       // the algorithms of a run before are gone with its host
  EnteredPassword = nullptr;  // both ways of running free it
  AbortCode = 0;
  MainDialogWindow = nullptr;
  RunActive = 0;
  CurrentDisk = 1;
  InputByte = 0;  // the decoder resets the rest of its state for each stream
  CrcState = 0;
}

// Releases what start-up leaves behind when it ends early (the process
// would exit there).
void EndStartup() {
  ReleaseArchive();
  ReleaseCatalogue();
  if (StartMessage) LocalFree(StartMessage);
  StartMessage = nullptr;
  ForgetPassword();
}

// ---- One run ---------------------------------------------------------------

struct Input {
  Header header;
  Bytes text;
  Bytes zip;
  Mode mode;
};

Input Parse(const uint8_t *data, size_t size) {
  Input in;
  memset(&in.header, 0, sizeof in.header);
  in.mode = kModeNormal;
  in.header.flags = FlagEncrypted;
  // Plain archives: half of them marked, half read in code page 932.
  in.header.options = ((size & 1) ? kZoneMark : 0) | ((size & 2) ? kCodePage932 : 0);
  if (size >= sizeof(Header) && memcmp(data, kMagic, sizeof kMagic) == 0) {
    memcpy(&in.header, data, sizeof(Header));
    data += sizeof(Header);
    size -= sizeof(Header);
    in.mode = (Mode)(in.header.mode % kModeCount);
    size_t textLength = in.header.textLength < size ? in.header.textLength : size;
    in.text.assign(data, data + textLength);
    data += textLength;
    size -= textLength;
  }
  in.zip.assign(data, data + size);
  return in;
}

// The offset of the last end record in the Zip data, or -1.
long LastEndRecord(const Bytes &zip) {
  for (size_t i = zip.size() >= 4 ? zip.size() - 4 : 0; i + 4 <= zip.size(); --i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 5 && zip[i + 3] == 6) return (long)i;
    if (i == 0) break;
  }
  return -1;
}

// The program's file: image, text block and the first volume, with the
// record patched (from the layout, or in start-up mode from the header).
Bytes BuildProgram(const Input &in, const Bytes &firstVolume, uint32_t flags) {
  const Header &h = in.header;
  Bytes file(kImageSize, 0);
  file[0] = 'M';
  file[1] = 'Z';
  PutU32(file, 60, in.mode == kModeStartup ? h.peOffset : (uint32_t)kPeAt);
  file[kPeAt] = 'P';
  file[kPeAt + 1] = 'E';
  PutU16(file, kPeAt + 24, 0x10B);
  PutU32(file, kPeAt + 40, kEntryPoint);
  memcpy(&file[kRecordAt], kMarker, sizeof kMarker);
  file.insert(file.end(), in.text.begin(), in.text.end());
  file.insert(file.end(), firstVolume.begin(), firstVolume.end());

  uint32_t zipOffset = (uint32_t)(kImageSize + in.text.size());
  uint32_t textOffset = in.text.empty() ? 0 : (uint32_t)kImageSize;
  long end = LastEndRecord(in.zip);
  uint32_t endRecord = end < 0 ? 0 : zipOffset + (uint32_t)end;
  uint16_t complete = 0xFFFF;
  uint32_t entryPoint = kEntryPoint;
  if (in.mode == kModeStartup) {
    zipOffset = h.zipOffset;
    textOffset = h.textOffset;
    endRecord = h.endRecordOffset;
    complete = h.complete;
    entryPoint = h.entryPoint;
  }
  PutU32(file, kRecordAt + 12, zipOffset);
  PutU32(file, kRecordAt + 16, textOffset);
  PutU32(file, kRecordAt + 20, endRecord);
  PutU32(file, kRecordAt + 24, h.totalSize);
  PutU32(file, kRecordAt + 28, flags);
  PutU16(file, kRecordAt + 42, complete);
  PutU32(file, kRecordAt + 54, entryPoint);
  // The self-check: the CRC of the file up to the Zip data (from the end
  // of the PE headers with FlagCrcSkipHeaders), its own field counting as
  // zero.
  uint32_t selfCrc = in.mode == kModeStartup ? h.selfCrc : 0;
  if (in.mode != kModeStartup || (h.options & kComputeSelfCheck)) {
    uint64_t start =
        (flags & FlagCrcSkipHeaders) ? (uint64_t)ReadU32(&file[60]) + kPeHeadersSize : 0;
    if (zipOffset <= file.size() && start < zipOffset)
      selfCrc = Crc(&file[(size_t)start], zipOffset - (size_t)start);
  }
  PutU32(file, kRecordAt + 8, selfCrc);
  return file;
}

struct Layout {
  Bytes program;
  std::vector<Bytes> volumes;
  bool exeNamed;
};

Layout MakeLayout(const Input &in) {
  const Header &h = in.header;
  Layout layout;
  layout.exeNamed = (h.options & kExeVolumes) != 0;
  uint32_t flags = h.flags & ~(uint32_t)(FlagSpanned | FlagExeVolumes);
  if (in.mode == kModeStartup) flags = h.flags;
  if (in.mode == kModeSpanned || in.mode == kModeVolumes)
    flags |= FlagSpanned | (layout.exeNamed ? (uint32_t)FlagExeVolumes : 0);
  layout.exeNamed = (flags & FlagExeVolumes) != 0;

  std::vector<size_t> cuts;
  if (in.mode == kModeVolumes && !in.zip.empty()) {
    size_t n = (h.options & kThreeVolumes) ? 2 : 1;
    for (size_t i = 0; i < n; ++i) cuts.push_back(h.cuts[i] % (in.zip.size() + 1));
    if (n == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
  }
  size_t at = 0;
  for (size_t cut : cuts) {
    layout.volumes.push_back(Bytes(in.zip.begin() + (long)at, in.zip.begin() + (long)cut));
    at = cut;
  }
  layout.volumes.push_back(Bytes(in.zip.begin() + (long)at, in.zip.end()));
  layout.program = BuildProgram(in, layout.volumes[0], flags);
  return layout;
}

// Writes the disks: disk 1 holds the program (and the first volume as
// setup.ZIP unless the volumes are .EXE files), disk n the n-th volume.
void WriteDisks(const Layout &layout, bool zoneMark) {
  static const char kMark[] = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/\r\n";
  for (size_t n = 0; n < Disks.size(); ++n) {
    const std::string &disk = Disks[n];
    if (n == 0) WriteFile(disk + "/setup.EXE", layout.program.data(), layout.program.size());
    if (n == 0 && zoneMark)
      WriteFile(disk + "/setup.EXE" + kZoneStream, (const uint8_t *)kMark, sizeof kMark - 1);
    if (n < layout.volumes.size() && (n > 0 || !layout.exeNamed)) {
      const Bytes &v = layout.volumes[n];
      WriteFile(disk + (layout.exeNamed ? "/setup.EXE" : "/setup.ZIP"), v.data(), v.size());
    }
  }
}

// The expected contents of the work folder after a run.
void CheckNothingElseChanged() {
  static const std::set<std::string> kWork = {"disk1", "disk2", "disk3", "nodisk", "out"};
  static const std::set<std::string> kDiskFiles = {".windows-label", "setup.EXE", "setup.ZIP",
                                                   std::string("setup.EXE") + kZoneStream};
  if (List(Work) != kWork) Finding("something was created in the work folder", Work);
  for (const std::string &disk : Disks)
    for (const std::string &name : List(disk))
      if (!kDiskFiles.count(name)) Finding("something was created on a disk", disk + "/" + name);
  if (!List(NoDisk).empty()) Finding("something was created on the empty disk", NoDisk);
}

// Checks that every file's mark sits on exactly the name the file system
// created: a stream (kept as the side file "name:Zone.Identifier") only
// beside a file of that very name, holding the program's zone alone, and,
// when the program passes a zone on, every file written has one.  A name
// too long for a Linux side file beside it cannot carry one here.
void CheckMarks(const std::string &folder) {
  static const size_t kNameMax = 255;
  const std::string mark = "[ZoneTransfer]\r\nZoneId=" + std::to_string(ProgramZone) + "\r\n";
  std::set<std::string> names = List(folder);
  for (const std::string &name : names) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) Finding("a name listed is gone", path);
    size_t colon = name.find(':');
    if (S_ISDIR(st.st_mode)) {
      if (colon != std::string::npos) Finding("a folder named as a stream", path);
      CheckMarks(path);
    } else if (colon != std::string::npos) {
      struct stat file;
      std::string base = folder + "/" + name.substr(0, colon);
      if (!ProgramZone) Finding("a stream from a program without a zone", path);
      if (name.compare(colon, std::string::npos, kZoneStream) != 0)
        Finding("a stream other than the mark", path);
      if (lstat(base.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        Finding("a mark on a name without its file", path);
      FILE *f = fopen(path.c_str(), "rb");
      char text[64];
      size_t n = f ? fread(text, 1, sizeof text, f) : 0;
      if (f) fclose(f);
      if (std::string(text, n) != mark) Finding("a mark that is not the program's zone", path);
    } else if (ProgramZone && name.size() + sizeof kZoneStream - 1 <= kNameMax &&
               !names.count(name + kZoneStream)) {
      Finding("a file created without its mark", path);
    }
  }
}

void CleanDisks() {
  for (const std::string &disk : Disks) {
    unlink((disk + "/setup.EXE").c_str());
    unlink((disk + "/setup.EXE" + kZoneStream).c_str());
    unlink((disk + "/setup.ZIP").c_str());
  }
}

// The host backend as a new process finds it, with the oracles on.
void PrepareHost(const Input &in, size_t inputSize) {
  ResetHost();
  if (in.header.options & kCodePage932) Host.codePage = 932;
  Host.drives['A'] = Disks[0];
  Host.modulePath = "A:\\setup.EXE";
  Host.commandLine = "\"A:\\setup.EXE\" -auto";
  for (uint8_t a : in.header.answers) {
    if (a % 8 == 0) break;
    Host.answers.push_back(a % 8);
  }
  Host.onCreate = [](const char *path, bool folder) {
    CheckCreatedPath(path, folder);
    WatchCreation(path, folder);
  };
  // A private temporary folder (FlagTemp) is made in the destination, so
  // that what is unzipped there meets the same oracle.
  Host.tempPath = WindowsDestination + "\\";
  Host.onMessageBox = [](const HostMessageBox &box) {
    if (Host.messageBoxes.size() > BoxLimit) Finding("too many message boxes in one run", box.text);
    // The disk asked for goes into the drive; one the set does not have
    // is an empty, unlabelled disk.
    const char kInsert[] = "Please insert disk ";
    if (box.text.compare(0, sizeof kInsert - 1, kInsert) == 0) {
      unsigned n = (unsigned)atoi(box.text.c_str() + sizeof kInsert - 1);
      Host.drives['A'] = n >= 1 && n <= VolumeCount ? Disks[n - 1] : NoDisk;
    }
  };
  Host.fileCallLimit = kFileCallsBase + 2 * (unsigned)inputSize;
  BoxLimit = kBoxesBase + inputSize / 30;
}

std::set<std::string> OpenDescriptors() { return List("/proc/self/fd"); }

// Start-up's preparation of the archive; false when it failed (unwound)
// or the file's own header does not match the record.
__attribute__((noinline)) bool Prepare() {
  if (ArmUnwindPoint()) return false;
  PrepareArchive();
  return CheckEntryPoint();
}

// One run of the Unzip command, unattended, into the destination: start-up's
// preparation of the archive, then the run, with the password the dialog
// would have stored when the record asks for one.
HostRunResult Extract(const Bytes &program, bool overwrite) {
  HostRunResult result;
  if (!LoadHostConfig(program.data(), program.size())) abort();
  CopyText(SfxPath, Host.modulePath.c_str(), sizeof SfxPath);
  if (Prepare()) {
    result.prepared = true;
    CopyText(UnzipFolder, WindowsDestination.c_str(), sizeof UnzipFolder);
    OverwriteSilently = overwrite;
    PasswordNeeded = HasFlag(FlagEncrypted);
    if (PasswordNeeded) {
      EnteredPassword = (char *)GlobalLock(GlobalAlloc(GPTR, sizeof kPassword));
      memcpy(EnteredPassword, kPassword, sizeof kPassword);
    }
    // A run binds the two algorithms at most once; every entry's key and
    // hash are destroyed by its end, however it ends.
    unsigned before = Host.bcryptLiveObjects;
    result.abortCode = RunExtraction();
    int opened = (int)Host.bcryptLiveObjects - (int)before;
    if (opened != 0 && opened != 2)
      Finding("keys or hashes left alive after the run", std::to_string(opened) + " objects");
    result.filesUnzipped = FilesUnzipped;
  }
  EndStartup();
  return result;
}

void RunOne(const Input &in, size_t inputSize) {
  Layout layout = MakeLayout(in);
  WriteDisks(layout, (in.header.options & kZoneMark) != 0);
  LastCreatedFile.clear();
  KeptNames.clear();
  MovesSeen = 0;
  TemporaryStrength = 0;
  TemporaryFile.clear();
  std::set<std::string> descriptors = OpenDescriptors();
  ResetProgramState();
  PrepareHost(in, inputSize);
  VolumeCount = layout.volumes.size();
  EnterWork();

  bool overwrite = !(in.header.options & kAskOverwrite);
  bool extract = true;
  if (in.mode == kModeStartup) {
    // Start-up as the program runs it; the extraction follows only when
    // it reached the main dialog.
    if (!LoadHostConfig(layout.program.data(), layout.program.size())) abort();
    // The destination named, so that a silent start-up, which unzips at
    // once, unzips there too.
    std::string tail = " -auto \"" + WindowsDestination + "\"";
    StartupSequence(nullptr, &tail[0]);
    EndStartup();
    extract = Host.dialogsShown > 0;
    EnterWork();
    ResetProgramState();
  }
  HostRunResult result;
  if (extract) result = Extract(layout.program, overwrite);
  if (Verbose) {
    fprintf(stderr, "mode %d, %zu volume(s): %s, abort code %d, %u file(s)\n", (int)in.mode,
            layout.volumes.size(),
            extract ? (result.prepared ? "run" : "start-up failed") : "stopped at start-up",
            result.abortCode, result.filesUnzipped);
    for (const HostMessageBox &box : Host.messageBoxes)
      fprintf(stderr, "  [box] %s -> %d\n", box.text.c_str(), box.answer);
  }
  if (ArchiveFile != HFILE_ERROR || OutputFile != HFILE_ERROR) Finding("a file left open", "");
  ResetHost();
  if (fchdir(StartFolder) != 0) Finding("cannot return to the start folder", "");
  CheckNothingElseChanged();
  CheckMarks(Destination);
  CheckNoTemporaryFiles(Destination);
  if (OpenDescriptors() != descriptors) Finding("a file descriptor was left open", "");
  RemoveTree(Destination);
  if (mkdir(Destination.c_str(), 0755) != 0) Finding("cannot make the destination", Destination);
  CleanDisks();
}

// Work folders of processes that ended on a finding (they keep them for
// a look) are removed once their process is gone.
void RemoveStaleFolders(const char *tmp) {
  for (const std::string &name : List(tmp)) {
    if (name.compare(0, strlen(kWorkPrefix), kWorkPrefix) != 0) continue;
    int pid = atoi(name.c_str() + strlen(kWorkPrefix));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) RemoveTree(std::string(tmp) + "/" + name);
  }
}

// Runs change the current folder, and libFuzzer writes what it finds
// relative to the current folder at that moment: unless told otherwise,
// it writes into the folder the fuzzer was started from.
void FixArtifactPrefix(int *argc, char ***argv) {
  static const char kFlag[] = "-artifact_prefix=";
  for (int i = 1; i < *argc; ++i)
    if (strncmp((*argv)[i], kFlag, sizeof kFlag - 1) == 0) return;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return;
  static std::string flag = std::string(kFlag) + cwd + "/";
  static std::vector<char *> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(&flag[0]);
  args.push_back(nullptr);
  *argv = args.data();
  ++*argc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FixArtifactPrefix(argc, argv);
  setenv("TZ", "UTC", 1);
  Verbose = getenv("SFX_FUZZ_VERBOSE") != nullptr;
  tzset();
  // Every run writes and removes a few files: a memory-backed folder
  // keeps that cheap.
  const char *tmp = getenv("SFX_FUZZ_TMP");
  struct stat st;
  if (!tmp || !*tmp)
    tmp = stat("/dev/shm", &st) == 0 && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  RemoveStaleFolders(tmp);
  char pattern[4096];
  snprintf(pattern, sizeof pattern, "%s/%s%d.XXXXXX", tmp, kWorkPrefix, (int)getpid());
  char *made = mkdtemp(pattern);
  if (!made) Finding("cannot make a work folder", pattern);
  char real[4096];
  if (!realpath(made, real)) Finding("cannot resolve the work folder", made);
  Work = real;
  Destination = Work + "/out";
  WindowsDestination = "Z:" + Destination;
  for (char &c : WindowsDestination)
    if (c == '/') c = '\\';
  NoDisk = Work + "/nodisk";
  mkdir(Destination.c_str(), 0755);
  mkdir(NoDisk.c_str(), 0755);
  for (int n = 1; n <= 3; ++n) {
    std::string disk = Work + "/disk" + std::to_string(n);
    mkdir(disk.c_str(), 0755);
    WriteFile(disk + "/.windows-label", "PKBACK# 00" + std::to_string(n));
    Disks.push_back(disk);
  }
  StartFolder = open(".", O_RDONLY | O_DIRECTORY);
  if (StartFolder < 0) Finding("cannot open the current folder", ".");
  // The folder goes with the process, unless a finding stops it first.
  atexit([] { RemoveTree(Work); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (BuildCrcTable(), true);
  (void)ready;
  Input in = Parse(data, size);
  RunOne(in, size);
  return 0;
}
