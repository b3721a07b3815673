// Byte-string helpers bounded by their destination's capacity.  Every text
// the program copies or formats goes through these, so no text can run past
// its buffer whatever the input.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/win_types.h"

// Each comes for byte texts and for UTF-16 ones (WCHAR).
size_t TextLength(const char *text);
size_t TextLength(const WCHAR *text);

// Copies text into dest, which holds capacity characters including the
// terminator.  Returns false (and leaves dest cut and terminated) when the
// text did not fit.
bool CopyText(char *dest, const char *text, size_t capacity);
bool CopyText(WCHAR *dest, const WCHAR *text, size_t capacity);

// Appends text to the zero-terminated dest; false when it did not fit.
bool AppendText(char *dest, const char *text, size_t capacity);
bool AppendText(WCHAR *dest, const WCHAR *text, size_t capacity);

bool SameText(const char *a, const char *b);

void CopyBytes(void *dest, const void *source, size_t count);
void FillBytes(void *dest, int value, size_t count);
// Overwrites the bytes with zeros in a way the compiler may not drop as a
// dead store: for secrets.
void WipeBytes(void *bytes, size_t count);

uint16_t ReadU16(const void *at);
uint32_t ReadU32(const void *at);

// Formats with the placeholders the program's texts use: %s, %d, %u, %x,
// %c and %%, with an optional 0 flag, a width and the l size prefix (which,
// as on Windows, still means 32 bits).  The result is cut to capacity - 1
// bytes and always terminated.  Returns the length written.
int FormatText(char *dest, size_t capacity, const char *format, ...);
int FormatTextV(char *dest, size_t capacity, const char *format, va_list args);
