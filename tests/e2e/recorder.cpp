// Stands in for a program that the self-extractor starts: writes the
// command line it was given to recorded.txt in its current folder (or to
// the file out=PATH names; with the argument "arguments" only what follows
// the program's path, for a path no scenario can know), then whether that
// folder is its own and lies in the temporary folder, so a scenario can
// check them.  exit=N: ends with
// code N.  child=PATH: starts a copy of itself that outlives it, sleeps a
// second and a half and then writes "done" to PATH, so a scenario can see
// whether the self-extractor waited for it.  sleep=MS: waits that long
// before it ends (a program that outlasts a wait's limit).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

namespace {

std::string Folder(std::string path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string Lower(std::string s) {
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string Long(const char *path) {
  char out[MAX_PATH * 2];
  DWORD n = GetLongPathNameA(path, out, sizeof out);
  return n && n < sizeof out ? out : path;
}

}  // namespace

int main(int argc, char **argv) {
  const char *out = "recorded.txt";
  const char *child = nullptr;
  int code = 0, sleep = 0;
  bool grandchild = false, argumentsOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!strncmp(argv[i], "out=", 4)) out = argv[i] + 4;
    if (!strncmp(argv[i], "child=", 6)) child = argv[i] + 6;
    if (!strncmp(argv[i], "exit=", 5)) code = atoi(argv[i] + 5);
    if (!strncmp(argv[i], "sleep=", 6)) sleep = atoi(argv[i] + 6);
    if (!strcmp(argv[i], "grandchild")) grandchild = true;
    if (!strcmp(argv[i], "arguments")) argumentsOnly = true;
  }
  if (grandchild && child) {
    Sleep(1500);
    FILE *mark = fopen(child, "wb");
    if (!mark) return 1;
    fputs("done\n", mark);
    fclose(mark);
    return 0;
  }

  char module[MAX_PATH], current[MAX_PATH], temp[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  GetCurrentDirectoryA(sizeof current, current);
  GetTempPathA(sizeof temp, temp);
  std::string here = Lower(Long(current)), tempFolder = Lower(Long(Folder(temp).c_str()));
  FILE *record = fopen(out, "wb");
  if (!record) return 1;
  if (argumentsOnly) {
    for (int i = 1; i < argc; ++i) fprintf(record, "%s%s", i > 1 ? " | " : "", argv[i]);
    fprintf(record, "\n");
  } else {
    fprintf(record, "%s\n", GetCommandLineA());
  }
  fprintf(record, "own folder: %s\n", here == Lower(Long(Folder(module).c_str())) ? "yes" : "no");
  fprintf(record, "in the temporary folder: %s\n",
          here.compare(0, tempFolder.size(), tempFolder) == 0 ? "yes" : "no");
  fclose(record);

  if (child) {
    std::string line = std::string("\"") + module + "\" grandchild \"child=" + child + "\"";
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(module, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                        &process))
      return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  Sleep((DWORD)sleep);
  return code;
}
