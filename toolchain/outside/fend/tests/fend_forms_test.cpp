// C forms through the whole road that take more than one tree node per C
// operation: bit fields (masks and shifts of their storage unit),
// structure results (a temporary of the caller, filled where the call
// stands) and code pointers in far code; and forms at the reach of the
// code generator's grammar: chains of 16 to 64 conditions joined by && and
// || (in if, while and for, as values and as the condition of ?:), chars
// and longs mixed, and ?: of longs nested in ?: (as values, arguments,
// results, stores and conditions); and the values of forms that have one
// besides their effect: a comma of a 32-bit value, a long compound
// multiply, divide and remainder, a long compound multiply and divide by an
// unsigned char index, and a structure assignment of more than 4 bytes.
// Each program prints what the
// host's build of it prints, in near code with and without register
// allocation and in far code.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

const std::vector<std::string> kConfigurations = {"-ms -O", "-ms -g2", "-mp"};

const RoadProgram kForms[] = {
    // A member of a structure assignment's value, the left object after
    // the copy, for structures of 1 to 12 bytes; the left side with
    // effects (`*p++`, `a[i++]`, a call) is taken once.
    {"structure_assignment_members", kConfigurations, R"(
struct s1 { char a; };
struct s2 { char a, b; };
struct s3 { char a, b, c; };
struct s4 { int a, b; };
struct s6 { int a, b, c; };
struct s12 { long a; int b[3]; char c, d; };
struct s1 g1, k1 = {'x'};
struct s3 g3[3], k3 = {'a', 'b', 'c'};
struct s4 k4 = {-4, 44};
struct s6 g6[4], k6 = {6, 66, 666};
struct s12 g12, k12 = {120000L, {1, 2, 3}, 'y', 'z'};
int calls;
struct s6 *at6(int i) { calls++; return &g6[i]; }
int main(void) {
  struct s2 l2, k2;
  struct s4 l4, *p4 = &l4;
  struct s6 *p6 = g6;
  struct s12 l12, *p12 = &l12;
  int i = 1;
  k2.a = 'm'; k2.b = 'n';
  pi((g1 = k1).a); pi((l2 = k2).b); pi((g3[i++] = k3).c); pi(i); pi(g3[1].a); nl();
  pi((*p4 = k4).a); pi((l4 = k4).b); pi((*p6++ = k6).b); pi(p6 - g6); pi(g6[0].c); nl();
  pi((g6[i++] = k6).c); pi(i); pi((*at6(3) = k6).a); pi(calls); pi(g6[3].b); nl();
  pl((*p12 = k12).a); pi((l12 = k12).b[2]); pi((g12 = k12).d); pi(g12.b[1]); nl();
  pi((*p12 = k12).b[1] + (g12 = k12).c); nl();
  return 0;
}
)"},
    {"bit_fields", kConfigurations, R"(
struct bits {
  unsigned a : 3; int b : 5; unsigned c : 7; int d : 1;
  unsigned e : 16; int f : 16; signed g : 9; unsigned h : 12;
};
struct bits gb = {5, -7, 100, -1, 65535u, -32768, 200, 4000};
struct bits far fb;
struct small { unsigned char lo : 4; unsigned char hi : 4; signed char s : 3; };
struct small sm = {9, 6, -2};
struct shared { char c; unsigned k : 2; } ea[2] = {{'a', 3}, {'b', 1}};
union over { struct { unsigned x : 4, y : 4; } s; unsigned w; };
int calls;
struct bits *pick(struct bits *p) { calls++; return p; }
struct bits far *farpick(struct bits far *p) { calls++; return p; }
void show(struct bits *p) {
  pu(p->a); pi(p->b); pu(p->c); pi(p->d); pu(p->e); pi(p->f); pi(p->g); pu(p->h); nl();
}
int main(void) {
  struct bits l, arr[3];
  struct bits *p = &l;
  struct bits far *fp = &fb;
  int i, v;
  show(&gb);
  l.a = 1; l.b = -12; l.c = 127; l.d = -1; l.e = 12345; l.f = -2; l.g = -255; l.h = 4095;
  show(&l);
  pi(l.b = -15); pi(l.a = 7); pi(l.d = 0); pi(l.g = -212); pu(l.e = 65535u); nl();
  l.a += 3; l.b -= 40; l.c *= 3; l.e |= 0x8001; l.f ^= 0x5555; l.g <<= 2; l.h >>= 3; l.c /= 5;
  show(&l);
  l.b %= 4; l.h -= 100; l.a &= 6; l.f >>= 3; pi(l.b); pu(l.h); pu(l.a); pi(l.f); nl();
  pi(l.a++); pi(l.a); pi(++l.b); pi(l.b--); pi(l.b); pi(--l.g); pu(l.h++); pu(l.e++); pu(l.e);
  nl();
  for (i = 0; i < 3; i++) { arr[i].a = i; arr[i].b = -i; arr[i].h = i * 1000; arr[i].c = i + 60; }
  for (i = 0; i < 3; i++) { arr[i].c += arr[i].a; v = arr[i].b * arr[i].h; pi(v); }
  nl();
  show(&arr[2]);
  pick(p)->b = 9; pick(p)->c += 2; pick(p)->a++; pi(pick(p)->h--); pi(calls); show(p);
  fb.a = 6; fb.b = -9; fb.e = 40000u; fb.g = -100; fp->h = 77; fp->f += 1000; fp->c = fb.a + fb.b;
  farpick(fp)->d = 1; pi(farpick(fp)->g++); pi(calls);
  pu(fb.a); pi(fb.b); pu(fb.c); pi(fb.d); pu(fb.e); pi(fb.g); pu(fp->h); pi(fp->f); nl();
  { struct bits init = {1, -2, 3, -1, 5, -6, 7, 8}; show(&init); }
  pu(sm.lo); pu(sm.hi); pi(sm.s);
  sm.hi = sm.lo + 10; sm.s = -4; sm.lo--; pu(sm.lo); pu(sm.hi); pi(sm.s); pi(sm.s++); pi(sm.s); nl();
  { struct shared *q = ea; union over v;
    pu(ea[0].k); pu(ea[1].k); pu(q->c); (q++)->k = 2; pu(ea[0].k); pu((q++)->k--); pu(ea[1].k);
    pu(q - ea); pu(ea[1].c);
    v.w = 0; v.s.y = 5; v.s.x = v.s.y + 1; pu(v.s.x); pu(v.s.y); pu(v.w & 0xff); nl(); }
  if (l.d) ps("d"); if (!l.a) ps("!a"); if (l.b < 0) ps("neg"); if (fb.g > -100) ps("up"); nl();
  return 0;
}
)"},
    {"structure_results", kConfigurations, R"(
struct s1 { char c; };
struct s3 { char c[3]; };
struct s4 { int x, y; };
struct s6 { int a, b, c; };
struct s20 { int v[10]; };
int g = 5, bumps;
struct s1 m1(int v) { struct s1 r; r.c = v; bumps += v; return r; }
struct s3 m3(int v) { struct s3 r; r.c[0] = v; r.c[2] = v + 1; bumps += v; return r; }
struct s4 m4(int x, int y) { struct s4 r; r.x = x; r.y = y; bumps += x; return r; }
struct s6 m6(int v) { struct s6 r; r.a = v; r.b = v * 2; r.c = v * 3; bumps += v; return r; }
struct s20 m20(int v) {
  struct s20 r; int i;
  for (i = 0; i < 10; i++) r.v[i] = v + i;
  bumps += v;
  return r;
}
struct s4 twice(struct s4 p) { p.x *= 2; p.y *= 2; return p; }
struct s6 both(struct s6 a, struct s6 b) { a.c += b.c; return a; }
int bump(void) { g = g * 10; return g; }
struct s6 mk(int v) { struct s6 r; r.a = v; r.b = -v; r.c = 0; return r; }
struct s6 pass(int v) { return mk(v + 1); }
int main(void) {
  struct s4 a, b; struct s6 s; struct s20 t; int r, k = 1;
  m1(1); m3(2); m4(3, 4); m6(4); m20(5); pi(bumps); nl();
  a = m4(7, 8); s = m6(2); t = m20(3);
  pi(a.x); pi(a.y); pi(s.c); pi(t.v[9]); pi(m3(7).c[2]); pi(m1(9).c); pi(m20(1).v[4]); nl();
  pi(twice(m4(3, 4)).x); pi(twice(twice(m4(1, 2))).y); pi(both(m6(1), m6(10)).c); pi(pass(4).b); nl();
  r = (bump(), mk(g).a); pi(r); pi(g); r = mk(bump()).b; pi(r); pi(g); nl();
  b = k ? m4(1, 2) : m4(3, 4); pi(b.x); b = !k ? m4(1, 2) : a; pi(b.y); pi(bumps); nl();
  r = k ? m6(5).b : m6(6).c; pi(r); r = (k && m6(7).a) || m6(8).b; pi(r);
  r = (!k || m6(9).c) && m6(10).a; pi(r); pi(bumps); nl();
  s = (k, m6(11)); pi(s.a); pi((k ? a : b).x); pi((k ? m6(12) : s).c); nl();
  return 0;
}
)"},
    {"code_pointers", {"-ms -O", "-ms -g2", "-mp", "-mp -g2"}, R"(
typedef int (*binop)(int, int);
typedef struct { binop f; const char *name; } entry;
static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
long lsum(long a, int b, long c, int d, int e) { return a + b + c + d + e; }
entry table[] = {{add, "add"}, {sub, "sub"}, {mul, "mul"}};
binop ops[3] = {mul, add, sub};
binop gp;
binop far fgp;
int apply(binop f, int a, int b) { return f(a, b); }
binop choose(int i) { return i ? sub : add; }
int main(void) {
  int i;
  binop g = sub, h;
  long (*lf)(long, int, long, int, int) = lsum;
  void (*pr)(int) = pi;
  for (i = 0; i < 3; i++) { ps(table[i].name); pi(table[i].f(7, 3)); pi(apply(table[i].f, 2, 5)); pi(ops[i](i, 4)); }
  nl();
  pi((*g)(1, 2)); pi(g == sub); pi(g != add); pi(g == 0); h = 0; pi(h == 0); pi(!h); h = g;
  pi(h == g); nl();
  gp = choose(0); pi(gp(20, 22)); pi(choose(1)(20, 22)); pi(gp == add); pi(choose(1) == table[1].f);
  fgp = mul; pi(fgp(6, 7)); pi(fgp == ops[0]); nl();
  pl(lf(100000L, 2, 300000L, 4, 5)); pr(77); (*pr)(-5); pi(sizeof table == 3 * sizeof(entry)); nl();
  if (g) ps("set"); if (!gp) ps("none"); nl();
  return 0;
}
)"},
    // Every chain is evaluated to its end in the first run and stopped at
    // a different term in each later one; calls counts the terms reached.
    {"logical_chains", kConfigurations, R"(
int v[8] = {30, 31, 32, 33, 34, 35, 36, 37};
long lv[8] = {100000L, 200L, 300L, 70000L, 500L, 600L, 700L, 80000L};
char cv[8] = {1, 2, 3, 4, 5, 6, 7, 99};
int calls, stop = -1;
int t(int k) { calls++; return k != stop; }
#define E(k) (v[(k) & 7] != (k) % 13)
#define L(k) (lv[(k) & 7] > (long)(k) - 60)
#define C(k) cv[(k) & 7]
#define AND4(k) E(k) && L((k) + 1) && t((k) + 2) && C((k) + 3)
#define AND16(k) AND4(k) && AND4((k) + 4) && AND4((k) + 8) && AND4((k) + 12)
#define AND32(k) AND16(k) && AND16((k) + 16)
#define OR4(k) !E(k) || !L((k) + 1) || !t((k) + 2) || !C((k) + 3)
#define OR16(k) OR4(k) || OR4((k) + 4) || OR4((k) + 8) || OR4((k) + 12)
#define OR32(k) OR16(k) || OR16((k) + 16)
#define MIX4(k) E(k) && L((k) + 1) || t((k) + 2) && !C((k) + 3)
#define MIX16(k) MIX4(k) || MIX4((k) + 4) && (MIX4((k) + 8) || MIX4((k) + 12))
void run(void) {
  int r, k = 0;
  long l;
  calls = 0;
  if (AND16(0)) pi(1); else pi(0);
  pi(calls);
  if (OR16(1) || AND16(2)) pi(1); else pi(0);
  pi(calls);
  r = AND32(3); pi(r); pi(calls);
  r = OR32(4); pi(r); pi(calls);
  l = AND32(5) && AND32(37); pl(l); pi(calls);
  r = OR32(6) || OR32(38) ? 5 : 7; pi(r); pi(calls);
  while (AND16(k) && k < 5) k++;
  pi(k); pi(calls);
  for (k = 0; OR16(k) || AND32(k + 1) || MIX16(k); k++) if (k > 3) break;
  pi(k); pi(calls);
  r = MIX16(7) && MIX16(9) || !MIX16(11); pi(r); pi(calls);
  nl();
}
int main(void) {
  run();
  stop = 47;
  run();
  stop = 22; v[5] = 5;
  run();
  stop = -1; v[5] = 35; lv[2] = -100L;
  run();
  lv[2] = 300L; cv[7] = 0;
  run();
  return 0;
}
)"},
    // chars and longs mixed: stores of long values to chars, longs with
    // chars added in, compares, arguments and results both ways, and the
    // compound assignments of chars as values.
    {"chars_and_longs", kConfigurations, R"(
long gl = 100000L, la[4] = {1L, -2L, 300000L, 4L};
char gc = 'x', ca[6] = {1, 2, 3, 4, 5, 6};
unsigned char uc = 200;
long lp(long v) { return v + 1; }
char cr(long v) { return v; }
long fromc(char c) { return c; }
int main(void) {
  long l = 70000L, m = -5L, *pl_ = la;
  char c = 'a', *pc = ca, d;
  unsigned char u = 250;
  int i = 2;
  c = l + m; pi(c); c = l * m; pi(c); c = l / 7; pi(c); c = l % 300; pi(c);
  d = la[i] - gl; pi(d); nl();
  l += c; pl(l); l -= u; pl(l); l *= c; pl(l); l |= gc; pl(l); l ^= *pc; pl(l); l &= ca[i]; pl(l);
  gl += uc; pl(gl); la[1] += c; pl(la[1]); *pl_ -= *pc; pl(*pl_); nl();
  pi(c < l); pi(l > c); pi(c == l); pi(u >= m); pi(gc != gl); pi(ca[i] <= la[i]);
  pl(lp(c)); pl(lp(u)); pl(lp(*pc)); pl(lp(ca[i])); pi(cr(l)); pi(cr(la[2])); pi(cr(l + c));
  pl(fromc(c)); pl(fromc((char)l)); pl(fromc(la[2])); nl();
  pl((long)c); pl((long)u); pi((char)l); pi((unsigned char)l); pl((long)(char)l);
  *pc = l; pi(ca[0]); ca[i] = la[i] >> 3; pi(ca[i]); ca[i + 1] = l & 0xFF; pi(ca[i + 1]);
  gc = gl; pi(gc); uc = l >> 8; pi(uc); nl();
  c += l; pi(c); c -= m; pi(c); c *= l; pi(c); u /= l; pi(u);
  c = c ? l : m; pi(c); l = c ? c : l; pl(l);
  if (c > l) pi(1); if (*pc < *pl_) pi(2); while (c < l && c > -100) { c += 50; } pi(c); nl();
  c = 3; u = 200; i = 1; l = 5;
  c += 1000; pi(c); c -= 70000L; pi(c); u += 0x1234; pi(u); c |= 0x100; pi(c); c ^= -300; pi(c);
  gc += 300; pi(gc); ca[i] -= 1000; pi(ca[i]); *pc += 100000L; pi(*pc); uc *= 300; pi(uc); nl();
  c &= 0x1ff; pi(c); c = c + 1000; pi(c); u = 70000L; pi(u); ca[2] = 1000; pi(ca[2]);
  pi(c++ + 1000); pi(uc += 1000); pi(gc -= 70000L); pi(c <<= 3); pi(u >>= 1); pi(c >>= 1);
  pi(ca[i] <<= i); pi(u >>= i); pi(*pc >>= i); pi(c *= *pc); pi(ca[3] *= c); nl();
  c += l; pi(c); c -= l * 1000; pi(c); u += l << 10; pi(u); nl();
  return 0;
}
)"},
    {"nested_long_conditionals", kConfigurations, R"(
long gx = 100000L, gy = -3L, arr[4] = {11L, -22L, 33L, 70000L};
long far fz = 123456L;
struct s { int k; long l; } s = {1, 99999L}, *sp = &s;
long id(long v) { return v; }
long sub(long p, long q) { return p - q; }
long pick(long a, long b, long c, long x, long y, long z, long w) {
  return a ? (b ? x : y) : (c ? z : w);
}
long deep(long a, int i, long x) {
  return a > x ? (i ? (a < 0 ? -a : a) : (x ? x : gx)) : (i > 1 ? (x > 0 ? x * 2 : x - 1) : arr[i & 3]);
}
void show(long a, long b, long c, int i, char ch, long x, long y) {
  long r = a ? (b ? x : y) : (c ? gx : gy);
  long *p = arr + (i & 3);
  pl(r);
  r = (a ? (b ? x : y) : (c ? x + y : x - y)) + (b ? (c ? *p : sp->l) : (a ? fz : arr[1])); pl(r);
  pl(id(a ? (b ? x : y) : (c ? fz : s.l)));
  pl(sub(a > b ? (b < c ? x : y) : (c == a ? gx : gy), b ? (c ? x : y) : (a ? y : x)));
  pl(pick(a, b, c, x, y, gx, gy)); pl(pick(b, c, a, y, x, gy, gx)); pl(deep(a, i, x));
  r += a ? (b ? (c ? x : y) : (c ? y : x)) : (b ? gx : (c ? gy : fz)); pl(r);
  arr[i & 3] = ch ? (a ? x : (long)ch) : (b ? (long)i : y); pl(arr[i & 3]);
  fz = (a && b) ? (c || i ? x : y) : (!c ? gx : (a ? gy : x)); pl(fz);
  if (a ? (b ? x : y) : (c ? x : 0L)) pi(1); else pi(0);
  pi(ch == (a ? (b ? x : y) : (c ? gx : (long)ch)));
  pi((char)(a ? (b ? x : y) : (c ? gx : gy)));
  nl();
}
int main(void) {
  show(1L, 0L, 1L, 2, 'c', 7L, -8L);
  show(0L, 1L, 0L, 0, 0, -5L, 70000L);
  show(-1L, 1L, 1L, 1, 1, 100000L, 3L);
  show(0L, 0L, 1L, 3, 'z', 0L, 0L);
  return 0;
}
)"},
    // The value of a comma whose right side is a long, an unsigned long
    // or (in far code) a code pointer, in the places a value goes.
    {"comma_of_32_bit_values", kConfigurations, R"(
int a = 1, b = 2;
long s, w, l, t = 5;
unsigned long ul;
static int dbl(int v) { return v * 2; }
static long pass(long v) { return v + 1; }
static long back(void) { return (a++, l + 2); }
int main(void) {
  int i;
  int (*fp)(int);
  long loc;
  s = (a, (long)b); pl(s);
  w = (a++, t + 1); pl(w);
  l = a ? (a++, 3L) : 4L; pl(l);
  i = (int)((a++, l) & 0xFF); pi(i);
  fp = (a++, dbl); pi(fp(21));
  pl(pass((a++, l))); pl(back());
  if ((a++, l)) ps("t "); else ps("f ");
  pl(-(a++, s)); ul = (a++, 4000000000UL); pl(ul);
  loc = (a++, w) + (a++, l); pl(loc);
  pi(a); nl();
  return 0;
}
)"},
    // The value of a compound multiply, divide and remainder of a long and
    // an unsigned long: stored, compared, passed, cast, as an operand, in
    // ?:, !, &&, as an index and stored into a member.
    {"long_multiply_divide_values", kConfigurations, R"(
long l = 5, m, n, k, p[3] = {1, 2, 3};
unsigned long u, v = 7;
struct rec { int x; long y; } st;
int idx[4] = {10, 11, 12, 13};
static long g(long x) { return x + 1; }
int main(void) {
  long loc = 1000;
  m = (l *= 3L); n = (l /= 9L); k = (l %= 7L); u = (v *= 3UL);
  pl(m); pl(n); pl(k); pl(u); pl(l); nl();
  if ((p[1] *= 3L) > 5L) ps("big "); pl(p[1]);
  l = 100; pl(g(l *= 2L)); pi((int)(l /= 3L)); pl((l %= 5L) + 1); nl();
  l = 70000L; pl(k ? (l *= 4L) : 0L); pi(!(l /= 100L)); pi((l *= 2L) && k);
  pi(idx[(l %= 3L)]); st.y = (l *= 7L); pl(st.y); nl();
  u = (v /= 2UL); pl(u); u = (v %= 4UL); pl(u); pl(loc *= 3000L); pl(loc /= 7L); pl(loc %= 11L);
  nl();
  return 0;
}
)"},
    // A compound multiply and divide of a long element indexed by an
    // unsigned char: the index register has to live across the run-time
    // routine, which takes AX, BX, CX and DX.
    {"long_compound_by_unsigned_char_index", kConfigurations, R"(
long g[10], l[10], v = 3;
unsigned long gp[10];
unsigned char c = 1;
int main(void) {
  long la[8];
  int i;
  for (i = 0; i < 10; i++) { g[i] = 5 + i; l[i] = 90 + i; gp[i] = 4000000000UL - i; }
  for (i = 0; i < 8; i++) la[i] = 1 + i;
  g[c] *= v;
  l[c] /= 1L;
  l[c + 2] *= 3L;
  gp[c + 4] /= 1UL;
  gp[c + 5] /= 3UL;
  la[c] *= v; la[c + 1] /= 2L; la[c + 3] %= 3L;
  pl(g[c] *= v); pl(l[c + 2] /= 2L);
  for (i = 0; i < 10; i++) { pl(g[i]); pl(l[i]); pl(gp[i]); }
  nl();
  for (i = 0; i < 8; i++) pl(la[i]);
  nl();
  return 0;
}
)"},
    // The value of an assignment of a structure of more than 4 bytes:
    // stored again, passed and read.
    {"structure_assignment_values", kConfigurations, R"(
struct big { int x, y, z; } a, b, c;
struct odd { char c[5]; } oa, ob, oc;
struct wide { long l[3]; } wa, wb;
static int f(struct big q) { return q.x + q.y * 2 + q.z * 3; }
static int fo(struct odd q) { return q.c[0] + q.c[4] * 3; }
static struct big pass(void) { return a = b; }
int main(void) {
  struct big lc;
  struct wide lw;
  b.x = 1; b.y = 4; b.z = 9;
  ob.c[0] = 7; ob.c[4] = 11;
  wb.l[0] = 70000L; wb.l[2] = -3;
  c = a = b; pi(a.y); pi(c.z);
  pi(f(c = b)); pi(c.x);
  lc = c = a; pi(lc.z);
  oc = oa = ob; pi(oa.c[4]); pi(fo(oc = ob));
  lw = wa = wb; pl(lw.l[0]); pl(wa.l[2]);
  a.x = 0; lc = pass(); pi(lc.x); pi(a.x);
  nl();
  return 0;
}
)"},
};

// The storage units of bit fields as the target's C lays them out: from
// the low bit of a unit of the field's declared type up, a field that does
// not fit in what is left of its unit starting the next one. The host lays
// out its own 32-bit units, so the words are judged against fixed values.
TEST(FendForms, BitFieldsTakeTheTargetsLayout) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  const char* const text = R"(
union {
  struct { unsigned a : 5, b : 5, c : 10; int d : 3; unsigned char e : 3, f : 6; } s;
  unsigned w[3];
  unsigned char c[6];
} u;
int main(void) {
  u.s.a = 1; u.s.b = 3; u.s.c = 5; u.s.d = -1; u.s.e = 2; u.s.f = 33;
  pu(u.w[0]); pu(u.w[1]); pu(u.c[4]); pu(u.c[5]); pu(sizeof u.s); nl();
  u.w[0] = 0x7fff; pu(u.s.a); pu(u.s.b); nl();
  return 0;
}
)";
  // a: bits 0-4, b: bits 5-9 of the first word (across its bytes); c does
  // not fit in the 6 bits left: bits 0-9 of the second word, d bits
  // 10-12; e, of a byte unit, fits in the 3 bits left of byte 3 (bits
  // 13-15 of the word); f does not fit in what is left: byte 4.
  const std::string expected = "97 23557 33 0 6 \n31 31 \n";
  TempDir d;
  ExpectRuns(d, text, kConfigurations, expected);
}

}  // namespace

namespace fendtest {
INSTANTIATE_TEST_SUITE_P(Forms, FendRoad, ::testing::ValuesIn(kForms), RoadProgramName);
}  // namespace fendtest
