// The EMS and bank window's commands and the pin dialogs' clicks on the real
// port model and memory manager: the port writes each command makes (a spy
// in front of the machine's ports), what the memory manager maps afterwards,
// and what a device program's IN reads after each pin click.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/chipcommands.h"
#include "config/memcallbacks.h"
#include "config/memconfig.h"
#include "emulator/machine/cpu/tests/nasm_program.h"
#include "io/io.h"
#include "machine/ems_bank_model.h"
#include "machine/machine_ports.h"
#include "machine/pin_groups.h"
#include "machine/real_machine.h"
#include "memory/memmgr.h"
#include "testing/scratch_dir.h"

namespace {

// Records every port access and passes it to the machine.
class PortSpy : public MachinePorts {
 public:
  std::vector<std::string> writes;
  uint8_t ReadIOPort(uint16_t port) override { return MachinePorts::ReadIOPort(port); }
  void WriteIOPort(uint16_t port, uint8_t value) override {
    char b[32];
    std::snprintf(b, sizeof b, "%02x<-%02x", port, value);
    writes.push_back(b);
    MachinePorts::WriteIOPort(port, value);
  }
};

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetIoState();
    MemConfig.ClearAllChipData();
    MemInit(1, MakeMemoryCallbacks());
  }
  void TearDown() override {
    MemShutdown();
    ResetIoState();
  }
};

class EmsBankTest : public MachineFixture {
 protected:
  PortSpy ports;
  ScriptedPrompts prompts;
  ScriptedAddressAsker asker{prompts, [](std::string_view, int32_t&) { return false; }};
  int refreshes = 0;
  EmsBankModel model{ports, &asker, prompts, GetEmsFrameRegisters, [this] { ++refreshes; }};
};

TEST_F(EmsBankTest, EachCommandWritesThePortsInItsOrder) {
  IOPortImage[0x56] = 0x05;
  IOPortImage[0x55] = 0x80;
  IOPortImage[0x27] = 0x10;  // EMS on, frame C0000
  struct Case {
    const char* what;
    std::function<void()> command;
    std::vector<std::optional<std::string>> entries;
    std::vector<std::string> writes;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"bank toggle", [&] { model.BankToggle(2); }, {}, {"56<-85"}, {}},
      {"bank set keeps the enable bit",
       [&] { model.BankSet(1); },
       {"2A0"},
       {"55<-95", "5c<-00"},
       {}},
      {"bank set of a high bank", [&] { model.BankSet(3); }, {"F000"}, {"57<-00", "5e<-0f"}, {}},
      {"bank set 0010 is refused", [&] { model.BankSet(3); }, {"0010"}, {}, {"Input Data Error"}},
      {"bank set cancelled", [&] { model.BankSet(3); }, {std::nullopt}, {}, {}},
      {"EMS enable flips bit 4", [&] { model.EmsEnable(); }, {}, {"27<-00"}, {}},
      {"frame choice keeps the other bits", [&] { model.SelectFrame(1); }, {}, {"27<-40"}, {}},
      {"frame toggle of FRAME03", [&] { model.FrameToggle(11); }, {}, {"6f<-80"}, {}},
      {"frame set of FRAME11", [&] { model.FrameSet(17); }, {"ABCD"}, {"6e<-f3", "6f<-2a"}, {}},
  };
  for (const Case& c : cases) {
    ports.writes.clear();
    prompts = ScriptedPrompts{};
    for (const auto& e : c.entries) asker.Enter(e);
    IOPortImage[0x26] = 0x00;  // EMS writes shut
    IOPortImage[0x6C] = 0x3A;
    const int before = refreshes;
    c.command();
    EXPECT_EQ(ports.writes, c.writes) << c.what;
    EXPECT_EQ(prompts.texts(), c.boxes) << c.what;
    EXPECT_EQ(IOPortImage[0x26], 0x00) << c.what << ": port 0x26 put back";
    EXPECT_EQ(IOPortImage[0x6C], 0x3A) << c.what << ": port 0x6C put back";
    if (c.boxes.empty() && c.entries != std::vector<std::optional<std::string>>{std::nullopt}) {
      EXPECT_EQ(refreshes, before + 1) << c.what;
    }
  }
  // The bank set's question names the register and its current value.
  ASSERT_FALSE(asker.requests.empty());
  EXPECT_EQ(asker.requests[0].caption, "Bank Register Setting");
  EXPECT_EQ(asker.requests[0].prompt, "BANK1Register  Current Value = 0000");
  EXPECT_EQ(asker.requests.back().caption, "EMS Frame Register Setting");
  EXPECT_EQ(asker.requests.back().prompt.rfind("FRAME9Register  Current Value = ", 0), 0u);

  // The frame choices: C0000, D0000, E0000, never frame select 3.
  for (int f = 0; f <= 3; ++f) {
    ports.writes.clear();
    model.SelectFrame(f);
    for (const std::string& w : ports.writes) {
      const unsigned v = std::stoul(w.substr(4), nullptr, 16);
      EXPECT_NE(v & 0xC0, 0xC0u) << w;
    }
    if (f < 3) {
      EXPECT_EQ(model.FrameSelect(), f);
    }
  }
  EXPECT_EQ(model.FrameSelect(), 2) << "select 3 wrote nothing";
}

TEST_F(EmsBankTest, FrameRegisterRoundTripThroughTheMemoryManager) {
  IOPortImage[0x26] = 0x00;
  model.EmsEnable();
  model.SelectFrame(0);
  ASSERT_TRUE(model.EmsEnabled());
  // Register 8 (FRAME10, the first page of the frame at 0xC0000) is shown
  // as "FRAME8".
  const int row = EmsBankModel::kFrameRow0 + 8;
  EXPECT_EQ(EmsBankModel::RowName(row), "FRAME8  = ");
  EXPECT_EQ(EmsBankModel::RowName(EmsBankModel::kFrameRow0 + 10), "FRAME10 = ");
  model.FrameToggle(row);
  asker.Enter("48D0");  // 0x1234 << 2
  model.FrameSet(row);
  EXPECT_EQ(IOPortImage[0x26], 0x00) << "EMS writes shut again";
  EXPECT_TRUE(model.Enabled(row));
  EXPECT_EQ(model.ValueText(row), "48d0");
  // Read back through the register pair, as the device would.
  IOPortImage[0x6C] = 0xC0;
  EXPECT_EQ(ReadIOPort(0x6E), 0x34);
  EXPECT_EQ(ReadIOPort(0x6F), 0x92);
  EXPECT_EQ(MemifPhysicalAddress(0xC000, 0x0123), 0x1234u << 14 | 0x123);

  // A bank toggle of the window that FRAME00 maps changes the bank's colour
  // but not the EMS page.
  model.FrameToggle(EmsBankModel::kFrameRow0);
  asker.Enter("4000");
  model.FrameSet(EmsBankModel::kFrameRow0);
  IOPortImage[0x58] = 0x05;
  model.BankToggle(4);
  EXPECT_TRUE(model.Enabled(4));
  EXPECT_EQ(model.ValueText(4), "00a0");
  EXPECT_EQ(MemifPhysicalAddress(0x8000, 0), 0x1000u << 14) << "the EMS page stays";
  EXPECT_EQ(MemifPhysicalAddress(0x9000, 0), 5u << 17 | 0x10000) << "the bank's own page";
}

// ---------------------------------------------------------------------------

class PinTest : public MachineFixture {
 protected:
  std::vector<uint8_t> program;
  void SetUp() override {
    MachineFixture::SetUp();
    // Reads the six data ports into 0000:0010-0015.
    std::string source = "org 0x100\n";
    for (int g = 0; g < 6; ++g)
      source += "in al, " + std::to_string(kPinGroups[g].dataPort) + "\nmov [" +
                std::to_string(0x10 + g) + "], al\n";
    source += "hlt\n";
    if (nasmprog::HaveTool("nasm")) program = nasmprog::Assemble(source, "pins");
  }
  // Runs the program and gives the byte it read from group g's data port.
  uint8_t ProgramReads(int g) {
    for (size_t i = 0; i < program.size(); ++i)
      MemifDebugWriteByte(static_cast<uint16_t>(0x100 + i), 0, program[i]);
    CpuRegisters[kRCS] = CpuRegisters[kRDS] = 0;
    CpuRegisters[kRIP] = 0x100;
    HaltFlag = 0;
    RealMachine m;
    for (int i = 0; i < 100 && !m.Halt(); ++i) m.Execute(m.CodePointer(m.CS(), m.IP()));
    EXPECT_TRUE(m.Halt());
    return MemifDebugReadByte(static_cast<uint16_t>(0x10 + g), 0);
  }
  void ExpectProgramSees(int g, int pin, const TIODisplayItem& item, const char* what) {
    if (program.empty()) return;
    const PinGroup& group = kPinGroups[g];
    const int bit = pin - group.firstPin + group.levelShift;
    EXPECT_EQ((ProgramReads(g) >> bit) & 1, item.Level) << what;
  }
};

TEST_F(PinTest, StatusClicksChangeTheLatchOrTheExternalLevel) {
  if (!nasmprog::HaveTool("nasm")) GTEST_SKIP() << "no nasm";
  ASSERT_FALSE(program.empty());
  IOPortImage[0xD1] = 0x02;  // group 4 (pins 28-35) given to another function
  IOPortImage[0x12] = 0x02;  // pin 9 an output
  IOPortImage[0xC0] = 0x01;  // pin 12 an output
  PinState[2] = 0x00;
  struct Case {
    const char* what;
    int group, pin;
    bool upper;
    uint16_t port;  // the byte that must change...
    uint8_t mask;   // ...by this bit (0: nothing changes)
    bool pinState;  // in PinState[group] instead of the latch
  };
  const Case cases[] = {
      {"an unavailable pin's upper cell", 4, 28, true, 0xC2, 0, false},
      {"an unavailable pin's lower cell toggles the latch", 4, 28, false, 0xC6, 0x01, false},
      {"an input pin's lower cell toggles the external level", 2, 13, false, 2, 0x02, true},
      {"an output pin's lower cell toggles the latch", 2, 12, false, 0xC4, 0x01, false},
      {"pin 9's upper cell is bit 1 of 0x12", 1, 9, true, 0x12, 0x02, false},
      {"pin 9's lower cell is bit 5 of 0x12 (now an input: of PinState)", 1, 9, false, 1, 0x20,
       true},
      {"an output becoming an input", 2, 12, true, 0xC0, 0x01, false},
  };
  for (const Case& c : cases) {
    TIODisplayItem item = PinStatusItem(c.group, c.pin);
    item.Port = c.pin;
    const uint8_t latch = IOPortImage[c.port];
    const uint8_t pins = PinState[c.port & 0x0F];
    const TIODisplayItem before = item;
    ASSERT_TRUE(ClickPinStatus(c.group, c.pin, c.upper, item)) << c.what;
    if (c.pinState) {
      EXPECT_EQ(PinState[c.port], pins ^ c.mask) << c.what;
    } else {
      EXPECT_EQ(IOPortImage[c.port], latch ^ c.mask) << c.what;
    }
    if (c.mask == 0) {
      EXPECT_EQ(item.Direction, before.Direction) << c.what;
      EXPECT_EQ(item.Level, before.Level) << c.what;
    }
    ExpectProgramSees(c.group, c.pin, item, c.what);
  }
  // Pin 12 is an input again: it shows the external level (low), not the
  // latch it drove high.
  EXPECT_EQ(IOPortImage[0xC4] & 1, 1);
  const TIODisplayItem pin12 = PinStatusItem(2, 12);
  EXPECT_TRUE(pin12.Direction);
  EXPECT_FALSE(pin12.Level);
  // A pin outside the strip's group does nothing.
  TIODisplayItem item = PinStatusItem(0, 3);
  item.Port = 3;
  EXPECT_FALSE(ClickPinStatus(1, 3, false, item));
}

TEST_F(PinTest, AvailabilityFollowsTheFunctionPorts) {
  struct Case {
    uint8_t cf, d1;
    std::vector<int> unavailable;
  };
  const Case cases[] = {
      {0x00, 0x00, {}},           {0x80, 0x00, {8}},  {0x00, 0x80, {20}},
      {0x00, 0x40, {21, 22, 23}}, {0x00, 0x20, {24}}, {0x00, 0x08, {25, 26}},
      {0x00, 0x04, {25, 26}},     {0x00, 0x10, {27}}, {0x00, 0x01, {36, 37, 38, 39, 40, 41, 42}},
  };
  for (const Case& c : cases) {
    IOPortImage[0xCF] = c.cf;
    IOPortImage[0xD1] = c.d1;
    std::vector<int> unavailable;
    for (int g = 0; g < 6; ++g)
      for (int p = kPinGroups[g].firstPin; p < kPinGroups[g].firstPin + kPinGroups[g].pinCount; ++p)
        if (!PinStatusItem(g, p).Enabled) unavailable.push_back(p);
    EXPECT_EQ(unavailable, c.unavailable) << int{c.cf} << " " << int{c.d1};
  }
}

TEST_F(PinTest, ResetLevelsEditPinResetStateOnly) {
  // The defaults: pin 14 high, all others low.
  std::vector<int> high;
  for (int g = 0; g < 6; ++g)
    for (int p = kPinGroups[g].firstPin; p < kPinGroups[g].firstPin + kPinGroups[g].pinCount; ++p)
      if (PinResetItem(g, p).Level) high.push_back(p);
  EXPECT_EQ(high, std::vector<int>{14});

  struct Case {
    int group, pin;
    int index;
    uint8_t bit;
  };
  const Case cases[] = {{1, 10, 1, 0x40}, {5, 42, 5, 0x40}, {0, 3, 0, 0x08}, {3, 27, 3, 0x80}};
  for (const Case& c : cases) {
    const uint8_t before = PinResetState[c.index];
    const uint8_t pins = PinState[c.index];
    TIODisplayItem item = PinResetItem(c.group, c.pin);
    item.Port = c.pin;
    ASSERT_TRUE(ClickPinReset(c.group, c.pin, item));
    EXPECT_EQ(PinResetState[c.index], before ^ c.bit) << c.pin;
    EXPECT_EQ(PinState[c.index], pins) << c.pin;
    EXPECT_EQ(PinResetItem(c.group, c.pin).Level, item.Level) << "reopened: " << c.pin;
  }
  // Bit 7 of group 5 belongs to no pin.
  for (int p = 36; p <= 42; ++p) {
    TIODisplayItem item = PinResetItem(5, p);
    item.Port = p;
    ClickPinReset(5, p, item);
  }
  EXPECT_EQ(PinResetState[5] & 0x80, 0);
}

// A chip added while the machine runs: the pages go back before the change
// and are mapped afresh after it, so a program reads the new RAM chip's
// image and its stores reach the file.
TEST_F(MachineFixture, ChipAddedWithTheMachineRunningIsReadAndWritten) {
  if (!nasmprog::HaveTool("nasm")) GTEST_SKIP() << "no nasm";
  machinetest::ScratchDir dir("addchip");
  std::string current = dir.path().string() + "/";
  MemConfig.currentDir = &current;
  std::string image(0x8000, '\0');
  image[0x2004] = 0x78, image[0x2005] = 0x56;
  std::ofstream(dir / "ram.bin", std::ios::binary) << image;
  ChipDialogFields ram;
  ram.Caption = "RAM";
  ram.FileName = "ram.bin";
  ram.LoadOffset = "0";
  ram.Kind = kCkRAM;
  EXPECT_EQ(MemifDebugReadByte(0x2004, 0), 0xFF) << "no chip yet";
  ASSERT_TRUE(addChip(MemConfig, 0, ram, MemoryManagerHooks()));
  const std::vector<uint8_t> program = nasmprog::Assemble(
      "org 0x100\nmov word [0x2000], 0x1234\nmov ax, [0x2004]\nmov [0x2002], ax\nhlt\n", "addchip");
  ASSERT_FALSE(program.empty());
  for (size_t i = 0; i < program.size(); ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(0x100 + i), 0, program[i]);
  CpuRegisters[kRCS] = CpuRegisters[kRDS] = 0;
  CpuRegisters[kRIP] = 0x100;
  HaltFlag = 0;
  RealMachine m;
  for (int i = 0; i < 10 && !m.Halt(); ++i) m.Execute(m.CodePointer(m.CS(), m.IP()));
  ASSERT_TRUE(m.Halt());
  MemShutdown();
  std::ifstream in(dir / "ram.bin", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 0x8000u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x2000, bytes.begin() + 0x2006),
            (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x78, 0x56}));
  MemConfig.ClearAllChipData();
  MemConfig.currentDir = nullptr;
}

}  // namespace
