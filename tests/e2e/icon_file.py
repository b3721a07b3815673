"""Writes .ico files for the tests: 32-bit bitmaps, each a colour of its
own, the same on every machine."""
import struct


def icon_file(sides):
    """An .ico with one image per side (1-256 pixels): its header, a
    directory entry per image, the images (BITMAPINFOHEADER with the height
    counting the colours and the mask, the pixels bottom up, the mask with
    every pixel shown).  Returns the file's bytes and the images."""
    images = []
    for side in sides:
        header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes([side % 256, 0x60, 0xC0, 0xFF]) * side * side
        images.append(header + pixels + bytes(side * ((side + 31) // 32 * 4)))
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for side, image in zip(sides, images):
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), at)
        at += len(image)
    return out + b"".join(images), images
