// C programs whose register allocation needs PUSH/POP brackets, spills
// and regeneration, and programs of the forms C code writes everywhere
// (conditions as values, increments of variables in memory, bytes, values
// across calls), built through the whole road (nvc86 with the front end,
// gen86, tas86, bindr and the run-time library) plain, with -g2 (every
// variable in memory) and with -mp, and run in hexrun; what they print
// must be what the host's build of the same program prints. Skipped where
// the build has no driver or hexrun.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "far_pointer_trees.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The path is plain text joined to the directory the build passes in, and it goes unquoted into
// shell command lines, so that directory must hold no blank. Nothing here looks at the disk;
// RoadBuilt does that.
std::string Bin(const char* program) {
  return std::string(KIT_BIN_DIR) + "/" + program;
}

// Each test asks this first and skips on false. It looks only at whether the files exist, and
// stops at the first one missing. The host's gcc is not among them: without it a test fails at its
// check of host.status instead of being skipped.
bool RoadBuilt() {
  for (const char* p : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr", "hexrun"})
    if (!fs::exists(Bin(p))) return false;
  // The library is looked for beside the program directory, in ../lib/s, and this one file stands
  // for the whole of it.
  return fs::exists(std::string(KIT_BIN_DIR) + "/../lib/s/clib.lib");
}

// Prints a long as eight hexadecimal digits and a blank, on both sides.
const char* const kPrint = R"(static void pl(long v) {
  unsigned long u = v;
  int i;
  for (i = 0; i < 8; i++) { conout("0123456789abcdef"[(int)(u >> 28)]); u = u << 4; }
  conout(' ');
}
)";

// Holds bare pointers and owns nothing: a text put together at run time must outlive the call the
// Program is passed to.
struct Program {
  const char* name;
  // Compiled twice, by the host with long defined as int and by nvc86 as it stands. It must
  // therefore not write "long int", which the host would read as "int int", and must not define pl
  // or conout, which come before it.
  const char* text;  // the functions and a main that prints with pl
  // True demands a push and a pop in the text of each configuration; false demands nothing, and
  // does not mean that they must be absent.
  bool saves;        // the generated text must hold a PUSH/POP bracket
};

// What a program prints must not depend on the width of int, which is 32 bits on the host and 16
// on the target. Sums and products agree in their low 16 bits, hence the masks with 65535L before
// printing. Divisors are forced into a range: (a - b) & 65535L | 1 lies in 1 to 65535, and is 1
// when a equals b.
const Program kPrograms[] = {
    {"three long values live across each run-time call",
     // (divisors kept positive: the host traps where the routines return)
     R"(long f(long a, long b, long c, long d) {
  return (a * b) * ((c * d) / ((a - b) & 65535L | 1)) +
         (a / ((d + 3) & 4095L | 2)) * (b % 7 + c * (a * b));
}
long g(long a, long b, long c) { return a * (b * (c * (a / (b & 32767L | 1)))); }
long h(long a, long b) {
  return (a * b) % ((a / ((b & 255L) + 100)) & 1023L | 1) + (a % 9) * (b / 5) * (a * 3);
}
int main(void) {
  static long v[] = {0L, 1L, -1L, 7L, -13L, 255L, 4321L, -99999L, 123456L, 2147483647L};
  int i, j;
  for (i = 0; i < 10; i++)
    for (j = 0; j < 10; j += 3) {
      pl(f(v[i], v[j] + 2, v[(i + j) % 10], v[j] * 3 + 1));
      pl(g(v[i], v[j], v[9 - i]));
      pl(h(v[i], v[j]));
    }
  conout('\n');
  return 0;
}
)",
     true},
    {"more values live than registers: spilled and generated again",
     R"(int s(int x) {
  int a = x + 1, b = x * 3, c = x - 7, d = x ^ 5, e = x | 9, f = x & 12, g = x + 100,
      h = x * x, k = x - 1000;
  int i;
  for (i = 0; i < 3; i++) {
    a += b; b += c; c += d; d += e; e += f; f += g; g += h; h += k; k += a;
  }
  return a + b + c + d + e + f + g + h + k;
}
int main(void) {
  int x;
  for (x = -5; x < 40; x += 7) pl((long)s(x) & 65535L);
  conout('\n');
  return 0;
}
)",
     false},
    {"register arguments beside stack arguments, structure copies and a long division",
     // The registers of register arguments are loaded after the pushes
     // and the structure copy (which takes CX, SI, DI and ES): no fixed
     // register is held across them.
     R"(struct S { int a; long b; char c; unsigned d; };
struct S gs = { -471, 76172L, 12, 4932u };
unsigned long g8 = 4000000000UL;
long g9 = -5, g2 = 77777L;
int g0 = 1234;
long k(struct S s, unsigned long p1, long p2, unsigned p3, long p4, char p5, long p6,
       unsigned char p7) {
  return s.a + s.b + s.c + s.d + (long)p1 * 3 + p2 * 5 + p3 * 7L + p4 * 11 + p5 * 13 + p6 * 17 +
         p7 * 19;
}
long m(int a, int b, int c, long d, int e) { return a + 3 * b + 5 * c + 7 * d + 11 * e; }
int main(void) {
  int a;
  for (a = -3; a < 4; a++) {
    pl(m(7, 2, a * 3, (long)(a * 5), 1));
    pl(k(gs, g8 / ((2147483647UL | 1) + a) | 17UL, g9 + a, (unsigned)g0, g2, (char)(a + 40),
         -(long)((-2147483647L - 1) + gs.b), (unsigned char)((unsigned)a << 6)));
  }
  conout('\n');
  return 0;
}
)",
     false},
    {"a variable partly in memory: one web in a register, one in memory",
     // (ints printed as their 16 bits: the host's int is wider)
     R"(int q(int x) {
  int v, i, a, b, c, d, e, f, g, r;
  v = x * 3;
  a = x + 1; b = x * 5; c = x - 2; d = x ^ 3; e = x | 4; f = x & 6; g = x + 9;
  a += b; b += c; c += d; d += e; e += f; f += g; g += a;
  r = v + a + b + c + d + e + f + g;
  a = r * 2;
  for (i = 0; i < 5; i++) a += i * 3;
  return a + v;
}
int main(void) {
  int x;
  for (x = -3; x < 30; x += 4) pl((long)q(x) & 65535L);
  conout('\n');
  return 0;
}
)",
     false},
    {"compares and logical operators as values",
     R"(#define P(v) pl((long)(v))
int a = 3, b = 5; unsigned ua = 3, ub = 40000u; long la = 70000L, lb = -2L; char c1 = 'a', c2 = -5;
int main(void) {
  int x = 7, y = -2, t;
  P(a < b); P(a > b); P(a == b); P(a != b); P(a <= b); P(a >= b); P(!a); P(!(a - 3));
  P(ua < ub); P(ua > ub); P(ub >= 40001u); P(la < lb); P(la > lb); P(la == 70000L); P(!la);
  P(la <= lb); P(c1 < c2); P(c2 != -5); P((x < y) + (x > y) * 2); P(x && y); P(x && !y);
  P(la || 0); t = a < b && la > 0 || c2 == 0; P(t); conout('\n');
  return 0;
}
)",
     false},
    {"assignments, increments and compound assignments as values: words in memory, bytes, longs",
     R"(#define P(v) pl((long)(v))
int g;
long gl = 65535L;
char gc = 'x';
int bump(int *p) { return ++*p; }
int main(void) {
  int a = 5, b = -3, *p = &a;
  unsigned u = 50000u;
  long l = 65535L, m;
  char c = 10, *q = &c;
  P(a++); P(a); P(++a); P(a--); P(--a); P(bump(&a)); P(*p += 2); P(*p -= 20); P(a);
  a *= 6; P(a); a /= 4; P(a); a %= 4; P(a); b *= b; P(b); b /= -2; P(b); b %= 3; P(b);
  u /= 7u; P(u); u %= 100u; P(u); P(a *= 3); P(g = 9); P(g /= 2); P(g %= 3);
  m = l++; P(m); P(l); m = l--; P(m); P(l); P(++l); P(--l); P(gl++); P(gl); P(l += 3);
  P(c++); P(c); P(++c); P(--gc); P(gc++); c += 3; P(c); c *= 3; P(c); c <<= 1; P(c); *q -= 1; P(c);
  c |= 1; P(c); gc ^= 7; P(gc);
  a = b = 11; P(a); P(b); m = l = 123456L; P(m); c = gc = 'q'; P(c); P((a = 4) + 1); P(a);
  conout('\n');
  return 0;
}
)",
     false},
    {"bytes: compares, arguments, a register parameter whose address is taken, widened to long",
     R"(#define P(v) pl((long)(v))
char s[] = "hello"; unsigned char uc = 200; signed char k = -100;
int count(char *p, char c) { int n = 0; while (*p) { if (*p == c) n++; p++; } return n; }
int twice(char c) { char *p = &c; return *p + *p; }
long widen(char c, unsigned char u) { long a = c, b = u; return a * 1000L + b; }
int main(void) {
  char c = 'l'; long l; int i;
  P(count(s, 'l')); P(count(s, c)); P(twice(-7)); P(twice('A')); P(widen(-3, 250));
  l = c; P(l); l = k; P(l); l = uc; P(l); l = s[4]; P(l);
  for (i = 0; s[i]; i++) P(s[i] == 'l');
  if (uc > 100) P(1); if (k < -50) P(2); conout('\n');
  return 0;
}
)",
     false},
    {"values kept across calls, word and long results passed on and made floating, a long "
     "shift by a variable count",
     R"(#define P(v) pl((long)(v))
int id(int v) { return v; }
long lid(long v) { return v; }
long sh(long v, int n) { long r = v << n; return r + n; }
int ack(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}
int main(void) {
  int a = 3, b = 4, n; long v = 0x12345L;
  P(a * b + id(5)); P(id(a) + id(b) * id(6)); P((a + b) * id(a - b)); P(id(a) % id(b) - id(7) / id(2));
  P(lid(70000L) + lid(1L) * 3); P(ack(2, 3)); P(ack(1, 5));
  for (n = 0; n < 20; n += 3) { P(v << n); P(v >> n); P(-v >> n); P(n); }
  P(sh(3L, 5)); P(sh(-1L, 16));
  { double d = id(-9), e = lid(70000L); P((long)(d * 2)); P((long)e + 1); }
  conout('\n');
  return 0;
}
)",
     false},
    {"4-byte loads through pointers, a struct result, a local char array filled in a loop",
     R"(#define P(v) pl((long)(v))
struct pr { long a; long b; };
struct pt { int x, y; };
long get(long *p) { return *p; }
long sum(struct pr *p) { return p->a + p->b; }
struct pt make(int x, int y) { struct pt r; r.x = x; r.y = y; return r; }
void digits(int v) {
  char b[8]; int i = 0;
  do { b[i++] = '0' + v % 10; v /= 10; } while (v);
  while (i > 0) conout(b[--i]);
  conout(' ');
}
int main(void) {
  long v[3]; struct pr x, y; struct pt p, q, *pp = &q;
  v[0] = 100000L; v[1] = -7L; v[2] = 0x10002L;
  P(get(&v[0])); P(get(v + 1)); P(get(&v[2]));
  x.a = 5L; x.b = 70000L; y = x; P(sum(&y));
  p = make(3, 4); *pp = p; P(q.x); P(q.y);
  digits(0); digits(7); digits(12345); conout('\n');
  return 0;
}
)",
     false},
    {"everyday C: strings, a linked list of structs, switch, sorting, ?: of longs",
     R"(#define pi(v) pl((long)(v))
#define nl() conout('\n')
static void ps(const char *s) { while (*s) conout(*s++); }
struct node { int key; char name[6]; struct node *next; long weight; };
struct node pool[8]; int used;
static char buf[40];
int slen(const char *s) { const char *p = s; while (*p) p++; return p - s; }
void scpy(char *d, const char *s) { while ((*d++ = *s++) != 0) ; }
int scmp(const char *a, const char *b) { while (*a && *a == *b) { a++; b++; } return (unsigned char)*a - (unsigned char)*b; }
char *itoa10(int v, char *out) {
  char tmp[8]; int n = 0, neg = v < 0; char *o = out;
  unsigned u = neg ? -v : v;
  do { tmp[n++] = (char)('0' + u % 10); u /= 10; } while (u);
  if (neg) *o++ = '-';
  while (n) *o++ = tmp[--n];
  *o = 0;
  return out;
}
struct node *push(struct node *head, int key, const char *name, long w) {
  struct node *n = &pool[used++];
  n->key = key; scpy(n->name, name); n->next = head; n->weight = w;
  return n;
}
long total(struct node *h) { long t = 0; for (; h; h = h->next) t += h->weight * h->key; return t; }
int find(struct node *h, const char *name) {
  int i = 0;
  while (h != 0) { if (scmp(h->name, name) == 0) return i; h = h->next; ++i; }
  return -1;
}
unsigned hash(const char *s) { unsigned h = 5381; int c; while ((c = *s++) != 0) h = (h << 5) + h + c; return h; }
int classify(int c) {
  switch (c) { case 'a': case 'e': case 'i': case 'o': case 'u': return 1; case ' ': return 2; default: return c >= '0' && c <= '9' ? 3 : 0; }
}
static void first(void) {
  struct node *h = 0; int i, counts[4]; char *p;
  h = push(h, 3, "ab", 100000L); h = push(h, -2, "xyz", 7L); h = push(h, 5, "q", -3L);
  pl(total(h)); pi(find(h, "ab")); pi(find(h, "zz")); pi(slen(h->next->name)); nl();
  ps(itoa10(-1234, buf)); ps(" "); ps(itoa10(0, buf)); ps(" "); ps(itoa10(32767, buf)); nl();
  pi(hash("hello") & 0x7FFF); pi(hash("")); nl();
  for (i = 0; i < 4; i++) counts[i] = 0;
  for (p = "a quick 42 brown fox"; *p; p++) counts[classify(*p)]++;
  for (i = 0; i < 4; i++) pi(counts[i]); nl();
  pi(h->next->next->key * h->key - (h->next->key << 2)); pi(pool[1].name[1]); nl();
}
int arr[10] = {5, -3, 9, 0, 12, 7, -8, 1, 4, 2};
long big[4] = {70000L, -5L, 123456L, 0L};
unsigned char bytes[6] = {1, 200, 3, 255, 0, 17};
void sort(int *a, int n) {
  int i, j, t, swapped;
  for (i = 0; i < n - 1; i++) {
    swapped = 0;
    for (j = 0; j < n - 1 - i; j++)
      if (a[j] > a[j + 1]) { t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; swapped = 1; }
    if (!swapped) break;
  }
}
long lmax(long *a, int n) { long m = a[0]; while (--n > 0) if (*++a > m) m = *a; return m; }
int bits(unsigned v) { int n = 0; while (v) { n += v & 1; v >>= 1; } return n; }
long fact(int n) { return n <= 1 ? 1L : n * fact(n - 1); }
int sumb(unsigned char *b, int n) { int s = 0; while (n--) s += *b++; return s; }
int gcd(int a, int b) { while (b) { int t = a % b; a = b; b = t; } return a; }
long lsum(int n) { long s = 0; int i; for (i = 1; i <= n; i++) s += (long)i * i; return s; }
static void second(void) {
  int i, m[3][3], *row;
  long l;
  sort(arr, 10);
  for (i = 0; i < 10; i++) pi(arr[i]); nl();
  pl(lmax(big, 4)); pl(fact(10)); pl(lsum(100)); pi(bits(0xF0F1u)); pi(sumb(bytes, 6)); pi(gcd(84, 36)); nl();
  for (i = 0; i < 9; i++) m[i / 3][i % 3] = i * i - 4;
  row = m[1]; pi(row[2]); pi(m[2][0] + m[0][2]); nl();
  l = big[0] > big[2] ? big[0] : big[2]; pl(l); pi(big[1] < 0); pi(big[3] == 0); pi(big[0] != 70000L); nl();
  l = 0; for (i = 0; i < 4; i++) l ^= big[i] << i; pl(l); pl(l >> 3); pl((unsigned long)l >> 7); pl(l % 1000L); pl(l / -7L); nl();
  i = 10; while (i-- > 7) pi(i); nl();
}
int main(void) { first(); second(); return 0; }
)",
     false},
};

// Builds `p` with nvc86 under each of `configurations` and runs it in
// hexrun: it prints what the host's build prints.
void ExpectRunsAsOnTheHost(const Program& p, std::initializer_list<const char*> configurations) {
  // Each call asks for the same directory name and writes the same file names, so the steps below
  // depend on the files this call has just written, not on those of an earlier program.
  const fs::path d = gen86test::ScratchDir("road");
  // The define gives the host a 32-bit long like the target's. It must stand before kPrint: with a
  // 64-bit long, u >> 28 in pl would not stay within 0 to 15, the range of the digit string. It
  // changes the word long but not the suffix L, so a literal such as 65535L keeps the host's own
  // type until it is stored or passed.
  gen86test::WriteFile(d / "host.c",
                       std::string("int putchar(int);\nstatic void conout(int c) { putchar(c); }\n"
                                   "#define long int\n") +
                           kPrint + p.text);
  // With -fwrapv signed overflow wraps in two's complement, which the programs rely on when they
  // multiply values such as 2147483647L. The output of this run is the expected text for each
  // configuration below.
  auto host = gen86test::RunCommand("cd " + d.string() +
                                    " && gcc -std=c89 -w -fwrapv -o host host.c && ./host");
  // A fatal failure leaves this function only; the loop in the calling test goes on with the next
  // program.
  ASSERT_EQ(host.status, 0) << host.out;
  // Here console.h takes the place of the putchar shim, and long is left alone. The file is
  // written once, since the configurations differ only in options.
  gen86test::WriteFile(d / "prog.c", std::string("#include <console.h>\n") + kPrint + p.text);
  for (const char* options : configurations) {
    const std::string what = std::string(p.name) + " (" + options + ")";
    // The same prefix serves the -S run and the full build, so the text examined below is made
    // with the options of the program that is run.
    const std::string nvc = Bin("nvc86") + " -noconf -X" + KIT_BIN_DIR + " " + options;
    // This first run stops at the assembler text, prog.a86, which is needed for the search below
    // and for the message when outputs differ.
    auto text = gen86test::RunCommand("cd " + d.string() + " && " + nvc + " -S prog.c");
    ASSERT_EQ(text.status, 0) << what << "\n" << text.out;
    std::ifstream a(d / "prog.a86");
    const std::string a86((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    // The tabs on both sides make the search match the whole mnemonic, so pushf or popf would not
    // count. These are soft checks: the program is still built and run when they fail.
    if (p.saves) {
      EXPECT_NE(a86.find("\tpush\t"), std::string::npos) << what;
      EXPECT_NE(a86.find("\tpop\t"), std::string::npos) << what;
    }
    // The second run starts again from prog.c and goes through to the hex file; it does not take
    // up the prog.a86 read above.
    auto built = gen86test::RunCommand("cd " + d.string() + " && " + nvc + " -o prog.hex prog.c");
    ASSERT_EQ(built.status, 0) << what << "\n" << built.out;
    // The error stream is dropped so that only what the program prints is compared. The subshell
    // passes on the exit status of hexrun.
    auto run = gen86test::RunCommand("cd " + d.string() + " && (" + Bin("hexrun") +
                                     " prog.hex 2>/dev/null)");
    // Neither this check nor the next ends the function, so a bad status still shows the output,
    // and the remaining configurations still run.
    EXPECT_EQ(run.status, 0) << what;
    // The outputs are compared as whole strings, blanks and line ends included, and a mismatch
    // prints the generated text beside them.
    EXPECT_EQ(run.out, host.out) << what << "\n" << a86;
  }
}

TEST(Road, AllocationNeedingSavesAndSpillsRunsRight) {
  // The skip returns from the test body, so nothing below it is reached.
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  // The empty string is the build without further options. The list is walked inside the call, so
  // one host build serves all three configurations.
  for (const Program& p : kPrograms) ExpectRunsAsOnTheHost(p, {"", "-g2", "-mp"});
}

// Locals whose address is taken somewhere in the function: every read
// and write of them goes to memory, so a store through a pointer that
// may point at any of them is seen by the next read, wherever the
// allocator would have liked them in registers (before the address is
// taken, across calls, in loops).
const char* const kPrintWord = "static void pw(int v) { pl((long)v); }\n";
// These texts print ints with pw, which they do not define: the test puts kPrintWord before them.
// In the first two programs a is 22 and b is -132, so the address chosen is that of a, and they
// print 00000000 for a and ffffff7c for b. An allocator that kept a in a register past the store
// would print 22. The sum r ends at -2015.
const Program kAddressTaken[] = {
    {"a store through a pointer to one of two locals chosen at run time",
     R"(static long f(int x) { return x < 0 ? -6L : 7L; }
static int g(int a, int b, int c) { return a + b + c; }
int main(void) {
  int i, a = 22, b = -132; long r = 0;
  for (i = -3; i < 3; i++) r = r * 3L + f(i) % 1000L;
  for (i = 0; i < 3; i++) pw(g(i % 3, i / 3 % 3, i / 9));
  { int *p = &a; if (a <= b) p = &b; *p = 0; }
  pw(a); pw(b); pl(r); conout('\n'); return 0;
}
)",
     false},
    {"a store through a conditional address",
     R"(static long f(int x) { return x < 0 ? -6L : 7L; }
static int g(int a, int b, int c) { return a + b + c; }
int main(void) {
  int i, a = 22, b = -132; long r = 0;
  for (i = -3; i < 3; i++) r = r * 3L + f(i) % 1000L;
  for (i = 0; i < 3; i++) pw(g(i % 3, i / 3 % 3, i / 9));
  *(a > b ? &a : &b) = 0;
  pw(a); pw(b); pl(r); conout('\n'); return 0;
}
)",
     false},
    {"pointers to several locals, stores and reads between calls in a loop",
     R"(static int h(int *p, int v) { *p += v; return *p & 7; }
static int k(int v) { return v * 3 - 1; }
int main(void) {
  int x = 1, y = 2, z = 3, w = 4, i, s = 0;
  int *q, *r;
  for (i = 0; i < 12; i++) {
    q = i % 3 == 0 ? &x : i % 3 == 1 ? &y : &z;
    r = i & 1 ? &w : q;
    s += h(q, k(i)) + x * 2 - y + z;
    *r = *r - s % 5 + k(w);
    pw(x); pw(y); pw(z); pw(w); pw(s);
  }
  conout('\n'); return 0;
}
)",
     false},
    {"an array of locals and a structure local passed by address",
     R"(struct pt { int x, y; long l; };
static void move(struct pt *p, int d) { p->x += d; p->y -= d * 2; p->l += p->x * 1000L; }
static int sum(int *a, int n) { int s = 0; while (n--) s += *a++; return s; }
int main(void) {
  int v[4], i, t = 5; struct pt p; int *e;
  p.x = 1; p.y = 2; p.l = 3;
  for (i = 0; i < 4; i++) v[i] = i * t;
  for (i = 0; i < 6; i++) {
    e = &v[(i * 3) & 3];
    *e += p.x;
    move(&p, *e - t);
    t = sum(v, 4) - p.y;
    pw(v[0]); pw(v[3]); pw(p.x); pw(p.y); pl(p.l); pw(t);
  }
  e = &t; *e = 9; pw(t); conout('\n'); return 0;
}
)",
     false},
};

TEST(Road, LocalsWhoseAddressIsTakenLiveInMemory) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  for (const Program& p : kAddressTaken) {
    // pw calls pl, so the order matters: ExpectRunsAsOnTheHost puts kPrint before this text, and
    // pl is defined by the time pw is compiled.
    const std::string text = std::string(kPrintWord) + p.text;
    // The Program made here points into text, which lives to the end of the loop body and so
    // outlasts the call.
    ExpectRunsAsOnTheHost({p.name, text.c_str(), p.saves}, {"-O", "-g2", "-mp"});
  }
}

// Constants an instruction cannot hold as written: a product of ints that
// folds to a multiply by 65536 (its low word 0) or by 65536 * 3 + 4 (its
// low word 4); the host's wider int agrees on the low byte kept.
const Program kWideConstants[] = {
    {"products folding past a word",
     R"(int p1 = 5, v0 = 3; long g1 = 100000L;
int main(void) {
  int x = v0, y;
  p1 -= (signed char)((int)(g1 >> (v0 & 15)) * (int)((int)-256 * (int)-256));
  y = (signed char)(x * (int)((int)-256 * (int)-256));
  pl(p1); pl(y);
  y = (signed char)(x * (int)(3 * 65536L + 4)); pl(y);
  conout('\n'); return 0;
}
)",
     false},
};

// Traced on the host: g1 >> 3 is 12500, and 12500 * 65536 has a low byte of 0, so p1 stays 5.
// Likewise 3 * 65536 leaves 0 in y. Last, 3 * 196612 is 589836, or 9 * 65536 + 12, whose low byte
// is 12. The line printed is 00000005 00000000 0000000c.
TEST(Road, ConstantsPastAWordAssembleAndRun) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  for (const Program& p : kWideConstants) ExpectRunsAsOnTheHost(p, {"-O", "-g2", "-mp"});
}

// Conditional expressions as deep as C code nests them: ?: nested 40 deep
// in the condition of a ?: (each level opens blocks of its own), chains
// of 127 terms of ?:, && and ||, as values and as conditions.
TEST(Road, DeepConditionalExpressionsCompileAndRun) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  // nest starts as the innermost operand and is wrapped from outside; the other three start empty
  // and grow at their end.
  std::string nest = "x", chain, all, any;
  // Each round makes the expression so far the condition of a new ?:, so the first gives
  // ((x)>0?x-1:x+1). The bounds run through 0 to 4 so that both arms are taken: for x = 4 the
  // value moves between 3 and 5 and ends at 3.
  for (int i = 0; i < 40; ++i) nest = "((" + nest + ")>" + std::to_string(i % 5) + "?x-1:x+1)";
  // These 126 rounds leave room for one closing term in each string. As a value, chain is 100 + x
  // for x from 0 to 125.
  for (int i = 0; i < 126; ++i) {
    chain += "x==" + std::to_string(i) + "?" + std::to_string(100 + i) + " : ";
    any += "x==" + std::to_string(300 + i) + " || ";
  }
  // The last else, reached when none of the 126 compares holds, as for x = -2.
  chain += "-1";
  // main runs x from -2 to 127, so no compare with 300 to 425 holds. For x = -2 this closing term
  // makes the result 1, after all the others have been tried.
  any += "x<0";
  // The first term goes without the operator. No x in the run reaches 200, so each of the 127
  // terms is evaluated and the result is 1.
  for (int i = 0; i < 127; ++i) all += (i ? " && x!=" : "x!=") + std::to_string(200 + i);
  // cond puts the expressions where a branch is wanted instead of a value, and adds 1, 2 and 4, so
  // the number printed tells which conditions held. The break lets the while body run at most
  // once.
  const std::string text =
      "static int nest(int x) { return " + nest + "; }\n" + "static int chain(int x) { return " +
      chain + "; }\n" + "static int all(int x) { return " + all + "; }\n" +
      "static int any(int x) { return " + any + "; }\n" +
      "static int cond(int x) {\n  int r = 0;\n  if (" + nest + " > 3) r = 1;\n  while (" + chain +
      " > 150) { r += 2; break; }\n  if (" + all + ") r += 4;\n  return r;\n}\n" +
      "int main(void) {\n  int x;\n  for (x = -2; x < 130; x += 3)\n"
      "    { pl(nest(x)); pl(chain(x)); pl(all(x)); pl(any(x)); pl(cond(x)); }\n"
      "  conout('\\n');\n  return 0;\n}\n";
  // One text serves the three configurations, and it is a local of the test, so the pointer in the
  // Program stays valid throughout.
  ExpectRunsAsOnTheHost({"deep conditions", text.c_str(), false}, {"-O", "-g2", "-mp"});
}

// Two modules that include one header defining a static function, each
// with about 48 KB of code, linked for far code: each module's code is a
// segment named after its own C file, so neither goes over 64 KB.
TEST(Road, FarCodeSegmentsAreNamedAfterTheirOwnFile) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  const fs::path d = gen86test::ScratchDir("road_segments");
  // The function is static, so a.c and b.c each get a copy of their own and the two do not clash
  // at link time.
  gen86test::WriteFile(d / "h.h", "static unsigned twice(unsigned x) { return x + x; }\n");
  std::string mainText = "unsigned arun(void), brun(void);\nint main(void) {\n";
  // Module a defines the array ga, the functions a0 to a59 and arun; module b does the same under
  // its own letter, so no external name is defined twice.
  for (const char* m : {"a", "b"}) {
    const std::string name = m;
    // (the array first: the header's function opens the code segment
    // that every function after it goes to)
    std::string t = "unsigned g" + name + "[8];\n#include \"h.h\"\n";
    // 60 functions of 30 statements make 1800 statements a module. At about 48 KB each, the two
    // modules together pass 64 KB and could not share one segment.
    for (int f = 0; f < 60; ++f) {
      t += "unsigned " + name + std::to_string(f) + "(unsigned x) {\n";
      // For j = 0 in module a the statement is ga[0] += twice(x) * 3u + (ga[3] ^ 0u); the
      // remainders by 8 keep the indexes inside the array.
      for (int j = 0; j < 30; ++j)
        t += "  g" + name + "[" + std::to_string(j % 8) + "] += twice(x) * " +
             std::to_string(j + 3) + "u + (g" + name + "[" + std::to_string((j + 3) % 8) + "] ^ " +
             std::to_string(j * 7) + "u);\n";
      // The functions of a module read and change one shared array, so each result depends on the
      // calls made before it.
      t += "  return g" + name + "[" + std::to_string(f % 8) + "];\n}\n";
    }
    // The run function calls the 60 functions in order, each with its own number as argument, and
    // folds the results together with exclusive or, so an error in one of them can show in the
    // sum.
    t += "unsigned " + name + "run(void) {\n  unsigned s = 0;\n";
    for (int f = 0; f < 60; ++f)
      t += "  s ^= " + name + std::to_string(f) + "(" + std::to_string(f) + "u);\n";
    t += "  return s;\n}\n";
    gen86test::WriteFile(d / (name + ".c"), t);
    // Sums, products and exclusive or carry only upwards, so the low byte is the same with the
    // host's 32-bit unsigned and the target's 16-bit one.
    mainText += "  pl((long)(" + name + "run() & 255));\n";
  }
  mainText += "  conout('\\n');\n  return 0;\n}\n";
  // Only the main module needs a separate host version: a.c and b.c use neither long nor conout,
  // and both compilers read the same files.
  gen86test::WriteFile(d / "m.c", std::string("#include <console.h>\n") + kPrint + mainText);
  gen86test::WriteFile(d / "host.c", std::string("int putchar(int);\nstatic void conout(int c) "
                                                 "{ putchar(c); }\n#define long int\n") +
                                         kPrint + mainText);
  const std::string in = "cd " + d.string() + " && ";
  // There is no -fwrapv here, because the arithmetic of the modules is unsigned and wraps by the
  // rules of C.
  auto host = gen86test::RunCommand(in + "gcc -std=c89 -w -o host host.c a.c b.c && ./host");
  ASSERT_EQ(host.status, 0) << host.out;
  const std::string nvc = Bin("nvc86") + " -noconf -X" + KIT_BIN_DIR + " -w -mp ";
  // The option brings its own trailing blank, so it can be joined straight into the command and
  // the empty one adds nothing.
  for (const char* debug : {"", "-g2 "}) {
    // Three steps joined by &&, so the first failure stops the rest: the objects of both modules,
    // the text of a.c for the name checks below, then the main module compiled and linked with the
    // objects.
    auto built = gen86test::RunCommand(in + nvc + debug + "-c a.c b.c && " + nvc + debug +
                                       "-S a.c && " + nvc + debug + "-o prog.hex m.c a.obj b.obj");
    ASSERT_EQ(built.status, 0) << debug << built.out;
    std::ifstream a(d / "a.a86");
    const std::string a86((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    // The name must come from a.c. The header's function is the first code in the module, so a
    // name taken from the file of the first function would be h_TEXT, which the next check rules
    // out.
    EXPECT_NE(a86.find("a_TEXT\tCSEG"), std::string::npos) << debug;
    EXPECT_EQ(a86.find("h_TEXT"), std::string::npos) << debug;
    auto run = gen86test::RunCommand(in + "(" + Bin("hexrun") + " prog.hex 2>/dev/null)");
    EXPECT_EQ(run.status, 0) << debug;
    EXPECT_EQ(run.out, host.out) << debug;
  }
}

// The far pointer functions in one module of trees, called by a tree
// function with far pointers at the ends of a segment and of the address
// space and longs past 64 KB and negative, each result and far data item
// printed by a C function: through tas86, bindr with the library's own
// run-time routines and far data segments, and hexrun; near and far code.
TEST(Road, FarPointerArithmeticThroughTheLibrary) {
  if (!RoadBuilt()) GTEST_SKIP() << "nvc86, hexrun or the library not built";
  using gen86test::FarPointer;
  // Pairs of a far pointer and a long. Offset 0xFFF0 plus 0x20 is 0x10010, past the end of a
  // segment; 0xFFFF:0x000F is the last address of a 20-bit space, and 1 more leaves it. As signed
  // longs the other numbers are -1, the greatest positive value, and -74565.
  const std::pair<std::uint32_t, std::uint32_t> kCalls[] = {
      {FarPointer(0x1234, 0xFFF0), 0x20},
      {FarPointer(0xFFFF, 0x000F), 1},
      {FarPointer(0, 0), 0xFFFFFFFF},
      {FarPointer(0x8000, 0x8001), 0x7FFFFFFF},
      {FarPointer(0x1234, 5), 0xFFFEDCBB}};
  // tree collects the module, run the body of its calling function, and want the output expected;
  // the last two start empty.
  std::string tree = std::string(gen86test::kFarPointerData) + "-Xpl\n", run, want;
  // Adds a call of pl and the text it must print in one step, so the calls and the expected output
  // cannot get out of order.
  auto print = [&](const std::string& value, std::uint32_t v) {
    run += "( F V Xpl " + value + " )\n";
    char hex[16];
    // The format repeats what pl prints, eight lower-case digits and a blank; with the closing
    // zero that takes 10 of the 16 bytes.
    std::snprintf(hex, sizeof hex, "%08x ", static_cast<unsigned>(v));
    want += hex;
  };
  int k = 0;
  for (const gen86test::FarPointerCase& c : gen86test::kFarPointerCases) {
    // Placed cases are left out before the counter moves, so the names used run f1, f2 and on
    // without a gap.
    if (c.placed) continue;
    const std::string name = "f" + std::to_string(++k);
    tree += gen86test::FarPointerFunction(c, name);
    for (auto [p, n] : kCalls) {
      // The expected values are worked out here in C++ from the same pair, so this test needs no
      // host build.
      const gen86test::FarPointerWant w = c.want(p, n);
      // Both arguments are written as unsigned decimal constants of 4 bytes, so -1 appears as
      // 4294967295.
      print("( F R4 X" + name + " I4 #" + std::to_string(p) + " I4 #" + std::to_string(n) + " )",
            w.result);
      // The data items are printed after the result, because the call inside the statement above
      // is what sets them. They are printed only where the case gives a value to expect.
      if (w.out) print("@ R4 G!out", *w.out);
      if (w.cell) print("@ R4 G!cell", *w.cell);
    }
  }
  tree += "+Xrun F N V\n{\n" + run + "}\n";
  // Matches the line end that main in prog.c prints after run returns.
  want += "\n";
  std::string printSource = kPrint;
  // Makes sure that the 7 characters erased next are exactly the word static and its blank. With
  // it left in, pl would not be visible to the tree module and the link would fail.
  ASSERT_EQ(printSource.rfind("static ", 0), 0u);
  printSource.erase(0, 7);  // called from the tree module
  const fs::path d = gen86test::ScratchDir("road_far_pointers");
  gen86test::WriteFile(d / "fp.t", tree);
  gen86test::WriteFile(d / "prog.c", "#include <console.h>\n" + printSource +
                                         "void run(void);\n"
                                         "int main(void) { run(); conout('\\n'); return 0; }\n");
  // The options go to gen86 as they stand; nvc86 is given only -mp, so -q bears on the tree module
  // alone.
  for (const char* options : {"", "-q", "-mp"}) {
    // Both modules must agree on near or far code: main calls run and run calls pl across them,
    // and a far return takes 4 bytes from the stack where a near one takes 2.
    const bool far = std::string(options) == "-mp";
    const std::string in = "cd " + d.string() + " && ";
    auto gen = gen86test::RunCommand(in + Bin("gen86") + " " + options + " fp.t fp.a86 && " +
                                     Bin("tas86") + " -o fp.obj fp.a86");
    ASSERT_EQ(gen.status, 0) << options << "\n" << gen.out;
    // The driver compiles prog.c and links it with the object made from the trees, which also
    // brings in the library's run-time routines.
    auto built = gen86test::RunCommand(in + Bin("nvc86") + " -noconf -X" + KIT_BIN_DIR +
                                       (far ? " -mp" : "") + " -o prog.hex prog.c fp.obj");
    ASSERT_EQ(built.status, 0) << options << "\n" << built.out;
    auto ran = gen86test::RunCommand(in + "(" + Bin("hexrun") + " prog.hex 2>/dev/null)");
    EXPECT_EQ(ran.status, 0) << options;
    // A single comparison covers each case and pair; the place of the first differing number tells
    // which call went wrong.
    EXPECT_EQ(ran.out, want) << options;
  }
}

}  // namespace
