/*
 * Finds the --run target by name, first among the folder's items and then among the Zip file's
 * entries that are not folders, and reads its manifest's execution level through a read callback
 * over the file or over the entry's stream. The first match decides. Only the two levels above the
 * invoker's rights pass AboveInvoker; any other level, no match, or no Zip file gives "".
 */
#include "tools/mksfx/sfx/run_program.h"

#include "tools/mksfx/pe/program_manifest.h"
#include "tools/mksfx/zip/entry_stream.h"

namespace mksfx {

namespace {

// Entry names may hold backslashes, while run uses "/", so names are compared in slash form.
std::string WithSlashes(std::string name) {
  for (char &c : name)
    if (c == '\\') c = '/';
  return name;
}

std::string AboveInvoker(const std::string &level) {
  return level == "requireAdministrator" || level == "highestAvailable" ? level : "";
}

}  // namespace

std::string RunProgramLevel(const std::string &run, const std::vector<FolderItem> &items,
                            const InputFile *zipFile, const ZipInput &zip) {
  for (const FolderItem &item : items) {
    if (item.name != run) continue;
    InputFile file(item.path);
    return AboveInvoker(ProgramExecutionLevel([&](uint64_t at, uint8_t *buffer, size_t count) {
      return file.ReadSome(at, buffer, count);
    }));
  }
  if (!zipFile) return "";
  for (const ZipInputEntry &entry : zip.entries) {
    if (entry.central.IsFolder() || WithSlashes(entry.central.name) != run) continue;
    EntryStream stream(*zipFile, entry);
    return AboveInvoker(ProgramExecutionLevel([&](uint64_t at, uint8_t *buffer, size_t count) {
      return stream.Read(at, buffer, count);
    }));
  }
  return "";
}

}  // namespace mksfx
