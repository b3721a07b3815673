/*
 * Reads a settings file of key = value lines into ConfigArguments: command-line style options,
 * plus the input path, which is kept apart from them. Lines are split on newlines and trimmed, and
 * blank lines and lines starting with # are skipped. Each key must appear in kKeys, and its Kind
 * decides what it yields. A switch adds "--name" only when it is true, a path is resolved against
 * the settings file's folder, and any other value becomes "--name=value". args.lines gets a
 * "path:line" entry for each option, in step with args.options. Every error ends the run through
 * Bad with kExitUsage and names the file and line.
 */
#include "tools/mksfx/cli/config.h"

#include <string.h>

#include <set>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/common/portable.h"

namespace mksfx {

namespace {

enum class Kind { Switch, Value, Path };

// A known setting's name and how its value is read.
struct Key {
  const char *name;
  Kind kind;
};

// Every build setting; the examining and informational options have no
// place in a build's settings.
const Key kKeys[] = {
    {"input", Kind::Path},
    {"output", Kind::Path},
    {"stub", Kind::Path},
    {"level", Kind::Value},
    {"threads", Kind::Value},
    {"quiet", Kind::Switch},
    {"default-folder", Kind::Value},
    {"notice", Kind::Value},
    {"start-message", Kind::Value},
    {"title", Kind::Value},
    {"info", Kind::Value},
    {"codepage", Kind::Value},
    {"no-text", Kind::Switch},
    {"overwrite", Kind::Switch},
    {"unattended", Kind::Switch},
    {"start-buttons", Kind::Value},
    {"setup-title", Kind::Switch},
    {"install-verb", Kind::Switch},
    {"run", Kind::Value},  // an entry's name, not a path from here
    {"run-args", Kind::Value},
    {"wait", Kind::Switch},
    {"temp", Kind::Switch},
    {"silent", Kind::Switch},
    {"progress-only", Kind::Switch},
    {"dialog", Kind::Switch},
    {"wait-timeout", Kind::Value},
    {"exe-volumes", Kind::Switch},
    {"volume-size", Kind::Value},
    {"self-check", Kind::Value},
    {"flags", Kind::Value},
    {"incomplete", Kind::Switch},
    {"encrypt", Kind::Switch},
    {"encryption", Kind::Value},
    {"password-file", Kind::Path},
    {"password-stdin", Kind::Switch},
    {"no-mark-of-the-web", Kind::Switch},
    {"execution-level", Kind::Value},
    {"icon", Kind::Path},
    {"product-name", Kind::Value},
    {"product-version", Kind::Value},
    {"file-version", Kind::Value},
    {"company", Kind::Value},
    {"description", Kind::Value},
    {"copyright", Kind::Value},
    {"original-filename", Kind::Value},
};

// Trimming carriage returns lets files with CRLF line ends parse like LF ones. A line of only
// blanks becomes empty.
std::string Trim(const std::string &s) {
  size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  size_t to = s.find_last_not_of(" \t\r");
  return s.substr(from, to - from + 1);
}

[[noreturn]] void Bad(const std::string &path, int line, const std::string &why) {
  Fail(kExitUsage, path + ":" + std::to_string(line) + ": " + why);
}

// A value in double quotes: the quotes dropped, the escapes applied.
std::string Unquote(const std::string &path, int line, const std::string &value) {
  // A lone " has a size of 1 and is refused here, as is any value not closed by a quote. The only
  // escapes are \n, \" and \\, so "a\"b" gives a"b.
  if (value.size() < 2 || value.back() != '"')
    Bad(path, line, "a quoted value needs its closing \"");
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    char c = value[i];
    if (c == '"') Bad(path, line, "a \" inside quotes must be written \\\"");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 >= value.size()) Bad(path, line, "a quoted value ends with a lone \\");
    c = value[i];
    if (c == 'n')
      out += '\n';
    else if (c == '"' || c == '\\')
      out += c;
    else
      Bad(path, line, std::string("unknown escape \\") + c + " (use \\n, \\\" or \\\\)");
  }
  return out;
}

// Matches whole lowercase words only, so "Yes" and an empty value are refused.
bool SwitchValue(const std::string &path, int line, const std::string &value) {
  for (const char *yes : {"yes", "true", "on", "1"})
    if (value == yes) return true;
  for (const char *no : {"no", "false", "off", "0"})
    if (value == no) return false;
  Bad(path, line, "\"" + value + "\": give yes or no");
}

}  // namespace

ConfigArguments ReadConfig(const std::string &path) {
  Bytes bytes = ReadWholeFile(path);
  std::string text(bytes.begin(), bytes.end());
  size_t slash = LastSeparator(path);
  // The folder keeps its trailing separator so a relative path can be appended directly. With no
  // separator it is empty, and relative paths stay relative to the current directory.
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);

  ConfigArguments args;
  std::set<std::string> seen;
  int number = 0;
  // at moves past each newline, so a last line without one is still read, and the loop ends once
  // at passes the text's end.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    // Only a leading # marks a comment; a # later in a value is kept.
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) Bad(path, number, "expected key = value");
    std::string name = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (name == "password")
      Bad(path, number, "a password is never kept in the settings; use password-file");
    const Key *key = nullptr;
    for (const Key &k : kKeys)
      if (name == k.name) key = &k;
    if (!key) Bad(path, number, "unknown setting \"" + name + "\" (mksfx --help lists them)");
    // A setting given twice is refused, even when the first was a switch set to no.
    if (!seen.insert(name).second) Bad(path, number, "\"" + name + "\" is set twice");
    // Quotes are handled after trimming, so spaces at a value's ends are kept only inside quotes.
    if (!value.empty() && value[0] == '"') value = Unquote(path, number, value);

    if (key->kind == Kind::Switch) {
      // A false switch adds nothing, so "wait = no" acts the same as leaving the line out.
      if (SwitchValue(path, number, value)) {
        args.options.push_back("--" + name);
        args.lines.push_back(path + ":" + std::to_string(number));
      }
      continue;
    }
    if (key->kind == Kind::Path) {
      if (value.empty()) Bad(path, number, name + " needs a path");
      if (!IsAbsolutePath(value)) value = folder + value;
    }
    // The input is kept in args.input and not added to options, so it also adds no entry to lines,
    // and lines stays index-aligned with options.
    if (name == "input")
      args.input = value;
    else
      args.options.push_back("--" + name + "=" + value);
    if (name != "input") args.lines.push_back(path + ":" + std::to_string(number));
  }
  return args;
}

}  // namespace mksfx
