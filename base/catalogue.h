// The message catalogue in memory: texts 0..54 and the main dialog template
// at entry 55, in one zeroed block that start-up fills (LoadCatalogue) and
// that lives until exit.
#pragma once

#include <stdint.h>

const unsigned kCatalogueEntries = 56;
const unsigned kCatalogueBlockSize = 5619;
// The last two bytes of the block guard its end while it is decoded: the
// catalogue stops before them.
const unsigned kCatalogueGuardSize = 2;
// Start-up hands the dialog manager a copy of this many bytes from the
// main dialog's template on; the template fits it.
const unsigned kMainTemplateCopySize = 1024;
// The password dialog's template is decoded into a block this large.
const unsigned kPasswordTemplateBufferSize = 600;
// The generated catalogue checks all three against what it holds, so a
// text or a template grown past them stops the build.

extern const uint32_t CatalogueOffsets[kCatalogueEntries];
extern unsigned char *Catalogue;

// The catalogue as the program carries it: compressed (a raw Deflate
// stream of kCatalogueBlockSize bytes' worth), and the password dialog's
// template beside it.
extern const unsigned kCompressedCatalogueSize;
extern const unsigned char CompressedCatalogue[];
extern const unsigned kCompressedPasswordTemplateSize;
extern const unsigned char CompressedPasswordTemplate[];
