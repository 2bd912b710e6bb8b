/*
 * Builds link frames, escapes them and feeds the wire bytes back through the decoder, checking
 * each stage against fixed bytes or against an independent python script. Wire makes the escaped
 * bytes and Decode runs them through a fresh FrameDecoder, so a round trip covers both directions.
 * The damage tests alter such wire bytes by hand and look at the decoder's results and packet
 * flags. A frame with a bad CRC still comes out as a packet, so the tests must check crcOk as well
 * as the packet count.
 */
#include "appmgr/link/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace appmgr;

namespace {

// The frame is complete before it is escaped, so its length field and CRC describe the plain
// bytes, not the longer wire form.
std::vector<uint8_t> Wire(uint8_t type, uint8_t seq, uint16_t mark, std::vector<uint8_t> data) {
  return EscapeFrame(BuildFrame(type, seq, mark, data.data(), data.size()));
}

// Collects the packets of a whole byte stream. The optional results leave out kInFrame, so front()
// is the first real event, such as a broken frame ahead of a good one.
std::vector<LinkPacketData> Decode(const std::vector<uint8_t>& wire,
                                   std::vector<FrameDecoder::Result>* results = nullptr,
                                   size_t maxData = kMaxPacketData) {
  FrameDecoder d(maxData);
  std::vector<LinkPacketData> out;
  for (uint8_t b : wire) {
    FrameDecoder::Result r = d.Feed(b);
    if (results && r != FrameDecoder::Result::kInFrame) results->push_back(r);
    if (r == FrameDecoder::Result::kPacket) out.push_back(d.packet());
  }
  return out;
}

TEST(Frame, EscapesEveryControlByteAfterTheStx) {
  // Type 2 and type 6 are control values themselves.
  std::vector<uint8_t> w = Wire(kPtData, 0, 0, {0x10});
  ASSERT_GE(w.size(), 3u);
  // The opening STX stays bare because it marks the start of a frame; the type byte after it has
  // the same value, 02, and goes as 10 43.
  EXPECT_EQ(w[0], kStx);
  EXPECT_EQ(w[1], kDle);
  EXPECT_EQ(w[2], 0x43);
  EXPECT_EQ(Wire(kPtInventory, 1, kMarkInventory, {})[2], 0x47);
  // The data byte 0x10 goes as 10 51.
  std::vector<uint8_t> raw = BuildFrame(kPtRecord, 1, 0, std::vector<uint8_t>{0x10}.data(), 1);
  std::vector<uint8_t> wire = EscapeFrame(raw);
  ASSERT_EQ(raw[7], 0x10);
  // STX, type 0B, sequence 1, length 1 with the low byte first, two mark bytes, then the data. The
  // length stays 1 although the data byte takes two bytes here.
  const std::vector<uint8_t> expectStart = {kStx, 0x0B, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x51};
  EXPECT_TRUE(std::equal(expectStart.begin(), expectStart.end(), wire.begin()));
  // Every escape value maps to DLE, value + 0x41, and nothing else does.
  for (int v = 0; v < 256; ++v) {
    std::vector<uint8_t> out;
    const uint8_t b = static_cast<uint8_t>(v);
    AppendEscaped(out, &b, 1, kLinkEscapes);
    // The values are spelled out rather than read from kLinkEscapes, so a change to that table
    // fails here.
    bool escaped = v == 0x02 || v == 0x05 || v == 0x06 || v == 0x10 || v == 0x11 || v == 0x13 ||
                   v == 0x15 || v == 0x18;
    const std::vector<uint8_t> expect =
        escaped ? std::vector<uint8_t>{kDle, static_cast<uint8_t>(v + 0x41)}
                : std::vector<uint8_t>{b};
    EXPECT_EQ(out, expect) << v;
  }
}

TEST(Frame, ACrcLowByteOf13GoesEscaped) {
  // Find a one-byte record whose CRC's low byte is 0x13.
  for (int v = 0; v < 256; ++v) {
    uint8_t b = static_cast<uint8_t>(v);
    std::vector<uint8_t> raw = BuildFrame(kPtRecord, 0, 0, &b, 1);
    // The CRC goes low byte first, so the low byte is the last but one.
    if (raw[raw.size() - 2] != 0x13) continue;
    std::vector<uint8_t> wire = EscapeFrame(raw);
    uint8_t hi = raw.back();
    // The escaped low byte takes two bytes and the high byte one or two, so the DLE sits three or
    // four bytes from the end.
    size_t tail = kLinkEscapes.Has(hi) ? 4 : 3;
    ASSERT_GE(wire.size(), tail);
    EXPECT_EQ(wire[wire.size() - tail], kDle);
    EXPECT_EQ(wire[wire.size() - tail + 1], 0x54);
    return;
  }
  FAIL() << "no such CRC among one-byte records";
}

TEST(Frame, SpeedIndexTable) {
  const uint32_t expect[] = {0,    0,     300,   600,   1200,   2400, 4800,
                             9600, 19200, 38400, 57600, 115200, 0};
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(SpeedOfIndex(i), expect[i]) << i;
  EXPECT_EQ(SpeedOfIndex(-1), 0u);
}

// Random frames, including every byte value and long DLE runs, built here
// and rebuilt and checked by python's binascii.crc_hqx; each also comes back
// whole through the decoder.
TEST(Frame, RandomFramesAgreeWithAPythonReferenceAndDecodeBack) {
  // A fixed seed gives the same frames on each run, so a failure can be repeated.
  std::mt19937 rng(0x5eed);
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("frame_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path list = dir / "frames.txt";
  std::ofstream out(list);
  auto hex = [](const std::vector<uint8_t>& v) {
    std::string s;
    char buf[3];
    for (uint8_t b : v) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      // An empty payload is written as "-" to keep its field in the space-separated line.
      s += buf;
    }
    return s.empty() ? std::string("-") : s;
  };
  std::vector<uint8_t> stream;
  std::vector<LinkPacketData> sent;
  for (int i = 0; i < 400; ++i) {
    LinkPacketData p;
    p.type = static_cast<uint8_t>(i < 256 ? i : rng());
    p.sequence = static_cast<uint8_t>(i);
    p.mark = static_cast<uint16_t>(rng());
    size_t n = i % 7 == 0 ? 0 : rng() % (i % 5 == 0 ? 1025 : 64);
    // Frame 1 takes the DLE case below, so this guarantees a run of 256 DLEs, 512 bytes once
    // escaped.
    if (i == 1) n = 256;
    p.data.resize(n);
    for (size_t k = 0; k < n; ++k) {
      switch (i % 4) {
        case 0: p.data[k] = static_cast<uint8_t>(k); break;  // every value
        case 1: p.data[k] = kDle; break;                     // a DLE run
        default: p.data[k] = static_cast<uint8_t>(rng()); break;
      }
    }
    std::vector<uint8_t> w = Wire(p.type, p.sequence, p.mark, p.data);
    out << int(p.type) << ' ' << int(p.sequence) << ' ' << p.mark << ' ' << hex(p.data) << ' '
        << hex(w) << '\n';
    stream.insert(stream.end(), w.begin(), w.end());
    sent.push_back(p);
  }
  // Closing flushes the list to disk before python reads it.
  out.close();

  // The 400 frames follow each other without gaps, so one decoder must find each new start itself.
  std::vector<LinkPacketData> back = Decode(stream);
  ASSERT_EQ(back.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(back[i].type, sent[i].type);
    EXPECT_EQ(back[i].sequence, sent[i].sequence);
    EXPECT_EQ(back[i].mark, sent[i].mark);
    EXPECT_EQ(back[i].data, sent[i].data) << i;
    EXPECT_TRUE(back[i].crcOk) << i;
    EXPECT_FALSE(back[i].unescapedControl) << i;
  }

  std::string cmd = "python3 " + std::string(KIT_TEST_SOURCE_DIR) + "/frames.py " + list.string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string result;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) result += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(result, "ok 400\n");
  fs::remove_all(dir);
}

TEST(FrameDecoder, DamagedFramesAreReportedNotTrusted) {
  std::vector<uint8_t> good = Wire(kPtData, 3, 0x100, {1, 2, 3});
  std::vector<FrameDecoder::Result> r;

  // A flipped data byte: the CRC says so.
  std::vector<uint8_t> w = good;
  // With both CRC bytes unescaped, this is the second half of 10 43, the escaped data byte 02.
  // Flipping its low bit makes it 42, which decodes to 01.
  w[w.size() - 4] ^= 1;
  auto p = Decode(w);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].crcOk);

  // A frame cut short by the next STX: the first is dropped, the second is whole.
  w.assign(good.begin(), good.begin() + 6);
  // The six bytes kept are STX, type 10 43, sequence 03 and length 03 00, so the next STX arrives
  // where the mark should begin.
  w.insert(w.end(), good.begin(), good.end());
  p = Decode(w, &r);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].crcOk);
  EXPECT_EQ(r.front(), FrameDecoder::Result::kBroken);

  // A length beyond the limit is refused before any data is stored.
  r.clear();
  std::vector<uint8_t> big(kMaxPacketData + 1, 0x41);
  p = Decode(Wire(kPtData, 0, 0, big), &r);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(r.front(), FrameDecoder::Result::kTooLong);
  // Exactly kMaxPacketData bytes still pass; the limit is inclusive.
  EXPECT_EQ(Decode(Wire(kPtData, 0, 0, std::vector<uint8_t>(kMaxPacketData, 0x41))).size(), 1u);

  // DLE followed by a byte outside 0x41..0x60 is dropped; a raw control
  // byte is taken but flagged.
  w = {kStx, 0x0B, 0, 1, 0, 0, 0, kDle, 0x30, 0x07};
  // The CRC is that of a record holding 07 alone: the dropped pair 10 30 counts neither towards
  // the length of 1 nor in the CRC.
  std::vector<uint8_t> raw = BuildFrame(kPtRecord, 0, 0, std::vector<uint8_t>{0x07}.data(), 1);
  w.push_back(raw[raw.size() - 2]);
  w.push_back(raw.back());
  FrameDecoder d;
  FrameDecoder::Result last{};
  for (uint8_t b : w) last = d.Feed(b);
  ASSERT_EQ(last, FrameDecoder::Result::kPacket) << "CRC bytes must not be escaped values here";
  EXPECT_TRUE(d.packet().crcOk);
  EXPECT_EQ(d.DroppedEscapes(), 1u);
  // The two zero bytes only fill the CRC's place; crcOk is not checked here.
  p = Decode({kStx, 0x0B, 0, 1, 0, 0, 0, kAck, 0, 0});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].unescapedControl);
}

}  // namespace
