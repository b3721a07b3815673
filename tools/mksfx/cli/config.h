// Build settings kept in a file (--config FILE), so that a build can be
// repeated.  One setting a line, "key = value", the keys being the long
// options without their dashes:
//
//   # comment
//   input = payload
//   output = dist/setup.exe
//   title = Demo Setup
//   start-message = "Install the demo?\nIt takes a minute."
//   overwrite = yes
//
// A value is taken as written, surrounding blanks removed; in double
// quotes it may hold blanks at its ends and the escapes \n, \" and \\.
// Switches take yes/no (also true/false, on/off, 1/0).  The paths input,
// output, stub, password-file and icon count from the file's folder.  The
// password itself is never stored here.
#pragma once

#include <string>
#include <vector>

namespace mksfx {

struct ConfigArguments {
  std::vector<std::string> options;  // "--key=value", or "--key" for a switch
  std::vector<std::string> lines;    // "FILE:LINE" of each option, for messages
  std::string input;                 // empty when not given
};

// Reads the file; a malformed line or an unknown key is a usage error that
// names the line.
ConfigArguments ReadConfig(const std::string &path);

}  // namespace mksfx
