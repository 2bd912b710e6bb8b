// Generated code run in the processor core: a tree file through gen86,
// the text through tas86 (its listing gives the code bytes of a module
// without fixups), the bytes over flat memory, each function called with
// its register parameters and run to a HLT at its return address. Both
// with register allocation and without it.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "far_pointer_trees.h"
#include "test_support.h"

namespace {

// The run-time library's conversion of a truncated floating value to a
// long: the 32 bits of a value below 2^32 in magnitude (so an unsigned
// long up to 2^32-1), else the integer indefinite.
std::int32_t RoutineLong(long double t) {
  if (!(std::fabs(t) < 4294967296.0L)) return INT32_MIN;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(t)));
}

namespace fs = std::filesystem;

constexpr std::uint16_t kCode = 0x1000, kStack = 0x4000, kReturn = 0xFFF0;

struct Row {
  std::size_t offset, size;
  std::string mnemonic, operands;  // as gen86 wrote them
};

struct Module {
  std::vector<std::uint8_t> code;  // the TEXT segment from offset 0
  std::vector<Row> rows;           // the instructions
  std::map<std::string, std::size_t> labels;
  std::string text;  // gen86's output
  std::string error;
};

// tas86 over the assembler text at `a86`; the code bytes, instructions
// and labels from its listing.
void Assemble(const fs::path& a86, Module* m) {
  const fs::path d = a86.parent_path();
  auto r = gen86test::RunCommand(std::string(KIT_BIN_DIR) + "/tas86 -o " + (d / "m.obj").string() +
                                 " -p " + (d / "m.lst").string() + " " + a86.string());
  if (r.status != 0 || !r.out.empty()) {
    m->error = "tas86: " + r.out + "\n" + m->text;
    return;
  }
  std::ifstream l(d / "m.lst");
  std::string line;
  const std::regex row("^([0-9A-F]{4}) ([0-9A-F]+) "),
      label("^([0-9A-F]{4}) [0-9A-F]* *\\t([A-Za-z_][A-Za-z0-9_]*):");
  std::smatch s;
  while (std::getline(l, line)) {
    if (std::regex_search(line, s, label)) m->labels[s[2]] = std::stoul(s[1], nullptr, 16);
    if (!std::regex_search(line, s, row)) continue;
    std::size_t at = std::stoul(s[1], nullptr, 16);
    const std::string hex = s[2];
    if (m->code.size() < at + hex.size() / 2) m->code.resize(at + hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      m->code[at + i / 2] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    std::smatch ins;
    const std::string src = line.substr(line.find('\t') + 1);
    if (std::regex_search(src, ins, std::regex("^\\t([A-Za-z]+)\\t?([^\\t]*)")))
      m->rows.push_back({at, hex.size() / 2, ins[1], ins[2]});
  }
  // The listing shows a row's first bytes only: a longer row would leave
  // a hole in the code.
  for (std::size_t i = 0; i + 1 < m->rows.size(); ++i)
    if (m->rows[i + 1].offset != m->rows[i].offset + m->rows[i].size)
      m->error = "listing row at " + std::to_string(m->rows[i].offset) + " shows part of its bytes";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A run-time module (a file of toolchain/outside/runtime) in its near or
// far form, assembled once.
const Module& RunTime(const std::string& file, bool far) {
  static std::map<std::pair<std::string, bool>, Module> forms;
  auto [it, fresh] = forms.try_emplace({file, far});
  if (fresh) {
    std::ifstream f(std::string(KIT_SOURCE_DIR "/toolchain/outside/runtime/") + file);
    std::stringstream src;
    src << f.rdbuf();
    std::string text = src.str();
    if (far) text = std::regex_replace(text, std::regex("\tRET\n"), "\tRETF\n");
    it->second.text = text;
    const fs::path d = gen86test::ScratchDir(file + (far ? "_far" : "_near"));
    Assemble(gen86test::WriteFile(d / file, text), &it->second);
  }
  return it->second;
}

const char* const kRunTimeFiles[] = {"lmath.a86", "fmath.a86"};

// Links the run-time modules behind the module's code (one code segment,
// each module from a paragraph boundary): every call of NAME## gets the
// routine's address. Their data lies from offset 0 of the data segment
// (only the floating module has data).
void LinkRunTime(Module* m, bool far) {
  std::map<std::string, std::size_t> routines;
  std::vector<std::uint8_t> code = m->code;
  for (const char* file : kRunTimeFiles) {
    const Module& rt = RunTime(file, far);
    if (!rt.error.empty()) {
      m->error = rt.error;
      return;
    }
    const std::size_t base = (code.size() + 15) & ~std::size_t{15};
    code.resize(base);
    code.insert(code.end(), rt.code.begin(), rt.code.end());
    for (const auto& [name, at] : rt.labels)
      if (name[0] == '_') routines[name] = base + at;
  }
  for (const Row& r : m->rows) {
    std::smatch s;
    // A far call of a function of the module: its segment is the code's.
    if (far && Lower(r.mnemonic) == "callf" && m->labels.count(r.operands)) {
      code[r.offset + 3] = static_cast<std::uint8_t>(kCode);
      code[r.offset + 4] = static_cast<std::uint8_t>(kCode >> 8);
      continue;
    }
    if (!std::regex_search(r.operands, s, std::regex("^(_[A-Za-z0-9_]+)##"))) continue;
    auto at = routines.find(s[1]);
    if (at == routines.end()) {
      m->error = "no run-time routine " + std::string(s[1]);
      return;
    }
    const std::size_t target = at->second;
    if (far) {  // CALLF offset, segment
      code[r.offset + 1] = static_cast<std::uint8_t>(target);
      code[r.offset + 2] = static_cast<std::uint8_t>(target >> 8);
      code[r.offset + 3] = static_cast<std::uint8_t>(kCode);
      code[r.offset + 4] = static_cast<std::uint8_t>(kCode >> 8);
    } else {  // CALL relative to the next instruction
      const auto rel = static_cast<std::uint16_t>(target - (r.offset + 3));
      code[r.offset + 1] = static_cast<std::uint8_t>(rel);
      code[r.offset + 2] = static_cast<std::uint8_t>(rel >> 8);
    }
  }
  m->code = code;
}

// gen86 and tas86 over `tree`.
Module Build(const std::string& tree, const std::string& options) {
  Module m;
  const fs::path d = gen86test::ScratchDir("exec");
  const std::string t = gen86test::WriteFile(d / "m.t", tree);
  auto r = gen86test::RunCommand(std::string(KIT_BIN_DIR) + "/gen86 " + options + " " + t + " " +
                                 (d / "m.a86").string());
  if (r.status != 0) {
    m.error = "gen86: " + r.out;
    return m;
  }
  std::ifstream a(d / "m.a86");
  std::stringstream as;
  as << a.rdbuf();
  m.text = as.str();
  Assemble(d / "m.a86", &m);
  if (m.error.empty()) LinkRunTime(&m, options.find("-mp") != std::string::npos);
  return m;
}

// GNU objdump over the code bytes: every instruction gen86 wrote starts
// where objdump decodes one, with the same mnemonic (up to the
// assembler's other names of one condition), and the targets of JCXZ $+8
// and LOOP $-4 are instruction starts.
void CheckDisassembly(const Module& m, const std::string& what) {
  const fs::path d = gen86test::ScratchDir("objdump");
  std::ofstream(d / "code.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(m.code.data()),
             static_cast<std::streamsize>(m.code.size()));
  auto r =
      gen86test::RunCommand("objdump -D -b binary -m i8086 -M intel " + (d / "code.bin").string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::map<std::size_t, std::string> decoded;
  std::istringstream in(r.out);
  std::string line;
  const std::regex row("^ *([0-9a-f]+):\\t[0-9a-f ]+\\t([a-z]+)");
  std::smatch s;
  while (std::getline(in, line))
    if (std::regex_search(line, s, row)) decoded[std::stoul(s[1], nullptr, 16)] = s[2];
  const std::map<std::string, std::string> same = {
      {"jz", "je"},   {"jnz", "jne"}, {"jc", "jb"},     {"jnae", "jb"},   {"jnc", "jae"},
      {"jnb", "jae"}, {"jna", "jbe"}, {"jnbe", "ja"},   {"jnge", "jl"},   {"jnl", "jge"},
      {"jng", "jle"}, {"jnle", "jg"}, {"retf", "lret"}, {"callf", "call"}};
  auto norm = [&](std::string x) {
    x = Lower(x);
    auto it = same.find(x);
    return it == same.end() ? x : it->second;
  };
  EXPECT_GE(m.rows.size(), 5u) << what;
  for (const Row& w : m.rows) {
    if (Lower(w.mnemonic) == "db") continue;  // bytes, not an instruction of the text
    auto it = decoded.find(w.offset);
    ASSERT_NE(it, decoded.end()) << what << ": no instruction at " << w.offset << " (" << w.mnemonic
                                 << ")\n"
                                 << r.out;
    EXPECT_EQ(norm(w.mnemonic), norm(it->second)) << what << " at " << w.offset;
    if (Lower(w.mnemonic) == "jcxz") {
      EXPECT_TRUE(decoded.count(w.offset + 8)) << what;
    }
    if (Lower(w.mnemonic) == "loop") {
      EXPECT_TRUE(decoded.count(w.offset - 4)) << what;
    }
  }
}

struct Call {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// Calls the function at `entry` of `m` with the registers of `c`; its
// AX and BX after the return.
std::pair<std::uint16_t, std::uint16_t> CallFunction(const Module& m, std::uint16_t entry,
                                                     const Call& c, bool far) {
  flatmem::Reset();
  ResetCpuState();
  std::vector<std::uint8_t> bytes = m.code;
  bytes.resize(bytes.size() + 16, 0x90);
  flatmem::Load(kCode, 0, bytes.data(), bytes.size());
  const std::uint8_t hlt = 0xF4;
  flatmem::Load(kCode, kReturn, &hlt, 1);
  CpuRegisters[kRCS] = kCode;
  CpuRegisters[kRIP] = entry;
  CpuRegisters[kRDS] = kStack;
  CpuRegisters[kRES] = kStack;
  CpuRegisters[kRSS] = kStack;
  std::uint16_t sp = 0xF000;
  if (far) {
    sp -= 2;
    flatmem::Load(kStack, sp, reinterpret_cast<const std::uint8_t*>(&kCode), 2);
  }
  sp -= 2;
  flatmem::Load(kStack, sp, reinterpret_cast<const std::uint8_t*>(&kReturn), 2);
  CpuRegisters[kRSP] = sp;
  CpuRegisters[kRAX] = c.ax;
  CpuRegisters[kRBX] = c.bx;
  CpuRegisters[kRCX] = c.cx;
  CpuRegisters[kRDX] = c.dx;
  for (int i = 0; i < 100000 && !HaltFlag; ++i)
    if (ExecuteInstruction(nullptr) != scNone) break;
  EXPECT_TRUE(HaltFlag) << "no return";
  EXPECT_EQ(CpuRegisters[kRSP], 0xF000) << "stack not balanced";
  return {CpuRegisters[kRAX], CpuRegisters[kRBX]};
}

struct Case {
  const char* name;
  const char* tree;                                   // one function f
  std::vector<std::pair<Call, std::uint32_t>> calls;  // registers in, AX (| BX << 16 for longs)
  bool longResult;
};

std::uint32_t L(std::uint32_t v) {
  return v;
}
Call LongAnd(std::uint32_t a, std::uint16_t cx) {
  return {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a >> 16), cx, 0};
}
Call Longs(std::uint32_t a, std::uint32_t b) {
  return {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a >> 16),
          static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(b >> 16)};
}

// A case of a function of one word parameter, called with each of `xs`;
// its word result must be `want(x)`.
template <typename Want>
Case WordCase(const char* name, const char* tree, std::initializer_list<std::uint16_t> xs,
              Want want) {
  Case c{name, tree, {}, false};
  for (std::uint16_t x : xs)
    c.calls.push_back({Call{x, 0, 0, 0}, static_cast<std::uint16_t>(want(x))});
  return c;
}

TEST(Execution, GeneratedFunctionsComputeWhatTheTreesSay) {
  std::vector<Case> cases;
  {
    Case c{"long shift left by CX",
           "Xf F N V\nd #1 I4\nd #2 I\n{\nv I4 l ' #1 I4 ' #2 I\n}\n",
           {},
           true};
    for (std::uint16_t n : {0, 1, 15, 16, 31})
      c.calls.push_back({LongAnd(0x80012345u, n), L(0x80012345u << n)});
    cases.push_back(c);
  }
  {
    Case c{"long shift right by CX",
           "Xf F N V\nd #1 I4\nd #2 I\n{\nv I4 r ' #1 I4 ' #2 I\n}\n",
           {},
           true};
    for (std::uint16_t n : {0, 1, 15, 16, 31})
      c.calls.push_back({LongAnd(0x80012345u, n), L(0x80012345u >> n)});
    cases.push_back(c);
  }
  {
    // compound shifts on a long in the frame, by CX and by a constant
    // through a pointer, as statements and as a value: t = a; t >>= 1
    // (unsigned, through &t); t <<= n; return t >>= n (signed)
    Case c{"compound long shifts",
           "Xf F N V\nd #1 I4\nd #2 I\n{\nd #3 I4\n: ' #3 I4 ' #1 I4\nc r @ I4 e #3 I4 #1\n"
           "c l ' #3 I4 ' #2 I\nv I4 c s ' #3 I4 ' #2 I\n}\n",
           {},
           true};
    for (std::uint32_t a : {0x80012345u, 0x00008001u})
      for (std::uint16_t n : {0, 1, 15, 16, 31}) {
        const std::uint32_t t = (a >> 1) << n;
        c.calls.push_back(
            {LongAnd(a, n), static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> n)});
      }
    cases.push_back(c);
  }
  {
    Case c{"long sum", "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 + ' #1 I4 ' #2 I4\n}\n", {}, true};
    for (auto [a, b] : {std::pair<std::uint32_t, std::uint32_t>{0xFFFF, 1},
                        {0x7FFFFFFF, 1},
                        {0x12345678, 0xEDCBA988}})
      c.calls.push_back({Longs(a, b), a + b});
    cases.push_back(c);
  }
  {
    // unsigned and signed long order across the word boundary
    Case c{"long compares",
           "Xf F N V\nd #1 I4\nd #2 I4\n{\nj #1 < ' #1 I4 ' #2 I4\nv I #0\nb #1\nv I #1\n}\n",
           {},
           false};
    for (auto [a, b] : {std::pair<std::uint32_t, std::uint32_t>{0x0000FFFF, 0x00010000},
                        {0x00010000, 0x0000FFFF},
                        {0x00010000, 0x00010000},
                        {0xFFFF0000, 0x1}})
      c.calls.push_back({Longs(a, b), a < b ? 1u : 0u});
    cases.push_back(c);
    Case s{"signed long compares",
           "Xf F N V\nd #1 I4\nd #2 I4\n{\nj #1 [ ' #1 I4 ' #2 I4\nv I #0\nb #1\nv I #1\n}\n",
           {},
           false};
    for (auto [a, b] : {std::pair<std::uint32_t, std::uint32_t>{0x0000FFFF, 0x00010000},
                        {0xFFFF0000, 0x1},
                        {0x1, 0xFFFF0000},
                        {0x80000000, 0x7FFFFFFF}})
      s.calls.push_back({Longs(a, b), static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b)});
    cases.push_back(s);
  }
  {
    const std::pair<std::uint32_t, std::uint32_t> kOperands[] = {{0, 5},
                                                                 {7, 3},
                                                                 {0x12345678, 0x10},
                                                                 {0xFFFFFFFF, 0xFFFFFFFF},
                                                                 {0x80000000, 0xFFFFFFFF},
                                                                 {100000, 7},
                                                                 {0xFFFF, 0x10001},
                                                                 {5, 0}};
    Case mul{
        "long multiply", "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 * ' #1 I4 ' #2 I4\n}\n", {}, true};
    Case divu{"long unsigned divide",
              "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 \\ ' #1 I4 ' #2 I4\n}\n",
              {},
              true};
    Case divi{"long signed divide",
              "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 / ' #1 I4 ' #2 I4\n}\n",
              {},
              true};
    for (auto [a, b] : kOperands) {
      mul.calls.push_back({Longs(a, b), a * b});
      divu.calls.push_back({Longs(a, b), b ? a / b : 0});
      const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
      divi.calls.push_back({Longs(a, b), b == 0 ? 0
                                         : (sa == INT32_MIN && sb == -1)
                                             ? a
                                             : static_cast<std::uint32_t>(sa / sb)});
    }
    Case remu{"long unsigned remainder",
              "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 u ' #1 I4 ' #2 I4\n}\n",
              {},
              true};
    Case remi{"long signed remainder",
              "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 % ' #1 I4 ' #2 I4\n}\n",
              {},
              true};
    Case neg{"long negation and complement",
             "Xf F N V\nd #1 I4\nd #2 I4\n{\nv I4 ^ n ' #1 I4 ~ ' #2 I4\n}\n",
             {},
             true};
    // compound forms on a long in the frame: t = a; t *= b; t ^= a; t %= 7; t /= -2
    Case compound{"compound long assignments",
                  "Xf F N V\nd #1 I4\nd #2 I4\n{\nd #3 I4\n: ' #3 I4 ' #1 I4\n"
                  "c * ' #3 I4 ' #2 I4\nc ^ ' #3 I4 ' #1 I4\nc % ' #3 I4 #7\n"
                  "c / ' #3 I4 #-2\nc | ' #3 I4 #65536\nv I4 ' #3 I4\n}\n",
                  {},
                  true};
    for (auto [a, b] : kOperands) {
      const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
      remu.calls.push_back({Longs(a, b), b ? a % b : 0});
      remi.calls.push_back({Longs(a, b), b == 0 || (sa == INT32_MIN && sb == -1)
                                             ? 0
                                             : static_cast<std::uint32_t>(sa % sb)});
      neg.calls.push_back({Longs(a, b), (0u - a) ^ ~b});
      const auto t = static_cast<std::int32_t>((a * b) ^ a) % 7 / -2;
      compound.calls.push_back({Longs(a, b), static_cast<std::uint32_t>(t) | 0x10000});
    }
    cases.push_back(mul);
    cases.push_back(divu);
    cases.push_back(divi);
    cases.push_back(remu);
    cases.push_back(remi);
    cases.push_back(neg);
    cases.push_back(compound);
  }
  {
    // a struct of 6 bytes passed by value to a function of the module
    cases.push_back(WordCase("struct argument",
                             "Xf F N I\nd #1 I\n{\nd #2 S6\n: @ I e #2 S6 ' #1 I\n"
                             ": @ I + e #2 S6 #2 #5\n: @ I + e #2 S6 #4 #7\n"
                             "v I ( F I Xg @ S6 e #2 S6 #3 )\n}\n"
                             "Xg F N I\nd #1 S6\nd #2 I\n{\n"
                             "v I + + @ I e #1 S6 @ I + e #1 S6 #4 ' #2 I\n}\n",
                             {0, 1, 0xFFF0}, [](std::uint16_t x) { return x + 10u; }));
  }
  {
    // a constant plus a sum whose left operand is a char made a word: the
    // constants are gathered (13 + (c + 6) is c + 19), and where the right
    // operand is not a constant the sum stays as it is
    cases.push_back(WordCase("constant plus a converted char plus a constant",
                             "Xf F N I\nd #1 I\n{\nd #2 C\n: ' #2 C C ' #1 I\n"
                             "v I + #13 + I ' #2 C #6\n}\n",
                             {0, 5, 0x7F, 0x80, 0xFFF0}, [](std::uint16_t x) {
                               return 19u + static_cast<std::int8_t>(x & 0xFF);
                             }));
    cases.push_back(WordCase("constant plus a converted char plus a word",
                             "Xf F N I\nd #1 I\n{\nd #2 C\n: ' #2 C C ' #1 I\n"
                             "v I + #13 + I ' #2 C ' #1 I\n}\n",
                             {0, 5, 0x7F, 0x80, 0xFFF0}, [](std::uint16_t x) {
                               return 13u + static_cast<std::int8_t>(x & 0xFF) + x;
                             }));
  }
  {
    // a char read whose value is dropped (the left of a comma) while the
    // four word registers hold parameters: its byte register is still
    // one of AX, BX, CX, DX ("MOV SI&l" did not assemble)
    Case c{"dropped char read",
           "Xf F N I\nd #1 I\nd #2 I\nd #3 I\nd #4 I\n{\nd #5 I\nd #6 C\n: ' #6 C #9\n"
           ": ' #5 I , C ' #6 C ' #2 I\nv I + + + + ' #1 I ' #2 I ' #3 I ' #4 I ' #5 I\n}\n",
           {{Call{1, 20, 300, 4000}, 4341}, {Call{0xFFFF, 2, 0, 1}, 4}},
           false};
    cases.push_back(c);
  }
  {
    // conditions as values
    Case n{"! as a value", "Xf F N V\nd #1 I\nd #2 I\n{\nv I ! ' #1 I\n}\n", {}, false};
    Case a{"&& as a value", "Xf F N V\nd #1 I\nd #2 I\n{\nv I a ' #1 I ' #2 I\n}\n", {}, false};
    Case o{"|| as a value", "Xf F N V\nd #1 I\nd #2 I\n{\nv I o ' #1 I ' #2 I\n}\n", {}, false};
    Case m{"mixed",
           "Xf F N V\nd #1 I\nd #2 I\n{\nv I + a < ' #1 I ' #2 I ! ' #2 I o ' #1 I ' #2 I\n}\n",
           {},
           false};
    for (std::uint16_t x : {0, 1, 7})
      for (std::uint16_t y : {0, 2}) {
        const Call c{x, y, 0, 0};
        n.calls.push_back({c, x == 0});
        a.calls.push_back({c, x && y});
        o.calls.push_back({c, x || y});
        m.calls.push_back({c, static_cast<std::uint32_t>((x < y && !y) + (x || y))});
      }
    cases.push_back(n);
    cases.push_back(a);
    cases.push_back(o);
    cases.push_back(m);
  }
  {
    // more values live at once than there are registers: some are spilled
    std::string t = "Xf F N V\nd #1 I\n{\n";
    for (int v = 2; v <= 10; ++v) t += "d #" + std::to_string(v) + " I\n";
    for (int v = 2; v <= 10; ++v)
      t += ": ' #" + std::to_string(v) + " I + ' #1 I #" + std::to_string(v) + "\n";
    std::string sum = "' #2 I";
    for (int v = 3; v <= 10; ++v) sum = "+ " + sum + " ' #" + std::to_string(v) + " I";
    // the sum of the products keeps every value live until its use
    t += "v I " + sum + "\n}\n";
    Case c{"spills", "", {}, false};
    static std::string keep;
    keep = t;
    c.tree = keep.c_str();
    for (std::uint16_t x : {0, 7, 1000})
      c.calls.push_back({Call{x, 0, 0, 0}, static_cast<std::uint16_t>(9 * x + 54)});
    cases.push_back(c);
  }
  {
    // a loop that counts n - 1 times
    Case c{"loop",
           "Xf F N V\nd #1 I\n{\nd #2 I\n: ' #2 I #0\nb #1\nj #2 = - ' #1 I #1 #0\n"
           ": ' #1 I - ' #1 I #1\n: ' #2 I + ' #2 I #1\ngJ 1\nb #2\nv I ' #2 I\n}\n",
           {},
           false};
    for (std::uint16_t n : {1, 2, 5}) c.calls.push_back({Call{n, 0, 0, 0}, n - 1u});
    cases.push_back(c);
  }
  {
    // two call results live at once, an indexed array, and a call through
    // a code pointer (far code pushes CS before a near call through it)
    cases.push_back(WordCase(
        "call results, arrays and code pointers",
        "Xf F N I\nd #1 I\n{\nd #2 S8\nd #3 R\n: @ I e #2 S8 ' #1 I\n"
        ": @ I + e #2 S8 #2 #5\n: @ I + e #2 S8 #4 #7\n: @ I + e #2 S8 #6 #9\n: ' #3 R Xg\n"
        "v I + + ( F I Xg @ I + e #2 S8 * & ' #1 I #3 #2 ) ( F I Xg #3 ) ( F I ' #3 R #4 )\n}\n"
        "Xg F N I\nd #1 I\n{\nv I * ' #1 I #3\n}\n",
        {0, 1, 2, 7, 0xFFFE}, [](std::uint16_t x) {
          const std::uint16_t a[4] = {x, 5, 7, 9};
          return 3u * a[x & 3] + 9 + 12;
        }));
  }
  {
    // far pointers as values: a local's address made far (w), a word and
    // a byte stored and read through it, a member reached by an offset
    cases.push_back(WordCase(
        "far pointers",
        "Xf F N I\nd #1 I\n{\nd #2 S4\nd #3 I4\n: ' #3 I4 w e #2 S4\n: @ I ' #3 I4 ' #1 I\n"
        ": @ C + ' #3 I4 #2 #7\n: @ C + ' #3 I4 #3 #1\n"
        "v I + @ I ' #3 I4 @ I + ' #3 I4 #2\n}\n",
        {0, 5, 0xFFFF}, [](std::uint16_t x) { return x + 0x107u; }));
    // an array of doubles in the frame: a[i] = i * 0.5 + x, then their sum
    // through a pointer, as tenths
    cases.push_back(WordCase(
        "array of doubles",
        "Xf F N I\nd #1 I\n{\nd #2 S24\nd #3 I\nd #4 F8\nd #5 R\n: ' #3 I #0\nb #1\n"
        "j #2 ! [ ' #3 I #3\n"
        ": @ F8 + e #2 S24 * ' #3 I #8 + * F8 ' #3 I #0.5 F8 ' #1 I\nc + ' #3 I #1\ngJ 1\nb #2\n"
        ": ' #4 F8 F8 #0\n: ' #5 R e #2 S24\n: ' #3 I #0\nb #3\nj #4 ! [ ' #3 I #3\n"
        "c + ' #4 F8 @ F8 + ' #5 R * ' #3 I #8\nc + ' #3 I #1\ngJ 3\nb #4\n"
        "v I I * ' #4 F8 #10\n}\n",
        {0, 1, 100}, [](std::uint16_t x) { return 30u * x + 15; }));
    // ?: with floating branches, converted back to int
    cases.push_back(WordCase("floating conditional",
                             "Xf F N I\nd #1 I\n{\nv I I * ? < ' #1 I #5 F8 #1.5 F8 ' #1 I #3\n}\n",
                             {0, 4, 5, 9}, [](std::uint16_t x) { return x < 5 ? 4u : 3u * x; }));
  }
  {
    // floating arithmetic through the run-time routines: q = a / b as a
    // double, then (int)(q * 1000) in the 80-bit form
    Case c{"floating quotient",
           "Xf F N I\nd #1 I\nd #2 I\n{\nd #3 F8\n: ' #3 F8 / F8 ' #1 I F8 ' #2 I\n"
           "v I I * ' #3 F8 #1000\n}\n",
           {},
           false};
    for (auto [a, b] : {std::pair<int, int>{1, 3}, {-7, 2}, {32767, 7}, {5, -8}, {0, 9}}) {
      const long double q = static_cast<double>(static_cast<long double>(a) / b);
      c.calls.push_back({Call{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), 0, 0},
                         static_cast<std::uint16_t>(static_cast<int>(std::trunc(q * 1000)))});
    }
    cases.push_back(c);
    // a double summed in a loop until it reaches n: the count of steps of 0.1
    Case loop{"floating loop and compare",
              "Xf F N I\nd #1 I\n{\nd #2 F8\nd #3 I\n: ' #2 F8 F8 #0\n: ' #3 I #0\nb #1\n"
              "j #2 ! [ ' #2 F8 F8 ' #1 I\nc + ' #2 F8 F8 #0.1\nc + ' #3 I #1\ngJ 1\nb #2\n"
              "v I ' #3 I\n}\n",
              {},
              false};
    for (int n : {0, 1, 3}) {
      double x = 0;
      int k = 0;
      const double step = static_cast<double>(0.1L);
      while (x < n) {
        x = static_cast<double>(static_cast<long double>(x) + step);
        ++k;
      }
      loop.calls.push_back(
          {Call{static_cast<std::uint16_t>(n), 0, 0, 0}, static_cast<std::uint32_t>(k)});
    }
    cases.push_back(loop);
    // floating arguments and results: g(x, k) = x * x - k, called with a
    // float and an int; the long result of h converts back
    Case call{"floating arguments and results",
              "Xf F N I4\nd #1 I4\nd #2 I\n{\nv I4 L ( F F8 Xg F ' #1 I4 ' #2 I )\n}\n"
              "Xg F N F8\nd #1 F\nd #2 I\n{\nv F8 - * ' #1 F ' #1 F F8 ' #2 I\n}\n",
              {},
              true};
    for (auto [a, k] : {std::pair<std::int32_t, int>{3, 1}, {-100000, 7}, {46341, -2}, {0, 0}}) {
      const long double x = static_cast<float>(static_cast<long double>(a));
      const long double r = static_cast<double>(x * x - k);
      const long double t = std::trunc(r);
      call.calls.push_back({Call{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a >> 16),
                                 static_cast<std::uint16_t>(k), 0},
                            static_cast<std::uint32_t>(RoutineLong(t))});
    }
    cases.push_back(call);
  }
  for (const Case& c : cases)
    for (const char* options : {"", "-q", "-mp"}) {
      Module m = Build(c.tree, options);
      ASSERT_TRUE(m.error.empty()) << c.name << " " << options << "\n" << m.error;
      CheckDisassembly(m, std::string(c.name) + " " + options);
      const bool far = std::string(options) == "-mp";
      for (const auto& [call, want] : c.calls) {
        auto [ax, bx] = CallFunction(m, 0, call, far);
        std::uint32_t got = c.longResult ? ax | static_cast<std::uint32_t>(bx) << 16 : ax;
        EXPECT_EQ(got, want) << c.name << " " << options << " ax=" << call.ax << " bx=" << call.bx
                             << " cx=" << call.cx << " dx=" << call.dx << "\n"
                             << m.text;
      }
    }
}

// The run-time routines on edge operands against host arithmetic, in
// their near and their far form.
TEST(Execution, RunTimeRoutinesAgreeWithHostArithmetic) {
  const std::uint32_t kEdges[] = {0,          1,          2,          3,          0x7FFF,
                                  0x8000,     0xFFFF,     0x10000,    0x12345678, 0x7FFFFFFF,
                                  0x80000000, 0x80000001, 0xFFFF0000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (bool far : {false, true}) {
    const Module& m = RunTime("lmath.a86", far);
    ASSERT_TRUE(m.error.empty()) << m.error;
    CheckDisassembly(m, far ? "far run-time" : "run-time");
    // The routine's AX:BX; CX:DX after it must be `cxdx` (the divisions'
    // remainder), b itself for the others.
    auto call = [&](const char* name, std::uint32_t a, std::uint32_t b,
                    std::optional<std::uint32_t> cxdx = std::nullopt) {
      auto [ax, bx] =
          CallFunction(m, static_cast<std::uint16_t>(m.labels.at(name)), Longs(a, b), far);
      const std::uint32_t kept = cxdx.value_or(b);
      EXPECT_EQ(CpuRegisters[kRCX], static_cast<std::uint16_t>(kept)) << name << " CX";
      EXPECT_EQ(CpuRegisters[kRDX], static_cast<std::uint16_t>(kept >> 16)) << name << " DX";
      return ax | static_cast<std::uint32_t>(bx) << 16;
    };
    auto linear = [](std::uint32_t p) { return ((p >> 16) << 4) + (p & 0xFFFF); };
    for (std::uint32_t a : kEdges)
      for (std::uint32_t b : kEdges) {
        EXPECT_EQ(call("_LMUL", a, b), a * b) << a << " * " << b;
        EXPECT_EQ(call("_LDIVU", a, b, b ? a % b : 0), b ? a / b : 0) << a << " / " << b;
        const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
        const bool wraps = sa == INT32_MIN && sb == -1;
        const std::uint32_t want = b == 0 ? 0 : wraps ? a : static_cast<std::uint32_t>(sa / sb);
        const std::uint32_t rem = b == 0 || wraps ? 0 : static_cast<std::uint32_t>(sa % sb);
        EXPECT_EQ(call("_LDIVI", a, b, rem), want) << sa << " / " << sb;
        // far pointers: a normalised result at the address moved by b
        const std::uint32_t p = a & 0xFFFF000F;  // a segment and a small offset
        const std::uint32_t add = call("_LPADD", p, b & 0xFFFF),
                            sub = call("_LPSUB", p, b & 0xFFFF);
        EXPECT_EQ(linear(add) & 0xFFFFF, (linear(p) + (b & 0xFFFF)) & 0xFFFFF);
        EXPECT_EQ(linear(sub) & 0xFFFFF, (linear(p) - (b & 0xFFFF)) & 0xFFFFF)
            << std::hex << p << " - " << (b & 0xFFFF) << " = " << sub;
        EXPECT_LT(add & 0xFFFF, 16u);
      }
    // the block move: CX bytes from DS:SI to ES:DI
    const std::uint8_t from[5] = {1, 2, 3, 4, 5};
    flatmem::Reset();
    CallFunction(m, 0, {}, far);  // loads the code
    flatmem::Load(kStack, 0x100, from, sizeof from);
    CpuRegisters[kRSI] = 0x100;
    CpuRegisters[kRDI] = 0x200;
    CpuRegisters[kRCX] = 5;
    CpuRegisters[kRIP] = static_cast<std::uint16_t>(m.labels.at("_MOVSX"));
    std::uint16_t sp = 0xF000;
    if (far) {
      sp -= 2;
      flatmem::Load(kStack, sp, &kCode, 2);
    }
    sp -= 2;
    flatmem::Load(kStack, sp, &kReturn, 2);
    CpuRegisters[kRSP] = sp;
    HaltFlag = 0;
    for (int i = 0; i < 1000 && !HaltFlag; ++i) ExecuteInstruction(nullptr);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(flatmem::PeekWord(kStack, static_cast<std::uint16_t>(0x200 + i)) & 0xFF, from[i]);
    EXPECT_EQ(CpuRegisters[kRSP], 0xF000);
  }
}

// The module's far data items at segments of the test's choosing: every
// "MOV reg,SEG name" gets the segment of `name` (each item lies at offset
// 0 of a segment of its own).
void PlaceFarData(Module* m, const std::map<std::string, std::uint16_t>& segments) {
  const std::regex seg("^[A-Z]+,SEG ([A-Za-z0-9_]+)$");
  for (const Row& r : m->rows) {
    std::smatch s;
    if (Lower(r.mnemonic) != "mov" || !std::regex_search(r.operands, s, seg)) continue;
    auto at = segments.find(s[1]);
    if (at == segments.end() || r.size != 3) {
      m->error = "no segment for " + r.operands;
      return;
    }
    m->code[r.offset + 1] = static_cast<std::uint8_t>(at->second);
    m->code[r.offset + 2] = static_cast<std::uint8_t>(at->second >> 8);
  }
}

// Far pointer sums and differences through the run-time routines, on
// values, locals, near and far memory and far data: pointers at the ends
// of a segment and of the address space, longs past 64 KB and negative;
// the results normalised at the address host arithmetic gives, the old
// pointer of a post form exactly as it was.
TEST(Execution, FarPointerArithmeticCrossesSegments) {
  using gen86test::FarPointer;
  const std::uint32_t kPointers[] = {FarPointer(0x1234, 0x0005), FarPointer(0x1234, 0xFFF0),
                                     FarPointer(0xFFFF, 0x000F), FarPointer(0x0000, 0x0000),
                                     FarPointer(0xF000, 0xFFFF), FarPointer(0x8000, 0x8001)};
  const std::uint32_t kLongs[] = {0,          1,          16,         0x10,       0xFFFF,
                                  0x10000,    0x12345,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                  0xFFFFFFF0, 0xFFFF0000, 0xFFFEDCBB, 0xFFF00001};
  constexpr std::uint16_t kOutSegment = 0x5001;
  for (const gen86test::FarPointerCase& c : gen86test::kFarPointerCases)
    for (const char* options : {"", "-q", "-mp"}) {
      Module m = Build(gen86test::FarPointerFile(c), options);
      if (m.error.empty())
        PlaceFarData(&m, {{"out_", kOutSegment}, {"cell_", gen86test::kCellSegment}});
      ASSERT_TRUE(m.error.empty()) << c.name << " " << options << "\n" << m.error;
      CheckDisassembly(m, std::string(c.name) + " " + options);
      const bool far = std::string(options) == "-mp";
      for (std::uint32_t p : kPointers)
        for (std::uint32_t n : kLongs) {
          const gen86test::FarPointerWant want = c.want(p, n);
          auto [ax, bx] = CallFunction(m, 0, Longs(p, n), far);
          auto farData = [](std::uint16_t segment) {
            return flatmem::PeekWord(segment, 0) |
                   static_cast<std::uint32_t>(flatmem::PeekWord(segment, 2)) << 16;
          };
          std::ostringstream what;
          what << c.name << " " << options << std::hex << " p=" << p << " n=" << n << "\n";
          EXPECT_EQ(ax | static_cast<std::uint32_t>(bx) << 16, want.result) << what.str() << m.text;
          if (want.out) {
            EXPECT_EQ(farData(kOutSegment), *want.out) << "out: " << what.str() << m.text;
          }
          if (want.cell) {
            EXPECT_EQ(farData(gen86test::kCellSegment), *want.cell)
                << "cell: " << what.str() << m.text;
          }
        }
    }
}

}  // namespace

namespace {

// The floating run-time routines loaded once, run one call at a time
// against host long double arithmetic (the 80-bit form of x86).
using Ext = std::array<std::uint8_t, 10>;

Ext Bits(long double v) {
  Ext x{};
  std::memcpy(x.data(), &v, 10);
  return x;
}
long double Value(const Ext& x) {
  long double v = 0;
  std::memcpy(&v, x.data(), 10);
  return v;
}
Ext Make(bool negative, std::uint16_t exponent, std::uint64_t mantissa) {
  Ext x{};
  std::memcpy(x.data(), &mantissa, 8);
  const std::uint16_t top = static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0));
  std::memcpy(x.data() + 8, &top, 2);
  return x;
}
std::string Hex(const Ext& x) {
  char buf[32];
  std::uint64_t m;
  std::uint16_t e;
  std::memcpy(&m, x.data(), 8);
  std::memcpy(&e, x.data() + 8, 2);
  std::snprintf(buf, sizeof buf, "%04x:%016llx", e, static_cast<unsigned long long>(m));
  return buf;
}
bool IsNaN(const Ext& x) {
  return std::isnan(Value(x));
}

class FloatCore {
 public:
  explicit FloatCore(bool far) : far_(far), m_(RunTime("fmath.a86", far)) {
    if (!m_.error.empty()) return;
    fsp_ = static_cast<std::uint16_t>(m_.labels.at("FSP"));
    fstk_ = static_cast<std::uint16_t>(m_.labels.at("FSTK"));
    flatmem::Reset();
    ResetCpuState();
    flatmem::Load(kCode, 0, m_.code.data(), m_.code.size());
    const std::uint8_t hlt = 0xF4;
    flatmem::Load(kCode, kReturn, &hlt, 1);
  }
  const std::string& error() const { return m_.error; }

  // Runs `name` with the registers of `c` and SI; false when it did not
  // return with a balanced stack and the registers it keeps.
  bool Run(const char* name, Call c = {}, std::uint16_t si = 0, std::uint16_t di = 0) {
    CpuRegisters[kRCS] = kCode;
    CpuRegisters[kRIP] = static_cast<std::uint16_t>(m_.labels.at(name));
    CpuRegisters[kRDS] = CpuRegisters[kRES] = CpuRegisters[kRSS] = kStack;
    std::uint16_t sp = 0xF000;
    if (far_) {
      sp -= 2;
      flatmem::Load(kStack, sp, &kCode, 2);
    }
    sp -= 2;
    flatmem::Load(kStack, sp, &kReturn, 2);
    CpuRegisters[kRSP] = sp;
    CpuRegisters[kRAX] = c.ax;
    CpuRegisters[kRBX] = c.bx;
    CpuRegisters[kRCX] = c.cx;
    CpuRegisters[kRDX] = c.dx;
    CpuRegisters[kRSI] = si;
    CpuRegisters[kRDI] = di;
    HaltFlag = 0;
    std::uint64_t n = 0;
    for (; n < 200000 && !HaltFlag; ++n)
      if (ExecuteInstruction(nullptr) != scNone) break;
    auto& [calls, instructions] = counts_[name];
    ++calls;
    instructions += n;
    return HaltFlag && CpuRegisters[kRSP] == 0xF000 && CpuRegisters[kRCX] == c.cx &&
           CpuRegisters[kRDX] == c.dx && CpuRegisters[kRES] == kStack &&
           (std::strcmp(name, "_ETOL") == 0 ||  // its result is in SI:DI
            (CpuRegisters[kRSI] == si && CpuRegisters[kRDI] == di));
  }
  void Clear() { Poke16(fsp_, 0); }
  void Push(const Ext& x) {
    const std::uint16_t at = flatmem::PeekWord(kStack, fsp_);
    flatmem::Load(kStack, static_cast<std::uint16_t>(fstk_ + at), x.data(), 10);
    Poke16(fsp_, static_cast<std::uint16_t>(at + 10));
  }
  int Depth() const { return flatmem::PeekWord(kStack, fsp_) / 10; }
  Ext Top() const {
    Ext x{};
    const std::uint16_t at =
        static_cast<std::uint16_t>(fstk_ + flatmem::PeekWord(kStack, fsp_) - 10);
    for (int i = 0; i < 10; ++i) x[i] = flatmem::Peek(kStack, static_cast<std::uint16_t>(at + i));
    return x;
  }
  static void Poke16(std::uint16_t at, std::uint16_t v) { flatmem::Load(kStack, at, &v, 2); }
  // Mean instructions per call of each routine run (the return included).
  void RecordCounts() const {
    for (const auto& [name, c] : counts_)
      ::testing::Test::RecordProperty(std::string("instructions") + name,
                                      std::to_string(c.second / c.first));
  }

 private:
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts_;
  bool far_;
  const Module& m_;
  std::uint16_t fsp_ = 0, fstk_ = 0;
};

// Operands: the edges of the format, then random values, some near the
// other operand's exponent so that sums cancel and round at every place.
std::vector<Ext> EdgeValues() {
  std::vector<Ext> v;
  for (bool neg : {false, true}) {
    v.push_back(Make(neg, 0, 0));                               // zero
    v.push_back(Make(neg, 0, 1));                               // least denormal
    v.push_back(Make(neg, 0, 0x7FFFFFFFFFFFFFFFull));           // largest denormal
    v.push_back(Make(neg, 1, 0x8000000000000000ull));           // least normal
    v.push_back(Make(neg, 0x7FFE, ~0ull));                      // largest normal
    v.push_back(Make(neg, 0x7FFF, 0x8000000000000000ull));      // infinity
    v.push_back(Make(neg, 16383, 0x8000000000000000ull));       // 1
    v.push_back(Make(neg, 16383, 0x8000000000000001ull));       // 1 + ulp (odd)
    v.push_back(Make(neg, 16383 - 64, 0x8000000000000000ull));  // half an ulp of 1
    v.push_back(Make(neg, 16384, 0xC000000000000000ull));       // 3
    v.push_back(Bits(neg ? -0.1L : 0.1L));
    v.push_back(Bits(neg ? -1.0L / 3 : 1.0L / 3));
    v.push_back(Make(neg, 15361, 0x8000000000000000ull));       // least normal double
    v.push_back(Make(neg, 15360, 0xC000000000000000ull));       // a double denormal and a half
    v.push_back(Make(neg, 16257, 0x8000000000000000ull));       // least normal float
    v.push_back(Make(neg, 17406, 0xFFFFFFFFFFFFF800ull));       // largest double
    v.push_back(Make(neg, 16510, 0xFFFFFF8000000000ull));       // largest float
    v.push_back(Make(neg, 16383 + 31, 0x8000000000000000ull));  // 2^31
    v.push_back(Make(neg, 16383 + 30, 0xFFFFFFFE00000000ull));  // 2^31 - 1
  }
  v.push_back(Make(false, 0x7FFF, 0xC000000000000000ull));  // quiet NaN
  return v;
}

Ext RandomValue(std::mt19937_64& rng, const Ext* near) {
  const std::uint64_t r = rng();
  std::uint16_t e;
  if (near && (r & 1)) {
    std::uint16_t ne;
    std::memcpy(&ne, near->data() + 8, 2);
    e = static_cast<std::uint16_t>(((ne & 0x7FFF) + static_cast<int>((r >> 1) % 140) - 70) &
                                   0x7FFF);
  } else if (r & 2) {
    e = static_cast<std::uint16_t>(16383 - 200 + (r >> 2) % 400);
  } else {
    e = static_cast<std::uint16_t>((r >> 2) % 0x7FFF);
  }
  if (e == 0x7FFF) e = 0x7FFE;
  std::uint64_t m = rng();
  if ((r >> 20) % 4 == 0) m &= ~((1ull << ((r >> 24) % 64)) - 1);  // short mantissas: exact ties
  m = e == 0 ? m & 0x7FFFFFFFFFFFFFFFull : m | 0x8000000000000000ull;
  return Make((r >> 40) & 1, e, m);
}

std::size_t RandomPairs() {
  const char* n = std::getenv("GEN86_FLOAT_PAIRS");
  return n ? std::strtoul(n, nullptr, 10) : 1500;
}

TEST(Execution, FloatingRoutinesAgreeWithHostLongDouble) {
  for (bool far : {false, true}) {
    FloatCore core(far);
    ASSERT_TRUE(core.error().empty()) << core.error();
    std::vector<std::pair<Ext, Ext>> pairs;
    const std::vector<Ext> edges = EdgeValues();
    for (const Ext& a : edges)
      for (const Ext& b : edges) pairs.push_back({a, b});
    std::mt19937_64 rng(far ? 86 : 8086);
    for (std::size_t i = 0; i < RandomPairs(); ++i) {
      const Ext a = RandomValue(rng, nullptr);
      pairs.push_back({a, RandomValue(rng, &a)});
    }
    struct Op {
      const char* name;
      long double (*host)(long double, long double);
    };
    const Op ops[] = {{"_EADD", [](long double a, long double b) { return a + b; }},
                      {"_ESUB", [](long double a, long double b) { return a - b; }},
                      {"_EMUL", [](long double a, long double b) { return a * b; }},
                      {"_EDIV", [](long double a, long double b) { return a / b; }}};
    for (const Op& op : ops) {
      int differences = 0;
      for (const auto& [a, b] : pairs) {
        core.Clear();
        core.Push(a);
        core.Push(b);
        ASSERT_TRUE(core.Run(op.name)) << op.name << " " << Hex(a) << " " << Hex(b);
        ASSERT_EQ(core.Depth(), 1) << op.name;
        const Ext want = Bits(op.host(Value(a), Value(b))), got = core.Top();
        if (IsNaN(want) ? !IsNaN(got) : want != got) {
          if (++differences <= 8)
            ADD_FAILURE() << op.name << (far ? " far " : " ") << Hex(a) << " " << Hex(b) << ": "
                          << Hex(got) << ", host " << Hex(want);
        }
      }
      EXPECT_EQ(differences, 0) << op.name << " of " << pairs.size();
    }
    // compare: CF for less, ZF for equal, neither when unordered
    for (const auto& [a, b] : pairs) {
      core.Clear();
      core.Push(a);
      core.Push(b);
      ASSERT_TRUE(core.Run("_ECMP"));
      ASSERT_EQ(core.Depth(), 0);
      const bool cf = CpuRegisters[kRFLAGS] & 1, zf = CpuRegisters[kRFLAGS] & 0x40;
      const long double x = Value(a), y = Value(b);
      EXPECT_EQ(cf, x < y) << Hex(a) << " < " << Hex(b);
      EXPECT_EQ(zf, x == y) << Hex(a) << " == " << Hex(b);
    }
    // negation, conversions to the target formats and to long
    for (const auto& [a, b] : pairs) {
      (void)b;
      const long double x = Value(a);
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ENEG"));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(-x)));
      if (IsNaN(a)) continue;
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ETOD"));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<double>(x)))) << "to double " << Hex(a);
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ETOF"));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<float>(x)))) << "to float " << Hex(a);
      // stores of double and float at DS:0x800
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ESTPD_DS", {0, 0, 0, 0}, 0x800));
      EXPECT_EQ(core.Depth(), 0);
      double d = static_cast<double>(x), gotDouble;
      for (int i = 0; i < 8; ++i)
        reinterpret_cast<std::uint8_t*>(&gotDouble)[i] = flatmem::Peek(kStack, 0x800 + i);
      EXPECT_EQ(std::memcmp(&d, &gotDouble, 8), 0) << "store double " << Hex(a);
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ESTF_DS", {0, 0, 0, 0}, 0x800));
      EXPECT_EQ(core.Depth(), 1);
      float f = static_cast<float>(x), gotFloat;
      for (int i = 0; i < 4; ++i)
        reinterpret_cast<std::uint8_t*>(&gotFloat)[i] = flatmem::Peek(kStack, 0x800 + i);
      EXPECT_EQ(std::memcmp(&f, &gotFloat, 4), 0) << "store float " << Hex(a);
      // back: the stored double and float loaded again
      ASSERT_TRUE(core.Run("_ELDF_DS", {0, 0, 0, 0}, 0x800));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<long double>(f)))) << "load float";
      flatmem::Load(kStack, 0x800, &d, 8);
      ASSERT_TRUE(core.Run("_ELDD_DS", {0, 0, 0, 0}, 0x800));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<long double>(d)))) << "load double";
      // to long: truncated, the 32 bits below 2^32, else the indefinite
      core.Clear();
      core.Push(a);
      ASSERT_TRUE(core.Run("_ETOL"));
      const std::int32_t want = RoutineLong(std::trunc(x));
      EXPECT_EQ(static_cast<std::int32_t>(CpuRegisters[kRSI] | CpuRegisters[kRDI] << 16), want)
          << Hex(a);
    }
    // integers to extended
    for (std::uint32_t v :
         {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x12345678u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      const auto lo = static_cast<std::uint16_t>(v), hi = static_cast<std::uint16_t>(v >> 16);
      core.Clear();
      ASSERT_TRUE(core.Run("_LTOE", {}, lo, hi));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<std::int32_t>(v))));
      ASSERT_TRUE(core.Run("_KTOE", {}, lo, hi));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(v)));
      ASSERT_TRUE(core.Run("_ELDE_I", {}, lo, hi));
      EXPECT_EQ(Hex(core.Top()), Hex(Bits(static_cast<std::int16_t>(v))));
      EXPECT_EQ(core.Depth(), 3);
    }
    if (!far) core.RecordCounts();
  }
}

}  // namespace
