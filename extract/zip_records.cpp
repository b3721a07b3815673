#include "extract/zip_records.h"

#include "base/messages.h"
#include "base/name_rules.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/aes_entry.h"
#include "extract/entry.h"
#include "extract/input_stream.h"
#include "extract/output_paths.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "extract/spanned.h"
#include "extract/zip_crypto.h"
#include "platform/kernel32.h"

namespace {

// A record's name and the fields after it, as read: room for the longest
// name taken and the longest extra field and comment.
unsigned char RecordTail[kMaxNameLength + 2 * 0xFFFF];

const unsigned kCentralHeaderSize = 42;
const unsigned kEndRecordSize = 18;
const unsigned kDescriptorSize = 16;

bool ReadExactly(void *buffer, UINT count) { return _lread(ArchiveFile, buffer, count) == count; }

// Every skip is sized by a field of the file, so it is checked before it
// moves: it must go forward (the seek takes a signed offset, and a size of
// 2 GiB or more would move backwards and could bring the walk back to a
// record it has read), and in a one-file archive it must stay inside the
// file.  A spanned archive's skip may cross volume ends: what lies beyond
// the current volume's end is skipped on the disks after it.
void SkipForward(uint32_t count) {
  if (!count) return;
  if (count > 0x7FFFFFFFu) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  if (SpannedArchive) {
    for (;;) {
      LONG at = _llseek(ArchiveFile, 0, FILE_CURRENT);
      LONG end = _llseek(ArchiveFile, 0, FILE_END);
      if (at < 0 || end < at) FailRead(10);
      if (count <= (uint32_t)(end - at)) {
        _llseek(ArchiveFile, at + (LONG)count, FILE_BEGIN);
        return;
      }
      count -= (uint32_t)(end - at);
      RequestDisk(CurrentDisk + 1, ExeNamedVolumes);
    }
  }
  LONG at = _llseek(ArchiveFile, (LONG)count, FILE_CURRENT);
  if (at < 0 || (uint32_t)at > ArchiveFileSize) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
}

// Reads a fixed record part; on a spanned archive a short read moves to
// the next disk and reads the whole part again there.
void ReadRecordPart(void *buffer, UINT count, int spannedCode, int singleCode) {
  if (ReadExactly(buffer, count)) return;
  if (!SpannedArchive) FailRead(singleCode);
  RequestDisk(CurrentDisk + 1, ExeNamedVolumes);
  if (!ReadExactly(buffer, count)) FailRead(spannedCode);
}

void CheckNameLength(unsigned length) {
  if (length > kMaxNameLength) FailRun(kExitCannotWrite, MessageText(MSG_NAME_TOO_LONG));
}

void RefuseUnsafeName() {
  // An empty name has no last character to tell a folder from a file.
  if (!WideEntryPath[0]) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  if (!IsSafeEntryName(WideEntryPath))
    FailRunFormatted(kExitDamaged, MSG_UNSAFE_NAME, CurrentEntryName);
}

// True when the entry (its name as stored) is the command run after
// unzipping: the same path under the destination, letters in either case,
// as the file system takes them.
bool IsCommandEntry() {
  const WCHAR *name = WideEntryPath, *command = PostUnzipCommand;
  if (!command[0]) return false;
  if (name_rules::IsSeparator(*name)) ++name;
  for (;; ++name, ++command) {
    unsigned a = *name == '/' ? '\\' : *name, b = *command;
    if (a - 'A' < 26) a += 32;
    if (b - 'A' < 26) b += 32;
    if (a != b) return false;
    if (!a) return true;
  }
}

// A streamed entry's header leaves its sizes and CRC to the descriptor
// after its data: where the data ends is then known only to a decoder
// that reads to the stream's end.  The program counts an entry's data by
// its header, so such an entry is taken only where its data is empty, its
// descriptor straight after the header, saying so; anything else is
// refused before a file is made (a file already there is never replaced
// by what such an entry seems to hold).
void TakeEmptyStreamedEntry() {
  uint32_t descriptor[kDescriptorSize / 4];
  ReadRecordPart(descriptor, kDescriptorSize, 11, 12);
  if (descriptor[0] != ZipSignatures[SigSpanning] || descriptor[1] || descriptor[2] ||
      descriptor[3] || LocalHeader.Crc || LocalHeader.UncompressedSize)
    FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  EntryHasDescriptor = 0;  // read
}

void ExtractFileEntry() {
  bool command = IsCommandEntry();
  ComposeOutputPath();
  CreateFoldersForPath();
  if (!ConfirmOverwrite()) {
    SkipForward(LocalHeader.CompressedSize);
    return;
  }
  if (EntryEncrypted && !CheckEncryptionHeader())
    FailRun(kExitPassword, MessageText(EnteredPassword ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
  ExtractEntry();
  if (command) CommandUnzipped = 1;
  // A stream that ended before its entry's data did leaves the rest
  // unread: passed over, so the walk goes on at the next record.
  SkipForward(RemainingCompressed);
  RemainingCompressed = 0;
}

}  // namespace

void ReadEntryName(unsigned length, unsigned flags, unsigned after, bool local) {
  // The bytes after the name (extra field, comment) come with it in one
  // read; a set's volume may end among them, and the rest is on the next
  // disk.
  UINT wanted = length + after;
  UINT got = _lread(ArchiveFile, RecordTail, wanted);
  if (got == (UINT)HFILE_ERROR || got < length) FailRead(1);
  if (got != wanted) {
    // Short among the bytes after the name: as a skip past the end would be.
    if (!SpannedArchive) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
    RequestDisk(CurrentDisk + 1, ExeNamedVolumes);
    UINT rest = wanted - got;
    if (_lread(ArchiveFile, RecordTail + got, rest) != rest) FailRead(1);
  }
  // A local header's extra field may make it an AES entry.
  if (local) TakeAesExtra(RecordTail + length, after);
  CopyBytes(EntryPath, RecordTail, length);
  EntryPath[length] = 0;
  // A name is its stored bytes: one with a NUL among them would be cut
  // short, and every later test (folder or file, safe or not) would judge
  // a different name from the one stored.
  if (TextLength(EntryPath) != length) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  // The UTF-8 conversion refuses what is not UTF-8 (overlong forms,
  // surrogates, cut sequences) rather than replacing it; each byte of a
  // name stands for at most one unit.
  int units = 0;
  if (length) {
    bool utf8 = flags & kUtf8NameFlag;
    units = MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, utf8 ? MB_ERR_INVALID_CHARS : 0, EntryPath,
                                (int)length, WideEntryPath, kMaxNameLength);
    if (units <= 0) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  }
  WideEntryPath[units] = 0;
  ShowEntryName(WideEntryPath);
}

void WalkArchive() {
  for (;;) {
    uint32_t signature;
    ReadRecordPart(&signature, 4, 8, 9);
    if (signature == ZipSignatures[SigLocalHeader]) {
      ReadLocalEntry();
    } else if (signature == ZipSignatures[SigSpanning] && SpannedArchive) {
      continue;
    } else if (signature == ZipSignatures[SigCentralHeader]) {
      if (SpannedArchive) return;
      SkipCentralEntry();
    } else if (signature == ZipSignatures[SigEndRecord]) {
      ReadEndRecord();
      return;
    } else if (signature == ZipSignatures[SigSingleVolume]) {
      continue;
    } else {
      // The walk stands on record boundaries: anything else is damage, in
      // a set as in one file.
      FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
    }
  }
}

void ReadLocalEntry() {
  ReadRecordPart(&LocalHeader, sizeof LocalHeader, 3, 4);
  RemainingCompressed = LocalHeader.CompressedSize;
  EntryEncrypted = LocalHeader.Flags & 1;
  EntryHasDescriptor = (LocalHeader.Flags >> 3) & 1;
  CheckNameLength(LocalHeader.NameLength);
  ReadEntryName(LocalHeader.NameLength, LocalHeader.Flags, LocalHeader.ExtraLength, true);
  RefuseUnsafeName();
  if (EntryHasDescriptor && !LocalHeader.CompressedSize) TakeEmptyStreamedEntry();

  if (EndsInSeparator(WideEntryPath)) {
    CreateFoldersForPath();
    // Data stored with a folder entry is passed over, so the walk stays
    // on the record boundaries.
    SkipForward(LocalHeader.CompressedSize);
  } else {
    ExtractFileEntry();
  }
  if (EntryHasDescriptor) SkipForward(kDescriptorSize);
}

void SkipCentralEntry() {
  unsigned char fixed[kCentralHeaderSize];
  if (!ReadExactly(fixed, sizeof fixed)) FailRead(6);
  unsigned nameLength = ReadU16(fixed + 24);
  CheckNameLength(nameLength);
  // The extra field and the comment, passed over together.
  ReadEntryName(nameLength, ReadU16(fixed + 4), ReadU16(fixed + 26) + ReadU16(fixed + 28), false);
}

void ReadEndRecord() {
  unsigned char fixed[kEndRecordSize];
  if (!ReadExactly(fixed, sizeof fixed)) FailRead(7);
  SkipForward(ReadU16(fixed + 16));
}
