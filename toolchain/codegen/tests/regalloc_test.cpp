// Register allocation judged by an allocation checker of its own: the
// values live at every point are recomputed on the coloured code list
// (registers, not variables), and no register may hold two live values
// where one of them is written. Run over every function of the TREES.md
// samples and over random code lists.
#include "regalloc.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena.h"
#include "diag.h"
#include "input.h"
#include "pass.h"
#include "samples.h"
#include "tokens.h"

namespace gen86 {
namespace {

// Every fault of the colouring of `coke`'s code list, one line each.
std::vector<std::string> CheckAllocation(const Coke& coke) {
  const auto& blocks = coke.blocks();
  const auto& vars = coke.variables();
  std::vector<std::string> faults;
  // Liveness per entry, to a fixed point over the whole function.
  struct Point {
    int block, entry;
  };
  std::vector<Point> points;
  std::vector<std::vector<int>> index(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t e = 0; e < blocks[b].entries.size(); ++e) {
      index[b].push_back(static_cast<int>(points.size()));
      points.push_back({static_cast<int>(b), static_cast<int>(e)});
    }
  auto first_of = [&](int b) -> std::vector<int> {
    // the first entry of block b, or of the blocks it falls into when empty
    std::vector<int> out;
    std::set<int> seen;
    std::vector<int> work{b};
    while (!work.empty()) {
      int x = work.back();
      work.pop_back();
      if (!seen.insert(x).second) continue;
      if (!index[x].empty()) {
        out.push_back(index[x][0]);
        continue;
      }
      for (int s : blocks[x].successors) work.push_back(s);
      if (blocks[x].fall_through >= 0) work.push_back(blocks[x].fall_through);
    }
    return out;
  };
  std::vector<std::vector<int>> succ(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    const Block& blk = blocks[points[p].block];
    if (points[p].entry + 1 < static_cast<int>(blk.entries.size())) {
      succ[p].push_back(static_cast<int>(p) + 1);
    } else {
      for (int s : blk.successors)
        for (int q : first_of(s)) succ[p].push_back(q);
      if (blk.fall_through >= 0)
        for (int q : first_of(blk.fall_through)) succ[p].push_back(q);
    }
  }
  std::vector<std::set<int>> live_in(points.size()), live_out(points.size());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t p = points.size(); p-- > 0;) {
      std::set<int> out;
      for (int q : succ[p]) out.insert(live_in[q].begin(), live_in[q].end());
      const CodeEntry& e = blocks[points[p].block].entries[points[p].entry];
      std::set<int> in = out;
      for (const Mark& m : e.marks)
        if (m.kind == MarkKind::kDef)
          in.erase(m.a);
        else if (m.kind == MarkKind::kCopy)
          in.erase(m.b);
      for (const Mark& m : e.marks)
        if (m.kind == MarkKind::kUse || m.kind == MarkKind::kUseDef || m.kind == MarkKind::kCopy)
          in.insert(m.a);
      if (in != live_in[p] || out != live_out[p]) {
        live_in[p] = in;
        live_out[p] = out;
        changed = true;
      }
    }
  }
  for (std::size_t p = 0; p < points.size(); ++p) {
    const CodeEntry& e = blocks[points[p].block].entries[points[p].entry];
    for (const Mark& m : e.marks) {
      if (m.kind == MarkKind::kStackAdjust) continue;
      int v = m.kind == MarkKind::kCopy ? m.b : m.a;
      int r = vars[v].colour;
      if (r >= kUncoloured) {
        faults.push_back("uncoloured variable " + std::to_string(vars[v].number));
        continue;
      }
      if (!(UsableRegisters(vars[v].allowed) & (1 << r)))
        faults.push_back("variable " + std::to_string(vars[v].number) +
                         " in a register it may not take");
      if (m.kind == MarkKind::kUse) continue;
      // A written register holds no other value that is still needed.
      for (int w : live_out[p])
        if (w != v && vars[w].colour == r && !(m.kind == MarkKind::kCopy && w == m.a))
          faults.push_back("entry " + std::to_string(p) + ": " + kRegisterNames[r] +
                           " written for " + std::to_string(vars[v].number) + " while " +
                           std::to_string(vars[w].number) + " is live in it");
    }
  }
  return faults;
}

TEST(RegisterAllocation, EveryGeneratedFunctionPassesTheChecker) {
  int functions = 0;
  for (const std::string& sample : TreeSamples()) {
    for (bool regalo : {true, false}) {
      Options o;
      o.regalo_default = regalo;
      o.after_allocation = [&](const Coke& coke) {
        ++functions;
        for (const std::string& f : CheckAllocation(coke)) ADD_FAILURE() << f << "\n" << sample;
      };
      RunPass(o, sample);
    }
  }
  EXPECT_GE(functions, 6);
}

// Random code lists: straight lines, diamonds and loops over a few
// values with mixed register masks (any, byte registers, AX only, ES).
TEST(RegisterAllocation, RandomCodeListsPassTheChecker) {
  const std::uint8_t kMasks[] = {0x7F, 0x7F, 0x7F, 0x0F, 0x01, 0x02, 0x40 | 0x01, 0x34};
  int coloured = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Variable> vars(4 + pick(8));
    for (std::size_t i = 0; i < vars.size(); ++i) {
      vars[i].number = -static_cast<int>(i) - 1;
      vars[i].allowed = kMasks[pick(8)];
    }
    const int nb = 2 + pick(5);
    std::vector<Block> blocks(nb);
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
      if (b + 1 < nb) blocks[b].fall_through = b + 1;
      if (b > 0 && pick(3) == 0) blocks[b].successors.push_back(pick(b + 1));  // a loop
      if (b + 2 < nb && pick(3) == 0) blocks[b].successors.push_back(b + 2);   // a diamond
    }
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
      ADD_FAILURE() << "seed " << seed << ": " << f;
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
      "^((v|t)[0-9]+ )+:\\t(\\* )?((\\[[A-Z]{2}\\] |[A-Z]{2} ))*->( (v|t)[0-9]+)*$");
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
