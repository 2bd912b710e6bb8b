// The port space: who is asked first, masks and read-back, the per-port
// handlers, the pin groups, the transpose unit, the index pair and the touch
// A/D converter.
#include "io_fixture.h"

using namespace iotest;

namespace {

class PortModelTest : public IoTest {};

TEST_F(PortModelTest, WriteAsksTheLcdThenTheMemoryManagerThenLatches) {
  MemPort = 0x26;  // a port the memory manager handles: the latch is still written
  WriteIOPort(0x26, 0xFF);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].party, 'L');
  EXPECT_EQ(Calls[0].value, 0xFF);  // the plug-in sees the value before the mask
  EXPECT_EQ(Calls[1].party, 'M');
  EXPECT_EQ(IOPortImage[0x26], 0x01);
}

TEST_F(PortModelTest, ReadAsksTheLcdThenTheMemoryManagerUnmasked) {
  IOPortImage[0x04] = 0x5A;  // read mask 0x00
  LcdPort = 0x04;
  LcdValue = 0xC3;
  EXPECT_EQ(ReadIOPort(0x04), 0xC3);
  ASSERT_EQ(Calls.size(), 1u);  // the memory manager is not asked
  Calls.clear();
  LcdPort = -1;
  MemPort = 0x04;
  MemValue = 0x96;
  EXPECT_EQ(ReadIOPort(0x04), 0x96);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].party, 'l');
  EXPECT_EQ(Calls[1].party, 'm');
  MemPort = -1;
  EXPECT_EQ(ReadIOPort(0x04), 0x00);  // the latch under its read mask
}

// Write 0xFF to a plain latch port and read it back through both masks.
TEST_F(PortModelTest, MasksOfPlainLatchPorts) {
  struct Case {
    uint16_t port;
    uint8_t readBack;
  };
  const Case cases[] = {
      {0x01, 0xFF}, {0x02, 0x7F}, {0x05, 0x00}, {0x09, 0x07}, {0x16, 0xFC}, {0x27, 0xD0},
      {0x3F, 0x00}, {0x63, 0x1F}, {0x70, 0x05}, {0x85, 0x00}, {0x8C, 0x00}, {0xA4, 0xC0},
      {0xB4, 0xAD}, {0xD1, 0xF3}, {0xE5, 0xF7}, {0xF9, 0x00}, {0xFE, 0xFF}, {0x1234, 0xFF},
  };
  for (const Case& c : cases) {
    WriteIOPort(c.port, 0xFF);
    EXPECT_EQ(ReadIOPort(c.port), c.readBack) << std::hex << c.port;
  }
  // The read mask alone, on a latch set from outside.
  IOPortImage[0x85] = 0xFF;
  EXPECT_EQ(ReadIOPort(0x85), 0x83);
  IOPortImage[0x70] = 0xFF;
  EXPECT_EQ(ReadIOPort(0x70), 0x07);
}

TEST_F(PortModelTest, PortsFrom100UpDropWritesAndReadFF) {
  WriteIOPort(0x0100, 0x12);
  WriteIOPort(0xFFFF, 0x34);
  EXPECT_EQ(IOPortImage[0x0100], 0);
  EXPECT_EQ(IOPortImage[0xFFFF], 0);
  EXPECT_EQ(ReadIOPort(0x0100), 0xFF);
  EXPECT_EQ(ReadIOPort(0xFFFF), 0xFF);
}

TEST_F(PortModelTest, IndexDataPair) {
  const uint8_t masks[8] = {0xFF, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
  for (uint8_t i = 0; i < 8; ++i) {
    WriteIOPort(0xFFA0, static_cast<uint8_t>(0xF8 | i));  // only bits 0-2 count
    EXPECT_EQ(ReadIOPort(0xFFA0), i);
    WriteIOPort(0xFFA1, 0xFF);
    EXPECT_EQ(ReadIOPort(0xFFA1), masks[i]) << int(i);
  }
  WriteIOPort(0xFFA0, 3);
  EXPECT_EQ(ReadIOPortWord(0xFFA0), 0xFF03);
}

TEST_F(PortModelTest, WordFormsAreTwoByteAccessesLowFirst) {
  WriteIOPortWord(0x28, 0x1234);
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_EQ(Calls[0].port, 0x28);
  EXPECT_EQ(Calls[2].port, 0x29);
  EXPECT_EQ(ReadIOPortWord(0x28), 0x1234);
  EXPECT_EQ(Timer0.Period, 0x1234u * 200u);
}

TEST_F(PortModelTest, HandlerPorts) {
  // Pending bits: write mask 0, so any write clears them; bit 0 of 0x0E reads 0.
  IOPortImage[0x0E] = 0xFF;
  IOPortImage[0x0F] = 0x07;
  EXPECT_EQ(ReadIOPort(0x0E), 0xFE);
  WriteIOPort(0x0E, 0xFF);
  WriteIOPort(0x0F, 0xFF);
  EXPECT_EQ(IOPortImage[0x0E], 0);
  EXPECT_EQ(IOPortImage[0x0F], 0);

  // Disabling a request drops its pending bit.
  IOPortImage[0x0E] = 0xFE;
  IOPortImage[0x0F] = 0x07;
  WriteIOPort(0x0A, static_cast<uint8_t>(~0x40));
  WriteIOPort(0x0B, 0x05);
  EXPECT_EQ(IOPortImage[0x0E], 0xBE);
  EXPECT_EQ(IOPortImage[0x0F], 0x05);

  // 0x0F bit 3 reads the CPU's interrupt flag.
  CpuRegisters[kRFLAGS] = kFIF;
  EXPECT_EQ(ReadIOPort(0x0F), 0x0D);
  CpuRegisters[kRFLAGS] = 0;
  EXPECT_EQ(ReadIOPort(0x0F), 0x05);

  WriteIOPort(0x0D, 0x2F);
  EXPECT_EQ(IOPortImage[0x0D], 0x20);

  IOPortImage[0x1C] = 0xBC;  // clock flags: writing 1 clears
  WriteIOPort(0x1C, 0x84);
  EXPECT_EQ(IOPortImage[0x1C], 0x38);

  WriteIOPort(0x3B, 0x07);  // ignored
  EXPECT_EQ(IOPortImage[0x3B], 0);

  WriteIOPort(0x42, 1);  // pen detection only while the A/D unit is on
  EXPECT_EQ(IOPortImage[0x42], 0);
  IOPortImage[0x6A] = 0x10;
  WriteIOPort(0x42, 1);
  EXPECT_EQ(IOPortImage[0x42], 1);

  WriteIOPort(0x4E, 1);
  EXPECT_EQ(OffModeFlag, 1);
  EXPECT_EQ(IOPortImage[0x4E], 0);
  WriteIOPort(0x50, 1);
  EXPECT_EQ(OffModeFlag, 0);

  InputLineState = 0x77;
  WriteIOPort(0x52, 0xFF);  // only bit 7 is written
  EXPECT_EQ(InputLineState, 0xF7);
  EXPECT_EQ(IOPortImage[0x52], 0x80);

  IOPortImage[0x65] = 0x9F;
  WriteIOPort(0x65, 0x7F);  // bit 7 clear: nothing
  EXPECT_EQ(IOPortImage[0x65], 0x9F);
  WriteIOPort(0x65, 0x80);
  EXPECT_EQ(IOPortImage[0x65], 0x1F);

  IOPortImage[0xC8] = 0xF0;
  WriteIOPort(0xC8, 0x30);
  EXPECT_EQ(IOPortImage[0xC8], 0xC0);
}

TEST_F(PortModelTest, TransposeUnit) {
  const uint8_t column[8] = {0x08, 0, 0, 0, 0, 0, 0, 0x08};
  for (int i = 0; i < 8; ++i) WriteIOPort(static_cast<uint16_t>(0xF0 + i), column[i]);
  EXPECT_EQ(ReadIOPort(0xF3), 0x81);
  WriteIOPort(0x7D, 0x40);
  EXPECT_EQ(ReadIOPort(0xF3), 0x81);

  // An asymmetric matrix tells the two orders apart.
  const uint8_t rows[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  for (int i = 0; i < 8; ++i) WriteIOPort(static_cast<uint16_t>(0xF0 + i), rows[i]);
  WriteIOPort(0x7D, 0x00);
  EXPECT_EQ(ReadIOPort(0xF0), 0x03);  // bit 0 of F0, F1 -> result bits 0, 1
  EXPECT_EQ(ReadIOPort(0xF1), 0x02);
  EXPECT_EQ(ReadIOPort(0xF7), 0x80);
  WriteIOPort(0x7D, 0x40);
  EXPECT_EQ(ReadIOPort(0xF0), 0xC0);  // F7 - i: F0 -> bit 7, F1 -> bit 6
  EXPECT_EQ(ReadIOPort(0xF7), 0x01);
}

// Pin groups: (direction latch, other control ports, external levels, data
// latch) -> value read. Inputs read the pin, outputs the latch.
TEST_F(PortModelTest, PinGroups) {
  struct Case {
    const char* what;
    uint16_t dataPort, dirPort;
    uint8_t dir;
    uint16_t ctlPort;
    uint8_t ctl;
    int group;
    uint8_t pins, latch, expect;
  };
  const Case cases[] = {
      {"g0 all inputs", 0x11, 0x10, 0x00, 0, 0, 0, 0xA5, 0x00, 0xA5},
      {"g0 inputs ignore a latch 1", 0x11, 0x10, 0x00, 0, 0, 0, 0x00, 0xFF, 0x00},
      {"g0 outputs read the latch", 0x11, 0x10, 0xFF, 0, 0, 0, 0xFF, 0x3C, 0x3C},
      {"g0 mixed", 0x11, 0x10, 0x0F, 0, 0, 0, 0xF0, 0x05, 0xF5},
      {"g0 0xCF claims 5-7", 0x11, 0x10, 0x00, 0xCF, 0x70, 0, 0xFF, 0x40, 0x5F},
      {"g1 high nibble inputs", 0x12, 0x12, 0x00, 0, 0, 1, 0xFF, 0x00, 0xF0},
      {"g1 pin 9 output", 0x12, 0x12, 0x02, 0, 0, 1, 0xF0, 0x02, 0xD2},
      {"g2", 0xC4, 0xC0, 0xF0, 0, 0, 2, 0x0F, 0xA0, 0xAF},
      {"g3 0xD1 bit 7 claims pin 20", 0xC5, 0xC1, 0x00, 0xD1, 0x80, 3, 0xFF, 0x00, 0xFE},
      {"g3 0xD1 bits 6-4", 0xC5, 0xC1, 0x00, 0xD1, 0x70, 3, 0xFF, 0x00, 0x61},
      {"g3 0xD1 bit 2", 0xC5, 0xC1, 0x00, 0xD1, 0x04, 3, 0xFF, 0x00, 0x9F},
      {"g4 input", 0xC6, 0xC2, 0x00, 0, 0, 4, 0x81, 0x00, 0x81},
      {"g4 0xD1 bit 1 claims all", 0xC6, 0xC2, 0x00, 0xD1, 0x02, 4, 0xFF, 0x24, 0x24},
      {"g5 input (7 pins)", 0xC7, 0xC3, 0x00, 0, 0, 5, 0xFF, 0x00, 0x7F},
      {"g5 0xD1 bit 0 claims all", 0xC7, 0xC3, 0x00, 0xD1, 0x01, 5, 0xFF, 0x11, 0x11},
  };
  for (const Case& c : cases) {
    ResetAll();
    if (c.ctlPort) IOPortImage[c.ctlPort] = c.ctl;
    PinState[c.group] = c.pins;
    if (c.dataPort == c.dirPort)
      IOPortImage[c.dataPort] = static_cast<uint8_t>(c.dir | c.latch);
    else {
      IOPortImage[c.dirPort] = c.dir;
      IOPortImage[c.dataPort] = c.latch;
    }
    EXPECT_EQ(ReadIOPort(c.dataPort), c.expect) << c.what;
  }
}

TEST_F(PortModelTest, TurningAnOutputIntoAnInputShowsTheExternalLevel) {
  PinState[0] = 0x00;
  WriteIOPort(0x10, 0x01);  // pin 0 output, driven high
  WriteIOPort(0x11, 0x01);
  EXPECT_EQ(ReadIOPort(0x11) & 1, 1);
  WriteIOPort(0x10, 0x00);  // now an input: the pin is low outside
  EXPECT_EQ(ReadIOPort(0x11) & 1, 0);
}

TEST_F(PortModelTest, RealTimeClockReadPorts) {
  RtcState.Seconds = 59;
  RtcState.Minutes = 58;
  RtcState.Hours = 23;
  RtcState.Day = 0x1ABCD;
  EXPECT_EQ(ReadIOPort(0x1D), 59);
  EXPECT_EQ(ReadIOPort(0x1E), 58);
  EXPECT_EQ(ReadIOPort(0x1F), 23);
  EXPECT_EQ(ReadIOPort(0x20), 0xCD);
  EXPECT_EQ(ReadIOPort(0x21), 0xAB);
  EXPECT_EQ(ReadIOPort(0x22), 0x01);
}

class TouchTest : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    MachineSettings.SetLeftSpace(0);
    MachineSettings.SetRightSpace(0);
    MachineSettings.SetTopSpace(0);
    MachineSettings.SetBottomSpace(0);
    MachineSettings.SetWindowWidth(160);
    MachineSettings.SetWindowHeight(200);
    UpdateTabletSize();
    IOPortImage[0x6A] = 0x10;  // A/D unit on
  }
  void Pen(int32_t x, int32_t y, int32_t button = 0) {
    MouseButton = button;
    MouseX = x;
    MouseY = y;
    UpdateInputLines();
  }
};

TEST_F(TouchTest, ChannelValues) {
  ASSERT_EQ(TabletWidth, 160);
  ASSERT_EQ(TabletHeight, 200);
  struct Case {
    int32_t x, y;
    uint16_t ch[4];
  };
  const Case cases[] = {
      // 10,240,000 / 200 = 51,200 and 10,240,000 / 160 = 64,000.
      {0, 0, {0, 199 * 51200 / 10000, 0, 159 * 64000 / 10000}},
      {80, 100, {100 * 51200 / 10000, 99 * 51200 / 10000, 80 * 64000 / 10000, 79 * 64000 / 10000}},
      {159, 199, {199 * 51200 / 10000, 0, 159 * 64000 / 10000, 0}},
      {160, 100, {1023, 1023, 1023, 1023}},  // x = TabletWidth: the pen is up
      {10, 200, {1023, 1023, 1023, 1023}},
      {-1, 5, {1023, 1023, 1023, 1023}},
  };
  for (const Case& c : cases) {
    Pen(c.x, c.y);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(ConvertTouchPosition(ch), c.ch[ch]) << c.x << "," << c.y << " ch" << ch;
  }
  Pen(10, 10, 1);  // the right button is no pen
  EXPECT_EQ(PenX, -1);
  EXPECT_EQ(ConvertTouchPosition(0), 1023);
}

TEST_F(TouchTest, ConversionCommands) {
  Pen(80, 100);
  const uint16_t ch[4] = {ConvertTouchPosition(0), ConvertTouchPosition(1), ConvertTouchPosition(2),
                          ConvertTouchPosition(3)};
  struct Case {
    uint8_t command;
    uint16_t expect[4];  // 0xFFFF: untouched
  };
  const Case cases[] = {
      {0x19, {ch[0], 0xFFFF, 0xFFFF, 0xFFFF}},  // single, odd: channel 0
      {0x1A, {0xFFFF, 0xFFFF, ch[2], 0xFFFF}},  // single, even: channel 2
      {0x99, {0xFFFF, ch[1], 0xFFFF, 0xFFFF}},  // selected channel 1
      {0x9B, {0xFFFF, 0xFFFF, 0xFFFF, ch[3]}},  {0x9C, {ch[0], ch[1], ch[2], ch[3]}},  // all four
      {0x10, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},  // start without convert
  };
  for (const Case& c : cases) {
    for (auto& r : AdResults) r = 0xFFFF;
    IOPortImage[0x3B] = 0;
    WriteIOPort(0x3A, c.command);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(AdResults[i], c.expect[i]) << std::hex << int(c.command) << " " << i;
    EXPECT_EQ(IOPortImage[0x3B], 0x04);
    EXPECT_EQ(IOPortImage[0x3A], c.command);
  }
}

TEST_F(TouchTest, ResultPortsAndRequest) {
  Pen(80, 100);
  IOPortImage[0x0A] = 0x10;
  WriteIOPort(0x3A, 0x9C);
  EXPECT_EQ(IOPortImage[0x0E], 0x10);  // A/D request
  EXPECT_EQ(ReadIOPortWord(0x40), AdResults[0]);
  EXPECT_EQ(ReadIOPortWord(0x3E), AdResults[1]);
  EXPECT_EQ(ReadIOPortWord(0x3C), AdResults[2]);
  // 0x3A/0x3B: result 3 while 0x3A & 0x93 != 0x13, else the battery.
  EXPECT_EQ(ReadIOPort(0x3A), AdResults[3] & 0xFF);
  EXPECT_EQ(ReadIOPort(0x3B), ((AdResults[3] >> 8) | 4) & 0x07);
  IOPortImage[0x3A] = 0x13;
  EXPECT_EQ(ReadIOPort(0x3A), 0xFF);
  EXPECT_EQ(ReadIOPort(0x3B), 0x07);  // 0x3FF >> 8 = 3, with the done bit
  // A unit that is off ignores commands, reads 0 results and the battery.
  IOPortImage[0x6A] = 0;
  IOPortImage[0x3A] = 0;
  AdResults[0] = 0x155;
  WriteIOPort(0x3A, 0x9C);
  EXPECT_EQ(AdResults[0], 0x155);
  EXPECT_EQ(ReadIOPort(0x40), 0);
  EXPECT_EQ(ReadIOPort(0x3A), 0xFF);
  EXPECT_EQ(ConvertTouchPosition(0), 1023);
}

TEST_F(TouchTest, ZeroSizedTabletNeverDivides) {
  MachineSettings.SetWindowWidth(0);
  MachineSettings.SetWindowHeight(0);
  UpdateTabletSize();
  Pen(0, 0);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(ConvertTouchPosition(ch), 1023);
}

TEST(HardwareSettingsTest, SettersClampAsTheDialogDoes) {
  HardwareSettings s;
  EXPECT_EQ(s.Clock(), 10);
  EXPECT_EQ(s.LcdcFreq(), 70);
  struct Case {
    int32_t in, clock, frame, space;
  };
  const Case cases[] = {{-5, 1, 1, 0},        {0, 1, 1, 0},         {1, 1, 1, 1},
                        {100, 100, 100, 100}, {101, 100, 101, 101}, {200, 100, 200, 200},
                        {513, 100, 200, 512}};
  for (const Case& c : cases) {
    s.SetClock(c.in);
    s.SetLcdcFreq(c.in);
    s.SetTopSpace(c.in);
    EXPECT_EQ(s.Clock(), c.clock) << c.in;
    EXPECT_EQ(s.LcdcFreq(), c.frame) << c.in;
    EXPECT_EQ(s.TopSpace(), c.space) << c.in;
  }
  EXPECT_EQ(s.LinePolarity(), 0x77);
  s.Int0Negative = s.Bld3Negative = false;
  EXPECT_EQ(s.LinePolarity(), 0x17);
}

}  // namespace
