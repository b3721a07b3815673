// The input's entries taken together, as Windows will see them once they
// are extracted: checked for both kinds of input (a folder, a Zip file)
// after their names have been read and before anything is compressed.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace mksfx {

struct PlannedEntry {
  std::string name;  // as it will be stored; a folder's ends in a separator
  uint64_t size;     // uncompressed; 0 for a folder
  // The name as the input gives it, when that is another (a Zip entry's
  // with "." parts); messages name the entry so.
  std::string inputName;
};

// Refuses (kExitRefused) an entry or a total over what the self-extractor
// counts, two entries that would be one file on Windows, and a file where
// another entry needs a folder.  input names the input in the messages.
void CheckEntrySet(const std::string &input, const std::vector<PlannedEntry> &entries);

}  // namespace mksfx
