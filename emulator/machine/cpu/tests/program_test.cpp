// Small programs assembled with nasm and run to their HLT: many instructions
// working together, judged by what they leave in memory.
#include <algorithm>

#include "cpu_fixture.h"

using namespace cputest;

namespace {

class ProgramTest : public CpuTest {
 protected:
  // Assembles `source` (org 0x100) and loads it at CS:0100 with every segment
  // equal to CS and SP at the top of the segment.
  bool Load(const std::string& source) {
    // False means nasm is missing or has failed. The tests skip in both cases, but after a failure
    // LoadProgram has already recorded an error.
    return nasmprog::LoadProgram(kCode, source, "", "cputest");
  }
  std::string Text(uint16_t offset, size_t n) {
    std::string s;
    // The cast wraps the offset within the segment, as 16-bit addressing does.
    for (size_t i = 0; i < n; ++i)
      s += static_cast<char>(flatmem::Peek(kCode, static_cast<uint16_t>(offset + i)));
    return s;
  }
};

// The product stays in AX because 40320 is below 65536, so the high half that MUL leaves in DX can
// be ignored. Each DIV by 10 then yields the lowest remaining digit in DX; the two XCHGs bring it
// to AL for storing and the quotient back for the next round.
TEST_F(ProgramTest, FactorialPrintedInDecimal) {
  if (!Load(R"(
        mov ax, 1
        mov cx, 8
fact:   mul cx              ; 8! = 40320 fits in AX
        loop fact
        mov di, buf + 5
        std
        mov bx, 10
digit:  xor dx, dx
        div bx
        xchg ax, dx
        add al, '0'
        dec di
        mov [di], al
        xchg ax, dx
        test ax, ax
        jnz digit
        cld
        hlt
buf:    times 6 db 0
)"))
    GTEST_SKIP() << "nasm not installed";
  ASSERT_EQ(RunToHalt(), scNone);
  // DI starts at buf + 5 and is decremented before each store, so after the five digits of 40320
  // it points at buf itself.
  const uint16_t buf = static_cast<uint16_t>(CpuRegisters[kRDI]);
  EXPECT_EQ(Text(buf, 5), "40320");
}

// The first pass compares 15 pairs and each later pass one fewer, as the largest remaining word
// has moved to the end. The nested LOOPs share CX, so the outer count is saved on the stack around
// the inner loop. PUSHA and POPA give the caller its registers back, including BX.
TEST_F(ProgramTest, BubbleSortWithCallsAndStrings) {
  if (!Load(R"(
        mov si, data
        mov di, copy
        mov cx, 16
        rep movsw           ; work on a copy
        mov bx, copy
        mov cx, 16
        call sort
        mov si, copy        ; sum the sorted words
        mov cx, 16
        xor dx, dx
sum:    lodsw
        add dx, ax
        loop sum
        mov [total], dx
        hlt

; sort CX signed words at BX, ascending
sort:   push bp
        mov bp, sp
        pusha
        dec cx
outer:  push cx
        mov si, bx
inner:  mov ax, [si]
        cmp ax, [si+2]
        jle noswap
        xchg ax, [si+2]
        mov [si], ax
noswap: add si, 2
        loop inner
        pop cx
        loop outer
        popa
        leave
        ret

data:   dw 300, -5, 7, 0x7FFF, -32768, 12, 12, 0, 1, -1, 999, 42, -300, 5, 6, 100
copy:   times 16 dw 0
total:  dw 0
)"))
    GTEST_SKIP() << "nasm not installed";
  ASSERT_EQ(RunToHalt(), scNone);
  std::vector<int16_t> expect = {300, -5, 7,   0x7FFF, -32768, 12, 12, 0,
                                 1,   -1, 999, 42,     -300,   5,  6,  100};
  std::sort(expect.begin(), expect.end());
  // The program adds in 16 bits and may wrap on the way; the sum here is an int and is cut to 16
  // bits for the comparison. For these words both give 1177.
  int sum = 0;
  for (int16_t v : expect) sum += v;
  // `copy` follows the 16 data words; find it from the program's own layout.
  const uint16_t total = static_cast<uint16_t>(CpuRegisters[kRSI]);  // SI ends just past copy
  // The 16 LODSW steps moved SI by 32 bytes, so stepping back that far gives the start of the
  // sorted copy.
  const uint16_t copy = static_cast<uint16_t>(total - 32);
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(static_cast<int16_t>(flatmem::PeekWord(kCode, static_cast<uint16_t>(copy + 2 * i))),
              expect[i])
        << i;
  EXPECT_EQ(flatmem::PeekWord(kCode, total), static_cast<uint16_t>(sum));
  // SP returns to its initial value only if PUSHA/POPA, the frame and CALL/RET balance.
  EXPECT_EQ(CpuRegisters[kRSP], 0xFFFE);
}

// After ENTER, [bp] holds the saved BP, [bp+2] the return address, [bp+4] the argument and [bp-2]
// the local, which keeps fib(n-1) across the second call. Arguments below 2 return themselves, so
// fib(2) = 1 + 0, and fib(15) is 610. A local shared between levels of the recursion would spoil
// the sum.
TEST_F(ProgramTest, RecursiveFibonacciWithFrames) {
  if (!Load(R"(
        push word 15
        call fib
        add sp, 2
        mov [result], ax
        hlt

; fib(n) with a frame and one local
fib:    enter 2, 0
        mov ax, [bp+4]
        cmp ax, 2
        jb .done
        dec ax
        push ax
        call fib
        add sp, 2
        mov [bp-2], ax
        mov ax, [bp+4]
        sub ax, 2
        push ax
        call fib
        add sp, 2
        add ax, [bp-2]
.done:  leave
        ret
result: dw 0
)"))
    GTEST_SKIP() << "nasm not installed";
  ASSERT_EQ(RunToHalt(), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 610);
  EXPECT_EQ(CpuRegisters[kRSP], 0xFFFE);
}

// Vector 0x80 lies at 0000:0200, offset first and then segment. The handler carries from the low
// BCD byte to the high one: 0x99 + 1 gives 0x9A, DAA turns it into 0x00 with CF set, and the MOVs
// in between leave CF alone for the ADC.
TEST_F(ProgramTest, InterruptHandlerAndBcdCounter) {
  if (!Load(R"(
        xor ax, ax
        mov es, ax
        mov word [es:0x80*4], handler
        mov [es:0x80*4+2], cs
        push cs
        pop es
        sti
        mov cx, 123
again:  int 0x80            ; the handler adds 1 to a packed BCD counter
        loop again
        hlt

handler:
        push ax
        mov al, [count]
        add al, 1
        daa
        mov [count], al
        mov al, [count+1]
        adc al, 0
        daa
        mov [count+1], al
        pushf
        pop ax
        mov [flagsin], ax   ; IF as seen inside the handler
        pop ax
        iret
count:  dw 0
flagsin: dw 0
)"))
    GTEST_SKIP() << "nasm not installed";
  ASSERT_EQ(RunToHalt(), scNone);
  // The handler is at the end; the counter follows its IRET.
  uint16_t at = 0x0100;
  while (flatmem::Peek(kCode, at) != 0xCF) ++at;  // IRET
  // 123 interrupts must read as the digits 0x0123. The low byte of the word holds the tens and
  // units.
  EXPECT_EQ(flatmem::PeekWord(kCode, static_cast<uint16_t>(at + 1)), 0x0123);
  // INT clears IF on entry, so the flags stored by the handler lack it; IRET brings back the value
  // set by STI, which the next line checks.
  EXPECT_EQ(flatmem::PeekWord(kCode, static_cast<uint16_t>(at + 3)) & kFIF, 0);
  EXPECT_TRUE(CpuRegisters[kRFLAGS] & kFIF);
}

}  // namespace
