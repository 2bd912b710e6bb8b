// The selected covers and the code list, before register allocation, of
// every function sample of TREES.md, as golden text; and the cheapest
// cover among all covers of small trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "coke.h"
#include "options.h"
#include "pass.h"
#include "samples.h"
#include "yoke.h"

namespace gen86 {
extern const GrammarTables kGen86Grammar;
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Set KIT_REGEN_GOLDEN=1 to rewrite the golden files after a reviewed change.
TEST(CodeList, TreeSamplesGiveTheirCoversAndCode) {
  std::vector<std::string> samples = TreeSamples();
  fs::path dir = fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures" / "codelists";
  int checked = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].find("\nX") == std::string::npos && samples[i].find("\n+X") == std::string::npos)
      continue;
    Options o;
    ASSERT_TRUE(ParseCommandLine({"-g3", "s.t", "s.a86"}, &o));
    o.regaloDefault = true;  // source variables in registers where they fit
    o.keepCodeLists = true;
    PassResult r = RunPass(o, samples[i]);
    std::string got = r.console;
    for (const std::string& c : r.codeLists) got += "----\n" + c;
    fs::path golden = dir / ("sample" + std::to_string(i + 1) + ".txt");
    if (std::getenv("KIT_REGEN_GOLDEN")) {
      fs::create_directories(dir);
      std::ofstream(golden, std::ios::binary) << got;
    }
    EXPECT_EQ(got, ReadText(golden)) << golden;
    ++checked;
  }
  EXPECT_GE(checked, 6);
}

// An independent judge of the cheapest cover: for every token position
// and nonterminal the least cost of covering the subtree there, by trying
// every rule of the grammar's rule area directly and closing over the
// chain rules with their true cheapest paths (no LR automaton, no
// alternatives, no greedy chain walk).
class Enumerator {
 public:
  explicit Enumerator(const std::vector<std::uint8_t>& tokens) : tokens_(tokens) {
    const GrammarTables& g = kGen86Grammar;
    for (std::size_t off = 0; off < g.rulesSize;) {
      RuleView v = RuleView::Decode(g.rules + off);
      rules_.push_back(v);
      const std::uint8_t* p = v.tail;
      if (v.rewrite) {
        while (*p != 255) ++p;
        ++p;
      } else {
        ++p;             // temporaries
        while (*p) ++p;  // value template (or the single 0)
        ++p;
        while (*p) ++p;  // code template
        ++p;
      }
      off = static_cast<std::size_t>(p - g.rules);
    }
  }
  struct Best {
    int cost = kUnreachable;
    std::size_t end = 0;
  };
  Best Cover(std::size_t pos, int want) {
    const std::vector<Best>& all = At(pos);
    if (want == kSymAny) {
      Best b;
      for (const Best& x : all)
        if (x.cost < b.cost) b = x;
      return b;
    }
    return all[want];
  }

 private:
  bool IsChain(const RuleView& v) const {
    if (&v == &rules_[0] || v.rewrite || v.wanted.size() != 1) return false;
    return v.length == 1;
  }
  const std::vector<Best>& At(std::size_t pos) {
    auto it = memo_.find(pos);
    if (it != memo_.end()) return it->second;
    std::vector<Best> best(kGen86Grammar.nonterminalCount);
    for (std::size_t r = 1; r < rules_.size(); ++r) {
      const RuleView& v = rules_[r];
      if (v.rewrite || IsChain(v)) continue;
      // Left-recursive lists (argument lists) are outside this judge's
      // reach and outside its trees.
      if (!handles_[v.base].empty() && handles_[v.base][0] < 0) continue;
      Match(v, pos, best);
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (const RuleView& v : rules_) {
        if (!IsChain(v)) continue;
        const Best& from = best[v.wanted[0]];
        if (from.cost < kUnreachable && from.cost + v.cost < best[v.lhs].cost) {
          best[v.lhs] = {from.cost + v.cost, from.end};
          changed = true;
        }
      }
    }
    return memo_[pos] = best;
  }
  // The rule's handle from `pos`: terminals as they are, operand positions
  // by the cheapest cover of the subtree there.
  void Match(const RuleView& v, std::size_t pos, std::vector<Best>& best) {
    // Terminal and operand positions of the handle are not kept apart in
    // the record; a handle's symbols are its terminals in order with the
    // operands between them. Try each split: a position is an operand
    // when the token there does not equal the next terminal expected.
    Walk(v, v.wanted, 0, 0, pos, v.cost, best, TerminalsOf(v));
    if (v.commutative && v.wanted.size() >= 2) {
      // also with the two topmost operands swapped
      std::vector<std::uint8_t> swapped(v.wanted.begin(), v.wanted.end());
      std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
      Walk(v, swapped, 0, 0, pos, v.cost, best, TerminalsOf(v));
    }
  }
  std::vector<int> TerminalsOf(const RuleView& v) {
    // The handle's terminal symbols are not in the record; take them from
    // the automaton's shifts: recover by replaying the generator's layout
    // is not possible, so the grammar source is read instead.
    return handles_[v.base];
  }
  void Walk(const RuleView& v, std::span<const std::uint8_t> wanted, std::size_t sym,
            std::size_t op, std::size_t pos, int cost, std::vector<Best>& best,
            const std::vector<int>& handle) {
    if (cost >= kUnreachable) return;
    if (sym == handle.size()) {
      if (cost < best[v.lhs].cost) best[v.lhs] = {cost, pos};
      return;
    }
    int h = handle[sym];
    if (h >= 0) {
      if (pos < tokens_.size() && tokens_[pos] == h)
        Walk(v, wanted, sym + 1, op, pos + 1, cost, best, handle);
      return;
    }
    if (op >= wanted.size() || pos >= tokens_.size()) return;
    Best b = Cover(pos, wanted[op]);
    if (b.cost < kUnreachable) Walk(v, wanted, sym + 1, op + 1, b.end, cost + b.cost, best, handle);
  }

 public:
  // Handles from the grammar source: per rule record, its symbols with -1
  // for an operand.
  std::map<const std::uint8_t*, std::vector<int>> handles_;
  std::vector<RuleView> rules_;

 private:
  const std::vector<std::uint8_t>& tokens_;
  std::map<std::size_t, std::vector<Best>> memo_;
};

// Reads the handles of the grammar source in rule order.
std::vector<std::vector<int>> SourceHandles() {
  std::ifstream f(KIT_TEST_SOURCE_DIR "/grammar/gen86.grammar");
  std::vector<std::vector<int>> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("rule ", 0) != 0) continue;
    std::istringstream s(line.substr(line.find(':') + 1));
    std::vector<int> h;
    for (std::string w; s >> w && w != "cost";) {
      if (w[0] == '\'') {
        std::string c = w.substr(1, w.size() - 2);
        h.push_back(static_cast<unsigned char>(c.size() == 2 ? c[1] : c[0]));
      } else {
        h.push_back(-1);
      }
    }
    out.push_back(h);
  }
  return out;
}

TEST(CodeList, ChosenCoverIsTheCheapest) {
  const char* trees[] = {
      ": ' #1 I + ' #2 I #3",
      ": ' #1 I + @ I Gx ' #2 I",
      "j #5 a [ ' #1 I #0 ! = ' #2 I @ I + Gx #2",
      "+ n ' #1 I ~ #3",
      ": @ I + Gy #2 - ' #1 I & ' #2 I #255",
      ": ' #3 I ? < ' #1 I #3 ' #2 I #7",
      "c + @ I Gz ' #1 I",
      "v I | ' #1 I l ' #2 I #3",
      ": ' #4 I / * ' #1 I ' #2 I \\ ' #3 I #5",
      "j #9 o = ' #1 I #0 < @ I ' #2 I #10",
  };
  std::vector<std::vector<int>> handles = SourceHandles();
  for (const char* tree : trees) {
    TreeInput in(tree);
    Arena arena;
    TokenReader tokens(in, arena);
    Coke coke(in, tokens);
    coke.BeginBody("f_", false, false, false);
    Yoke yoke(kGen86Grammar, coke, tokens, arena);
    Alt* cover = yoke.Parse();
    // the token classes of the tree, for the judge
    TreeInput again(tree);
    Arena a2;
    TokenReader t2(again, a2);
    std::vector<std::uint8_t> classes;
    for (Token t = t2.Next(); t.cls != kClassEnd && t.cls != kClassNewline; t = t2.Next())
      classes.push_back(t.cls);
    Enumerator e(classes);
    ASSERT_EQ(e.rules_.size(), handles.size());
    for (std::size_t r = 0; r < handles.size(); ++r) e.handles_[e.rules_[r].base] = handles[r];
    Enumerator::Best best = e.Cover(0, 1 /* start */);
    EXPECT_EQ(best.end, classes.size()) << tree;
    EXPECT_EQ(cover->cost, best.cost) << tree;
  }
}

}  // namespace
}  // namespace gen86
