// Making a self-extractor: the stub, the text block and the archive in one
// file, the configuration record patched last.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/pe/program_resources.h"
#include "tools/mksfx/sfx/code_page.h"
#include "tools/mksfx/zip/deflate.h"
#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

// Flag bits every build sets; the program reads neither.
const uint32_t kBuilderFlags = 0x8 | 0x20;

// The longest --wait-timeout: the program waits in milliseconds, and 49
// days of them are the most a 32-bit count holds short of the value that
// means no limit.
const uint32_t kMaxWaitSeconds = 0xFFFFFFFEu / 1000;

enum class SelfCheckMode { Off, Full, SkipHeaders };
enum class StartButtons { Ok, YesNo, OkCancel };

// The five texts of the text block, in UTF-8, and the Windows code page
// they are written in; then the command run after unzipping and its
// arguments, which stay UTF-8.
struct TextFields {
  std::string folder;  // default destination folder
  std::string notice;
  std::string startMessage;
  std::string title;
  bool titleSet = false;  // --title given: the stub takes field 3
  std::string info;
  unsigned codePage = kDefaultCodePage;
  // An entry's name as stored, "/" between its parts; empty: no command,
  // and the block ends after the five texts.
  std::string run;
  std::string runArgs;
};

// The room of the five texts in the code page, terminators included; the
// command and its arguments have their own.
const size_t kTextsMax = kTextBlockMax - kRunNameSize - kRunArgsSize;

struct BuildSettings {
  std::string input;  // a folder or a Zip file
  std::string output;
  std::string stubPath;  // empty: the built-in stub
  int level = kDefaultLevel;
  unsigned threads = 0;  // compressing; 0: one for each processor
  bool writeText = true;
  TextFields text;
  bool overwrite = false;
  bool unattended = false;
  bool exeVolumes = false;
  uint32_t volumeSize = 0;  // not 0: a spanned set of volumes of this size
  bool installVerb = false;
  bool setupTitle = false;
  bool noMarkOfTheWeb = false;
  bool wait = false;    // for the command, ending with its exit code
  bool temp = false;    // a temporary folder of its own; waits, unattended
  bool silent = false;  // no window at all
  // The progress window in place of the main dialog; --temp's look unless
  // dialog asks for the main dialog.
  bool progressOnly = false;
  bool dialog = false;
  // The longest wait for the command, in seconds; 0: no limit.
  uint32_t waitSeconds = 0;
  SelfCheckMode selfCheck = SelfCheckMode::SkipHeaders;
  StartButtons startButtons = StartButtons::Ok;
  uint32_t extraFlags = 0;
  bool incomplete = false;
  const std::string *password = nullptr;  // encrypt every file entry when set
  Cipher cipher = Cipher::Aes256;         // with the password
  ResourceSettings resources;             // manifest, icon, version information
  bool haveFixedTime = false;             // SOURCE_DATE_EPOCH
  time_t fixedTime = 0;
  bool quiet = false;
};

// The text block's bytes: the five texts in text.codePage, refusing a
// character the code page cannot hold, a field over its capacity and
// texts over kTextsMax bytes; then, when there is a command, the command
// and its arguments as they are.
Bytes MakeTextBlock(const TextFields &text);

// Why name cannot be the command run after unzipping, or "" when it can:
// it must be UTF-8, relative, a file's name (not ending in a separator)
// and pass the rules of entry names.  The builder also needs the archive
// to hold a file of that name (RunEntryProblem).
std::string RunNameProblem(const std::string &name);

// The archive's entries as the command is looked for among them.
struct NamedEntry {
  std::string name;  // as stored
  bool utf8;         // ASCII, or flagged UTF-8: comparable with a UTF-8 name
};

// Why the entries hold no file named run, or "" when they do; the reason
// starts with the name in quotes.  Names
// match byte for byte, the case of letters included, a backslash taken for
// "/".
std::string RunEntryProblem(const std::string &run, const std::vector<NamedEntry> &entries);

void BuildSelfExtractor(const BuildSettings &settings);

}  // namespace mksfx
