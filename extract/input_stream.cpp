#include "extract/input_stream.h"

#include "base/messages.h"
#include "base/settings.h"
#include "base/text.h"
#include "extract/aes_entry.h"
#include "extract/entry.h"
#include "extract/spanned.h"
#include "extract/zip_crypto.h"
#include "platform/kernel32.h"

unsigned char InputBuffer[kIoBufferSize];
InflateIo InputStream = {0, 0, 0, RefillInput, ExtendInput, 0};
uint32_t RemainingCompressed;
#if defined(SFX_HOST_BUILD)
int32_t (*InputPieceFeed)(const unsigned char **piece);
#endif

namespace {

const unsigned kEncryptionHeaderSize = 12;

// Reads up to `wanted` bytes of the entry's data as stored (never past
// RemainingCompressed) to `into`; returns their count, 0 at the end of the
// data, where nothing is read.  A set's volume may end among them: the
// rest is on the next disk.
UINT ReadStored(unsigned char *into, UINT wanted) {
  if (wanted > RemainingCompressed) wanted = RemainingCompressed;
  if (wanted == 0) return 0;
  UINT got = _lread(ArchiveFile, into, wanted);
  if (!SpannedArchive || got == (UINT)HFILE_ERROR) {
    if (got != wanted) FailRead(2);
  } else if (got < wanted) {
    // The volume ended inside the data: the rest is on the next disk.
    RequestDisk(CurrentDisk + 1, ExeNamedVolumes);
    if (got == 0) {
      got = _lread(ArchiveFile, into, wanted);
      if (got == (UINT)HFILE_ERROR) FailRead(2);
    }
  }
  RemainingCompressed -= got;
  if (got == 0) RemainingCompressed = 0;  // an empty volume ends this entry
  return got;
}

// Reads exactly count stored bytes; fewer is a read failure (code).
void ReadStoredExactly(unsigned char *into, unsigned count, int code) {
  while (count) {
    UINT got = ReadStored(into, count);
    if (!got) FailRead(code);
    into += got;
    count -= got;
  }
}

// Reads the next piece of the entry's data (at most kPieceSize bytes) to
// `into` and decrypts it; returns its size, 0 at the end of the data.
UINT ReadPiece(unsigned char *into) {
  UINT got = ReadStored(into, kPieceSize);
  if (EntryAesStrength)
    AesDecryptInPlace(into, got);
  else if (EntryEncrypted)
    DecryptInPlace(into, got);
  return got;
}

}  // namespace

int32_t RefillInput(InflateIo *io) {
#if defined(SFX_HOST_BUILD)
  if (InputPieceFeed) {
    io->avail = InputPieceFeed(&io->next);
    io->piece = io->next;
    return io->avail;
  }
#endif
  // At the end the cursor stays where it is, after the last bytes delivered.
  UINT got = ReadPiece(InputBuffer);
  if (got) io->next = io->piece = InputBuffer;
  io->avail = (int32_t)got;
  return io->avail;
}

bool ExtendInput(InflateIo *io) {
  const unsigned kSpare = kIoBufferSize - kPieceSize;
#if defined(SFX_HOST_BUILD)
  if (InputPieceFeed) return false;
#endif
  if (RemainingCompressed == 0 || io->piece != InputBuffer || (unsigned)io->avail > kSpare)
    return false;
  unsigned left = (unsigned)io->avail;
  __builtin_memmove(InputBuffer, io->next, left);
  io->avail = (int32_t)(left + ReadPiece(InputBuffer + left));
  io->next = io->piece = InputBuffer;
  return true;
}

void SetMemoryInput(const void *block, uint32_t length) {
  InputStream.next = InputStream.piece = (const unsigned char *)block;
  InputStream.avail = (int32_t)length;
  RemainingCompressed = 0;
}

bool CheckEncryptionHeader() {
  unsigned size = EntryAesStrength ? AesSaltSize() + kAesVerifierSize : kEncryptionHeaderSize;
  unsigned reserved = EntryAesStrength ? size + kAesCodeSize : size;
  // Less data than its encryption header (and code): the entry is damaged.
  if (LocalHeader.CompressedSize < reserved) FailRun(kExitDamaged, MessageText(MSG_BAD_HEADER));
  if (!EnteredPassword) return false;
  unsigned char header[kEncryptionHeaderSize + 6];
  ReadStoredExactly(header, size, 14);
  RemainingCompressed -= reserved - size;
  if (EntryAesStrength) return AesKeysFromPassword(header);
  InitKeys(EnteredPassword);
  DecryptInPlace(header, kEncryptionHeaderSize);
  unsigned check = EntryHasDescriptor ? LocalHeader.Time >> 8 : LocalHeader.Crc >> 24;
  return header[kEncryptionHeaderSize - 1] == check;
}

void ReadAuthenticationCode(unsigned char *code) {
  // What the entry's stream left unread still counts: it is read through
  // the code as well.
  while (ReadPiece(InputBuffer)) {
  }
  RemainingCompressed = kAesCodeSize;
  ReadStoredExactly(code, kAesCodeSize, 2);
}
