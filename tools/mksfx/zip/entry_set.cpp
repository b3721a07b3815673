#include "tools/mksfx/zip/entry_set.h"

#include <unordered_map>

#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

namespace {

bool IsNameSeparator(char c) { return c == '/' || c == '\\'; }

// The name's parts as Windows compares them: letters A to Z taken as a to
// z, and no empty parts (the self-extractor drops a leading separator, and
// Windows reads doubled separators as one).  Bytes above 0x7F stay as they
// are: in a name without the UTF-8 flag which letter they are, if any,
// depends on the code page the program runs under; in a UTF-8 name every
// byte of such a character is above 0x7F, so none is folded, and letters
// beyond ASCII that differ in case (which Windows would merge) are not
// found here.  In the double-byte code pages the second byte of a
// character may fall in the range of A to Z and is folded too: two names
// that differ only there are refused, which is rare and errs on the safe
// side.
std::vector<std::string> WindowsParts(const std::string &name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (IsNameSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry as the input names it, for messages.
std::string Named(const PlannedEntry &e) {
  return "\"" + Printable(e.inputName.empty() ? e.name : e.inputName) + "\"";
}

[[noreturn]] void RefuseCollision(const std::string &input, const PlannedEntry &first,
                                  const PlannedEntry &second, bool bothFiles) {
  std::string a = Named(first), b = Named(second);
  if (bothFiles && first.name == second.name && a == b)
    Fail(kExitRefused,
         input + ": entry " + a + " is in the archive twice; one would overwrite the other");
  if (bothFiles && first.name == second.name)
    Fail(kExitRefused, input + ": entries " + a + " and " + b + " are both \"" +
                           Printable(first.name) +
                           "\" once the \".\" parts of their names are dropped; one would "
                           "overwrite the other");
  if (bothFiles)
    Fail(kExitRefused, input + ": entries " + a + " and " + b +
                           " name the same file on Windows, which ignores the case of letters; "
                           "one would overwrite the other");
  Fail(kExitRefused, input + ": entries " + a + " and " + b +
                         " collide on Windows, which ignores the case of letters: one is a file "
                         "where the other needs a folder");
}

}  // namespace

void CheckEntrySet(const std::string &input, const std::vector<PlannedEntry> &entries) {
  uint64_t total = 0;
  for (const PlannedEntry &e : entries) {
    if (e.size > kMaxTotalSize)
      Fail(kExitRefused, input + ": entry " + Named(e) +
                             " is over 4 GiB; a self-extractor holds no Zip64 records");
    total += e.size;
  }
  if (total > kMaxTotalSize)
    Fail(kExitRefused, input + ": the entries' sizes add up to " + std::to_string(total) +
                           " bytes, over 4 GiB: more than the self-extractor counts");

  // Every path an entry makes on Windows, folders on the way included,
  // with the first entry that makes it.  Folders may be made many times:
  // whatever the case of their letters they merge into one, and nothing is
  // lost.  A file may be made once, and never where a folder is.
  struct Occupant {
    bool file;
    const PlannedEntry *entry;
  };
  std::unordered_map<std::string, Occupant> made;
  for (const PlannedEntry &e : entries) {
    bool folderEntry = !e.name.empty() && IsNameSeparator(e.name.back());
    std::vector<std::string> parts = WindowsParts(e.name);
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) path += '/';
      path += parts[i];
      bool file = !folderEntry && i + 1 == parts.size();
      auto found = made.find(path);
      if (found == made.end())
        made.emplace(path, Occupant{file, &e});
      else if (file || found->second.file)
        RefuseCollision(input, *found->second.entry, e, file && found->second.file);
    }
  }
}

}  // namespace mksfx
