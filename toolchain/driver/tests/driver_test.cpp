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
  args.insert(args.begin(), {"-noconf", "-X" + rig.Bin()});
  return rig.Run(args, env);
}

void Sources(Rig& rig) {
  for (const char* s : {"a.c", "b.c", "c.asm", "d.a86", "e.p86", "MAIN.C", "plain"})
    rig.Write(s, "int x;\n");
  rig.Write("b.obj", "object\n");
  rig.Write("x.lib", "library\n");
}

const char kC[] =
    "cpp -o T0 a.c\n"
    "fend -chct T0 T1 T2\n"
    "gen86 T1 T3\n"
    "tas86 -o a.obj -m a.c -q T3\n";

struct Case {
  const char* what;
  std::vector<std::string> args;
  Env env;
  int status;
  std::string log;
  Files files;  // besides the sources Sources() writes
};

TEST(Driver, CommandLineTable) {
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
       "cpp -D_P_FAR -o T0 a.c\nfend -mp -chct T0 T1 T2\ngen86 -mp T1 T3\n"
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
      {"temporaries in -T",
       {"-T../tmp", "a.c"},
       {},
       0,
       "cpp -o ../tmp/T0 a.c\nfend -chct ../tmp/T0 ../tmp/T1 ../tmp/T2\ngen86 ../tmp/T1 "
       "../tmp/T3\ntas86 -o a.obj -m a.c -q ../tmp/T3\nbindr @../tmp/T4\n-ls/cdos.obj a.obj \n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Sources(rig);
    Outcome o = Drive(rig, c.args, c.env);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_EQ(o.log, c.log);
    Files want = {"work/MAIN.C", "work/a.c",   "work/b.c",   "work/b.obj", "work/c.asm",
                  "work/d.a86",  "work/e.p86", "work/plain", "work/x.lib"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(o.files, want);
  }
}

}  // namespace
