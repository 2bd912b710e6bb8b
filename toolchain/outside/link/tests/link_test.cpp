// link over bindr's code and masm over tas86, run as the compiler driver
// runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "bindr.h"
#include "linkcmd.h"
#include "oar.h"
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

// The files a command line names, as the program resolves them: link's
// inputs, image and map; masm's source and object.
std::string LinkFiles(const std::string& text) {
  outside::BindrRequest r;
  const std::string e = outside::ParseLinkCommand(text, r);
  if (!e.empty()) return "error: " + e;
  std::string files;
  for (const auto& in : r.inputs) files += (in.object ? "obj " : "lib ") + in.name + "; ";
  const outside::BindrOutputs names = outside::OutputNames(r);
  files += "hex " + names.hex;
  if (r.map) files += "; map " + names.map;
  return files;
}

std::string MasmFiles(const std::vector<std::string>& args) {
  std::string source, object;
  const std::string e = outside::ParseMasmCommand(args, source, object);
  return e.empty() ? "source " + source + "; object " + object : "error: " + e;
}

// Every field of link's, masm's and lib's command lines names the file the
// user wrote: a word with a '/' after its first character is a path (a
// directory, or an absolute path), as is one that names a file that is
// there; the option letters stay for the words that are options, and the
// driver's "name/map" keeps its map option.
TEST(CommandLines, EveryFieldNamesTheFileWritten) {
  TempDir d;
  const std::string D = d.path();
  std::filesystem::create_directories(d.File("sub"));
  d.Write("sub/m", "");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(D);
  const struct {
    std::string text, files;
  } links[] = {
      {"m.obj+sub/k.obj,x.hex;", "obj m.obj; obj sub/k.obj; hex x.hex"},
      {"m.obj+k.obj,sub/x.hex;", "obj m.obj; obj k.obj; hex sub/x.hex"},
      {"m.obj," + D + "/sub/y.hex;", "obj m.obj; hex " + D + "/sub/y.hex"},
      {"m.obj,prog.hex,other.map;", "obj m.obj; hex prog.hex; map other.map"},
      {"m.obj,prog.hex,sub/other;", "obj m.obj; hex prog.hex; map sub/other.MAP"},
      {"m.obj,prog;", "obj m.obj; hex prog.HEX"},
      {"m.obj,prog,prog/map;", "obj m.obj; hex prog.HEX; map prog.MAP"},
      {"m.obj,prog,/map;", "obj m.obj; hex prog.HEX; map prog.MAP"},
      {"m.obj,prog/map;", "obj m.obj; hex prog.HEX; map prog.MAP"},
      // As the driver writes link.i, with absolute directories.
      {"/li /noi " + D + "\\lib\\cdos.obj+\nsub\\a.obj\n" + D + "\\out\\p\n" + D +
           "\\out\\p/map\n" + D + "\\lib\\c.lib;\n",
       "obj " + D + "/lib/cdos.obj; obj sub/a.obj; lib " + D + "/lib/c.lib; hex " + D +
           "/out/p.HEX; map " + D + "/out/p.MAP"},
      {"/li/map " + D + "/k.obj/li/map," + D + "/p;",
       "obj " + D + "/k.obj; hex " + D + "/p.HEX; map " + D + "/p.MAP"},
      {"/stack:4096 m.obj/noi,p;", "obj m.obj; hex p.HEX"},
      {"\"my dir/k.obj\"+\"/m\",\"p/map\";", "obj my dir/k.obj; obj /m.obj; hex p/map.HEX"},
      // A file that is there: sub/m is no option.
      {"k.obj+sub/m,x;", "obj k.obj; obj sub/m.obj; hex x.HEX"},
      {"/x.obj,p;", "obj /x.obj; hex p.HEX"},
      {"m.obj,p/noe;", "obj m.obj; hex p/noe.HEX"},
      {"m.obj,/;", "error: bad option at: /"},
  };
  for (const auto& c : links) EXPECT_EQ(LinkFiles(c.text), c.files) << c.text;

  const struct {
    std::vector<std::string> args;
    std::string files;
  } masms[] = {
      {{"/mx", "sub/keys.a86,sub/keys.obj;"}, "source sub/keys.a86; object sub/keys.obj"},
      {{"/mx", D + "/sub/keys.a86," + D + "/sub/k2;"},
       "source " + D + "/sub/keys.a86; object " + D + "/sub/k2.obj"},
      {{D + "/sub/keys.a86;"}, "source " + D + "/sub/keys.a86; object keys.obj"},
      {{"/mx", D + "/keys.a86", ",", D + "/o/k3.obj", ";"},
       "source " + D + "/keys.a86; object " + D + "/o/k3.obj"},
      {{"/mx", "/zi", "\"my m.asm\",\"o\\my m.obj\";"}, "source my m.asm; object o/my m.obj"},
      {{"/x.asm;"}, "source /x.asm; object x.obj"},
      {{"/mx"}, "error: no source file"},
  };
  for (const auto& c : masms) EXPECT_EQ(MasmFiles(c.args), c.files) << c.args.back();

  // lib hands both names to the librarian as files: neither an absolute
  // path nor a name beginning with '-' or '@' is taken for anything else.
  d.Write("k.a86", "TEXT\tCSEG\nf::\tret\n\tEND\n");
  ASSERT_EQ(Shell(Program("tas86") + " -o sub/k.obj k.a86 && cp sub/k.obj ./-v.obj && "
                                     "cp sub/k.obj ./@k.obj",
                  nullptr, D),
            0);
  // What the librarian would read as a response file.
  d.Write("r.lib", "evil.lib sub/k.obj\n");
  const struct {
    std::string arg, library, member;
  } libs[] = {
      {"sub/x.lib+sub/k.obj;", "sub/x.lib", "k.obj"},
      {D + "/sub/y.lib+" + D + "/sub/k.obj;", "sub/y.lib", "k.obj"},
      {"-t.lib+sub/k.obj;", "-t.lib", "k.obj"},
      {"x.lib+-v.obj;", "x.lib", "-v.obj"},
      {"@r.lib+@k.obj;", "@r.lib", "@k.obj"},
  };
  for (const auto& c : libs) {
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(oar::LibMain({c.arg}, in, out, err), 0) << c.arg << ": " << err.str();
    std::string listing;
    EXPECT_EQ(Shell(Program("oar") + " t ./" + c.library, &listing, D), 0) << c.arg;
    EXPECT_EQ(listing, c.member + "\n") << c.arg;
  }
  EXPECT_FALSE(d.Exists("evil.lib"));
  std::filesystem::current_path(old);
}

// The programs themselves: the image, the map and the object go where the
// fields say, and nothing else is written.
TEST(CommandLines, ProgramsWriteWhereTheFieldsSay) {
  TempDir d;
  const std::string D = d.path();
  std::string out;
  d.Write("a.a86", "CGROUP\tGROUP\tTEXT\n\tEXTRN\tf\nTEXT\tCSEG\nmain::\tcall\tf\n\thlt\n\tEND\n");
  d.Write("b.asm", "CGROUP\tGROUP\tTEXT\nTEXT\tCSEG\nf::\tret\n\tEND\n");
  ASSERT_EQ(Shell("mkdir sub out && " + Program("tas86") + " -o sub/a.obj a.a86", &out, D), 0)
      << out;
  const struct {
    std::string command;
    std::vector<std::string> files;
  } cases[] = {
      {Program("masm") + " /mx " + D + "/b.asm," + D + "/sub/b.obj\\;", {"sub/b.obj"}},
      {Program("masm") + " /mx b.asm , " + D + "/out/b2 \\;", {"out/b2.obj"}},
      {Program("link") + " 'sub/a.obj+sub/b.obj,sub/x.hex,sub/x.map;'", {"sub/x.hex", "sub/x.map"}},
      {Program("link") + " '" + D + "/sub/a.obj+" + D + "/sub/b.obj," + D + "/out/y.hex;'",
       {"out/y.hex"}},
      {Program("link") + " 'sub/a.obj+sub/b.obj,out/z,out/z.lst;'", {"out/z.HEX", "out/z.lst"}},
  };
  auto listing = [&] {
    std::string text;
    Shell("find . -type f", &text, D);
    std::set<std::string> files;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) files.insert(l);
    return files;
  };
  for (const auto& c : cases) {
    std::set<std::string> expected = listing();
    for (const std::string& f : c.files) expected.insert("./" + f);
    EXPECT_EQ(Shell(c.command, &out, D), 0) << c.command << ": " << out;
    EXPECT_EQ(listing(), expected) << c.command;
  }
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
