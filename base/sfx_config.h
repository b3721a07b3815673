// The configuration record the builder patches into the stub, the
// capacities of the text block between the stub and the Zip data, the Zip
// record signatures, and the program's own file, which holds them all.
#pragma once

#include <stdint.h>

#include "platform/win_types.h"

#pragma pack(push, 1)
struct SfxConfigRecord {
  uint8_t Marker[8];         // "KVT" 01 "sfx" 02: finds the record in the file
  uint32_t SelfCrc;          // CRC-32 of the self-check range; 0 = no check
  uint32_t ZipOffset;        // first local header; end of the text block
  uint32_t TextOffset;       // the text block; 0 = none
  uint32_t EndRecordOffset;  // end-of-central-directory record; 0 = not given
  uint32_t TotalSize;        // sum of the entries' uncompressed sizes
  uint32_t Flags;            // SfxFlags
  uint32_t WaitSeconds;      // FlagWait: the longest wait for the command; 0 = no limit
  uint32_t Reserved36;
  uint16_t Reserved40;
  uint16_t Complete;  // 0 = the builder has not completed the file
  uint32_t Reserved44;
  uint32_t Reserved48;
  uint16_t Reserved52;
  uint32_t EntryPoint;  // entry-point RVA the file's own header must hold
  uint16_t Reserved58;
};
#pragma pack(pop)

static_assert(sizeof(SfxConfigRecord) == 60, "SfxConfig is 60 packed bytes");
static_assert(__builtin_offsetof(SfxConfigRecord, Complete) == 42, "record layout");
static_assert(__builtin_offsetof(SfxConfigRecord, EntryPoint) == 54, "record layout");

// Read from memory at run time: the builder patches the file, so the values
// must never be folded into the code.
extern volatile SfxConfigRecord SfxConfig;

enum SfxFlags : uint32_t {
  FlagOverwrite = 0x2,
  FlagTitle = 0x10,
  FlagEncrypted = 0x100,
  FlagUnattended = 0x200,
  FlagCrcSkipHeaders = 0x800,
  FlagSpanned = 0x1000,
  FlagExeVolumes = 0x8000,
  FlagInstallVerb = 0x20000,
  FlagSetupTitle = 0x40000,
  FlagStartButtons = 0x80000,
  FlagStartOkCancel = 0x100000,
  // Written files do not get the zone of a program carrying the Mark of
  // the Web (the builder's --no-mark-of-the-web).
  FlagNoMarkOfTheWeb = 0x200000,
  // After a successful run the program waits for the command it started
  // (the text block's run field), and every process that one starts, and
  // ends with the command's exit code (the builder's --wait).
  FlagWait = 0x400000,
  // The files go to a new folder of the program's own under the user's
  // temporary folder, removed once the command has ended; set with
  // FlagWait and FlagUnattended (--temp).
  FlagTemp = 0x800000,
  // No window at all: no dialog, meter or message box; each ending is told
  // by the exit code alone (--silent, or the -silent switch).
  FlagSilent = 0x1000000,
  // No main dialog: a small window with the title, the meter and Cancel
  // shows the run (the builder's --progress-only; --temp's default).
  FlagProgressOnly = 0x2000000,
};

inline bool HasFlag(uint32_t flag) { return (SfxConfig.Flags & flag) != 0; }

// Capacities of the text block and its fields (characters plus terminator).
// The block holds five fields in the ANSI code page the texts are shown
// in: the folder, a notice, the start message, the title and the info
// text.  Two more may follow, in UTF-8: the command run after unzipping
// (an entry's name relative to the destination, "/" between its parts;
// empty for none) and its arguments.
const unsigned kStartMessageSize = 514;
const unsigned kTitleTextSize = 65;
const unsigned kInfoTextSize = 512;
const unsigned kPathSize = 261;
const unsigned kRunNameSize = 201;  // an entry name's 200 bytes
const unsigned kRunArgsSize = 257;
const unsigned kTextBlockMax = 1256 + kRunNameSize + kRunArgsSize;

enum ZipSignatureIndex {
  SigLocalHeader,
  SigCentralHeader,
  SigEndRecord,
  SigSingleVolume,  // "PK00": spanning marker of an archive on one volume
  SigSpanning,      // "PK78": spanning marker and data-descriptor signature
  kSignatureCount
};

extern uint32_t ZipSignatures[kSignatureCount];

void BuildSignatures();

// The program's own file, open from start-up to exit (for a spanned set,
// the volume of the current disk).
extern HFILE ArchiveFile;
// The size of the program's own file, measured when it is opened.
extern uint32_t ArchiveFileSize;
