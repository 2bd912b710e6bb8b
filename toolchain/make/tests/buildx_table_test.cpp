// A table of small makefiles: files dated in the test, buildx run as a
// program, the command output (in the order the commands ran), the
// diagnostics and the exit status compared.
#include "run_fixture.h"

namespace buildx_test {
namespace {

// Starts with a control character, so it cannot pass for output a row would really expect. Rows
// hold it as a std::string, and RunCase compares contents, not pointers.
constexpr const char* kAny = "\x01any";  // the stream is not compared

// Rows are filled by position, so a new field has to go at the end with a default, or the existing
// rows shift. An empty `out` or `err` is a real expectation: the stream has to stay empty. Only
// kAny turns a comparison off.
struct Case {
  const char* name;
  // An empty text means no makefile is written at all, which the rows for a missing makefile and
  // for "-f -" depend on.
  std::string makefile;
  // Entries are name, time and text, the last two optional in a row. A larger time is later: with
  // t at 9 and d at 10 the target is remade, with both at 10 it is up to date.
  std::vector<File> files;
  std::vector<std::string> args;
  // Standard output and standard error are kept apart because buildx echoes commands to the
  // second: "echo shown" is expected in `err` and its result, "shown", in `out`.
  std::string out;
  std::string err;
  // A row that needs `env` or the file lists has to write the exit status out even when it is 0,
  // since they come after it.
  int exit = 0;
  std::vector<std::string> env = {};
  // Names checked once the run is over. One row expects the user's own make.i to survive, others
  // expect a make.i that buildx wrote to be gone.
  std::vector<std::string> existAfter = {};
  std::vector<std::string> absentAfter = {};
};

// Runs one row in a folder of its own, so nothing left by one row can look up to date to the next.
// Every check is an EXPECT, which reports and goes on, so one run shows wrong output, diagnostics
// and exit status together.
void RunCase(const Case& c) {
  // The rows of a table share a single test, so without this a failure would not tell which row it
  // belongs to.
  SCOPED_TRACE(c.name);
  TempFolder dir;
  if (!c.makefile.empty()) dir.Write("makefile", c.makefile);
  for (const File& f : c.files) dir.Add(f);
  std::vector<std::string> argv{BuildxProgram()};
  // The program comes first in argv, as buildx reads its options from the second entry on and puts
  // the first into MAKE.
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  Output r = dir.Run(argv, c.env);
  std::string program = BuildxProgram();
  // Puts in the paths known only at run time, so "[@BUILDX@ -s -r X=1]" becomes the program path
  // followed by the options. The search starts over from the front after each replacement, so the
  // loop ends only if the path put in does not contain the mark itself. `s` is a copy; the table
  // stays as it is.
  auto fill = [&](std::string s) {
    for (size_t p; (p = s.find("@BUILDX@")) != std::string::npos;) s.replace(p, 8, program);
    for (size_t p; (p = s.find("@DIR@")) != std::string::npos;)
      s.replace(p, 5, dir.path().string());
    return s;
  };
  if (c.out != kAny) {
    EXPECT_EQ(r.out, fill(c.out));
  }
  if (c.err != kAny) {
    EXPECT_EQ(r.err, fill(c.err));
  }
  // Compared in every row, with no way to skip it. Where a command kills its shell with TERM the
  // row expects 143, which is 128 plus signal 15.
  EXPECT_EQ(r.exitCode, c.exit);
  for (const std::string& f : c.existAfter) EXPECT_TRUE(dir.Exists(f)) << f;
  for (const std::string& f : c.absentAfter) EXPECT_FALSE(dir.Exists(f)) << f;
}

// Macros, the makefile language and the command line.
const Case kLanguage[] = {
    {"ifdef of an empty macro is false, of an environment-only name true",
     "E =\nifdef E\nx = 1\nelse\nx = 0\nendif\nifdef ENVONLY\ny = 1\nendif\nifndef NOWHERE\nz = "
     "1\nendif\n"
     "all: ; @echo x=$(x) y=$(y) z=$(z)\n",
     {},
     {},
     "x=0 y=1 z=1\n",
     "",
     0,
     {"ENVONLY=set"}},
    {"nested conditionals skip whole inner blocks",
     "ifdef NO\nifdef ALSO\na = 1\nelse\na = 2\nendif\nelse\nifndef NO\nb = 3\nendif\nendif\n"
     "all: ; @echo [$(a)] [$(b)]\n",
     {},
     {},
     "[] [3]\n",
     ""},
    {"conditionals may stand between command lines",
     "all:\n\t@echo one\nifdef X\n\t@echo two\nendif\n\t@echo three\n",
     {},
     {"X=1"},
     "one\ntwo\nthree\n",
     ""},
    {"rules merge dependency lists, each name once",
     "a.obj b.obj: a.h\na.obj: c.h a.h\n\t@echo $^\n",
     {{"a.h"}, {"c.h"}},
     {"a.obj"},
     "a.h c.h\n",
     ""},
    {"+= appends a blank and the value",
     "CFLAGS = -O\nCFLAGS += -g\nNEW += first\nall: ; @echo [$(CFLAGS)] [$(NEW)]\n",
     {},
     {},
     "[-O -g] [first]\n",
     ""},
    {"a command-line macro beats both assignments",
     "CFLAGS = -O\nCFLAGS += -g\nall: ; @echo [$(CFLAGS)]\n",
     {},
     {"CFLAGS=-x"},
     "[-x]\n",
     ""},
    {"a backslash at the end of a comment continues the comment",
     "# all: ; @echo wrong \\\nall: ; @echo also-comment\nright: ; @echo right\n",
     {},
     {},
     "right\n",
     ""},
    {"continuation drops the backslash and the line end only",
     "X = a\\\n  b\nall: ; @printf '%s\\n' '[$(X)]'\n",
     {},
     {},
     "[a  b]\n",
     ""},
    {"a Shift-JIS trail byte backslash does not continue the line",
     "X = \x95\\\nall: ; @printf '%s\\n' '$(X)'\n",
     {},
     {},
     "\x95\\\n",
     ""},
    {"CR LF line ends read as LF", "X = v\r\nall:\r\n\t@echo [$(X)]\r\n", {}, {}, "[v]\n", ""},
    {"macros using macros, and names differing only in case",
     "A = $(B)-$b\nB = $(C)\nC = x\nb = lower\nall: ; @echo $(A) '$$A'\n",
     {},
     {},
     "x-lower $A\n",
     ""},
    {"trailing blanks of values are removed; a comment ends a value",
     "X = v   \t\nY = w # note\nall: ; @echo '[$(X)][$(Y)]'\n",
     {},
     {},
     "[v][w]\n",
     ""},
    {"'$#' in a value is the dependency list, '$$#' a dollar before a comment",
     "DEPS = $# # every dependency\nCOST = 5$$ # in dollars\nall: a b\n\t@echo '[$(DEPS)] "
     "[$(COST)]'\n",
     {{"a"}, {"b"}},
     {},
     "[a b] [5$]\n",
     ""},
    {"several names assigned at once",
     "A B = same\nall: ; @echo $(A) $(B)\n",
     {},
     {},
     "same same\n",
     ""},
    {"a drive-letter path is one word",
     "X = 1\nall: c:\\src\\a.c\n\t@echo $<\n",
     {{"c:\\src\\a.c"}},
     {},
     "c:\\src\\a.c\n",
     ""},
    {"include reads the file at once",
     "X = before\ninclude inc.mk\nall: ; @echo $(X) $(Y)\n",
     {{"inc.mk", 0, "Y = from-include\nX = replaced\n"}},
     {},
     "replaced from-include\n",
     ""},
    {"a missing include is fatal",
     "include nothere.mk\nall: ; @echo no\n",
     {},
     {},
     "",
     "make: nothere.mk: No such file or directory\n",
     1},
    {"MAKE and MAKEFLAGS hold the options and macros",
     "all: ; @echo [$(MAKE)] [$(MAKEFLAGS)]\n",
     {},
     {"-s", "-r", "X=1", "all"},
     "[@BUILDX@ -s -r X=1] [-s -r X=1]\n",
     ""},
    {"MAKEFLAGS is empty without options", "all: ; @echo [$(MAKEFLAGS)]\n", {}, {}, "[]\n", ""},
    {"$: changes the list separator",
     "all: a b c\n\t@echo $:,$^ $:+$&\n",
     {{"a"}, {"b"}, {"c"}},
     {},
     "a,b,c a+b+c\n",
     ""},
    {"$* and $> drop the extension, $@ and $< do not",
     "d/x.obj: s.c t.c\n\t@echo $@ $* $< $> $#\n",
     {{"s.c"}, {"t.c"}},
     {"d/x.obj"},
     "d/x.obj d/x s.c s s.c t.c\n",
     ""},
    {"$? lists only the newer dependencies",
     "t: old new\n\t@echo $?\n",
     {{"t", 10}, {"old", 5}, {"new", 20}},
     {},
     "new\n",
     ""},
    {"$[text] runs over command lines into make.i, removed afterwards",
     "all:\n\t@cat $[first $(X)\n\tsecond] ; echo done\n\t@ls make.i 2>&1 >/dev/null | wc -l\n",
     {},
     {"X=line"},
     "first line\nsecond\ndone\n1\n",
     "",
     0,
     {},
     {},
     {"make.i"}},
    {"${text} is $[text] without .MACRO", "X = v\nall: ; @cat ${X}\n", {}, {}, "X\n", ""},
    {"${NAME} is a macro after .MACRO", ".MACRO:\nX = v\nall: ; @echo ${X}\n", {}, {}, "v\n", ""},
    {"a run ended by a signal removes its make.i",
     "all:\n\t@kill -TERM $$PPID; cat $[text]\n",
     {},
     {},
     "",
     "",
     143,
     {},
     {},
     {"make.i"}},
    {"an unmatched $[ is fatal",
     "all:\n\t@cat $[never closed\n\t@echo x\n",
     {},
     {},
     "",
     "makefile 2: $[: matching ] not found\nmake: Fatal error detected\n",
     1},
    {"an existing make.i of the user's is not overwritten",
     "all: ; @cat $[text]\n",
     {{"make.i", 0, "mine\n"}},
     {},
     "",
     "make: make.i: File exists\n",
     1,
     {},
     {"make.i"}},
    {"-d dumps each makefile and traces the walk",
     "X = 1\nall: a\n\techo $(X)\n",
     {{"a"}},
     {"-d", "-n"},
     "X = 1\nall: a\n\techo $(X)\n-all\n\techo $(X)\n  -a\n",
     "echo 1\n"},
    {"the defaults file comes first unless -r",
     "all: ; @echo [$(FROMDEF)]\n",
     {{"def.mk", 0, "FROMDEF = yes\n"}},
     {},
     "[yes]\n",
     "",
     0,
     {"MAKEDEFAULT=def.mk"}},
    {"-r skips the defaults file",
     "all: ; @echo [$(FROMDEF)]\n",
     {{"def.mk", 0, "FROMDEF = yes\n"}},
     {"-r"},
     "[]\n",
     "",
     0,
     {"MAKEDEFAULT=def.mk"}},
    {"makefile.win is preferred",
     "all: ; @echo plain\n",
     {{"makefile.win", 0, "all: ; @echo win\n"}},
     {},
     "win\n",
     ""},
    {"-f - reads standard input", "", {}, {"-f", "-"}, "", "make: No target in -\n", 1},
};

// Diagnostics: every counted error ends the run after reading.
const Case kErrors[] = {
    {"Missing endif names the ifdef's own line",
     "x = 1\nifdef x\ny = 2\n",
     {},
     {},
     "",
     "makefile 2: Missing endif\nmake: Fatal error detected\n",
     1},
    {"else without ifdef",
     "else\nall: ; @echo x\n",
     {},
     {},
     "",
     "makefile 1: Missing ifn?def (unexpected else)\nmake: Fatal error detected\n",
     1},
    {"endif without ifdef",
     "all: ; @echo x\nendif\n",
     {},
     {},
     "",
     "makefile 2: Missing ifn?def (unexpected endif)\nmake: Fatal error detected\n",
     1},
    {"ifdef without a name and with an extra word",
     "ifdef\nendif\nifndef A B\nendif\n",
     {},
     {},
     "",
     "makefile 1: Missing operand in ifdef\nmakefile 3: Extra word at end of line\nmake: Fatal "
     "error detected\n",
     1},
    {"a command line without a rule",
     "\techo x\nall: ; @echo y\n",
     {},
     {},
     "",
     "makefile 1: command line without rule\nmake: Fatal error detected\n",
     1},
    {"a second command list is fatal",
     "a: ; @echo 1\nb: ; @echo b\na:\n\t@echo 2\n",
     {},
     {},
     "",
     "makefile 3: command redefined for 'a'\nmake: Fatal error detected\n",
     1},
    {"special targets may be given commands again",
     ".c.o: ; @echo 1\n.c.o: ; @echo 2\nall: ; @echo ok\n",
     {},
     {},
     "ok\n",
     ""},
    {"syntax errors name the word and the expectation",
     "foo bar\na: b = c\ninclude one two\n: x\n",
     {},
     {},
     "",
     "makefile 1: Syntax error near newline (expected = or :)\n"
     "makefile 2: Syntax error near '=' (expected ; or newline)\n"
     "makefile 3: Syntax error near 'two' (expected newline)\n"
     "makefile 4: Syntax error near ':' (expected = or :)\n"
     "make: Fatal error detected\n",
     1},
    {"a missing newline at the end counts as an error",
     "all: ; @echo x",
     {},
     {},
     "",
     "makefile 1: Missing newline at eof\nmake: Fatal error detected\n",
     1},
    {"automatic macros outside command lines",
     "X = $@\nall: $(X)\n",
     {},
     {},
     "",
     "makefile 2: $@ used outside command line\nmake: Fatal error detected\n",
     1},
    {"$< without a source and an unknown one-character macro",
     "all:\n\t@echo $< $!\n",
     {},
     {},
     "",
     "makefile 2: $< used without source\nmakefile 2: unknown macro: $!\nmake: Fatal error "
     "detected\n",
     1},
    {"a macro that uses itself is fatal, not endless",
     "A = x $(A)\nall: ; @echo $(A)\n",
     {},
     {},
     "",
     "make: 'A' is defined recursively\n",
     1},
    {"an expansion past the 16 KB area",
     "A0 = 0123456789abcdef0123456789abcdef\nA1 = $(A0)$(A0)\nA2 = $(A1)$(A1)\nA3 = $(A2)$(A2)\n"
     "A4 = $(A3)$(A3)\nA5 = $(A4)$(A4)\nA6 = $(A5)$(A5)\nA7 = $(A6)$(A6)\nA8 = $(A7)$(A7)\n"
     "A9 = $(A8)$(A8)\nall: ; @echo $(A9)\n",
     {},
     {},
     "",
     "make: Buffer overflow\n",
     1},
    {"usage text on an unknown option",
     "all: ; @echo x\n",
     {},
     {"-x"},
     "",
     "Make ver 2.0-SNAP-1025c\nNotebook Mate software development kit\n"
     "Usage: buildx [options] [MACRO=value] [targets...]\noptions:\n"
     "\t-f FILE\tread make command from file 'FILE'\n\t-i\tignore return code\n"
     "\t-k\tmake targets as many as possible\n\t-n\tdo not execute; print what will be done\n"
     "\t-r\tdo not use makedef\n\t-s\tdo work silently\n\t-t\tonly update timestamps\n",
     1},
    {"-f without a file prints the usage", "", {}, {"-f"}, "", kAny, 1},
    {"no makefile", "", {}, {}, "", "make: No makefile found.\n", 1},
    {"a makefile without rules", "X = 1\n", {}, {}, "", "make: No target in makefile\n", 1},
};

// Target update and command execution.
const Case kUpdate[] = {
    {"a target with commands and no dependencies always runs",
     "t: ; @echo ran\n",
     {{"t", 100}},
     {},
     "ran\n",
     ""},
    {"one second older than a dependency is remade",
     "t: d ; @echo remade\n",
     {{"t", 9}, {"d", 10}},
     {},
     "remade\n",
     ""},
    {"equal times are up to date",
     "t: d ; @echo remade\n",
     {{"t", 10}, {"d", 10}},
     {},
     "t is up to date.\n",
     ""},
    {"a missing dependency file with no rule",
     "all: missing.c\n\t@echo x\n",
     {},
     {},
     "",
     "make: Don't know how to make missing.c\n",
     1},
    {"a target without commands whose dependencies exist",
     "all: a.c\n",
     {{"a.c"}},
     {},
     "all no commands\nall is up to date.\n",
     ""},
    {"the suffix search tries .c before .asm",
     ".SUFFIXES: .c .asm\n.c.obj:\n\t@echo cc $<\n.asm.obj:\n\t@echo as $<\n",
     {{"x.c"}, {"x.asm"}, {"y.asm"}},
     {"x.obj", "y.obj"},
     "cc x.c\nas y.asm\n",
     ""},
    {"the search finds VPATH folders split at VPATHDELIM",
     "VPATHDELIM = ;\nVPATH = d1;d2\n.SUFFIXES: .c\n.c.o:\n\t@echo $< $@\n",
     {{"d1/"}, {"d2/x.c"}},
     {"x.o"},
     "d2/x.c x.o\n",
     ""},
    {"the depth-first order",
     "all: a b\n\t@echo all\na: a1 a2\n\t@echo a\na1: ; @echo a1\na2: ; @echo a2\nb: ; @echo b\n",
     {},
     {},
     "a1\na2\na\nb\nall\n",
     ""},
    {"a target reached twice runs twice (no made mark)",
     "all: a b\na: p\n\t@echo a\nb: p\n\t@echo b\np:\n\t@echo p\n",
     {},
     {},
     "p\na\np\nb\nall no commands\n",
     ""},
    {"a circular dependency is fatal",
     "a: b\n\t@echo a\nb: a\n\t@echo b\n",
     {},
     {},
     "",
     "make: 'a' is defined recursively\n",
     1},
    {"default targets: the first ':' rule and every '::' rule",
     "a: ; @echo a\nb:: ; @echo b\nc: ; @echo c\nd:: ; @echo d\n",
     {},
     {},
     "a\nb\nd\n",
     ""},
    {"a '::' rule first leaves later ':' rules alone",
     "x:: ; @echo x\ny: ; @echo y\n",
     {},
     {},
     "x\n",
     ""},
    {"commands are echoed to standard error, '@' lines are not",
     "all:\n\techo shown\n\t@echo hidden\n\t  @ - echo mixed prefixes\n",
     {},
     {},
     "shown\nhidden\nmixed prefixes\n",
     "echo shown\n"},
    {"'-' ignores a failure", "all:\n\t-@false\n\t@echo after\n", {}, {}, "after\n", ""},
    {"a failure stops the target, keeps its file",
     "t: d\n\t@echo first\n\t@false\n\t@echo never\n",
     {{"t", 1}, {"d", 2}},
     {},
     "first\n",
     "\a**** Error 1\n(Target 't' not deleted)\nmake: Failed to make t\n",
     1,
     {},
     {"t"}},
    {"the exit status ORs the failing codes",
     "a: ; @exit 1\nb: ; @exit 2\n",
     {},
     {"a", "b"},
     "",
     "\a**** Error 1\nmake: Failed to make a\n\a**** Error 2\nmake: Failed to make b\n",
     3},
    {"a signal counts as a failure",
     "all: ; @kill -TERM $$$$\n",
     {},
     {},
     "",
     "\a**** Error 143\nmake: Failed to make all\n",
     143},
    {"without -k the siblings after a failure are skipped",
     "all: a b\na: ; @exit 4\nb: ; @echo b\n",
     {},
     {},
     "",
     kAny,
     4},
    {"-k goes on with the siblings",
     "all: a b\n\t@echo all\na: ; @exit 4\nb: ; @echo b\n",
     {},
     {"-k"},
     "b\n",
     "\a**** Error 4\nmake: Failed to make all\n",
     4},
    {"-i ignores every code", "all:\n\t@exit 4\n\t@echo on\n", {}, {"-i"}, "on\n", ""},
    {"-s and .SILENT stop the echo", ".SILENT:\nall:\n\techo quiet\n", {}, {}, "quiet\n", ""},
    {".IGNORE is -i", ".IGNORE:\nall:\n\texit 4\n\techo on\n", {}, {"-s"}, "on\n", ""},
    {"-n prints without running, except lines using MAKE",
     "all: dep\n\techo $(MAKE) >/dev/null; echo ran-make\n\techo not-run\ndep: ; echo dep\n",
     {},
     {"-n"},
     "ran-make\n",
     "echo dep\necho @BUILDX@ -n >/dev/null; echo ran-make\necho not-run\n"},
    {"-t creates a missing target and runs nothing",
     "t: d\n\t@echo never\n",
     {{"d", 5}},
     {"-t"},
     "t is up to date.\n",
     "",
     0,
     {},
     {"t"}},
    {"-t sets the times of a folder target",
     "obj: ; @mkdir obj\n",
     {{"obj/"}},
     {"-t"},
     "obj is up to date.\n",
     "",
     0,
     {},
     {"obj"}},
    {"cd in a line moves the later pieces only",
     "all:\n\t@cd sub; pwd; cd deeper ; pwd\n\t@pwd\n",
     {{"sub/deeper/"}},
     {},
     "@DIR@/sub\n@DIR@/sub/deeper\n@DIR@\n",
     ""},
    {"cd to a missing folder fails the line",
     "all:\n\t@cd nowhere; echo never\n",
     {},
     {},
     "",
     "make: nowhere: No such file or directory\n\a**** Error 1\nmake: Failed to make all\n",
     1},
    {"'&' turns off the internal cd",
     "all:\n\t@true & true; cd sub; pwd\n",
     {{"sub/"}},
     {},
     "@DIR@\n",
     ""},
    {"';' inside quotes does not split", "all:\n\t@echo 'a;b' \"c;d\"\n", {}, {}, "a;b c;d\n", ""},
    {"pieces start directly: quotes group, backslashes stay",
     "all:\n\t@printf '%s:%s\\n' \"a b\" c\\d\n",
     {},
     {},
     "a b:c\\d\n",
     ""},
    {"a '>' piece switches it and the rest to the shell",
     "all:\n\t@echo x > out; printf '%s\\n' c\\d; cat out\n",
     {},
     {},
     "cd\nx\n",
     ""},
    {"a '+' line goes to the shell whole", "all:\n\t@+printf '%s\\n' c\\d\n", {}, {}, "cd\n", ""},
    {"file name patterns go to the shell",
     "all:\n\t@echo *.c\n",
     {{"one.c"}, {"two.c"}},
     {},
     "one.c two.c\n",
     ""},
    {"a program that cannot be started falls back to the shell",
     "all:\n\t@X=1; exit 5\n",
     {},
     {},
     "",
     "\a**** Error 5\nmake: Failed to make all\n",
     5},
    {"COMSPEC names the shell",
     "all:\n\t@+some command\n",
     {{"sh.sh", 0, "#!/bin/sh\necho \"shell:$1:$2\"\n"}},
     {},
     "shell:-c:some command\n",
     "",
     0,
     {"COMSPEC=./sh.sh"}},
    {"a relative COMSPEC still names the shell after an internal cd",
     "all:\n\t@cd sub; +some command\n",
     {{"sub/"}, {"sh.sh", 0, "#!/bin/sh\necho \"shell:$1:$2\"\n"}},
     {},
     "shell:-c:some command\n",
     "",
     0,
     {"COMSPEC=./sh.sh"}},
    {"OS=WindowsNT uses the shell from the start",
     "all:\n\t@printf '%s\\n' c\\d\n",
     {},
     {},
     "cd\n",
     "",
     0,
     {"OS=WindowsNT"}},
    {"a command line of 1024 characters fails the run",
     "all:\n\t@echo " + std::string(1019, 'x') + "\n\t@echo never\n",
     {},
     {},
     "",
     "make: Too long command line:\n\techo " + std::string(1019, 'x') +
         "\nmake: Failed to make all\n",
     1},
    {"the line's status is its last piece's",
     "all:\n\t@false; echo hidden\n",
     {},
     {},
     "hidden\n",
     ""},
    {"-n prints '@' lines too", "all:\n\t@echo x\n", {}, {"-n"}, "", "echo x\n"},
    {"-d traces the source search",
     ".SUFFIXES: .c .asm\n.c.obj: ; cc $<\n.asm.obj: ; as $<\nall: x.obj\n",
     {{"x.asm"}},
     {"-d", "-n", "-r"},
     ".SUFFIXES: .c .asm\n.c.obj:\n\tcc $<\n.asm.obj:\n\tas $<\nall: x.obj\n"
     "-all\nsearching x.c...\nsearching x.asm...\nfound\n  -x.obj\n\tas $<\n    -x.asm\nall no "
     "commands\n",
     "as x.asm\n"},
    {"1023 characters still run",
     "all:\n\t@echo " + std::string(1007, 'y') + " >/dev/null\n",
     {},
     {},
     "",
     ""},
};

// In the row with the byte 0x95 before a backslash, BackslashIsTrailByte finds 0x95 at or above
// 0x80 and the backslash at or above 0x20, so the pair is one character and the line ends there; a
// plain backslash would have joined the "all" line to the value.
TEST(BuildxTable, Language) {
  for (const Case& c : kLanguage) RunCase(c);
}
// Error only counts, so one makefile can expect several diagnostics in line order before the fatal
// one, as the syntax error row does with four. In the row for the 16 KB area, A0 holds 32
// characters and each macro up to A9 doubles the one before, so A9 alone comes to 32 * 512 =
// 16384.
TEST(BuildxTable, Errors) {
  for (const Case& c : kErrors) RunCase(c);
}
// Two rows close in on the length limit from both sides. "echo " with 1019 characters is 5 + 1019
// = 1024 and is refused; with 1007 and " >/dev/null" it is 5 + 1007 + 11 = 1023 and runs. The '@'
// is not counted.
TEST(BuildxTable, Update) {
  for (const Case& c : kUpdate) RunCase(c);
}

// -n marks a target as just made, so its dependents follow; a real run
// afterwards finds everything up to date once the files exist.
TEST(BuildxRuns, PrintOnlyThenRealRun) {
  // All three runs use this folder, because each depends on the state the one before it left.
  TempFolder dir;
  dir.Write("makefile", "app: a.o\n\t@echo link > app\na.o: a.c\n\t@echo cc > a.o\n");
  dir.Add({"a.c", 5});
  Output n = dir.Run({BuildxProgram(), "-n"});
  // a.o comes first because it is a dependency of app. The lines are printed although they start
  // with '@', and without it.
  EXPECT_EQ(n.err, "echo cc > a.o\necho link > app\n");
  // The redirection is part of the command, so the file would exist if -n had run the line instead
  // of printing it.
  EXPECT_FALSE(dir.Exists("a.o"));
  Output real = dir.Run({BuildxProgram()});
  EXPECT_EQ(real.exitCode, 0);
  EXPECT_TRUE(dir.Exists("app"));
  Output again = dir.Run({BuildxProgram()});
  // The commands are '@' lines that write to files, so a remake would print nothing; the
  // up-to-date line is what tells the two apart. app passes because it was written after a.o, and
  // equal times would do as well.
  EXPECT_EQ(again.out, "app is up to date.\n");
  EXPECT_EQ(again.err, "");
}

// A recursive make through $(MAKE) in a subfolder.
TEST(BuildxRuns, RecursiveMake) {
  TempFolder dir;
  // The cd and $(MAKE) have to be on one line, since an internal cd does not last into the next
  // command line.
  dir.Write("makefile", "all:\n\t@cd sub; $(MAKE)\n");
  dir.Write("sub/makefile", "all: ; @echo inner $(X)\n");
  // X is given to the outer run only. It reaches the inner one through $(MAKE), which Predefine
  // sets to the program followed by "-s X=7", so the inner makefile prints 7 though its own text
  // never assigns X.
  Output r = dir.Run({BuildxProgram(), "-s", "X=7"});
  EXPECT_EQ(r.out, "inner 7\n");
  EXPECT_EQ(r.exitCode, 0);
}

// Started by a relative name, buildx still finds itself for $(MAKE) after
// an internal cd.
TEST(BuildxRuns, RecursiveMakeStartedByRelativeName) {
  TempFolder dir;
  dir.Write("makefile", "all:\n\t@cd sub; $(MAKE)\n");
  dir.Write("sub/makefile", "all: ; @echo inner\n");
  // The path is worked out from the temporary folder, where buildx is started. From sub, one level
  // further down, the same text would lead elsewhere, so $(MAKE) cannot simply repeat it there.
  std::string relative = fs::relative(BuildxProgram(), dir.path()).string();
  // An absolute path would let the test pass without trying the case it is for.
  ASSERT_FALSE(relative.starts_with('/'));
  Output r = dir.Run({relative, "-s"});
  EXPECT_EQ(r.out, "inner\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// Input that never ends, or a line longer than the expansion area, stops
// reading with the nearest message there is ("Buffer overflow") and the file
// named, instead of taking all memory; nothing is run.
TEST(BuildxRuns, EndlessInputStopsAtTheLineLimit) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string makefile;
    std::string err;
  } const kRows[] = {
      {"/dev/zero as the makefile", {"-f", "/dev/zero"}, "", "make: /dev/zero: Buffer overflow\n"},
      {"a line one past the limit",
       {},
       "all:\n\t@echo ran\nX = " + std::string(16384 - 3, 'x') + "\n",
       "make: makefile: Buffer overflow\n"},
      {"an include that never ends",
       {},
       "include /dev/zero\nall:\n\t@echo ran\n",
       "make: /dev/zero: Buffer overflow\n"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    TempFolder dir;
    if (!r.makefile.empty()) dir.Write("makefile", r.makefile);
    std::vector<std::string> argv{BuildxProgram()};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    Output o = dir.Run(argv);
    EXPECT_EQ(o.exitCode, 1);
    // Two of the rows define "all" with a command that prints, so empty output shows the stop came
    // before any target was made.
    EXPECT_EQ(o.out, "");
    // The file is named inside the text and no line number is given, as Fatal prints its message
    // without the place Error would add.
    EXPECT_EQ(o.err, r.err);
  }
  // At the limit the line is still read.
  TempFolder dir;
  // "X = " takes 4 characters, so 16384 - 4 more make a line of exactly 16384. The failing row
  // above has 16384 - 3, which makes 16385. X is never used, so only the length of its line
  // matters.
  dir.Write("makefile", "all:\n\t@echo ran\nX = " + std::string(16384 - 4, 'x') + "\n");
  Output o = dir.Run({BuildxProgram()});
  EXPECT_EQ(o.out, "ran\n");
  EXPECT_EQ(o.exitCode, 0);
}

// A chain of macros, each naming the next, costs work in proportion to its
// length. 100,000 links stop at the bound on constructs per line; the CPU
// limit (far above what the linear expansion takes, far below what one that
// grows with the square of the chain took) makes a return of the quadratic
// cost fail here instead of passing slowly.
TEST(BuildxRuns, LongMacroChainsExpandInLinearTime) {
  // 20,000 links expand in full and 100,000 run into the bound, so the two lengths check the
  // result and the stop, both under the same CPU limit.
  for (int n : {20000, 100000}) {
    SCOPED_TRACE(n);
    TempFolder dir;
    std::string text;
    // Gives M0 = $(M1), M1 = $(M2) and so on; the line after the loop closes the chain by setting
    // the last macro to "end", so $(M0) has to follow n links to get there.
    for (int i = 0; i < n; ++i)
      text += "M" + std::to_string(i) + " = $(M" + std::to_string(i + 1) + ")\n";
    text += "M" + std::to_string(n) + " = end\nall:\n\t@echo $(M0)\n";
    dir.Write("makefile", text);
    // The word after the command string becomes $0, so the program path needs no quoting inside
    // the script. exec replaces the shell, which keeps the limit of 10 CPU seconds on buildx and
    // hands its exit status straight back. With -n the expanded line goes to standard error and
    // nothing is run.
    Output o = dir.Run({"/bin/sh", "-c", "ulimit -t 10 && exec \"$0\" -n", BuildxProgram()});
    if (n < 100000) {
      EXPECT_EQ(o.err, "echo end\n");
      EXPECT_EQ(o.exitCode, 0);
    } else {
      // The bound is a fatal stop, so the message carries no line number and the exit status is 1.
      // A run killed by the CPU limit would fail these checks, as it never gets to print the
      // message.
      EXPECT_EQ(o.err, "make: Buffer overflow\n");
      EXPECT_EQ(o.exitCode, 1);
    }
  }
}

// A generator step that fails, run twice: both runs fail and the object is
// never made. gen86 must leave no output after an error for this to hold (a
// kept output would look up to date to the second run); the stand-in shows
// buildx's half of it, and gen86 itself is run once it leaves nothing
// behind after a failure.
TEST(BuildxRuns, FailedGeneratorStepTwice) {
  const std::string gen86 = std::string(KIT_BIN_DIR) + "/gen86";
  const std::string tas86 = std::string(KIT_BIN_DIR) + "/tas86";
  // Divides by zero in an initialiser: gen86 reports it and exits 1.
  const std::string tree = "$7 a.c\nGx{\nC / #1 #0\n}\n";
  // The order of the rows matters: GTEST_SKIP leaves the whole test, so the row for gen.sh has to
  // come before the one that may be skipped, or it would not be tried where gen86 is not built.
  struct Row {
    const char* what;
    std::string generator;
  } const kRows[] = {
      // Writes its text beside the target, and only a success renames it.
      {"stand-in", "./gen.sh"},
      {"gen86", gen86},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    TempFolder dir;
    // The script writes to "$2.tmp", removes that file and exits 1, so the name buildx looks for,
    // $2, never appears. Both rows get the script, though only the first one calls it.
    dir.Add({"gen.sh", 0,
             "#!/bin/sh\nprintf '\\tcseg\\n' > \"$2.tmp\"\necho 'a.c 7: divide by 0'\n"
             "rm -f \"$2.tmp\"\nexit 1\n"});
    dir.Add({"d.t", -10, tree});
    // Only the row for the real gen86 needs these conditions. The script fails at the first step,
    // so tas86 is named in its makefile but never started.
    if (r.generator == gen86) {
      if (!fs::exists(gen86) || !fs::exists(tas86)) GTEST_SKIP() << "gen86 or tas86 not built";
      // Tries gen86 alone on the same input, into a file the makefile does not mention, so the
      // result cannot affect the runs that follow.
      Output probe = dir.Run({gen86, "d.t", "probe.a86"});
      if (dir.Exists("probe.a86")) GTEST_SKIP() << "gen86 still leaves its output after an error";
      // If gen86 accepted the input, the runs below would not be testing a failure.
      ASSERT_EQ(probe.exitCode, 1);
    }
    // d.obj is the first rule and therefore the default target; d.a86 has to be generated from d.t
    // before it. The generator gets its input as $1 and its output as $2, the order gen.sh relies
    // on.
    dir.Write("makefile", "d.obj: d.a86\n\t" + tas86 + " -o d.obj d.a86\nd.a86: d.t\n\t" +
                              r.generator + " d.t d.a86\n");
    // Nothing is cleaned up between the runs. A d.a86 left by the first would be newer than d.t,
    // so the second would skip the generator and go on to tas86 with the output of a failed step.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      Output o = dir.Run({BuildxProgram()});
      EXPECT_EQ(o.exitCode, 1);
      // Searched for, not compared whole, because the echoed command lines, which differ by
      // generator, are in `err` too. The name is that of the top target, d.obj, although the step
      // that failed was making d.a86.
      EXPECT_NE(o.err.find("make: Failed to make d.obj"), std::string::npos) << o.err;
      EXPECT_FALSE(dir.Exists("d.a86"));
      EXPECT_FALSE(dir.Exists("d.obj"));
    }
  }
}

}  // namespace
}  // namespace buildx_test
