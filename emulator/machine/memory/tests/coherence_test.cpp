// Random traffic over RAM chips of every chip select: bank, EMS, chip-select
// and flash-window changes mixed with byte and word stores through the CPU
// and debugger forms. Whatever the mapping, every address must show the
// latest byte stored into the chip byte it resolves to, and after shutdown
// the files must hold exactly those bytes: no store lost, no stale page or
// cache slot written over newer data, aliases and cached copies in step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "cpu/cpu.h"
#include "fake_chips.h"
#include "memif.h"

namespace {

using Key = std::pair<int32_t, uint32_t>;
constexpr int kSteps = 1500;

class CoherenceTest : public MemFixture {
 protected:
  // The chip byte behind segment:offset as the manager maps it now, or
  // false for space that no chip select covers.
  static bool KeyOf(uint16_t segment, uint16_t offset, Key* key) {
    uint32_t physical = MemifPhysicalAddress(segment, offset);
    int32_t cs;
    uint32_t at;
    PhysicalToChipSelect(physical, &cs, &at);
    if (cs == kChipSelectUnassigned) return false;
    *key = {cs, at};
    return true;
  }
  uint8_t Expected(const Key& k) const {
    auto it = truth_.find(k);
    return it != truth_.end() ? it->second : initial_.at(k);
  }
  void Remember(const Key& k) {
    if (!initial_.count(k)) initial_[k] = Fake->Byte(k.first, k.second);
  }
  void Store(uint16_t segment, uint16_t offset, uint8_t v) {
    Key k;
    if (!KeyOf(segment, offset, &k)) return;
    Remember(k);
    truth_[k] = v;
  }

  void RandomPort(std::mt19937& rng) {
    uint32_t r = rng();
    switch (r % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        // A bank window onto a bank of CS0-CS11.
        PortOut(static_cast<uint16_t>(0x54 + (r >> 4) % 7), static_cast<uint8_t>(0x80 | (r >> 8)));
        break;
      case 6:
      case 7:
        PortOut(static_cast<uint16_t>(0x5B + (r >> 4) % 7), static_cast<uint8_t>(r >> 8));
        break;
      case 8:
        PortOut(0x26, 1);
        PortOut(0x27, static_cast<uint8_t>(r >> 8));
        break;
      case 9:
      case 10:
      case 11:
        PortOut(0x26, 1);
        PortOut(0x6C, static_cast<uint8_t>(0x80 + 4 * ((r >> 4) % 8) + ((r >> 7) & 1 ? 0x20 : 0)));
        PortOut(0x6E, static_cast<uint8_t>(r >> 8));
        PortOut(0x6F, static_cast<uint8_t>(0x80 | ((r >> 16) & 0x3F)));
        break;
      case 12: PortOut(0x2F, static_cast<uint8_t>(r >> 8)); break;
      case 13:
        PortOut(0xE2, static_cast<uint8_t>(r >> 8));
        PortOut(0xE3, static_cast<uint8_t>(r >> 16));
        break;
      case 14:
        if ((r >> 4) % 8 == 0) {
          MemifShutdown();
          MemifReset();
        }
        break;
      default: PortOut(0x26, static_cast<uint8_t>(r >> 8)); break;
    }
  }

  void Run(uint32_t seed, int steps) {
    std::mt19937 rng(seed);
    auto address = [&](uint16_t* segment, uint16_t* offset) {
      uint32_t r = rng();
      *segment = static_cast<uint16_t>(rng());
      // Page and segment ends often.
      switch (r % 4) {
        case 0: *offset = 0xFFFF; break;
        case 1: *offset = static_cast<uint16_t>(((rng() & 3) << 14) | 0x3FFF); break;
        default: *offset = static_cast<uint16_t>(rng()); break;
      }
    };
    for (int step = 0; step < steps; ++step) {
      Fake->Calls.clear();  // only the files matter here
      uint32_t r = rng() % 10;
      uint16_t seg, off;
      address(&seg, &off);
      uint8_t v = static_cast<uint8_t>(rng());
      if (r < 3) {
        RandomPort(rng);
      } else if (r < 5) {
        Key k;
        if (!KeyOf(seg, off, &k)) continue;
        Store(seg, off, v);
        if (r == 3)
          MemifWriteByte(off, seg, v);
        else
          MemifDebugWriteByte(off, seg, v);
      } else if (r < 7) {
        Key lo, hi;
        uint16_t next = static_cast<uint16_t>(off + 1);
        if (!KeyOf(seg, off, &lo) || !KeyOf(seg, next, &hi)) continue;
        uint16_t w = static_cast<uint16_t>(rng());
        Store(seg, off, static_cast<uint8_t>(w));
        Store(seg, next, static_cast<uint8_t>(w >> 8));
        MemifWriteWord(off, seg, w);
      } else {
        Key lo, hi;
        uint16_t next = static_cast<uint16_t>(off + 1);
        if (!KeyOf(seg, off, &lo) || !KeyOf(seg, next, &hi)) continue;
        Remember(lo);
        Remember(hi);
        uint16_t want = static_cast<uint16_t>(Expected(lo) | Expected(hi) << 8);
        ASSERT_EQ(MemifReadWord(off, seg), want)
            << "seed " << seed << " step " << step << " at " << std::hex << seg << ":" << off;
        ASSERT_EQ(MemifDebugReadByte(off, seg), Expected(lo))
            << "seed " << seed << " step " << step;
      }
    }
    MemShutdown();
    for (const auto& [k, v] : truth_)
      ASSERT_EQ(Fake->Byte(k.first, k.second), v)
          << "seed " << seed << ": chip select " << k.first << " offset " << std::hex << k.second;
  }

  std::map<Key, uint8_t> truth_;
  std::map<Key, uint8_t> initial_;
};

TEST_F(CoherenceTest, EveryStoreReachesItsChipByteThroughAnyMapping) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    truth_.clear();
    initial_.clear();
    Restart(1);
    CpuStatus = 0;
    Run(seed, kSteps);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CoherenceTest, EveryStoreReachesItsChipByteWithoutTheCache) {
  for (uint32_t seed : {5u, 6u}) {
    truth_.clear();
    initial_.clear();
    Restart(0);
    CpuStatus = 0;
    Run(seed, kSteps);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
