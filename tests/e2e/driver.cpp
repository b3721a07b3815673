// The end-to-end driver: a Win32 console program that starts a program,
// watches the windows it shows and answers them as a scenario script says,
// writing a line-based transcript of everything it saw.
//
//   driver.exe SCRIPT
//
// The transcript goes to standard output: every script line is echoed as it
// is executed, and what it found follows on lines indented by two spaces.
// A "shot" line waits for one line on standard input (the runner's
// acknowledgement that the screen has been captured).  A line "scenario
// NAME FOLDER" starts the next scenario: the program still running is
// ended, every setting is reset and FOLDER becomes the current folder.
// The commands are described in tests/e2e/README.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const DWORD kPollMs = 20;
const UINT kSendTimeoutMs = 5000;
const int kMessageBoxTextId = 0xFFFF;
const int kMessageBoxIconId = 0x440;

struct Driver {
  PROCESS_INFORMATION program = {};
  bool started = false;
  bool exited = false;
  DWORD exitCode = 0;
  DWORD timeoutMs = 30000;
  HWND current = 0;            // the window the last "window" reported
  std::vector<HWND> reported;  // every window reported, in order (#1 first)
  std::set<HWND> seen;         // reported windows that still exist
  // A tree view's state before the last keys posted to it (see "settle").
  std::pair<LRESULT, LRESULT> treeBefore = {-1, -1};
};

Driver driver;

void Say(const std::string &line) {
  fputs(("  " + line + "\n").c_str(), stdout);
  fflush(stdout);
}

// Texts are shown between double quotes with C-like escapes, so every line
// of the transcript is plain ASCII and a text's end is unambiguous.
std::string Quote(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// Reads a quoted text written as Quote writes it; false when malformed.
bool Unquote(const std::string &in, std::string &out) {
  if (in.size() < 2 || in.front() != '"' || in.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= in.size()) return false;
    char n = in[++i];
    if (n == 'n') {
      out += '\n';
    } else if (n == 'r') {
      out += '\r';
    } else if (n == 't') {
      out += '\t';
    } else if (n == 'x' && i + 2 < in.size() - 1) {
      out += (char)strtol(in.substr(i + 1, 2).c_str(), 0, 16);
      i += 2;
    } else {
      out += n;
    }
  }
  return true;
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Another process's window answers WM_GETTEXT only while its thread pumps
// messages; under emulation that may take a while, so a missing answer is
// reported, never taken for an empty text.
std::string WindowText(HWND window) {
  char buffer[4096];
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD_PTR length = 0;
    buffer[0] = 0;
    if (SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, (LPARAM)buffer, SMTO_NORMAL,
                            kSendTimeoutMs, &length)) {
      buffer[sizeof buffer - 1] = 0;
      return buffer;
    }
    if (!IsWindow(window)) return "<window gone>";
  }
  return "<no answer>";
}

std::string ClassOf(HWND window) {
  char name[256];
  int length = GetClassNameA(window, name, sizeof name);
  return length > 0 ? std::string(name, length) : std::string("?");
}

LONG StyleOf(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

bool ProgramRunning() {
  if (!driver.started || driver.exited) return false;
  if (WaitForSingleObject(driver.program.hProcess, 0) != WAIT_OBJECT_0) return true;
  GetExitCodeProcess(driver.program.hProcess, &driver.exitCode);
  driver.exited = true;
  return false;
}

// The program's visible top-level windows, and windows that it owns.
struct Collect {
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  Collect *collect = (Collect *)param;
  if (!IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  bool ours = pid == driver.program.dwProcessId;
  for (HWND owner = GetWindow(window, GW_OWNER); !ours && owner; owner = GetWindow(owner, GW_OWNER))
    ours = driver.seen.count(owner) != 0;
  if (ours) collect->windows.push_back(window);
  return TRUE;
}

int OwnerDepth(HWND window) {
  int depth = 0;
  for (HWND w = GetWindow(window, GW_OWNER); w && depth < 64; w = GetWindow(w, GW_OWNER)) ++depth;
  return depth;
}

// The program's windows that have not been reported, oldest first as far
// as that can be told: an owner before what it owns, otherwise the lowest
// in the z-order first (EnumWindows lists the top one first).
std::vector<HWND> NewWindows() {
  for (auto it = driver.seen.begin(); it != driver.seen.end();)
    it = IsWindow(*it) ? std::next(it) : driver.seen.erase(it);
  Collect collect;
  EnumWindows(CollectWindow, (LPARAM)&collect);
  std::vector<HWND> fresh;
  for (auto it = collect.windows.rbegin(); it != collect.windows.rend(); ++it)
    if (!driver.seen.count(*it)) fresh.push_back(*it);
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](HWND a, HWND b) { return OwnerDepth(a) < OwnerDepth(b); });
  return fresh;
}

std::string WindowName(HWND window) {
  if (!window) return "none";
  for (size_t i = 0; i < driver.reported.size(); ++i)
    if (driver.reported[i] == window) return "#" + std::to_string(i + 1);
  return ClassOf(window) + " " + Quote(WindowText(window));
}

struct ButtonName {
  int id;
  const char *name;
};
const ButtonName kButtons[] = {
    {IDOK, "OK"},         {IDCANCEL, "CANCEL"}, {IDABORT, "ABORT"}, {IDRETRY, "RETRY"},
    {IDIGNORE, "IGNORE"}, {IDYES, "YES"},       {IDNO, "NO"},       {IDCLOSE, "CLOSE"},
    {IDHELP, "HELP"},     {10, "TRYAGAIN"},     {11, "CONTINUE"},
};

// A button by its name (OK, CANCEL, ...) or a control id by its number.
bool ParseId(const std::string &word, int &id) {
  for (const ButtonName &b : kButtons)
    if (word == b.name) {
      id = b.id;
      return true;
    }
  char *end = 0;
  long value = strtol(word.c_str(), &end, 0);
  if (word.empty() || *end) return false;
  id = (int)value;
  return true;
}

std::string ButtonList(HWND box) {
  std::vector<std::pair<LONG, std::string>> found;
  for (const ButtonName &b : kButtons) {
    HWND button = GetDlgItem(box, b.id);
    if (!button || !(StyleOf(button) & WS_VISIBLE)) continue;
    RECT rect;
    GetWindowRect(button, &rect);
    found.push_back({rect.left, b.name});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const std::pair<LONG, std::string> &a,
                      const std::pair<LONG, std::string> &b) { return a.first < b.first; });
  std::string list;
  for (auto &f : found) list += (list.empty() ? "" : " ") + f.second;
  return list.empty() ? "none" : list;
}

// The icon of a message box, told by what is on the screen: its pixels are
// compared with the system icons drawn on the same background.
struct Pixels {
  std::vector<DWORD> data;
  int width = 0, height = 0;
};

bool CaptureScreen(const RECT &rect, Pixels &out) {
  out.width = rect.right - rect.left;
  out.height = rect.bottom - rect.top;
  if (out.width <= 0 || out.height <= 0 || out.width > 256 || out.height > 256) return false;
  HDC screen = GetDC(0);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = -out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = 0;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, 0, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BOOL ok = BitBlt(memory, 0, 0, out.width, out.height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  if (ok) out.data.assign((DWORD *)bits, (DWORD *)bits + out.width * out.height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(0, screen);
  return ok != 0;
}

Pixels DrawSystemIcon(LPCSTR which, int width, int height, DWORD background) {
  Pixels out;
  out.width = width;
  out.height = height;
  HDC screen = GetDC(0);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = 0;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, 0, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int i = 0; i < width * height; ++i) ((DWORD *)bits)[i] = background;
  DrawIconEx(memory, 0, 0, LoadIconA(0, which), 0, 0, 0, 0, DI_NORMAL | DI_DEFAULTSIZE);
  GdiFlush();
  out.data.assign((DWORD *)bits, (DWORD *)bits + width * height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(0, screen);
  return out;
}

long long Difference(const Pixels &a, const Pixels &b) {
  long long sum = 0;
  for (size_t i = 0; i < a.data.size() && i < b.data.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += abs((int)((a.data[i] >> shift) & 0xFF) - (int)((b.data[i] >> shift) & 0xFF));
  return sum;
}

std::string IconOf(HWND box) {
  HWND icon = GetDlgItem(box, kMessageBoxIconId);
  if (!icon || !(StyleOf(icon) & WS_VISIBLE)) return "none";
  DWORD_PTR handle = 0;
  SendMessageTimeoutA(icon, STM_GETICON, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &handle);
  if (!handle) return "none";
  RECT rect;
  GetWindowRect(icon, &rect);
  struct Candidate {
    LPCSTR id;
    const char *name;
  } candidates[] = {{IDI_HAND, "error"},
                    {IDI_EXCLAMATION, "warning"},
                    {IDI_ASTERISK, "information"},
                    {IDI_QUESTION, "question"}};
  // The box may still be painting: look again until two looks agree on a
  // system icon (for up to three seconds; then it is just "shown").
  std::string last;
  for (int attempt = 0; attempt < 75; ++attempt) {
    Pixels shown;
    if (!CaptureScreen(rect, shown)) return "shown";
    std::string best = "shown";
    long long bestDifference = -1;
    for (const Candidate &c : candidates) {
      Pixels drawn = DrawSystemIcon(c.id, shown.width, shown.height, shown.data[0]);
      long long d = Difference(shown, drawn);
      if (bestDifference < 0 || d < bestDifference) {
        bestDifference = d;
        best = c.name;
      }
    }
    // A good match differs by little more than rounding in the blending.
    if (bestDifference > (long long)shown.data.size() * 3 * 8) best = "shown";
    if (best != "shown" && best == last) return best;
    last = best;
    Sleep(kPollMs * 2);
  }
  return last;
}

bool IsMessageBox(HWND window) {
  return ClassOf(window) == "#32770" && GetDlgItem(window, kMessageBoxTextId) != 0;
}

std::string ControlLine(HWND control) {
  LONG style = StyleOf(control);
  std::string cls = ClassOf(control);
  std::string line = "control " + std::to_string(GetDlgCtrlID(control)) + " " + cls + " " +
                     Quote(WindowText(control));
  if (!(style & WS_VISIBLE)) line += " hidden";
  if (style & WS_DISABLED) line += " disabled";
  if (_stricmp(cls.c_str(), "Button") == 0) {
    LONG type = style & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
        type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON) {
      DWORD_PTR state = 0;
      SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &state);
      line += state == BST_CHECKED         ? " checked"
              : state == BST_INDETERMINATE ? " mixed"
                                           : " unchecked";
    } else if (type == BS_DEFPUSHBUTTON) {
      line += " default";
    }
  }
  return line;
}

void Report(HWND window, const std::vector<std::string> &wanted) {
  auto want = [&](const char *field) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), field) != wanted.end();
  };
  bool box = IsMessageBox(window);
  // Asked for only: what kind of window it is, whatever its contents.
  if (!wanted.empty() && want("kind"))
    Say(std::string("kind ") + (box                           ? "message-box"
                                : ClassOf(window) == "#32770" ? "dialog"
                                                              : "window"));
  if (want("class")) Say("class " + ClassOf(window));
  if (want("caption")) Say("caption " + Quote(WindowText(window)));
  if (want("owner")) Say("owner " + WindowName(GetWindow(window, GW_OWNER)));
  if (!wanted.empty() && want("style")) {
    char hex[16];
    snprintf(hex, sizeof hex, "%08lx", (unsigned long)StyleOf(window));
    Say(std::string("style ") + hex);
  }
  if (box) {
    if (want("icon")) Say("icon " + IconOf(window));
    if (want("text")) Say("text " + Quote(WindowText(GetDlgItem(window, kMessageBoxTextId))));
    if (want("buttons")) Say("buttons " + ButtonList(window));
  } else if (want("controls")) {
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      Say(ControlLine(c));
  }
}

std::string ExitText() {
  char text[32];
  snprintf(text, sizeof text, "exited with code %lu", (unsigned long)driver.exitCode);
  return text;
}

// Waits for the next window that has not been reported yet.  Returns 0 on
// a timeout or when the program has ended (and says which).
HWND WaitForWindow() {
  DWORD start = GetTickCount();
  for (;;) {
    std::vector<HWND> fresh = NewWindows();
    if (!fresh.empty()) {
      // Let it settle: it must still be there one poll later.
      Sleep(kPollMs);
      if (IsWindow(fresh[0]) && IsWindowVisible(fresh[0])) return fresh[0];
      continue;
    }
    if (driver.started && !ProgramRunning()) {
      // Windows may outlive the process for a moment; none here.
      Say("none, " + ExitText());
      return 0;
    }
    if (GetTickCount() - start > driver.timeoutMs) {
      Say("none, timeout");
      return 0;
    }
    Sleep(kPollMs);
  }
}

void Remember(HWND window) {
  driver.reported.push_back(window);
  driver.seen.insert(window);
  driver.current = window;
}

bool NeedWindow() {
  if (driver.current && IsWindow(driver.current)) return true;
  Say("error no current window");
  return false;
}

HWND Control(int id) {
  HWND control = GetDlgItem(driver.current, id);
  if (!control) Say("error no control " + std::to_string(id));
  return control;
}

// The arguments ID "TEXT" of a command: its control id and its quoted text
// (rest: the line after the verb).
bool IdAndText(const std::vector<std::string> &words, const std::string &rest, int &id,
               std::string &text) {
  size_t quote = rest.find('"');
  return words.size() >= 3 && ParseId(words[1], id) && quote != std::string::npos &&
         Unquote(rest.substr(quote), text);
}

// A tree view's messages (TVM_*) and the items TVM_GETNEXTITEM finds
// (TVGN_*).
const UINT kTreeExpand = 0x1102, kTreeGetCount = 0x1105, kTreeGetNextItem = 0x110A,
           kTreeSelectItem = 0x110B, kTreeGetItem = 0x110C;
const WPARAM kTreeRoot = 0, kTreeNext = 1, kTreeChild = 4, kTreeCaret = 9;

// A tree view's item count and selected item: neither needs memory in the
// other process.
std::pair<LRESULT, LRESULT> TreeState(HWND tree) {
  return {SendMessageA(tree, kTreeGetCount, 0, 0),
          SendMessageA(tree, kTreeGetNextItem, kTreeCaret, 0)};
}

// The label of an item of a tree view in another process: the tree's
// message takes the address of a structure and a buffer, so both are put
// in the tree's process (both programs are 32-bit: one layout).
std::string TreeItemText(HWND tree, LRESULT item) {
  struct TreeItem {
    UINT mask;
    LRESULT item;
    UINT state, stateMask;
    char *text;
    int textMax, image, selectedImage, children;
    LPARAM parameter;
  };
  const UINT kText = 0x1, kHandle = 0x10;
  const int kTextSize = 260;
  DWORD processId = 0;
  GetWindowThreadProcessId(tree, &processId);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (!process) return "";
  char *remote =
      (char *)VirtualAllocEx(process, 0, sizeof(TreeItem) + kTextSize, MEM_COMMIT, PAGE_READWRITE);
  std::string label;
  if (remote) {
    TreeItem t = {};
    t.mask = kText | kHandle;
    t.item = item;
    t.text = remote + sizeof t;
    t.textMax = kTextSize;
    char text[kTextSize] = {};
    if (WriteProcessMemory(process, remote, &t, sizeof t, 0) &&
        SendMessageA(tree, kTreeGetItem, 0, (LPARAM)remote) &&
        ReadProcessMemory(process, remote + sizeof t, text, kTextSize - 1, 0))
      label = text;
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return label;
}

// The first item listed (depth first) whose label holds text; 0 for none.
LRESULT FindTreeItem(HWND tree, const std::string &text, LRESULT parent = 0) {
  LRESULT item = parent ? SendMessageA(tree, kTreeGetNextItem, kTreeChild, parent)
                        : SendMessageA(tree, kTreeGetNextItem, kTreeRoot, 0);
  for (; item; item = SendMessageA(tree, kTreeGetNextItem, kTreeNext, item)) {
    if (TreeItemText(tree, item).find(text) != std::string::npos) return item;
    if (LRESULT found = FindTreeItem(tree, text, item)) return found;
  }
  return 0;
}

struct KeyName {
  const char *name;
  int vk;
};
const KeyName kKeys[] = {
    {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE}, {"TAB", VK_TAB},
    {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT},   {"UP", VK_UP},       {"DOWN", VK_DOWN},
    {"BACK", VK_BACK},     {"DELETE", VK_DELETE}, {"F1", VK_F1},
};

int ParseKey(const std::string &word) {
  for (const KeyName &k : kKeys)
    if (word == k.name) return k.vk;
  if (word.size() == 1 && (isupper((unsigned char)word[0]) || isdigit((unsigned char)word[0])))
    return word[0];
  if (word.size() > 2 && word[0] == '0' && word[1] == 'x') return (int)strtol(word.c_str(), 0, 16);
  return 0;
}

void PostKey(HWND target, int vk) {
  UINT scan = MapVirtualKeyA(vk, 0);
  PostMessageA(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  if (vk >= ' ' && vk <= 'Z' && vk != VK_LEFT && vk != VK_RIGHT && vk != VK_UP && vk != VK_DOWN)
    PostMessageA(target, WM_CHAR, vk, 1 | (scan << 16));
  PostMessageA(target, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

// The window that has the keyboard focus in the program's GUI thread.
HWND FocusWindow() {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(driver.current, 0);
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus) return info.hwndFocus;
  return driver.current;
}

// Disk swaps: wine's mount manager redefines a drive letter while programs
// run (a drive letter is otherwise a symlink in the prefix, and the volume
// label read from the folder is cached by wineserver).  The label is the
// text of the file .windows-label in the folder, read afresh at each mount.
#pragma pack(push, 1)
struct MountRequest {  // wine's struct mountmgr_unix_drive
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
#pragma pack(pop)

const DWORD kDefineUnixDrive =
    CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
// Device types as wine's mount manager takes them (GetDriveTypeA answers
// DRIVE_REMOVABLE and DRIVE_FIXED for these).
const ULONG kDeviceRemovable = 2;
const ULONG kDeviceFixed = 3;
const ULONG kFsFat = 1;

// letter: 'a'..'z'; unixFolder empty removes the drive.
bool DefineDrive(char letter, const std::string &unixFolder, ULONG type) {
  std::vector<char> request(sizeof(MountRequest));
  MountRequest head = {};
  head.type = unixFolder.empty() ? 0 : type;
  head.fsType = kFsFat;
  head.serial = 0x51A7E000u | (DWORD)(letter - 'a');
  head.letter = (WCHAR)letter;
  if (!unixFolder.empty()) {
    head.mountPointOffset = (USHORT)request.size();
    request.insert(request.end(), unixFolder.begin(), unixFolder.end());
    request.push_back(0);
  }
  head.size = (ULONG)request.size();
  memcpy(request.data(), &head, sizeof head);
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
  if (manager == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, request.data(), (DWORD)request.size(), 0, 0,
                            &returned, 0);
  CloseHandle(manager);
  return ok != 0;
}

std::string DriveReport(char letter) {
  char root[4] = {(char)toupper(letter), ':', '\\', 0};
  UINT type = GetDriveTypeA(root);
  const char *names[] = {"unknown", "none", "removable", "fixed", "remote", "cdrom", "ramdisk"};
  std::string line = std::string("type ") + (type < 7 ? names[type] : "?");
  char label[MAX_PATH + 1] = "";
  if (type > 1 && GetVolumeInformationA(root, label, sizeof label, 0, 0, 0, 0, 0))
    line += " label " + Quote(label);
  return line;
}

// Environment variables changed by "env", with the driver's own values
// (or none), restored at the start of each scenario.
std::map<std::string, std::pair<bool, std::string>> savedEnvironment;

void SetEnvironment(const std::string &name, const std::string *value) {
  if (!savedEnvironment.count(name)) {
    char buffer[32768];
    DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
    bool set = length > 0 && length < sizeof buffer;
    savedEnvironment[name] = {set, set ? std::string(buffer, length) : std::string()};
  }
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : 0);
}

void RestoreEnvironment() {
  for (const auto &entry : savedEnvironment)
    SetEnvironmentVariableA(entry.first.c_str(),
                            entry.second.first ? entry.second.second.c_str() : 0);
  savedEnvironment.clear();
}

// Sets the default value of a key under HKEY_CLASSES_ROOT (creating it), or
// removes the key (when it is there) and every parent it leaves empty.
bool SetClassesRootKey(const std::string &key, const std::string *value) {
  if (value)
    return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value->c_str(),
                        (DWORD)value->size()) == ERROR_SUCCESS;
  std::string path = key;
  while (!path.empty() && RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS) {
    size_t cut = path.rfind('\\');
    path = cut == std::string::npos ? std::string() : path.substr(0, cut);
  }
  HKEY left;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, key.c_str(), &left) != ERROR_SUCCESS) return true;
  RegCloseKey(left);
  return false;
}

void FinishProgram(const char *why) {
  if (!driver.started || !ProgramRunning()) return;
  TerminateProcess(driver.program.hProcess, 255);
  WaitForSingleObject(driver.program.hProcess, 5000);
  driver.exited = true;
  Say(std::string("still running, terminated (") + why + ")");
}

void Execute(const std::string &line) {
  std::vector<std::string> words = Words(line);
  const std::string &verb = words[0];
  std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";

  if (verb == "start") {
    if (driver.started) FinishProgram("started again");
    DWORD timeoutMs = driver.timeoutMs;
    driver = Driver();
    driver.timeoutMs = timeoutMs;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> command(rest.begin(), rest.end());
    command.push_back(0);
    if (!CreateProcessA(0, command.data(), 0, 0, FALSE, 0, 0, 0, &startup, &driver.program)) {
      Say("error start failed, code " + std::to_string(GetLastError()));
      return;
    }
    CloseHandle(driver.program.hThread);
    driver.started = true;
  } else if (verb == "window") {
    HWND window = WaitForWindow();
    if (!window) return;
    Remember(window);
    Report(window, std::vector<std::string>(words.begin() + 1, words.end()));
  } else if (verb == "use") {
    // Makes an earlier window current again: use #N.
    size_t n = words.size() == 2 && words[1].size() > 1 && words[1][0] == '#'
                   ? (size_t)atoi(words[1].c_str() + 1)
                   : 0;
    if (n < 1 || n > driver.reported.size()) return Say("error usage: use #N (a reported window)");
    driver.current = driver.reported[n - 1];
    if (!IsWindow(driver.current)) Say("error window " + words[1] + " is gone");
  } else if (verb == "click") {
    int id = 0;
    if (words.size() != 2 || !ParseId(words[1], id)) return Say("error usage: click BUTTON");
    if (!NeedWindow()) return;
    HWND button = Control(id);
    if (!button) return;
    if (!(StyleOf(button) & WS_VISIBLE)) return Say("error control " + words[1] + " hidden");
    if (!IsWindowEnabled(button)) return Say("error control " + words[1] + " disabled");
    // Posted, not sent: the click may start work that shows further windows
    // before the handler returns.
    PostMessageA(button, BM_CLICK, 0, 0);
  } else if (verb == "close-dialog") {
    // Until the program ends: a dialog that is not a message box is closed
    // as its close box would (WM_CLOSE); any other window is unexpected.
    if (!driver.started) return Say("error no program");
    DWORD start = GetTickCount();
    while (ProgramRunning()) {
      for (HWND window : NewWindows()) {
        Remember(window);
        if (ClassOf(window) == "#32770" && !IsMessageBox(window)) {
          PostMessageA(window, WM_CLOSE, 0, 0);
          return;
        }
        Say("unexpected window");
        Report(window, {"class", "caption", "text"});
      }
      if (GetTickCount() - start > driver.timeoutMs) return Say("timeout");
      Sleep(kPollMs);
    }
  } else if (verb == "command") {
    int id = 0;
    if (words.size() != 2 || !ParseId(words[1], id)) return Say("error usage: command ID");
    if (!NeedWindow()) return;
    PostMessageA(driver.current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 (LPARAM)GetDlgItem(driver.current, id));
  } else if (verb == "closed") {
    // closed: waits until the current window is gone (what a posted click
    // starts is done by then, not when the click is posted); it may be
    // gone already.
    if (!driver.current) return Say("error no current window");
    DWORD start = GetTickCount();
    while (IsWindow(driver.current)) {
      if (GetTickCount() - start > driver.timeoutMs) return Say("not closed");
      Sleep(kPollMs);
    }
  } else if (verb == "close") {
    if (!NeedWindow()) return;
    PostMessageA(driver.current, WM_CLOSE, 0, 0);
  } else if (verb == "settext") {
    int id = 0;
    std::string text;
    if (!IdAndText(words, rest, id, text)) return Say("error usage: settext ID \"TEXT\"");
    if (!NeedWindow()) return;
    HWND control = Control(id);
    DWORD_PTR result = 0;
    if (control)
      SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_NORMAL, kSendTimeoutMs,
                          &result);
  } else if (verb == "text") {
    int id = 0;
    if (words.size() != 2 || !ParseId(words[1], id)) return Say("error usage: text ID");
    if (!NeedWindow()) return;
    if (HWND control = Control(id)) Say(Quote(WindowText(control)));
  } else if (verb == "controls") {
    if (!NeedWindow()) return;
    Report(driver.current, {"controls"});
  } else if (verb == "key" || verb == "keyto") {
    size_t first = 1;
    HWND target = 0;
    if (!NeedWindow()) return;
    if (verb == "keyto") {
      int id = 0;
      if (words.size() < 3 || !ParseId(words[1], id)) return Say("error usage: keyto ID KEY...");
      target = Control(id);
      if (!target) return;
      first = 2;
    } else {
      target = FocusWindow();
    }
    if (verb == "keyto") driver.treeBefore = TreeState(target);
    for (size_t i = first; i < words.size(); ++i) {
      int vk = ParseKey(words[i]);
      if (!vk) return Say("error unknown key " + words[i]);
      PostKey(target, vk);
    }
  } else if (verb == "shot") {
    // The runner captures the screen when it reads this line, then answers.
    char answer[64];
    if (!fgets(answer, sizeof answer, stdin)) Say("error no answer to shot");
  } else if (verb == "exit" || verb == "exit-unattended") {
    if (!driver.started) return Say("error no program");
    // An unattended run shows its main dialog or its progress window (the
    // window with the meter) while it unzips and closes it by itself, often
    // before a poll could see it: exit-unattended lets that window pass
    // unreported.
    const int kMeter = 201;
    bool dialogMayShow = verb == "exit-unattended";
    DWORD start = GetTickCount();
    while (ProgramRunning()) {
      std::vector<HWND> fresh = NewWindows();
      for (HWND window : fresh) {
        if (dialogMayShow && GetDlgItem(window, kMeter)) {
          Remember(window);
          continue;
        }
        Say("unexpected window");
        Remember(window);
        Report(window, {"class", "caption", "text"});
      }
      if (GetTickCount() - start > driver.timeoutMs) {
        Say("timeout");
        FinishProgram("timeout");
        return;
      }
      Sleep(kPollMs);
    }
    Say(ExitText());
  } else if (verb == "mount") {
    // mount X: UNIX-FOLDER [removable|fixed]   or   mount X: -
    bool letterOk = words.size() >= 3 && words[1].size() == 2 && words[1][1] == ':' &&
                    isalpha((unsigned char)words[1][0]);
    std::string kind = words.size() == 4 ? words[3] : "removable";
    if (!letterOk || words.size() > 4 || (kind != "removable" && kind != "fixed"))
      return Say("error usage: mount X: UNIX-FOLDER [removable|fixed]");
    bool remove = words[2] == "-";
    char letter = (char)tolower((unsigned char)words[1][0]);
    if (!DefineDrive(letter, remove ? "" : words[2],
                     kind == "fixed" ? kDeviceFixed : kDeviceRemovable))
      Say("error mount failed, code " + std::to_string(GetLastError()));
  } else if (verb == "drive") {
    if (words.size() != 2 || words[1].size() != 2 || words[1][1] != ':')
      return Say("error usage: drive X:");
    Say(DriveReport(words[1][0]));
  } else if (verb == "env") {
    // env NAME "VALUE"   or   env NAME -   (for programs started afterwards)
    std::string value;
    size_t quote = rest.find('"');
    bool unset = words.size() == 3 && words[2] == "-";
    if (words.size() < 3 ||
        (!unset && (quote == std::string::npos || !Unquote(rest.substr(quote), value))))
      return Say("error usage: env NAME \"VALUE\" | env NAME -");
    SetEnvironment(words[1], unset ? 0 : &value);
  } else if (verb == "register") {
    // register "KEY" "VALUE"   or   register "KEY" -   (under HKEY_CLASSES_ROOT)
    std::string key, value;
    size_t second = rest.find("\" ");
    bool remove = rest.size() > 2 && rest.compare(rest.size() - 2, 2, " -") == 0;
    bool parsed = second != std::string::npos &&
                  Unquote(rest.substr(0, remove ? rest.size() - 2 : second + 1), key) &&
                  (remove || Unquote(rest.substr(second + 2), value));
    if (!parsed) return Say("error usage: register \"KEY\" \"VALUE\" | register \"KEY\" -");
    if (!SetClassesRootKey(key, remove ? 0 : &value))
      Say("error register failed for " + Quote(key));
  } else if (verb == "timeout") {
    if (words.size() != 2 || atoi(words[1].c_str()) <= 0)
      return Say("error usage: timeout SECONDS");
    driver.timeoutMs = (DWORD)atoi(words[1].c_str()) * 1000;
  } else if (verb == "settle") {
    // settle ID: waits until a tree view has items and, after keys posted
    // to it with keyto, until its selection or item count has changed (a
    // folder tree fills itself in the background, slowly under an emulated
    // wine), then until both stay the same for half a second.
    int id = 0;
    if (words.size() != 2 || !ParseId(words[1], id)) return Say("error usage: settle ID");
    if (!NeedWindow()) return;
    HWND tree = Control(id);
    if (!tree) return;
    DWORD start = GetTickCount();
    std::pair<LRESULT, LRESULT> state = TreeState(tree);
    while (state == driver.treeBefore || state.first <= 0) {
      if (GetTickCount() - start > driver.timeoutMs) return Say("unchanged");
      Sleep(kPollMs);
      state = TreeState(tree);
    }
    DWORD stable = GetTickCount();
    while (GetTickCount() - stable < 500) {
      Sleep(kPollMs);
      std::pair<LRESULT, LRESULT> now = TreeState(tree);
      if (now != state) {
        state = now;
        stable = GetTickCount();
      }
      if (GetTickCount() - start > driver.timeoutMs) return Say("unsettled");
    }
  } else if (verb == "choose") {
    // choose ID "LABEL": waits until the tree view lists an item whose
    // label holds LABEL (a folder tree fills in the background, slowly
    // under a loaded wine), then selects it as a click would (the tree
    // tells its dialog) and expands it; chooses again until the choice
    // stays for half a second (a tree still filling may list the item
    // anew, which moves the selection off it).
    const WPARAM kExpandIt = 2;
    int id = 0;
    std::string label;
    if (!IdAndText(words, rest, id, label)) return Say("error usage: choose ID \"LABEL\"");
    if (!NeedWindow()) return;
    HWND tree = Control(id);
    if (!tree) return;
    DWORD start = GetTickCount();
    for (;;) {
      LRESULT item = FindTreeItem(tree, label);
      if (item && SendMessageA(tree, kTreeSelectItem, kTreeCaret, item)) {
        SendMessageA(tree, kTreeExpand, kExpandIt, item);
        DWORD chosen = GetTickCount();
        bool stayed = true;
        while (stayed && GetTickCount() - chosen < 500) {
          Sleep(kPollMs);
          stayed = SendMessageA(tree, kTreeGetNextItem, kTreeCaret, 0) == item;
        }
        if (stayed && TreeItemText(tree, item).find(label) != std::string::npos) break;
      }
      if (GetTickCount() - start > driver.timeoutMs) return Say("not chosen " + Quote(label));
      Sleep(kPollMs);
    }
  } else if (verb == "sleep") {
    if (words.size() != 2) return Say("error usage: sleep MILLISECONDS");
    Sleep((DWORD)atoi(words[1].c_str()));
  } else {
    Say("error unknown command " + verb);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: driver SCRIPT\n");
    return 2;
  }
  FILE *script = fopen(argv[1], "rb");
  if (!script) {
    fprintf(stderr, "driver: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> lines;
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, script)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  fclose(script);

  for (const std::string &line : lines) {
    if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
    // A new scenario: what the last one left running is ended (and said so)
    // before its line, so the transcript gives that to the last scenario.
    bool scenario = line.compare(0, 9, "scenario ") == 0;
    if (scenario) FinishProgram("end of scenario");
    if (scenario) RestoreEnvironment();
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
    if (scenario) {
      std::vector<std::string> words = Words(line);
      driver = Driver();
      if (words.size() >= 3) SetCurrentDirectoryA(line.substr(line.find(words[2])).c_str());
      continue;
    }
    Execute(line);
  }
  FinishProgram("end of script");
  return 0;
}
