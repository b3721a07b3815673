// The resources a self-extractor carries: the stub's own, with the
// execution level, the icon and the version information the build asks
// for.
#pragma once

#include <string>

#include "tools/mksfx/pe/resources.h"
#include "tools/mksfx/pe/version_info.h"

namespace mksfx {

struct ResourceSettings {
  std::string executionLevel;  // empty: the stub's own (asInvoker)
  std::string iconPath;        // empty: no icon
  VersionInfo version;
};

// The most UTF-16 code units a version text may have.
const size_t kMaxVersionText = 1000;

// The stub's resources changed as the settings say.  A malformed icon
// fails with kExitRefused; a stub whose manifest has no execution level to
// set fails with kExitSystem.
ResourceList ProgramResources(const ResourceList &stub, const std::string &stubOrigin,
                              const ResourceSettings &settings);

}  // namespace mksfx
