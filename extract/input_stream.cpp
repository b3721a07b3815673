#include "extract/input_stream.h"

const unsigned char *InputCursor;
int32_t InputAvail;
uint32_t RemainingCompressed;

namespace {

// The archive side of the input: reading the entry's data in pieces.  It
// arrives with entry extraction; until then an entry has no data to read.
int32_t RefillFromArchive() {
  RemainingCompressed = 0;
  InputAvail = 0;
  return 0;
}

}  // namespace

int32_t RefillInput() {
  if (RemainingCompressed == 0) {
    InputAvail = 0;
    return 0;
  }
  return RefillFromArchive();
}

void SetMemoryInput(const void *data, uint32_t length) {
  InputCursor = (const unsigned char *)data;
  InputAvail = (int32_t)length;
  RemainingCompressed = 0;
}
