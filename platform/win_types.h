// Types and constants of the Win32 interface, as far as the program uses
// them.  The core never includes <windows.h>: these declarations match the
// system's own layout, so the Windows build links straight against the
// system libraries while the host build links the Linux test backend.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
// Under Windows the callee removes its own arguments (stdcall) and the functions come from the
// system's import libraries; elsewhere all three macros are empty, so the same declarations name
// ordinary functions.
#define WINAPI __stdcall
#define CALLBACK __stdcall
#define SFX_IMPORT __declspec(dllimport)
#else
#define WINAPI
#define CALLBACK
#define SFX_IMPORT
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits, as on both 32- and 64-bit Windows; long is 64 bits on Linux and would shift
// every field of the structs below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef char *LPSTR;
typedef const char *LPCSTR;
// UTF-16 text: char16_t is 16 bits on every compiler (wchar_t is 32 on
// Linux), so u"..." literals serve both builds.
typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
// These follow the build's pointer width, so a message parameter or a dialog result can carry a
// pointer or a handle.
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int HFILE;

// Each handle kind becomes a pointer to its own struct, so an HWND passed where an HFONT is wanted
// fails to compile; the int member is never used.
#define SFX_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  typedef struct name##__ *name

SFX_DECLARE_HANDLE(HWND);
SFX_DECLARE_HANDLE(HINSTANCE);
SFX_DECLARE_HANDLE(HFONT);
SFX_DECLARE_HANDLE(HCURSOR);
SFX_DECLARE_HANDLE(HDC);
SFX_DECLARE_HANDLE(HBRUSH);
SFX_DECLARE_HANDLE(HKEY);
SFX_DECLARE_HANDLE(HGDIOBJ__);
SFX_DECLARE_HANDLE(HICON);
typedef HINSTANCE HMODULE;
// Kernel handles stay untyped, so files, processes and jobs share one type and mix without a
// compile error.
typedef void *HANDLE;
typedef void *HGLOBAL;
typedef void *HLOCAL;
typedef HGDIOBJ__ HGDIOBJ;
typedef INT_PTR(WINAPI *FARPROC)();
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef LONG HRESULT;

#define HFILE_ERROR (-1)
#define MAX_PATH 260

// Holds the two 32-bit halves of one 64-bit time. The struct is only 4-byte aligned, so the value
// is rebuilt as high * 2^32 + low rather than read as an int64_t.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The size is nFileSizeHigh * 2^32 + nFileSizeLow; for example, high 1 and low 16 give 4294967312
// bytes. cFileName holds the long name with its terminator, and cAlternateFileName holds the short
// 8.3 form.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};

typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct SIZE {
  LONG cx;
  LONG cy;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// cbWndExtra reserves the per-window bytes that GetWindowWord and SetWindowWord address.
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// The shell's folder browser (bound at run time from the shell library).
struct ITEMIDLIST;
typedef int(CALLBACK *BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
// pszDisplayName must hold MAX_PATH characters; ulFlags take the BIF_ values of shell32.h.
struct BROWSEINFOA {
  HWND hwndOwner;
  const ITEMIDLIST *pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};

// The shell's task allocator: only the slots the program calls are named.
struct IMalloc;
// Slots are read by position, so their order must match the interface's: Release is the third and
// Free the sixth, and each unnamed slot is a pointer-sized placeholder.
struct IMallocVtbl {
  void *QueryInterface;
  void *AddRef;
  DWORD(WINAPI *Release)(IMalloc *self);
  void *Alloc;
  void *Realloc;
  void(WINAPI *Free)(IMalloc *self, void *block);
  void *GetSize;
  void *DidAlloc;
  void *HeapMinimize;
};
// The object is only a pointer to its table, so a call reads allocator->lpVtbl->Free(allocator,
// block).
struct IMalloc {
  const IMallocVtbl *lpVtbl;
};

// _lopen modes
#define OF_READ 0x0000
// Access and sharing bits are OR-ed: OF_READ | OF_SHARE_DENY_WRITE, which is 0x20, reads while
// others may still read but not write.
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040

// Memory
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
// Fixed and zeroed: a block from LocalAlloc(LPTR, n) is a usable pointer with all n bytes 0.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
// Moveable and zeroed: GlobalAlloc(GHND, n) returns a handle that must be locked to get a pointer
// and unlocked before it is freed.
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Error mode
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000

// Seek origins
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// CreateFileW
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define DELETE 0x00010000u
#define FILE_READ_ATTRIBUTES 0x00000080u
#define FILE_WRITE_ATTRIBUTES 0x00000100u
#define CREATE_ALWAYS 2
#define CREATE_NEW 1
#define OPEN_EXISTING 3
// A folder is opened only with the first; with the second, what the path
// names itself, a link or junction too, never what it points to.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
// With REPLACE_EXISTING a move may overwrite its target; WRITE_THROUGH makes the call return only
// once the move is on disk.
#define MOVEFILE_REPLACE_EXISTING 0x1
#define MOVEFILE_WRITE_THROUGH 0x8
#define REPLACEFILE_WRITE_THROUGH 0x1
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x2

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};

// The volume serial number and the two file index halves together name one file, whatever path led
// to it.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Code pages and conversion flags
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u  // the one flag the UTF-8 code page takes

// Message boxes
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_TASKMODAL 0x00002000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Cursors (MAKEINTRESOURCE values)
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)
// These are resource ids carried in a pointer's low 16 bits; LoadCursorA with a null instance
// takes them as the system's cursors.
#define IDC_WAIT ((LPCSTR)(uintptr_t)32514)

// Window messages
#define WM_SETCURSOR 0x0020
#define WM_VKEYTOITEM 0x002E
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONDBLCLK 0x0203
#define WM_PAINT 0x000F

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Programs started and waited for
struct SHELLEXECUTEINFOW {
  // cbSize must be sizeof(SHELLEXECUTEINFOW); hProcess is filled only when fMask holds
  // SEE_MASK_NOCLOSEPROCESS, and the caller then closes it.
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void *lpIDList;
  LPCWSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIconOrMonitor;
  HANDLE hProcess;
};
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_NOASYNC 0x00000100u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOZONECHECKS 0x00800000u

// The size_t and uintptr_t members follow pointer width, so the struct's size differs between 32-
// and 64-bit builds, as the system's does.
struct JOBOBJECT_BASIC_LIMIT_INFORMATION {
  int64_t PerProcessUserTimeLimit;
  int64_t PerJobUserTimeLimit;
  DWORD LimitFlags;
  size_t MinimumWorkingSetSize;
  size_t MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  uintptr_t Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
};
struct JOBOBJECT_BASIC_ACCOUNTING_INFORMATION {
  int64_t TotalUserTime;
  int64_t TotalKernelTime;
  int64_t ThisPeriodTotalUserTime;
  int64_t ThisPeriodTotalKernelTime;
  DWORD TotalPageFaultCount;
  DWORD TotalProcesses;
  DWORD ActiveProcesses;
  DWORD TotalTerminatedProcesses;
};
#define JobObjectBasicAccountingInformation 1
#define JobObjectBasicLimitInformation 2
#define JOB_OBJECT_LIMIT_BREAKAWAY_OK 0x00000800u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define QS_ALLINPUT 0x04FFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
