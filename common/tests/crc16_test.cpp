/*
 * Checks the CRC-16 against a published value, against itself when the data come in pieces, and
 * against Python's implementation on random data.
 */
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Crc16, PublishedCheckValue) {
  const std::string s = "123456789";
  EXPECT_EQ(common::Crc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0x29B1);
  // Empty input gives back the initial value, and the null pointer is not read.
  EXPECT_EQ(common::Crc16(nullptr, 0), 0xFFFF);
}

TEST(Crc16, SplitUpdatesEqualOneRun) {
  std::vector<uint8_t> d(1000);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 7 + 3);
  uint16_t whole = common::Crc16(d.data(), d.size());
  uint16_t part = common::Crc16Update(0xFFFF, d.data(), 333);
  // Carrying the first result on as the new start value is what lets callers feed separate
  // buffers.
  part = common::Crc16Update(part, d.data() + 333, d.size() - 333);
  EXPECT_EQ(whole, part);
}

// python3's binascii.crc_hqx with initial 0xFFFF is the same CRC; let it judge.
TEST(Crc16, AgreesWithPythonOnRandomData) {
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 8; ++round) {
    std::vector<uint8_t> d(rng() % 700);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    std::string hex;
    // Two hex digits and the terminating NUL.
    char buf[3];
    for (auto b : d) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    std::string cmd = "python3 -c \"import binascii;print(binascii.crc_hqx(bytes.fromhex('" + hex +
                      "'),0xFFFF))\"";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    unsigned expect = 0;
    ASSERT_EQ(fscanf(p, "%u", &expect), 1);
    pclose(p);
    EXPECT_EQ(common::Crc16(d.data(), d.size()), expect) << "length " << d.size();
  }
}

}  // namespace
