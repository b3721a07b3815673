// The Zip format's traditional cipher (a stream cipher keyed by the
// password), and the password it is keyed with.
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

// Decrypts count bytes in place, running the key stream on.
void DecryptInPlace(unsigned char *bytes, unsigned count);
