// Raw Deflate streams from the system's encoders, for the decoder's tests
// (they link zlib and libdeflate).
#pragma once

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include "tests/unit/test_support.h"

// Asks zlib for a raw stream: windowBits -15 means a 32 KiB window with no zlib header or trailer.
// The buffer is deflateBound plus 16 spare bytes, so a single Z_FINISH call can end the stream.
// The buffer is then trimmed to total_out.
inline Bytes RawDeflate(const Bytes &data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z = {};
  EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy));
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t *>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// libdeflate_deflate_compress returns 0 when the output does not fit the buffer from
// compress_bound, and the EXPECT_GT catches that before the resize.
inline Bytes LibdeflateRaw(const Bytes &data, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}
