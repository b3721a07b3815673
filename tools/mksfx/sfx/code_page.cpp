#include "tools/mksfx/sfx/code_page.h"

#include <stdio.h>
#include <string.h>

#include "tools/mksfx/common/mksfx.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#endif

namespace mksfx {

namespace {

const unsigned kCodePages[] = {437,  850,  874,  932,  936,  949,  950,  1250,
                               1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The length of the UTF-8 sequence that starts with lead (the text was
// checked before).
size_t SequenceLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::string CodePointName(const std::string &character) {
  std::u16string wide;
  Utf8ToUtf16(character, &wide);
  uint32_t c = wide[0];
  if (wide.size() == 2) c = 0x10000 + ((c - 0xD800) << 10) + (wide[1] - 0xDC00);
  char name[16];
  snprintf(name, sizeof name, "U+%04X", (unsigned)c);
  return name;
}

#ifdef _WIN32

// The code page's bytes for one character, or false.  Without best fit
// the system writes its default character for what the code page lacks;
// reading the bytes back must give the character itself.
class Encoder {
 public:
  explicit Encoder(unsigned codePage) : codePage_(codePage) {}

  bool Encode(const std::string &character, std::string *out) {
    std::u16string wide;
    Utf8ToUtf16(character, &wide);
    char bytes[16];
    BOOL usedDefault = FALSE;
    // The UTF-8 code page refuses both the flag and the default-character
    // answer; it has every character, and refuses a lone surrogate itself.
    bool utf8 = codePage_ == CP_UTF8;
    int n = WideCharToMultiByte(codePage_, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                (LPCWCH)wide.data(), (int)wide.size(), bytes, sizeof bytes, nullptr,
                                utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) return false;
    wchar_t back[16];
    int m = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes, n, back, 16);
    if (m != (int)wide.size() || memcmp(back, wide.data(), wide.size() * 2) != 0) return false;
    out->append(bytes, (size_t)n);
    return true;
  }

 private:
  unsigned codePage_;
};

#else

// glibc's converters: without //TRANSLIT they refuse what the code page
// lacks, but a few map a character to a look-alike (CP932 writes U+00A5 as
// the backslash) or to a decomposed form (CP1258): reading the bytes back
// must give the character itself.
class Encoder {
 public:
  explicit Encoder(unsigned codePage) {
    std::string name = codePage == 874 ? "WINDOWS-874" : "CP" + std::to_string(codePage);
    to_ = iconv_open(name.c_str(), "UTF-8");
    from_ = iconv_open("UTF-8", name.c_str());
    if (to_ == (iconv_t)-1 || from_ == (iconv_t)-1)
      Fail(kExitSystem, "this system cannot convert to code page " + std::to_string(codePage));
  }
  ~Encoder() {
    if (to_ != (iconv_t)-1) iconv_close(to_);
    if (from_ != (iconv_t)-1) iconv_close(from_);
  }
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;

  bool Encode(const std::string &character, std::string *out) {
    std::string bytes;
    if (!Convert(to_, character, &bytes)) return false;
    std::string back;
    if (!Convert(from_, bytes, &back) || back != character) return false;
    *out += bytes;
    return true;
  }

 private:
  // Converts the whole of in, state reset before and flushed after.
  static bool Convert(iconv_t cd, const std::string &in, std::string *out) {
    char buffer[32];
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *inAt = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char *outAt = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == (size_t)-1 || inLeft != 0) return false;
    if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == (size_t)-1) return false;
    out->assign(buffer, (size_t)(outAt - buffer));
    return true;
  }

  iconv_t to_ = (iconv_t)-1;
  iconv_t from_ = (iconv_t)-1;
};

#endif

}  // namespace

const char kKnownCodePages[] = "437, 850, 874, 932, 936, 949, 950 and 1250 to 1258";

bool IsKnownCodePage(unsigned codePage) {
  for (unsigned c : kCodePages)
    if (c == codePage) return true;
  return false;
}

std::string ToCodePage(const std::string &text, unsigned codePage, const std::string &field) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) Fail(kExitUsage, field + ": not UTF-8 text");
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  // Every code page offered holds ASCII as ASCII.
  if (ascii) return text;
  Encoder encoder(codePage);
  std::string out, refused;
  for (size_t i = 0; i < text.size();) {
    size_t length = SequenceLength((unsigned char)text[i]);
    std::string character = text.substr(i, length);
    i += length;
    if (encoder.Encode(character, &out)) continue;
    std::string name = CodePointName(character);
    if ((", " + refused + ", ").find(", " + name + ", ") == std::string::npos)
      refused += (refused.empty() ? "" : ", ") + name;
  }
  if (!refused.empty())
    Fail(kExitRefused, field + ": code page " + std::to_string(codePage) +
                           ", in which the self-extractor shows its texts, cannot hold " + refused +
                           "; choose another with --codepage, or leave them out");
  return out;
}

}  // namespace mksfx
