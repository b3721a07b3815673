#include "tools/mksfx/sfx/examine.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "tools/mksfx/common/files.h"
#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/sfx/build.h"
#include "tools/mksfx/sfx/sfx_file.h"
#include "tools/mksfx/sfx/tester.h"
#include "tools/mksfx/zip/zip_read.h"

namespace mksfx {

namespace {

// The flags in words, each with the option that sets it.  A row matches
// when the flags hold its value within its mask; the start buttons are
// two bits read together.  No line starts with a label of --list's own
// lines ("archive", "self-check"), which scripts look for.
struct FlagWords {
  uint32_t mask;
  uint32_t value;
  const char *words;
};
const uint32_t kButtonBits = FlagStartButtons | FlagStartOkCancel;
const FlagWords kFlagWords[] = {
    {FlagOverwrite, FlagOverwrite, "overwrites files without asking (--overwrite)"},
    {FlagTitle, FlagTitle, "reads the title from the texts (--title)"},
    {FlagEncrypted, FlagEncrypted, "asks for the password (--encrypt)"},
    {FlagUnattended, FlagUnattended, "unzips at once, unattended (--unattended)"},
    {FlagCrcSkipHeaders, FlagCrcSkipHeaders,
     "the self-check leaves out the PE headers (--self-check skip-headers)"},
    {FlagSpanned, FlagSpanned, "spanned over disks (--volume-size)"},
    {FlagExeVolumes, FlagExeVolumes, "volumes named .EXE (--exe-volumes)"},
    {FlagInstallVerb, FlagInstallVerb, "starts its command with the verb Install (--install-verb)"},
    {FlagSetupTitle, FlagSetupTitle, "dialog titled with the title (--setup-title)"},
    {kButtonBits, kButtonBits, "start message with OK and Cancel (--start-buttons ok-cancel)"},
    {kButtonBits, FlagStartButtons, "start message with Yes and No (--start-buttons yes-no)"},
    {kButtonBits, FlagStartOkCancel,
     "bit for OK and Cancel without the one for two buttons: OK only"},
    {FlagNoMarkOfTheWeb, FlagNoMarkOfTheWeb, "files get no Mark of the Web (--no-mark-of-the-web)"},
    {FlagWait, FlagWait, "waits for its command and ends with its exit code (--wait)"},
    {FlagTemp, FlagTemp, "unzips into a private temporary folder, removed afterwards (--temp)"},
    {FlagSilent, FlagSilent, "shows no window at all (--silent)"},
    {FlagProgressOnly, FlagProgressOnly,
     "shows a progress window, no dialog, and unzips at once (--progress-only)"},
    {kBuilderFlags, kBuilderFlags, "set by every build, read by nothing (0x28)"},
};

// One line of words for each flag, the bits no row names last.
std::vector<std::string> FlagLines(uint32_t flags) {
  std::vector<std::string> lines;
  for (const FlagWords &f : kFlagWords)
    if ((flags & f.mask) == f.value && f.value) {
      lines.push_back(f.words);
      flags &= ~f.mask;
    }
  if (flags) lines.push_back("bits the program ignores: " + Hex(flags));
  return lines;
}

const char *MethodName(uint16_t method) {
  return method == kMethodStored ? "Stored" : method == kMethodDeflate ? "Deflate" : "other";
}

std::string DosStamp(uint16_t date, uint16_t time) {
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
           date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace

int ListSelfExtractor(const std::string &path) {
  InputFile file(path);
  SfxFile sfx;
  if (!LocateRecordOrSay(path, file, &sfx)) return kExitDamaged;
  const SfxConfigRecord &r = sfx.record;
  printf("%s: %llu bytes\n", path.c_str(), (unsigned long long)file.size());
  printf("  record        at %s\n", Hex((uint32_t)sfx.recordAt).c_str());
  printf("  entry point   %s (header: %s)\n", Hex(r.EntryPoint).c_str(),
         sfx.havePe ? Hex(sfx.headerEntryPoint).c_str() : "unreadable");
  printf("  complete      %s\n", r.Complete ? "yes" : "no");
  std::string selfCheck =
      r.SelfCrc == 0
          ? "off"
          : ((r.Flags & FlagCrcSkipHeaders) ? "skip-headers, CRC " : "full, CRC ") + Hex(r.SelfCrc);
  printf("  self-check    %s\n", selfCheck.c_str());
  printf("  flags         %s%s\n", Hex(r.Flags).c_str(), r.Flags ? "" : " (none)");
  for (const std::string &line : FlagLines(r.Flags)) printf("                  %s\n", line.c_str());
  if ((r.Flags & FlagWait) || r.WaitSeconds)
    printf("  wait limit    %s\n",
           r.WaitSeconds
               ? (Counted(r.WaitSeconds, "second", "seconds") + " (--wait-timeout)").c_str()
               : "none");
  printf("  total size    %u\n", r.TotalSize);
  printf("  archive       at %s, end record at %s\n", Hex(r.ZipOffset).c_str(),
         Hex(r.EndRecordOffset).c_str());
  TextBlock t = ReadTexts(file, r);
  if (!t.present) {
    printf("  text block    none\n");
  } else {
    printf("  text block    %u bytes at %s\n", r.ZipOffset - r.TextOffset,
           Hex(r.TextOffset).c_str());
    // The texts are in a code page, shown with escapes beyond ASCII; the
    // command and its arguments are UTF-8, shown as text where the output
    // reads UTF-8.
    for (size_t i = 0; i < t.fields.size(); ++i) {
      std::string text =
          i < 5 ? Printable(t.fields[i]) : PrintableText(t.fields[i], OutputTakesUtf8());
      printf("    %-14s\"%s\"\n", kTextFieldNames[i], text.c_str());
    }
    for (const std::string &p : t.problems) printf("    (%s)\n", p.c_str());
  }
  std::vector<LocalEntry> entries;
  if (r.Flags & FlagSpanned) {
    // The entries of a set, from its local headers as the program reads
    // them.
    SpannedSet set;
    if (!OpenSet(path, file, r, &set)) return kExitDamaged;
    printf("  spanned set   %s, %s volumes\n",
           Counted(set.view.VolumeCount(), "disk", "disks").c_str(),
           (r.Flags & FlagExeVolumes) ? ".EXE" : ".ZIP");
    for (size_t i = 0; i < set.paths.size(); ++i)
      printf("    disk %-3zu    %s, %llu bytes\n", i + 1, set.paths[i].c_str(),
             (unsigned long long)set.files[i]->size());
    std::vector<std::string> problems;
    entries = WalkSpannedSet(set.view, &problems);
    for (const std::string &p : problems) fprintf(stderr, "mksfx: %s\n", p.c_str());
    if (!problems.empty()) return kExitDamaged;
  } else {
    ZipInput zip;
    try {
      zip = ReadZipInput(file);
    } catch (const Failure &f) {
      fprintf(stderr, "mksfx: %s\n", f.message.c_str());
      return kExitDamaged;
    }
    for (const ZipInputEntry &entry : zip.entries) {
      const ZipEntry &e = entry.central;
      entries.push_back(LocalEntry{e.name, e.flags, e.method, e.time, e.date, e.crc,
                                   e.compressedSize, e.uncompressedSize, entry.aes,
                                   entry.aesRecord});
    }
  }
  printf("\n  %-7s %10s %10s  %-19s  %-8s  %-9s  %s\n", "Method", "Size", "Packed", "Modified",
         "CRC", "Cipher", "Name");
  // A name flagged UTF-8 is shown as text where the output reads UTF-8;
  // one without the flag is in a code page the archive does not name, and
  // keeps its escapes beyond ASCII.
  bool utf8Output = OutputTakesUtf8();
  for (const LocalEntry &e : entries) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", e.crc);
    printf("  %-7s %10u %10u  %s  %s  %-9s  %s\n", MethodName(e.DataMethod()), e.size, e.packed,
           DosStamp(e.date, e.time).c_str(), crc, CipherName(e).c_str(),
           PrintableText(e.name, utf8Output && (e.flags & kGpUtf8)).c_str());
  }
  printf("  %s\n", Counted(entries.size(), "entry", "entries").c_str());
  return kExitOk;
}

}  // namespace mksfx
