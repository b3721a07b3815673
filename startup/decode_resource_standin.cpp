// TEMPORARY stand-in until the decoder lands: "decodes" the one resource
// decoded after start-up (the password template) by copying its plain form.
#include <stdint.h>

#include "startup/text.h"

extern const unsigned kCompressedPasswordTemplateSize;
extern const unsigned char CompressedPasswordTemplate[];
extern const unsigned kPasswordTemplateSize;
extern const unsigned char PlainPasswordTemplate[];

void DecodeResource(const void *source, uint32_t, void *destination) {
  if (source == CompressedPasswordTemplate)
    CopyBytes(destination, PlainPasswordTemplate, kPasswordTemplateSize);
}
