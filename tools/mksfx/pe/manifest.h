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

// The level attribute of another program's manifest (UTF-8, or UTF-16
// with its byte order mark), its comments left out: a manifest often holds
// the other levels in a comment, as examples.  "" when there is not one
// element with a quoted level.
std::string ExecutionLevelOf(const std::string &manifest);

}  // namespace mksfx
