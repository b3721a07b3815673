// One unattended extraction of a self-extractor file through the host
// backend, as the Unzip command runs it: for tests and measurements.
#pragma once

#include <stddef.h>

#include <string>

// Copies the configuration record found in a self-extractor's bytes into
// the program's SfxConfig, as the Windows loader maps it; false when the
// bytes hold no record.
bool LoadHostConfig(const unsigned char *image, size_t size);

struct HostRunResult {
  bool prepared = false;  // start-up's archive preparation passed
  int abortCode = -1;     // the run's result (0 = completed)
  int exitCode = -1;      // the exit code the program would end with
  unsigned filesUnzipped = 0;
};

// Loads the record of the file at linuxPath, prepares its archive as
// start-up does, then
// runs one extraction into folder (a Linux path).  password, when not
// null, is what the password dialog would have stored.
// programPath, when given, is the path the program sees for its own file
// (by default Z: and the Linux path).
HostRunResult RunHostExtraction(const std::string &linuxPath, const std::string &folder,
                                bool overwrite, const char *password,
                                const std::string &programPath = "");
