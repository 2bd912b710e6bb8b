// Generated code run in the processor core: a tree file through gen86,
// the text through tas86 (its listing gives the code bytes of a module
// without fixups), the bytes over flat memory, each function called with
// its register parameters and run to a HLT at its return address. Both
// with register allocation and without it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "test_support.h"

namespace {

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
      label("^([0-9A-F]{4}) +\\t([A-Za-z_][A-Za-z0-9_]*):");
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

// The run-time routines in their near or far form, assembled once.
const Module& RunTime(bool far) {
  static Module forms[2];
  static bool made[2] = {false, false};
  if (!made[far]) {
    std::ifstream f(KIT_SOURCE_DIR "/toolchain/outside/runtime/lmath.a86");
    std::stringstream src;
    src << f.rdbuf();
    std::string text = src.str();
    if (far) text = std::regex_replace(text, std::regex("\tRET\n"), "\tRETF\n");
    forms[far].text = text;
    const fs::path d = gen86test::ScratchDir(far ? "runtime_far" : "runtime");
    Assemble(gen86test::WriteFile(d / "lmath.a86", text), &forms[far]);
    made[far] = true;
  }
  return forms[far];
}

// Links the run-time routines behind the module's code (one code
// segment): every call of NAME## gets the routine's address.
void LinkRunTime(Module* m, bool far) {
  const Module& rt = RunTime(far);
  if (!rt.error.empty()) {
    m->error = rt.error;
    return;
  }
  const std::size_t base = (m->code.size() + 15) & ~std::size_t{15};
  for (const Row& r : m->rows) {
    std::smatch s;
    // A far call of a function of the module: its segment is the code's.
    if (far && Lower(r.mnemonic) == "callf" && m->labels.count(r.operands)) {
      m->code[r.offset + 3] = static_cast<std::uint8_t>(kCode);
      m->code[r.offset + 4] = static_cast<std::uint8_t>(kCode >> 8);
      continue;
    }
    if (!std::regex_search(r.operands, s, std::regex("^(_[A-Za-z0-9_]+)##"))) continue;
    auto at = rt.labels.find(s[1]);
    if (at == rt.labels.end()) {
      m->error = "no run-time routine " + std::string(s[1]);
      return;
    }
    const std::size_t target = base + at->second;
    if (far) {  // CALLF offset, segment
      m->code[r.offset + 1] = static_cast<std::uint8_t>(target);
      m->code[r.offset + 2] = static_cast<std::uint8_t>(target >> 8);
      m->code[r.offset + 3] = static_cast<std::uint8_t>(kCode);
      m->code[r.offset + 4] = static_cast<std::uint8_t>(kCode >> 8);
    } else {  // CALL relative to the next instruction
      const auto rel = static_cast<std::uint16_t>(target - (r.offset + 3));
      m->code[r.offset + 1] = static_cast<std::uint8_t>(rel);
      m->code[r.offset + 2] = static_cast<std::uint8_t>(rel >> 8);
    }
  }
  m->code.resize(base);
  m->code.insert(m->code.end(), rt.code.begin(), rt.code.end());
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
  CpuRegisters[rCS] = kCode;
  CpuRegisters[rIP] = entry;
  CpuRegisters[rDS] = kStack;
  CpuRegisters[rES] = kStack;
  CpuRegisters[rSS] = kStack;
  std::uint16_t sp = 0xF000;
  if (far) {
    sp -= 2;
    flatmem::Load(kStack, sp, reinterpret_cast<const std::uint8_t*>(&kCode), 2);
  }
  sp -= 2;
  flatmem::Load(kStack, sp, reinterpret_cast<const std::uint8_t*>(&kReturn), 2);
  CpuRegisters[rSP] = sp;
  CpuRegisters[rAX] = c.ax;
  CpuRegisters[rBX] = c.bx;
  CpuRegisters[rCX] = c.cx;
  CpuRegisters[rDX] = c.dx;
  for (int i = 0; i < 100000 && !HaltFlag; ++i)
    if (ExecuteInstruction(nullptr) != scNone) break;
  EXPECT_TRUE(HaltFlag) << "no return";
  EXPECT_EQ(CpuRegisters[rSP], 0xF000) << "stack not balanced";
  return {CpuRegisters[rAX], CpuRegisters[rBX]};
}

struct Case {
  const char* name;
  const char* tree;                                   // one function f
  std::vector<std::pair<Call, std::uint32_t>> calls;  // registers in, AX (| BX << 16 for longs)
  bool long_result;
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
    Case c{"struct argument",
           "Xf F N I\nd #1 I\n{\nd #2 S6\n: @ I e #2 S6 ' #1 I\n: @ I + e #2 S6 #2 #5\n"
           ": @ I + e #2 S6 #4 #7\nv I ( F I Xg @ S6 e #2 S6 #3 )\n}\n"
           "Xg F N I\nd #1 S6\nd #2 I\n{\n"
           "v I + + @ I e #1 S6 @ I + e #1 S6 #4 ' #2 I\n}\n",
           {},
           false};
    for (std::uint16_t x : {0, 1, 0xFFF0})
      c.calls.push_back({Call{x, 0, 0, 0}, (x + 10u) & 0xFFFF});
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
  for (const Case& c : cases)
    for (const char* options : {"", "-q", "-mp"}) {
      Module m = Build(c.tree, options);
      ASSERT_TRUE(m.error.empty()) << c.name << " " << options << "\n" << m.error;
      CheckDisassembly(m, std::string(c.name) + " " + options);
      const bool far = std::string(options) == "-mp";
      for (const auto& [call, want] : c.calls) {
        auto [ax, bx] = CallFunction(m, 0, call, far);
        std::uint32_t got = c.long_result ? ax | static_cast<std::uint32_t>(bx) << 16 : ax;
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
    const Module& m = RunTime(far);
    ASSERT_TRUE(m.error.empty()) << m.error;
    CheckDisassembly(m, far ? "far run-time" : "run-time");
    // The routine's AX:BX; CX:DX after it must be `cxdx` (the divisions'
    // remainder), b itself for the others.
    auto call = [&](const char* name, std::uint32_t a, std::uint32_t b,
                    std::optional<std::uint32_t> cxdx = std::nullopt) {
      auto [ax, bx] =
          CallFunction(m, static_cast<std::uint16_t>(m.labels.at(name)), Longs(a, b), far);
      const std::uint32_t kept = cxdx.value_or(b);
      EXPECT_EQ(CpuRegisters[rCX], static_cast<std::uint16_t>(kept)) << name << " CX";
      EXPECT_EQ(CpuRegisters[rDX], static_cast<std::uint16_t>(kept >> 16)) << name << " DX";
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
    CpuRegisters[rSI] = 0x100;
    CpuRegisters[rDI] = 0x200;
    CpuRegisters[rCX] = 5;
    CpuRegisters[rIP] = static_cast<std::uint16_t>(m.labels.at("_MOVSX"));
    std::uint16_t sp = 0xF000;
    if (far) {
      sp -= 2;
      flatmem::Load(kStack, sp, &kCode, 2);
    }
    sp -= 2;
    flatmem::Load(kStack, sp, &kReturn, 2);
    CpuRegisters[rSP] = sp;
    HaltFlag = 0;
    for (int i = 0; i < 1000 && !HaltFlag; ++i) ExecuteInstruction(nullptr);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(flatmem::PeekWord(kStack, static_cast<std::uint16_t>(0x200 + i)) & 0xFF, from[i]);
    EXPECT_EQ(CpuRegisters[rSP], 0xF000);
  }
}

}  // namespace
