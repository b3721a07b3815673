// The entry data as a stream of bytes: 2 KiB reads from the archive, never
// past the entry's compressed size, decrypted as they arrive; or a block in
// memory for the program's compressed resources.  Also the traditional
// Zip cipher and the check of its 12-byte header.
#pragma once

#include <stdint.h>

extern const unsigned char *InputCursor;
extern int32_t InputAvail;
extern uint32_t RemainingCompressed;  // the current local header's counter

// Delivers the next byte into *dest and returns 8, or returns 0 at the end
// of input (and keeps returning 0 until the input is set up anew).
int ByteSource(uint16_t *dest);

// Reads the next piece of entry data; the number of bytes now at
// InputCursor (0 = end of input).  Called only when InputAvail is 0.
int32_t RefillInput();

// Points the input at a block in memory: its bytes, then the end.
void SetMemoryInput(const void *block, uint32_t length);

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
