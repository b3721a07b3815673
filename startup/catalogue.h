// The message catalogue in memory: texts 0..51 and the main dialog template
// at entry 52, in one zeroed block that lives until exit.
#pragma once

#include <stdint.h>

const unsigned kCatalogueEntries = 53;
const unsigned kCatalogueBlockSize = 5619;

extern const uint32_t CatalogueOffsets[kCatalogueEntries];
extern unsigned char *Catalogue;

// Decodes one raw Deflate block in memory into dest, a block of capacity
// bytes; output beyond it is dropped.
void DecodeResource(const void *source, uint32_t length, void *dest, uint32_t capacity);

void LoadCatalogue();
void ReleaseCatalogue();
