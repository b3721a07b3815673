#include "base/sfx_config.h"

// The record the builder finds by its marker and patches.  It lives in the
// initialised data and is read through a volatile lvalue, so what the file
// holds is what the program sees.
__attribute__((used)) volatile SfxConfigRecord SfxConfig = {
    {'K', 'V', 'T', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

uint32_t ZipSignatures[kSignatureCount];
HFILE ArchiveFile = HFILE_ERROR;
uint32_t ArchiveFileSize;

namespace {

// The signatures are assembled at run time from these pieces, so the
// program's image holds none of them whole (a scanner looking for Zip data
// must not find any inside the stub).
volatile char SignatureLetter = 'P';
volatile char SignatureTails[kSignatureCount][4] = {
    {'K', 3, 4, 0}, {'K', 1, 2, 0}, {'K', 5, 6, 0}, {'K', '0', '0', 0}, {'K', 7, 8, 0},
};

}  // namespace

void BuildSignatures() {
  for (int i = 0; i < kSignatureCount; ++i) {
    ZipSignatures[i] = (uint32_t)(unsigned char)SignatureLetter |
                       (uint32_t)(unsigned char)SignatureTails[i][0] << 8 |
                       (uint32_t)(unsigned char)SignatureTails[i][1] << 16 |
                       (uint32_t)(unsigned char)SignatureTails[i][2] << 24;
  }
}
