// AES entries: compression method 99 with an extra field 0x9901 that names
// the strength and the real method.  The entry's data is a salt, a 2-byte
// password verifier, the compressed data encrypted with AES in counter mode
// (a little-endian counter from 1) and a 10-byte HMAC-SHA1 code over the
// encrypted data.  The keys and the verifier come from the password by
// PBKDF2-HMAC-SHA1 (1,000 iterations).  All of the cryptography is the
// system's (bcrypt.dll), bound when the first AES entry is met.
#pragma once

#include <stdint.h>

const unsigned kAesVerifierSize = 2;
const unsigned kAesCodeSize = 10;

// 1, 2 or 3 (128, 192 or 256 bits) for an AES entry, else 0.
extern int EntryAesStrength;
// The format's version: 1 keeps the CRC, 2 leaves the CRC field 0 and
// relies on the code alone.
extern int EntryAesVersion;

// Reads the local header's extra field (length bytes at extra; none when it
// could not be read) for an entry of method 99: sets EntryAesStrength,
// EntryAesVersion and the header's Method to the real method.  A method 99
// entry without a sound AES field (size, version, vendor, strength, real
// method, or the encrypted flag) is damage.  Other entries: no AES.
void TakeAesExtra(const unsigned char *extra, unsigned length);

// The salt's size for the entry's strength (8, 12 or 16 bytes).
unsigned AesSaltSize();

// Derives the entry's keys from EnteredPassword and the salt with the
// verifier after it (AesSaltSize() + kAesVerifierSize bytes); false when
// the verifier says the password is wrong.  Ends the run when the system
// has no usable cryptography.
bool AesKeysFromPassword(const unsigned char *saltAndVerifier);

// Adds the encrypted bytes to the code and decrypts them in place.
void AesDecryptInPlace(unsigned char *bytes, unsigned count);

// True when the code computed over the data equals the stored one
// (compared in constant time).  Releases the entry's keys.
bool AesCodeMatches(const unsigned char *storedCode);

// Destroys the entry's keys (after the entry, and when a run unwinds).
void ReleaseAesKeys();

// A run binds the system's cryptography when its first AES entry needs it
// (the library and the algorithms then stay open for the rest of the run);
// this closes them (after each run, however it ended).
void ForgetCryptography();
