// The message catalogue in memory: texts 0..51 and the main dialog template
// at entry 52, in one zeroed block that start-up fills (LoadCatalogue) and
// that lives until exit.
#pragma once

#include <stdint.h>

const unsigned kCatalogueEntries = 53;
const unsigned kCatalogueBlockSize = 5619;

extern const uint32_t CatalogueOffsets[kCatalogueEntries];
extern unsigned char *Catalogue;

// The catalogue as the program carries it: compressed (a raw Deflate
// stream of kCatalogueBlockSize bytes' worth), and the password dialog's
// template beside it.
extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];
extern const unsigned kCompressedPasswordTemplateSize;
extern const unsigned char CompressedPasswordTemplate[];
