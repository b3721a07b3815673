// Reading a finished self-extractor back: --list shows its settings, texts
// and entries; --test checks it the way the self-extractor will.
#pragma once

#include <string>

#include "tools/mksfx/password.h"

namespace mksfx {

struct ExamineSettings {
  PasswordSource passwordSource = PasswordSource::Prompt;
  std::string passwordFile;
  bool quiet = false;
};

// Both return the exit code: 0, or kExitDamaged.
int ListSelfExtractor(const std::string &path);
int TestSelfExtractor(const std::string &path, const ExamineSettings &settings);

}  // namespace mksfx
