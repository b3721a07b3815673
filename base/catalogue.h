// The message catalogue in memory: texts 0..54, the main dialog template at
// entry 55 and the progress window's at 56, in one zeroed block that
// start-up fills (LoadCatalogue) and that lives until exit.
#pragma once

#include <stdint.h>

const unsigned kCatalogueEntries = 57;
const unsigned kCatalogueBlockSize = 5619;
// The last two bytes of the block guard its end while it is decoded: the
// catalogue stops before them.
const unsigned kCatalogueGuardSize = 2;
// Start-up hands the dialog manager a copy of this many bytes from the
// start of the main dialog's or the progress window's template; each fits.
const unsigned kTemplateCopySize = 1024;
// The password dialog's template is decoded into a block this large.
const unsigned kPasswordTemplateBufferSize = 600;
// The generated catalogue checks all of them against what it holds, so a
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
