// The peephole rules, one row each: code text in (mnemonic codes as
// bytes, labels as @id), the text written out after both tables.
#include "peephole.h"

#include <gtest/gtest.h>

#include <string>

#include "diag.h"

namespace gen86 {
namespace {

// Each code is its own literal because a hex escape takes in every hex digit after it: "\x90AX"
// would swallow the A, while ADD "AX,1" joins after the escape has been read.
#define JMP "\x83"
#define RET "\x82"
#define CMP "\x85"
#define CMPSL "\x86"
#define CMPR "\x87"
// The trailing underscore keeps this apart from GoogleTest's own TEST macro.
#define TEST_ "\x88"
#define MOVR "\x8F"
#define ADD "\x90"
#define SUB "\x91"
#define SHL "\x8E"
#define SHR "\x9F"
#define DEC "\xA6"
#define INC "\x8B"
#define CALL "\xA1"
#define RTCALL "\x84"

// Runs both stages on one piece of code text. The counter restarts at 100 on each call, so a label
// made by a rule prints as _100, clear of the single-digit ids the rows use.
std::string Rewrite(const std::string& text, bool far = false) {
  std::uint32_t labels = 100;
  PeepholeContext c;
  c.prologue = "\tPUSH\tBP\n";
  c.epilogue = "\tPOP\tBP\n";
  c.far = far;
  c.labelCounter = &labels;
  return OutputText(Peephole(text, c), 0, 20);
}

TEST(Peephole, RulesRewriteTheirText) {
  struct Row {
    const char* name;
    std::string in, out;
  };
  // In a pair the low word comes first, so the long compare tests BX,DX and skips AX,CX when they
  // differ. In the long shift each instruction takes two bytes: JCXZ $+8 leaves the loop on a zero
  // count, and LOOP $-4 returns to the SHL. ADD CX,1 in a pair can't become INC, which leaves CF
  // unset for the ADC.
  const Row rows[] = {
      {"jump to the next label; the label goes unreferenced", "\n" JMP "@3\n@3:\n" RET "\n",
       "\tRET\n"},
      {"a referenced label stays", "\n\tJ-E\t@3\n\tNOP\n@3:\n" RET "\n",
       "\tJE\t_3\n\tNOP\n_3:\n\tRET\n"},
      {"ADD 1 is INC", "\n" ADD "AX,1\n", "\tINC\tAX\n"},
      {"ADD 0 goes", "\n" ADD "AX,0\n" RET "\n", "\tRET\n"},
      {"SUB 1 is DEC", "\n" SUB "[BP-2].w,1\n", "\tDEC\t[BP-2].w\n"},
      {"MOVR 0 is XOR", "\n" MOVR "CX,0\n", "\tXOR\tCX,CX\n"},
      {"CMPR 0 is TEST", "\n" CMPR "CX,0\n", "\tTEST\tCX,CX\n"},
      {"two-target jump", "\n\tJ-L\t@4,@5\n@4:\n" RET "\n@5:\n" RET "F\n",
       "\tJNL\t_5\n\tRET\n_5:\n\tRETF\n"},
      {"jump to a jump", "\n" JMP "@2\n\tNOP\n@2:\n" JMP "@7\n@7:\n" RET "\n", "\tRET\n"},
      {"jump to a return", "\n\tNOP\n" JMP "@9\n@8:\n\tHLT\n@9:\n" RET "\n", "\tNOP\n\tRET\n"},
      {"call and return", "\n" CALL "g_\n" RET "\n", "\tJMP\tg_\n"},
      {"J-N with E inverts back", "\n\tJ-NE\t@2\n" JMP "@3\n@2:\n\tNOP\n@3:\n" RET "\n",
       "\tJE\t_3\n\tNOP\n_3:\n\tRET\n"},
      {"long compare", "\n" CMP "/AX,BX,CX,DX/\n\tJ-E\t@1\n" RET "\n@1:\n" RET "F\n",
       "\tCMP\tBX,DX\n\tJNE\t_100\n\tCMP\tAX,CX\n_100:\n\tJE\t_1\n\tRET\n_1:\n\tRETF\n"},
      {"signed long compare", "\n" CMPSL "AX,BX,CX,DX\n", "\tSUB\tAX,CX\n\tSBB\tBX,DX\n"},
      {"long shift by CX", "\n" SHL "/AX,BX,CX/\n",
       "\tJCXZ\t$+8\n\tSHL\tAX,1\n\tRCL\tBX,1\n\tLOOP\t$-4\n"},
      {"long shift right by 1", "\n" SHR "/AX,BX,1/\n", "\tSHR\tBX,1\n\tRCR\tAX,1\n"},
      {"pair operands untouched by rules 14, 15, 17",
       "\n" ADD "/AX,BX,0,0/\n" ADD "/CX,DX,1,0/\n" MOVR "/SI,DI,0,0/\n",
       "\tADD\tAX,0\n\tADC\tBX,0\n\tADD\tCX,1\n\tADC\tDX,0\n\tMOV\tSI,0\n\tMOV\tDI,0\n"},
      {"register names composed", "\n\tMOV\tAX&l,[BX].b\n", "\tMOV\tAL,[BX].b\n"},
      {"run-time call, near", "\n" RTCALL "_LMUL##\n", "\tCALL\t_LMUL##\n"},
      {"prologue and epilogue", "\n\x80\n\x81\n" RET "\n", "\tPUSH\tBP\n\tPOP\tBP\n\tRET\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(Rewrite(r.in), r.out) << r.name;
  EXPECT_EQ(Rewrite("\n" RTCALL "_LMUL##\n", true), "\tCALLF\t_LMUL##\n");
}

// TEST clears CF and OF, DEC and INC do not: the TEST after them goes
// only before a jump that reads ZF or SF alone.
TEST(Peephole, TestAfterDecOrIncOnlyBeforeZeroOrSignJumps) {
  for (const char* op : {DEC, INC}) {
    for (const char* jump : {"E", "NE", "Z", "NZ", "S", "NS"}) {
      std::string in =
          std::string("\n") + op + "BX\n" TEST_ "BX,BX\n\tJ-" + jump + "\t@1\n@1:\n" RET "\n";
      EXPECT_EQ(Rewrite(in).find("TEST"), std::string::npos) << jump;
    }
    // B, A, BE and AE read CF; L, G, LE and GE read OF. For example, DEC of 8000h gives 7FFFh with
    // OF set and SF clear, so JL would jump on a positive value unless TEST cleared OF first.
    for (const char* jump : {"B", "A", "L", "G", "BE", "AE", "LE", "GE"}) {
      std::string in =
          std::string("\n") + op + "BX\n" TEST_ "BX,BX\n\tJ-" + jump + "\t@1\n@1:\n" RET "\n";
      EXPECT_NE(Rewrite(in).find("\tTEST\tBX,BX\n"), std::string::npos) << jump;
    }
  }
}

// Jumps to jumps follow forward references only, so a cycle ends.
TEST(Peephole, JumpCycleTerminates) {
  // Only the jump back to @1 closes the cycle. Following it without end would hang the test rather
  // than fail it.
  std::string out = Rewrite("\n@1:\n" JMP "@2\n@2:\n" JMP "@3\n@3:\n" JMP "@1\n");
  EXPECT_NE(out.find("JMP"), std::string::npos) << out;
}

// A label of no block is an internal error.
TEST(Peephole, LabelOfNoBlock) {
  // Calls OutputText directly, so no rule can drop the jump before its label is looked up.
  EXPECT_THROW(OutputText("\n" JMP "@30\n", 0, 20), GenFatal);
}

}  // namespace
}  // namespace gen86
