// BCRYPT: the system's cryptography (CNG), for AES entries.  Windows before
// Vista has no bcrypt.dll, so the program binds these functions at run
// time, by name, from the system folder's copy (see extract/aes_entry),
// and only when an archive needs them.  The host backend serves the same
// functions on libcrypto when its GetProcAddress is asked for them.
#pragma once

#include "platform/win_types.h"

typedef LONG NTSTATUS;
typedef void *BCRYPT_HANDLE;

// The functions' types, in the order the program binds them.
typedef NTSTATUS(WINAPI *BCryptOpenAlgorithmProviderFn)(BCRYPT_HANDLE *algorithm, LPCWSTR id,
                                                        LPCWSTR implementation, DWORD flags);
typedef NTSTATUS(WINAPI *BCryptSetPropertyFn)(BCRYPT_HANDLE object, LPCWSTR property,
                                              const BYTE *value, DWORD size, DWORD flags);
typedef NTSTATUS(WINAPI *BCryptDeriveKeyPBKDF2Fn)(BCRYPT_HANDLE prf, const BYTE *password,
                                                  DWORD passwordSize, const BYTE *salt,
                                                  DWORD saltSize, uint64_t iterations,
                                                  BYTE *derived, DWORD derivedSize, DWORD flags);
typedef NTSTATUS(WINAPI *BCryptGenerateSymmetricKeyFn)(BCRYPT_HANDLE algorithm, BCRYPT_HANDLE *key,
                                                       BYTE *keyObject, DWORD keyObjectSize,
                                                       const BYTE *secret, DWORD secretSize,
                                                       DWORD flags);
typedef NTSTATUS(WINAPI *BCryptEncryptFn)(BCRYPT_HANDLE key, const BYTE *input, DWORD inputSize,
                                          void *paddingInfo, BYTE *iv, DWORD ivSize, BYTE *output,
                                          DWORD outputSize, DWORD *result, DWORD flags);
typedef NTSTATUS(WINAPI *BCryptCreateHashFn)(BCRYPT_HANDLE algorithm, BCRYPT_HANDLE *hash,
                                             BYTE *hashObject, DWORD hashObjectSize,
                                             const BYTE *secret, DWORD secretSize, DWORD flags);
typedef NTSTATUS(WINAPI *BCryptHashDataFn)(BCRYPT_HANDLE hash, const BYTE *input, DWORD inputSize,
                                           DWORD flags);
typedef NTSTATUS(WINAPI *BCryptFinishHashFn)(BCRYPT_HANDLE hash, BYTE *output, DWORD outputSize,
                                             DWORD flags);
typedef NTSTATUS(WINAPI *BCryptDestroyFn)(BCRYPT_HANDLE object);
typedef NTSTATUS(WINAPI *BCryptCloseAlgorithmProviderFn)(BCRYPT_HANDLE algorithm, DWORD flags);

// An algorithm handle of a hash that computes HMACs (with a key).
const DWORD BCRYPT_ALG_HANDLE_HMAC_FLAG = 0x00000008;
