// The far qualifier: objects in far data, far pointers and their
// arithmetic. fend's tree text for each form, then C programs through the
// whole road that print what the host build of the same program prints
// (the host reads far and near as nothing).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

// The file scope every tree row starts from.
const char* const kDeclarations = R"(struct pt { int x, y, z; };
struct h { char c; char far *p; int i; } hv;
int far fx;
char far buf[100];
char nb[4];
int *np;
int far *p, *q;
struct pt far *sp;
struct pt far fs;
char far *cp;
char far * far pp;
double far d;
double far *dq;
char near nb2[2];
extern long far el;
void g(char far *a);
)";

// One C form and the tree text it must give. The code is compiled after kDeclarations, so it can
// use those names but must not define them again.
struct TreeRow {
  const char* what;
  // Inside f the parameters are numbered in order, which is how the expected lines show them: i is
  // #1, u is #2 and l is #3. The next local takes #4, as the temporary for cp++ does.
  bool statements;  // the code is the body of f(int i, unsigned u, long l), else file scope
  const char* code;
  // Each entry is a whole line of the tree file. Their order and other lines between them do not
  // matter, so a row lists just the lines that show its form.
  std::vector<const char*> lines;  // lines the tree file holds
};

// Far data is written G!, and w makes a near address far. Counts are scaled to bytes: &fx + 3
// gives #6, and sp + i multiplies by 6, the size of struct pt. struct h is S8: a char, a pad byte,
// a 4-byte pointer, an int. Ordering and differences use segment * 16 + offset, since two pointers
// can name one byte differently: 0x1234:0005 and 0x1230:0045 are both 0x12345. That form reads the
// pointer twice, so cp++ is first stored in a temporary to step once. A comparison with null tests
// the 4 bytes as they are.
const TreeRow kTreeRows[] = {
    {"far data and far pointers in the file",
     false,
     "",
     {"+G!fx I", "+G!buf S100", "+Gp R4", "+Gcp R4", "+G!pp R4", "+G!d F8", "+G!fs S6",
      "+Gnb2 S2"}},
    {"a far pointer is 4 bytes: sizeof and layout",
     false,
     "int n = sizeof(char far *);",
     {"+Ghv S8", "+Gn{", "I #4"}},
    {"initialised far pointers",
     false,
     "char far *ip = nb;\nint far *fip = &fx;\n"
     "char far *lit = (char far *)0x12340005L;\nint far *fb = &fx + 3;",
     {"I4 Gnb", "I4 G!fx", "I4 #305397765", "I4 + G!fx #6"}},
    {"far data read and written",
     true,
     "fx = 3; buf[3] = 1; fs.y = fx; el += 1; pp = cp;",
     {": @ I G!fx #3", ": @ C + G!buf #3 #1", ": @ I + G!fs #2 @ I G!fx", "c + @ I4 G!el I4 #1",
      ": @ R4 G!pp @ R4 Gcp", "-G!el"}},
    {"addresses of far data and near data made far",
     true,
     "p = &fx; cp = buf; cp = nb; cp = &nb[1];",
     {": @ R4 Gp G!fx", ": @ R4 Gcp G!buf", ": @ R4 Gcp w Gnb", ": @ R4 Gcp w + Gnb #1"}},
    {"through far pointers",
     true,
     "*p = 1; i = *p; sp->y = 2; *cp = 'a'; cp[0] = 'b';",
     {": @ I @ R4 Gp #1", ": ' #1 I @ I @ R4 Gp", ": @ I + @ R4 Gsp #2 #2", ": @ C @ R4 Gcp #97",
      ": @ C @ R4 Gcp #98"}},
    {"far pointer plus and minus a count, scaled and made long",
     true,
     "p = p + i; p = p - 2; cp = cp + l; cp = u + cp; sp = sp + i;",
     {": @ R4 Gp ' R4 + @ R4 Gp l I4 ' #1 I #1", ": @ R4 Gp ' R4 - @ R4 Gp I4 #4",
      ": @ R4 Gcp ' R4 + @ R4 Gcp ' #3 I4", ": @ R4 Gcp ' R4 + @ R4 Gcp z I4 ' #2 I",
      ": @ R4 Gsp ' R4 + @ R4 Gsp * I4 ' #1 I I4 #6"}},
    {"compound, increment and decrement forms",
     true,
     "p += u; p -= 3; p++; --p; i = *p++; cp--;",
     {"' R4 c + @ R4 Gp l z I4 ' #2 I #1", "' R4 c - @ R4 Gp I4 #6", "' R4 p + @ R4 Gp I4 #2",
      "' R4 c - @ R4 Gp I4 #2", ": ' #1 I @ I ' R4 p + @ R4 Gp I4 #2", "' R4 p - @ R4 Gcp I4 #1"}},
    {"indexes: moves, but a constant one in a far data item stays an address",
     true,
     "p[i] = 1; buf[i] = 2; buf[99] = 3; fs.x = p[-1];",
     {": @ I ' R4 + @ R4 Gp l I4 ' #1 I #1 #1", ": @ C ' R4 + G!buf I4 ' #1 I #2",
      ": @ C + G!buf #99 #3", ": @ I G!fs @ I ' R4 + @ R4 Gp I4 #-2"}},
    {"compares and differences on linear addresses, but with a null pointer",
     true,
     "i = p < q; i = p == 0; if (cp) i = 0; i = p - q; i = nb - cp; i = cp++ > nb;",
     {": ' #1 I < + l r @ R4 Gp #16 #4 & @ R4 Gp I4 #65535 + l r @ R4 Gq #16 #4 & @ R4 Gq "
      "I4 #65535",
      ": ' #1 I = @ R4 Gp I4 #0", "j #1 ! @ R4 Gcp",
      ": ' #1 I I / - + l r @ R4 Gp #16 #4 & @ R4 Gp I4 #65535 + l r @ R4 Gq #16 #4 & @ R4 Gq "
      "I4 #65535 I4 #2",
      ": ' #1 I I - + l r w Gnb #16 #4 & w Gnb I4 #65535 + l r @ R4 Gcp #16 #4 & @ R4 Gcp "
      "I4 #65535",
      "d #4 R4",
      ": ' #1 I , : ' #4 R4 ' R4 p + @ R4 Gcp I4 #1 < + l r w Gnb #16 #4 & w Gnb I4 #65535 "
      "+ l r ' #4 R4 #16 #4 & ' #4 R4 I4 #65535"}},
    {"arguments, and a far pointer made near by a cast",
     true,
     "g(0); g(nb); g(cp); np = (int *)p;",
     {"( F V Xg I4 #0 )", "( F V Xg w Gnb )", "( F V Xg @ R4 Gcp )", ": @ R Gnp R @ R4 Gp"}},
    {"floating values in far data",
     true,
     "dq = &d; d = 1.5; *dq = d + 1; if (d < 2) i = 3;",
     {": @ R4 Gdq G!d", ": @ F8 G!d #1.5", ": @ F8 @ R4 Gdq + @ F8 G!d #1.0",
      "j #1 ! [ @ F8 G!d #2.0"}},
    {"?: of a far and a near pointer, each made far",
     true,
     "p = i ? &fx : (int *)np;",
     {": @ R4 Gp ? ' #1 I G!fx w @ R Gnp"}},
    {"function-local far statics",
     true,
     "static int far once; static int far two = 2; once = two;",
     {"G!1 I", "G!2{", ": @ I G!1 @ I G!2"}},
    {"far pointer parameters and results",
     false,
     "char far *id(char far *a) { return a + 1; }",
     {"d #1 R4", "v R4 ' R4 + ' #1 R4 I4 #1"}},
};

// GoogleTest finds this by argument type and uses it to show the parameter, so a failure names the
// form instead of dumping the bytes of the struct.
void PrintTo(const TreeRow& r, std::ostream* os) {
  *os << r.what;
}

class FendFarTrees : public ::testing::TestWithParam<TreeRow> {};

// Needs fend alone, not the rest of the road, so it can run where the whole-program tests are
// skipped. It checks the text of the tree and says nothing about the code made from it.
TEST_P(FendFarTrees, TreeFileHoldsTheForm) {
  if (Shell("test -x " + Program("fend")) != 0) GTEST_SKIP() << "fend not built";
  const TreeRow& r = GetParam();
  const std::string code = r.code;
  // A statement row becomes the body of f, which supplies i, u and l; a file-scope row is appended
  // as it is, and its code may be empty when the declarations alone are under test.
  const std::string source =
      std::string(kDeclarations) +
      (r.statements ? "void f(int i, unsigned u, long l)\n{\n" + code + "\n}\n" : code + "\n");
  // The same lines must appear with and without -mp. Both runs pass -w because a warning would
  // make the status 2, and the check below accepts only 0. A new directory for each run keeps the
  // first run's tree from satisfying the second.
  for (const char* options : {"-w", "-w -mp"}) {
    SCOPED_TRACE(options);
    TempDir d;
    std::string out;
    ASSERT_EQ(RunFend(d, source, options, out), 0) << out;
    std::istringstream tree(d.Text("src.t"));
    std::vector<std::string> got;
    for (std::string line; std::getline(tree, line);) got.push_back(line);
    // Each missing line is reported by itself together with the whole tree, so one run shows
    // everything that is absent from a row.
    for (const char* want : r.lines) {
      bool found = false;
      // The whole line must be equal, not just contained: "+G!fx I" is not satisfied by a longer
      // line that begins the same way.
      for (const std::string& line : got) found |= line == want;
      EXPECT_TRUE(found) << "no line \"" << want << "\" in\n" << d.Text("src.t");
    }
  }
}

// Each row becomes a test of its own, so one form can be picked with a filter and a failed ASSERT
// in one row does not stop the others.
INSTANTIATE_TEST_SUITE_P(Forms, FendFarTrees, ::testing::ValuesIn(kTreeRows),
                         [](const ::testing::TestParamInfo<TreeRow>& i) {
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, and the names must differ. Every other character becomes an
                           // underscore, so "?: of" gives "___of"; two rows whose descriptions
                           // differ in punctuation alone would clash.
                           std::string name;
                           for (const char* c = i.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// What cpp shows the user still reads far and near as written.
TEST(FendFar, PreprocessorOutputKeepsTheQualifiers) {
  // Only cpp is needed here: nothing is compiled, and the output file is read as plain text.
  if (Shell("test -x " + Program("cpp")) != 0) GTEST_SKIP() << "cpp not built";
  TempDir d;
  d.Write("src.c", "char far *p;\nint near n;\n");
  std::string out;
  ASSERT_EQ(Shell(Program("cpp") + " -o src.i src.c", &out, d.path()), 0) << out;
  // The two declarations are sought as one string, so they must come out on consecutive lines with
  // their spacing and both qualifiers unchanged. Text before or after them, such as line markers,
  // is allowed.
  EXPECT_NE(d.Text("src.i").find("char far *p;\nint near n;"), std::string::npos)
      << d.Text("src.i");
}

// Programs over far data, far pointers and their arithmetic, and
// floating values in far data.
const RoadProgram kFarData[] = {
    {"far_data", kNearAndFarCode, R"(
int far fx = 7;
unsigned far fu = 65000u;
char far fc = -3;
long far fl = 100000L;
char far fbuf[6] = "abc";
struct pt { int x, y; char tag; };
struct pt far fpt = {1, 2, 'p'};
extern int far later;
int bump(void) { static int far calls; calls++; return calls; }
int main(void) {
  pi(fx); pu(fu); pi(fc); pl(fl); pi(fbuf[0]); pi(fbuf[3]); pi(fpt.x); pi(fpt.y); pi(fpt.tag); nl();
  fx += 5; fx++; fu -= 1000; fc *= 2; fl += 70000L; fl = fl << 2; fbuf[1] = 'x'; fpt.y = fx - fpt.x;
  pi(fx); pu(fu); pi(fc); pl(fl); pi(fbuf[1]); pi(fbuf[2]); pi(fpt.y); pi(later); nl();
  later = fx > 10 && fl > 0; pi(later); pi(fu > 60000u); pi(fc < 0); pi(bump()); pi(bump()); nl();
  return 0;
}
int far later = 42;
)"},
    {"far_pointers_as_values", kNearAndFarCode, R"(
int far fx = 7;
long far fl = -5L;
char far fbuf[4] = "hi";
int nx = 3;
char nbuf[4] = "no";
int far *ip;
char far * far pp;
int far *fip = &fx;
char far *cip = nbuf;
int far *pick(int k) { return k ? &fx : &nx; }
int get(int far *p) { return *p; }
void put(long far *p, long v) { *p = v; }
int same(char far *a, char far *b) { return a == b; }
int main(void) {
  long far *lp = &fl;
  ip = &fx; pi(*ip); *ip = 9; pi(fx); ip = &nx; pi(*ip); *ip += 2; pi(nx); nl();
  pi(get(&fx)); pi(get(&nx)); pi(*pick(1)); pi(*pick(0)); pi(*fip); pi(*cip); nl();
  put(lp, 123456L); pl(fl); pl(*lp); put(&fl, *lp + 1); pl(fl); nl();
  pp = fbuf; pi(*pp); *pp = 'H'; pi(fbuf[0]); pp = nbuf; pi(*pp); pp = &nbuf[1]; pi(pp[0]); nl();
  pi(same(pp, nbuf)); pi(same(pp, fbuf)); pi(ip == 0); ip = 0; pi(ip == 0); pi(!ip); nl();
  pi(*(int *)pick(0)); pi((int *)pick(0) == &nx); nl();
  return 0;
}
)"},
    {"far_pointer_arithmetic", kNearAndFarCode, R"(
int far fa[8] = {1, 2, 3, 4, 5, 6, 7, 8};
char far text[] = "far text";
struct pt { int x, y, z; };
struct pt far pts[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
int nn[4] = {10, 20, 30, 40};
int sum(int far *p, int n) { int t = 0; while (n-- > 0) t += *p++; return t; }
int length(char far *s) { char far *e = s; while (*e) e++; return e - s; }
int main(void) {
  int far *p = fa;
  int far *q;
  struct pt far *sp = pts;
  char far *cp;
  long k = 2;
  int i;
  unsigned u = 3;
  pi(sum(fa, 8)); pi(sum(fa + 2, 3)); pi(sum(&fa[5], 3)); pi(length(text)); pi(length(text + 4)); nl();
  q = p + 7; pi(*q); q = q - 2; pi(*q); q -= 3; pi(*q); q += u; pi(*q); q = q + k; pi(*q); nl();
  pi(*--q); pi(*q++); pi(*q); pi(q[-2]); pi(p[u]); pi(q - p); pi(p - q); nl();
  for (i = 0; i < 8; i++) fa[i] = fa[i] * 10;
  pi(fa[7]); pi(sp[2].y); sp++; pi(sp->z); pi((sp + 1)->x); pi(&pts[2] - sp); nl();
  pi(q > p); pi(q < p); pi(q >= fa + 5); pi(p <= q); pi(q != p); nl();
  for (i = 0, cp = text; cp < text + 8; cp++) i++;
  pi(i); pi(cp == text + 8); pi(cp - text); nl();
  p = nn; pi(p[3]); pi(*(p + 2)); pi(&nn[3] - p); pi(p + 3 - nn); pi(p + 1 == &nn[1]); nl();
  return 0;
}
)"},
    {"typedefs_void_pointers_casts_and_structures", kNearAndFarCode, R"(
typedef char far *FSTR;
struct pt { int x, y; };
struct pt far pts[4];
struct pt near4;
static void pf(const char far *s) { while (*s) conout(*s++); conout(' '); }
static int flen(FSTR s) { int n = 0; while (s[n]) n++; return n; }
void far *vp;
int main(void) {
  int i;
  struct pt far *sp;
  char far *cp;
  char far *a[2];
  pf("near text"); pi(flen("four")); nl();
  for (i = 0; i < 4; i++) { pts[i].x = i; pts[i].y = i * i; }
  sp = pts; sp += 2; pi(sp->y); pi(sp[1].x); pi((sp - 1)->y); sp[-2].y += 5; pi(pts[0].y); nl();
  vp = pts; sp = (struct pt far *)vp; pi(sp[3].y); cp = (char far *)&pts[3]; pi(*cp); nl();
  a[0] = "x"; a[1] = (char far *)0; pi(a[1] == 0); pf(a[0]);
  i = 0; sp = pts; while (sp < pts + 4) { i += sp->x; sp++; } pi(i); nl();
  near4 = pts[2]; pi(near4.y); near4.x = 8; pts[0] = near4; sp = pts; pi(sp->x); nl();
  return 0;
}
)"},
    {"floating_in_far_data", kNearAndFarCode, R"(
double far d = 1.5;
float far f = 0.25f;
double far ds[3] = {0.5, 1.0, 2.0};
double far *dq;
double twice(double x) { return x * 2; }
int main(void) {
  int i;
  dq = &d;
  pi((int)(d * 4)); pi((int)(f * 8)); pi((int)(*dq * 2)); nl();
  d += 2; *dq = *dq * 2; f = f + d; ds[1] = twice(ds[2]);
  pi((int)d); pi((int)(f * 4)); pi((int)ds[1]); pi(d > 6.5); pi(d < f); nl();
  for (i = 0, d = 0; i < 3; i++) d += ds[i];
  pi((int)(d * 2)); nl();
  return 0;
}
)"},
    // Compound assignments whose operand calls a function with a floating
    // argument on the stack, while the object's address waits in a register.
    {"compound_floating_around_calls", kNearAndFarCode, R"(
double a[4];
double far fa[4];
double g(double x) { return x * 2.0; }
int main(void) {
  int j = 1;
  double *p = a;
  a[1] = 1.0; fa[1] = 1.0;
  fa[j++] += g(5.0);
  p[1] += g(1.0);
  pi((int)a[1]); pi((int)fa[1]); pi(j); nl();
  return 0;
}
)"},
};

}  // namespace

namespace fendtest {
// Adds the programs above to the FendRoad suite, one test each; kFarData is visible here because
// its unnamed namespace belongs to the global scope. A changed program should keep results that
// can be worked out by hand. In far_pointer_arithmetic q starts at fa + 7 and moves by -2, -3, +3
// and +2, printing 8, 6, 3, 6, 8. In compound_floating_around_calls a[1] becomes 1 + 2 = 3, fa[1]
// becomes 1 + 10 = 11, and j ends at 2, which shows that the index was stepped once.
INSTANTIATE_TEST_SUITE_P(FarData, FendRoad, ::testing::ValuesIn(kFarData), RoadProgramName);
}  // namespace fendtest
