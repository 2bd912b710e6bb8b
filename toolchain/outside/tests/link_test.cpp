// link over bindr's code and masm over tas86, run as the compiler driver
// runs them.
#include <gtest/gtest.h>

#include "bindr.h"
#include "linkcmd.h"
#include "outside_harness.h"

namespace outsidetest {
namespace {

TEST(LinkCommand, FieldsOptionsAndSeparators) {
  struct Case {
    std::string text;
    std::vector<std::string> objects, libraries;
    std::string output;
    bool map, debug;
  };
  const std::vector<Case> cases = {
      // As the driver writes link.i with a debug level and a map.
      {"/li /noi \\kit\\lib\\s\\cdos.obj+\nsrc\\a.obj+\nb.obj\nprog\nprog/map\nx.lib+\n"
       "\\kit\\lib\\s\\clib.lib;\n",
       {"/kit/lib/s/cdos.obj", "src/a.obj", "b.obj"},
       {"x.lib", "/kit/lib/s/clib.lib"},
       "prog",
       true,
       true},
      // No map, no libraries.
      {"/noi a.obj\nhello\n\n;\n", {"a.obj"}, {}, "hello", false, false},
      // One line with commas; names without extension get theirs.
      {"a+b,out,out.map,mylib;", {"a.obj", "b.obj"}, {"mylib.lib"}, "out", true, false},
      // Names in double quotes keep blanks, separators and '/'.
      {"/noi \"my a.obj\"+\n\"b,c+d\"\n\"my prog\"\n\"my prog\"/map\n\"s\\my lib\"+\"x/y\";\n",
       {"my a.obj", "b,c+d.obj"},
       {"s/my lib.lib", "x/y.lib"},
       "my prog",
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    outside::BindrRequest r;
    ASSERT_EQ(outside::ParseLinkCommand(c.text, r), "");
    std::vector<std::string> objects, libraries;
    for (const auto& in : r.inputs) (in.object ? objects : libraries).push_back(in.name);
    EXPECT_EQ(objects, c.objects);
    EXPECT_EQ(libraries, c.libraries);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.map, c.map);
    EXPECT_EQ(r.debug, c.debug);
  }
  outside::BindrRequest r;
  EXPECT_NE(outside::ParseLinkCommand("\nout\n;\n", r), "");
  EXPECT_NE(outside::ParseLinkCommand("a,b,c,d,e;", r), "");
  EXPECT_NE(outside::ParseLinkCommand("\"a.obj,b;\n", r), "");
}

TEST(LinkCommand, GivesBindrsImageAndMap) {
  TempDir d;
  std::string out;
  d.Write(
      "a.a86",
      "CGROUP\tGROUP\tTEXT\n\tEXTRN\tf\nTEXT\tCSEG\n%1 \"a.c\"\nmain::\tcall\tf\n\thlt\n\tEND\n");
  d.Write("b.a86", "CGROUP\tGROUP\tTEXT\nTEXT\tCSEG\nf::\tret\nDATA\tDSEG\nv::\tdw\t1\n\tEND\n");
  ASSERT_EQ(Shell("mkdir obj && " + Program("tas86") + " -o obj/a.obj a.a86 && " +
                      Program("tas86") + " -o obj/b.obj b.a86",
                  &out, d.path()),
            0)
      << out;
  d.Write("link.i", "/noi obj\\a.obj+\nobj\\b.obj\nprog\nprog/map\n\n;\n");
  ASSERT_EQ(Shell(Program("link") + " @link.i", &out, d.path()), 0) << out;
  ASSERT_EQ(Shell(Program("bindr") + " obj/a.obj obj/b.obj -M -o ref", &out, d.path()), 0) << out;
  EXPECT_EQ(d.Text("prog.HEX"), d.Text("ref.HEX"));
  std::string map = d.Text("prog.MAP"), ref = d.Text("ref.MAP");
  EXPECT_EQ(map, ref);
  EXPECT_NE(map.find("main"), std::string::npos);
  // An unresolved name is link's error as it is bindr's.
  d.Write("bad.i", "obj\\a.obj\nbad\n\n;\n");
  EXPECT_EQ(Shell(Program("link") + " @bad.i", &out, d.path()), 1);
  EXPECT_NE(out.find("link: obj/a.obj(a): unresolved external: f"), std::string::npos) << out;
  EXPECT_FALSE(d.Exists("bad.HEX"));
}

TEST(LinkCommand, FindsTheModelsFilesWhereBindrDoes) {
  // Without -L the driver names the start-up object by its model's
  // directory only; link looks for it in the kit's library directory.
  if (Shell("test -f " + Program("../lib/s/cdos.obj")) != 0) GTEST_SKIP() << "no start-up objects";
  TempDir d;
  std::string out;
  d.Write("m.a86", "CGROUP\tGROUP\tTEXT\nTEXT\tCSEG\nmain_::\tret\n\tEND\n");
  ASSERT_EQ(Shell(Program("tas86") + " -o m.obj m.a86", &out, d.path()), 0) << out;
  d.Write("link.i", "/noi s\\cdos.obj+\nm.obj\nprog\nprog/map\n\n;\n");
  ASSERT_EQ(Shell(Program("link") + " @link.i", &out, d.path()), 0) << out;
  ASSERT_EQ(Shell(Program("bindr") + " -ls/cdos.obj m.obj -M -o ref", &out, d.path()), 0) << out;
  EXPECT_EQ(d.Text("prog.HEX"), d.Text("ref.HEX"));
  EXPECT_EQ(d.Text("prog.MAP"), d.Text("ref.MAP"));
}

TEST(Masm, AssemblesWithTas86AndPassesItsStatus) {
  TempDir d;
  std::string out;
  d.Write("m.asm", "TEXT\tCSEG\nmain::\tret\n\tEND\n");
  ASSERT_EQ(Shell("mkdir o && " + Program("masm") + " /mx 'm.asm,o\\m.obj;'", &out, d.path()), 0)
      << out;
  EXPECT_TRUE(d.Exists("o/m.obj"));
  ASSERT_EQ(Shell(Program("bindr") + " o/m.obj -o m.hex", &out, d.path()), 0) << out;
  // Without an object field the object is the source's base name.
  ASSERT_EQ(Shell(Program("masm") + " /mx m.asm';'", &out, d.path()), 0) << out;
  EXPECT_TRUE(d.Exists("m.obj"));
  // Names with blanks, in double quotes, as the driver writes them.
  d.Write("my m.asm", "TEXT\tCSEG\nmain::\tret\n\tEND\n");
  ASSERT_EQ(Shell(Program("masm") + " /mx '\"my m.asm\",\"o\\my m.obj\";'", &out, d.path()), 0)
      << out;
  EXPECT_TRUE(d.Exists("o/my m.obj"));
  d.Write("bad.asm", "TEXT\tCSEG\n\tmov\tax,\n\tEND\n");
  EXPECT_NE(Shell(Program("masm") + " /mx 'bad.asm,bad.obj;'", &out, d.path()), 0);
  EXPECT_NE(out.find("bad.asm"), std::string::npos) << out;
  EXPECT_FALSE(d.Exists("bad.obj"));
}

// Without arguments or with a lone --help each prints its own usage and
// exits 1; nothing is written (masm does not hand "--help" to tas86 as a
// source).
TEST(LinkAndMasm, UsageText) {
  TempDir d;
  const struct {
    const char* tool;
    const char* args;
    const char* usage;
  } cases[] = {
      {"link", "", "Usage: link [options] objects,output,map,libraries;\n"},
      {"link", "--help", "Usage: link [options] objects,output,map,libraries;\n"},
      {"masm", "", "Usage: masm [/options] source[,object][;]\n"},
      {"masm", "--help", "Usage: masm [/options] source[,object][;]\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Shell(Program(c.tool) + " " + c.args, &out, d.path()), 1) << c.tool << c.args;
    EXPECT_EQ(out, c.usage) << c.tool << " " << c.args;
  }
  EXPECT_EQ(Shell("ls -A | wc -l | grep -qx 0", nullptr, d.path()), 0);
}

}  // namespace
}  // namespace outsidetest
