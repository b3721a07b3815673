// Making a self-extractor: the stub, the text block and the archive in one
// file, the configuration record patched last.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/pe/program_resources.h"
#include "tools/mksfx/sfx/code_page.h"
#include "tools/mksfx/zip/deflate.h"

namespace mksfx {

// Flag bits every build sets; the program reads neither.
const uint32_t kBuilderFlags = 0x8 | 0x20;

enum class SelfCheckMode { Off, Full, SkipHeaders };
enum class StartButtons { Ok, YesNo, OkCancel };

// The five strings of the text block, in UTF-8, and the Windows code page
// they are written in.
struct TextFields {
  std::string folder;  // default destination folder
  std::string notice;
  std::string startMessage;
  std::string title;
  bool titleSet = false;  // --title given: the stub takes field 3
  std::string info;
  unsigned codePage = kDefaultCodePage;
};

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
  SelfCheckMode selfCheck = SelfCheckMode::SkipHeaders;
  StartButtons startButtons = StartButtons::Ok;
  uint32_t extraFlags = 0;
  bool incomplete = false;
  const std::string *password = nullptr;  // encrypt every file entry when set
  ResourceSettings resources;             // manifest, icon, version information
  bool haveFixedTime = false;             // SOURCE_DATE_EPOCH
  time_t fixedTime = 0;
  bool quiet = false;
};

// The text block's bytes, in text.codePage; refuses a character the code
// page cannot hold, a field over its capacity and a block over 1256 bytes.
Bytes MakeTextBlock(const TextFields &text);

void BuildSelfExtractor(const BuildSettings &settings);

}  // namespace mksfx
