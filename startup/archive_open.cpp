#include "startup/archive_open.h"

#include "base/crc32.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/kernel32.h"
#include "startup/startup.h"

namespace {

const unsigned kPeHeaderOffsetAt = 60;  // e_lfanew in the DOS header
const unsigned kDosHeaderSize = 64;
// PE signature (4) + file header (20) + PE32 optional header (224).
const unsigned kPeHeadersSize = 248;
const unsigned kEntryPointAt = 4 + 20 + 16;

// Offsets come from the file: none may point past its end.
bool SeekTo(HFILE file, uint32_t offset) {
  if (offset > ArchiveFileSize) return false;
  return _llseek(file, (LONG)offset, FILE_BEGIN) == (LONG)offset;
}

bool ReadExactly(HFILE file, void *buffer, UINT count) {
  return _lread(file, buffer, count) == count;
}

// Copies one zero-terminated field of the text block into dest; false when
// the field is longer than dest holds.
bool TakeField(const char *&field, char *dest, size_t capacity) {
  size_t length = TextLength(field);
  const char *text = field;
  field += length + 1;
  if (!dest) return true;
  if (length >= capacity) return false;
  CopyBytes(dest, text, length + 1);
  return true;
}

// Takes a UTF-8 field into dest (capacity units); false when it is longer
// than its capacity in bytes or not UTF-8.
bool TakeUtf8Field(const char *&field, WCHAR *dest, size_t byteCapacity) {
  size_t length = TextLength(field);
  const char *text = field;
  field += length + 1;
  dest[0] = 0;
  if (length >= byteCapacity) return false;
  return !length || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)length + 1, dest,
                                        (int)byteCapacity) > 0;
}

}  // namespace

void OpenArchive() {
  ArchiveFile = SfxPath[0] ? _lopen(SfxPath, OF_READ | OF_SHARE_DENY_WRITE) : HFILE_ERROR;
  if (ArchiveFile == HFILE_ERROR) FailHeaderCorrupt();
  // Offsets and sizes read from the file are measured against the file
  // before anything is allocated or sought by them.  The program seeks
  // with signed 32-bit offsets, so a file of 2 GiB or more is refused.
  LONG size = _llseek(ArchiveFile, 0, FILE_END);
  if (size < 0 || _llseek(ArchiveFile, 0, FILE_BEGIN) != 0) FailHeaderCorrupt();
  ArchiveFileSize = (uint32_t)size;
  // The layout the record describes must hold together before any of it is
  // used: the Zip data follows the text block, and both follow the image.
  uint32_t zipOffset = SfxConfig.ZipOffset;
  uint32_t textOffset = SfxConfig.TextOffset;
  if (zipOffset < 8 || textOffset > zipOffset || zipOffset > ArchiveFileSize) FailHeaderCorrupt();
  if (textOffset != 0 && zipOffset - textOffset > kTextBlockMax) FailHeaderCorrupt();
}

void SelfCheck(uint32_t expectedCrc) {
  uint32_t n = SfxConfig.ZipOffset;
  unsigned char *block = n ? (unsigned char *)LocalAlloc(LPTR, n) : 0;
  if (!block) FailHeaderCorrupt();
  bool ok = SeekTo(ArchiveFile, 0) && ReadExactly(ArchiveFile, block, n) && n >= 8;

  uint32_t marker = 0;
  bool found = false;
  if (ok) {
    unsigned char first = SfxConfig.Marker[0];
    for (uint32_t p = 0; p <= n - 8 && !found; ++p) {
      if (block[p] != first) continue;
      found = true;
      for (int i = 1; i < 8; ++i)
        if (block[p + i] != SfxConfig.Marker[i]) found = false;
      if (found) marker = p;
    }
  }
  ok = ok && found;
  if (ok) {
    // The record's own SelfCrc field counts as zero; it may lie at the very
    // end of the range.
    for (uint32_t i = marker + 8; i < marker + 12 && i < n; ++i) block[i] = 0;
    uint64_t start = 0;
    if (HasFlag(FlagCrcSkipHeaders)) {
      ok = n >= kDosHeaderSize;
      if (ok) start = (uint64_t)ReadU32(block + kPeHeaderOffsetAt) + kPeHeadersSize;
    }
    ok = ok && start < n;
    if (ok) {
      CrcState = 0xFFFFFFFFu;
      CrcUpdate(block + start, (size_t)(n - start));
      ok = (CrcState ^ 0xFFFFFFFFu) == expectedCrc;
    }
  }
  LocalFree(block);
  if (!ok) FailHeaderCorrupt();
}

bool CheckEntryPoint() {
  unsigned char headers[kPeHeadersSize];
  HFILE file = SfxPath[0] ? _lopen(SfxPath, OF_READ | OF_SHARE_DENY_NONE) : HFILE_ERROR;
  if (file == HFILE_ERROR) return false;
  bool ok = ReadExactly(file, headers, kDosHeaderSize) &&
            SeekTo(file, ReadU32(headers + kPeHeaderOffsetAt)) &&
            ReadExactly(file, headers, kPeHeadersSize) &&
            ReadU32(headers + kEntryPointAt) == SfxConfig.EntryPoint;
  _lclose(file);
  return ok;
}

void CheckEndRecord() {
  if (HasFlag(FlagSpanned) || SfxConfig.EndRecordOffset == 0) return;
  unsigned char signature[4];
  if (!SeekTo(ArchiveFile, SfxConfig.EndRecordOffset) ||
      !ReadExactly(ArchiveFile, signature, sizeof signature) ||
      ReadU32(signature) != ZipSignatures[SigEndRecord])
    FailRun(kExitRefused, MessageText(MSG_DAMAGED));
}

void ReadTextBlock() {
  uint32_t textOffset = SfxConfig.TextOffset;
  if (textOffset == 0) return;
  uint32_t length = SfxConfig.ZipOffset - textOffset;
  char block[kTextBlockMax + 1];
  if (length > kTextBlockMax || !SeekTo(ArchiveFile, textOffset) ||
      !ReadExactly(ArchiveFile, block, length))
    FailHeaderCorrupt();
  // Five zero-terminated fields must lie inside the block; a block that
  // lacks a terminator, or a field longer than its buffer, is damage.
  unsigned terminators = 0;
  for (uint32_t i = 0; i < length; ++i)
    if (block[i] == 0) ++terminators;
  if (terminators < 5) FailHeaderCorrupt();
  block[length] = 0;

  const char *field = block;
  char startMessage[kStartMessageSize];
  bool ok = TakeField(field, UnzipFolder, sizeof UnzipFolder);
  ok = ok && TakeField(field, 0, 0);
  ok = ok && TakeField(field, startMessage, sizeof startMessage);
  ok = ok && TakeField(field, HasFlag(FlagTitle) ? TitleText : 0, sizeof TitleText);
  ok = ok && TakeField(field, InfoText, sizeof InfoText);
  // The command run after unzipping and its arguments, where the block
  // holds them: an entry's name, under the same rules as the archive's.
  if (ok && terminators >= 7) {
    ok = TakeUtf8Field(field, PostUnzipCommand, kRunNameSize) &&
         TakeUtf8Field(field, PostUnzipArgs, kRunArgsSize);
    for (WCHAR *c = PostUnzipCommand; *c; ++c)
      if (*c == '/') *c = '\\';
    ok = ok && (!PostUnzipCommand[0] ||
                (PostUnzipCommand[0] != '\\' && IsSafeEntryName(PostUnzipCommand) &&
                 !EndsInSeparator(PostUnzipCommand)));
  }
  if (!ok) FailHeaderCorrupt();
  if (startMessage[0]) {
    // A message that cannot be shown could not be declined either.
    StartMessage = (char *)LocalAlloc(LPTR, kStartMessageSize);
    if (!StartMessage) FailNoMemory();
    CopyText(StartMessage, startMessage, kStartMessageSize);
  }
}
