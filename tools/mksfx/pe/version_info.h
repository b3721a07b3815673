// The version information of a self-extractor (RT_VERSION): what
// Properties, the UAC prompt and Task Manager show for a program.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mksfx/common/mksfx.h"

namespace mksfx {

// The texts of the StringFileInfo, in the order they are written.
enum VersionText {
  kCompanyName,
  kFileDescription,
  kFileVersion,
  kLegalCopyright,
  kOriginalFilename,
  kProductName,
  kProductVersion,
  kVersionTextCount
};

// Each text's key in the resource ("CompanyName", ...).
extern const char *const kVersionTextKeys[kVersionTextCount];

struct VersionInfo {
  std::string text[kVersionTextCount];  // UTF-8
  bool given[kVersionTextCount] = {};

  bool Any() const;
};

// A version number: one to four numbers 0-65535 separated by dots
// ("2", "1.4", "1.4.0.12"), the missing ones 0.  False for anything else.
bool ParseVersionNumber(const std::string &text, uint16_t parts[4]);

// The VS_VERSIONINFO resource: the fixed file information (the file and
// product version numbers from those texts, 0 when not given; a Windows
// application), the given texts in a string table for US English in
// Unicode ("040904B0"), and the matching translation.  The texts must
// already have passed Utf8ToUtf16 and the versions ParseVersionNumber.
Bytes EncodeVersionInfo(const VersionInfo &info);

}  // namespace mksfx
