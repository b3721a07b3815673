// An entry's data decoded and set against its headers: for --test, in a
// finished self-extractor, and for a Zip file given as input, whose every
// entry is checked on the builder's threads before anything is written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/zip/zip_read.h"

namespace mksfx {

class Progress;

// Reads the next count bytes of an entry's data into buffer; a short read
// fails.
typedef std::function<void(uint8_t *buffer, size_t count)> DataReader;

// Decodes the packed bytes of an entry's data (stored, or Deflate), read
// in order through read, and sets them against the headers' crc and size:
// "" when they agree, else what is wrong.  A Deflate stream must end
// exactly where the data does; decoding stops as soon as it gives more
// than size bytes.  No bytes at all are an empty entry, whatever the
// method (the program writes an empty file for them).  Without checkCrc
// the CRC is not compared (an AES entry of vendor version 2, whose
// headers hold 0 there).
std::string DataProblem(uint16_t method, uint32_t packed, uint32_t crc, uint32_t size,
                        const DataReader &read, bool checkCrc = true);

// Checks the data of every entry of zip (read from file) on threads
// threads (0: one for each processor): decoded with DataProblem, or, for
// an encrypted entry, which cannot be decoded without the password, by its
// sizes alone (a stored one is its data and what the cipher adds: the
// traditional cipher's header, or AES's salt, verifier and code).  Refuses
// (kExitRefused) the first damaged entry in the archive's order, naming
// it, whichever thread found it.  progress, when given, is told of every
// byte read.
void CheckZipData(const InputFile &file, const ZipInput &zip, unsigned threads, Progress *progress);

}  // namespace mksfx
