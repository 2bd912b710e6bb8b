/*
 * Drives the kit's tools and the host's gcc through shell commands in a test's temporary
 * directory. Build and HostRun put the same helpers before the program text, so the console output
 * of RunImage can be compared with the host's. ExpectRuns chains Build and RunImage for each
 * option set, while RunFend stops after the front end.
 */
#include "fend_support.h"

#include <gtest/gtest.h>

namespace fendtest {

using outsidetest::Program;
using outsidetest::Shell;
using outsidetest::TempDir;

// pd recurses before printing, so the highest digit comes first. pl prints eight hex digits from
// the top four bits down, 1 as "00000001 ", which relies on a 32-bit long.
const char* const kPrintHelpers = R"(static void ps(const char *s) { while (*s) conout(*s++); }
static void pd(unsigned v) {
  if (v >= 10) pd(v / 10);
  conout('0' + v % 10);
}
static void pu(unsigned v) { pd(v); conout(' '); }
static void pi(int v) { if (v < 0) { conout('-'); pu(-v); } else pu(v); }
static void pl(long v) {
  unsigned long u = v;
  int i;
  for (i = 0; i < 8; i++) { conout("0123456789abcdef"[(int)(u >> 28)]); u = u << 4; }
  conout(' ');
}
static void nl(void) { conout('\n'); }
)";

// A prelude given to Build stands between the include line and the helpers and is not counted
// here.
int LinesBeforeProgram() {
  int n = 1;  // the include line
  for (const char* c = kPrintHelpers; *c; ++c) n += *c == '\n';
  return n;
}

bool RoadBuilt() {
  for (const char* p : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr", "hexrun"})
    if (Shell("test -x " + Program(p)) != 0) return false;
  return Shell("test -f " + Program("../lib/s/clib.lib")) == 0;
}

int Build(const TempDir& d, const std::string& text, const std::string& options, std::string& out,
          const std::string& name, const std::string& prelude) {
  d.Write(name + ".c", "#include <console.h>\n" + prelude + kPrintHelpers + text);
  return Shell(Program("nvc86") + " -noconf -X" + KIT_BIN_DIR + " " + options + " -o " + name +
                   ".hex " + name + ".c",
               &out, d.path());
}

// hexrun's standard error is dropped, so `console` holds only what it writes to standard output.
int RunImage(const TempDir& d, std::string& console, const std::string& name) {
  return Shell(Program("hexrun") + " " + name + ".hex 2>/dev/null", &console, d.path());
}

bool HostRun(const TempDir& d, const std::string& text, std::string& out,
             const std::string& prelude) {
  // The host's int has the 32 bits of the target's long.
  d.Write("host.c", prelude +
                        "int putchar(int);\nstatic void conout(int c) { putchar(c); }\n"
                        "#define long int\n" +
                        kPrintHelpers + text);
  // -fwrapv makes signed overflow wrap instead of being undefined, so the optimizer cannot assume
  // it away.
  if (Shell("gcc -std=c89 -w -fwrapv -o host host.c", &out, d.path()) != 0) return false;
  return Shell("./host", &out, d.path()) == 0;
}

int RunFend(const TempDir& d, const std::string& source, const std::string& options,
            std::string& out) {
  d.Write("src.c", source);
  // -1 sets a cpp failure apart from the status that fend returns.
  if (Shell(Program("cpp") + " -o src.i src.c", &out, d.path()) != 0) return -1;
  return Shell(Program("fend") + " " + options + " src.i src.t src.t2", &out, d.path());
}

void ExpectRuns(const TempDir& d, const std::string& text, const std::vector<std::string>& variants,
                const std::string& expected, const std::string& prelude) {
  for (const std::string& v : variants) {
    SCOPED_TRACE(v.empty() ? "plain" : v);
    std::string out;
    // A failed ASSERT returns from the function, so the remaining variants are not tried; wrong
    // output below is recorded and the loop goes on.
    ASSERT_EQ(Build(d, text, v, out, "prog", prelude), 0) << out;
    std::string console;
    ASSERT_EQ(RunImage(d, console), 0) << console;
    EXPECT_EQ(console, expected);
  }
}

void PrintTo(const RoadProgram& p, std::ostream* os) {
  *os << p.name;
}

// The name becomes part of the test's name, so googletest needs it unique within a table and free
// of spaces and punctuation.
std::string RoadProgramName(const ::testing::TestParamInfo<RoadProgram>& info) {
  return info.param.name;
}

}  // namespace fendtest
