// The password for the traditional cipher: from a file, from standard
// input, or typed at the terminal without echo.  Never from the command
// line, where other users could read it.
#pragma once

#include <string>

namespace mksfx {

enum class PasswordSource { Prompt, File, Stdin };

// Reads the password (the first line of the file or of standard input);
// confirm asks twice at the terminal.  Refuses an empty password and one
// longer than the 254 bytes the self-extractor reads.
std::string GetPassword(PasswordSource source, const std::string &file, bool confirm);

// Overwrites the text's bytes before it is released.
void WipeText(std::string &text);

}  // namespace mksfx
