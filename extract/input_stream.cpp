#include "extract/input_stream.h"

#include "extract/spanned.h"
#include "extract/zip_records.h"
#include "platform/kernel32.h"
#include "startup/crc32.h"
#include "startup/messages.h"
#include "startup/sfx_config.h"
#include "startup/startup.h"

const unsigned char *InputCursor;
int32_t InputAvail;
uint32_t RemainingCompressed;
const unsigned char *PieceStart;
#if defined(SFX_HOST_BUILD)
int32_t (*InputPieceFeed)(const unsigned char **piece);
#endif
ZipCryptoKeyState ZipCryptoKeys;
char *EnteredPassword;

namespace {

const unsigned kEncryptionHeaderSize = 12;

void DecryptInPlace(unsigned char *bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    unsigned char plain = (unsigned char)(bytes[i] ^ DecryptByte());
    UpdateKeys(plain);
    bytes[i] = plain;
  }
}

}  // namespace

namespace {

// Reads the next piece of the entry's data (at most kPieceSize bytes, never
// past RemainingCompressed) to `into` and decrypts it; returns its size, 0
// at the end of the data, where nothing is read.
UINT ReadPiece(unsigned char *into) {
  if (RemainingCompressed == 0) return 0;
  UINT wanted = RemainingCompressed < kPieceSize ? RemainingCompressed : kPieceSize;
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
  if (PasswordNeeded) DecryptInPlace(into, got);
  return got;
}

}  // namespace

int32_t RefillInput() {
#if defined(SFX_HOST_BUILD)
  if (InputPieceFeed) {
    InputAvail = InputPieceFeed(&InputCursor);
    PieceStart = InputCursor;
    return InputAvail;
  }
#endif
  // At the end the cursor stays where it is, after the last bytes delivered.
  UINT got = ReadPiece(InputBuffer);
  if (got) InputCursor = PieceStart = InputBuffer;
  InputAvail = (int32_t)got;
  return InputAvail;
}

bool ExtendInput() {
  const unsigned kSpare = kIoBufferSize - kPieceSize;
#if defined(SFX_HOST_BUILD)
  if (InputPieceFeed) return false;
#endif
  if (RemainingCompressed == 0 || PieceStart != InputBuffer || (unsigned)InputAvail > kSpare)
    return false;
  unsigned left = (unsigned)InputAvail;
  __builtin_memmove(InputBuffer, InputCursor, left);
  InputAvail = (int32_t)(left + ReadPiece(InputBuffer + left));
  InputCursor = PieceStart = InputBuffer;
  return true;
}

void SetMemoryInput(const void *block, uint32_t length) {
  InputCursor = PieceStart = (const unsigned char *)block;
  InputAvail = (int32_t)length;
  RemainingCompressed = 0;
}

void InitKeys(const char *password) {
  ZipCryptoKeys.Key0 = 0x12345678;
  ZipCryptoKeys.Key1 = 0x23456789;
  ZipCryptoKeys.Key2 = 0x34567890;
  while (*password) UpdateKeys((unsigned char)*password++);
}

void UpdateKeys(unsigned char plain) {
  ZipCryptoKeyState &k = ZipCryptoKeys;
  k.Key0 = CrcTable[0][(k.Key0 ^ plain) & 0xFF] ^ (k.Key0 >> 8);
  k.Key1 = (k.Key1 + (k.Key0 & 0xFF)) * 134775813u + 1;
  k.Key2 = CrcTable[0][(k.Key2 ^ (k.Key1 >> 24)) & 0xFF] ^ (k.Key2 >> 8);
}

unsigned DecryptByte() {
  uint32_t t = ZipCryptoKeys.Key2 | 2;
  return ((t * (t ^ 1)) >> 8) & 0xFF;
}

bool CheckEncryptionHeader() {
  if (!EnteredPassword) return false;
  unsigned char header[kEncryptionHeaderSize];
  if (_lread(ArchiveFile, header, kEncryptionHeaderSize) != kEncryptionHeaderSize) FailRead(14);
  RemainingCompressed -= kEncryptionHeaderSize;
  InitKeys(EnteredPassword);
  DecryptInPlace(header, kEncryptionHeaderSize);
  unsigned check = EntryHasDescriptor ? LocalHeader.Time >> 8 : LocalHeader.Crc >> 24;
  return header[kEncryptionHeaderSize - 1] == check;
}
