/*
 * Gets the password from a named file, from descriptor 0, or typed at the terminal with echo off,
 * in each case as one line with its line feed and any carriage return before it removed. Lines
 * over 4096 bytes are refused, and the password read must then be 1 to 254 bytes long with no zero
 * byte. Refusals for length, a zero byte or two differing entries overwrite the text with WipeText
 * first. Prompting opens the terminal itself, /dev/tty or the console, so it works while standard
 * input and output are redirected.
 */
#include "tools/mksfx/common/password.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#endif

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/common/portable.h"

namespace mksfx {

namespace {

const size_t kMaxPassword = 254;  // what the self-extractor's dialog reads
// Bounds memory while a line is read, before the 254-byte check, which runs only on the whole
// line.
const size_t kMaxLine = 4096;

// Reads one line from fd: up to the first line feed (dropped, with a
// carriage return before it) or the end.
std::string ReadLine(int fd, const std::string &what) {
  std::string line;
  char c;
  for (;;) {
    // One byte at a time, so nothing after the line feed is taken from the descriptor.
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailSystem("cannot read the password from", what);
    if (got == 0 || c == '\n') break;
    // Checked before appending: a line of exactly 4096 bytes passes, and a 4097th byte fails.
    if (line.size() >= kMaxLine) {
      WipeText(line);
      Fail(kExitUsage, "the password line in " + what + " is too long");
    }
    line += c;
  }
  // For example, "secret\r\n" gives "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

#ifdef _WIN32

[[noreturn]] void NoTerminal() {
  Fail(kExitUsage,
       "no terminal to ask for the password; use --password-file FILE or --password-stdin");
}

// The console, its echo switched off while the password is typed.
std::string AskAtTerminal(const char *prompt) {
  // CONIN$ is the console itself, whatever standard input is redirected to.
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) NoTerminal();
  DWORD saved;
  if (!GetConsoleMode(in, &saved)) {
    CloseHandle(in);
    NoTerminal();
  }
  // Line input makes reads wait for Enter, and clearing the echo flag keeps typed characters off
  // the screen.
  SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  HANDLE out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD done;
  if (out != INVALID_HANDLE_VALUE) WriteFile(out, prompt, (DWORD)strlen(prompt), &done, nullptr);
  std::string line;
  char c;
  bool tooLong = false;
  // Stops at the line feed, a read error or the end of input; an over-long line is still read to
  // its end but no more of it is kept, so its rest is not left for the next read.
  while (ReadFile(in, &c, 1, &done, nullptr) && done == 1 && c != '\n') {
    if (line.size() >= kMaxLine) tooLong = true;
    if (!tooLong) line += c;
  }
  // The console mode is restored before any failure is thrown, and \r\n is written since the Enter
  // key was not echoed.
  SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) {
    WriteFile(out, "\r\n", 2, &done, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  if (tooLong) {
    WipeText(line);
    Fail(kExitUsage, "the password line at the terminal is too long");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

#else

std::string AskAtTerminal(const char *prompt) {
  // /dev/tty is the controlling terminal even when standard input is a pipe; without one no prompt
  // is possible.
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0)
    Fail(kExitUsage,
         "no terminal to ask for the password; use --password-file FILE or --password-stdin");
  struct termios saved, quiet;
  // When tcgetattr fails, the line is read with the terminal as it is and nothing is restored.
  bool echoOff = tcgetattr(tty, &saved) == 0;
  if (echoOff) {
    quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    // ECHONL still echoes the line feed, so the cursor moves on after Enter.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before the prompt appeared.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt, strlen(prompt)) < 0) {
    // The prompt is a courtesy; reading goes on.
  }
  std::string line;
  // The catch restores the settings and closes the descriptor when ReadLine throws, then rethrows
  // the same failure.
  try {
    line = ReadLine(tty, "the terminal");
  } catch (...) {
    if (echoOff) tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    throw;
  }
  if (echoOff) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  return line;
}

#endif

}  // namespace

void WipeText(std::string &text) {
  // Stores through a volatile pointer, so they are not dropped as dead writes before clear.
  volatile char *p = &text[0];
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

std::string GetPassword(PasswordSource source, const std::string &file, bool confirm) {
  std::string password;
  if (source == PasswordSource::File) {
    int fd = open(file.c_str(), kOpenRead);
    if (fd < 0) FailSystem("cannot open", file);
    // Only the first line of the file is used; nothing after it is read.
    password = ReadLine(fd, file);
    close(fd);
  } else if (source == PasswordSource::Stdin) {
    password = ReadLine(0, "standard input");
  } else {
    password = AskAtTerminal("Password: ");
    // Confirmation applies only to the prompt; the second entry is wiped as soon as it is
    // compared, and on a mismatch the first is wiped too.
    if (confirm) {
      std::string again = AskAtTerminal("Password again: ");
      bool same = again == password;
      WipeText(again);
      if (!same) {
        WipeText(password);
        Fail(kExitUsage, "the two passwords differ");
      }
    }
  }
  // An empty first line, or an empty file or input, ends here.
  if (password.empty()) Fail(kExitUsage, "the password is empty");
  if (password.size() > kMaxPassword) {
    WipeText(password);
    Fail(kExitUsage, "the password is longer than the 254 bytes the self-extractor reads");
  }
  if (password.find('\0') != std::string::npos) {
    WipeText(password);
    Fail(kExitUsage, "the password holds a zero byte");
  }
  return password;
}

}  // namespace mksfx
