// The byte source that the stored copy and the decoder read: an entry's
// data from the archive (decrypted, across disks), or a block in memory.
//
// Its state is the decoder's input (InflateIo): bytes are delivered from
// InputStream.next while InputStream.avail lasts, and RefillInput brings the
// next piece.  The decoder reads the bytes in place, and leaves the stream
// after the Deflate stream's last byte.
//
// Invariant: piece <= next, and the bytes from piece to next are still in
// place (the buffer was not read over since).
#pragma once

#include <stdint.h>

#include "inflate/inflate.h"

// The archive is read in pieces of kPieceSize bytes into InputBuffer, whose
// spare room behind a piece lets ExtendInput put a short tail before the
// next one.
const unsigned kPieceSize = 2048;
const unsigned kIoBufferSize = 2068;
extern unsigned char InputBuffer[kIoBufferSize];

// The input as the stored copy and the decoder take it, with RefillInput
// and ExtendInput as its functions (the sink gives the decoder its output).
extern InflateIo InputStream;
extern uint32_t RemainingCompressed;  // entry data not yet read

// Makes the next piece of input available at io->next; returns its size
// (0 = end of input, where next stays after the last byte delivered).
// Called only when io->avail is 0.
int32_t RefillInput(InflateIo *io);

#if defined(SFX_HOST_BUILD)
// Tests and fuzz targets may feed the input in pieces of their own: while
// set, RefillInput takes the next piece from here (its start stored at
// *piece, its size returned, 0 at the end) instead of reading the archive.
extern int32_t (*InputPieceFeed)(const unsigned char **piece);
#endif

// For a consumer that reads ahead by whole words (the decoder): when few
// bytes are left and the entry has more in the archive, moves the bytes left
// to the start of InputBuffer and reads the next piece behind them, so that
// both are one run at io->next; the piece read is the one RefillInput
// would read.  Returns false, changing nothing, where it cannot: input in
// memory or fed by a test, no more data, or more bytes left than the
// buffer's spare room after a piece.
bool ExtendInput(InflateIo *io);

// Stores the next input byte, zero-extended, at *byte and returns 8; at the
// end of the input returns 0 and leaves *byte alone, and keeps doing so
// until the input is set up anew.
inline int ByteSource(uint16_t *byte) {
  if (InputStream.avail == 0 && RefillInput(&InputStream) == 0) return 0;
  *byte = *InputStream.next++;
  --InputStream.avail;
  return 8;
}

// Delivers the `length` bytes at `data` and then reports the end of the
// input; the archive is not read.
void SetMemoryInput(const void *data, uint32_t length);

// True when EnteredPassword fits the current entry's encryption header
// (an AES entry's salt and verifier), which is read from the archive (the
// data then continues its key stream).  An entry too short for its header
// is damage.  An AES entry's code is kept back from the data.
bool CheckEncryptionHeader();

// For an AES entry whose data has been decoded: reads through what is left
// of the data, then the stored code into code (kAesCodeSize bytes).
void ReadAuthenticationCode(unsigned char *code);
