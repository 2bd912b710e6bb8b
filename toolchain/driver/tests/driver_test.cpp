// nvc86 run with the pass recorder in place of every program it starts: the
// command lines of each pass, the response file and link.i, and the files
// left afterwards.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using nvtest::Outcome;
using nvtest::Rig;
using Files = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Without a configuration file, with the recorder's directory as -X.
Outcome Drive(Rig& rig, std::vector<std::string> args, const Env& env = {}) {
  // The two options go ahead of the row's own arguments. -noconf has to stand first for the
  // configuration file to be left unread, so a _nvc86 or _nvc on the machine cannot change the
  // expected command lines. A row can still add options of its own after -X.
  args.insert(args.begin(), {"-noconf", "-X" + rig.Bin()});
  return rig.Run(args, env);
}

// Gives a rig one input of every kind the driver tells apart, plus the awkward names: an
// upper-case extension, no extension at all, and a blank. The text need not suit the extension,
// since the recorder stands in for the real passes.
void Sources(Rig& rig) {
  // A row may also name files that are not written here. "plain" is handed on as plain.c, and
  // it"s.obj is only quoted for bindr, yet both rows expect status 0.
  for (const char* s : {"a.c", "b.c", "c.asm", "d.a86", "e.p86", "MAIN.C", "plain", "my c.asm"})
    rig.Write(s, "int x;\n");
  // The object and the library get texts of their own, so that the refusal test can tell from the
  // contents alone whether either was written over.
  rig.Write("b.obj", "object\n");
  rig.Write("x.lib", "library\n");
}

// The full chain for a.c at the default levels, shared by the rows whose options change nothing in
// it. Each pass reads what an earlier one wrote: cpp fills T0, fend turns it into T1 and T2, gen86
// reads T1 and writes T3, and tas86 makes the object from T3. The -q is there because no
// optimization was asked for; -O takes it away.
const char kC[] =
    "cpp -o T0 a.c\n"
    "fend -chct T0 T1 T2\n"
    "gen86 T1 T3\n"
    "tas86 -o a.obj -m a.c -q T3\n";

// One run of the driver and everything expected of it. The three results are compared exactly, so
// an added, missing or reordered pass fails the row just as a wrong exit status does.
struct Case {
  const char* what;
  std::vector<std::string> args;
  // NVREC_STATUS_ with a pass name sets what the recorder returns for that pass; a list gives one
  // status per call. With "0,1" for gen86, a.c compiles and b.c stops before tas86. c.asm is still
  // assembled, but nothing is linked and a.obj stays.
  Env env;
  int status;
  // Command lines in the order the passes ran. Where a linker is given an @ file, the text of that
  // file follows its command line, which is how the response file's contents and quoting get
  // checked.
  std::string log;
  // No image is listed even where a linker ran: the row with "-o prog" expects no work/prog. An
  // object missing here after a link means the driver deleted it, as it does for a single source;
  // with several sources the objects stay.
  Files files;  // besides the sources Sources() writes
};

// Each row runs the driver once in a directory of its own and compares status, log and remaining
// files. Rows that expect a failure also fix where the chain stops: fend returning 2 counts as
// warnings only, so at -w1 gen86 and tas86 still follow, while at -w2 the log ends with fend and
// no object is left.
TEST(Driver, CommandLineTable) {
  // Temporaries are numbered across the whole run, not per source, so a pass added or dropped
  // shifts all later numbers. In the row with every kind of source, c.asm takes none, d.a86 takes
  // T0, e.p86 T1, a.c T2 to T5, and the response file is T6. With -S, gen86 writes the final a.a86
  // and T3 is never used; with -p, cntins takes T4 and pushes the response file to T5.
  const Case cases[] = {
      {"-c", {"-c", "a.c"}, {}, 0, kC, {"work/a.obj"}},
      {"link of one source deletes its object",
       {"a.c"},
       {},
       0,
       std::string(kC) + "bindr @T4\n-ls/cdos.obj a.obj \n",
       {}},
      {"-S",
       {"-S", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 T1 a.a86\n",
       {"work/a.a86"}},
      {"-S -o",
       {"-S", "-o", "out.s", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 T1 out.s\n",
       {"work/out.s"}},
      {"-SC: gen86 writes a temporary, srcmerge the result",
       {"-SC", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\nsrcmerge -o a.a86 T3\n",
       {"work/a.a86"}},
      {"-ST",
       {"-ST", "-ox.t", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 x.t T1\n",
       {"work/x.t"}},
      {"-E to standard output", {"-E", "a.c"}, {}, 0, "cpp a.c\n", {}},
      {"-E -o", {"-E", "-o", "a.pre", "a.c"}, {}, 0, "cpp -o a.pre a.c\n", {"work/a.pre"}},
      {"-P", {"-P", "a.c"}, {}, 0, "cpp -s -o a.i a.c\n", {"work/a.i"}},
      {"-p",
       {"-p", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ncntins T3 T4 a.c\n"
       "tas86 -o a.obj -m a.c -q T4\nbindr @T5\n-ls/cpro.obj a.obj \n",
       {"work/a.sl"}},
      {"-g",
       {"-g", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ntas86 -o a.obj -m a.c -q T3\n"
       "bindr @T4\n-ls/cdos.obj -g a.obj \n",
       {}},
      {"-g2",
       {"-g2", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct -g4 T0 T1 T2\ngen86 -g3 T1 T3\n"
       "tas86 -g -o a.obj -m a.c -q T3\n",
       {"work/a.obj"}},
      {"-g -p: cntins keeps the markers",
       {"-g", "-p", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ncntins -g T3 T4 a.c\n"
       "tas86 -o a.obj -m a.c -q T4\n",
       {"work/a.obj", "work/a.sl"}},
      {"-O: no -q",
       {"-O", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 T1 T3\ntas86 -o a.obj -m a.c T3\n",
       {"work/a.obj"}},
      {"-O0", {"-O2", "-O0", "-c", "a.c"}, {}, 0, kC, {"work/a.obj"}},
      // A letter where the digit would stand is no digit: the bare option's
      // level 1.
      {"-Ox is -O1",
       {"-Ox", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 T1 T3\ntas86 -o a.obj -m a.c T3\n",
       {"work/a.obj"}},
      {"-gx is -g1",
       {"-gx", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ntas86 -o a.obj -m a.c -q T3\n",
       {"work/a.obj"}},
      {"-w0",
       {"-w0", "-c", "a.c"},
       {},
       0,
       "cpp -w -o T0 a.c\nfend -chct -w T0 T1 T2\ngen86 T1 T3\ntas86 -o a.obj -m a.c -q T3\n",
       {"work/a.obj"}},
      {"warnings only pass at -w1",
       {"-c", "a.c"},
       {{"NVREC_STATUS_fend", "2"}},
       0,
       kC,
       {"work/a.obj"}},
      {"warnings fail at -w2",
       {"-w2", "-c", "a.c"},
       {{"NVREC_STATUS_fend", "2"}},
       1,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\n",
       {}},
      {"-wi -j -cn -cs -y2 -n1 -h -D -I -B",
       {"-wi", "-j", "-cn", "-cs", "-y2", "-n1", "-h", "-DX=1", "-Iinc", "-Bb", "-c", "a.c"},
       {},
       0,
       "cpp -y2 -DX=1 -Iinc -Bb -j -c -o T0 a.c\nfend -cs -y2 -n1 -chct -wi -j T0 T1 T2\n"
       "gen86 -s T1 T3\ntas86 -o a.obj -m a.c -q T3\n",
       {"work/a.obj"}},
      {"-j0 -wi -wx", {"-j0", "-wi", "-wx", "-c", "a.c"}, {}, 0, kC, {"work/a.obj"}},
      {"-mp",
       {"-mp", "a.c"},
       {},
       0,
       "cpp -D_P_FAR -o T0 a.c\nfend -mp -chct T0 T1 T2\ngen86 -mp -na.c T1 T3\n"
       "tas86 -o a.obj -m a.c -q T3\nbindr @T4\n-lp/cdos.obj a.obj \n",
       {}},
      {"-a with a file", {"-astart.obj", "b.obj"}, {}, 0, "bindr @T0\n-ls/start.obj b.obj \n", {}},
      {"-a alone", {"-a", "-lclib", "b.obj"}, {}, 0, "bindr @T0\n-ls/clib b.obj \n", {}},
      {"link items in order",
       {"-L/lib", "-m", "-k", "/stack:1", "-o", "prog", "b.obj", "x.lib"},
       {},
       0,
       "bindr @T0\n-ls/cdos.obj -L/lib -M /stack:1 -o prog b.obj x.lib \n",
       {}},
      {"-mslink with -k before and after",
       {"-kA", "-mslink", "-k", "B", "-L/lib", "-lm", "-ma", "b.obj", "x.lib"},
       {},
       0,
       "link @link.i\nA B /noi \\lib\\s\\cdos.obj+\nb.obj\nb\nb/map\n\\lib\\s\\m+\nx.lib;\n",
       {}},
      {"-mslink with a debug level and -o",
       {"-mslink", "-g", "-o", "out/prog.exe", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -g T1 T3\ntas86 -o a.obj -m a.c -q T3\n"
       "link @link.i\n/li /noi s\\cdos.obj+\na.obj\nout\\prog.exe\nout\\prog/map\n;\n",
       {}},
      {"-nomslink",
       {"-mslink", "-nomslink", "b.obj"},
       {},
       0,
       "bindr @T0\n-ls/cdos.obj b.obj \n",
       {}},
      {"every kind of source",
       {"x.lib", "b.obj", "c.asm", "d.a86", "e.p86", "-Ddef", "a.c"},
       {},
       0,
       "masm /mx c.asm,c.obj;\ncpp -o T0 d.a86\ntas86 -o d.obj -m d.a86 -q T0\n"
       "cpp -o T1 e.p86\ntas86 -o e.obj -m e.p86 -q T1\n"
       "cpp -Ddef -o T2 a.c\nfend -chct T2 T3 T4\ngen86 T3 T5\ntas86 -o a.obj -m a.c -q T5\n"
       "bindr @T6\n-ls/cdos.obj x.lib b.obj c.obj d.obj e.obj a.obj \n",
       {"work/a.obj", "work/c.obj", "work/d.obj", "work/e.obj"}},
      {"-S skips assembler sources", {"-S", "c.asm", "d.a86"}, {}, 0, "", {}},
      {"-g2 on an assembler source",
       {"-g2", "-c", "d.a86"},
       {},
       0,
       "cpp -o T0 d.a86\ntas86 -o d.obj -m d.a86 -q -g T0\n",
       {"work/d.obj"}},
      {"a name with an extension is passed as given",
       {"-c", "MAIN.C"},
       {},
       0,
       "cpp -o T0 MAIN.C\nfend -chct T0 T1 T2\ngen86 T1 T3\ntas86 -o MAIN.obj -m MAIN.C -q T3\n",
       {"work/MAIN.obj"}},
      {"no extension: .c is added",
       {"-c", "plain"},
       {},
       0,
       "cpp -o T0 plain.c\nfend -chct T0 T1 T2\ngen86 T1 T3\ntas86 -o plain.obj -m plain.c -q T3\n",
       {"work/plain.obj"}},
      {"a failing pass mid-chain, then the next source",
       {"a.c", "b.c", "c.asm"},
       {{"NVREC_STATUS_gen86", "0,1"}},
       1,
       std::string(kC) + "cpp -o T4 b.c\nfend -chct T4 T5 T6\ngen86 T5 T7\nmasm /mx c.asm,c.obj;\n",
       {"work/a.obj", "work/c.obj"}},
      {"-v echoes and runs", {"-v", "-c", "a.c"}, {}, 0, kC, {"work/a.obj"}},
      {"-v2 gives gen86 -v",
       {"-v2", "-c", "a.c"},
       {},
       0,
       "cpp -o T0 a.c\nfend -chct T0 T1 T2\ngen86 -v T1 T3\ntas86 -o a.obj -m a.c -q T3\n",
       {"work/a.obj"}},
      {"names with blanks and quotes, quoted for bindr, masm and link",
       {"-lmy lib", "-o", "my prog", "my c.asm", "it\"s.obj", "b.obj"},
       {},
       0,
       "masm /mx \"my c.asm\",\"my c.obj\";\n"
       "bindr @T0\n-ls/cdos.obj \"-ls/my lib\" -o \"my prog\" \"my c.obj\" "
       "\"it\"'\"'\"s.obj\" b.obj \n",
       {"work/my c.obj"}},
      {"-mslink with names with blanks",
       {"-mslink", "-o", "my prog", "-lmy lib", "my c.asm", "b.obj"},
       {},
       0,
       "masm /mx \"my c.asm\",\"my c.obj\";\n"
       "link @link.i\n/noi s\\cdos.obj+\n\"my c.obj\"+\nb.obj\n\"my prog\"\n\n\"s\\my lib\";\n",
       {"work/my c.obj"}},
      {"temporaries in -T",
       {"-T../tmp", "a.c"},
       {},
       0,
       "cpp -o ../tmp/T0 a.c\nfend -chct ../tmp/T0 ../tmp/T1 ../tmp/T2\ngen86 ../tmp/T1 "
       "../tmp/T3\ntas86 -o a.obj -m a.c -q ../tmp/T3\nbindr @../tmp/T4\n-ls/cdos.obj a.obj \n",
       {}},
  };
  for (const Case& c : cases) {
    // The assertions below are the same for all rows, so a failure can be placed only by this
    // name.
    SCOPED_TRACE(c.what);
    // A new rig for each row keeps objects left by one run out of the next row's file list.
    Rig rig;
    Sources(rig);
    Outcome o = Drive(rig, c.args, c.env);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_EQ(o.log, c.log);
    // These are the ten names Sources() writes, and the two lists must change together: a file
    // added there alone would fail all rows. Since link.i and temporaries are in neither list, one
    // left behind in work/ fails the row as well.
    Files want = {"work/MAIN.C", "work/a.c",   "work/b.c",   "work/b.obj", "work/c.asm",
                  "work/d.a86",  "work/e.p86", "work/plain", "work/x.lib", "work/my c.asm"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    // The vectors are compared element by element, so order matters. Sorting is by byte value,
    // which puts work/MAIN.C before work/a.c.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(o.files, want);
  }
}

// Outputs that would replace one of the run's inputs, or one -o name for the
// output of several sources: refused before the first pass, every file as
// it was.
TEST(Driver, OutputsThatWouldLoseAFileAreRefused) {
  // Only the tail of the message; each row puts the output's name before it. That name is the one
  // given or derived, not a resolved path: ./sub/../a.c is reported as typed, and a.a86 is
  // reported although the source was spelled ./a.a86.
  const std::string overwrites = ": output would overwrite an input\n";
  const std::string several = "nvc86: -o names one output for several sources\n";
  struct Refusal {
    const char* what;
    std::vector<std::string> args;
    // The driver's entire output, so a refused run must print this one message and nothing more.
    std::string err;
  } const refusals[] = {
      {"-S into the source", {"-S", "-o", "a.c", "a.c"}, "nvc86: a.c" + overwrites},
      {"-c into the source", {"-c", "-o", "a.c", "a.c"}, "nvc86: a.c" + overwrites},
      {"-E into the source", {"-E", "-o", "a.c", "a.c"}, "nvc86: a.c" + overwrites},
      {"-ST into the source", {"-ST", "-o", "a.c", "a.c"}, "nvc86: a.c" + overwrites},
      {"-SC into the source", {"-SC", "-o", "a.c", "a.c"}, "nvc86: a.c" + overwrites},
      {"the image into the first source", {"-o", "a.c", "a.c", "b.c"}, "nvc86: a.c" + overwrites},
      {"the image into a later source", {"-o", "b.c", "a.c", "b.c"}, "nvc86: b.c" + overwrites},
      {"the image into a library", {"-o", "x.lib", "a.c", "x.lib"}, "nvc86: x.lib" + overwrites},
      {"through another path",
       {"-S", "-o", "./sub/../a.c", "a.c"},
       "nvc86: ./sub/../a.c" + overwrites},
      {"through a symbolic link", {"-c", "-o", "link.c", "a.c"}, "nvc86: link.c" + overwrites},
      {"through a hard link", {"-S", "-o", "hard.c", "a.c"}, "nvc86: hard.c" + overwrites},
      {"one source's output is another source",
       {"-S", "a.c", "./a.a86"},
       "nvc86: a.a86" + overwrites},
      {"an object named as a source", {"-c", "b.c", "b.obj"}, "nvc86: b.obj" + overwrites},
      {"-c -o for two sources", {"-c", "-o", "both.obj", "a.c", "b.c"}, several},
      {"-S -o for two sources", {"-S", "-o", "both.a86", "a.c", "b.c"}, several},
      {"-E -o for two sources", {"-E", "-o", "both.i", "a.c", "b.c"}, several},
      {"-c -o for a C and an assembler source", {"-c", "-o", "both.obj", "a.c", "d.a86"}, several},
      {"two sources of one base name",
       {"-c", "d.c", "d.a86"},
       "nvc86: d.obj: two sources would write this one output\n"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Sources(rig);
    // Gives the row with ./a.a86 a real file to collide with. Its text differs from the other
    // sources, so a rewrite would show.
    rig.Write("a.a86", "old text\n");
    // Already present before the run, to show that a refused -o name is not emptied or removed
    // either.
    rig.Write("both.obj", "old object\n");
    // The path ./sub/../a.c resolves only if sub exists.
    std::filesystem::create_directory(rig.Work() / "sub");
    // Shares its base name with d.a86, so with -c both sources would produce d.obj.
    rig.Write("d.c", "int x;\n");
    // The target is relative to the link's own directory, so it means the a.c beside it.
    std::filesystem::create_symlink("a.c", rig.Work() / "link.c");
    // A hard link has no target to resolve: both names are equal entries for one file, so
    // comparing paths, even resolved ones, would not find this collision. Unlike the symbolic
    // link's target, the first path is looked up from the test's own directory and must be given
    // in full.
    std::filesystem::create_hard_link(rig.Work() / "a.c", rig.Work() / "hard.c");
    // Taken after all the set-up above, so that the links, sub and the extra files are part of the
    // listing. With -z no pass runs and no file is made.
    Outcome before = Drive(rig, {"-z", "-c", "plain"});  // only lists the files
    Outcome o = Drive(rig, c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, c.err);
    EXPECT_EQ(o.log, "");  // no pass started
    EXPECT_EQ(o.files, before.files);
    // An equal list of names does not show that the contents survived, so the inputs are read
    // back. link.c and hard.c need no reading of their own, as both lead to a.c.
    for (const char* kept : {"a.c", "b.c", "b.obj", "x.lib", "d.a86"})
      EXPECT_EQ(rig.Read(kept), std::string(kept) == "b.obj"   ? "object\n"
                                : std::string(kept) == "x.lib" ? "library\n"
                                                               : "int x;\n");
    EXPECT_EQ(rig.Read("a.a86"), "old text\n");
    EXPECT_EQ(rig.Read("both.obj"), "old object\n");
  }
  // One output each, or one written at all: these run.
  struct Run {
    const char* what;
    std::vector<std::string> args;
  } const runs[] = {
      {"-c -o with an object among the sources", {"-c", "-o", "x.obj", "a.c", "b.obj"}},
      {"-S -o with an assembler source, which -S skips", {"-S", "-o", "x.a86", "a.c", "d.a86"}},
      {"-o after the sources names the image only", {"-c", "a.c", "b.c", "-o", "x"}},
      {"a new -o for each source", {"-c", "-o", "x.obj", "a.c", "-o", "y.obj", "b.c"}},
  };
  // The counterpart to the refusals: the check must count outputs really written, not sources
  // named. b.obj is not compiled and -S skips d.a86, so each of those runs has one output for its
  // -o. An -o applies to the sources after it, which is why a trailing one leaves a.obj and b.obj
  // with their usual names.
  for (const Run& c : runs) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Sources(rig);
    Outcome o = Drive(rig, c.args);
    EXPECT_EQ(o.status, 0) << o.output;
    // Only that some pass started matters here; the exact command lines belong to the table test.
    EXPECT_NE(o.log, "");
  }
}

}  // namespace

// Every pass runs with the C library asked for huge pages; tunables the user
// set are kept, and the user's own setting of that one wins.
TEST(Driver, PassesAskForHugePages) {
  struct Case {
    const char* what;
    const char* tunables;  // nullptr: unset
    // The variable as a pass sees it, name included. The driver's setting is appended after a
    // colon when others are present, and left out when the user has already set the same tunable,
    // even to 0.
    std::string seen;
  } const cases[] = {
      {"none set", nullptr, "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
      {"others kept", "glibc.malloc.check=0",
       "GLIBC_TUNABLES=glibc.malloc.check=0:glibc.malloc.hugetlb=1"},
      {"the user's own wins", "glibc.malloc.hugetlb=0", "GLIBC_TUNABLES=glibc.malloc.hugetlb=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Sources(rig);
    // NVREC_ENV names the variable the recorder logs beneath each command line.
    Env env = {{"NVREC_ENV", "GLIBC_TUNABLES"}};
    // The null row must leave the variable out entirely, since a std::string cannot be assigned
    // from a null pointer and an empty value would be a different case from an unset one.
    if (c.tunables) env["GLIBC_TUNABLES"] = c.tunables;
    Outcome o = Drive(rig, {"-S", "a.c"}, env);
    EXPECT_EQ(o.status, 0) << o.output;
    const std::string line = "  " + c.seen + "\n";
    // -S makes three passes run, and the line is expected after each, so a setting that reached
    // only the first pass would fail.
    EXPECT_EQ(o.log, "cpp -o T0 a.c\n" + line + "fend -chct T0 T1 T2\n" + line +
                         "gen86 T1 a.a86\n" + line);
  }
}
