// An icon file (.ico) and the resources that carry it in a program: each
// image as an RT_ICON, and one RT_GROUP_ICON that lists them, which is
// what Explorer and the shell look for.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/mksfx/common/mksfx.h"
#include "tools/mksfx/pe/resources.h"

namespace mksfx {

struct IconImage {
  // As the file's directory gives them (0 in width or height means 256).
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  Bytes data;  // a PNG, or a bitmap from its BITMAPINFOHEADER on
};

// Reads an .ico file's images.  A file that is not a well-formed icon
// fails with kExitRefused and a message that names the file and the fault.
std::vector<IconImage> ParseIconFile(const Bytes &file, const std::string &path);

// Adds the images as RT_ICON resources under the lowest free numbers and
// the group that lists them as RT_GROUP_ICON groupId, all in US English.
void AddIconResources(ResourceList &list, const std::vector<IconImage> &images, uint16_t groupId);

}  // namespace mksfx
