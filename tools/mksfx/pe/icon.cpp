#include "tools/mksfx/pe/icon.h"

#include <string.h>

namespace mksfx {

// Format notes.  An .ico file starts with a 6-byte header (reserved 0,
// type 1 for an icon, 2 for a cursor, the image count) and a 16-byte
// directory entry per image (width, height, colour count, reserved,
// planes, bits per pixel, the image's size and its offset in the file).
// An image is a PNG or a bitmap without its file header (it starts with a
// 40-byte BITMAPINFOHEADER).  In a program the images are resources of
// their own and the group repeats the directory, with each entry's offset
// replaced by the image's resource number (14-byte entries).
namespace {

const size_t kHeaderSize = 6;
const size_t kEntrySize = 16;
const size_t kGroupEntrySize = 14;
const uint16_t kTypeIcon = 1;
const uint16_t kTypeCursor = 2;
const uint32_t kBitmapHeaderSize = 40;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// More than any icon a program shows (256x256 pixels, 32 bits, in every
// size Windows uses is under 1 MiB).
const size_t kMaxIconFileSize = 16u << 20;

[[noreturn]] void BadIcon(const std::string &path, const std::string &why) {
  Fail(kExitRefused, "--icon " + path + ": not a usable icon file: " + why);
}

bool IsImage(const Bytes &data) {
  if (data.size() >= sizeof kPngSignature && memcmp(data.data(), kPngSignature, 8) == 0)
    return true;
  return data.size() >= kBitmapHeaderSize && GetU32(data.data()) == kBitmapHeaderSize;
}

}  // namespace

std::vector<IconImage> ParseIconFile(const Bytes &file, const std::string &path) {
  if (file.size() > kMaxIconFileSize) BadIcon(path, "it is over 16 MiB");
  if (file.size() < kHeaderSize) BadIcon(path, "it is too short for the 6-byte header");
  uint16_t type = GetU16(&file[2]);
  if (type == kTypeCursor) BadIcon(path, "it is a cursor (type 2), not an icon");
  if (GetU16(&file[0]) != 0 || type != kTypeIcon)
    BadIcon(path, "its header does not start with 0 and type 1");
  size_t count = GetU16(&file[4]);
  if (count == 0) BadIcon(path, "it holds no image");
  size_t directoryEnd = kHeaderSize + kEntrySize * count;
  if (directoryEnd > file.size())
    BadIcon(path, "its directory of " + Counted(count, "image", "images") +
                      " runs past the end of the file");
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *e = &file[kHeaderSize + kEntrySize * i];
    std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    uint32_t size = GetU32(e + 8), offset = GetU32(e + 12);
    if (size == 0) BadIcon(path, which + " is empty");
    if ((uint64_t)offset + size > file.size())
      BadIcon(path, which + " (" + std::to_string(size) + " bytes at offset " +
                        std::to_string(offset) + ") runs past the end of the file");
    if (offset < directoryEnd) BadIcon(path, which + " overlaps the directory");
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colorCount = e[2];
    image.planes = GetU16(e + 4);
    image.bitCount = GetU16(e + 6);
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    if (!IsImage(image.data)) BadIcon(path, which + " is neither a PNG nor a bitmap");
    images.push_back(image);
  }
  return images;
}

void AddIconResources(ResourceList &list, const std::vector<IconImage> &images, uint16_t groupId) {
  Bytes group;
  AppendU16(group, 0);
  AppendU16(group, kTypeIcon);
  AppendU16(group, (uint16_t)images.size());
  for (const IconImage &image : images) {
    Resource icon;
    icon.type.id = kRtIcon;
    icon.name.id = FreeResourceId(list, kRtIcon);
    icon.language = kLanguageUsEnglish;
    icon.data = image.data;
    PutResource(list, icon);
    size_t at = group.size();
    group.resize(at + kGroupEntrySize, 0);
    group[at] = image.width;
    group[at + 1] = image.height;
    group[at + 2] = image.colorCount;
    SetU16(&group[at + 4], image.planes);
    SetU16(&group[at + 6], image.bitCount);
    SetU32(&group[at + 8], (uint32_t)image.data.size());
    SetU16(&group[at + 12], icon.name.id);
  }
  Resource resource;
  resource.type.id = kRtGroupIcon;
  resource.name.id = groupId;
  resource.language = kLanguageUsEnglish;
  resource.data = group;
  PutResource(list, resource);
}

}  // namespace mksfx
