// Device programs assembled with nasm and run on the processor core with a
// peripheral tick after every instruction, as the run loops do: the CPU's
// port instructions, the masks, the handlers and the interrupt controller
// working together, judged by what the programs leave in memory.
#include "io_fixture.h"

using namespace iotest;

namespace {

constexpr uint16_t kSeg = 0x1000;

class DeviceProgramTest : public IoTest {
 protected:
  // Assembles `source` (org 0x100) and loads it at 1000:0100 with every
  // segment register 0x1000 and SP at the top of the segment.
  bool Load(const std::string& source) { return LoadProgram(kSeg, source); }
  // Runs n iterations of the run loop; returns how many ticks advanced
  // the time base (not skipped by the shadow or an NMI).
  unsigned Run(unsigned n) {
    unsigned timed = 0;
    for (unsigned i = 0; i < n; ++i) {
      const uint16_t status = ExecuteInstruction(nullptr);
      EXPECT_EQ(status, scNone) << "at " << std::hex << CpuRegisters[kRCS] << ":"
                                << CpuRegisters[kRIP];
      if (status != scNone) break;
      if (!InterruptShadow && !NmiPending) ++timed;
      TickPeripherals();
    }
    return timed;
  }
  void RunToHalt(unsigned limit = 100000) {
    for (unsigned i = 0; i < limit && !HaltFlag; ++i) {
      ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
      TickPeripherals();
    }
    ASSERT_TRUE(HaltFlag) << "program did not halt";
  }
  // The word the program stored at the end of its image (its last `dw`s).
  uint16_t Word(uint16_t offset) const { return PeekWord(kSeg, offset); }
  uint8_t Byte(uint16_t offset) const { return Peek(kSeg, offset); }
};

TEST_F(DeviceProgramTest, Timer2InterruptsCountedWhileHalted) {
  if (!Load(R"(
        xor ax, ax
        mov es, ax
        mov word [es:0x23*4], timer2
        mov [es:0x23*4+2], cs
        mov al, 0x20
        out 0x0D, al            ; vector base 0x20
        mov ax, 0x0008
        out 0x08, ax            ; enable word: Timer2
        mov al, 0x08
        out 0x0A, al            ; Timer2 request
        mov ax, 2
        out 0x2C, ax            ; 2/16,384 s
        mov al, 0x04
        out 0x24, al            ; Timer2 on
        sti
idle:   hlt
        jmp idle
timer2: inc word [count]
        iret
        times (0x200 - 0x100) - ($ - $$) db 0
count:  dw 0
)"))
    GTEST_SKIP() << "nasm not installed";
  SetupTiming();
  const unsigned timed = Run(1000000);
  const uint32_t period = Timer2.Period;
  ASSERT_EQ(period, 122070u);
  const uint64_t expiries = uint64_t{timed} * StepTime / period;
  // The last expiry may still be waiting: a halted CPU wakes on one tick and
  // takes the interrupt on the next.
  EXPECT_GE(Word(0x200), expiries - 1);
  EXPECT_LE(Word(0x200), expiries);
  EXPECT_GT(expiries, 8000u);
}

TEST_F(DeviceProgramTest, PortInstructionsThroughMasksAndHandlers) {
  if (!Load(R"(
        mov al, 0xFF
        out 0x02, al            ; write mask 0x7F
        in al, 0x02
        mov [res0], al
        mov al, 0xFE
        out 0x0E, al            ; pending bits: write mask 0, cleared
        in al, 0x0E
        mov [res1], al
        sti
        in al, 0x0F             ; bit 3 = IF
        mov [res2], al
        cli
        in al, 0x0F
        mov [res3], al
        mov dx, 0xFFA0          ; the index/data pair
        mov al, 7
        out dx, al
        inc dx
        mov al, 0xFF
        out dx, al
        in al, dx
        mov [res4], al
        mov dx, 0xF0            ; transpose unit: bit 3 of F0..F7
        mov al, 0x08
        out dx, al
        add dx, 7
        out dx, al
        in al, 0xF3
        mov [res5], al
        mov ax, 0x0321
        out 0x28, ax            ; Timer0 word, low port first
        in ax, 0x28
        mov [res6], ax
        in al, 0x1D             ; clock seconds
        mov [res7], al
        mov dx, 0x1234          ; above 0xFF: dropped, reads 0xFF
        out dx, al
        in al, dx
        mov [res8], al
        hlt
res0: db 0
res1: db 0
res2: db 0
res3: db 0
res4: db 0
res5: db 0
res6: dw 0
res7: db 0
res8: db 0
)"))
    GTEST_SKIP() << "nasm not installed";
  IOPortImage[0x0E] = 0x7E;
  RtcState.Seconds = 42;
  RunToHalt();
  const uint16_t res0 = static_cast<uint16_t>(CpuRegisters[kRIP]);  // just past HLT: res0
  EXPECT_EQ(Byte(res0 + 0), 0x7F);
  EXPECT_EQ(Byte(res0 + 1), 0x00);
  EXPECT_EQ(Byte(res0 + 2), 0x08);
  EXPECT_EQ(Byte(res0 + 3), 0x00);
  EXPECT_EQ(Byte(res0 + 4), 0xF0);
  EXPECT_EQ(Byte(res0 + 5), 0x81);
  EXPECT_EQ(Word(static_cast<uint16_t>(res0 + 6)), 0x0321);
  EXPECT_EQ(Byte(res0 + 8), 42);
  EXPECT_EQ(Byte(res0 + 9), 0xFF);
  EXPECT_EQ(Timer0.Period, 0x0321u * 200u);
}

TEST_F(DeviceProgramTest, KeyInterruptReadsTheMatrix) {
  if (!Load(R"(
        xor ax, ax
        mov es, ax
        mov word [es:0x06*4], keyint
        mov [es:0x06*4+2], cs
        mov ax, 0x0040
        out 0x08, ax            ; enable word: key
        mov al, 0x04
        out 0x0C, al            ; edge mode
        mov al, 0x40
        out 0x0A, al
        mov ax, 0x0FFF
        out 0x13, ax            ; scan every output line
        sti
idle:   hlt
        jmp idle
keyint: in al, 0x13
        mov bx, [n]
        mov [keys + bx], al
        inc word [n]
        iret
        times (0x200 - 0x100) - ($ - $$) db 0
n:      dw 0
keys:   times 8 db 0
)"))
    GTEST_SKIP() << "nasm not installed";
  Run(100);
  EXPECT_EQ(Word(0x200), 0);
  SetKeyMatrix(3, 5, 1);  // KI 3 on KO 5
  Run(100);
  SetKeyMatrix(3, 5, 1);  // held: no new key in edge mode
  Run(100);
  SetKeyMatrix(8, 255, 1);  // an all-lines key joins
  Run(100);
  ASSERT_EQ(Word(0x200), 2);
  EXPECT_EQ(Byte(0x202), 0x04);
  EXPECT_EQ(Byte(0x203), 0x84);
}

TEST_F(DeviceProgramTest, NmiButtonWithInterruptsDisabled) {
  if (!Load(R"(
        xor ax, ax
        mov es, ax
        mov word [es:2*4], nmi
        mov [es:2*4+2], cs
        cli
idle:   hlt
        jmp idle
nmi:    inc word [count]
        iret
        times (0x200 - 0x100) - ($ - $$) db 0
count:  dw 0
)"))
    GTEST_SKIP() << "nasm not installed";
  Run(50);
  for (int i = 0; i < 3; ++i) {
    SetInterruptRequestLine(1, 1);
    Run(50);
    SetInterruptRequestLine(0, 0);
    Run(50);
  }
  EXPECT_EQ(Word(0x200), 3);
  EXPECT_TRUE(HaltFlag);
}

// Two requests at once: INT0 ranks above Timer2 and is taken first; its
// handler sets IF again, so Timer2 interrupts it (nesting), and INT0's
// handler finishes after Timer2's.
TEST_F(DeviceProgramTest, NestedInterruptsInPriorityOrder) {
  if (!Load(R"(
        xor ax, ax
        mov es, ax
        mov word [es:0x02*4], int0
        mov [es:0x02*4+2], cs
        mov word [es:0x03*4], timer2
        mov [es:0x03*4+2], cs
        push cs
        pop es                  ; the log is written through ES:DI
        mov di, log
        mov ax, 0x000C
        out 0x08, ax            ; enable word: INT0 and Timer2
        sti
idle:   hlt
        jmp idle
int0:   mov al, 'A'
        stosb
        sti
        nop
        nop
        mov al, 'a'
        stosb
        iret
timer2: mov al, 'B'
        stosb
        iret
        times (0x200 - 0x100) - ($ - $$) db 0
log:    times 8 db 0
)"))
    GTEST_SKIP() << "nasm not installed";
  Run(30);
  IOPortImage[0x0E] = 0x0C;  // INT0 and Timer2 pending together
  PortsChanged();            // written behind the port functions' back
  Run(60);
  std::string log;
  for (uint16_t i = 0; i < 8 && Byte(static_cast<uint16_t>(0x200 + i)); ++i)
    log += static_cast<char>(Byte(static_cast<uint16_t>(0x200 + i)));
  EXPECT_EQ(log, "ABa");
  EXPECT_EQ(IOPortImage[0x0E], 0);
}

TEST_F(DeviceProgramTest, DisabledRequestWakesTheHaltedProgram) {
  if (!Load(R"(
        sti
        hlt
        mov byte [woke], 1
        hlt                     ; the request is still pending: wakes again
        mov byte [woke + 1], 1
spin:   jmp spin
        times (0x200 - 0x100) - ($ - $$) db 0
woke:   db 0, 0
)"))
    GTEST_SKIP() << "nasm not installed";
  Run(20);
  EXPECT_TRUE(HaltFlag);
  EXPECT_EQ(Byte(0x200), 0);
  IOPortImage[0x0E] = 0x40;  // a key request, enabled nowhere
  PortsChanged();            // written behind the port functions' back
  Run(20);
  EXPECT_FALSE(HaltFlag);
  EXPECT_EQ(Byte(0x200), 1);
  EXPECT_EQ(Byte(0x201), 1);
  EXPECT_EQ(CpuRegisters[kRCS], kSeg);  // no vector was taken
  EXPECT_EQ(IOPortImage[0x0E], 0x40);
}

TEST_F(DeviceProgramTest, ResetStartsAtFFFF0) {
  // A reset vector that jumps to a program which stores a mark.
  iotest::Load(0xFFFF, 0x0000, {0xEA, 0x00, 0x01, 0x00, 0x10});      // jmp 1000:0100
  iotest::Load(kSeg, 0x0100, {0xB0, 0x5A, 0xA2, 0x00, 0x02, 0xF4});  // mov al,5a; mov [200],al; hlt
  for (auto& r : CpuRegisters) r = 0x4321;
  ResetPeripherals();
  ResetRegistersAndPorts();
  EXPECT_EQ(CpuRegisters[kRCS], 0xFFFF);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0000);
  EXPECT_EQ(IOPortImage[0x31], 0xAA);
  CpuRegisters[kRDS] = kSeg;
  RunToHalt();
  EXPECT_EQ(Byte(0x200), 0x5A);
}

}  // namespace
