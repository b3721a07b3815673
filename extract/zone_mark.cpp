#include "extract/zone_mark.h"

#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/entry.h"
#include "extract/output_paths.h"
#include "platform/kernel32.h"

int ProgramZone;

namespace {

const WCHAR kStreamSuffix[] = u":Zone.Identifier";

// What each written file's stream holds; ReadProgramZone sets the digit.
char ZoneText[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
const unsigned kZoneDigitAt = 23;
static_assert(sizeof ZoneText == kZoneDigitAt + 4, "the digit before the last line end");

// The zone the stream's text names, or 0.  The text is an INI file, read
// as the system reads a key: in the section "[ZoneTransfer]" the first
// line whose key (before the first "=") is "ZoneId", in any case, decides;
// blanks around the key and the value do not count, blanks inside do
// ("Zone Id" is another key).  Its value must be "3" or "4".  Other lines
// are ignored.  Control bytes and bytes beyond ASCII are dropped first, so
// UTF-16 text and a byte-order mark read the same.  A line is kept with no
// blanks at its ends or beside a "=", the others cut to one, and only its
// first 15 characters: a longer line names no section, and can still name
// the key (with a value too long to count).  The last line, unless whole says the text
// ends there, may be cut by the read ("ZoneId=3" of "ZoneId=32") and is not
// judged.
int ZoneOf(const unsigned char *text, unsigned length, bool whole) {
  char line[16];
  unsigned used = 0;
  bool inSection = false, blank = false;
  char last = 0;  // the line's last character kept
  for (unsigned i = 0; i <= length; ++i) {
    unsigned c = i < length ? text[i] : '\n';
    if (c == '\r' || c == '\n') {
      if (i == length && !whole) break;
      line[used < sizeof line ? used : sizeof line - 1] = 0;
      if (line[0] == '[') {
        inSection = SameText(line, "[zonetransfer]");
      } else if (inSection && used > 6) {
        char value = line[7];
        line[7] = 0;
        if (SameText(line, "zoneid="))
          return used == 8 && (value == '3' || value == '4') ? value - '0' : 0;
      }
      used = 0;
      last = 0;
      blank = false;
    } else if (c == ' ' || c == '\t') {
      blank = last && last != '=';
    } else if (c > ' ' && c < 0x7F) {
      if (blank && c != '=') {
        if (used < sizeof line - 1) line[used] = ' ';
        ++used;
      }
      blank = false;
      last = (char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      if (used < sizeof line - 1) line[used] = last;
      ++used;
    }
  }
  return 0;
}

// Opens the Zone.Identifier stream of the file at path (full, as the file
// system created it).  The stream's path takes the long form (see
// PutLongForm): no MAX_PATH limit, no trailing dot or space dropped, so the
// stream lands on exactly the name given, which the name rules make the
// name created.
HANDLE OpenStream(const WCHAR *path, DWORD access, DWORD disposition) {
  WCHAR stream[kLongPathUnits + sizeof kStreamSuffix / sizeof(WCHAR)];
  if (!PutLongForm(stream, kLongPathUnits, path) ||
      !AppendText(stream, kStreamSuffix, sizeof stream / sizeof(WCHAR)))
    return INVALID_HANDLE_VALUE;
  return CreateFileW(stream, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, disposition,
                     FILE_ATTRIBUTE_NORMAL, 0);
}

}  // namespace

void ReadProgramZone() {
  ProgramZone = 0;
  // Without its own path the program would read the stream of whatever
  // ":Zone.Identifier" names relative to the current folder.
  if (HasFlag(FlagNoMarkOfTheWeb) || !SfxPath[0]) return;
  WCHAR path[kPathSize];
  if (!MultiByteToWideChar(CP_ACP, 0, SfxPath, -1, path, kPathSize)) return;
  HANDLE stream = OpenStream(path, GENERIC_READ, OPEN_EXISTING);
  if (stream == INVALID_HANDLE_VALUE) return;
  HFILE file = (HFILE)(intptr_t)stream;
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
  HANDLE stream = OpenStream(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  if (stream == INVALID_HANDLE_VALUE) return;
  HFILE file = (HFILE)(intptr_t)stream;
  _lwrite(file, ZoneText, sizeof ZoneText - 1);
  _lclose(file);
}
