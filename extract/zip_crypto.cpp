/*
 * Holds the three-key state of the traditional cipher. InitKeys must run before any decryption,
 * and each plain byte is fed back through UpdateKeys, so bytes must be decrypted in stream order.
 */
#include "extract/zip_crypto.h"

#include "base/crc32.h"

ZipCryptoKeyState ZipCryptoKeys;
char *EnteredPassword;

void DecryptInPlace(unsigned char *bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // The key byte comes from the state before this byte's update, and the plain byte, not the
    // cipher byte, advances the keys.
    unsigned char plain = (unsigned char)(bytes[i] ^ DecryptByte());
    UpdateKeys(plain);
    bytes[i] = plain;
  }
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
