// Register allocation judged by an allocation checker of its own: the
// values live at every point are recomputed on the coloured code list
// (registers, not variables), and no register may hold two live values
// where one of them is written. Run over every function of the TREES.md
// samples and over random code lists.
#include "regalloc.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena.h"
#include "diag.h"
#include "far_float_trees.h"
#include "far_pointer_trees.h"
#include "input.h"
#include "pass.h"
#include "samples.h"
#include "tokens.h"

namespace gen86 {
namespace {

// Every fault of the colouring of `coke`'s code list, one line each.
// The values each physical register holds are followed forward through
// the blocks (an instruction's definition puts its variable's value in
// the register, a copy within one register adds the destination, an
// inserted PUSH saves the register's values on the stack and its POP
// brings them back), to a fixed point where paths meet; every read must
// find its variable's value in the register, every POP its own PUSH on
// top of the stack, and the stack must be the same on every path into a
// block.
std::vector<std::string> CheckAllocation(const Coke& coke) {
  const auto& blocks = coke.blocks();
  const auto& vars = coke.variables();
  std::vector<std::string> faults;
  using Values = std::set<int>;
  struct State {
    bool reached = false;
    std::array<Values, 7> reg;
    std::uint8_t written = 0;  // registers an instruction wrote since the function began
    std::vector<std::optional<Values>> stack;  // nullopt: a word no PUSH of ours put there
  };
  auto colour = [&](int v) { return vars[v].colour; };
  for (const Block& b : blocks)
    for (const CodeEntry& e : b.entries)
      for (const Mark& m : e.marks) {
        if (m.kind == MarkKind::kStackAdjust) continue;
        for (int v : {m.a, m.kind == MarkKind::kCopy ? m.b : m.a}) {
          if (colour(v) >= kUncoloured) {
            faults.push_back("uncoloured variable " + std::to_string(vars[v].number));
            return faults;
          }
          if (!(UsableRegisters(vars[v].allowed) & (1 << colour(v))))
            faults.push_back("variable " + std::to_string(vars[v].number) +
                             " in a register it may not take");
        }
      }
  std::vector<State> in(blocks.size());
  // On entry every register holds the values that arrive in it.
  in[coke.layout().empty() ? 0 : coke.layout()[0]].reached = true;
  for (std::size_t v = 0; v < vars.size(); ++v)
    in[coke.layout()[0]].reg[colour(static_cast<int>(v))].insert(static_cast<int>(v));
  auto run = [&](int b, State s, std::vector<std::string>* out) {
    auto fault = [&](const std::string& f) {
      if (out) out->push_back("block " + std::to_string(b) + ": " + f);
    };
    for (const CodeEntry& e : blocks[b].entries) {
      const int save = InsertedSave(e);
      if (save != 0) {
        const int v = e.marks[0].a, r = colour(v);
        if (save < 0) s.written |= 1 << r;
        if (save > 0) {
          s.stack.push_back(s.reg[r]);
        } else if (s.stack.empty() || !s.stack.back()) {
          fault(std::string("POP ") + kRegisterNames[r] + " without its PUSH on top");
          if (!s.stack.empty()) s.stack.pop_back();
        } else {
          if (!s.stack.back()->count(v))
            fault(std::string("POP ") + kRegisterNames[r] + " brings back a value without " +
                  std::to_string(vars[v].number));
          s.reg[r] = *s.stack.back();
          s.stack.pop_back();
        }
        continue;
      }
      for (const Mark& m : e.marks)
        if ((m.kind == MarkKind::kUse || m.kind == MarkKind::kUseDef ||
             m.kind == MarkKind::kCopy) &&
            !s.reg[colour(m.a)].count(m.a))
          fault("variable " + std::to_string(vars[m.a].number) + " read from " +
                kRegisterNames[colour(m.a)] + ", which holds another value");
      // A definition without an instruction is a register parameter's
      // arrival: its register holds it from the start of the function.
      for (const Mark& m : e.marks)
        if (e.text.empty() && m.kind == MarkKind::kDef && (s.written & (1 << colour(m.a))))
          fault(std::string("parameter register ") + kRegisterNames[colour(m.a)] +
                " written before the parameter arrives");
      for (const Mark& m : e.marks) {
        if (!e.text.empty() && m.kind != MarkKind::kUse && m.kind != MarkKind::kStackAdjust)
          s.written |= 1 << colour(m.kind == MarkKind::kCopy ? m.b : m.a);
        if (m.kind == MarkKind::kDef || m.kind == MarkKind::kUseDef) {
          s.reg[colour(m.a)] = {m.a};
        } else if (m.kind == MarkKind::kCopy) {
          Values& d = s.reg[colour(m.b)];
          if (colour(m.a) == colour(m.b) && d.count(m.a))
            d.insert(m.b);
          else
            d = {m.b};
        } else if (m.kind == MarkKind::kStackAdjust) {
          for (int k = 0; k < m.a; ++k) s.stack.push_back(std::nullopt);
          for (int k = 0; k < -m.a; ++k) {
            if (!s.stack.empty() && s.stack.back())
              fault("a stack adjust takes off a saved register");
            if (!s.stack.empty()) s.stack.pop_back();
          }
        }
      }
    }
    return s;
  };
  auto meet = [&](State& into, const State& s, int b, std::vector<std::string>* out) {
    if (!into.reached) {
      into = s;
      return true;
    }
    bool changed = (into.written | s.written) != into.written;
    into.written |= s.written;
    for (int r = 0; r < 7; ++r) {
      Values both;
      for (int v : into.reg[r])
        if (s.reg[r].count(v)) both.insert(v);
      changed |= both != into.reg[r];
      into.reg[r] = both;
    }
    if (into.stack.size() != s.stack.size()) {
      if (out) out->push_back("block " + std::to_string(b) + ": stack levels differ on entry");
      return changed;
    }
    for (std::size_t k = 0; k < s.stack.size(); ++k) {
      if (into.stack[k].has_value() != s.stack[k].has_value()) {
        if (out) out->push_back("block " + std::to_string(b) + ": a saved word differs on entry");
        continue;
      }
      if (!s.stack[k]) continue;
      Values both;
      for (int v : *into.stack[k])
        if (s.stack[k]->count(v)) both.insert(v);
      changed |= both != *into.stack[k];
      *into.stack[k] = both;
    }
    return changed;
  };
  auto successors = [&](int b) {
    std::vector<int> s = blocks[b].successors;
    if (blocks[b].fallThrough >= 0) s.push_back(blocks[b].fallThrough);
    return s;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int b : coke.layout()) {
      if (!in[b].reached) continue;
      const State s = run(b, in[b], nullptr);
      for (int x : successors(b)) changed |= meet(in[x], s, x, nullptr);
    }
  }
  for (int b : coke.layout()) {
    if (!in[b].reached) continue;
    const State s = run(b, in[b], &faults);
    for (int x : successors(b)) {
      State copy = in[x];
      meet(copy, s, x, &faults);
    }
  }
  return faults;
}

// The code list with the colour of every reference, for failure messages.
std::string ColouredList(const Coke& coke) {
  std::string out;
  auto name = [&](int v) {
    const Variable& x = coke.variables()[v];
    return std::to_string(x.number) + "=" +
           (x.colour < kUncoloured ? kRegisterNames[x.colour] : std::to_string(x.colour));
  };
  for (int b : coke.layout()) {
    const Block& blk = coke.blocks()[b];
    out += "@" + std::to_string(b) + " ->";
    for (int s : blk.successors) out += " " + std::to_string(s);
    out += blk.fallThrough >= 0 ? " ft " + std::to_string(blk.fallThrough) + "\n" : "\n";
    for (const CodeEntry& e : blk.entries) {
      out += InsertedSave(e) > 0 ? "  PUSH" : InsertedSave(e) < 0 ? "  POP" : " ";
      for (const Mark& m : e.marks) {
        switch (m.kind) {
          case MarkKind::kUse: out += " u" + name(m.a); break;
          case MarkKind::kDef: out += " d" + name(m.a); break;
          case MarkKind::kUseDef: out += " x" + name(m.a); break;
          case MarkKind::kCopy: out += " c" + name(m.a) + ">" + name(m.b); break;
          case MarkKind::kStackAdjust: out += " adj" + std::to_string(m.a); break;
        }
      }
      out += "\n";
    }
  }
  return out;
}

// A pass that keeps a source variable out of registers: the body is
// generated again, and only the last pass's colouring is used.
bool Unsettled(const Coke& coke) {
  for (const Variable& v : coke.variables())
    if (v.colour == kInMemory && v.number > 0) return true;
  return false;
}

TEST(RegisterAllocation, EveryGeneratedFunctionPassesTheChecker) {
  int functions = 0;
  for (const std::string& sample : TreeSamples()) {
    for (bool regalo : {true, false}) {
      Options o;
      o.regaloDefault = regalo;
      o.afterAllocation = [&](const Coke& coke) {
        if (Unsettled(coke)) return;
        ++functions;
        for (const std::string& f : CheckAllocation(coke)) ADD_FAILURE() << f << "\n" << sample;
      };
      RunPass(o, sample);
    }
  }
  EXPECT_GE(functions, 6);
}

// Runs `tree` with allocation on and off, in near and far code; every
// settled function is judged by the checker, and each run must judge
// `functions` of them.
void ExpectCheckedInEveryMode(const std::string& tree, int functions, const std::string& what) {
  for (bool regalo : {true, false})
    for (bool far : {false, true}) {
      Options o;
      o.regaloDefault = regalo;
      o.farCode = far;
      int judged = 0;
      o.afterAllocation = [&](const Coke& coke) {
        if (Unsettled(coke)) return;
        ++judged;
        for (const std::string& f : CheckAllocation(coke)) ADD_FAILURE() << what << ": " << f;
      };
      EXPECT_EQ(RunPass(o, tree).status, 0) << what;
      EXPECT_EQ(judged, functions) << what;
    }
}

// The far pointer functions: the routines' fixed registers, old values
// held across the call next to an address register.
TEST(RegisterAllocation, FarPointerArithmeticPassesTheChecker) {
  for (const gen86test::FarPointerCase& c : gen86test::kFarPointerCases)
    ExpectCheckedInEveryMode(gen86test::FarPointerFile(c), 1, c.name);
}

// Floating values in far data: far addresses held across the loads,
// stores and calls of the floating routines, ES and SI set for each.
TEST(RegisterAllocation, FarFloatingValuesPassTheChecker) {
  ExpectCheckedInEveryMode(gen86test::FarFloatTrees(), 2, "far floating values");
}

// Random code lists: straight lines, diamonds and loops over a few
// values with mixed register masks (any, byte registers, AX only, ES).
void RandomCodeList(unsigned seed, std::vector<Block>& blocks, std::vector<Variable>& vars) {
  const std::uint8_t kMasks[] = {0x7F, 0x7F, 0x7F, 0x0F, 0x01, 0x02, 0x40 | 0x01, 0x34};
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  vars.assign(4 + pick(8), Variable{});
  for (std::size_t i = 0; i < vars.size(); ++i) {
    vars[i].number = -static_cast<int>(i) - 1;
    vars[i].allowed = kMasks[pick(8)];
  }
  const int nb = 2 + pick(5);
  blocks.assign(nb, Block{});
  for (int b = 0; b < nb; ++b) {
    blocks[b].id = b;
    for (int k = pick(6); k >= 0; --k) {
      CodeEntry e;
      int a = pick(static_cast<int>(vars.size())), c = pick(static_cast<int>(vars.size()));
      switch (pick(4)) {
        case 0: e.marks = {{MarkKind::kDef, a, 0}}; break;
        case 1: e.marks = {{MarkKind::kUse, a, 0}, {MarkKind::kUseDef, c, 0}}; break;
        case 2: e.marks = {{MarkKind::kCopy, a, c}}; break;
        default: e.marks = {{MarkKind::kUse, a, 0}, {MarkKind::kDef, c, 0}}; break;
      }
      blocks[b].entries.push_back(e);
    }
    if (b + 1 < nb) blocks[b].fallThrough = b + 1;
    if (b > 0 && pick(3) == 0) blocks[b].successors.push_back(pick(b + 1));  // a loop
    if (b + 2 < nb && pick(3) == 0) blocks[b].successors.push_back(b + 2);   // a diamond
  }
}

TEST(RegisterAllocation, RandomCodeListsPassTheChecker) {
  int coloured = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::vector<Block> blocks;
    std::vector<Variable> vars;
    RandomCodeList(seed, blocks, vars);
    TreeInput in("");
    Arena arena;
    TokenReader tokens(in, arena);
    Coke coke(in, tokens);
    coke.LoadCodeList(blocks, vars);
    try {
      AllocateRegisters(coke);
    } catch (const GenFatal&) {
      continue;  // "gen error (spill)": no colouring to judge
    }
    ++coloured;
    for (const std::string& f : CheckAllocation(coke))
      ADD_FAILURE() << "seed " << seed << ": " << f << "\n" << ColouredList(coke);
  }
  EXPECT_GT(coloured, 150);
}

// The checker itself finds a wrong colouring.
TEST(RegisterAllocation, CheckerFindsTwoLiveValuesInOneRegister) {
  std::vector<Variable> vars(2);
  vars[0].number = -1;
  vars[1].number = -2;
  std::vector<Block> blocks(1);
  blocks[0].entries = {CodeEntry{{{MarkKind::kDef, 0, 0}}, "", false},
                       CodeEntry{{{MarkKind::kDef, 1, 0}}, "", false},
                       CodeEntry{{{MarkKind::kUse, 0, 0}, {MarkKind::kUse, 1, 0}}, "", false}};
  TreeInput in("");
  Arena arena;
  TokenReader tokens(in, arena);
  Coke coke(in, tokens);
  vars[0].colour = vars[1].colour = 1;
  coke.LoadCodeList(blocks, vars);
  EXPECT_FALSE(CheckAllocation(coke).empty());
  AllocateRegisters(coke);
  EXPECT_TRUE(CheckAllocation(coke).empty());
  EXPECT_NE(coke.variables()[0].colour, coke.variables()[1].colour);
  // the lowest registers, nothing pushed
  EXPECT_EQ(coke.variables()[0].colour + coke.variables()[1].colour, 1);
}

}  // namespace
}  // namespace gen86

namespace gen86 {
namespace {

// Trace C: one line per ring as it is coloured (its members, "*" for a
// spill, the free registers with the chosen one in brackets, "->" and the
// neighbouring rings), for every iteration of coalescing and colouring.
// Nine values live at once: some source variables are spilled on the
// first pass, none on the pass that keeps them in memory.
TEST(RegisterAllocation, TraceCShowsEveryRingAndItsChoice) {
  std::string tree = "Xf F N I\nd #1 I\n{\n";
  std::string sum = "' #2 I";
  for (int v = 2; v <= 10; ++v) {
    tree += "d #" + std::to_string(v) + " I\n: ' #" + std::to_string(v) + " I + ' #1 I #" +
            std::to_string(v) + "\n";
    if (v > 2) sum = "+ " + sum + " ' #" + std::to_string(v) + " I";
  }
  tree += "v I " + sum + "\n}\n";
  Options o;
  o.trace = 1u << ('C' - 'A');
  PassResult r = RunPass(o, tree);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::regex line(
      "^((w|t)[0-9]+ )+:\\t(\\* |\\$)?((\\[[A-Z]{2}\\] |[A-Z]{2} ))*->( (w|t)[0-9]+)*$");
  std::istringstream in(r.text);
  std::string l;
  int rings = 0, spills = 0, chosen = 0;
  while (std::getline(in, l)) {
    if (l.find(":\t") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++rings;
    spills += l.find(":\t* ") != std::string::npos;
    chosen += l.find('[') != std::string::npos;
    EXPECT_NE(l.find('[') != std::string::npos, l.find(":\t* ") != std::string::npos) << l;
  }
  EXPECT_GT(spills, 0);
  EXPECT_GT(chosen, 9);
  EXPECT_EQ(rings, spills + chosen);
}

}  // namespace
}  // namespace gen86

namespace gen86 {
namespace {

// A code list in a few words: blocks split by '|', entries by ',', each
// entry a list of marks: "d3" defines variable 3, "u3" uses it, "x3" both,
// "c1>2" copies 1 to 2, "+1"/"-1" a stack adjust, "=" makes it a line
// without an instruction (a register parameter's arrival). Each block
// falls through to the next.
std::vector<Block> CodeList(const std::string& text) {
  std::vector<Block> blocks(1);
  std::string entry;
  auto flushEntry = [&] {
    std::istringstream in(entry);
    CodeEntry e;
    e.text = "\tX";  // an instruction (an entry without one is a parameter's arrival)
    for (std::string w; in >> w;) {
      const int v = std::atoi(w.c_str() + 1);
      switch (w[0]) {
        case '=': e.text.clear(); break;
        case 'd': e.marks.push_back({MarkKind::kDef, v, 0}); break;
        case 'u': e.marks.push_back({MarkKind::kUse, v, 0}); break;
        case 'x': e.marks.push_back({MarkKind::kUseDef, v, 0}); break;
        case 'c':
          e.marks.push_back({MarkKind::kCopy, v, std::atoi(w.c_str() + w.find('>') + 1)});
          break;
        default:
          e.marks.push_back({MarkKind::kStackAdjust, std::atoi(w.c_str()), 0});
          e.stackAdjust = true;
      }
    }
    if (!e.marks.empty()) blocks.back().entries.push_back(e);
    entry.clear();
  };
  for (char c : text) {
    if (c == ',' || c == '|') flushEntry();
    if (c == '|') blocks.emplace_back();
    if (c != ',' && c != '|') entry.push_back(c);
  }
  flushEntry();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    blocks[b].id = static_cast<int>(b);
    if (b + 1 < blocks.size()) blocks[b].fallThrough = static_cast<int>(b) + 1;
  }
  return blocks;
}

struct Loaded {
  TreeInput in{""};
  Arena arena;
  TokenReader tokens{in, arena};
  Coke coke{in, tokens};
};

int Saves(const Coke& coke) {
  int n = 0;
  for (const Block& b : coke.blocks())
    for (const CodeEntry& e : b.entries) n += InsertedSave(e) > 0;
  return n;
}

// Values that may only take AX (and other masks) live at once: a PUSH/POP
// pair where both sides of the stretch stand at one stack level, a spill
// where they do not.
TEST(RegisterAllocation, PushPopInsertionOrSpill) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> masks;  // per variable; variables are source variables 1, 2, ...
    const char* code;
    int saves;     // PUSH/POP pairs expected
    bool spilled;  // a variable kept in memory
  } cases[] = {
      {"no copies, seven values at most: lowest registers",
       {0x7F, 0x7F, 0x7F, 0x7F},
       "d0,d1,d2,u0 u1 u2 d3,u3",
       0,
       false},
      {"two AX-only values", {0x01, 0x01}, "d0,d1,u1,u0", 1, false},
      {"two AX-only values around a pushed argument", {0x01, 0x01}, "d0,d1 +1,u1 -1,u0", 1, false},
      {"the second value leaves a word on the stack", {0x01, 0x01}, "d0,d1 +1,u1,u0,-1", 0, true},
      {"a third value in BX is not touched", {0x01, 0x01, 0x02}, "d2,d0,d1,u1,u0,u2", 1, false},
      {"the stretch spans blocks of one nesting", {0x01, 0x01}, "d0|d1|u1|u0", 1, false},
      {"a parameter arrives in the register: it was there before any push",
       {0x01, 0x02, 0x02, 0x04},
       "= d0,c0>1,= d2,c2>3,u1 u3",
       0,
       true},
  };
  for (const Case& c : cases) {
    std::vector<Variable> vars(c.masks.size());
    for (std::size_t i = 0; i < vars.size(); ++i) {
      vars[i].number = static_cast<int>(i) + 1;
      vars[i].allowed = c.masks[i];
    }
    Loaded l;
    l.coke.LoadCodeList(CodeList(c.code), vars);
    AllocationResult r = AllocateRegisters(l.coke);
    EXPECT_EQ(!r.toMemory.empty(), c.spilled) << c.name;
    EXPECT_EQ(Saves(l.coke), c.saves) << c.name << "\n" << l.coke.DumpCodeList();
    if (c.spilled) continue;
    for (const std::string& f : CheckAllocation(l.coke)) ADD_FAILURE() << c.name << ": " << f;
    if (c.saves == 0) {
      for (const Variable& v : l.coke.variables()) EXPECT_LT(v.colour, 3) << c.name;
    }
  }
}

// Two AX-only values about a loop: the bracket holds the whole loop
// where the loop does not read the saved value, and never a loop that
// reads it before the other value is made (the next pass would read
// that one).
TEST(RegisterAllocation, PushPopAroundLoopsPassesTheChecker) {
  struct Case {
    const char* name;
    const char* code;
    std::vector<std::pair<int, int>> jumps;  // block to block
    int saves;                               // PUSH/POP pairs, -1: a spill
  } cases[] = {
      {"a self loop that does not read the value", "d0,u0|d1,u1|u0", {{1, 1}}, 1},
      {"a self loop that reads it, the other value made after the loop",
       "d0,u0|u0|d1,u1|u0",
       {{1, 1}},
       1},
      {"a self loop that reads it, then makes the other value", "d0,u0|u0,d1,u1|u0", {{1, 1}}, -1},
      {"a loop whose last block reads it, then makes the other value",
       "d0,u0|x2|u0,d1,u1|u0 u2",
       {{2, 1}},
       -1},
  };
  for (const Case& c : cases) {
    std::vector<Variable> vars(3);
    for (int i = 0; i < 3; ++i)
      vars[i] = {i + 1, static_cast<std::uint8_t>(i < 2 ? 0x01 : 0x7F), kUncoloured};
    std::vector<Block> blocks = CodeList(c.code);
    for (auto [from, to] : c.jumps) blocks[from].successors.push_back(to);
    Loaded l;
    l.coke.LoadCodeList(blocks, vars);
    AllocationResult r = AllocateRegisters(l.coke);
    EXPECT_EQ(!r.toMemory.empty(), c.saves < 0) << c.name << "\n" << l.coke.DumpCodeList();
    if (c.saves < 0) continue;
    EXPECT_EQ(Saves(l.coke), c.saves) << c.name << "\n" << l.coke.DumpCodeList();
    for (const std::string& f : CheckAllocation(l.coke))
      ADD_FAILURE() << c.name << ": " << f << "\n" << ColouredList(l.coke);
  }
}

// A temporary that can neither be coloured nor bracketed stops the pass.
TEST(RegisterAllocation, UncolourableTemporaryIsAGenError) {
  std::vector<Variable> vars(2);
  for (int i = 0; i < 2; ++i) vars[i] = {-(i + 1), 0x01, kUncoloured};
  Loaded l;
  l.coke.LoadCodeList(CodeList("d0,d1 +1,u1,u0,-1"), vars);
  Diag() = Diagnostics();
  EXPECT_THROW(AllocateRegisters(l.coke), GenFatal);
}

// Once every variable is in memory, the same temporary gets a word of the
// frame instead: stored after its definition, loaded before its use, each
// through a temporary of its own that lives over one entry and keeps the
// mask (AX); the frame grows by that word and BP frames it.
TEST(RegisterAllocation, UncolourableTemporaryIsSpilledToTheFrame) {
  std::vector<Variable> vars(2);
  for (int i = 0; i < 2; ++i) vars[i] = {-(i + 1), 0x01, kUncoloured};
  Loaded l;
  l.coke.LoadCodeList(CodeList("d0,d1 +1,u1,u0,-1"), vars);
  l.coke.function().frameSize = -3;  // a char of the function's own
  Diag() = Diagnostics();
  const AllocationResult r = AllocateRegisters(l.coke, {}, nullptr, nullptr, true);
  EXPECT_TRUE(r.settled);
  EXPECT_FALSE(r.temporariesSpilled);
  for (const std::string& f : CheckAllocation(l.coke)) ADD_FAILURE() << f;
  EXPECT_EQ(l.coke.function().frameSize, -6);
  EXPECT_TRUE(l.coke.function().bpNeeded);
  const std::string code = ColouredList(l.coke);
  int stores = 0, loads = 0;
  for (const CodeEntry& e : l.coke.blocks()[0].entries) {
    stores += e.text.find("[BP-6],") != std::string::npos && e.marks[0].kind == MarkKind::kUse;
    loads += e.text.find(",[BP-6]") != std::string::npos && e.marks[0].kind == MarkKind::kDef;
  }
  EXPECT_EQ(stores, 1) << code;
  EXPECT_EQ(loads, 1) << code;
  for (const Variable& v : l.coke.variables()) EXPECT_EQ(v.colour, 0) << code;
}

// Random code lists that the allocator refuses: with spilling to the
// frame most are coloured, and every colouring passes the checker.
TEST(RegisterAllocation, SpillingToTheFrameColoursRandomListsRight) {
  int refused = 0, coloured = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::vector<Block> blocks;
    std::vector<Variable> vars;
    RandomCodeList(seed, blocks, vars);
    // Instructions of some kind: an entry without text would be read as
    // a register parameter's arrival.
    for (Block& b : blocks)
      for (CodeEntry& e : b.entries) e.text = "\tOP";
    Loaded l;
    l.coke.LoadCodeList(blocks, vars);
    try {
      AllocateRegisters(l.coke);
      continue;
    } catch (const GenFatal&) {
      ++refused;
    }
    Loaded again;
    again.coke.LoadCodeList(blocks, vars);
    try {
      AllocateRegisters(again.coke, {}, nullptr, nullptr, true);
    } catch (const GenFatal&) {
      continue;  // one entry names more fixed registers than there are
    }
    ++coloured;
    for (const std::string& f : CheckAllocation(again.coke))
      ADD_FAILURE() << "seed " << seed << ": " << f << "\n" << ColouredList(again.coke);
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(coloured, refused / 2);
}

// The checker sees a POP put back before the value it saves was
// overwritten and then read, and a POP with no PUSH of its own.
TEST(RegisterAllocation, CheckerFindsMisplacedSaves) {
  std::vector<Variable> vars(2);
  for (int i = 0; i < 2; ++i) vars[i] = {-(i + 1), 0x01, kUncoloured};
  Loaded l;
  l.coke.LoadCodeList(CodeList("d0,d1,u1,u0"), vars);
  AllocateRegisters(l.coke);
  ASSERT_TRUE(CheckAllocation(l.coke).empty());
  auto& entries = l.coke.mutableBlocks()[0].entries;
  const auto pop = std::find_if(entries.begin(), entries.end(),
                                [](const CodeEntry& e) { return InsertedSave(e) < 0; });
  ASSERT_NE(pop, entries.end());
  const CodeEntry saved = *pop;
  entries.erase(pop);
  {
    auto wrong = entries;
    wrong.insert(wrong.begin() + 2, saved);  // right after the PUSH: the value is lost
    l.coke.mutableBlocks()[0].entries = wrong;
    EXPECT_FALSE(CheckAllocation(l.coke).empty());
  }
  {
    auto wrong = entries;
    wrong.insert(wrong.begin(), saved);  // before anything was pushed
    l.coke.mutableBlocks()[0].entries = wrong;
    EXPECT_FALSE(CheckAllocation(l.coke).empty());
  }
}

// A random code list in which every value is defined before it is read,
// with many single-register values, balanced stack adjusts, loops and
// diamonds, of up to `maxBlocks` blocks; with `locals`, each block has as
// many values of its own besides, defined and read within it.
void RandomListWithSaves(unsigned seed, int maxBlocks, std::vector<Block>& blocks,
                         std::vector<Variable>& vars, int locals = 0) {
  const std::uint8_t kMasks[] = {0x01, 0x01, 0x02, 0x03, 0x0F, 0x7F, 0x41, 0x30};
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int nv = 3 + pick(6);
  vars.assign(nv, Variable{});
  for (int i = 0; i < nv; ++i) vars[i] = {-(i + 1), kMasks[pick(8)], kUncoloured};
  const int nb = 1 + pick(maxBlocks);
  blocks.assign(nb, Block{});
  for (int i = 0; i < nv; ++i)
    blocks[0].entries.push_back(CodeEntry{{{MarkKind::kDef, i, 0}}, "\tX", false});
  for (int b = 0; b < nb; ++b) {
    blocks[b].id = b;
    int depth = 0;
    for (int k = 2 + pick(6); k >= 0; --k) {
      CodeEntry e;
      e.text = "\tX";
      const int a = pick(nv), c = pick(nv);
      switch (pick(5)) {
        case 0: e.marks = {{MarkKind::kUse, a, 0}, {MarkKind::kDef, c, 0}}; break;
        case 1: e.marks = {{MarkKind::kUse, a, 0}, {MarkKind::kUseDef, c, 0}}; break;
        case 2: e.marks = {{MarkKind::kCopy, a, c}}; break;
        case 3: e.marks = {{MarkKind::kDef, a, 0}}; break;
        default: e.marks = {{MarkKind::kUse, a, 0}}; break;
      }
      if (pick(4) == 0) {
        e.marks.push_back({MarkKind::kStackAdjust, 1, 0});
        ++depth;
      } else if (depth > 0 && pick(2) == 0) {
        e.marks.push_back({MarkKind::kStackAdjust, -depth, 0});
        depth = 0;
      }
      blocks[b].entries.push_back(e);
    }
    auto& entries = blocks[b].entries;
    for (int j = 0; j < locals; ++j) {
      const int v = static_cast<int>(vars.size());
      vars.push_back({-(v + 1), kMasks[pick(8)], kUncoloured});
      const int from = pick(static_cast<int>(entries.size()));
      const int to = from + 1 + pick(static_cast<int>(entries.size()) - from);
      entries.insert(entries.begin() + to, CodeEntry{{{MarkKind::kUse, v, 0}}, "\tX", false});
      entries.insert(entries.begin() + from, CodeEntry{{{MarkKind::kDef, v, 0}}, "\tX", false});
    }
    if (depth > 0)
      blocks[b].entries.push_back(CodeEntry{{{MarkKind::kStackAdjust, -depth, 0}}, "", true});
    CodeEntry reads;
    reads.text = "\tX";
    for (int i = 0; i < nv; ++i)
      if (pick(3) == 0) reads.marks.push_back({MarkKind::kUse, i, 0});
    if (!reads.marks.empty()) blocks[b].entries.push_back(reads);
    if (b + 1 < nb) blocks[b].fallThrough = b + 1;
    if (b > 0 && pick(3) == 0) blocks[b].successors.push_back(pick(b + 1));  // a loop
    if (b + 2 < nb && pick(3) == 0) blocks[b].successors.push_back(b + 2);   // a diamond
  }
}

// Whatever the allocator saves with PUSH and POP in random code lists
// passes the checker.
TEST(RegisterAllocation, RandomCodeListsWithSavesPassTheChecker) {
  int coloured = 0, saves = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::vector<Block> blocks;
    std::vector<Variable> vars;
    RandomListWithSaves(seed, 5, blocks, vars);
    Loaded l;
    l.coke.LoadCodeList(blocks, vars);
    try {
      AllocateRegisters(l.coke);
    } catch (const GenFatal&) {
      continue;
    }
    ++coloured;
    saves += Saves(l.coke);
    for (const std::string& f : CheckAllocation(l.coke))
      ADD_FAILURE() << "seed " << seed << ": " << f << "\n" << ColouredList(l.coke);
  }
  EXPECT_GT(coloured, 100);
  EXPECT_GT(saves, 20);
}

// Push/pop insertion with trace U steps through every entry of the code
// list; without a trace it passes over the stretches where a ring is
// neither named nor live. Both find the same saves and colours, on short
// lists and on long ones with many such stretches.
TEST(RegisterAllocation, SavesAreTheSameWithAndWithoutTraceU) {
  int saves = 0;
  for (auto [maxBlocks, locals] : {std::pair{5, 0}, {24, 0}, {24, 2}}) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
      std::vector<Block> blocks;
      std::vector<Variable> vars;
      RandomListWithSaves(seed, maxBlocks, blocks, vars, locals);
      std::string plain, traced, trace;
      for (bool withTrace : {false, true}) {
        Loaded l;
        l.coke.LoadCodeList(blocks, vars);
        StringSink su(trace);
        AllocationTraces t;
        if (withTrace) t.u = &su;
        std::string& out = withTrace ? traced : plain;
        try {
          AllocateRegisters(l.coke, t);
          out = ColouredList(l.coke);
          if (!withTrace) saves += Saves(l.coke);
        } catch (const GenFatal& e) {
          out = std::string("gen error: ") + e.what();
        }
      }
      EXPECT_EQ(plain, traced) << "seed " << seed << ", up to " << maxBlocks << " blocks, "
                               << locals << " values of their own";
    }
  }
  EXPECT_GT(saves, 20);
}

// Traces U (push/pop insertion), W (webs), L (live analysis) and R (webs,
// interference graph and program) in their forms.
TEST(RegisterAllocation, TracesOfWebsLivenessAndSaves) {
  {
    std::vector<Variable> vars(2);
    for (int i = 0; i < 2; ++i) vars[i] = {-(i + 1), 0x01, kUncoloured};
    Loaded l;
    l.coke.LoadCodeList(CodeList("d0,d1,u1,u0"), vars);
    std::string u, c;
    StringSink su(u), sc(c);
    AllocationTraces t;
    t.u = &su;
    t.c = &sc;
    AllocateRegisters(l.coke, t);
    const std::regex line(
        "^\\[inspupo\\] (enter|pus\\[[0-9]+\\] = [0-9]+|pus\\[[0-9]+-\\] killed|lev = -?[0-9]+)$");
    std::istringstream in(u);
    int lines = 0;
    for (std::string s; std::getline(in, s); ++lines) EXPECT_TRUE(std::regex_match(s, line)) << s;
    EXPECT_GT(lines, 2);
    EXPECT_NE(u.find("[inspupo] enter\n"), std::string::npos);
    EXPECT_NE(u.find("[inspupo] lev = "), std::string::npos);
    EXPECT_NE(c.find(":\t$[AX] ->"), std::string::npos) << c;  // the colour came from a bracket
  }
  // v2 holds three values one after the other (the parameter, which is
  // never read, and two sums): three webs.
  const char* tree =
      "Xf F N I\nd #1 I\nd #2 I\n{\n: ' #2 I + ' #1 I #3\n: ' #1 I + ' #2 I ' #1 I\n"
      ": ' #2 I + ' #1 I #4\nv I + ' #2 I ' #1 I\n}\n";
  Options o;
  o.trace = 1u << ('W' - 'A') | 1u << ('L' - 'A') | 1u << ('R' - 'A');
  PassResult r = RunPass(o, tree);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::regex rename("rename v2 to w[0-9]+\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(r.text.begin(), r.text.end(), rename),
                          std::sregex_iterator()),
            3)
      << r.text;
  for (const char* s : {"\n-----live ana pass #1\n", "\n\nVariables versus Webs:\n",
                        "\n\nInterference Graph:\n", "\nProgram:\n", " : E2\n", "@0: (0)  <"})
    EXPECT_NE(r.text.find(s), std::string::npos) << s << "\n" << r.text;
}

}  // namespace
}  // namespace gen86

namespace gen86 {
namespace {

// Nine values live at once, one of them a variable that later holds a
// loop's sum: the ranges keep the statements of the webs that got no
// register in memory (trace M) while the variable's later web keeps its
// register, and the body settles.
TEST(RegisterAllocation, RangesKeepPartOfAVariableInMemory) {
  const std::string tree =
      "+Xq F N I\nd #1 I\n{\nd #2 I\nd #3 I\nd #4 I\nd #5 I\nd #6 I\nd #7 I\nd #8 I\nd #9 I\n"
      "d #10 I\nd #11 I\n: ' #2 I * ' #1 I #3\n: ' #4 I + ' #1 I #1\n: ' #5 I * ' #1 I #5\n"
      ": ' #6 I - ' #1 I #2\n: ' #7 I ^ ' #1 I #3\n: ' #8 I | ' #1 I #4\n: ' #9 I & ' #1 I #6\n"
      ": ' #10 I + ' #1 I #9\nc + ' #4 I ' #5 I\nc + ' #5 I ' #6 I\nc + ' #6 I ' #7 I\n"
      "c + ' #7 I ' #8 I\nc + ' #8 I ' #9 I\nc + ' #9 I ' #10 I\nc + ' #10 I ' #4 I\n"
      ": ' #11 I + + + + + + + ' #2 I ' #4 I ' #5 I ' #6 I ' #7 I ' #8 I ' #9 I ' #10 I\n"
      ": ' #4 I * ' #11 I #2\n: ' #3 I #0\nb #1\nj #3 ! [ ' #3 I #5\nc + ' #4 I * ' #3 I #3\n"
      "b #2\np + ' #3 I #1\ngJ 1\nb #3\nv I + ' #4 I ' #2 I\n}\n";
  Options o;
  o.trace = 1u << ('M' - 'A');
  int passes = 0;
  std::set<int> inRegisters;  // of the last pass
  o.afterAllocation = [&](const Coke& coke) {
    ++passes;
    if (Unsettled(coke)) return;
    for (const std::string& f : CheckAllocation(coke)) ADD_FAILURE() << f;
    inRegisters.clear();
    for (const Block& b : coke.blocks())
      for (const CodeEntry& e : b.entries)
        for (const Mark& m : e.marks)
          if (m.kind != MarkKind::kStackAdjust && coke.variables()[m.a].number > 0)
            inRegisters.insert(coke.variables()[m.a].number);
  };
  PassResult r = RunPass(o, tree);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_GE(passes, 2);
  EXPECT_LE(passes, 5);
  const std::size_t last = r.text.rfind("Varnum\n");
  ASSERT_NE(last, std::string::npos) << r.text;
  std::set<int> inMemory;
  std::istringstream in(r.text.substr(last + 7));
  const std::regex record("^E([0-9]+) ([<>])([0-9]+)$");
  std::smatch s;
  for (std::string l; std::getline(in, l) && std::regex_match(l, s, record);)
    if (s[2] == "<") inMemory.insert(std::stoi(s[1]));
  std::vector<int> partly;
  std::set_intersection(inMemory.begin(), inMemory.end(), inRegisters.begin(), inRegisters.end(),
                        std::back_inserter(partly));
  EXPECT_FALSE(partly.empty()) << r.text;
}

}  // namespace
}  // namespace gen86
