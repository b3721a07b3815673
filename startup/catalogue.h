// The message catalogue in memory: texts 0..51 and the main dialog template
// at entry 52, in one zeroed block that lives until exit.
#pragma once

#include <stdint.h>

const unsigned kCatalogueEntries = 53;
const unsigned kCatalogueBlockSize = 5619;

extern const uint32_t CatalogueOffsets[kCatalogueEntries];
extern unsigned char *Catalogue;

void LoadCatalogue();
void ReleaseCatalogue();
