#include "base/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace {

uint32_t CrcOf(const uint8_t *data, size_t size) {
  CrcState = 0xFFFFFFFFu;
  CrcUpdate(data, size);
  return CrcState ^ 0xFFFFFFFFu;
}

Bytes Noise(size_t size) {
  Bytes b(size);
  uint32_t seed = 7;
  for (uint8_t &x : b) x = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 23);
  return b;
}

// Each case runs with the tables alone and, where the processor has it,
// with carry-less multiplication.
class Crc32Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    BuildCrcTable();
    if (GetParam() && !CrcCarryless) GTEST_SKIP() << "no carry-less multiplication here";
    CrcCarryless = GetParam();
  }
  void TearDown() override { BuildCrcTable(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &path) {
                           return std::string(path.param ? "Carryless" : "Tables");
                         });

TEST_P(Crc32Test, CheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(0xCBF43926u, CrcOf((const uint8_t *)text.data(), text.size()));
  EXPECT_EQ(0u, CrcOf(nullptr, 0));
}

// Every length around the 4-byte words and the 16-byte steps of the lanes
// and around the 16- and 64-byte folds, from every alignment, gives what
// the bit-at-a-time definition gives.
TEST_P(Crc32Test, EveryLengthAndAlignment) {
  Bytes data = Noise(70000);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
  for (size_t n : {2047u, 2048u, 2049u, 65536u, 69993u}) sizes.push_back(n);
  for (size_t offset = 0; offset < 4; ++offset)
    for (size_t n : sizes) {
      SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(n));
      EXPECT_EQ(Crc32(data.data() + offset, n), CrcOf(data.data() + offset, n));
    }
}

// A CRC run piece by piece, as the sink runs it, equals the CRC of the
// whole, wherever the pieces split.
TEST_P(Crc32Test, PiecesChainToTheWhole) {
  Bytes data = Noise(10000);
  uint32_t whole = Crc32(data.data(), data.size());
  for (size_t piece : {1u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 2048u, 4099u}) {
    SCOPED_TRACE(piece);
    CrcState = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += piece)
      CrcUpdate(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(whole, CrcState ^ 0xFFFFFFFFu);
  }
}

}  // namespace
