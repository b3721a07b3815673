/*
 * Builds a self-extractor by writing the stub image, an optional block of texts and an archive,
 * then going back to fill in the stub's settings record. The archive is either made from a
 * folder's files or copied entry by entry from an existing zip file. Every check that can refuse
 * the build runs before the output file is opened. The head is written once as a placeholder,
 * because the record needs the archive's offsets, sizes and flags. It is written again at offset 0
 * once the record and the optional self-check CRC are final, and only then is the output
 * committed.
 */
#include "tools/mksfx/build.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include "startup/sfx_config.h"
#include "tools/mksfx/files.h"
#include "tools/mksfx/stub_image.h"
#include "tools/mksfx/zip_read.h"
#include "tools/mksfx/zip_write.h"

namespace mksfx {

namespace {

// Bits the builder always sets; the stub does not test them.
const uint32_t kBuilderFlags = 0x8 | 0x20;
const uint32_t kReserved44Value = 8;

// Callers pass a field's size minus one, so a field of N bytes takes at most N-1 characters and
// keeps room for its terminator.
void CheckField(const std::string &value, size_t capacity, const char *option) {
  if (value.size() > capacity)
    Fail(kExitRefused, std::string(option) + ": " + std::to_string(value.size()) +
                           " bytes; the self-extractor takes at most " + std::to_string(capacity));
}

// One flag is set per setting, on top of kBuilderFlags. OkCancel sets both button flags, while
// YesNo sets only FlagStartButtons. The title flag needs both a written text block and a title
// that was set. extraFlags is ORed in last, so it can add bits but never clears any.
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
  if (s.startButtons == StartButtons::YesNo) flags |= FlagStartButtons;
  if (s.startButtons == StartButtons::OkCancel) flags |= FlagStartButtons | FlagStartOkCancel;
  return flags | s.extraFlags;
}

// When a fixed time is set, every entry gets it instead of its own modification time. A name
// ending in '/' becomes a folder entry. Finish gets empty bytes here, where CopyZip passes the
// input zip's comment.
ArchiveSummary WriteFolder(const BuildSettings &s, ArchiveOutput &out,
                           const std::vector<FolderItem> &items) {
  WriteSettings ws;
  ws.level = s.level;
  ws.password = s.password;
  ArchiveWriter writer(out, ws);
  for (const FolderItem &item : items) {
    uint16_t time, date;
    DosDateTime(s.haveFixedTime ? s.fixedTime : item.mtime, s.haveFixedTime, &time, &date);
    if (item.name.back() == '/')
      writer.AddFolder(item.name, time, date);
    else
      writer.AddFile(item.name, item.path, time, date);
  }
  return writer.Finish(Bytes());
}

// Uses the same level and password settings as WriteFolder and keeps the input zip's comment.
ArchiveSummary CopyZip(const BuildSettings &s, ArchiveOutput &out, const InputFile &file,
                       const ZipInput &zip) {
  WriteSettings ws;
  ws.level = s.level;
  ws.password = s.password;
  ArchiveWriter writer(out, ws);
  for (const ZipInputEntry &entry : zip.entries) writer.CopyEntry(file, entry);
  return writer.Finish(zip.comment);
}

}  // namespace

// The five texts go in a fixed order, each followed by a zero byte. The notice has no limit of its
// own, but it counts toward kTextBlockMax. A zero byte inside a text is refused because it would
// end that field early and shift every field after it.
Bytes MakeTextBlock(const TextFields &text) {
  CheckField(text.folder, kPathSize - 1, "--default-folder");
  CheckField(text.startMessage, kStartMessageSize - 1, "--start-message");
  CheckField(text.title, kTitleTextSize - 1, "--title");
  CheckField(text.info, kInfoTextSize - 1, "--info");
  Bytes block;
  for (const std::string *field :
       {&text.folder, &text.notice, &text.startMessage, &text.title, &text.info}) {
    if (field->find('\0') != std::string::npos)
      Fail(kExitRefused, "a text holds a zero byte, which would end it early");
    AppendText(block, *field);
    block.push_back(0);
  }
  if (block.size() > kTextBlockMax)
    Fail(kExitRefused, "the texts take " + std::to_string(block.size()) +
                           " bytes with their terminators; the self-extractor reads at most " +
                           std::to_string(kTextBlockMax));
  return block;
}

void BuildSelfExtractor(const BuildSettings &s) {
  StubImage stub = LoadStub(s.stubPath);
  Bytes text = s.writeText ? MakeTextBlock(s.text) : Bytes();

  // Everything that can be refused is looked at before the output exists.
  struct stat st;
  if (stat(s.input.c_str(), &st) != 0) FailSystem("cannot read", s.input);
  bool fromFolder = S_ISDIR(st.st_mode);
  std::vector<FolderItem> items;
  std::unique_ptr<InputFile> zipFile;
  ZipInput zip;
  if (fromFolder) {
    items = ListFolder(s.input, s.output);
  } else {
    zipFile.reset(new InputFile(s.input));
    zip = ReadZipInput(*zipFile);
    // An entry already encrypted cannot be encrypted again, so the build is refused when a
    // password is set.
    if (s.password)
      for (const ZipInputEntry &e : zip.entries)
        if (e.central.flags & kGpEncrypted)
          Fail(kExitRefused, s.input + ": --encrypt: entry \"" + Printable(e.central.name) +
                                 "\" is encrypted already");
  }

  // The stub, padded to its file alignment, then the text block: the
  // archive section starts where the stub ends.
  Bytes head = stub.bytes;
  head.resize(AlignUp(stub.imageEnd, stub.fileAlignment), 0);
  uint32_t sectionStart = (uint32_t)head.size();
  // TextOffset stays 0 when no text block is written. Otherwise the text starts at sectionStart
  // and the archive follows it: with sectionStart 0x1400 and 300 text bytes, zipOffset is 0x152C.
  uint32_t textOffset = s.writeText ? sectionStart : 0;
  head.insert(head.end(), text.begin(), text.end());
  uint32_t zipOffset = (uint32_t)head.size();

  OutputFile out(s.output);
  out.Write(head.data(), head.size());
  SingleFileOutput archive(out);
  ArchiveSummary summary =
      fromFolder ? WriteFolder(s, archive, items) : CopyZip(s, archive, *zipFile, zip);
  // Refused because TotalSize in the record holds only 32 bits.
  if (summary.totalSize > 0xFFFFFFFFu)
    Fail(kExitRefused,
         "the entries' sizes add up to over 4 GiB, more than the self-extractor "
         "counts");
  uint32_t fileSize = (uint32_t)out.position();

  AddArchiveSection(head, stub, sectionStart, fileSize - sectionStart);
  SfxConfigRecord record;
  // The record is read back out of head after AddArchiveSection has had it, so any fields not set
  // below keep the values already there.
  memcpy(&record, &head[stub.recordAt], sizeof record);
  record.SelfCrc = 0;
  record.ZipOffset = zipOffset;
  record.TextOffset = textOffset;
  record.EndRecordOffset = summary.endRecord.offset;
  record.TotalSize = (uint32_t)summary.totalSize;
  record.Flags = FlagsFor(s, summary.encrypted);
  record.Complete = s.incomplete ? 0 : 0xFFFF;
  record.Reserved44 = kReserved44Value;
  record.EntryPoint = stub.entryPoint;
  memcpy(&head[stub.recordAt], &record, sizeof record);

  // The self-check CRC comes last, over the final bytes of its range (the
  // record's own SelfCrc field reads as zero).
  if (s.selfCheck != SelfCheckMode::Off) {
    // The CRC covers the stub and the text block from start up to zipOffset, never the archive.
    // SelfCrc is zero while the CRC is computed, and the result is then stored back into the
    // record.
    uint32_t start = (record.Flags & FlagCrcSkipHeaders) ? stub.peAt + kPeHeadersSize : 0;
    if (start >= zipOffset) Fail(kExitSystem, "the stub is too small for the self-check");
    record.SelfCrc = Crc32(0, &head[start], zipOffset - start);
    memcpy(&head[stub.recordAt], &record, sizeof record);
  }
  // Overwrites the placeholder head with the final record; Commit comes only after this.
  out.WriteAt(0, head.data(), head.size());
  out.Commit();

  if (summary.entryCount == 0 && !s.quiet)
    fprintf(stderr, "mksfx: note: %s holds nothing; the self-extractor extracts no file\n",
            s.input.c_str());
  if (!s.quiet)
    printf(
        "mksfx: wrote %s: %zu entries, %u bytes (stub %u, text %zu, archive %u; "
        "%llu bytes uncompressed)\n",
        s.output.c_str(), summary.entryCount, fileSize, sectionStart, text.size(),
        fileSize - zipOffset, (unsigned long long)summary.totalSize);
}

}  // namespace mksfx
