// sfxrun: runs one unattended extraction of a self-extractor on Linux,
// through the host backend.  Message boxes are printed to standard error
// and answered with their default button.  A test and measurement tool.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "platform/host/host_backend.h"
#include "startup/host/host_run.h"

static int Usage() {
  fprintf(stderr,
          "usage: sfxrun [--overwrite] [--password-file FILE] SFX.exe FOLDER\n"
          "Extracts the self-extractor's archive into FOLDER (created if missing).\n"
          "Exit code: 0 when every entry was extracted, 1 when the run ended early,\n"
          "2 when the file was refused at start, 3 on a usage error.\n");
  return 3;
}

int main(int argc, char **argv) {
  bool overwrite = false;
  std::string password;
  bool havePassword = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (!strcmp(argv[i], "--overwrite")) {
      overwrite = true;
    } else if (!strcmp(argv[i], "--password-file") && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      if (!in || !std::getline(in, password)) {
        fprintf(stderr, "sfxrun: cannot read the password file %s\n", argv[i]);
        return 3;
      }
      havePassword = true;
    } else {
      return Usage();
    }
  }
  if (argc - i != 2) return Usage();
  ResetHost();
  Host.echoMessageBoxes = true;
  HostRunResult result =
      RunHostExtraction(argv[i], argv[i + 1], overwrite, havePassword ? password.c_str() : nullptr);
  if (!result.prepared) return 2;
  fprintf(stderr, "sfxrun: %u file(s) unzipped\n", result.filesUnzipped);
  return result.abortCode == 0 ? 0 : 1;
}
