// The Zip format's traditional cipher (a stream cipher keyed by the
// password), the password it is keyed with, and the check of an entry's
// 12-byte encryption header.
#pragma once

#include <stdint.h>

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

// Decrypts count bytes in place, running the key stream on.
void DecryptInPlace(unsigned char *bytes, unsigned count);
