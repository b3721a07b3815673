/*
 * Runs one self-extractor file through start-up and extraction without its windows, returning what
 * the run reached. RunHostExtraction reads the file's first megabyte, finds the configuration
 * record by its marker, prepares the archive as start-up does, and then sets the globals the Unzip
 * command would before calling RunExtraction. Every path out after the record is loaded releases
 * the archive and the catalogue, so one process can run many files in turn.
 */
#include "startup/host/host_run.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/catalogue.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/extract_run.h"
#include "extract/input_stream.h"
#include "extract/output_sink.h"
#include "extract/progress.h"
#include "extract/zip_crypto.h"
#include "platform/host/host_backend.h"
#include "startup/archive_open.h"
#include "startup/load_catalogue.h"
#include "startup/startup.h"

namespace {

// A Linux path as the Z: drive shows it, e.g. "/tmp/a.exe" becomes "Z:\tmp\a.exe".
std::string WindowsPath(const std::string &linuxPath) {
  std::string p = "Z:" + linuxPath;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
}

// The bytes a configuration record starts with; the record is copied from where they begin.
const unsigned char kMarker[8] = {'K', 'V', 'T', 1, 's', 'f', 'x', 2};

// ArmUnwindPoint answers true when a failure in the preparation unwinds back to it, so that
// failure becomes false here.
bool Prepare() {
  if (ArmUnwindPoint()) return false;
  PrepareArchive();
  return CheckEntryPoint();
}

}  // namespace

bool LoadHostConfig(const unsigned char *image, size_t size) {
  // Each offset where a whole record still fits is tried; the first match wins, and an image
  // shorter than a record finds none.
  for (size_t i = 0; i + sizeof(SfxConfigRecord) <= size; ++i)
    if (memcmp(image + i, kMarker, sizeof kMarker) == 0) {
      memcpy((void *)&SfxConfig, image + i, sizeof(SfxConfigRecord));
      return true;
    }
  return false;
}

HostRunResult RunHostExtraction(const std::string &linuxPath, const std::string &folder,
                                bool overwrite, const char *password,
                                const std::string &programPath) {
  HostRunResult result;
  // The record lies in the stub's data, well inside the first megabyte.
  std::ifstream in(linuxPath, std::ios::binary);
  std::vector<unsigned char> image(1 << 20);
  in.read((char *)image.data(), (std::streamsize)image.size());
  // The vector keeps only what was read: a short or unopened file leaves fewer or no bytes.
  image.resize((size_t)in.gcount());
  if (!LoadHostConfig(image.data(), image.size())) return result;
  Host.modulePath = programPath.empty() ? WindowsPath(linuxPath) : programPath;
  CopyText(SfxPath, Host.modulePath.c_str(), sizeof SfxPath);
  if (!Prepare()) {
    ReleaseArchive();
    ReleaseCatalogue();
    return result;
  }
  result.prepared = true;
  CopyText(UnzipFolder, folder.c_str(), sizeof UnzipFolder);
  OverwriteSilently = overwrite;
  PasswordNeeded = HasFlag(FlagEncrypted);
  if (password) {
    size_t length = strlen(password);
    // Zero-filled, one byte longer than the text, so the copy ends in a zero.
    EnteredPassword = (char *)calloc(length + 1, 1);
    memcpy(EnteredPassword, password, length);
  }
  // These globals outlive a run, so each run starts them from zero.
  BytesDone = LastMeterUpdate = FilesUnzipped = 0;
  MeterShown = 0;
  ExitCode = kExitOk;
  result.abortCode = RunExtraction();
  result.exitCode = ExitCode;
  result.filesUnzipped = FilesUnzipped;
  if (EnteredPassword) {
    memset(EnteredPassword, 0, strlen(EnteredPassword));
    free(EnteredPassword);
    EnteredPassword = nullptr;
  }
  ReleaseArchive();
  ReleaseCatalogue();
  return result;
}
