// Another program's manifest: the execution level a PE file (32 or 64-bit)
// asks Windows for, read from its resources without loading the file
// whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace mksfx {

// Reads up to count bytes of a file from offset into buffer and returns how
// many: fewer at its end, 0 where they cannot be had.  Each offset asked
// for lies at or after the end of the bytes read before, so that a
// compressed entry can be decoded as it is read.
typedef std::function<size_t(uint64_t offset, uint8_t *buffer, size_t count)> ForwardRead;

// The level of the requestedExecutionLevel element in the manifest Windows
// reads for a program (RT_MANIFEST 1), or "" when the file is not a PE
// program, has no such manifest, or gives no one level in it.  Anything
// out of place in the file is taken as no manifest.
std::string ProgramExecutionLevel(const ForwardRead &read);

}  // namespace mksfx
