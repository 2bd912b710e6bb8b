// What fend gives the debugger (-g2: debug names and structures through
// gen86, tas86 and bindr into the map and its .DBG) and the profiler (-p:
// the start-up's counter tables through hexrun to tallyrep).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

// The debugger's classification of a debug symbol name (the map's "@@"
// publics): 8 a function (three fields), otherwise by storage (G, S, or
// automatic), structure type ("X" and a tag) and function field; -1 when it
// cannot be classified.
int Classify(const std::string& name, std::vector<std::string>& fields) {
  fields.clear();
  std::string rest = name.substr(2);
  size_t at;
  while ((at = rest.find('@')) != std::string::npos) {
    fields.push_back(rest.substr(0, at));
    rest = rest.substr(at + 1);
  }
  fields.push_back(rest);
  if (fields.size() == 3) return 8;
  if (fields.size() != 7 && fields.size() != 8) return -1;
  for (int f : {5, 6})
    if (fields[f].find_first_not_of("0123456789") != std::string::npos) return -1;
  const bool structure = !fields[1].empty() && fields[1][0] == 'X';
  const bool fixed = fields[2] == "S" || fields[2] == "G";
  const bool inFunction = !fields[4].empty();
  if (!fixed) return structure ? 2 : 1;
  if (inFunction) return structure ? 4 : 5;
  if (fields[2] == "G") return structure ? 3 : 0;
  return structure ? 6 : 7;
}

TEST(FendDebug, EachDebugNameClassifiesAsItsDeclaration) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  TempDir d;
  const std::string source = R"(struct point { int x, y; };
int total = 1;
static int hidden;
struct point origin;
static struct point corner;
static int helper(int a) { return a + hidden; }
int main(void)
{
    static int calls;
    static struct point last;
    struct point p;
    p.x = total;
    {
        int inner = 3;
        p.y = inner;
    }
    calls = helper(p.x + p.y);
    origin = p;
    last = p;
    corner = last;
    return calls;
}
)";
  std::string out;
  ASSERT_EQ(Build(d, source, "-g2 -m", out, "shapes"), 0) << out;
  // name: kind, declaration line, nesting level
  struct Want {
    int kind, line, level;
  };
  const std::map<std::string, Want> want = {
      {"total", {0, 2, 0}},  {"hidden", {7, 3, 0}}, {"origin", {3, 4, 0}}, {"corner", {6, 5, 0}},
      {"a", {1, 6, 1}},      {"calls", {5, 9, 1}},  {"last", {4, 10, 1}},  {"p", {2, 11, 1}},
      {"inner", {1, 14, 2}}, {"helper", {8, 0, 0}}, {"main", {8, 0, 0}},
  };
  std::map<std::string, int> seen;
  std::istringstream map(d.Text("shapes.MAP"));
  std::string line;
  while (std::getline(map, line)) {
    const size_t at = line.find("@@");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    std::vector<std::string> fields;
    const int kind = Classify(name, fields);
    SCOPED_TRACE(name);
    ASSERT_NE(kind, -1);
    auto w = want.find(fields[0]);
    if (w == want.end()) continue;  // the print helpers' own
    EXPECT_EQ(kind, w->second.kind);
    // The program text starts after the test's print helpers.
    EXPECT_EQ(fields[fields.size() == 3 ? 1 : 3], "shapes.c");
    if (kind != 8) {
      EXPECT_EQ(std::stoi(fields[5]), w->second.line + LinesBeforeProgram());
      EXPECT_EQ(std::stoi(fields[6]), w->second.level);
    }
    seen[fields[0]] = kind;
  }
  // Automatics the code generator keeps in registers have no address;
  // every name with storage is in the map.
  for (const char* n :
       {"total", "hidden", "origin", "corner", "calls", "last", "p", "helper", "main"})
    EXPECT_TRUE(seen.count(n)) << n;
  EXPECT_NE(d.Text("shapes.DBG").find("Xpoint{x@I@0,y@I@2}@point@shapes.c"), std::string::npos)
      << d.Text("shapes.DBG");
  std::string console;
  EXPECT_EQ(RunImage(d, console, "shapes"), 0) << console;
}

TEST(FendDebug, ProfiledLoopCountsReachTheReport) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (Shell("test -x " + Program("cntins") + " && test -x " + Program("tallyrep")) != 0)
    GTEST_SKIP() << "cntins or tallyrep not built";
  TempDir d;
  const std::string source = R"(int main(void)
{
    int i = 0, total = 0;
    while (i < 10) {
        total = total + i;
        i++;
    }
    return total;
}
)";
  d.Write("loop.c", source);
  std::string out;
  ASSERT_EQ(Shell(Program("nvc86") + " -noconf -X" + KIT_BIN_DIR + " -p -o loop.hex loop.c", &out,
                  d.path()),
            0)
      << out;
  ASSERT_EQ(Shell(Program("hexrun") + " loop.hex", &out, d.path()), 0) << out;
  EXPECT_NE(out.find("exit value 45"), std::string::npos) << out;
  ASSERT_EQ(Shell(Program("tallyrep") + " loop.c", &out, d.path()), 0) << out;
  EXPECT_EQ(out,
            "      1 int main(void)\n"
            "      1 {\n"
            "      1     int i = 0, total = 0;\n"
            "     11     while (i < 10) {\n"
            "     10         total = total + i;\n"
            "     10         i++;\n"
            "     10     }\n"
            "      1     return total;\n"
            "      1 }\n"
            "\f");
}

}  // namespace
