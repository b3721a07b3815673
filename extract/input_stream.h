// The byte source that the stored copy and the decoder pull from: an
// entry's data from the archive, or a block in memory.
//
// Bytes are delivered from InputCursor while InputAvail lasts; RefillInput
// brings the next piece.  Consumers that can take many bytes at once (the
// decoder) may read the InputAvail bytes at InputCursor themselves and say
// with TakeInput how far they consumed.
#pragma once

#include <stdint.h>

extern const unsigned char *InputCursor;  // next byte to deliver
extern int32_t InputAvail;                // bytes available at InputCursor
extern uint32_t RemainingCompressed;      // entry data not yet read
extern const unsigned char *PieceStart;   // first byte of the current piece

// Makes the next piece of input available at InputCursor; returns its size
// (0 = end of input).  Called only when InputAvail is 0.
int32_t RefillInput();

#if defined(SFX_HOST_BUILD)
// Tests and fuzz targets may feed the input in pieces of their own: while
// set, RefillInput takes the next piece from here (its start stored at
// *piece, its size returned, 0 at the end) instead of reading the archive.
extern int32_t (*InputPieceFeed)(const unsigned char **piece);
#endif

// Gives back up to `count` of the bytes delivered last, which are then
// delivered again; returns how many it gave back.
//
// Invariant: PieceStart <= InputCursor, and the bytes from PieceStart to
// InputCursor are still in place.  Only they can be given back: the bytes of
// an earlier piece are gone (the buffer was read over, or they lie before a
// block in memory), so the cursor never moves back past PieceStart, and a
// consumer that read ahead keeps what could not be given back.
inline unsigned GiveBackInput(unsigned count) {
  unsigned inPiece = (unsigned)(InputCursor - PieceStart);
  if (count > inPiece) count = inPiece;
  InputCursor -= count;
  InputAvail += (int32_t)count;
  return count;
}

// Takes the bytes from InputCursor up to `next` (at most InputAvail of them),
// which the consumer read in place.
inline void TakeInput(const unsigned char *next) {
  InputAvail -= (int32_t)(next - InputCursor);
  InputCursor = next;
}

// Copies up to `count` of the bytes available now to `to` and takes them;
// returns how many.
inline unsigned CopyInput(unsigned char *to, unsigned count) {
  if (count > (unsigned)InputAvail) count = (unsigned)InputAvail;
  __builtin_memcpy(to, InputCursor, count);
  TakeInput(InputCursor + count);
  return count;
}

// Stores the byte delivered last at *byte, zero-extended, if it is still in
// place (the invariant above); otherwise leaves *byte alone.
inline void LastInputByte(uint16_t *byte) {
  if (InputCursor != PieceStart) *byte = InputCursor[-1];
}

// For a consumer that reads ahead by whole words (the decoder): when few
// bytes are left and the entry has more in the archive, moves the bytes left
// to the start of InputBuffer and reads the next piece behind them, so that
// both are one run at InputCursor; the piece read is the one RefillInput
// would read.  Returns false, changing nothing, where it cannot: input in
// memory or fed by a test, no more data, or more bytes left than the
// buffer's spare room after a piece.
bool ExtendInput();

// Stores the next input byte, zero-extended, at *byte and returns 8; at the
// end of the input returns 0 and leaves *byte alone, and keeps doing so
// until the input is set up anew.
inline int ByteSource(uint16_t *byte) {
  if (InputAvail == 0 && RefillInput() == 0) return 0;
  *byte = *InputCursor++;
  --InputAvail;
  return 8;
}

// Delivers the `length` bytes at `data` and then reports the end of the
// input; the archive is not read.
void SetMemoryInput(const void *data, uint32_t length);

// The traditional Zip cipher.
struct ZipCryptoKeyState {
  uint32_t Key0, Key1, Key2;
};
extern ZipCryptoKeyState ZipCryptoKeys;
void InitKeys(const char *password);
void UpdateKeys(unsigned char plain);
unsigned DecryptByte();

// The password the cipher is keyed with, or none.  Only the password
// dialog replaces it, wiping the old one.
extern char *EnteredPassword;

// True when EnteredPassword fits the current entry's encryption header,
// which is read from the archive (the data then continues its key stream).
bool CheckEncryptionHeader();
