// bindr's map, structure and nest-level files as the debugger loads them:
// a tas86 -g module with a function, an automatic, a global, a structure
// and nested line markers, linked and read back through debugger_core.
#include <gtest/gtest.h>

#include "fend_support.h"
#include "outside_harness.h"
#include "platform/base/prompts.h"
#include "symbols.h"
#include "watches.h"

namespace outsidetest {
namespace {

struct Events : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

TEST(BindrForDebugger, MapDbgAndLinLoad) {
  TempDir d;
  d.Write("m.a86",
          "CGROUP\tGROUP\tTEXT\n"
          "DGROUP\tGROUP\tDATA\n"
          "TEXT\tCSEG\n"
          "%3 \"pm.c\" 0\n"
          "_main::\n"
          "\tpush\tbp\n"
          "%4 1\n"
          "\tmov\tbp,sp\n"
          "%5 2\n"
          "\tpop\tbp\n"
          "\tret\n"
          "\t.DEBUG\t\"@@main@pm$2Ec@TEXT=_main\"\n"
          "\t.DEBUG\t\"@@i@int@A@pm$2Ec@main@4@1=-2\"\n"
          "DATA\tDSEG\n"
          "\tdw\t0\n"
          "_cnt::\tdw\t7\n"
          "\t.DEBUG\t\"@@cnt@int@G@pm$2Ec@@2@0@DATA=_cnt\"\n"
          "_pt::\tdw\t1,2\n"
          "\t.DEBUG\t\"@@pt@Xp@G@pm$2Ec@@2@0@DATA=_pt\"\n"
          "\t.DEBUG\t88,112,123,120,64,105,110,116,64,48,44,121,64,105,110,116,64,50,125,64,112,64,"
          "112,109,46,99,13,10\n"
          "\tEND\n");
  d.Write("pm.c", "int cnt;\nstruct p { int x, y; } pt;\nint main() {\n  int i;\n}\n");
  d.Write("PM.C", d.Text("pm.c"));
  std::string out;
  ASSERT_EQ(Shell(Program("tas86") + " -g -m pm.c -o m.obj m.a86", &out, d.path()), 0) << out;
  ASSERT_EQ(Shell(Program("bindr") + " m.obj -g", &out, d.path()), 0) << out;

  ScriptedPrompts prompts;
  Events events;
  events.dir = d.path() + "/";
  SymbolTables t(prompts, events);
  ASSERT_TRUE(t.LoadSymbol(d.File("m.MAP"))) << d.Text("m.MAP");
  EXPECT_TRUE(prompts.shown().empty());
  EXPECT_EQ(t.CGroupSeg, 0x2000);
  EXPECT_EQ(t.DGroupSeg, 0x2000);
  struct Want {
    const char* name;
    uint16_t seg, ofs;
  };
  // DATA follows the 5 code bytes, word aligned at 2000:0006.
  for (const Want& w :
       {Want{"_main", 0x2000, 0}, Want{"_cnt", 0x2000, 8}, Want{"cnt", 0x2000, 8},
        Want{"pt.x", 0x2000, 10}, Want{"pt.y", 0x2000, 12}, Want{"main{PM.C}", 0x2000, 0}}) {
    uint16_t seg = 0, ofs = 0;
    EXPECT_TRUE(t.GetSymbolAddress(w.name, seg, ofs)) << w.name;
    EXPECT_EQ(seg, w.seg) << w.name;
    EXPECT_EQ(ofs, w.ofs) << w.name;
  }
  ASSERT_TRUE(t.LocalSymbols.count("i{main}"));
  EXPECT_EQ(t.LocalSymbols.at("i{main}")->FrameOffset, 0xFFFE);
  int32_t count = 0;
  std::string source;
  EXPECT_EQ(t.GetLineNumber(0x2000, 1, count, source), 3);  // line 4, 0-based
  EXPECT_EQ(source, "PM.C");
  int32_t index = 0;
  EXPECT_EQ(t.GetNestLevel(0x2000, 3, index), 2);
  EXPECT_TRUE(t.IsInCodeArea(0x2000, 4));
  EXPECT_FALSE(t.IsInCodeArea(0x2000, 8));
}

// Where the level falls (the end of a block, the next function), the code
// after it reads with the outer level from its first address on, and the
// inner block's last instruction still with the inner one.
TEST(BindrForDebugger, NestLevelsFallWhereTheOuterLineStarts) {
  TempDir d;
  d.Write("m.a86",
          "CGROUP\tGROUP\tTEXT\n"
          "TEXT\tCSEG\n"
          "%3 \"pm.c\" 0\n"
          "_main::\n"
          "\tpush\tbp\n"  // 0000
          "%4 1\n"
          "\tmov\tbp,sp\n"  // 0001
          "%5 2\n"
          "\tinc\tax\n"  // 0003
          "\tinc\tax\n"  // 0004
          "%7 1\n"
          "\tpop\tbp\n"  // 0005
          "\tret\n"      // 0006
          "%9 0\n"
          "_f::\n"
          "\tret\n"  // 0007
          "%10 1\n"
          "\tmov\tax,bx\n"  // 0008
          "\tEND\n");
  // The next module's first function follows m's last line of level 1.
  d.Write("n.a86",
          "CGROUP\tGROUP\tTEXT\n"
          "TEXT\tCSEG\n"
          "%1 \"pn.c\" 0\n"
          "_g::\n"
          "\tret\n"
          "\tEND\n");
  d.Write("PM.C", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  d.Write("PN.C", "1\n");
  std::string out;
  for (const char* m : {"m", "n"})
    ASSERT_EQ(Shell(Program("tas86") + " -g -m p" + m + ".c -o " + m + ".obj " + m + ".a86", &out,
                    d.path()),
              0)
        << out;
  ASSERT_EQ(Shell(Program("bindr") + " m.obj n.obj -g", &out, d.path()), 0) << out;
  ScriptedPrompts prompts;
  Events events;
  events.dir = d.path() + "/";
  SymbolTables t(prompts, events);
  ASSERT_TRUE(t.LoadSymbol(d.File("m.MAP"))) << d.Text("m.MAP");
  const int want[] = {0, 1, 1, 2, 2, 1, 1, 0, 1, 1};
  for (uint16_t ip = 0; ip < std::size(want); ++ip) {
    int32_t index = 0;
    EXPECT_EQ(t.GetNestLevel(0x2000, ip, index), want[ip]) << "2000:000" << ip << "\n"
                                                           << d.Text("m.LIN");
  }
  uint16_t segment = 0, g = 0;
  ASSERT_TRUE(t.GetSymbolAddress("_g", segment, g));
  int32_t index = 0;
  EXPECT_EQ(t.GetNestLevel(segment, g, index), 0) << d.Text("m.LIN");
}

// The processor's CS:IP at a breakpoint, for the watches' scope test.
class StoppedAt : public WatchMachine {
 public:
  StoppedAt(uint16_t cs, uint16_t ip) : cs_(cs), ip_(ip) {}
  bool RegisterValue(std::string_view name, int32_t& value) const override {
    value = name == "CS" ? cs_ : name == "IP" ? ip_ : 0;
    return true;
  }
  uint8_t ReadByte(uint16_t, uint16_t) const override { return 0; }

 private:
  uint16_t cs_, ip_;
};

// A variable declared in a for statement's first part has the loop's
// scope: the debugger shows it at a breakpoint on the loop's lines and on
// no line before or after the loop, where gdb shows the host build's, and
// two loops of one function may declare the same name.
TEST(FendForDebugger, ForLoopVariablesAreInScopeWhereGdbShowsThem) {
  if (!fendtest::RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("gdb") || !HaveTool("gcc")) GTEST_SKIP() << "no gdb or gcc";
  const char* const source = R"(int f(int n)
{
    int s = 0;
    s = n;
    for (int i = 0; i < n; i++) {
        s += i;
    }
    s++;
    for (int i = 10; i < 12; i++)
        s += i;
    s--;
    return s;
}
int main(void)
{
    return f(2);
}
)";
  TempDir d;
  d.Write("scope.c", source);
  d.Write("SCOPE.C", source);
  std::string out;
  ASSERT_EQ(Shell(Program("nvc86") + " -noconf -X" + KIT_BIN_DIR + " -g2 -m -o scope.hex scope.c",
                  &out, d.path()),
            0)
      << out;
  ASSERT_EQ(Shell("gcc -std=c99 -g -O0 -o host scope.c", &out, d.path()), 0) << out;
  ScriptedPrompts prompts;
  Events events;
  events.dir = d.path() + "/";
  SymbolTables t(prompts, events);
  ASSERT_TRUE(t.LoadSymbol(d.File("scope.MAP"))) << d.Text("scope.MAP");
  // Every local named i of f, by its declaration line.
  std::map<std::string, int32_t> locals;
  for (const auto& [key, symbol] : t.LocalSymbols)
    if (key.rfind("i{f}", 0) == 0) locals[key] = symbol->Line;
  ASSERT_EQ(locals.size(), 2u) << d.Text("scope.MAP");
  for (int line : {4, 5, 6, 8, 9, 10, 11}) {
    SCOPED_TRACE("line " + std::to_string(line));
    std::string gdb;
    Shell("gdb -batch -nx -ex 'break " + std::to_string(line) + "' -ex run -ex 'print i' ./host",
          &gdb, d.path());
    // A machine that lets no process trace another leaves gdb no judge.
    if (gdb.find("ptrace") != std::string::npos) GTEST_SKIP() << gdb;
    const bool hostShows = gdb.find("$1 = ") != std::string::npos;
    ASSERT_TRUE(hostShows || gdb.find("No symbol \"i\" in current context.") != std::string::npos)
        << gdb;
    uint16_t segment = 0, offset = 0;
    ASSERT_TRUE(t.GetAddress("SCOPE.C", line - 1, offset, segment));
    const StoppedAt cpu(segment, offset);
    std::vector<int32_t> shown;
    for (const auto& [key, declared] : locals)
      if (JudgeWatchV(key, &t, cpu)) shown.push_back(declared);
    EXPECT_EQ(!shown.empty(), hostShows) << d.Text("scope.LIN");
    // The loop's own variable, the one declared on its first line.
    if (hostShows) {
      EXPECT_EQ(shown, std::vector<int32_t>{line < 8 ? 5 : 9});
    }
  }
}

}  // namespace
}  // namespace outsidetest
