#include "common/chrconv.h"

#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::DeviceToPcTable;
using common::PcToDeviceTable;

// Apart from CR, each table undoes the other wherever both map a code.
TEST(DeviceTables, AreInversesOfEachOther) {
  int deviceUpper = 0, pcUpper = 0;
  for (int d = 0; d < 256; ++d) {
    uint8_t p = DeviceToPcTable[d];
    if (p == 0 || d == 0x0D) continue;
    EXPECT_EQ(PcToDeviceTable[p], d) << "device " << std::hex << d;
    if (d >= 0x80) ++deviceUpper;
  }
  for (int p = 0; p < 256; ++p) {
    uint8_t d = PcToDeviceTable[p];
    if (d == 0) continue;
    EXPECT_EQ(DeviceToPcTable[d], p) << "pc " << std::hex << p;
    if (p >= 0x80) ++pcUpper;
  }
  EXPECT_EQ(deviceUpper, 103);
  EXPECT_EQ(pcUpper, 103);
}

TEST(DeviceTables, LowerHalf) {
  for (int c = 0; c < 0x20; ++c) {
    EXPECT_EQ(PcToDeviceTable[c], 0) << c;
    EXPECT_EQ(DeviceToPcTable[c], c == 0x0D ? 0x0D : 0) << c;
  }
  for (int c = 0x20; c < 0x80; ++c) {
    EXPECT_EQ(PcToDeviceTable[c], c);
    EXPECT_EQ(DeviceToPcTable[c], c);
  }
}

TEST(DeviceTables, KnownCharacters) {
  struct Case {
    uint8_t pc, device;
  } cases[] = {
      {0xE9, 0x91},  // e acute
      {0x80, 0xE7},  // euro sign
      {0xC7, 0xAA},  // C cedilla
      {0xFF, 0xD8},  // y diaeresis
      {0x9D, 0xB8},  // undefined in CP1252, still a device code
  };
  for (auto c : cases) {
    EXPECT_EQ(common::PcCharToDevice(c.pc), c.device);
    EXPECT_EQ(DeviceToPcTable[c.device], c.pc);
  }
}

TEST(DeviceStrings, UnrepresentableBecomesSpace) {
  EXPECT_EQ(common::PcToDeviceString("a\tb\xE9"), "a b\x91");
  EXPECT_EQ(common::DeviceToPcString("x\xD2y\x0D"), "x y\x0D");
  EXPECT_EQ(common::PcToDeviceString("\r"), " ");
}

// Python's codec is the judge for the defined codes; the five it rejects keep
// their C1 control value, as Windows converts them.
TEST(Cp1252, AgreesWithPythonCodec) {
  std::string out = testutil::Run(
                        "python3 -c \"import sys\n"
                        "for b in range(256):\n"
                        "  try: print(ord(bytes([b]).decode('cp1252')))\n"
                        "  except UnicodeDecodeError: print(-1)\"")
                        .output;
  int b = 0;
  size_t pos = 0;
  while (b < 256 && pos < out.size()) {
    size_t nl = out.find('\n', pos);
    long v = std::stol(out.substr(pos, nl - pos));
    pos = nl + 1;
    char32_t expect = v < 0 ? static_cast<char32_t>(b) : static_cast<char32_t>(v);
    EXPECT_EQ(common::Cp1252ToUnicode(static_cast<uint8_t>(b)), expect) << "byte " << b;
    EXPECT_EQ(common::UnicodeToCp1252(expect), b);
    ++b;
  }
  EXPECT_EQ(b, 256);
  EXPECT_EQ(common::UnicodeToCp1252(U'\u4E00'), -1);
  EXPECT_EQ(common::UnicodeToCp1252(U'\u0100'), -1);
}

TEST(Utf8, ToDeviceAndBack) {
  // U+00E9 is one character and one device code, not two.
  EXPECT_EQ(common::Utf8ToDeviceDropping("\xC3\xA9"), "\x91");
  EXPECT_EQ(common::Utf8ToDeviceDropping("Caf\xC3\xA9 \xE2\x82\xAC"
                                         "5"),
            "Caf\x91 \xE7"
            "5");
  // Unrepresentable characters, controls and malformed bytes are dropped.
  EXPECT_EQ(common::Utf8ToDeviceDropping("a\xE4\xB8\x80"
                                         "b\tc\xFF\xC3"),
            "abc");
  EXPECT_EQ(common::DeviceToUtf8("Caf\x91\xD2"), "Caf\xC3\xA9 ");
  // Every device code that has a PC character survives the round trip.
  for (int d = 0x20; d < 256; ++d) {
    if (!DeviceToPcTable[d]) continue;
    std::string one(1, static_cast<char>(d));
    EXPECT_EQ(common::Utf8ToDeviceDropping(common::DeviceToUtf8(one)), one) << d;
  }
}

TEST(Utf8, Cp1252Conversion) {
  bool complete = false;
  EXPECT_EQ(common::Utf8ToCp1252("\xE2\x80\x9Cx\xE2\x80\x9D", &complete), "\x93x\x94");
  EXPECT_TRUE(complete);
  EXPECT_EQ(common::Utf8ToCp1252("a\xE4\xB8\x80", &complete, '?'), "a?");
  EXPECT_FALSE(complete);
  EXPECT_EQ(common::Cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

TEST(Utf8, MalformedSequences) {
  struct Case {
    const char* text;
    char32_t first;
    size_t next;
  } cases[] = {
      {"\xC3\xA9", 0xE9, 2},
      {"\xC0\x80", 0xFFFD, 1},  // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},
      {"\xE2\x82", 0xFFFD, 1},  // surrogate, cut short
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\x80", 0xFFFD, 1},
  };
  for (auto c : cases) {
    size_t pos = 0;
    std::string_view s(c.text);
    EXPECT_EQ(common::NextUtf8(s, pos), c.first) << c.text;
    EXPECT_EQ(pos, c.next);
  }
}

}  // namespace
