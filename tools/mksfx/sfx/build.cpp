#include "tools/mksfx/sfx/build.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include "base/sfx_config.h"
#include "tools/mksfx/common/files.h"
#include "tools/mksfx/common/portable.h"
#include "tools/mksfx/common/progress.h"
#include "tools/mksfx/pe/program_resources.h"
#include "tools/mksfx/pe/stub_image.h"
#include "tools/mksfx/sfx/code_page.h"
#include "tools/mksfx/sfx/run_program.h"
#include "tools/mksfx/sfx/sfx_file.h"
#include "tools/mksfx/sfx/volumes.h"
#include "tools/mksfx/zip/data_check.h"
#include "tools/mksfx/zip/entry_set.h"
#include "tools/mksfx/zip/zip_read.h"
#include "tools/mksfx/zip/zip_write.h"

namespace mksfx {

namespace {

const uint32_t kReserved44Value = 8;

void CheckField(const std::string &value, size_t capacity, const char *option) {
  if (value.size() > capacity)
    Fail(kExitRefused, std::string(option) + ": " + std::to_string(value.size()) +
                           " bytes; the self-extractor takes at most " + std::to_string(capacity));
}

uint32_t FlagsFor(const BuildSettings &s, bool encrypted) {
  uint32_t flags = kBuilderFlags;
  if (s.overwrite) flags |= FlagOverwrite;
  if (s.writeText && s.text.titleSet) flags |= FlagTitle;
  if (encrypted) flags |= FlagEncrypted;
  if (s.unattended) flags |= FlagUnattended;
  if (s.selfCheck == SelfCheckMode::SkipHeaders) flags |= FlagCrcSkipHeaders;
  if (s.exeVolumes) flags |= FlagExeVolumes;
  if (s.installVerb) flags |= FlagInstallVerb;
  if (s.setupTitle) flags |= FlagSetupTitle;
  if (s.noMarkOfTheWeb) flags |= FlagNoMarkOfTheWeb;
  if (s.wait) flags |= FlagWait;
  if (s.temp) flags |= FlagTemp | FlagWait | FlagUnattended;
  if (s.silent) flags |= FlagSilent;
  if (s.progressOnly || (s.temp && !s.dialog)) flags |= FlagProgressOnly;
  if (s.startButtons == StartButtons::YesNo) flags |= FlagStartButtons;
  if (s.startButtons == StartButtons::OkCancel) flags |= FlagStartButtons | FlagStartOkCancel;
  return flags | s.extraFlags;
}

// endAlignment: see ArchiveWriter::Finish.
ArchiveSummary WriteFolder(const BuildSettings &s, ArchiveOutput &out,
                           const std::vector<FolderItem> &items, uint32_t endAlignment) {
  uint64_t total = 0;
  for (const FolderItem &item : items) total += item.size;
  Progress progress(total, s.quiet);
  WriteSettings ws;
  ws.level = s.level;
  ws.threads = s.threads;
  ws.password = s.password;
  ws.cipher = s.cipher;
  ws.progress = &progress;
  ArchiveWriter writer(out, ws);
  for (const FolderItem &item : items)
    if (item.name.back() != '/') writer.QueueFile(item.path, item.size);
  for (const FolderItem &item : items) {
    uint16_t time, date;
    DosDateTime(s.haveFixedTime ? s.fixedTime : item.mtime, s.haveFixedTime, &time, &date);
    if (item.name.back() == '/')
      writer.AddFolder(item.name, time, date);
    else
      writer.AddFile(item.name, time, date);
  }
  return writer.Finish(Bytes(), endAlignment);
}

// progress: the bar the check of the data started, which counts the data
// twice.
ArchiveSummary CopyZip(const BuildSettings &s, ArchiveOutput &out, const InputFile &file,
                       const ZipInput &zip, uint32_t endAlignment, Progress &progress) {
  WriteSettings ws;
  ws.threads = s.threads;
  ws.password = s.password;
  ws.cipher = s.cipher;
  ws.progress = &progress;
  ArchiveWriter writer(out, ws);
  size_t toEncrypt = 0;
  for (const ZipInputEntry &entry : zip.entries)
    if (!(entry.central.flags & kGpEncrypted) && !entry.central.IsFolder()) ++toEncrypt;
  writer.MakeKeysAhead(toEncrypt);
  for (const ZipInputEntry &entry : zip.entries) writer.CopyEntry(file, entry);
  return writer.Finish(zip.comment, endAlignment);
}

}  // namespace

Bytes MakeTextBlock(const TextFields &utf8) {
  // The program shows its texts in one ANSI code page: converted here, each
  // field's capacity counts the converted bytes.
  TextFields text = utf8;
  std::string *const fields[] = {&text.folder, &text.notice, &text.startMessage, &text.title,
                                 &text.info};
  const char *const options[] = {"--default-folder", "--notice", "--start-message", "--title",
                                 "--info"};
  for (size_t i = 0; i < 5; ++i) *fields[i] = ToCodePage(*fields[i], text.codePage, options[i]);
  CheckField(text.folder, kPathSize - 1, "--default-folder");
  CheckField(text.startMessage, kStartMessageSize - 1, "--start-message");
  CheckField(text.title, kTitleTextSize - 1, "--title");
  CheckField(text.info, kInfoTextSize - 1, "--info");
  Bytes block;
  for (const std::string *field : fields) {
    if (field->find('\0') != std::string::npos)
      Fail(kExitRefused, "a text holds a zero byte, which would end it early");
    AppendText(block, *field);
    block.push_back(0);
  }
  if (block.size() > kTextsMax)
    Fail(kExitRefused, "the texts take " + std::to_string(block.size()) +
                           " bytes with their terminators; the self-extractor reads at most " +
                           std::to_string(kTextsMax));
  // Without a command the block ends here, as it did before commands
  // were written.
  if (text.run.empty()) return block;
  std::string problem = RunNameProblem(text.run);
  if (!problem.empty()) Fail(kExitUsage, "--run: " + Quoted(text.run) + ": " + problem);
  if (text.runArgs.size() > kRunArgsSize - 1 || !IsUtf8(text.runArgs) ||
      text.runArgs.find('\0') != std::string::npos)
    Fail(kExitUsage,
         "--run-args: give UTF-8 text of at most " + std::to_string(kRunArgsSize - 1) + " bytes");
  for (const std::string *field : {&text.run, &text.runArgs}) {
    AppendText(block, *field);
    block.push_back(0);
  }
  return block;
}

std::string RunNameProblem(const std::string &name) {
  if (name.empty()) return "an empty name; give the name of a file in the archive";
  if (!IsUtf8(name)) return "not UTF-8";
  if (name.size() > kRunNameSize - 1)
    return "longer than " + std::to_string(kRunNameSize - 1) + " bytes";
  if (name[0] == '/' || name[0] == '\\')
    return "an absolute path; give the name relative to the destination, as the archive holds it";
  if (name.back() == '/' || name.back() == '\\') return "a folder's name; give a file";
  return NameProblem(name, NameSource::ZipEntry);
}

std::string RunEntryProblem(const std::string &run, const std::vector<NamedEntry> &entries) {
  auto slashes = [](std::string name) {
    for (char &c : name)
      if (c == '\\') c = '/';
    return name;
  };
  auto lower = [](std::string name) {
    for (char &c : name)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return name;
  };
  std::string wanted = slashes(run);
  std::string otherCase;
  bool folder = false, codePage = false;
  for (const NamedEntry &e : entries) {
    std::string name = slashes(e.name);
    bool isFolder = !name.empty() && name.back() == '/';
    if (!isFolder && name == wanted && e.utf8) return "";
    if (!isFolder && name == wanted) codePage = true;
    // A folder: its own entry, or the path of an entry inside it.
    if (name.compare(0, wanted.size() + 1, wanted + "/") == 0) folder = true;
    if (!isFolder && otherCase.empty() && lower(name) == lower(wanted)) otherCase = e.name;
  }
  std::string named = Quoted(run);
  if (folder) return named + " is a folder in the archive; give a file in it";
  if (codePage)
    return named +
           " names an entry whose name is in a code page the archive does not give, not "
           "flagged UTF-8; the command is looked for in UTF-8";
  std::string problem = named +
                        " is not a file in the archive (names match exactly, case "
                        "included";
  if (!otherCase.empty()) problem += "; it holds " + Quoted(otherCase);
  return problem + ")";
}

namespace {

// Fills in the configuration record and, last, the self-check CRC over the
// final bytes of its range (the record's own SelfCrc field reads as zero).
void PatchRecord(Bytes &head, const StubImage &stub, const BuildSettings &s,
                 SfxConfigRecord record) {
  record.Complete = s.incomplete ? 0 : 0xFFFF;
  record.Reserved44 = kReserved44Value;
  record.EntryPoint = stub.entryPoint;
  record.SelfCrc = 0;
  memcpy(&head[stub.recordAt], &record, sizeof record);
  if (s.selfCheck != SelfCheckMode::Off) {
    uint32_t start = (record.Flags & FlagCrcSkipHeaders) ? stub.peAt + kPeHeadersSize : 0;
    if (start >= record.ZipOffset) Fail(kExitSystem, "the stub is too small for the self-check");
    record.SelfCrc = Crc32(0, &head[start], record.ZipOffset - start);
    memcpy(&head[stub.recordAt], &record, sizeof record);
  }
}

SfxConfigRecord RecordFor(const Bytes &head, const StubImage &stub) {
  SfxConfigRecord record;
  memcpy(&record, &head[stub.recordAt], sizeof record);
  return record;
}

// The sizes were checked from the walk before anything was written; a
// file that grew while it was read can still take the total past them.
void CheckTotal(const ArchiveSummary &summary) {
  if (summary.totalSize > kMaxTotalSize)
    Fail(kExitRefused,
         "the entries' sizes add up to over 4 GiB, more than the self-extractor "
         "counts");
}

// The spanned set's folders a rebuild must leave out of its own input.
std::vector<std::string> EarlierDiskFolders(const SetLayout &layout) {
  std::vector<std::string> folders;
  struct stat st;
  for (unsigned disk = 1; disk <= kMaxDisks; ++disk) {
    std::string folder = DiskFolder(layout, disk);
    if (StatPath(folder, &st) != 0) break;
    folders.push_back(folder);
  }
  return folders;
}

}  // namespace

void BuildSelfExtractor(const BuildSettings &s) {
  StubImage stub = LoadStub(s.stubPath);
  Bytes text = s.writeText ? MakeTextBlock(s.text) : Bytes();
  bool spanned = s.volumeSize != 0;
  SetLayout layout;
  if (spanned) layout = SetLayoutFor(s.output, s.exeVolumes);

  // Everything that can be refused is looked at before the output exists,
  // but for a Zip file's data (see below).
  struct stat st;
  if (StatPath(s.input, &st) != 0) FailSystem("cannot read", s.input);
  bool fromFolder = S_ISDIR(st.st_mode);
  std::vector<FolderItem> items;
  std::unique_ptr<InputFile> zipFile;
  ZipInput zip;
  if (fromFolder) {
    items = ListFolder(s.input,
                       spanned ? EarlierDiskFolders(layout) : std::vector<std::string>{s.output});
  } else {
    zipFile.reset(new InputFile(s.input));
    zip = ReadZipInput(*zipFile, ZipNames::ForBuild);
    // A warning, shown with --quiet too: the names may come out wrong.
    bool utf8 = false;
    for (const std::string &name : zip.codePageNames) {
      fprintf(stderr,
              "mksfx: warning: %s: entry \"%s\" is named beyond ASCII without the UTF-8 flag, "
              "in a code page the archive does not give; it is kept as stored and comes out "
              "right only where Windows uses that code page\n",
              s.input.c_str(), Printable(name).c_str());
      utf8 = utf8 || IsUtf8(name);
    }
    // Some tools write UTF-8 names without the flag.
    if (utf8)
      fprintf(stderr,
              "mksfx: warning: %s: if its names are UTF-8, give the folder itself, or a Zip file "
              "made by a tool that flags UTF-8 names\n",
              s.input.c_str());
    if (zip.unflaggedUtf8Names && !s.quiet)
      fprintf(stderr,
              "mksfx: note: %s: %s named in UTF-8 without the UTF-8 flag, as zip on Linux "
              "writes them: taken as UTF-8 and flagged so\n",
              s.input.c_str(), Counted(zip.unflaggedUtf8Names, "entry", "entries").c_str());
    if (s.password)
      for (const ZipInputEntry &e : zip.entries)
        if (e.central.flags & kGpEncrypted)
          Fail(kExitRefused, s.input + ": --encrypt: entry \"" + Printable(e.storedName) +
                                 "\" is encrypted already");
  }
  std::vector<PlannedEntry> planned;
  for (const FolderItem &item : items) planned.push_back(PlannedEntry{item.name, item.size});
  for (const ZipInputEntry &e : zip.entries)
    planned.push_back(PlannedEntry{e.central.name, e.central.uncompressedSize,
                                   e.storedName != e.central.name ? e.storedName : ""});
  CheckEntrySet(s.input, planned);
  if (s.writeText && !s.text.run.empty()) {
    std::vector<NamedEntry> named;
    for (const FolderItem &item : items) named.push_back(NamedEntry{item.name, true});
    for (const ZipInputEntry &e : zip.entries)
      named.push_back(
          NamedEntry{e.central.name, (e.central.flags & kGpUtf8) || IsAscii(e.central.name)});
    std::string problem = RunEntryProblem(s.text.run, named);
    if (!problem.empty()) Fail(kExitUsage, "--run: " + problem);
  }
  // A program that asks for more rights than its starter has is started by
  // the system, outside the job the self-extractor waits on: its children
  // would not be waited for, and --temp could remove the folder under
  // them.  Asking for the same level keeps the whole tree in the job.
  ResourceSettings resources = s.resources;
  if (s.writeText && !s.text.run.empty() && resources.executionLevel.empty()) {
    resources.executionLevel = RunProgramLevel(s.text.run, items, zipFile.get(), zip);
    if (!resources.executionLevel.empty() && !s.quiet)
      fprintf(stderr,
              "mksfx: note: --run %s asks for %s in its manifest: the self-extractor asks for "
              "it too, so that it can wait for the program and all it starts "
              "(--execution-level decides otherwise)\n",
              Quoted(s.text.run).c_str(), resources.executionLevel.c_str());
  }
  SetResources(stub, ProgramResources(stub.resources, stub.origin, resources));
  if (StatPath(s.output, &st) == 0 && S_ISDIR(st.st_mode))
    Fail(kExitUsage, s.output + ": is a folder; give the output file's name");

  // A Zip file's entries are read twice: decoded to check them, then
  // copied.  The check, the one long step that can still refuse the input,
  // comes after the output file is made, so that an output that cannot be
  // made fails at once rather than after the check, and before anything is
  // written into it: a refusal removes the file.
  std::unique_ptr<Progress> zipProgress;
  auto checkZip = [&] {
    if (fromFolder) return;
    uint64_t data = 0;
    for (const ZipInputEntry &entry : zip.entries) data += entry.central.compressedSize;
    zipProgress.reset(new Progress(2 * data, s.quiet));
    CheckZipData(*zipFile, zip, s.threads, zipProgress.get());
  };

  // The stub, padded to its file alignment, then the text block: the
  // archive section starts where the stub ends.
  Bytes head = stub.bytes;
  head.resize(AlignUp(stub.imageEnd, stub.fileAlignment), 0);
  uint32_t sectionStart = (uint32_t)head.size();
  uint32_t textOffset = s.writeText ? sectionStart : 0;
  head.insert(head.end(), text.begin(), text.end());
  uint32_t zipOffset = (uint32_t)head.size();
  // A single file ends where its last section's raw data ends: the Zip
  // comment takes the padding.
  auto writeArchive = [&](ArchiveOutput &out) {
    uint32_t endAlignment = spanned ? 0 : stub.fileAlignment;
    ArchiveSummary summary = fromFolder
                                 ? WriteFolder(s, out, items, endAlignment)
                                 : CopyZip(s, out, *zipFile, zip, endAlignment, *zipProgress);
    if (zipProgress) zipProgress->Finish();
    CheckTotal(summary);
    return summary;
  };
  SfxConfigRecord record = RecordFor(head, stub);
  record.ZipOffset = zipOffset;
  record.TextOffset = textOffset;

  if (!spanned) {
    OutputFile out(s.output);
    checkZip();
    out.Write(head.data(), head.size());
    SingleFileOutput archive(out);
    ArchiveSummary summary = writeArchive(archive);
    uint32_t fileSize = (uint32_t)out.position();
    AddArchiveSection(head, stub, sectionStart, fileSize - sectionStart);
    record.EndRecordOffset = summary.endRecord.offset;
    record.TotalSize = (uint32_t)summary.totalSize;
    record.Flags = FlagsFor(s, summary.encrypted);
    record.WaitSeconds = s.waitSeconds;
    PatchRecord(head, stub, s, record);
    out.WriteAt(0, head.data(), head.size());
    out.Commit();
    if (summary.entryCount == 0 && !s.quiet)
      fprintf(stderr, "mksfx: note: %s holds nothing; the self-extractor extracts no file\n",
              s.input.c_str());
    if (!s.quiet)
      printf(
          "mksfx: wrote %s: %s, %u bytes (stub %u, text %zu, archive %u; "
          "%s uncompressed)\n",
          s.output.c_str(), Counted(summary.entryCount, "entry", "entries").c_str(), fileSize,
          sectionStart, text.size(), fileSize - zipOffset,
          Counted(summary.totalSize, "byte", "bytes").c_str());
    return;
  }

  // A spanned set.  With .EXE names the program is volume 1 and may fill
  // its disk; it ends wherever the volume does, so its last few bytes are
  // data after the image.  With .ZIP names it shares disk 1 with volume 1
  // and holds no archive data: zeros after its text block, which nothing
  // reads, end it where its last section's raw data ends.
  const uint32_t kMarkerSize = 4;
  uint32_t programSize = layout.exeNames ? zipOffset : AlignUp(zipOffset, stub.fileAlignment);
  if (s.volumeSize < (uint64_t)programSize + kMarkerSize)
    Fail(kExitRefused, "--volume-size " + std::to_string(s.volumeSize) +
                           ": the program alone takes " + std::to_string(programSize) +
                           " bytes of disk 1; give a larger size");
  OutputFile program(ProgramPath(layout), layout.tempFolder);
  checkZip();
  program.Write(head.data(), head.size());
  Bytes padding(programSize - zipOffset, 0);
  program.Write(padding.data(), padding.size());
  std::unique_ptr<OutputFile> zipVolume;
  if (!layout.exeNames) zipVolume.reset(new OutputFile(VolumePath(layout, 1), layout.tempFolder));
  OutputFile &first = layout.exeNames ? program : *zipVolume;
  uint32_t firstCapacity = layout.exeNames ? s.volumeSize : s.volumeSize - programSize;
  SpannedOutput archive(layout, first, firstCapacity, s.volumeSize);

  // The set starts with the spanning marker; a set that fits on one
  // volume carries the marker of an archive that was to span but did not.
  static const uint8_t kSpanningMarker[4] = {'P', 'K', 7, 8};
  static const uint8_t kOneVolumeMarker[4] = {'P', 'K', '0', '0'};
  archive.KeepTogether(kMarkerSize);
  ZipPosition markerAt = archive.Position();
  archive.Write(kSpanningMarker, kMarkerSize);
  ArchiveSummary summary = writeArchive(archive);
  if (archive.VolumeCount() == 1) archive.Rewrite(markerAt, kOneVolumeMarker, kMarkerSize);

  programSize = (uint32_t)program.position();
  AddArchiveSection(head, stub, sectionStart, programSize - sectionStart);
  record.EndRecordOffset = 0;  // on another volume: not given
  record.TotalSize = (uint32_t)summary.totalSize;
  record.Flags = FlagsFor(s, summary.encrypted) | FlagSpanned;
  record.WaitSeconds = s.waitSeconds;
  PatchRecord(head, stub, s, record);
  program.WriteAt(0, head.data(), head.size());
  archive.Commit();
  if (!layout.exeNames) program.Commit();

  if (summary.entryCount == 0 && !s.quiet)
    fprintf(stderr, "mksfx: note: %s holds nothing; the self-extractor extracts no file\n",
            s.input.c_str());
  unsigned disks = archive.VolumeCount();
  struct stat old;
  if (!s.quiet && StatPath(DiskFolder(layout, disks + 1), &old) == 0)
    fprintf(stderr, "mksfx: note: %s is left from an earlier build; this set has %u disks\n",
            DiskFolder(layout, disks + 1).c_str(), disks);
  if (!s.quiet) {
    std::string folders = DiskFolder(layout, 1);
    if (disks > 1) folders += " to " + DiskFolder(layout, disks);
    printf("mksfx: wrote %s, %s: %s, %s uncompressed\n", Counted(disks, "disk", "disks").c_str(),
           folders.c_str(), Counted(summary.entryCount, "entry", "entries").c_str(),
           Counted(summary.totalSize, "byte", "bytes").c_str());
    if (!layout.exeNames)
      printf("  disk 1: %s, %u bytes\n", ProgramPath(layout).c_str(), programSize);
    for (unsigned disk = 1; disk <= disks; ++disk)
      printf("  disk %u: %s, %llu bytes, label \"%s\"\n", disk, VolumePath(layout, disk).c_str(),
             (unsigned long long)archive.VolumeSize(disk), DiskLabel(disk).c_str());
  }
}

}  // namespace mksfx
