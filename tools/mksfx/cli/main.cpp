// mksfx: makes a self-extractor from a folder or a Zip file, and lists or
// tests one.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "tools/mksfx/cli/config.h"
#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/common/password.h"
#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/pe/manifest.h"
#include "tools/mksfx/pe/stub_image.h"
#include "tools/mksfx/pe/version_info.h"
#include "tools/mksfx/sfx/build.h"
#include "tools/mksfx/sfx/code_page.h"
#include "tools/mksfx/sfx/examine.h"
#include "tools/mksfx/sfx/sfx_file.h"
#include "tools/mksfx/sfx/tester.h"
#include "tools/mksfx/zip/compress_queue.h"
#include "tools/mksfx/zip/deflate.h"
#include "tools/mksfx/zip/zip_format.h"

using namespace mksfx;

namespace {

// The project's version, given by the build.
const char kVersion[] = SFX_VERSION;

// The full help text, written unchanged to standard output by -h or --help, after which Run
// returns success without reading the options that follow; nothing else in this file reads it.
const char kHelp[] =
    "Usage: mksfx [options] -o OUT.exe INPUT\n"
    "       mksfx --list FILE.exe\n"
    "       mksfx --test [--password-file FILE | --password-stdin] FILE.exe\n"
    "\n"
    "Makes a self-extracting Zip file for Windows: the stub, a block of texts\n"
    "and a Zip archive in one program.  INPUT is a folder (its contents become\n"
    "the archive, compressed with Deflate, in name order) or an existing Zip\n"
    "file (its entries are copied as they are, each checked first against its\n"
    "CRC-32 and size, the \".\" parts of their names dropped).  File names\n"
    "beyond ASCII are stored as UTF-8 with the Zip UTF-8 flag; a name that is\n"
    "not UTF-8 is refused.\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE        the self-extractor to write (required)\n"
    "      --stub FILE          use this sfx.exe instead of the built-in one\n"
    "  -l, --level N            Deflate level 1-9 (default 9, the smallest); 0\n"
    "                           stores every file.  A file Deflate does not\n"
    "                           shrink is stored at any level.\n"
    "      --threads N          compress, or check a Zip file's entries, on N\n"
    "                           threads (default: one for each processor); the\n"
    "                           output is the same for any N\n"
    "  -q, --quiet              print nothing on success but warnings (and no\n"
    "                           progress bar; one is drawn on standard error\n"
    "                           for inputs of 8 MiB or more when it is a\n"
    "                           terminal)\n"
    "\n"
    "Texts (given in UTF-8, written in the Windows code page --codepage names,\n"
    "the one the self-extractor shows them in):\n"
    "      --default-folder DIR destination proposed in the dialog (default: the\n"
    "                           temporary folder; \".\" is the program's folder)\n"
    "      --notice TEXT        a notice line kept in the file, not shown\n"
    "      --start-message TEXT a message box shown before the dialog\n"
    "      --title TEXT         caption of the start message (and of the dialog\n"
    "                           with --setup-title)\n"
    "      --info TEXT          the text shown for the -info switch\n"
    "      --no-text            write no text block at all\n"
    "      --codepage N         the code page of the texts: 1252 (default, Western\n"
    "                           Europe), 1250-1258, 874, 932 (Japanese), 936,\n"
    "                           949, 950, 437 or 850.  A character it cannot hold\n"
    "                           is refused (exit 3), never replaced by a look-alike.\n"
    "                           The program shows the texts right where Windows\n"
    "                           uses that code page.\n"
    "\n"
    "Behaviour of the self-extractor:\n"
    "      --overwrite          start with \"overwrite without prompting\" on\n"
    "      --unattended         extract at once, without the dialog's Unzip\n"
    "                           (the -noauto switch still turns it off)\n"
    "      --start-buttons B    buttons of the start message: ok (default),\n"
    "                           yes-no or ok-cancel (No or Cancel ends the program)\n"
    "      --setup-title        title the dialog with --title, or \"Setup\"\n"
    "      --run PATH           open this file of the archive once it is unzipped:\n"
    "                           its name in the archive, relative to the\n"
    "                           destination (setup.exe, bin/setup.exe); a program\n"
    "                           is started, a document opened with its program.\n"
    "                           Kept in UTF-8, not in the --codepage.\n"
    "      --run-args TEXT      the arguments --run's file is started with (UTF-8,\n"
    "                           at most 256 bytes)\n"
    "      --wait               wait for --run's program, and whatever it starts,\n"
    "                           and end with its exit code\n"
    "      --temp               unzip into a new folder of the program's own in\n"
    "                           the temporary folder, run --run's program, wait for\n"
    "                           it and remove the folder (implies --wait,\n"
    "                           --unattended and --progress-only; no\n"
    "                           --default-folder)\n"
    "      --progress-only      show no dialog: unzip at once in a small window of\n"
    "                           the title, the progress meter and Cancel (the\n"
    "                           -noauto switch still asks for the dialog)\n"
    "      --dialog             with --temp: show the full dialog, not the\n"
    "                           progress window\n"
    "      --wait-timeout SECONDS\n"
    "                           with --wait or --temp: wait at most this long\n"
    "                           (1 to 4294967); then end with the command's\n"
    "                           exit code if it has ended, else 84, leaving a\n"
    "                           --temp folder that is still in use\n"
    "      --silent             show no window at all: no dialog, meter or message\n"
    "                           box; the exit code alone tells how it ended\n"
    "      --install-verb       start a command run after unzipping with the\n"
    "                           shell verb \"Install\"\n"
    "      --no-mark-of-the-web files unzipped from a downloaded program do not\n"
    "                           get its Internet zone (by default they do, so\n"
    "                           Windows keeps warning before opening them)\n"
    "      --exe-volumes        volumes of a spanned archive are named .EXE\n"
    "                           (see Spanned sets)\n"
    "      --self-check MODE    CRC self-check at start-up: skip-headers (default:\n"
    "                           everything but the PE headers, so a signing tool\n"
    "                           may change them), full (from the first byte), off\n"
    "      --flags HEX          also set these raw flag bits\n"
    "      --incomplete         mark the file incomplete (for tests: it refuses to run)\n"
    "\n"
    "What Windows shows for the program (its resources):\n"
    "      --execution-level L  the rights it asks for: asInvoker (those of\n"
    "                           whoever starts it), highestAvailable or\n"
    "                           requireAdministrator (the UAC prompt at start).\n"
    "                           Default: the level --run's program asks for in\n"
    "                           its manifest where it asks for more, so that the\n"
    "                           wait follows it; else asInvoker\n"
    "      --icon FILE.ico      its icon: every image of FILE.ico\n"
    "      --product-name TEXT, --product-version VERSION, --file-version VERSION,\n"
    "      --company TEXT, --description TEXT, --copyright TEXT,\n"
    "      --original-filename NAME\n"
    "                           its version information (Properties, the UAC\n"
    "                           prompt, Task Manager), in US English; a VERSION\n"
    "                           is one to four numbers 0-65535 with dots (1.2.0.7).\n"
    "                           Texts are UTF-8, at most 1000 characters.\n"
    "\n"
    "Spanned sets (an archive cut into volumes, one per removable disk):\n"
    "      --volume-size SIZE   cut the archive into volumes that fit disks of\n"
    "                           SIZE bytes (a number, with k or m for KiB or MiB,\n"
    "                           or \"floppy\" for the 1457664 bytes of a 1.44 MB\n"
    "                           disk).  With -o dist/setup.exe it writes the\n"
    "                           folders dist/setup-disk1, -disk2, ..., each with\n"
    "                           its volume and a file .windows-label holding the\n"
    "                           label the disk must carry (\"PKBACK# 001\", ...).\n"
    "                           Disk 1 holds the program setup.EXE; the volumes\n"
    "                           are setup.ZIP, the first beside the program, or\n"
    "                           with --exe-volumes setup.EXE, the program itself\n"
    "                           being volume 1.  At most 999 disks.\n"
    "\n"
    "Encryption:\n"
    "      --encrypt            encrypt every file, with AES-256 unless\n"
    "                           --encryption says otherwise.  Names, sizes and\n"
    "                           the list of files stay readable.\n"
    "      --encryption CIPHER  the cipher of --encrypt: aes256 (default), aes192,\n"
    "                           aes128, or zipcrypto, the traditional Zip cipher,\n"
    "                           for old unzippers only.\n"
    "                           WARNING: this cipher is weak; it keeps out the\n"
    "                           casual reader, not an attacker.\n"
    "      --password-file FILE the password is the first line of FILE\n"
    "      --password-stdin     the password is the first line of standard input\n"
    "                           (without either, it is asked for at the terminal;\n"
    "                           it is never taken from the command line)\n"
    "\n"
    "Reading a self-extractor:\n"
    "      --list FILE.exe      show its settings, texts and entries\n"
    "      --test FILE.exe      check its self-check CRC, its records and every\n"
    "                           entry's CRC (the password options apply)\n"
    "                           For a spanned set give the program on disk 1\n"
    "                           (setup-disk1/setup.EXE): the other disks are read\n"
    "                           from the folders beside it.\n"
    "\n"
    "Settings file:\n"
    "      --config FILE        read build settings from FILE, one \"key = value\"\n"
    "                           a line, the keys being the long options above\n"
    "                           (input = FOLDER gives the input); options on the\n"
    "                           command line take precedence.  See docs/mksfx.md.\n"
    "\n"
    "  -h, --help               this text\n"
    "      --version            the version, and the built-in stub's size and CRC-32\n"
    "\n"
    "Entry times are the files' modification times in local time (TZ); when\n"
    "SOURCE_DATE_EPOCH is set, every entry gets that time (UTC), so the same\n"
    "inputs give the same bytes.\n"
    "\n"
    "Examples:\n"
    "  mksfx --title \"Demo Setup\" --default-folder 'C:\\Demo' \\\n"
    "        --start-message \"Install the demo?\" --start-buttons yes-no \\\n"
    "        -o demo.exe demo/\n"
    "  mksfx --config demo.conf                # the same build, kept in a file\n"
    "  mksfx --volume-size floppy -o dist/demo.exe demo/   # a set of disks\n"
    "  mksfx --test demo.exe\n"
    "Sign after building, never before: osslsigncode sign ... -in demo.exe\n"
    "-out demo-signed.exe (the default self-check leaves the headers out).\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  --test found damage; --list or --test: not a self-extractor\n"
    "  2  bad command line (or password)\n"
    "  3  the input cannot go into a self-extractor or is damaged: Zip64, a\n"
    "     method other than stored or Deflate, a name over 200 bytes or one\n"
    "     Windows refuses or would change (a part ending in a dot or a space,\n"
    "     a backslash in a file name), a file name that is not UTF-8 or a\n"
    "     Zip entry flagged UTF-8 whose name is not, two names Windows takes\n"
    "     for one file\n"
    "     (they differ only in case) or a file where a folder of that name is,\n"
    "     a Zip entry whose data does not decode to its CRC-32 and size,\n"
    "     a data descriptor without signature, a cipher other than AES and the\n"
    "     traditional one, texts over 1256 bytes or with a character the\n"
    "     --codepage cannot hold, sizes adding up to over\n"
    "     4 GiB, output over 2 GiB, a volume size too small or a set of more\n"
    "     than 999 disks, an --icon file that is not a well-formed icon\n"
    "  4  a file could not be read or written, or there is no stub\n"
    "  130  interrupted by Ctrl-C (SIGINT): mksfx removes what it was writing and\n"
    "     ends by the signal, which the shell reports so\n"
    "  143  ended by SIGTERM, the same way\n"
    "No output file is left behind on failure or interruption.\n";

// Every id starts at 256 and up, so none can equal the short option characters 'o', 'l', 'q' and
// 'h' or the ':' that getopt_long returns for a missing value. Run treats the span
// kOptDefaultFolder to kOptInfo, and the span kOptCompany to kOptProductVersion, as options
// carrying text, so new ids must not be placed inside either span unless they carry text too.
enum OptionId {
  kOptStub = 256,
  kOptDefaultFolder,
  kOptNotice,
  kOptStartMessage,
  kOptTitle,
  kOptInfo,
  kOptNoText,
  kOptCodePage,
  kOptOverwrite,
  kOptUnattended,
  kOptStartButtons,
  kOptSetupTitle,
  kOptInstallVerb,
  kOptRun,
  kOptRunArgs,
  kOptWait,
  kOptTemp,
  kOptSilent,
  kOptProgressOnly,
  kOptDialog,
  kOptWaitTimeout,
  kOptNoMarkOfTheWeb,
  kOptExeVolumes,
  kOptVolumeSize,
  kOptSelfCheck,
  kOptFlags,
  kOptIncomplete,
  kOptEncrypt,
  kOptEncryption,
  kOptPasswordFile,
  kOptPasswordStdin,
  kOptList,
  kOptTest,
  kOptVersion,
  kOptConfig,
  kOptExecutionLevel,
  kOptIcon,
  kOptThreads,
  // The version texts, in the order of VersionText.
  kOptCompany,
  kOptDescription,
  kOptFileVersion,
  kOptCopyright,
  kOptOriginalFilename,
  kOptProductName,
  kOptProductVersion,
};
// This compares only the length of the two spans. SetVersionText casts id - kOptCompany straight
// to a VersionText, so each option in the span must also stand at the same place as its
// VersionText member, which this check does not prove.
static_assert(kOptProductVersion - kOptCompany == kProductVersion - kCompanyName,
              "the version text options follow VersionText");

// The table for both getopt_long passes and for OptionName; with a null flag pointer getopt_long
// returns val itself, and the all-zero entry ends the table. A config key is accepted only if it
// names an entry here, since its "--key=value" form is parsed by the same table.
const struct option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"stub", required_argument, nullptr, kOptStub},
    {"level", required_argument, nullptr, 'l'},
    {"threads", required_argument, nullptr, kOptThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"default-folder", required_argument, nullptr, kOptDefaultFolder},
    {"notice", required_argument, nullptr, kOptNotice},
    {"start-message", required_argument, nullptr, kOptStartMessage},
    {"title", required_argument, nullptr, kOptTitle},
    {"info", required_argument, nullptr, kOptInfo},
    {"no-text", no_argument, nullptr, kOptNoText},
    {"codepage", required_argument, nullptr, kOptCodePage},
    {"overwrite", no_argument, nullptr, kOptOverwrite},
    {"unattended", no_argument, nullptr, kOptUnattended},
    {"start-buttons", required_argument, nullptr, kOptStartButtons},
    {"setup-title", no_argument, nullptr, kOptSetupTitle},
    {"install-verb", no_argument, nullptr, kOptInstallVerb},
    {"run", required_argument, nullptr, kOptRun},
    {"run-args", required_argument, nullptr, kOptRunArgs},
    {"wait", no_argument, nullptr, kOptWait},
    {"temp", no_argument, nullptr, kOptTemp},
    {"silent", no_argument, nullptr, kOptSilent},
    {"progress-only", no_argument, nullptr, kOptProgressOnly},
    {"dialog", no_argument, nullptr, kOptDialog},
    {"wait-timeout", required_argument, nullptr, kOptWaitTimeout},
    {"no-mark-of-the-web", no_argument, nullptr, kOptNoMarkOfTheWeb},
    {"exe-volumes", no_argument, nullptr, kOptExeVolumes},
    {"volume-size", required_argument, nullptr, kOptVolumeSize},
    {"self-check", required_argument, nullptr, kOptSelfCheck},
    {"flags", required_argument, nullptr, kOptFlags},
    {"incomplete", no_argument, nullptr, kOptIncomplete},
    {"encrypt", no_argument, nullptr, kOptEncrypt},
    {"encryption", required_argument, nullptr, kOptEncryption},
    {"password-file", required_argument, nullptr, kOptPasswordFile},
    {"password-stdin", no_argument, nullptr, kOptPasswordStdin},
    {"list", no_argument, nullptr, kOptList},
    {"test", no_argument, nullptr, kOptTest},
    {"execution-level", required_argument, nullptr, kOptExecutionLevel},
    {"icon", required_argument, nullptr, kOptIcon},
    {"company", required_argument, nullptr, kOptCompany},
    {"description", required_argument, nullptr, kOptDescription},
    {"file-version", required_argument, nullptr, kOptFileVersion},
    {"copyright", required_argument, nullptr, kOptCopyright},
    {"original-filename", required_argument, nullptr, kOptOriginalFilename},
    {"product-name", required_argument, nullptr, kOptProductName},
    {"product-version", required_argument, nullptr, kOptProductVersion},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {"config", required_argument, nullptr, kOptConfig},
    {nullptr, 0, nullptr, 0},
};

// The version, and which stub a self-extractor built now starts with: its
// size and CRC-32 tell it from any other build's.
void PrintVersion() {
  // kVersion comes from the build, so two builds of the same sources print the same line here; the
  // stub line that follows is what tells them apart.
  printf("mksfx %s (Quarvo Self-Extractor)\n", kVersion);
  // A size of zero means no stub was built in, and a build then needs --stub. The CRC-32 is taken
  // over the whole embedded stub, starting from 0.
  if (EmbeddedStubSize)
    printf("built-in stub: sfx.exe, %zu bytes, CRC-32 %s\n", EmbeddedStubSize,
           Hex(Crc32(0, EmbeddedStub, EmbeddedStubSize)).c_str());
  else
    printf("built-in stub: none (give --stub FILE)\n");
}

// The message gets the --help hint appended and is raised through Fail with the usage exit code.
// The Failure is caught by the option loop in Run, which puts the FILE:LINE of a config setting in
// front, and then by main, which prints it.
[[noreturn]] void Usage(const std::string &message) {
  Fail(kExitUsage, message + " (mksfx --help shows the options)");
}

// A number in base up to max; expected says what to give instead.
uint32_t ParseNumber(const char *text, int base, uint32_t max, const char *what,
                     const char *expected) {
  // end receives where strtoull stopped. errno is cleared first so that an old ERANGE cannot
  // reject a good value.
  char *end;
  errno = 0;
  unsigned long long v = strtoull(text, &end, base);
  // Rejects an empty text, trailing characters ("9x" stops at 'x'), overflow, values above max,
  // and a leading '-', which strtoull would otherwise negate and wrap. strtoull skips leading
  // blanks, so " 5" passes as 5. With base 16, a "0x" prefix is accepted as well.
  if (!*text || *end || errno || v > max || text[0] == '-')
    Usage(std::string(what) + ": not a valid value: " + text + "; give " + expected);
  // The cast cannot lose bits, because v was checked against max, and max is itself a uint32_t.
  return (uint32_t)v;
}

// The names must match exactly, and are case-sensitive: "AES256" is refused.
Cipher ParseCipher(const std::string &text) {
  const struct {
    const char *name;
    Cipher cipher;
  } kCiphers[] = {{"aes256", Cipher::Aes256},
                  {"aes192", Cipher::Aes192},
                  {"aes128", Cipher::Aes128},
                  {"zipcrypto", Cipher::ZipCrypto}};
  for (const auto &c : kCiphers)
    if (text == c.name) return c.cipher;
  // Usage never returns, so the function needs no return after the loop.
  Usage("--encryption: aes256, aes192, aes128 or zipcrypto, not " + text);
}

// A volume size: bytes, KiB with k, MiB with m, or a 1.44 MB disk.
uint32_t ParseVolumeSize(const std::string &text) {
  // Exactly this word gives the disk size. Any other text is a number with at most one unit
  // letter.
  const uint32_t kFloppy = 1457664;  // 2847 clusters of 512 bytes
  if (text == "floppy") return kFloppy;
  std::string digits = text;
  uint32_t unit = 1;
  // Only the last character is taken as a unit. "5km" ends in 'm', leaving "5k", which ParseNumber
  // then refuses for its trailing 'k'.
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) unit = 1024;
  if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) unit = 1024 * 1024;
  if (unit != 1) digits.pop_back();
  // The maximum is kMaxFileSize divided by the unit, rounded down, so value * unit on return can
  // never go past kMaxFileSize or overflow. For example, "1440k" gives value 1440 and returns
  // 1474560. A bare "k" leaves an empty text, which is refused.
  uint32_t value = ParseNumber(digits.c_str(), 10, (uint32_t)(kMaxFileSize / unit), "--volume-size",
                               "bytes up to 2 GiB, with k or m for KiB or MiB, or floppy");
  // ParseNumber lets 0 through, so a zero size is refused here: "0m" gives 0.
  if (value == 0) Usage("--volume-size: give a size above 0");
  return value * unit;
}

// The long name of an option, for messages.
std::string OptionName(int id) {
  // This is a linear search of the option table, and the null-named terminator is skipped. If an
  // id has no long entry, the generic text is returned, so a message still reads sensibly.
  for (const struct option &o : kOptions)
    if (o.name && o.val == id) return std::string("--") + o.name;
  return "an option";
}

// A text of the version information: UTF-8 that Windows can show whole; the
// two version numbers also in the form the fixed file information takes.
void SetVersionText(VersionInfo &version, int id, const std::string &text) {
  // The option's name is looked up before any check, so every message names the option as the user
  // wrote it.
  std::string option = OptionName(id);
  // This depends on the option ids kOptCompany to kOptProductVersion following the VersionText
  // order.
  VersionText which = (VersionText)(id - kOptCompany);
  std::u16string wide;
  // The text must convert from UTF-8. The converted form is kept only to count its length, while
  // the UTF-8 text itself is what gets stored.
  if (!Utf8ToUtf16(text, &wide) || text.find('\0') != std::string::npos)
    Usage(option + ": not UTF-8 text");
  // The limit counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
  // as two.
  if (wide.size() > kMaxVersionText)
    Usage(option + ": " + std::to_string(wide.size()) + " characters; give at most " +
          std::to_string(kMaxVersionText));
  uint16_t parts[4];
  // Only the two version numbers are checked for form, one to four dotted parts. parts is used
  // only for that check and then dropped.
  if ((which == kFileVersion || which == kProductVersion) && !ParseVersionNumber(text, parts))
    Usage(option + ": not a version number: \"" + text +
          "\"; give one to four numbers 0-65535 separated by dots, such as 1.2.0.7");
  // A repeated option replaces the earlier text. given marks the text as set even when it is
  // empty.
  version.text[which] = text;
  version.given[which] = true;
}

// Texts are UTF-8.  Where the system hands the program its command line
// in another code page (mksfx.exe on most Windows), a text beyond ASCII
// has been converted already, perhaps by best fit into a look-alike, and
// cannot be trusted: it is taken from a settings file instead, which is
// read as the bytes it holds.
void CheckCommandLineText(int id, const char *text) {
  // This is called only for options from the command line, never for settings from a file. Pure
  // ASCII passes on every system, because no code page conversion changes it.
  if (SystemTextIsUtf8() || IsAscii(text)) return;
  Usage(OptionName(id) +
        ": a text beyond ASCII on the command line, which this Windows hands mksfx.exe in its "
        "ANSI code page; give it in a settings file (--config FILE), which is read as UTF-8");
}

// The name of the command run after unzipping, given with "/" or "\\"
// between its parts, as the archive stores it: with "/".
std::string RunName(const std::string &given) {
  // The conversion is done before the check, so RunNameProblem only ever sees "/" separators. For
  // example, "bin\setup.exe" becomes "bin/setup.exe".
  std::string name = given;
  for (char &c : name)
    if (c == '\\') c = '/';
  std::string problem = RunNameProblem(name);
  // An empty problem text means the name is accepted. The message quotes the name as given, not as
  // converted.
  if (!problem.empty()) Usage("--run: " + Quoted(given) + ": " + problem);
  return name;
}

// The options about the command: whether the archive holds it is known
// only once its entries are read.
void CheckRunOptions(const BuildSettings &build) {
  // This runs only after every option has been parsed, so the order of options cannot matter.
  // Whether the archive really holds the command is checked later, once its entries are known.
  bool run = !build.text.run.empty();
  if (!run && !build.text.runArgs.empty()) Usage("--run-args needs --run");
  if (!run && build.wait) Usage("--wait needs --run: there is nothing else to wait for");
  if (!run && build.temp)
    Usage("--temp needs --run: files unzipped into it are removed once the command has ended");
  // A waitSeconds of zero means no timeout was given, since Run refuses an explicit 0.
  if (build.waitSeconds && !build.wait && !build.temp)
    Usage("--wait-timeout needs --wait or --temp: it limits their wait for the command");
  // The command's name is stored in the text block, so --run cannot work without that block.
  if (run && !build.writeText) Usage("--no-text leaves no room for --run, kept in the text block");
  if (build.temp && !build.text.folder.empty())
    Usage("--temp unzips into a folder of its own: give no --default-folder with it");
}

// The look of the run: the progress window, which --temp shows unless
// --dialog asks for the full dialog.
void CheckLookOptions(const BuildSettings &build) {
  // The two options ask for opposite windows. --dialog only makes sense as an exception to what
  // --temp shows.
  if (build.dialog && build.progressOnly) Usage("give --progress-only or --dialog, not both");
  if (build.dialog && !build.temp)
    Usage("--dialog goes with --temp: without it the program shows its dialog anyway");
}

// The leading ':' makes getopt_long return ':' for a missing value and '?' for an unknown option,
// so Run can report the two differently; opterr = 0 then keeps getopt from printing messages of
// its own. -o and -l take a value, and -q and -h take none.
const char kShortOptions[] = ":o:l:qh";

// The arguments with the settings of --config FILE put in front, so that
// the command line's own options take their place; lines receives where
// each of those settings stands in the file.
std::vector<std::string> WithConfig(int argc, char **argv, std::vector<std::string> *lines) {
  // These two values are the only things this first pass keeps. Every other option is checked in
  // the second pass, in Run.
  std::string config;
  bool passwordGiven = false;
  int opt;
  opterr = 0;
  // This pass scans the real command line only to find --config and any password option. An
  // unknown option is ignored here, and reported by the second pass instead.
  while ((opt = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1) {
    if (opt == kOptConfig) {
      // Only one settings file is allowed, since the file's lines would otherwise need two
      // sources.
      if (!config.empty()) Usage("give --config once");
      config = optarg;
    }
    // This is recorded so the file's password option can be dropped below. Run refuses two
    // password options, so without this step a file naming one and a command line naming another
    // would always fail.
    if (opt == kOptPasswordFile || opt == kOptPasswordStdin) passwordGiven = true;
  }
  // Once the scan ends, optind is where the operands start. If it equals argc, the command line
  // gave no input.
  int firstInput = optind;
  // Run parses a new argv array, so any scan state left over from this pass must not carry over
  // into it.
  optind = 0;  // the next getopt_long starts afresh
  std::vector<std::string> args(argv, argv + argc);
  if (config.empty()) return args;
  ConfigArguments settings = ReadConfig(config);
  std::vector<std::string> options;
  // Each setting arrives as a single "--key=value" or "--key" argument, so each one makes
  // getopt_long return once. That one-to-one match is why the line list can be indexed by Run's
  // count of parsed options.
  for (size_t i = 0; i < settings.options.size(); ++i) {
    const std::string &o = settings.options[i];
    bool password = o.compare(0, 16, "--password-file=") == 0 || o == "--password-stdin";
    // A dropped setting adds no line either, which keeps options and lines aligned.
    if (password && passwordGiven) continue;
    options.push_back(o);
    lines->push_back(settings.lines[i]);
  }
  // The settings go right after the program name, ahead of the command line's own options. Any
  // setting stored by plain assignment (-o, --title, --level) is therefore replaced by the command
  // line's value, because that is parsed later.
  args.insert(args.begin() + 1, options.begin(), options.end());
  // The file's input is used only when the command line gives none. If both are given, the command
  // line's input wins, and the file's is not added as a second operand.
  if (!settings.input.empty() && firstInput == argc) args.push_back(settings.input);
  return args;
}

// Runs one command: it validates every option, then either lists or tests a self-extractor, or
// builds one. It returns an exit code, or reports failure through Failure.
int Run(int argc, char **argv) {
  std::vector<std::string> configLines;
  // configLines receives the FILE:LINE of each setting, in the same order as the first options
  // getopt_long will return.
  std::vector<std::string> args = WithConfig(argc, argv, &configLines);
  std::vector<char *> pointers;
  // The pointers point into the strings held by args, which lives until Run returns. args must not
  // change size after this point, or they would dangle.
  for (std::string &a : args) pointers.push_back(&a[0]);
  // The trailing null matches a real argv, where argv[argc] is null.
  pointers.push_back(nullptr);
  argc = (int)args.size();
  argv = pointers.data();

  BuildSettings build;
  ExamineSettings examine;
  bool list = false, test = false;
  // These are only recorded during the loop. The combinations they take part in are checked after
  // every option has been seen.
  bool encrypt = false, passwordOption = false, cipherOption = false, textOption = false;
  bool config = false;
  int opt;
  opterr = 0;
  // The settings of the file come first: a bad one is named by its line.
  for (size_t parsed = 0; (opt = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;
       ++parsed) {
    // Each option is handled in its own try block, so that a failure from a file setting can have
    // its line put in front of it before the failure goes on.
    try {
      // These options carry free text: the five texts from --default-folder to --info, the command
      // and its arguments, and the version texts.
      bool text = (opt >= kOptDefaultFolder && opt <= kOptInfo) || opt == kOptRun ||
                  opt == kOptRunArgs || (opt >= kOptCompany && opt <= kOptProductVersion);
      // parsed counts the options returned so far. With three file settings, options 0 to 2 come
      // from the file and are read as UTF-8, and the command line starts at 3.
      if (text && parsed >= configLines.size()) CheckCommandLineText(opt, optarg);
      switch (opt) {
        case 'o':
          build.output = optarg;
          break;
        case kOptStub:
          build.stubPath = optarg;
          break;
        case 'l':
          // ParseNumber allows 0, which stores every file.
          build.level = (int)ParseNumber(optarg, 10, kMaxLevel, "--level", "0 to 9");
          break;
        case kOptThreads:
          // The limit is kMaxThreads. 0 passes ParseNumber, so it is refused on the next line.
          build.threads = ParseNumber(optarg, 10, kMaxThreads, "--threads", "1 to 64");
          if (build.threads == 0) Usage("--threads: give 1 to 64");
          break;
        case 'q':
          // The same switch silences both the build and --list or --test.
          build.quiet = examine.quiet = true;
          break;
        case kOptDefaultFolder:
          // textOption lets Run refuse these texts together with --no-text. --run and --run-args
          // are checked by CheckRunOptions instead.
          build.text.folder = optarg, textOption = true;
          break;
        case kOptNotice:
          build.text.notice = optarg, textOption = true;
          break;
        case kOptStartMessage:
          build.text.startMessage = optarg, textOption = true;
          break;
        case kOptTitle:
          build.text.title = optarg;
          // titleSet is true even for an empty title, so an empty caption counts as given.
          build.text.titleSet = textOption = true;
          break;
        case kOptInfo:
          build.text.info = optarg, textOption = true;
          break;
        case kOptNoText:
          build.writeText = false;
          break;
        case kOptCodePage:
          // Any number up to 65535 is parsed first. Whether mksfx can convert to it is decided on
          // the next line.
          build.text.codePage = ParseNumber(optarg, 10, 65535, "--codepage", kKnownCodePages);
          if (!IsKnownCodePage(build.text.codePage))
            Usage(std::string("--codepage: not a code page mksfx converts to: ") + optarg +
                  "; give one of " + kKnownCodePages);
          break;
        case kOptOverwrite:
          build.overwrite = true;
          break;
        case kOptUnattended:
          build.unattended = true;
          break;
        case kOptStartButtons:
          // The choices must match exactly, and are case-sensitive.
          if (!strcmp(optarg, "ok"))
            build.startButtons = StartButtons::Ok;
          else if (!strcmp(optarg, "yes-no"))
            build.startButtons = StartButtons::YesNo;
          else if (!strcmp(optarg, "ok-cancel"))
            build.startButtons = StartButtons::OkCancel;
          else
            Usage(std::string("--start-buttons: ok, yes-no or ok-cancel, not ") + optarg);
          break;
        case kOptSetupTitle:
          build.setupTitle = true;
          break;
        case kOptInstallVerb:
          build.installVerb = true;
          break;
        case kOptRun:
          // The name is checked and converted to "/" form as soon as it is parsed.
          build.text.run = RunName(optarg);
          break;
        case kOptRunArgs:
          build.text.runArgs = optarg;
          // The arguments are kept as UTF-8, not in the --codepage, so only their UTF-8 form is
          // checked.
          if (!IsUtf8(build.text.runArgs)) Usage("--run-args: not UTF-8 text");
          // The limit counts bytes, not characters. A text beyond ASCII therefore reaches it
          // sooner.
          if (build.text.runArgs.size() > kRunArgsSize - 1)
            Usage("--run-args: " + std::to_string(build.text.runArgs.size()) +
                  " bytes; give at most " + std::to_string(kRunArgsSize - 1));
          break;
        case kOptWait:
          build.wait = true;
          break;
        case kOptTemp:
          build.temp = true;
          break;
        case kOptSilent:
          build.silent = true;
          break;
        case kOptProgressOnly:
          build.progressOnly = true;
          break;
        case kOptDialog:
          build.dialog = true;
          break;
        case kOptWaitTimeout:
          // The value is bounded by kMaxWaitSeconds.
          build.waitSeconds = ParseNumber(optarg, 10, kMaxWaitSeconds, "--wait-timeout",
                                          "seconds, 1 to 4294967 (49 days)");
          // Zero is the value that stands for "no limit" elsewhere, so an explicit 0 is refused
          // rather than taken to mean that.
          if (build.waitSeconds == 0)
            Usage("--wait-timeout: give 1 second or more; without it the wait has no limit");
          break;
        case kOptNoMarkOfTheWeb:
          build.noMarkOfTheWeb = true;
          break;
        case kOptExeVolumes:
          build.exeVolumes = true;
          break;
        case kOptVolumeSize:
          // A repeated --volume-size replaces the earlier one.
          build.volumeSize = ParseVolumeSize(optarg);
          break;
        case kOptSelfCheck:
          if (!strcmp(optarg, "off"))
            build.selfCheck = SelfCheckMode::Off;
          else if (!strcmp(optarg, "full"))
            build.selfCheck = SelfCheckMode::Full;
          else if (!strcmp(optarg, "skip-headers"))
            build.selfCheck = SelfCheckMode::SkipHeaders;
          else
            Usage(std::string("--self-check: off, full or skip-headers, not ") + optarg);
          break;
        case kOptFlags:
          // Repeated --flags accumulate rather than replace: "--flags 1 --flags 4" sets 5. The
          // value is read in base 16, so "ff" and "0xff" give the same bits.
          build.extraFlags |=
              ParseNumber(optarg, 16, 0xFFFFFFFF, "--flags", "a hexadecimal number");
          break;
        case kOptIncomplete:
          build.incomplete = true;
          break;
        case kOptExecutionLevel:
          // The option's text is stored only after it passes this check.
          if (!IsExecutionLevel(optarg))
            Usage(std::string("--execution-level: asInvoker, highestAvailable or "
                              "requireAdministrator, not ") +
                  optarg);
          build.resources.executionLevel = optarg;
          break;
        case kOptIcon:
          // Only the path is kept here. The icon file is not opened while options are parsed.
          build.resources.iconPath = optarg;
          break;
        case kOptCompany:
        case kOptDescription:
        case kOptFileVersion:
        case kOptCopyright:
        case kOptOriginalFilename:
        case kOptProductName:
        case kOptProductVersion:
          // The seven version options share one handler, which works out the text from opt.
          SetVersionText(build.resources.version, opt, optarg);
          break;
        case kOptEncrypt:
          // The password is read only after every option has been checked, and only if this switch
          // was given.
          encrypt = true;
          break;
        case kOptEncryption:
          build.cipher = ParseCipher(optarg);
          cipherOption = true;
          break;
        case kOptPasswordFile:
          // A second password option is refused. A password option from the file was already
          // dropped in WithConfig if the command line named one, so it never reaches this check.
          if (passwordOption) Usage("give the password one way only");
          examine.passwordSource = PasswordSource::File;
          examine.passwordFile = optarg;
          passwordOption = true;
          break;
        case kOptPasswordStdin:
          if (passwordOption) Usage("give the password one way only");
          examine.passwordSource = PasswordSource::Stdin;
          passwordOption = true;
          break;
        case kOptConfig:
          // --config is still present among the rebuilt arguments, so this records it for the
          // check against --list and --test.
          config = true;
          break;
        case kOptList:
          list = true;
          break;
        case kOptTest:
          test = true;
          break;
        case 'h':
          // Help ends the run at once. Options before it have already been checked, and those
          // after it are never read.
          fputs(kHelp, stdout);
          return kExitOk;
        case kOptVersion:
          PrintVersion();
          return kExitOk;
        // argv[optind - 1] is the option that lacks its value, such as a trailing "--title".
        case ':':
          Usage(std::string(argv[optind - 1]) + " needs a value");
        default:
          // An optopt of 0 or of 256 and up holds no single character, so the whole argument is
          // named instead. Otherwise the short option's letter is named.
          if (optopt >= 256 || optopt == 0)
            Usage(std::string("unknown option ") + argv[optind - 1]);
          Usage(std::string("unknown option -") + (char)optopt);
      }
    } catch (Failure &f) {
      // The message is changed on the caught object itself, and the bare throw sends that same
      // object on, so main prints it with the line in front.
      if (parsed < configLines.size()) f.message = configLines[parsed] + ": " + f.message;
      throw;
    }
  }

  // Listing and testing only read a file. Of the build options, only the output and the settings
  // file are refused with them.
  if (list || test) {
    if (list && test) Usage("give --list or --test, not both");
    if (config) Usage("--config holds build settings; it does not go with --list or --test");
    // The command must give exactly one operand, the self-extractor, and no -o.
    if (optind + 1 != argc || !build.output.empty())
      Usage("--list and --test read one self-extractor and write nothing");
    if (list) return ListSelfExtractor(argv[optind]);
    return TestSelfExtractor(argv[optind], examine);
  }

  // The order of these checks decides which error is reported when several apply: output first,
  // then input, then the conflicts between options.
  if (build.output.empty()) Usage("no output file: give -o OUT.exe");
  if (optind == argc) Usage("no input: give a folder or a Zip file");
  if (optind + 1 < argc) Usage("give one input, a folder or a Zip file");
  build.input = argv[optind];
  // textOption covers the texts from --default-folder to --info. The command is covered by
  // CheckRunOptions.
  if (!build.writeText && textOption) Usage("--no-text leaves no room for the texts given");
  CheckRunOptions(build);
  CheckLookOptions(build);
  // These two are checked only for a build, because --test uses a password option without
  // --encrypt.
  if (passwordOption && !encrypt) Usage("a password option needs --encrypt");
  if (cipherOption && !encrypt) Usage("--encryption needs --encrypt");

  // An empty SOURCE_DATE_EPOCH counts as unset, and the files' own times are used.
  const char *epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    // Seconds are read in base 10 and must fit in 32 bits. A bad value is refused as a usage
    // error.
    build.fixedTime = (time_t)ParseNumber(epoch, 10, 0xFFFFFFFF, "SOURCE_DATE_EPOCH",
                                          "seconds since 1970, or leave it unset");
    build.haveFixedTime = true;
  }

  std::string password;
  if (encrypt) {
    // The password is asked for only now, after the command line has passed every check, so a bad
    // command line never prompts. build.password points to this local, which outlives
    // BuildSelfExtractor.
    password = GetPassword(examine.passwordSource, examine.passwordFile, true);
    build.password = &password;
  }
  // The password is wiped on both paths: after a failed build before the failure goes on, and
  // after a successful one.
  try {
    BuildSelfExtractor(build);
  } catch (...) {
    WipeText(password);
    throw;
  }
  WipeText(password);
  return kExitOk;
}

}  // namespace

// main turns a Failure into its message on standard error and its exit code, and turns running out
// of memory into kExitSystem.
int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure &f) {
    fprintf(stderr, "mksfx: %s\n", f.message.c_str());
    return f.exitCode;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "mksfx: out of memory\n");
    return kExitSystem;
  }
}
