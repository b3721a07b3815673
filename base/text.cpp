/*
 * Bounded string, memory and formatting helpers for char and WCHAR text. Copies and appends
 * terminate whenever the capacity is non-zero, and they return false on truncation. The readers
 * take little-endian values a byte at a time. FormatTextV is a small printf that handles %s, %d,
 * %i, %u, %x and %c, with an optional width and zero padding.
 */
#include "base/text.h"

namespace {

template <typename C>
size_t LengthOf(const C *text) {
  const C *end = text;
  while (*end) ++end;
  return (size_t)(end - text);
}

template <typename C>
bool CopyInto(C *dest, const C *text, size_t capacity) {
  // With zero capacity even the terminator has no room, so nothing is written.
  if (capacity == 0) return false;
  size_t i = 0;
  for (; text[i]; ++i) {
    // Copying stops when only the terminator's room is left. For example, "hello" into capacity 4
    // leaves "hel" and returns false.
    if (i + 1 >= capacity) {
      dest[i] = 0;
      return false;
    }
    dest[i] = text[i];
  }
  dest[i] = 0;
  return true;
}

template <typename C>
bool AppendInto(C *dest, const C *text, size_t capacity) {
  size_t used = LengthOf(dest);
  // If the existing text already reaches the capacity there is no room; otherwise the copy starts
  // at its end with the remaining capacity.
  if (used >= capacity) return false;
  return CopyInto(dest + used, text, capacity - used);
}

}  // namespace

size_t TextLength(const char *text) { return LengthOf(text); }
size_t TextLength(const WCHAR *text) { return LengthOf(text); }
bool CopyText(char *dest, const char *text, size_t capacity) {
  return CopyInto(dest, text, capacity);
}
bool CopyText(WCHAR *dest, const WCHAR *text, size_t capacity) {
  return CopyInto(dest, text, capacity);
}
bool AppendText(char *dest, const char *text, size_t capacity) {
  return AppendInto(dest, text, capacity);
}
bool AppendText(WCHAR *dest, const WCHAR *text, size_t capacity) {
  return AppendInto(dest, text, capacity);
}

bool SameText(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

void CopyBytes(void *dest, const void *source, size_t count) {
  unsigned char *d = (unsigned char *)dest;
  const unsigned char *s = (const unsigned char *)source;
  while (count--) *d++ = *s++;
}

void FillBytes(void *dest, int value, size_t count) {
  unsigned char *d = (unsigned char *)dest;
  while (count--) *d++ = (unsigned char)value;
}

// Volatile stores keep the zeroing even when the buffer is never read again.
void WipeBytes(void *bytes, size_t count) {
  volatile unsigned char *p = (volatile unsigned char *)bytes;
  while (count--) *p++ = 0;
}

uint16_t ReadU16(const void *at) {
  const unsigned char *p = (const unsigned char *)at;
  return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const void *at) {
  const unsigned char *p = (const unsigned char *)at;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

namespace {

struct Output {
  char *dest;
  size_t capacity;
  size_t used;
};

void Put(Output &out, char c) {
  // The last byte is kept for the terminator. Characters past it are dropped, but formatting still
  // runs to the format's end.
  if (out.used + 1 < out.capacity) out.dest[out.used++] = c;
}

void PutNumber(Output &out, uint32_t value, unsigned base, bool negative, unsigned width,
               char pad) {
  // Twelve digits hold any 32-bit value, which needs at most 10 decimal or 8 hex digits.
  char digits[12];
  unsigned n = 0;
  do {
    unsigned d = value % base;
    digits[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value);
  unsigned length = n + (negative ? 1 : 0);
  // Width 5 and -42 give "-0042" with zero padding, with the sign first, and "  -42" with spaces,
  // with the sign after the padding.
  if (negative && pad == '0') Put(out, '-');
  for (; width > length; --width) Put(out, pad);
  if (negative && pad != '0') Put(out, '-');
  while (n) Put(out, digits[--n]);
}

}  // namespace

int FormatTextV(char *dest, size_t capacity, const char *format, va_list args) {
  if (capacity == 0) return 0;
  Output out = {dest, capacity, 0};
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      Put(out, *p);
      continue;
    }
    ++p;
    char pad = ' ';
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    unsigned width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (unsigned)(*p++ - '0');
    // An 'l' modifier is skipped; the value is still read as 32 bits.
    if (*p == 'l') ++p;
    switch (*p) {
      case 's': {
        const char *s = va_arg(args, const char *);
        if (!s) s = "";
        size_t length = TextLength(s);
        for (; width > length; --width) Put(out, ' ');
        while (*s) Put(out, *s++);
        break;
      }
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int32_t);
        // Negating in unsigned arithmetic turns INT32_MIN into 2147483648 without overflow.
        uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        PutNumber(out, magnitude, 10, v < 0, width, pad);
        break;
      }
      case 'u':
        PutNumber(out, va_arg(args, uint32_t), 10, false, width, pad);
        break;
      case 'x':
        PutNumber(out, va_arg(args, uint32_t), 16, false, width, pad);
        break;
      case 'c':
        Put(out, (char)va_arg(args, int));
        break;
      // A lone '%' ends the format. Stepping back lets the loop's increment land on the
      // terminator.
      case 0:
        --p;
        break;
      default:
        // Any other character after '%', including '%' itself, is written as it is.
        Put(out, *p);
        break;
    }
  }
  // Put keeps used below capacity, so this store is in bounds.
  out.dest[out.used] = 0;
  return (int)out.used;
}

int FormatText(char *dest, size_t capacity, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(dest, capacity, format, args);
  va_end(args);
  return n;
}
