#!/usr/bin/env python3
"""Writes a few raw Deflate streams into a folder as seeds for the decoder's
fuzz target: stored, fixed and dynamic blocks, several blocks in one stream,
and output long enough to wrap the 32 KiB window."""
import os
import sys
import zlib


def raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, flush_every=0):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    out = b""
    step = flush_every or len(data) or 1
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step])
        if flush_every:
            out += c.flush(zlib.Z_FULL_FLUSH)
    return out + c.flush()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    text = b"".join(b"line %d of the seed text, with words that repeat: %s\n"
                    % (i, b"abc" * (i % 7)) for i in range(900))
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(1500))
    seeds = {
        "empty": raw(b"", 6),
        "stored": raw(noise[:300], 0),
        "fixed": raw(text[:400], 9, zlib.Z_FIXED),
        "dynamic": raw(text[:3000], 9),
        "fast": raw(text[:3000], 1),
        "huffman-only": raw(text[:2000], 6, zlib.Z_HUFFMAN_ONLY),
        "runs": raw(b"\0" * 20000 + b"ab" * 5000, 9, zlib.Z_RLE),
        "blocks": raw(text[:4000], 6, flush_every=700),
        "window": raw(text * 2, 9),
        "mixed": raw(noise + text[:2000] + noise, 6),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
