// The byte source that the stored copy and the decoder pull from: an
// entry's data from the archive, or a block in memory.
//
// Bytes are delivered from InputCursor while InputAvail lasts; RefillInput
// brings the next piece.  Consumers that can take many bytes at once (the
// decoder) may read straight from InputCursor, as long as they advance
// InputCursor and reduce InputAvail by exactly what they consumed.
#pragma once

#include <stdint.h>

extern const unsigned char *InputCursor;  // next byte to deliver
extern int32_t InputAvail;                // bytes available at InputCursor
extern uint32_t RemainingCompressed;      // entry data not yet read

// Makes the next piece of input available at InputCursor; returns its size
// (0 = end of input).  Called only when InputAvail is 0.
int32_t RefillInput();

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
