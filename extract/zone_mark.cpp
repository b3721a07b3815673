#include "extract/zone_mark.h"

#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/output_paths.h"
#include "platform/kernel32.h"

int ProgramZone;

namespace {

const char kStreamSuffix[] = ":Zone.Identifier";

// What each written file's stream holds; ReadProgramZone sets the digit.
char ZoneText[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
const unsigned kZoneDigitAt = 23;
static_assert(sizeof ZoneText == kZoneDigitAt + 4, "the digit before the last line end");

// The zone the stream's text names, or 0.  The text is an INI file: only a
// line "ZoneId=3" or "ZoneId=4" inside the section "[ZoneTransfer]"
// counts, in any case.  Blanks, control bytes and bytes beyond ASCII are
// dropped from every line first, so UTF-16 text and a byte-order mark read
// the same.  A line longer than the longest one looked for is kept cut to
// 15 characters, which match nothing.  The last line, unless whole says
// the text ends there, may be cut by the read ("ZoneId=3" of "ZoneId=32")
// and is not judged.
int ZoneOf(const unsigned char *text, unsigned length, bool whole) {
  char line[16];
  unsigned used = 0;
  bool inSection = false;
  for (unsigned i = 0; i <= length; ++i) {
    unsigned c = i < length ? text[i] : '\n';
    if (c == '\r' || c == '\n') {
      if (i == length && !whole) break;
      line[used] = 0;
      used = 0;
      if (line[0] == '[')
        inSection = SameText(line, "[zonetransfer]");
      else if (inSection && (SameText(line, "zoneid=3") || SameText(line, "zoneid=4")))
        return line[7] - '0';
    } else if (c > ' ' && c < 0x7F && used < sizeof line - 1) {
      line[used++] = (char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
  return 0;
}

}  // namespace

void ReadProgramZone() {
  ProgramZone = 0;
  // Without its own path the program would read the stream of whatever
  // ":Zone.Identifier" names relative to the current folder.
  if (HasFlag(FlagNoMarkOfTheWeb) || !SfxPath[0]) return;
  char path[kPathSize + sizeof kStreamSuffix];
  CopyText(path, SfxPath, sizeof path);
  AppendText(path, kStreamSuffix, sizeof path);
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
  if (file == HFILE_ERROR) return;
  // One read: a file's read returns all it is asked for unless the file
  // ends first.  A failed read (HFILE_ERROR) counts as an empty stream.
  unsigned char text[kZoneTextSize];
  UINT length = _lread(file, text, sizeof text);
  _lclose(file);
  if (length > sizeof text) length = 0;
  ProgramZone = ZoneOf(text, length, length < sizeof text);
  ZoneText[kZoneDigitAt] = (char)('0' + ProgramZone);
}

void MarkOutputFile(const WCHAR *path) {
  if (!ProgramZone) return;
  WCHAR stream[kEntryPathSize + sizeof kStreamSuffix];
  if (!CopyText(stream, path, kEntryPathSize)) return;
  size_t used = TextLength(stream);
  MultiByteToWideChar(CP_ACP, 0, kStreamSuffix, -1, stream + used, sizeof kStreamSuffix);
  HFILE file = CreateNewFile(stream);
  if (file == HFILE_ERROR) return;
  _lwrite(file, ZoneText, sizeof ZoneText - 1);
  _lclose(file);
}
