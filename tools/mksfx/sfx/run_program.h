// The rights of the program a self-extractor runs after unzipping.
#pragma once

#include <string>
#include <vector>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_read.h"
#include "tools/mksfx/zip/zip_write.h"

namespace mksfx {

// The execution level the --run file's manifest asks for when it is a
// program that asks for more than the rights of whoever starts it:
// "requireAdministrator" or "highestAvailable"; else "".  run is an entry's
// name ("/" between its parts); the file is among the folder's items or
// the Zip file's entries (an encrypted entry cannot be looked into).
std::string RunProgramLevel(const std::string &run, const std::vector<FolderItem> &items,
                            const InputFile *zipFile, const ZipInput &zip);

}  // namespace mksfx
