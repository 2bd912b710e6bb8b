// The port table against the hardware's port list, and every port of it
// through the real read and write paths: a write reaches the port's handler,
// a read gives the port's value under its read mask.
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "io/port_table.h"
#include "io_fixture.h"

using namespace iotest;

namespace {

// The system chip's port masks as its reference lists them ("port: write /
// read"; every other port below 0x100 is 0xFF/0xFF).
constexpr const char* kReferenceMasks =
    "00 8F/8F, 02 7F/7F, 04 00/00, 05 00/00, 07 3F/3F, 09 07/07, 0B 07/07, 0D F0/F0, 0E 00/FE, "
    "0F 00/0F, 14 0F/0F, 15 E7/E7, 16 FC/FC, 17 3F/3F, 18 1F/1F, 1B 01/01, 1C BC/BF, 1D 07/3F, "
    "1E 3F/3F, 1F 1F/1F, 22 01/01, 23 0F/0F, 24 07/07, 25 1D/1D, 26 01/01, 27 D0/D0, 2E 0F/0F, "
    "2F C7/C7, 30 0F/0F, 3B EF/07, 3C 00/FF, 3D 00/FF, 3E 00/FF, 3F 00/03, 40 00/FF, 41 00/03, "
    "42 01/01, 43-47 00/00, 4A 01/01, 4B 00/00, 4C 01/01, 4D 00/00, 4E 01/01, 4F 00/00, "
    "50 01/01, 51 00/00, 52 80/FF, 53 00/00, 5B-62 0F/0F, 63 1F/1F, 64 0F/0F, 65 80/FF, "
    "67-69 00/00, 6A 9F/9F, 6B 00/00, 6C FC/FC, 6D 00/00, 6F BF/BF, 70 0D/07, 71 00/00, "
    "72 FB/FB, 77 01/01, 7B 7F/7F, 7D C3/C3, 7F 3F/3F, 80-83 7F/7F, 84 97/97, 85 00/83, "
    "86 CB/CB, 87 00/03, 88-93 00/FF, 94 00/00, 95 00/00, 98 CF/CF, 9A 1F/1F, 9C 0F/0F, "
    "9E 0F/0F, 9F 1F/1F, A4 C0/E7, A5 C0/E3, A6 8F/8F, A7 C3/C3, A8-AB 00/FF, B1 00/FF, "
    "B4 AD/AF, B5 E9/EB, B6 00/FF, B7 00/FF, B8 E0/E0, B9 80/80, BB 00/00, BD 00/FF, BE CF/CF, "
    "C3 7F/7F, C7 7F/7F, D1 F3/FF, D7 87/87, DD 07/07, E0 7F/7F, E1 7F/7F, E3 77/77, E4 7F/7F, "
    "E5 F7/F7, E9 3F/3F, EB 3F/3F, ED 3F/3F, EE 00/00, EF 00/00, F8-FB 00/00";

// The defaults stand for a port that the reference does not list: all bits written, all bits read.
struct Masks {
  uint8_t write = 0xFF, read = 0xFF;
};
// Splits the list at commas and expands each item to one map entry per port. A range includes both
// ends: "43-47 00/00" gives the five ports 0x43 to 0x47.
std::map<unsigned, Masks> ReferenceMasks() {
  std::map<unsigned, Masks> out;
  std::stringstream in(kReferenceMasks);
  std::string item;
  while (std::getline(in, item, ',')) {
    unsigned first = 0, last = 0, w = 0, r = 0;
    // The range form is tried first. For "00 8F/8F" it stops at the missing '-' after one value,
    // so the single form scans the item again from its start. The leading space in both formats
    // skips the blank left after a comma.
    if (std::sscanf(item.c_str(), " %x-%x %x/%x", &first, &last, &w, &r) != 4) {
      EXPECT_EQ(std::sscanf(item.c_str(), " %x %x/%x", &first, &w, &r), 3) << item;
      last = first;
    }
    for (unsigned p = first; p <= last; ++p) out[p] = {uint8_t(w), uint8_t(r)};
  }
  return out;
}

// What a reset leaves in a port: the reference's reset values, and the bits
// of ports 0x9C, 0x9D and 0xB8 that a reset keeps.
struct ResetRef {
  // A reset gives (old & keeps) | value; with keeps 0 the old contents are lost.
  uint8_t value, keeps;
};
// A port missing here resets to 0 and keeps nothing; the tests supply ResetRef{0, 0} for it.
const std::map<unsigned, ResetRef> kReferenceResets = {
    {0x31, {0xAA, 0}}, {0x32, {0xAA, 0}}, {0x33, {0xAA, 0}}, {0x34, {0x88, 0}}, {0x35, {0x88, 0}},
    {0x36, {0x88, 0}}, {0x37, {0x88, 0}}, {0x38, {0x88, 0}}, {0x39, {0x88, 0}}, {0x81, {0x40, 0}},
    {0x83, {0x40, 0}}, {0x9B, {0x60, 0}}, {0x9C, {0, 0xF0}}, {0x9D, {0, 0xFF}}, {0xB8, {0, 0xE0}},
    {0xE5, {0x84, 0}}, {0xE8, {0x1B, 0}},
};

// The ports with a write handler of their own, with a read of their own, and
// the memory manager's control ports.
const std::set<unsigned> kReferenceWriteHandlers = {
    0x00, 0x0A, 0x0B, 0x1C, 0x1D, 0x24, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,   0x3A,
    0x3B, 0x42, 0x48, 0x49, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x65, 0xC8, 0xFFA0, 0xFFA1,
    // 0x0D stores value & 0xF0, which its write mask has done: a plain latch.
};
const std::set<unsigned> kReferenceReads = {
    0x0F, 0x11, 0x12, 0x13, 0x1D, 0x1E, 0x1F, 0x20, 0x21,   0x22,   0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0xC4, 0xC5,   0xC6,   0xC7,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xFFA0, 0xFFA1,
};
// Shares no port with kReferenceWriteHandlers. The row checks depend on that, since a row has just
// one write kind and a port in both sets would fail one of them.
const std::set<unsigned> kReferenceMemoryPorts = {
    0x26, 0x27, 0x2F, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B,
    0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x6C, 0x6E, 0x6F, 0xE2, 0xE3,
};

// Compares in both directions: each row must agree with the reference, and each port named by the
// reference must have a row. A change to the table therefore needs the matching change in the
// lists above.
TEST(PortTable, RowsFollowTheReference) {
  const auto masks = ReferenceMasks();
  std::set<unsigned> rows;
  unsigned previous = 0;
  for (const PortRow& r : kPortTable) {
    // Strictly ascending, which also rules out two rows for one port. The empty set lets the first
    // row have any number, 0 included.
    EXPECT_TRUE(rows.empty() || r.number > previous) << std::hex << r.number << " out of order";
    previous = r.number;
    rows.insert(r.number);
    EXPECT_EQ(std::string(r.name).rfind("kPort", 0), 0u) << r.name;
    // The index pair at 0xFFA0 and 0xFFA1 lies above the latches, so those rows are checked for
    // order, name and presence but not for masks or resets.
    if (r.number >= kLatchedPorts) continue;
    const Masks m = masks.count(r.number) ? masks.at(r.number) : Masks{};
    EXPECT_EQ(r.writeMask, m.write) << std::hex << r.number;
    EXPECT_EQ(r.readMask, m.read) << std::hex << r.number;
    const ResetRef reset =
        kReferenceResets.count(r.number) ? kReferenceResets.at(r.number) : ResetRef{0, 0};
    EXPECT_EQ(r.resetValue, reset.value) << std::hex << r.number;
    EXPECT_EQ(r.resetKeeps, reset.keeps) << std::hex << r.number;
    // The memory manager's ports count as having no handler of their own here; their own set is
    // checked below.
    EXPECT_EQ(r.write != PortWrite::kLatch && r.write != PortWrite::kMemoryManager,
              kReferenceWriteHandlers.count(r.number) == 1)
        << std::hex << r.number;
    EXPECT_EQ(r.read != PortRead::kLatch, kReferenceReads.count(r.number) == 1)
        << std::hex << r.number;
    EXPECT_EQ(r.write == PortWrite::kMemoryManager, kReferenceMemoryPorts.count(r.number) == 1)
        << std::hex << r.number;
    if (r.write == PortWrite::kMemoryManager) {
      EXPECT_FALSE(r.tickWatches) << "the tick plays no part in memory control";
    }
  }
  // Every port that the reference gives anything but a plain latch has a row.
  for (const auto& [port, m] : masks) EXPECT_TRUE(rows.count(port)) << std::hex << port;
  for (const auto& [port, reset] : kReferenceResets) EXPECT_TRUE(rows.count(port)) << port;
  for (unsigned port : kReferenceWriteHandlers) EXPECT_TRUE(rows.count(port)) << port;
  for (unsigned port : kReferenceReads) EXPECT_TRUE(rows.count(port)) << port;
  for (unsigned port : kReferenceMemoryPorts) EXPECT_TRUE(rows.count(port)) << port;
  // The masks that the port model exports are the table's.
  for (unsigned p = 0; p < 256; ++p) {
    // Runs over all 256 ports, so it also covers those without a row, which must export 0xFF for
    // both masks.
    const Masks m = masks.count(p) ? masks.at(p) : Masks{};
    EXPECT_EQ(PortWriteMask[p], m.write) << std::hex << p;
    EXPECT_EQ(PortReadMask[p], m.read) << std::hex << p;
  }
}

class PortTableTest : public IoTest {};

TEST_F(PortTableTest, ResetGivesEveryLatchItsResetValue) {
  // Starting from all ones tells kept bits from cleared ones: 0x9C must end as 0xF0, 0x31 as 0xAA,
  // and a port without an entry as 0.
  for (unsigned p = 0; p < 65536; ++p) IOPortImage[p] = 0xFF;
  SetPortResetValues();
  for (unsigned p = 0; p < 65536; ++p) {
    const ResetRef r = kReferenceResets.count(p) ? kReferenceResets.at(p) : ResetRef{0, 0};
    EXPECT_EQ(IOPortImage[p], r.value | r.keeps) << std::hex << p;
  }
}

// One write of 0xFF (or what the handler needs) to every port with a row:
// the effect its handler has, and the memory manager saw the unmasked value.
TEST_F(PortTableTest, WriteReachesEachPortsHandler) {
  for (const PortRow& r : kPortTable) {
    // Each row starts from reset state, so a latch, timer or unit switched on for one port cannot
    // affect the next.
    ResetAll();
    SCOPED_TRACE(r.name);
    const uint16_t p = r.number;
    uint8_t& latch = IOPortImage[p];
    switch (r.write) {
      case PortWrite::kLatch:
      case PortWrite::kMemoryManager:
      case PortWrite::kBuzzerControl:
      case PortWrite::kBuzzerOption:
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, r.writeMask);
        if (r.write == PortWrite::kBuzzerControl || r.write == PortWrite::kBuzzerOption) {
          EXPECT_FALSE(sink.events.empty()) << "the buzzer was told";
        }
        break;
      // Each of the two enable ports has its own pending port. With all pending bits set, enabling
      // 0x06 must leave only bits 1 and 2; the others are dropped with their enables.
      case PortWrite::kRequestEnable: {
        const uint16_t pending =
            p == kPortRequestEnable ? kPortRequestPending : kPortRequestPending2;
        IOPortImage[pending] = 0xFF;
        WriteIOPort(p, 0x06);
        EXPECT_EQ(latch, (0x06) & r.writeMask);
        EXPECT_EQ(IOPortImage[pending], (0x06) & r.writeMask);
        break;
      }
      // Ones in the written value clear latch bits, but only where the write mask lets them
      // through: mask 0xBC turns 0xFF into 0x43.
      case PortWrite::kClearOnOne:
        latch = 0xFF;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, uint8_t(~r.writeMask));
        break;
      // The written value does not matter. The write itself copies the minute and hour latches
      // into the clock and restarts the seconds, which are preset to 30 so that the 0 is visible.
      case PortWrite::kClockSet:
        IOPortImage[kPortClockMinutes] = 42;
        IOPortImage[kPortClockHours] = 7;
        RtcState.Seconds = 30;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(RtcState.Minutes, 42);
        EXPECT_EQ(RtcState.Hours, 7);
        EXPECT_EQ(RtcState.Seconds, 0);
        EXPECT_EQ(latch, 0) << "no latch";
        break;
      case PortWrite::kTimerEnables:
        Timer2.Accumulator = 99;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, r.writeMask);
        EXPECT_EQ(Timer2.Accumulator, 0u) << "a timer switched on starts afresh";
        break;
      case PortWrite::kTimerPeriod:
        WriteIOPort(p, 0x01);
        EXPECT_EQ(latch, 0x01);
        // Several ports share this handler, each setting one byte of some timer's period. The sum
        // saves the test from knowing which timer belongs to the port.
        EXPECT_NE(Timer0.Period + Timer1.Period + Timer2.Period + Timer3.Period, 0u);
        break;
      // Commands count only while the A/D unit is on. The conversion finishes inside the write, so
      // the done bit is already set when WriteIOPort returns.
      case PortWrite::kAdControl:
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, 0) << "unit off: ignored";
        IOPortImage[kPortUnitControl] = kAdUnitOn;
        WriteIOPort(p, kAdStart);
        EXPECT_EQ(latch, kAdStart);
        EXPECT_EQ(IOPortImage[kPortAdStatus], kAdDone);
        break;
      case PortWrite::kIgnored:
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, 0);
        break;
      case PortWrite::kPenDetect:
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, 0) << "unit off: ignored";
        IOPortImage[kPortUnitControl] = kAdUnitOn;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, r.writeMask);
        break;
      case PortWrite::kTimer3Enable:
        Timer3.Accumulator = 99;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, r.writeMask);
        EXPECT_EQ(Timer3.Accumulator, 0u);
        break;
      case PortWrite::kOffModeEnter:
      case PortWrite::kOffModeLeave:
        // Starts the flag at the opposite of what the port must set, so a write without effect
        // fails the check.
        OffModeFlag = r.write == PortWrite::kOffModeLeave;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(OffModeFlag, r.write == PortWrite::kOffModeEnter);
        EXPECT_EQ(latch, 0) << "no latch";
        break;
      case PortWrite::kInputLines:
        // Only bit 7 comes from the write and the other lines keep their levels: 0x77 becomes
        // 0xF7, while the latch holds just the masked 0x80.
        InputLineState = 0x77;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(InputLineState, 0xF7);
        EXPECT_EQ(latch, 0x80);
        break;
      // Writing bit 7 as 1 clears bit 7 of the latch and leaves the rest: 0x9F becomes 0x1F.
      case PortWrite::kPending3:
        latch = 0x9F;
        WriteIOPort(p, 0xFF);
        EXPECT_EQ(latch, 0x1F);
        break;
      case PortWrite::kIndex:
        WriteIOPort(p, 0xFF);
        // The index keeps the low three bits, so 0xFF selects register 7.
        EXPECT_EQ(IndexRegister, 7);
        break;
      case PortWrite::kIndexedData:
        IndexRegister = 7;
        WriteIOPort(p, 0xFF);
        // Each indexed register has its own mask; register 7 stores only its high nibble.
        EXPECT_EQ(IndexedRegisters[7], 0xF0);
        break;
    }
    // The memory manager is told of every write, before the mask.
    bool told = false;
    // Searches the whole log because some cases write the port twice. Ignored writes must appear
    // too, since the hook runs before the port's handler.
    for (const PartyCall& c : Calls) told |= c.party == 'M' && c.port == p;
    EXPECT_TRUE(told);
  }
}

// Reads: every latch read gives the latch under the read mask; the other
// reads give their unit's value under it.
TEST_F(PortTableTest, ReadGivesEachPortsMaskedValue) {
  for (const PortRow& r : kPortTable) {
    ResetAll();
    SCOPED_TRACE(r.name);
    const uint16_t p = r.number;
    IOPortImage[p] = 0xFF;
    // With the latch at 0xFF, a plain latch row needs no set-up: the value read must equal the
    // read mask.
    uint8_t expect = 0xFF;
    switch (r.read) {
      case PortRead::kLatch: break;
      case PortRead::kPending2:
        CpuRegisters[kRFLAGS] = 0;  // bit 3 reads the interrupt flag
        // Under port 0x0F's read mask of 0x0F this comes to 0x07: three pending bits set, the
        // interrupt flag clear.
        expect = static_cast<uint8_t>(~kRequest2InterruptFlag);
        break;
      case PortRead::kPinGroup0:
      case PortRead::kPinGroup1:
      case PortRead::kPinGroup2:
      case PortRead::kPinGroup3:
      case PortRead::kPinGroup4:
      case PortRead::kPinGroup5:
        std::memset(PinState, 0, sizeof PinState);  // inputs would read 0: 0xFF is the latch
        // Makes all pins outputs, which read the latch instead of the pin. Group 1 is absent
        // because port 0x12 holds both its direction and its data, and is already 0xFF.
        for (uint16_t d : {kPortGroup0Direction, kPortGroup2Direction, kPortGroup3Direction,
                           kPortGroup4Direction, kPortGroup5Direction})
          IOPortImage[d] = 0xFF;
        break;
      case PortRead::kKeyReturn:
        // Bit 3 of the scan latch selects PrevKeyMatrix[3]. The high scan latch is cleared so that
        // no row is selected from there.
        IOPortImage[kPortKeyScanHigh] = 0;
        PrevKeyMatrix[3] = 0x5A;
        IOPortImage[p] = 0x08;  // scan row 4
        expect = 0x5A;
        break;
      case PortRead::kClockSeconds: RtcState.Seconds = expect = 59; break;
      case PortRead::kClockMinutes: RtcState.Minutes = expect = 58; break;
      case PortRead::kClockHours: RtcState.Hours = expect = 23; break;
      case PortRead::kClockDay0:
      case PortRead::kClockDay1:
      case PortRead::kClockDay2:
        // A 17-bit day count split over three ports: 0xC3, then 0xA5, then the single top bit.
        RtcState.Day = 0x1A5C3;
        expect = r.read == PortRead::kClockDay0 ? 0xC3 : r.read == PortRead::kClockDay1 ? 0xA5 : 1;
        break;
      case PortRead::kAdLow:
      case PortRead::kAdHigh:
        // The low port gives 0xE7. The high port gives the top two bits, 2, together with the done
        // bit 0x04, so 0x06.
        BatteryLevel = 0x2E7;  // the unit is off: the battery channel
        expect = r.read == PortRead::kAdLow ? 0xE7 : 0x02 | kAdDone;
        break;
      case PortRead::kAdResult: {
        // With the unit off the result ports would read 0, so it is switched on first.
        IOPortImage[kPortUnitControl] = kAdUnitOn;
        AdResults[0] = 0x300 | 0x10;
        AdResults[1] = 0x200 | 0x20;
        AdResults[2] = 0x100 | 0x30;
        const unsigned n = p - kPortAdResult2Low;
        // The ports run from result 2 down to result 0, low byte before high. For port 0x3F, n is
        // 3, which picks AdResults[1] = 0x220 and its high byte 0x02.
        const uint16_t v = AdResults[2 - n / 2];
        expect = static_cast<uint8_t>((n & 1) ? v >> 8 : v);
        break;
      }
      case PortRead::kTransposed:
        for (uint16_t t = kPortTranspose0; t <= kPortTranspose7; ++t) IOPortImage[t] = 0;
        IOPortImage[p] = 0xFF;  // one full row: one bit in every column
        // Port 0xF3 must read 0x08. This needs port 0x7D at its reset value of 0; 0x40 there
        // reverses the bit order and would give 0x10.
        expect = static_cast<uint8_t>(1u << (p - kPortTranspose0));
        break;
      case PortRead::kIndex: IndexRegister = expect = 5; break;
      case PortRead::kIndexedData:
        IndexRegister = 2;
        // Stored directly, without passing the register's write mask; 0x01 is a value that
        // register 2 can hold.
        IndexedRegisters[2] = expect = 0x01;
        break;
    }
    // Read masks exist only for the latched ports; the index pair is compared with all eight bits.
    const uint8_t mask = p < kLatchedPorts ? r.readMask : 0xFF;
    EXPECT_EQ(ReadIOPort(p), expect & mask);
  }
  // Ports without a row are plain latches below 0x100.
  for (unsigned p = 0; p < kLatchedPorts; ++p) {
    // A negative result from Find means the port has no row. Ports with a row were covered above
    // and may mask or handle the value.
    if (porttable::Find(p) >= 0) continue;
    WriteIOPort(static_cast<uint16_t>(p), 0xA5);
    EXPECT_EQ(ReadIOPort(static_cast<uint16_t>(p)), 0xA5) << std::hex << p;
  }
}

}  // namespace
