/*
 * Reads a finished self-extractor back for --list and --test. LocateRecord scans the start of the
 * file for the record marker, loads the configuration record, and notes the PE header offset and
 * entry point. ReadTexts splits and checks the text block between TextOffset and ZipOffset. For a
 * spanned set, OpenSet opens the volumes that FindVolumes finds beside the program and chains them
 * into one ArchiveView, so later readers see one run of archive bytes.
 */
#include "tools/mksfx/sfx/sfx_file.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/pe/stub_image.h"
#include "tools/mksfx/sfx/build.h"
#include "tools/mksfx/zip/zip_format.h"

namespace mksfx {

namespace {

// Only the first 64 MiB are searched for the record marker.
const uint64_t kRecordSearchLimit = 64u << 20;

// The volumes of a spanned set beside the program: the program's folder
// ends with 1 (setup-disk1, disk1); disk n is the folder ending with n,
// its volume the program's name with .EXE or .ZIP.
std::vector<std::string> FindVolumes(const std::string &program, bool exeNames) {
  // Example: "out/setup-disk1/setup.exe" gives folder "out/setup-disk1" and volume "setup.EXE" (or
  // "setup.ZIP"); a path without a separator uses ".".
  size_t slash = LastSeparator(program);
  std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  std::string file = slash == std::string::npos ? program : program.substr(slash + 1);
  size_t dot = file.rfind('.');
  std::string volume =
      (dot == std::string::npos ? file : file.substr(0, dot)) + (exeNames ? ".EXE" : ".ZIP");
  std::vector<std::string> paths;
  // The folder must end in a single 1, so "disk11" or a bare "1" gives no volumes at all.
  if (folder.size() < 2 || folder.back() != '1' ||
      isdigit((unsigned char)folder[folder.size() - 2]))
    return paths;
  std::string stem = folder.substr(0, folder.size() - 1);
  // Disks are tried from 1 upward until a path is missing: "out/setup-disk1/setup.EXE",
  // "out/setup-disk2/setup.EXE", and so on. A gap ends the set there.
  for (unsigned disk = 1;; ++disk) {
    std::string path = stem + std::to_string(disk) + "/" + volume;
    if (access(path.c_str(), F_OK) != 0) break;
    paths.push_back(path);
  }
  return paths;
}

}  // namespace

bool LocateRecordOrSay(const std::string &path, const InputFile &file, SfxFile *sfx) {
  if (LocateRecord(file, sfx)) return true;
  fprintf(stderr, "mksfx: %s: not a self-extractor (no configuration record)\n", path.c_str());
  return false;
}

bool LocateRecord(const InputFile &file, SfxFile *sfx) {
  uint64_t limit = std::min(file.size(), kRecordSearchLimit);
  // The buffer reaches 8 bytes past each chunk, so a marker that straddles two chunks is still
  // found. The i < kReadChunk bound checks each start position only once.
  Bytes b(kReadChunk + 8);
  for (uint64_t at = 0; at < limit; at += kReadChunk) {
    size_t got = file.ReadSome(at, b.data(), b.size());
    // Matching starts from the marker's first byte, and memcmp confirms all 8 bytes. The first hit
    // wins, even without a PE header.
    for (size_t i = 0; i + sizeof(SfxConfigRecord) <= got && i < kReadChunk; ++i) {
      if (b[i] != kRecordMarker[0] || memcmp(&b[i], kRecordMarker, 8) != 0) continue;
      sfx->recordAt = at + i;
      file.ReadAt(sfx->recordAt, &sfx->record, sizeof sfx->record, "configuration record");
      uint8_t dos[64];
      // The 64-byte DOS header must start with "MZ"; its offset 60 holds the offset of the PE
      // headers.
      if (file.ReadSome(0, dos, sizeof dos) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
        sfx->peAt = GetU32(dos + 60);
        uint8_t pe[kPeHeadersSize];
        if (file.ReadSome(sfx->peAt, pe, sizeof pe) == sizeof pe) {
          sfx->havePe = true;
          // Offset 40 of the PE headers is the optional header's entry point address, which --test
          // compares with the record's EntryPoint.
          sfx->headerEntryPoint = GetU32(pe + 40);
        }
      }
      return true;
    }
  }
  return false;
}

const char *const kTextFieldNames[7] = {"folder", "notice",  "start message", "title",
                                        "info",   "command", "arguments"};

TextBlock ReadTexts(const InputFile &file, const SfxConfigRecord &r) {
  TextBlock t;
  // TextOffset 0 means the block is absent; present stays false and there are no problems.
  if (r.TextOffset == 0) return t;
  t.present = true;
  // The block must end exactly at ZipOffset inside the file, and it must not exceed kTextBlockMax,
  // before anything is read.
  if (r.TextOffset > r.ZipOffset || r.ZipOffset - r.TextOffset > kTextBlockMax ||
      r.ZipOffset > file.size()) {
    t.problems.push_back("the text block's offsets are out of bounds");
    return t;
  }
  Bytes block = file.ReadBytes(r.TextOffset, r.ZipOffset - r.TextOffset, "text block");
  // The five texts must be there; the command and its arguments follow
  // them when the block goes on.
  size_t at = 0;
  // Example: "a\0b\0c\0d\0e\0" gives five fields and stops, because at reaches the end.
  // "a\0…e\0run\0args\0" gives all seven.
  for (int i = 0; i < 7 && (i < 5 || at < block.size()); ++i) {
    const uint8_t *end = (const uint8_t *)memchr(&block[0] + at, 0, block.size() - at);
    if (!end && i < 5) {
      t.problems.push_back("the text block holds fewer than five texts");
      return t;
    }
    if (!end) {
      t.problems.push_back(std::string("the ") + kTextFieldNames[i] + " field is not terminated");
      return t;
    }
    size_t length = (size_t)(end - (&block[0] + at));
    t.fields.push_back(std::string((const char *)&block[at], length));
    at += length + 1;
  }
  // The command's length is judged with its name, below.
  const size_t capacity[7] = {kPathSize - 1,      (size_t)-1,        kStartMessageSize - 1,
                              kTitleTextSize - 1, kInfoTextSize - 1, (size_t)-1,
                              kRunArgsSize - 1};
  // A capacity of (size_t)-1 means no limit; the notice is unbounded, and the command's limit is
  // handled elsewhere. Each other limit is one less than its buffer, to leave room for the
  // terminating NUL.
  for (size_t i = 0; i < t.fields.size(); ++i)
    if (t.fields[i].size() > capacity[i])
      t.problems.push_back(std::string("the ") + kTextFieldNames[i] + " text is longer than " +
                           std::to_string(capacity[i]) + " bytes");
  // Six fields means a command was stored but the block ended before its arguments.
  if (t.fields.size() == 6)
    t.problems.push_back("the text block holds a command without its arguments");
  if (t.fields.size() == 7 && at < block.size())
    t.problems.push_back("the text block holds " + Counted(block.size() - at, "byte", "bytes") +
                         " after the command's arguments");
  if (t.fields.size() == 7) {
    const std::string &run = t.fields[5], &args = t.fields[6];
    // An empty command is allowed; only a named command is checked as a name.
    std::string problem = run.empty() ? "" : RunNameProblem(run);
    if (!problem.empty()) t.problems.push_back("the command " + Quoted(run) + ": " + problem);
    if (!IsUtf8(args)) t.problems.push_back("the command's arguments are not UTF-8");
    if (run.empty() && !args.empty())
      t.problems.push_back("the text block holds arguments without a command");
  }
  return t;
}

std::string Quoted(const std::string &text) { return "\"" + Printable(text) + "\""; }

bool OpenSet(const std::string &path, const InputFile &program, const SfxConfigRecord &r,
             SpannedSet *set) {
  // The flag decides both the volumes' extension and whether volume 1 is the program itself.
  bool exeNames = r.Flags & FlagExeVolumes;
  set->paths = FindVolumes(path, exeNames);
  if (set->paths.empty()) {
    fprintf(stderr,
            "mksfx: %s: a spanned set whose volumes are not beside it (the program in a "
            "folder whose name ends with 1, such as setup-disk1, the volume of disk n in "
            "the folder ending with n)\n",
            path.c_str());
    return false;
  }
  for (size_t i = 0; i < set->paths.size(); ++i) {
    set->files.emplace_back(new InputFile(set->paths[i]));
    // With .EXE names volume 1 is the program: its archive starts at the
    // Zip offset.
    uint64_t from = (i == 0 && exeNames) ? r.ZipOffset : 0;
    // This is only a note and does not fail: volume 1 found by name may be a different file from
    // the one given, and its size is the only thing compared.
    if (i == 0 && exeNames && set->files[0]->size() != program.size())
      fprintf(stderr, "mksfx: %s: note: volume 1 is %s, not this file\n", path.c_str(),
              set->paths[0].c_str());
    // Each volume's archive bytes continue the view's offsets where the previous volume ended.
    set->view.Add(*set->files[i], from);
  }
  return true;
}

}  // namespace mksfx
