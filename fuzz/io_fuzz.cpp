// The port model driven by an arbitrary script: each step is one operation
// chosen by a byte (port write or read, word forms, key event, interrupt
// button, mouse move, pen conversion, ticks with instructions from a small
// emulated memory (flatmem's memory half), buzzer wave, reset). The values
// are taken from the input unchecked, as outside parties could pass them; the
// sanitizers judge.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buzzer.h"
#include "cpu/cpu.h"
#include "cpu/flatmem_memory.h"
#include "io.h"
#include "memif.h"
#include "memory/flash29.h"
#include "plugins/include/plugin_abi.h"
#include "settings.h"
#include "testing/machine_stubs.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() { return n ? (--n, *p++) : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t Int() { return static_cast<int32_t>(Word() | (uint32_t{Word()} << 16)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::memset(flatmem::Memory, 0, 0x10000);
  ResetCpuState();
  ResetIoState();
  MachineSettings = HardwareSettings{};
  Reader in{data, size};
  // The first bytes are the device's code at FFFF:0000 and its vector table.
  for (unsigned i = 0; i < 64 && in.n; ++i)
    flatmem::Poke(0xFFFF, static_cast<uint16_t>(i), in.Byte());
  for (unsigned i = 0; i < 64 && in.n; ++i) flatmem::Memory[i] = in.Byte();
  ResetPeripherals();
  ResetRegistersAndPorts();
  while (in.n) {
    switch (in.Byte() % 14) {
      case 0: {
        const uint16_t port = in.Word();
        WriteIOPort(port, in.Byte());
        break;
      }
      case 1: ReadIOPort(in.Word()); break;
      case 2: {
        const uint16_t port = in.Word();
        WriteIOPortWord(port, in.Word());
        break;
      }
      case 3: ReadIOPortWord(in.Word()); break;
      case 4: {
        const int bit = in.Int(), row = in.Int();
        SetKeyMatrix(bit, row, in.Byte());
        break;
      }
      case 5: {
        const int line = in.Int();
        SetInterruptRequestLine(line, in.Byte());
        break;
      }
      case 6: machinestub::Mouse = {in.Int(), in.Int(), in.Int()}; break;
      case 7: ConvertTouchPosition(in.Int()); break;
      case 8: ReadTransposedPort(in.Byte()); break;
      case 9: {
        for (unsigned k = in.Byte(); k; --k) {
          if (ExecuteInstruction(nullptr) != scNone) CpuRegisters[kRIP] = 0;
          TickPeripherals();
        }
        break;
      }
      case 10: {
        const int32_t pattern = in.Int();
        BuildToneWave(pattern, static_cast<uint32_t>(in.Int()), WaveBuffer);
        break;
      }
      case 11:
        MachineSettings.SetClock(in.Int());
        MachineSettings.SetLcdcFreq(in.Int());
        MachineSettings.SetWindowWidth(in.Int());
        MachineSettings.SetWindowHeight(in.Int());
        SetupTiming();
        UpdateTabletSize();
        break;
      case 12:  // the configuration, behind the port functions' back
        FlashIntConfig = static_cast<uint32_t>(in.Int()), FlashWriteDone = in.Byte() & 1;
        PortsChanged();
        break;
      default: ResetPeripherals(), ResetRegistersAndPorts(); break;
    }
  }
  return 0;
}
