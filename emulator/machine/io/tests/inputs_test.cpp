// Inputs sampled by the tick: key matrix and key request, external lines
// with their edge and level modes, the pen line, the flash-complete pulse
// and the port 0x66 request.
#include "io_fixture.h"

using namespace iotest;

namespace {

class KeyTest : public IoTest {
 protected:
  void Scan(unsigned rows) {
    IOPortImage[0x13] = static_cast<uint8_t>(rows);
    IOPortImage[0x14] = static_cast<uint8_t>(rows >> 8);
  }
};

TEST_F(KeyTest, SetKeyMatrixIgnoresValuesOutsideTheMatrix) {
  const int bad[][2] = {{0, 1}, {9, 1}, {-1, 1}, {1, 0}, {1, 13}, {1, 254}, {1, 256}, {1, -1}};
  for (const auto& b : bad) {
    SetKeyMatrix(b[0], b[1], 1);
    EXPECT_EQ(KeyChanged, 0) << b[0] << "," << b[1];
  }
  for (uint8_t r : KeyMatrix) EXPECT_EQ(r, 0);
  SetKeyMatrix(8, 12, 1);
  EXPECT_EQ(KeyMatrix[11], 0x80);
  EXPECT_EQ(KeyChanged, 1);
  SetKeyMatrix(8, 12, 0);
  EXPECT_EQ(KeyMatrix[11], 0);
}

TEST_F(KeyTest, ReadSeesTheMatrixOfTheLastProcessedTick) {
  Scan(0x004);  // KO 3
  SetKeyMatrix(2, 3, 1);
  EXPECT_EQ(ReadIOPort(0x13), 0x00);  // not yet ticked
  UpdateKeyInterrupt();
  EXPECT_EQ(ReadIOPort(0x13), 0x02);
  Scan(0x003);  // KO 1 and 2 only
  EXPECT_EQ(ReadIOPort(0x13), 0x00);
  Scan(0xFFF);
  SetKeyMatrix(5, 12, 1);
  UpdateKeyInterrupt();
  EXPECT_EQ(ReadIOPort(0x13), 0x12);  // rows ORed
}

TEST_F(KeyTest, AllLinesKeyAnswersOnEveryScanLine) {
  SetKeyMatrix(4, 255, 1);
  UpdateKeyInterrupt();
  for (unsigned row = 0; row < 12; ++row) {
    Scan(1u << row);
    EXPECT_EQ(ReadIOPort(0x13), 0x08) << row;
  }
  Scan(0);
  EXPECT_EQ(ReadIOPort(0x13), 0x08);
  SetKeyMatrix(4, 255, 0);  // released: the mask stays, the state goes
  UpdateKeyInterrupt();
  EXPECT_EQ(AllLineKeyMask, 0x08);
  EXPECT_EQ(ReadIOPort(0x13), 0x00);
  // The mask bit hides what an ordinary key on that return line reports.
  Scan(0x001);
  SetKeyMatrix(4, 1, 1);
  UpdateKeyInterrupt();
  EXPECT_EQ(ReadIOPort(0x13), 0x00);
}

TEST_F(KeyTest, EdgeModeRequestsOnlyOnANewKey) {
  IOPortImage[0x0A] = 0x40;
  IOPortImage[0x0C] = 0x04;  // edge
  Scan(0x001);
  SetKeyMatrix(1, 1, 1);
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0x40);
  IOPortImage[0x0E] = 0;  // accepted
  SetKeyMatrix(1, 1, 1);  // the same key again: no new key
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0);
  EXPECT_EQ(KeyChanged, 0);
  SetKeyMatrix(2, 1, 1);  // a second key
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0x40);
  IOPortImage[0x0E] = 0;
  SetKeyMatrix(3, 2, 1);  // a key on a row that is not scanned
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0);
  SetKeyMatrix(6, 255, 1);  // an all-lines key going down
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0x40);
}

TEST_F(KeyTest, LevelModeRequestsWhileAKeyIsDown) {
  IOPortImage[0x0A] = 0x40;
  Scan(0x001);
  SetKeyMatrix(1, 1, 1);
  for (int i = 0; i < 3; ++i) {
    IOPortImage[0x0E] = 0;
    UpdateKeyInterrupt();
    EXPECT_EQ(IOPortImage[0x0E], 0x40) << i;
  }
  SetKeyMatrix(1, 1, 0);
  IOPortImage[0x0E] = 0;
  UpdateKeyInterrupt();
  EXPECT_EQ(IOPortImage[0x0E], 0);
  EXPECT_EQ(KeyChanged, 0);
}

TEST_F(KeyTest, ClearKeysAndWake) {
  SetKeyMatrix(1, 1, 1);
  SetKeyMatrix(2, 255, 1);
  UpdateKeyInterrupt();
  HaltFlag = 1;
  OffModeFlag = 1;
  ClearKeysAndWake();
  for (int r = 0; r < 12; ++r) EXPECT_EQ(KeyMatrix[r] | PrevKeyMatrix[r], 0);
  EXPECT_EQ(AllLineKeyMask | AllLineKeyState | PrevAllLineKeyState, 0);
  EXPECT_EQ(HaltFlag, 0);
  EXPECT_EQ(OffModeFlag, 0);
}

// INT0 with port 0x0C bits 4 (edge) and 5 (active low), sampled tick by
// tick. While halted an edge-mode line acts as level-sensitive.
TEST_F(IoTest, Int0EdgeAndLevelUnderHalt) {
  struct Step {
    uint8_t level;  // INT0 line level this tick
    uint8_t halt;
    bool request;
  };
  struct Case {
    const char* what;
    uint8_t modes;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"level, active high", 0x00, {{0, 0, false}, {1, 0, true}, {1, 0, true}, {0, 0, false}}},
      {"level, active low", 0x20, {{1, 0, false}, {0, 0, true}, {0, 0, true}, {1, 0, false}}},
      {"edge, active high",
       0x10,
       {{0, 0, false}, {1, 0, true}, {1, 0, false}, {0, 0, false}, {1, 0, true}}},
      {"edge, active low", 0x30, {{1, 0, false}, {0, 0, true}, {0, 0, false}, {1, 0, false}}},
      {"edge while halted is level",
       0x10,
       {{0, 1, false}, {1, 1, true}, {1, 1, true}, {1, 0, false}}},
      {"edge after halt", 0x10, {{1, 1, true}, {0, 0, false}, {1, 0, true}}},
  };
  for (const Case& c : cases) {
    ResetAll();
    IOPortImage[0x0A] = 0x04;
    IOPortImage[0x0C] = c.modes;
    InputLineState = c.steps[0].level ? kIlInt0 : 0;
    UpdateInputLines();  // first tick after reset: no edge seen
    IOPortImage[0x0E] = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      InputLineState = c.steps[i].level ? kIlInt0 : 0;
      HaltFlag = c.steps[i].halt;
      IOPortImage[0x0E] = 0;
      UpdateInputLines();
      EXPECT_EQ((IOPortImage[0x0E] & 0x04) != 0, c.steps[i].request) << c.what << " step " << i;
    }
  }
}

TEST_F(IoTest, Int1RequestAlsoSetsPort65Bit7) {
  IOPortImage[0x0A] = 0x80;
  IOPortImage[0x0C] = 0x80;  // active low, level
  InputLineState = 0x00;
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x0E], 0x80);
  EXPECT_EQ(IOPortImage[0x65], 0x80);
  IOPortImage[0x0A] = 0;  // disabled: nothing
  IOPortImage[0x0E] = IOPortImage[0x65] = 0;
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x0E] | IOPortImage[0x65], 0);
}

TEST_F(IoTest, BldSwRequest) {
  struct Case {
    uint8_t mode, lines;
    bool request;
  };
  const Case cases[] = {{0x00, 0x06, false},
                        {0x00, 0x02, true},
                        {0x00, 0x00, true},
                        {0x08, 0x06, true},
                        {0x08, 0x04, false}};
  for (const Case& c : cases) {
    ResetAll();
    IOPortImage[0x0B] = 0x01;
    IOPortImage[0x0C] = c.mode;
    InputLineState = c.lines;
    UpdateInputLines();
    EXPECT_EQ(IOPortImage[0x0F] & 1, c.request ? 1 : 0) << int(c.mode) << "/" << int(c.lines);
  }
}

TEST_F(IoTest, PenLineFollowsTheMouseWhenDetectionIsOn) {
  MachineSettings.SetWindowWidth(100);
  MachineSettings.SetWindowHeight(100);
  UpdateTabletSize();
  IOPortImage[0x42] = 1;
  IOPortImage[0x0A] = 0x20;
  IOPortImage[0x0C] = 0x01;  // edge, active high
  InputLineState = 0;
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x52] & kIlPen, 0);
  MouseButton = 0;
  MouseX = MouseY = 5;
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x52] & kIlPen, kIlPen);
  EXPECT_EQ(IOPortImage[0x0E], 0x20);
  IOPortImage[0x0E] = 0;
  UpdateInputLines();  // still down: no new edge
  EXPECT_EQ(IOPortImage[0x0E], 0);
  IOPortImage[0x42] = 0;  // detection off: the line reads 0 even with the pen down
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x52] & kIlPen, 0);
  EXPECT_EQ(PenX, 5);
}

// The flash-complete pulse on INT1 (bit 0) or INT0, resting high unless the
// "Neg." choice (bit 1) is set: 11 ticks at the active level per completion.
TEST_F(IoTest, FlashCompletePulse) {
  struct Case {
    uint32_t config;
    uint8_t bit;
    bool restHigh;
  };
  const Case cases[] = {{0x80000000u, kIlInt0, true},
                        {0x80000001u, kIlInt1, true},
                        {0x80000002u, kIlInt0, false},
                        {0x80000003u, kIlInt1, false}};
  for (const Case& c : cases) {
    ResetAll();
    FlashIntConfig = c.config;
    InputLineState = c.restHigh ? 0 : c.bit;
    UpdateFlashInterrupt();
    EXPECT_EQ((InputLineState & c.bit) != 0, c.restHigh);
    EXPECT_EQ(IOPortImage[0x65] & 0x80,
              c.bit == kIlInt1 ? 0x80 : 0);  // INT1 sets it every idle tick
    FlashWriteDone = 1;
    int active = 0;
    for (int t = 0; t < 20; ++t) {
      UpdateFlashInterrupt();
      if (((InputLineState & c.bit) != 0) != c.restHigh) ++active;
    }
    EXPECT_EQ(active, 11) << std::hex << c.config;
    EXPECT_EQ(FlashWriteDone, 0);
    EXPECT_EQ(FlashPulseCounter, 0);
    EXPECT_EQ(FlashResets, 2);  // at the start and at the end of the pulse
  }
  ResetAll();
  FlashWriteDone = 1;  // disabled: nothing happens
  InputLineState = 0x77;
  UpdateFlashInterrupt();
  EXPECT_EQ(InputLineState, 0x77);
  EXPECT_EQ(FlashResets, 0);
}

TEST_F(IoTest, FlashPulseBecomesAnInt0RequestThroughTheTick) {
  FlashIntConfig = 0x80000002u;  // INT0, rest 0, active 1
  IOPortImage[0x0A] = 0x04;
  IOPortImage[0x0C] = 0x10;  // edge, active high
  InputLineState = 0;
  UpdateFlashInterrupt();
  UpdateInputLines();
  FlashWriteDone = 1;
  UpdateFlashInterrupt();
  UpdateInputLines();
  EXPECT_EQ(IOPortImage[0x0E], 0x04);
}

TEST_F(IoTest, Port66Request) {
  IOPortImage[0x66] = 3;
  UpdatePort66Request();
  EXPECT_EQ(IOPortImage[0x65], 0x10);
  IOPortImage[0x66] = 0;
  UpdatePort66Request();
  EXPECT_EQ(IOPortImage[0x65], 0x00);
}

}  // namespace
