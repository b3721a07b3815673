#include "extract/output_sink.h"

#include "base/crc32.h"
#include "base/dialog_ids.h"
#include "base/messages.h"
#include "base/text.h"
#include "extract/aes_entry.h"
#include "extract/entry.h"
#include "extract/input_stream.h"
#include "extract/output_paths.h"
#include "extract/progress.h"
#include "extract/zone_mark.h"
#include "inflate/inflate.h"
#include "platform/kernel32.h"
#include "platform/user32.h"

unsigned char SinkBuffer[kIoBufferSize];
unsigned char *SinkCursor = SinkBuffer;
int32_t SinkCount;
int MemoryMode;
unsigned char *SinkLimit;
void (*SinkPieceWriter)() = WriteSinkPiece;
HFILE OutputFile = HFILE_ERROR;
WCHAR ReplacementPath[kLongPathUnits];

namespace {

// A temporary file's name, its four digits a number in hexadecimal.
const WCHAR kReplacementName[] = u"~sfx0000.tmp";
const unsigned kReplacementDigitsAt = 4;
const unsigned kReplacementTries = 0x100;
static_assert(sizeof kReplacementName / sizeof(WCHAR) == kReplacementNameUnits,
              "the long form has room for the name");

// Creates the temporary file beside the output path, under the first free
// name of kReplacementTries, and sets ReplacementPath to it.
HFILE CreateReplacement() {
  WCHAR path[kEntryPathSize + kReplacementNameUnits];
  CopyText(path, WideEntryPath, kEntryPathSize);
  WCHAR *name = path;
  for (WCHAR *c = path; *c; ++c)
    if (*c == '\\') name = c + 1;
  CopyText(name, kReplacementName, kReplacementNameUnits);
  for (unsigned number = 0; number < kReplacementTries; ++number) {
    for (unsigned i = 0; i < 4; ++i)
      name[kReplacementDigitsAt + i] = (WCHAR) "0123456789abcdef"[(number >> (12 - 4 * i)) & 15];
    if (!PutLongForm(ReplacementPath, kLongPathUnits, path)) break;
    HFILE file = CreateNewFile(ReplacementPath);
    if (file != HFILE_ERROR) return file;
    // A name taken: try the next; any other failure ends the tries.
    if (!PathExists(ReplacementPath)) break;
  }
  ReplacementPath[0] = 0;
  return HFILE_ERROR;
}

const uint32_t kMeterStep = 65536;

void StoreByte(unsigned char byte) {
  *SinkCursor++ = byte;
  if (++SinkCount == (int32_t)kPieceSize) FlushSink();
}

void CopyStoredData() {
  uint16_t byte;
  while (ByteSource(&byte)) StoreByte((unsigned char)byte);
}

}  // namespace

int DecodeInput() {
  InputStream.Output = DecodedOutput;
  return DecodeStream(&InputStream);
}

void DecodeResource(const void *source, uint32_t length, void *dest, uint32_t capacity) {
  SetMemoryInput(source, length);
  SinkCursor = (unsigned char *)dest;
  SinkLimit = SinkCursor + capacity;
  SinkCount = 0;
  MemoryMode = 1;
  DecodeInput();
  MemoryMode = 0;
  SinkCursor = SinkBuffer;
  SinkCount = 0;
  SetMemoryInput(0, 0);
}

// The decoder's output: staged in pieces that fill the sink exactly, so the
// pieces passed on do not depend on how the decoder's flushes fall.
void DecodedOutput(const unsigned char *bytes, unsigned count) {
  while (count) {
    unsigned piece = kPieceSize - (unsigned)SinkCount;
    if (piece > count) piece = count;
    // A decode into memory never writes past the caller's block.
    unsigned keep = piece;
    if (MemoryMode && (size_t)(SinkLimit - SinkCursor) < keep)
      keep = (unsigned)(SinkLimit - SinkCursor);
    __builtin_memcpy(SinkCursor, bytes, keep);
    SinkCursor += keep;
    SinkCount += (int32_t)piece;
    bytes += piece;
    count -= piece;
    if (SinkCount == (int32_t)kPieceSize) FlushSink();
  }
}

void FlushSink() {
  if (!MemoryMode) {
    if (SinkPieceWriter) SinkPieceWriter();
    SinkCursor = SinkBuffer;
  }
  SinkCount = 0;
}

void WriteSinkPiece() {
  BytesDone += (uint32_t)SinkCount;
  if (BytesDone >= LastMeterUpdate + kMeterStep) {
    LastMeterUpdate = BytesDone;
    UpdateMeter();
  }
  CrcUpdate(SinkBuffer, (size_t)SinkCount);
  CheckWrite(_lwrite(OutputFile, (LPCSTR)SinkBuffer, (UINT)SinkCount));
}

void CheckWrite(UINT written) {
  if (written == (UINT)HFILE_ERROR || written != (UINT)SinkCount)
    FailRunFormatted(kExitCannotWrite, MSG_WRITE_ERROR, CurrentEntryName);
  if (PollAbort()) AbortRun();
}

void CreateOutputFile() {
  ShowEntryName(WideEntryPath);
  ReplacementPath[0] = 0;
  // An AES entry's data is kept only once its code matches, so it is
  // written beside its place, as a replacement is, even as a new file.
  OutputFile = EntryAesStrength ? HFILE_ERROR : CreateNewFile(WideEntryPath);
  // What is there already is replaced only where it can be: a read-only
  // file or a folder would refuse to give way at the end, once the whole
  // entry had been written.
  DWORD there = OutputFile == HFILE_ERROR ? FoundAttributes(WideEntryPath) : kNotFound;
  if (OutputFile == HFILE_ERROR &&
      (there == kNotFound ? EntryAesStrength
                          : !(there & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))))
    OutputFile = CreateReplacement();
  if (OutputFile == HFILE_ERROR)
    FailRunFormatted(kExitCannotWrite, MSG_CANT_CREATE, CurrentEntryName);
  // Marked at once, while the file is open: writing a stream may change
  // the file's times, which SetEntryFileTime sets last.  A new file cut
  // short by a failure or an abort keeps its mark too.  A replacement's
  // mark moves with it.
  MarkOutputFile(ReplacementPath[0] ? ReplacementPath : WideEntryPath);
}

void DiscardReplacement() {
  if (ReplacementPath[0]) DeleteFileW(ReplacementPath);
  ReplacementPath[0] = 0;
}

void SetEntryFileTime() {
  unsigned time = LocalHeader.Time, date = LocalHeader.Date;
  unsigned seconds = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  unsigned day = date & 0x1F, month = (date >> 5) & 0xF, years = date >> 9;
  if (seconds > 29) seconds = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  FILETIME local, utc;
  // A date the clamps leave invalid (31 February) gives no time: the file
  // keeps the time of its writing rather than an undefined one.
  if (!DosDateTimeToFileTime((WORD)(years << 9 | month << 5 | day),
                             (WORD)(hours << 11 | minutes << 5 | seconds), &local))
    return;
  if (!LocalFileTimeToFileTime(&local, &utc)) return;
  SetFileTime((HANDLE)(intptr_t)OutputFile, &utc, &utc, &utc);
}

void ShowEntryStatus() {
  if (MeterShown) return;
  char text[kEntryPathSize + 32];
  FormatText(text, sizeof text, MessageText(MSG_UNZIPPING), BaseName(CurrentEntryName));
  SetDlgItemTextA(MainDialogWindow, IDC_STATUS_TEXT, text);
  InvalidateRect(GetDlgItem(MainDialogWindow, IDC_STATUS_TEXT), 0, 0);
}

void ExtractEntry() {
  CrcState = 0xFFFFFFFFu;
  InputStream.avail = 0;
  SinkCount = 0;
  SinkCursor = SinkBuffer;
  uint32_t doneBefore = BytesDone;
  CreateOutputFile();
  // Every entry's data goes through its method, an empty one too: a
  // Deflate stream is never empty, so no data at all is damage (not an
  // empty file), and an unknown method is refused whatever its size.
  if (LocalHeader.Method == 0) {
    ShowEntryStatus();
    CopyStoredData();
  } else if (LocalHeader.Method == 8) {
    ShowEntryStatus();
    // The decoder's verdict decides: a stream it refuses is damage, even
    // where the bytes it wrote happen to match the stored CRC.
    if (DecodeInput() != kDecodeOk)
      FailRunFormatted(kExitDamaged, MSG_DAMAGED_DATA, CurrentEntryName);
  } else {
    FailRun(kExitDamaged, MessageText(MSG_BAD_METHOD));
  }
  // The bytes the entry came to: the pieces flushed and the rest staged.
  uint32_t size = BytesDone - doneBefore + (uint32_t)SinkCount;
  if (SinkCount > 0) {
    CrcUpdate(SinkBuffer, (size_t)SinkCount);
    CheckWrite(_lwrite(OutputFile, (LPCSTR)SinkBuffer, (UINT)SinkCount));
  }
  if (EntryAesStrength) {
    // Whatever the code does not vouch for is not kept: the unwind
    // removes the file written beside its place.
    unsigned char code[kAesCodeSize];
    ReadAuthenticationCode(code);
    if (!AesCodeMatches(code)) FailRunFormatted(kExitDamaged, MSG_DAMAGED_DATA, CurrentEntryName);
  }
  SetEntryFileTime();
  _lclose(OutputFile);
  OutputFile = HFILE_ERROR;
  // The size the header gives must be the one written (a streamed entry's
  // header gives its real sizes, or it was refused before).
  if (size != LocalHeader.UncompressedSize)
    FailRunFormatted(kExitDamaged, MSG_DAMAGED_DATA, CurrentEntryName);
  uint32_t crc = CrcState ^ 0xFFFFFFFFu;
  // The second AES version leaves the CRC to the code.
  if (crc != LocalHeader.Crc && EntryAesVersion != 2)
    FailRunFormatted(kExitDamaged, MSG_BAD_CRC, CurrentEntryName, crc, LocalHeader.Crc);
  if (ReplacementPath[0]) {
    // Whole and verified: the replacement takes the old file's place, its
    // data, times and mark with it.  ReplaceFileW keeps what the old file
    // had beyond its data: its attributes (hidden, system), its security
    // descriptor, its creation time and short name, and the streams the
    // replacement has none of (the replacement's own mark stays).  Where it
    // cannot (no file there: an AES entry written as new; a file system
    // without it), the move does what it did before.
    WCHAR target[kLongPathUnits];
    if (!PutLongForm(target, kLongPathUnits, WideEntryPath) ||
        (!ReplaceFileW(target, ReplacementPath, 0,
                       REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, 0, 0) &&
         !MoveFileExW(ReplacementPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)))
      FailRunFormatted(kExitCannotWrite, MSG_CANT_CREATE, CurrentEntryName);
    ReplacementPath[0] = 0;
  }
  ++FilesUnzipped;
}
