// Control of the Linux test backend: what the "system" answers, what it
// recorded, and the faults it injects.  Only tests and host tools include
// this header.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct HostMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
  int answer;
};

struct HostState {
  std::string commandLine = "\"Z:\\sfx.exe\"";
  std::string modulePath = "Z:\\sfx.exe";
  DWORD version = 0x23F00206;  // an NT system, major 6
  UINT codePage = 1252;
  std::string systemFolder = "Z:\\nonexistent\\system32";
  std::string windowsFolder = "Z:\\nonexistent\\windows";
  std::map<std::string, std::string> environment;
  // Drive letters and the Linux folders they stand for ("" = the root).
  std::map<char, std::string> drives = {{'Z', ""}};
  std::map<char, UINT> driveTypes;  // type reported per letter (default 3)

  // Message boxes: every box shown, and the answers still to give (a box
  // with no scripted answer takes its default button).
  std::vector<HostMessageBox> messageBoxes;
  std::deque<int> answers;
  bool echoMessageBoxes = false;  // print each box to stderr
  // Called with each box before it is answered (a test may change disks).
  std::function<void(const HostMessageBox &)> onMessageBox;

  // Faults: counts of calls from the reset, 0 = never.
  unsigned readCap = 0;         // each _lread returns at most this many bytes
  unsigned failReadCall = 0;    // this _lread returns HFILE_ERROR
  unsigned failWriteCall = 0;   // this _lwrite returns HFILE_ERROR
  unsigned shortWriteCall = 0;  // this _lwrite writes one byte less
  unsigned readCalls = 0;
  bool recordReads = false;
  std::vector<unsigned> readRequests;       // sizes asked of _lread
  std::vector<std::string> createdFolders;  // CreateDirectoryA's paths
  unsigned writeCalls = 0;
  unsigned failLocalAllocCall = 0;  // this LocalAlloc returns none
  unsigned localAllocCalls = 0;
  unsigned localFreeCalls = 0;  // LocalFree calls with a block

  // Messages waiting in the thread's queue (PeekMessageA takes them in
  // order), and what was dispatched, sent or shown in dialog controls.
  std::deque<MSG> queuedMessages;
  std::vector<MSG> dispatched;
  std::vector<MSG> sentToControls;  // SendDlgItemMessageA: hwnd = control id
  std::map<int, std::string> controlTexts;
  HCURSOR cursor = nullptr;
  HWND dialogWindow = nullptr;  // the window tests give MainDialogWindow

  int dialogResult = -1;  // what DialogBoxIndirectParamA returns
  unsigned dialogsShown = 0;
  int exitCode = -1;
};

extern HostState Host;

// Resets the backend to its defaults (keeps nothing from an earlier test).
void ResetHost();

// The Linux path a program path stands for; empty when its drive is not
// mapped.
std::string HostPath(const char *path);

// The default button's answer for a message-box style.
int DefaultAnswer(UINT style);
