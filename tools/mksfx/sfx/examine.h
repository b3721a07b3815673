// Reading a finished self-extractor back: --list shows its settings, texts
// and entries.  --test, which checks it more strictly than the program
// does, is in tester.h.
#pragma once

#include <string>

namespace mksfx {

// Returns the exit code: 0, or kExitDamaged.
int ListSelfExtractor(const std::string &path);

}  // namespace mksfx
