// Stands in for a program that the self-extractor starts: writes the
// command line it was given to recorded.txt in its current folder, so a
// scenario can check it.
#include <stdio.h>
#include <windows.h>

int main() {
  FILE *out = fopen("recorded.txt", "wb");
  if (!out) return 1;
  fprintf(out, "%s\n", GetCommandLineA());
  fclose(out);
  return 0;
}
