// The tree parser over a small test grammar (tests/test.grammar) and the
// grammar generator's checks.
#include "yoke.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "coke.h"
#include "diag.h"
#include "extended.h"
#include "fold.h"
#include "test_support.h"

namespace gen86 {
extern const GrammarTables kTestGrammar;
namespace {

// The test grammar's actions: 1 takes operand 1's value, 4 folds a sum,
// 34 turns an integer constant into a floating one, 9 replaces the value.
class TestHooks : public RuleHooks {
 public:
  bool Predicate(int n, Alt&, Yoke&) override { return n == 0; }
  bool Action(int n, Alt& c, Yoke&, std::uint32_t* replaced) override {
    ++actions;
    switch (n) {
      case 1:
        if (c.nops) {
          c.value = c.ops[0]->value;
          c.constant = c.ops[0]->constant;
        }
        break;
      case 4: c.value = FoldInteger(FoldOp::kAdd, c.ops[0]->value, c.ops[1]->value, nullptr); break;
      case 34: c.constant = ExtendedFromInt(static_cast<std::int32_t>(c.value)); break;
      case 9: *replaced = 77; return true;
      default: break;
    }
    return false;
  }
  int actions = 0;
};

struct Parsed {
  Alt* cover;
  std::string trace;
};

class YokeTest : public ::testing::Test {
 protected:
  Alt* Parse(const std::string& tree, std::string* trace = nullptr) {
    input_ = std::make_unique<TreeInput>(tree);
    tokens_ = std::make_unique<TokenReader>(*input_, arena_);
    yoke_ = std::make_unique<Yoke>(kTestGrammar, hooks_, *tokens_, arena_);
    std::string t;
    StringSink sink(t);
    if (trace) yoke_->SetTrace(&sink);
    Alt* a = yoke_->Parse();
    if (trace) *trace = t;
    return a;
  }
  std::string Cover(const Alt* a) {
    std::string s;
    StringSink sink(s);
    yoke_->PrintCover(sink, a);
    return s;
  }
  std::string Names(const Alt* a) {
    std::string s = yoke_->NtName(a->nt);
    if (a->nops) {
      s += "(";
      for (int i = 0; i < a->nops; ++i) s += (i ? " " : "") + Names(a->ops[i]);
      s += ")";
    }
    return s;
  }
  Arena arena_;
  TestHooks hooks_;
  std::unique_ptr<TreeInput> input_;
  std::unique_ptr<TokenReader> tokens_;
  std::unique_ptr<Yoke> yoke_;
};

TEST_F(YokeTest, ConstantsFoldThroughTheConstantRule) {
  Alt* a = Parse("C + #2 + #3 #4");
  EXPECT_EQ(yoke_->NtName(a->nt), "start");
  EXPECT_EQ(a->value, 9u);
  ASSERT_EQ(a->nops, 1);  // the parent sees one constant operand
  EXPECT_EQ(yoke_->NtName(a->ops[0]->nt), "_const");
  EXPECT_EQ(a->ops[0]->value, 9u);
  a = Parse("I #300");
  EXPECT_EQ(Names(a), "start(_sconst(_const))");
  EXPECT_EQ(a->value, 300u);
  EXPECT_EQ(a->cost, 2);
}

TEST_F(YokeTest, ChainRuleConvertsIntegerToFloating) {
  Alt* a = Parse("F #3");
  EXPECT_EQ(Names(a), "start(_fconst(_const))");
  EXPECT_EQ(a->cost, 2);  // the rule's 1 plus the chain rule's 1
  EXPECT_EQ(ExtendedToInt(a->constant), 3);
}

TEST_F(YokeTest, ReassociationGathersConstants) {
  // + c1 (+ x c2) becomes + (+ c1 c2) x: the constants fold together.
  std::string trace;
  Alt* a = Parse("; + #5 + x #7", &trace);
  EXPECT_EQ(Names(a), "start(_wopr(_rw(_rw _wopr(_const(_const _const)))))") << trace;
  EXPECT_EQ(a->ops[0]->ops[0]->ops[1]->value, 12u);
  // the folded constant reached the add as one operand
  EXPECT_NE(trace.find("reduce by   _const : '+' _ _"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[parse] _ : '+' _ '+' _ _\n"), std::string::npos) << trace;
}

TEST_F(YokeTest, ParentChoosesByCostPlusChainCost) {
  // 'm' is a memory word; as _wopr it costs 0, as a register 2.
  Alt* a = Parse("; + x m");
  EXPECT_EQ(Names(a), "start(_wopr(_rw(_rw _wopr(_mw))))");
  EXPECT_EQ(a->cost, 2);  // 1 for x, 1 for the add, 0 for the memory operand
  // Equal totals: the newer alternative (_rwy, second in the grammar) wins.
  a = Parse("! k");
  EXPECT_EQ(Names(a), "start(_wrm(_rwy))");
}

TEST_F(YokeTest, CommutativeRuleTriesSwappedOperands) {
  // '=' wants a register first; with the memory word first it matches
  // only with the operands swapped (or through the register chain).
  Alt* a = Parse("j = m x");
  EXPECT_EQ(a->cost, 3);  // compare 2 + x 1; m stays a memory operand
  EXPECT_EQ(Names(a), "start(_bool(_rw _wopr(_mw)))");
  a = Parse("j < m x");  // not commutative: m must be loaded
  EXPECT_EQ(a->cost, 2 + 2 + 1);
}

TEST_F(YokeTest, StopBitEndsTheRulesOfTheState) {
  std::string trace;
  Parse("; - x x", &trace);
  EXPECT_NE(trace.find("reduce by   _rw : '-' _ _"), std::string::npos);
  EXPECT_EQ(trace.find("reduce by   _rw : '-' _ _\n[parse] 0"), std::string::npos);
  int count = 0;
  for (std::size_t p = trace.find("reduce by   _rw : '-'"); p != std::string::npos;
       p = trace.find("reduce by   _rw : '-'", p + 1))
    ++count;
  EXPECT_EQ(count, 1) << trace;
}

TEST_F(YokeTest, AssignmentAndReplacedValue) {
  Alt* a = Parse(", : e y");
  EXPECT_EQ(Names(a), "start(_ew(_ew _rwy))");
  EXPECT_THROW(Parse("p q"),
               GenFatal);  // the slot holds a value, no alternative for the start rule
}

TEST_F(YokeTest, UnmatchedStreamsAreGenErrors) {
  for (const char* bad : {"+ #1", "Q", "C x", "< x", ". x x x x"}) {
    try {
      Parse(bad);
      ADD_FAILURE() << bad;
    } catch (const GenFatal& f) {
      EXPECT_STREQ(f.what(), "gen error (no match)") << bad;
    }
  }
  Alt* five = Parse(". x x x x x");
  EXPECT_EQ(five->nops, 5);
}

TEST_F(YokeTest, ChainCosts) {
  Parse("C #1");
  auto nt = [&](const char* name) {
    for (int i = 0; i < kTestGrammar.nonterminalCount; ++i)
      if (yoke_->NtName(i) == name) return i;
    return -1;
  };
  EXPECT_EQ(yoke_->ChainCost(nt("_const"), nt("_fconst")), 1);
  EXPECT_EQ(yoke_->ChainCost(nt("_mw"), nt("_wopr")), 0);
  EXPECT_EQ(yoke_->ChainCost(nt("_mw"), nt("_rw")), 2);
  EXPECT_EQ(yoke_->ChainCost(nt("_rw"), nt("_mw")), kUnreachable);
  EXPECT_EQ(yoke_->ChainCost(nt("_rw"), kSymAny), 0);
}

TEST_F(YokeTest, TraceOfTheCover) {
  Alt* a = Parse("; + x m");
  EXPECT_EQ(Cover(a),
            "start > $2 b:0/_______ u:0/_______\n"
            " | _wopr > $2 b:0/_______ u:0/_______\n"
            " |  | _rw > $2 b:0/_______ u:0/_______\n"
            " |  |  | _rw > $1 b:0/_______ u:0/_______\n"
            " |  |  | _wopr > $0 b:0/_______ u:0/_______\n"
            " |  |  |  | _mw > $0 b:0/_______ u:0/_______\n");
}

// A tree parsed over the test grammar with the code generator's own
// predicates and actions (Coke); the trace P goes to `trace`.
class WithCodeActions {
 public:
  WithCodeActions(const char* tree, std::string* trace)
      : input_(tree),
        tokens_(input_, arena_),
        coke_(input_, tokens_),
        yoke_(kTestGrammar, coke_, tokens_, arena_),
        sink_(*trace) {
    yoke_.SetTrace(&sink_);
  }
  Alt* Parse() { return yoke_.Parse(); }

 private:
  Arena arena_;
  TreeInput input_;
  TokenReader tokens_;
  Coke coke_;
  Yoke yoke_;
  StringSink sink_;
};

// The operator predicates and the operator-changing rewrite actions are
// the code generator's own (Coke), here over the test grammar's 'o' rules:
// the rule that covered the 'o' tree tells which predicate held, its
// operand 1 which operator it ended with.
TEST(OperatorTokens, PredicatesAndRewriteActionsOfTheCodeTemplates) {
  struct Row {
    const char* tree;
    int predicate;  // of the rule that covered the 'o' tree
    char op;        // operand 1's operator in the cover
  };
  const Row rows[] = {
      {"w o + x #3", 18, '+'},
      {"w o - x #3", 22, '-'},
      {"w o | x #3", 26, '|'},
      {"w o & x #3", 25, '&'},
      {"w o ^ x #3", 25, '^'},
      {"w o l x #16", 27, 'l'},
      {"w o r x #16", 28, 'r'},
      {"w o l x #8", 29, 'l'},
      {"w o r x #8", 30, 'r'},
      {"w o l x #4", 25, 'l'},
      {"w o s x #8", 25, 's'},
      {"w o s x #16", 25, 's'},
      // the rewrites: 0-7 change the operator to - + & | ^ l r s
      {"w o + x 0 #3", 22, '-'},
      {"w o - x 1 #3", 18, '+'},
      {"w o | x 2 #3", 25, '&'},
      {"w o & x 3 #3", 26, '|'},
      {"w o + x 4 #3", 25, '^'},
      {"w o r x 5 #16", 27, 'l'},
      {"w o l x 6 #8", 30, 'r'},
      {"w o l x 7 #8", 25, 's'},
  };
  for (const Row& row : rows) {
    std::string trace;
    WithCodeActions parser(row.tree, &trace);
    Alt* a = nullptr;
    try {
      a = parser.Parse();
    } catch (const GenFatal& f) {
      ADD_FAILURE() << row.tree << ": " << f.what() << "\n" << trace;
      continue;
    }
    ASSERT_TRUE(a && a->nops == 1 && a->ops[0]->nops == 3) << row.tree;
    a = a->ops[0];
    EXPECT_EQ(RuleView::Decode(a->rule).predicate, row.predicate) << row.tree;
    EXPECT_EQ(a->ops[0]->op, row.op) << row.tree;
    const char* count = std::strrchr(row.tree, '#') + 1;
    EXPECT_EQ(a->ops[2]->value, static_cast<std::uint32_t>(std::atoi(count))) << row.tree;
  }
}

// The re-association rewrites that combine two constants into operand 1
// (the sum or the difference), through the code generator's actions.
TEST(OperatorTokens, RewritesCombineTwoConstants) {
  struct Row {
    const char* tree;
    std::uint32_t constant;  // the constant the parent's operand 1 ends with
  };
  const Row rows[] = {
      {"; - #10 + x #3", 7}, {"; - #10 - x #3", 13}, {"; - #1 + x #3", 0xFFFFFFFEu}};
  for (const Row& row : rows) {
    std::string trace;
    WithCodeActions parser(row.tree, &trace);
    Alt* a = parser.Parse();
    // start(_wopr(_rw(_rw(const) x)))
    ASSERT_TRUE(a && a->nops == 1) << row.tree;
    Alt* sub = a->ops[0];
    while (sub->nops == 1) sub = sub->ops[0];
    ASSERT_EQ(sub->nops, 2) << row.tree;
    Alt* k = sub->ops[0];
    while (k->nops == 1) k = k->ops[0];
    EXPECT_EQ(k->value, row.constant) << row.tree;
  }
}

// Runs the grammar generator on dir/g.grammar, writing dir/g.cpp; its
// messages go to `out`, the exit status is returned.
int RunGenerator(const std::string& dir, std::string* out) {
  gen86test::CommandResult r = gen86test::RunCommand(std::string(KIT_BIN_DIR) + "/grammar_gen " +
                                                     dir + "/g.grammar " + dir + "/g.cpp kX");
  *out += r.out;
  return r.status;
}

// The generator refuses faulty grammars, naming the fault.
TEST(GrammarGen, SelfChecksFailOnFaults) {
  const std::string nts = "nonterminals S' start _const _rw _mw _x ;\nrule S' : start cost 0\n";
  struct Case {
    std::string rules;
    const char* message;
  };
  const Case cases[] = {
      {"rule start : '#' act Nothing\n", "rule without a cost"},
      {"rule start : 'a' cost 0 pred NoSuchTest\n", "unknown predicate NoSuchTest"},
      {"rule start : 'a' cost 0 code \"{e:NoSuchAction}\"\n", "unknown emission action"},
      {"rule start : 'a' _rw cost 0\nrule _rw : _mw cost 1\n", "which no rule produces"},
      {"rule start : 'a' _rw cost 0\nrule _rw : 'r' cost 0\nrule _mw : _rw cost 1\nrule _rw : _mw "
       "cost 1\n",
       "chain cycle"},
      {"rule start : 'a' _rw cost 0\nrule _rw : 'r' cost 0\nrule _mw : _rw cost 1\nrule _mw : _rw "
       "cost 2\n",
       "second chain rule"},
      {"rule start : 'a' _rw _rw _rw _rw _rw _rw cost 0\nrule _rw : 'r' cost 0 any\n",
       "more than five operands"},
      {"rule start : 'a' _nope cost 0\n", "unknown nonterminal"},
      {"rule start : 'a' cost 0 code \"{bogus}\"\n", "unknown template directive"},
      {"rule start : 'a' cost 0\nrule _x : 'q' cost 0 any\n", "unreachable"},
  };
  const std::string dir = gen86test::ScratchDir("grammar_faults").string();
  for (const Case& c : cases) {
    std::ofstream(dir + "/g.grammar") << nts << c.rules;
    std::string out;
    int st = RunGenerator(dir, &out);
    EXPECT_EQ(st, 1) << c.rules;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.rules << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/g.cpp"));
  }
}

// The operations that later grammar versions add (other forms of long
// multiply and divide, far pointers as values, struct copies of other
// sizes) fit the production grammar's nonterminals and the generator's
// template language. (The floating operations are in the grammar itself.)
TEST(GrammarGen, TakesTheShapesOfTheLaterOperations) {
  std::ifstream f(KIT_TEST_SOURCE_DIR "/grammar/gen86.grammar");
  std::stringstream grammar;
  grammar << f.rdbuf();
  grammar
      << "rule _dxax : '*' _rl _lopr                   cost 8 comm any temps 2 value "
         "\"{t0}{only:AX},{t1}{only:BX}\" code "
         "\"{all}{PUSH}{sel1}{2}{use}{2}{adj}1\\n{PUSH}{sel0}{2}{adj}1\\n{call}_LMUL##{ud}{1}{def}{"
         "t0}{def}{t1}{adj}-2\\n\"\n"
         "rule _rl : _dxax                             cost 0 any value \"{1}\" code \"{gen1}\"\n"
         "rule _rl : '\\\\' _rl _lopr                    cost 8 any temps 2 value "
         "\"{t0}{only:AX},{t1}{only:BX}\" code "
         "\"{all}{call}_LDIVU##{ud}{1}{def}{t0}{def}{t1}\\n\"\n"
         "rule _rl : '/' _rl _lopr                     cost 8 any temps 2 value "
         "\"{t0}{only:AX},{t1}{only:BX}\" code "
         "\"{all}{call}_LDIVI##{ud}{1}{def}{t0}{def}{t1}\\n\"\n"
         "rule tofarp : 'R' _rw                        cost 1 any temps 1 value \"{1},{t0}\" code "
         "\"{all}{MOVR}{t0},DS{def}{t0}\\n\"\n"
         "rule _rl : tofarp                            cost 0 any value \"{1}\" code \"{gen1}\"\n"
         "rule _rl : '+' 'Q' _rl _rw                   cost 6 any value \"{1}\" code "
         "\"{all}{call}_LPADD##{ud}{1}{use}{2}\\n\"\n"
         "rule _void : ':' '@' 'S' _rw '@' 'S' _rw    cost 5 any code \"{all}{call}_MOVSX##\\n\"\n";
  const std::string dir = gen86test::ScratchDir("grammar_later").string();
  std::ofstream(dir + "/g.grammar") << grammar.str();
  std::string out;
  int st = RunGenerator(dir, &out);
  EXPECT_EQ(st, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(dir + "/g.cpp")) << out;
}

}  // namespace
}  // namespace gen86
