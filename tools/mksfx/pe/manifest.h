// The execution level a self-extractor's manifest asks for.
#pragma once

#include <string>

namespace mksfx {

// "asInvoker", "highestAvailable" or "requireAdministrator"; false for
// anything else.
bool IsExecutionLevel(const std::string &level);

// Sets the level attribute of the manifest's one requestedExecutionLevel
// element.  False when the manifest has no such element, more than one,
// or one without a quoted level.
bool SetExecutionLevel(std::string &manifest, const std::string &level);

}  // namespace mksfx
