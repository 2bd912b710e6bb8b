// Instruction encodings, judged three ways: a table of known bytes, nasm
// assembling the same instruction, and objdump disassembling one instance of
// every row of the instruction table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"
#include "insn_table.h"

namespace {

using tastest::Bytes;
using tastest::Code;
using tastest::FromHex;
using tastest::HexOf;

// One case of KnownBytes. The source may hold several lines joined by \n, so a level directive can
// go first: "shl ax,3" alone gives D1 E0 three times, while ".186\nshl ax,3" gives the single C1
// E0 03.
struct ByteCase {
  const char* source;  // lines after "cseg"
  // The whole expected content of the segment, not just a prefix of it. An empty string is a real
  // expectation: "shl ax,0" repeats the one-bit shift zero times and must leave the segment
  // without bytes.
  const char* hex;
};

// Encodings whose bytes are fixed by the assembler's own choices.
const ByteCase kByteCases[] = {
    {"add ax,5", "05 05 00"},
    {"add al,5", "04 05"},
    {"add bx,5", "83 C3 05"},
    {"add bx,-128", "83 C3 80"},
    {"add bx,127", "83 C3 7F"},
    {"add bx,128", "81 C3 80 00"},
    {"add bx,200", "81 C3 C8 00"},
    {"and bx,5", "81 E3 05 00"},
    {"or bl,5", "80 CB 05"},
    {"cmp [bx].w,1", "83 3F 01"},
    {"add ax,bx", "03 C3"},
    {"add [bx],ax", "01 07"},
    {"mov [bx].w,1", "C7 07 01 00"},
    {"mov [bx].b,1", "C6 07 01"},
    {"mov ax,[bp]", "8B 46 00"},
    {"mov ax,[bp+di]", "8B 03"},
    {"mov ax,[bx+si+4]", "8B 40 04"},
    {"mov ax,[si+bx+4]", "8B 40 04"},
    {"mov ax,[bx-128]", "8B 47 80"},
    {"mov ax,[bx+127]", "8B 47 7F"},
    {"mov ax,[bx+128]", "8B 87 80 00"},
    {"mov ax,es:[bx]", "26 8B 07"},
    {"mov ax,ss:[bp+2]", "8B 46 02"},
    {"mov ax,ds:[bp+2]", "3E 8B 46 02"},
    {"mov ax,ss:[bx]", "36 8B 07"},
    {"mov ax,[1234h]", "A1 34 12"},
    {"mov [1234h],al", "A2 34 12"},
    {"mov ax,1234h", "B8 34 12"},
    {"mov cl,12h", "B1 12"},
    {"mov ds,ax", "8E D8"},
    {"mov ax,es", "8C C0"},
    {"lea ax,es:[bx+2]", "8D 47 02"},
    {"xchg ax,bx", "93"},
    {"xchg bx,ax", "93"},
    {"xchg al,bl", "86 C3"},
    {"inc ax", "40"},
    {"inc [bx].b", "FE 07"},
    {"push es", "06"},
    {"pop ds", "1F"},
    {"push [bx]", "FF 37"},
    {"shl ax,1", "D1 E0"},
    {"shl ax,3", "D1 E0 D1 E0 D1 E0"},
    {"shl ax,0", ""},
    {".186\nshl ax,3", "C1 E0 03"},
    {".186\nshl ax,1", "D1 E0"},
    {"sar [bx].b,cl", "D2 3F"},
    {".186\npush 5", "6A 05"},
    {".186\npush 1234h", "68 34 12"},
    {".186\nimul ax,5", "6B C0 05"},
    {".186\nimul ax,[bx],300", "69 07 2C 01"},
    {"int 3", "CC"},
    {"int 21h", "CD 21"},
    {"in al,60h", "E4 60"},
    {"in ax,dx", "ED"},
    {"out dx,al", "EE"},
    {"ret", "C3"},
    {"retf 4", "CA 04 00"},
    {"aad", "D5 0A"},
    {"esc 9,[bx]", "D9 0F"},
    {"rep movsb", "F3 A4"},
    {"repne scasb", "F2 AE"},
    {"lock inc [bx].w", "F0 FF 07"},
    {"callf 1234h,5678h", "9A 34 12 78 56"},
    {"l: jmp l", "EB FE"},
    {"l: jz l", "74 FE"},
    {"l: call l", "E8 FD FF"},
    {"l: ljmp l", "E9 FD FF"},
    {"fld", "9B D9 C1"},
    {"fld st(1)", "9B D9 C1"},
    {"fadd st,st(2)", "9B D8 C2"},
    {"fadd st(2),st", "9B DC C2"},
    {"fsub st(1),st", "9B DC E9"},
    {"fsubp st(1),st", "9B DE E9"},
    {"fld [bx].d", "9B D9 07"},
    {"fld [bx].q", "9B DD 07"},
    {"fld [bx].t", "9B DB 2F"},
    {"fld es:[bx].d", "9B 26 D9 07"},
    {"fild [bx].w", "9B DF 07"},
    {"fild [bx].q", "9B DF 2F"},
    {"fnstcw [bx]", "D9 3F"},
    {".287\nfstsw ax", "9B DF E0"},
    {"fninit", "DB E3"},
    {"fwait", "9B"},
    {".286p\nlgdt [bx]", "0F 01 17"},
    {".286p\nclts", "0F 06"},
    {".286p\nlar ax,[bx]", "0F 02 07"},
    {".186\nenter 4,1", "C8 04 00 01"},
    {"dw 1", "01 00"},
};

// Assembles each row alone in a fresh code segment, so offsets start at 0 and a level directive
// does not leak into the next row. Neighbouring rows pin the limits of a choice: "add bx,127"
// still fits a sign-extended byte (83 C3 7F), but 128 would read back as -128 and needs the word
// form (81 C3 80 00). "and bx,5" keeps the word form although 5 would fit a byte.
TEST(Encoding, KnownBytes) {
  for (const ByteCase& c : kByteCases) {
    // The final newline is required, since a last line without one is a syntax error to the
    // assembler.
    tastest::Outcome r = tastest::Assemble(std::string("\tcseg\n") + c.source + "\n");
    // Warnings also go into the diagnostics, so a row that merely warns fails here too.
    EXPECT_EQ(r.result.diagnostics, "") << c.source;
    EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), HexOf(FromHex(c.hex))) << c.source;
  }
}

// The label is at 0 and the jump at 200. A short jump would end at 202 and need -202, below the
// limit of -128, so the condition is inverted to jnz (75), which skips the three bytes of a near
// jmp. That jmp ends at 205, and 0 - 205 is FF33, stored low byte first as 33 FF.
TEST(Encoding, BackwardConditionalJumpOver200Bytes) {
  Bytes code = Code("l: rs 200\n jz l\n");
  ASSERT_EQ(code.size(), 205u);
  // 75 03 E9 rel16, the displacement from the end of the E9 back to 0.
  EXPECT_EQ(HexOf(Bytes(code.begin() + 200, code.end())), "75 03 E9 33 FF");
}

// The second argument of Code turns the shortening of jumps off. All three targets are 0, within
// short reach, yet jmp takes E9 with 0 - 3 = FFFD, and jz takes the inverted pair ending at 8,
// with 0 - 8 = FFF8. A jmps has no long form and stays EB, ending at 10 with 0 - 10 = F6.
TEST(Encoding, NoJumpOptimisationUsesLongForms) {
  EXPECT_EQ(HexOf(Code("l: jmp l\n jz l\n jmps l\n", true)), "E9 FD FF 75 03 E9 F8 FF EB F6");
}

TEST(Encoding, AssumedSegmentRegisterOfALabel) {
  // A label in a code segment is reached through CS; in a data segment the
  // default DS needs no prefix; an sseg label needs SS.
  tastest::Outcome r = tastest::Assemble(
      "\tcseg\nc1: dw 0\n mov ax,[c1]\n inc [c1].w\n mov ax,[d1]\n mov ax,[s1]\n"
      " lea ax,[c1]\n\tdseg\nd1: dw 0\n\tsseg\ns1: dw 0\n");
  EXPECT_EQ(r.result.diagnostics, "");
  // All the labels are at offset 0 of their segments, so the address fields are all zero and the
  // prefixes alone tell the cases apart. In order: the word c1, mov with 2E, inc with 2E, mov from
  // d1 with no prefix, mov from s1 with 36, and lea with none even for c1, because it computes an
  // offset and reads no memory.
  EXPECT_EQ(HexOf(r.module.SegmentBytes(1)),
            "00 00 2E A1 00 00 2E FF 06 00 00 A1 00 00 36 A1 00 00 8D 06 00 00");
}

// The distance to an external is unknown while assembling, so the displacement bytes after EB and
// E2 stay 00 and are left to the linker. The jump must still be accepted rather than rejected as
// out of reach.
TEST(Encoding, ShortJumpToAnotherSegmentGetsAByteFixup) {
  tastest::Outcome r = tastest::Assemble("\textrn far1\n\tcseg\n jmps far1\n loop far1\n");
  ASSERT_EQ(r.module.error, "");
  EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), "EB 00 E2 00");
  // An assertion, because the loop below would pass without checking a thing if there were no
  // fixups.
  ASSERT_EQ(r.module.fixups.size(), 2u);
  for (const omftest::Fixup& f : r.module.fixups) {
    // Not segment relative means self relative: the linker has to store a distance from the jump,
    // not an offset within the target's segment. Both jumps must produce the same kind of fixup.
    EXPECT_FALSE(f.segmentRelative);
    EXPECT_EQ(f.location, 0);
    EXPECT_EQ(f.targetMethod, 6);
  }
}

// Instructions whose bytes must equal nasm's (-O0, explicit sizes). Where the
// two spell the same instruction differently, both spellings are given.
struct NasmPair {
  // Source lines for our assembler. Level directives belong in this text, as in ".186\npush 5",
  // because the test adds nothing but the cseg line; placed in the middle, as .287 is in one row,
  // a directive governs the lines after it.
  const char* tas;
  // The same instructions for nasm, with sizes spelled out wherever the two could choose
  // differently: "add bx,byte 5" asks for the sign-extended byte, "and bx,word 5" for the full
  // word.
  const char* nasm;
};

// Some rows need care when edited. Far pointers are written offset first on our side and segment
// first for nasm: "callf 1234h,5678h" is "call 0x5678:0x1234". Most coprocessor lines need an
// explicit fwait for nasm, but fstcw, fstenv, fsave and fstsw do not, since nasm emits the wait
// for those itself. The out-of-range jz is spelled as "jnz $+5", two bytes of its own plus the
// three of the near jmp it skips.
const NasmPair kNasmPairs[] = {
    {"add ax,5", "add ax,word 5"},
    {"add bx,5", "add bx,byte 5"},
    {"and bx,5", "and bx,word 5"},
    {"adc [bx+si+4].b,7", "adc byte [bx+si+4],7"},
    {"sub [bp-2].w,300", "sub word [bp-2],300"},
    {"sbb dx,[di]", "sbb dx,[di]"},
    {"cmp [bx],cl", "cmp [bx],cl"},
    {"xor al,80h", "xor al,0x80"},
    {"test [bx].w,1", "test word [bx],1"},
    {"test al,1", "test al,1"},
    {"test dx,[bx]", "test [bx],dx"},
    {"mov ax,[1234h]", "mov ax,[0x1234]"},
    {"mov [2],al", "mov [2],al"},
    {"mov ax,[bp]", "mov ax,[bp+0]"},
    {"mov dl,[bx+di+300]", "mov dl,[bx+di+300]"},
    {"mov [si].w,1234h", "mov word [si],0x1234"},
    {"mov bh,7", "mov bh,7"},
    {"mov es,[bx]", "mov es,[bx]"},
    {"mov [bx],ds", "mov [bx],ds"},
    {"mov ax,es:[bx]", "mov ax,[es:bx]"},
    {"lea si,[bp+di+6]", "lea si,[bp+di+6]"},
    {"lds si,[bx].d", "lds si,[bx]"},
    {"les di,[bp+4].d", "les di,[bp+4]"},
    {"xchg ax,cx", "xchg ax,cx"},
    {"xchg [bx],dl", "xchg [bx],dl"},
    {"inc si", "inc si"},
    {"dec [bx].b", "dec byte [bx]"},
    {"push bp", "push bp"},
    {"push [bp+4]", "push word [bp+4]"},
    {"push cs", "push cs"},
    {"pop [bx]", "pop word [bx]"},
    {"pop es", "pop es"},
    {"not [bx].w", "not word [bx]"},
    {"neg al", "neg al"},
    {"mul cx", "mul cx"},
    {"imul [bx].b", "imul byte [bx]"},
    {"div [si].w", "div word [si]"},
    {"idiv bl", "idiv bl"},
    {"rol ax,1", "rol ax,1"},
    {"rcr [bx].b,cl", "rcr byte [bx],cl"},
    {"sar dx,cl", "sar dx,cl"},
    {".186\nshr [bx].w,4", "shr word [bx],4"},
    {".186\npush 5", "push byte 5"},
    {".186\npush 1000", "push word 1000"},
    {".186\nimul ax,[bx],5", "imul ax,[bx],byte 5"},
    {".186\nimul cx,dx,1000", "imul cx,dx,word 1000"},
    {".186\nimul si,5", "imul si,byte 5"},
    {".186\nbound ax,[bx]", "bound ax,[bx]"},
    {".186\nenter 8,0", "enter 8,0"},
    {".186\npusha\npopa\ninsb\noutsw\nleave", "pusha\npopa\ninsb\noutsw\nleave"},
    {"call [bx]", "call [bx]"},
    {"jmp ax", "jmp ax"},
    {"callf [bx].d", "call far [bx]"},
    {"jmpf [bp+2].d", "jmp far [bp+2]"},
    {"callf 1234h,5678h", "call 0x5678:0x1234"},
    {"jmpf 1,2", "jmp 2:1"},
    {"ret 4", "ret 4"},
    {"retf", "retf"},
    {"int 3", "int3"},
    {"int 10h", "int 0x10"},
    {"in al,60h", "in al,0x60"},
    {"in ax,dx", "in ax,dx"},
    {"out 43h,al", "out 0x43,al"},
    {"out dx,ax", "out dx,ax"},
    {"esc 0,[bx]", "db 0xd8,0x07"},
    {"aaa\naas\ndaa\ndas\ncbw\ncwd\nhlt\nnop\nlahf\nsahf\npushf\npopf\niret\ninto\nwait\nxlat",
     "aaa\naas\ndaa\ndas\ncbw\ncwd\nhlt\nnop\nlahf\nsahf\npushf\npopf\niret\ninto\nwait\nxlatb"},
    {"clc\ncld\ncli\ncmc\nstc\nstd\nsti\nmovsb\nmovsw\ncmpsb\ncmpsw\nscasb\nscasw\nlodsb\nlodsw\n"
     "stosb\nstosw\naad\naam",
     "clc\ncld\ncli\ncmc\nstc\nstd\nsti\nmovsb\nmovsw\ncmpsb\ncmpsw\nscasb\nscasw\nlodsb\nlodsw\n"
     "stosb\nstosw\naad\naam"},
    {"rep movsw\nrepz cmpsb\nrepnz scasw\nlock dec [bx].w",
     "rep movsw\nrepe cmpsb\nrepne scasw\nlock dec word [bx]"},
    {"l: jmp l", "l: jmp short l"},
    {"l: jz l", "l: jz short l"},
    {"l: jcxz l\nloop l\nloopz l\nloopnz l", "l: jcxz l\nloop l\nloope l\nloopne l"},
    {"l: call l", "l: call l"},
    {"l: rs 200\njz l", "l: times 200 db 0\njnz $+5\njmp near l"},
    {".286p\narpl [bx],ax", "arpl [bx],ax"},
    {".286p\nclts", "clts"},
    {".286p\nlar ax,[bx]\nlsl dx,[si]", "lar ax,[bx]\nlsl dx,[si]"},
    {".286p\nlgdt [bx]\nlidt [si]\nsgdt [di]\nsidt [bp+2]",
     "lgdt [bx]\nlidt [si]\nsgdt [di]\nsidt [bp+2]"},
    {".286p\nlmsw [bx]\nsmsw [bx]\nlldt [bx]\nltr [bx]\nsldt [bx]\nstr [bx]\nverr [bx]\nverw [bx]",
     "lmsw [bx]\nsmsw [bx]\nlldt [bx]\nltr [bx]\nsldt [bx]\nstr [bx]\nverr [bx]\nverw [bx]"},
    // The coprocessor forms: tas86 writes the wait byte itself.
    {"fadd\nfmul\nfsub\nfsubr\nfdiv\nfdivr",
     "fwait\nfaddp st1\nfwait\nfmulp st1\nfwait\nfsubp st1\nfwait\nfsubrp st1\nfwait\nfdivp st1\n"
     "fwait\nfdivrp st1"},
    {"fcom\nfcomp\nfcompp", "fwait\nfcom st1\nfwait\nfcomp st1\nfwait\nfcompp"},
    {"fadd [bx].d\nfmul [bx].q\nfcom [si].d\nfcomp [di].q\nfsub [bx].d\nfsubr [bx].q\nfdiv [bx].d\n"
     "fdivr [bx].q",
     "fwait\nfadd dword [bx]\nfwait\nfmul qword [bx]\nfwait\nfcom dword [si]\nfwait\n"
     "fcomp qword [di]\nfwait\nfsub dword [bx]\nfwait\nfsubr qword [bx]\nfwait\nfdiv dword [bx]\n"
     "fwait\nfdivr qword [bx]"},
    {"fadd st,st(3)\nfmul st(3),st\nfsub st,st(1)\nfsub st(1),st\nfsubr st,st(1)\nfsubr st(1),st\n"
     "fdiv st,st(2)\nfdiv st(2),st\nfdivr st,st(2)\nfdivr st(2),st",
     "fwait\nfadd st0,st3\nfwait\nfmul st3,st0\nfwait\nfsub st0,st1\nfwait\nfsub st1,st0\nfwait\n"
     "fsubr st0,st1\nfwait\nfsubr st1,st0\nfwait\nfdiv st0,st2\nfwait\nfdiv st2,st0\nfwait\n"
     "fdivr st0,st2\nfwait\nfdivr st2,st0"},
    {"faddp st(1),st\nfmulp st(2),st\nfsubp st(1),st\nfsubrp st(1),st\nfdivp st(1),st\n"
     "fdivrp st(1),st",
     "fwait\nfaddp st1,st0\nfwait\nfmulp st2,st0\nfwait\nfsubp st1,st0\nfwait\nfsubrp st1,st0\n"
     "fwait\nfdivp st1,st0\nfwait\nfdivrp st1,st0"},
    {"fld [bx].d\nfld [bx].q\nfld [bx].t\nfst [bx].d\nfst [bx].q\nfstp [bx].d\nfstp [bx].q\n"
     "fstp [bx].t",
     "fwait\nfld dword [bx]\nfwait\nfld qword [bx]\nfwait\nfld tword [bx]\nfwait\nfst dword [bx]\n"
     "fwait\nfst qword [bx]\nfwait\nfstp dword [bx]\nfwait\nfstp qword [bx]\nfwait\nfstp tword "
     "[bx]"},
    {"fld st(2)\nfst st(2)\nfstp st(2)\nfxch st(2)\nffree st(2)\nfst\nfstp\nfxch\nffree",
     "fwait\nfld st2\nfwait\nfst st2\nfwait\nfstp st2\nfwait\nfxch st2\nfwait\nffree st2\nfwait\n"
     "fst st1\nfwait\nfstp st1\nfwait\nfxch st1\nfwait\nffree st1"},
    {"fiadd [bx].w\nfimul [bx].d\nficom [bx].w\nficomp [bx].d\nfisub [bx].w\nfisubr [bx].d\n"
     "fidiv [bx].w\nfidivr [bx].d",
     "fwait\nfiadd word [bx]\nfwait\nfimul dword [bx]\nfwait\nficom word [bx]\nfwait\n"
     "ficomp dword [bx]\nfwait\nfisub word [bx]\nfwait\nfisubr dword [bx]\nfwait\nfidiv word [bx]\n"
     "fwait\nfidivr dword [bx]"},
    {"fild [bx].w\nfild [bx].d\nfild [bx].q\nfist [bx].w\nfist [bx].d\nfistp [bx].w\nfistp [bx].d\n"
     "fistp [bx].q\nfbld [bx]\nfbstp [bx]",
     "fwait\nfild word [bx]\nfwait\nfild dword [bx]\nfwait\nfild qword [bx]\nfwait\n"
     "fist word [bx]\nfwait\nfist dword [bx]\nfwait\nfistp word [bx]\nfwait\nfistp dword [bx]\n"
     "fwait\nfistp qword [bx]\nfwait\nfbld [bx]\nfwait\nfbstp [bx]"},
    {"fldcw [bx]\nfstcw [bx]\nfldenv [bx]\nfstenv [bx]\nfrstor [bx]\nfsave [bx]\nfstsw [bx]",
     "fwait\nfldcw [bx]\nfstcw [bx]\nfwait\nfldenv [bx]\nfstenv [bx]\nfwait\nfrstor [bx]\n"
     "fsave [bx]\nfstsw [bx]"},
    {"fnsave [bx]\nfnstcw [bx]\nfnstenv [bx]\nfnstsw [bx]\n.287\nfnstsw ax\nfstsw ax\nfsetpm",
     "fnsave [bx]\nfnstcw [bx]\nfnstenv [bx]\nfnstsw [bx]\nfnstsw ax\nfstsw ax\nfsetpm"},
    {"fnclex\nfndisi\nfneni\nfninit\nfclex\nfdisi\nfeni\nfinit",
     "fnclex\nfndisi\nfneni\nfninit\nfclex\nfdisi\nfeni\nfinit"},
    {"f2xm1\nfabs\nfchs\nfdecstp\nfincstp\nfld1\nfldl2e\nfldl2t\nfldlg2\nfldln2\nfldpi\nfldz\nfnop"
     "\n"
     "fpatan\nfprem\nfptan\nfrndint\nfscale\nfsqrt\nftst\nfxam\nfxtract\nfyl2x\nfyl2xp1\nfwait",
     "fwait\nf2xm1\nfwait\nfabs\nfwait\nfchs\nfwait\nfdecstp\nfwait\nfincstp\nfwait\nfld1\nfwait\n"
     "fldl2e\nfwait\nfldl2t\nfwait\nfldlg2\nfwait\nfldln2\nfwait\nfldpi\nfwait\nfldz\nfwait\nfnop\n"
     "fwait\nfpatan\nfwait\nfprem\nfwait\nfptan\nfwait\nfrndint\nfwait\nfscale\nfwait\nfsqrt\n"
     "fwait\nftst\nfwait\nfxam\nfwait\nfxtract\nfwait\nfyl2x\nfwait\nfyl2xp1\nfwait"},
};

// Compares the complete output of both assemblers row by row, so a row with several instructions
// also shows that their lengths add up.
TEST(Encoding, AgreesWithNasm) {
  if (!tastest::HaveTool("nasm")) GTEST_SKIP() << "nasm not installed";
  for (const NasmPair& p : kNasmPairs) {
    tastest::Outcome r = tastest::Assemble(std::string("\tcseg\n") + p.tas + "\n");
    EXPECT_EQ(r.result.diagnostics, "") << p.tas;
    std::string why;
    Bytes theirs = tastest::Nasm(std::string("cpu 286\n") + p.nasm + "\n", &why);
    // Empty output means that nasm rejected the row, so the test stops with nasm's message instead
    // of reporting a byte mismatch. A row that yields no bytes can therefore not be put in this
    // table; it belongs in kByteCases.
    ASSERT_FALSE(theirs.empty()) << p.nasm << ": " << why;
    EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), HexOf(theirs)) << p.tas << "  vs  " << p.nasm;
  }
}

// Where the two assemblers choose differently for the same instruction, the
// disassembler judges that ours is still that instruction:
// - register to register ALU, mov, test and xchg: tas86 tries reg,rm first
//   (direction bit set), nasm the rm,reg form;
// - an explicit ss: on a bp address: tas86 drops the redundant prefix;
// - lea with an override: tas86 writes no prefix (it changes nothing);
// - 80186 shifts by 1 stay D1, the 8086 repeat form.
struct DisasmCase {
  const char* tas;
  // Must match objdump's wording exactly, including its hexadecimal numbers and WORD PTR. Branch
  // targets are offsets from the start of the code.
  const char* objdump;  // the instructions, one per line
};

// In the last row the gap fills 0 to 0xFF, so the inverted jump, now je, is at 0x100. It takes two
// bytes and skips a three-byte jmp, hence the target 0x105.
const DisasmCase kDisasmCases[] = {
    {"add ax,bx", "add ax,bx"},
    {"mov cx,dx", "mov cx,dx"},
    {"mov bl,ah", "mov bl,ah"},
    {"test ax,bx", "test bx,ax"},
    {"xchg bl,cl", "xchg cl,bl"},
    {"mov ax,ss:[bp+2]", "mov ax,WORD PTR [bp+0x2]"},
    {"lea ax,cs:[bx]", "lea ax,[bx]"},
    {"shl ax,2", "shl ax,1\nshl ax,1"},
    {"l: jz l", "je 0x0"},
    {"l: rs 100h\n jnz l", "je 0x105\njmp 0x0"},
};

TEST(Encoding, DisassemblesAsWritten) {
  if (!tastest::HaveTool("objdump")) GTEST_SKIP() << "objdump not installed";
  for (const DisasmCase& c : kDisasmCases) {
    Bytes code = Code(std::string(c.tas) + "\n");
    std::vector<std::string> got = tastest::Objdump(code);
    std::string text;
    for (const std::string& s : got) {
      // Two zero bytes decode as this instruction, so the gap must have an even length: 100h bytes
      // make 128 of them, and the je begins on a boundary. An odd gap would swallow its first
      // byte. The filter applies to all rows, so a case that really expects this instruction
      // cannot be tested here.
      if (s == "add BYTE PTR [bx+si],al") continue;  // the rs gap, zero bytes
      if (!text.empty()) text += "\n";
      text += s;
    }
    EXPECT_EQ(text, c.objdump) << c.tas;
  }
}

// One instance of every row of the instruction table, built from its operand
// classes, assembled with every level enabled: objdump must decode exactly
// one instruction over all the bytes, with our mnemonic (or its alias) and
// our operands in our order.
std::string OperandFor(const tas86::Form& f, int k, std::string* expect) {
  using namespace tas86;
  // Decides between .d and .w for the general memory classes. The expected text holds the address
  // alone, which is found in objdump's operand whichever size keyword precedes it.
  const bool dword = f.flags & kFSzd;
  switch (f.cls[k]) {
    case kCAcc: *expect = "ax"; return "ax";
    case kCCl: *expect = "cl"; return "cl";
    case kCDx: *expect = "dx"; return "dx";
    case kCAx: *expect = "ax"; return "ax";
    // A register other than ax, so the line cannot be taken for one of the accumulator rows.
    case kCReg:
    case kCReg16: *expect = "dx"; return "dx";
    case kCSreg: *expect = "es"; return "es";
    case kCRm:
    case kCRm16:
    case kCMem: *expect = "[bp+di+0x12]"; return dword ? "[bp+di+12h].d" : "[bp+di+12h].w";
    case kCDmem: *expect = "ds:0x1234"; return "[1234h].w";
    case kCM16: *expect = "[bx]"; return "[bx].w";
    case kCM64: *expect = "[bx]"; return "[bx].q";
    case kCM80: *expect = "[bx]"; return "[bx].t";
    case kCMw: *expect = "[bx]"; return "[bx].w";
    case kCMd: *expect = "[bx]"; return "[bx].d";
    case kCMq: *expect = "[bx]"; return "[bx].q";
    case kCMt: *expect = "[bx]"; return "[bx].t";
    case kCSt0: *expect = "st"; return "st";
    case kCSti: *expect = "st(3)"; return "st(3)";
    // "int 3" has its own one-byte encoding, which objdump prints as int3 without an operand, so
    // there is nothing to look for.
    case kCThree: *expect = ""; return "3";
    case kCImm8: *expect = "0x21"; return "21h";
    case kCImm:
      // An immediate means different things to different encodings. Jumps go to $, their own
      // start, which keeps a conditional jump short; the long form would be two instructions and
      // fail the count of one. The far pair is not checked because objdump prints the segment
      // first, the reverse of our order. The value 1234h does not fit a signed byte, so it calls
      // for the word form.
      switch (f.enc) {
        case kECall:
        case kEJmp:
        case kEJcc:
        case kEJshort:
        case kEJlong: *expect = ""; return "$";
        case kEFar: *expect = ""; return "farx";
        // The number is split into opcode and reg field: 13 is 1 * 8 + 5, giving opcode D9 with
        // reg 5. It shows up in the disassembly as a coprocessor instruction rather than as an
        // operand.
        case kEEsc: *expect = ""; return "13";
        case kEFar2: *expect = ""; return k == 0 ? "1234h" : "5678h";
        default: *expect = "0x1234"; return "1234h";
      }
    default: *expect = ""; return "";
  }
}

TEST(Encoding, EveryTableRowDisassembles) {
  if (!tastest::HaveTool("objdump")) GTEST_SKIP() << "objdump not installed";
  // objdump's names for our mnemonics where they differ.
  const std::map<std::string, std::set<std::string>> alias = {
      {"jz", {"je"}},
      {"jnz", {"jne"}},
      {"jc", {"jb"}},
      {"jnae", {"jb"}},
      {"jnc", {"jae"}},
      {"jnb", {"jae"}},
      {"jna", {"jbe"}},
      {"jnbe", {"ja"}},
      {"jpe", {"jp"}},
      {"jpo", {"jnp"}},
      {"jnge", {"jl"}},
      {"jnl", {"jge"}},
      {"jng", {"jle"}},
      {"jnle", {"jg"}},
      {"loopz", {"loope"}},
      {"loopnz", {"loopne"}},
      {"sal", {"shl"}},
      {"jmps", {"jmp"}},
      {"ljmp", {"jmp"}},
      {"callf", {"call", "lcall"}},
      {"jmpf", {"jmp", "ljmp"}},
      {"wait", {"fwait"}},
      {"xlat", {"xlat"}},
      {"movsb", {"movs"}},
      {"movsw", {"movs"}},
      {"cmpsb", {"cmps"}},
      {"cmpsw", {"cmps"}},
      {"scasb", {"scas"}},
      {"scasw", {"scas"}},
      {"lodsb", {"lods"}},
      {"lodsw", {"lods"}},
      {"stosb", {"stos"}},
      {"stosw", {"stos"}},
      {"insb", {"ins"}},
      {"insw", {"ins"}},
      {"outsb", {"outs"}},
      {"outsw", {"outs"}},
      {"fsetpm", {"fnsetpm"}},
      {"int", {"int", "int3"}},
      {"lgdt", {"lgdtw"}},
      {"lidt", {"lidtw"}},
      {"sgdt", {"sgdtw"}},
      {"sidt", {"sidtw"}},
      {"iret", {"iret", "iretw"}},
      {"pusha", {"pusha", "pushaw"}},
      {"popa", {"popa", "popaw"}},
      {"pushf", {"pushf", "pushfw"}},
      {"popf", {"popf", "popfw"}},
      {"fadd", {"faddp"}},
      {"fmul", {"fmulp"}},
      {"fsub", {"fsubp"}},
      {"fsubr", {"fsubrp"}},
      {"fdiv", {"fdivp"}},
      {"fdivr", {"fdivrp"}},
      {"enter", {"enter", "enterw"}},
      {"leave", {"leave", "leavew"}},
  };
  // Counts the rows that reach the end of the loop body. Bare prefixes leave early and are not
  // counted, though they are kept in instances for the second disassembler.
  int checked = 0;
  std::vector<std::pair<std::string, Bytes>> instances;
  for (const tas86::Form& f : tas86::InstructionForms()) {
    if (f.enc == tas86::kELevel) continue;
    std::string line = f.mnemonic;
    std::vector<std::string> expect;
    for (int k = 0; k < 3 && f.cls[k] != tas86::kCNone; ++k) {
      std::string e;
      // Fills e as a side effect; an empty e marks an operand whose printed form is not compared.
      line += (k ? "," : " ") + OperandFor(f, k, &e);
      if (!e.empty()) expect.push_back(e);
    }
    SCOPED_TRACE(line);
    // The extrn line is needed by the far jump and call rows, which name farx. It opens no
    // segment, so the code is still segment 1.
    tastest::Outcome r = tastest::Assemble("\textrn farx\n\tcseg\n.286p\n.287\n" + line + "\n");
    ASSERT_EQ(r.module.error, "");
    EXPECT_EQ(r.result.diagnostics, "");
    Bytes code = r.module.SegmentBytes(1);
    ASSERT_FALSE(code.empty());
    instances.emplace_back(line, code);
    std::vector<std::string> dis = tastest::Objdump(code);
    ASSERT_EQ(dis.size(), 1u) << HexOf(code);
    std::string text = dis[0];
    std::string mnem = text.substr(0, text.find(' '));
    // A prefix row has no instruction after it, so its mnemonic and operands are not compared.
    if (mnem == "rep" || mnem == "lock") continue;
    const size_t paren = mnem.find('(');
    // The cut at the first space has already left "feni(8087"; this one leaves "feni".
    if (paren != std::string::npos) mnem = mnem.substr(0, paren);  // "feni(8087 only)"
    // An esc is decoded as whichever coprocessor instruction its number selects, so its name
    // cannot match. Its memory operand is still checked below.
    if (f.enc != tas86::kEEsc) {
      auto a = alias.find(f.mnemonic);
      const bool ok = mnem == f.mnemonic || (a != alias.end() && a->second.count(mnem));
      EXPECT_TRUE(ok) << text << " for " << HexOf(code);
    }
    // Our operands appear in objdump's text in our order.
    std::string ops = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
    // Each search starts behind the previous match, which is what enforces the order: swapped
    // operands leave the later one unfound. With anyOrder the search restarts at 0 and presence is
    // enough.
    size_t at = 0;
    // test and xchg are symmetric; objdump prints the r/m operand first.
    const std::string m0 = f.mnemonic;
    const bool anyOrder = m0 == "test" || m0 == "xchg";
    for (const std::string& e : expect) {
      const size_t p = ops.find(e, anyOrder ? 0 : at);
      EXPECT_NE(p, std::string::npos) << "operand " << e << " in " << text;
      if (p != std::string::npos) at = p + e.size();
    }
    ++checked;
  }
  // Guards against a table that is empty or cut short, for which the loop would pass without
  // having tested much.
  EXPECT_GT(checked, 300);

  // ndisasm, the second disassembler, must also see one instruction over
  // exactly the bytes of each instance.
  if (!tastest::HaveTool("ndisasm")) return;
  tastest::TempDir d;
  // One file per instance, named by its index. The temporary stream is closed at the end of the
  // statement, so the bytes are on disk before the shell reads them.
  for (size_t i = 0; i < instances.size(); ++i) {
    std::ofstream(d.File("r" + std::to_string(i) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(instances[i].second.data()),
               static_cast<std::streamsize>(instances[i].second.size()));
  }
  std::string out;
  // One shell command handles all the files; the "== " line before each output carries the index
  // that assigns the following lines to their instance.
  tastest::Shell("cd '" + d.path() + "' && for i in $(seq 0 " +
                     std::to_string(instances.size() - 1) +
                     "); do echo \"== $i\"; ndisasm -b 16 r$i.bin; done",
                 &out);
  std::istringstream in(out);
  std::string text;
  std::vector<std::vector<std::string>> lines(instances.size());
  // Stays negative until the first header, so output before it is dropped.
  int current = -1;
  while (std::getline(in, text)) {
    if (text.rfind("== ", 0) == 0) {
      current = std::stoi(text.substr(3));
    } else if (current >= 0 && !text.empty()) {
      lines[static_cast<size_t>(current)].push_back(text);
    }
  }
  for (size_t i = 0; i < instances.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 1u) << instances[i].first;
    // "00000000  9BD9C1            wait fld st1"
    std::istringstream fields(lines[i][0]);
    std::string offset, hex;
    fields >> offset >> hex;
    std::string ours = HexOf(instances[i].second);
    // ndisasm prints the bytes without gaps, so "9B D9 C1" has to become "9BD9C1" before the
    // comparison.
    ours.erase(std::remove(ours.begin(), ours.end(), ' '), ours.end());
    EXPECT_EQ(hex, ours) << instances[i].first << ": " << lines[i][0];
    // ndisasm writes db for a byte it cannot decode. A single such byte would pass both the line
    // count and the byte comparison, so it is ruled out separately.
    EXPECT_EQ(lines[i][0].find("db "), std::string::npos)
        << instances[i].first << ": " << lines[i][0];
  }
}

// Counts names, not rows: one name can have several operand forms, which is why the row test above
// expects more than 300. Adding or removing a mnemonic means changing this number too.
TEST(Encoding, MnemonicTableHolds224Names) {
  EXPECT_EQ(tas86::MnemonicCount(), 224u);
}

}  // namespace
