// oar over real objects (nasm's and tas86's) and synthetic ones, judged by
// an outside reader of the published object and library layouts
// (omf_oracle.py), and the library format's edge cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "oar.h"
#include "omflib.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace {

using oar::Bytes;

struct Result {
  int status;
  std::string out, err;
};

Result Oar(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = oar::OarMain(args, in, out, err);
  return {status, out.str(), err.str()};
}

Bytes Read(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void Write(const std::string& name, const Bytes& b) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Shell(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return text;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

const std::string kOracle = std::string(KIT_TEST_SOURCE_DIR) + "/tests/omf_oracle.py";

// One record: type, length, contents, checksum.
void Record(Bytes& b, uint8_t type, const Bytes& content) {
  std::size_t n = content.size() + 1;
  b.push_back(type);
  b.push_back(static_cast<uint8_t>(n));
  b.push_back(static_cast<uint8_t>(n >> 8));
  b.insert(b.end(), content.begin(), content.end());
  uint8_t sum = 0;
  for (std::size_t i = b.size() - content.size() - 3; i < b.size(); ++i) sum += b[i];
  b.push_back(static_cast<uint8_t>(-sum));
}

// A synthetic module: THEADR, one PUBDEF (frame form) with the names,
// `filler` bytes of comment records, MODEND.
Bytes Object(const std::string& module, const std::vector<std::string>& publics,
             std::size_t filler = 0) {
  Bytes b;
  Bytes th = {static_cast<uint8_t>(module.size())};
  th.insert(th.end(), module.begin(), module.end());
  Record(b, 0x80, th);
  if (!publics.empty()) {
    Bytes pub = {0, 0, 0, 0};  // group 0, segment 0, frame 0
    for (const std::string& p : publics) {
      pub.push_back(static_cast<uint8_t>(p.size()));
      pub.insert(pub.end(), p.begin(), p.end());
      pub.insert(pub.end(), {0, 0, 0});  // offset, type
    }
    Record(b, 0x90, pub);
  }
  while (filler > 0) {
    std::size_t n = std::min<std::size_t>(filler, 60000);
    Record(b, 0x88, Bytes(n, 0x55));
    filler -= n;
  }
  Record(b, 0x8A, {0});
  return b;
}

// t -v: module file -> offset, publics.
struct Listed {
  unsigned long offset;
  std::vector<std::string> publics;
};
std::map<std::string, Listed> ListVerbose(const std::string& lib) {
  std::map<std::string, Listed> m;
  std::string current;
  for (const std::string& l : Lines(Oar({"tv", lib}).out)) {
    if (l.rfind("\t", 0) == 0) {
      m[current].publics.push_back(l.substr(1));
    } else {
      current = l.substr(12);
      m[current].offset = std::stoul(l.substr(2, 8), nullptr, 16);
    }
  }
  return m;
}

// Every dictionary name is found by the outside lookup at its module's page.
void ExpectAllFound(const std::string& lib, unsigned pageSize) {
  for (const auto& [file, listed] : ListVerbose(lib)) {
    std::vector<std::string> names = listed.publics;
    names.push_back(file.substr(0, file.size() - 4) + "!");
    std::string cmd = "python3 " + kOracle + " lookup " + lib;
    for (const std::string& n : names) cmd += " '" + n + "'";
    for (const std::string& page : Lines(Shell(cmd)))
      EXPECT_EQ(std::stoul(page), listed.offset / pageSize) << file;
  }
}

TEST(Oar, RealObjects) {
  WorkDir s;
  bool nasm = std::system("nasm -v >/dev/null 2>&1") == 0;
  if (nasm) {
    std::ofstream("n1.asm") << "global alpha, Beta\ncommon cnear 4:near\ncommon cfar 300:far\n"
                               "common cfar2 10:far 4\nsegment CODE\nalpha: ret\nBeta: ret\n";
    std::ofstream("n2.asm") << "global gamma\nextern alpha\nsegment CODE\ngamma: call alpha\n"
                               "times 40 db 0x90\n";
    ASSERT_EQ(std::system("nasm -f obj -o n1.obj n1.asm && nasm -f obj -o n2.obj n2.asm"), 0);
  }
  std::string tas86 = std::string(KIT_BIN_DIR) + "/tas86";
  bool haveTas = fs::exists(tas86);
  if (haveTas) {
    std::ofstream("t1.a86") << "\tPUBLIC\tdelta_\n\tCSEG\ndelta_:\tRET\n\tEND\n";
    ASSERT_EQ(std::system((tas86 + " -o t1.obj t1.a86 >/dev/null").c_str()), 0);
  }
  if (!nasm && !haveTas) GTEST_SKIP() << "neither nasm nor tas86";
  std::vector<std::string> objects;
  for (const char* o : {"n1.obj", "n2.obj", "t1.obj"})
    if (fs::exists(o)) objects.push_back(o);

  std::vector<std::string> args = {"qc", "real.lib"};
  args.insert(args.end(), objects.begin(), objects.end());
  Result r = Oar(args);
  ASSERT_EQ(r.status, 0) << r.err;
  auto listed = ListVerbose("real.lib");
  ASSERT_EQ(listed.size(), objects.size());
  for (const std::string& o : objects) {
    SCOPED_TRACE(o);
    std::vector<std::string> want = Lines(Shell("python3 " + kOracle + " publics " + o));
    std::vector<std::string> got = listed[o].publics;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
  ExpectAllFound("real.lib", 16);

  // Extraction gives the objects back byte for byte.
  fs::create_directory("out");
  for (const std::string& o : objects) fs::rename(o, "out/" + o);
  r = Oar({"x", "real"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& o : objects) EXPECT_EQ(Read(o), Read("out/" + o)) << o;
}

TEST(Oar, LayoutEdges) {
  WorkDir s;
  // No member: one empty dictionary block, free pointer 19.
  ASSERT_EQ(Oar({"qc", "empty.lib"}).status, 0);
  Bytes e = Read("empty.lib");
  ASSERT_EQ(e.size(), 1024u);
  EXPECT_EQ(e[0], 0xF0);
  EXPECT_EQ(e[1] | (e[2] << 8), 13);  // page size 16 - 3
  EXPECT_EQ(e[16], 0xF1);             // end record right after the header
  EXPECT_EQ(e[3] | (e[4] << 8), 512);
  EXPECT_EQ(e[7], 1);
  EXPECT_EQ(Bytes(e.begin() + 512, e.begin() + 549), Bytes(37, 0));
  EXPECT_EQ(e[512 + 37], 19);
  // "created" is a message like any other (libgen says qc).
  Result r = Oar({"q", "new.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: new.lib: created\n");

  // Page size 16: a 17-byte module takes two pages.
  Bytes small = Object("s", {});  // THEADR 5 + MODEND 5 = 10 bytes: one page
  Bytes odd = Object("oddname", {"o_"});
  Write("s.obj", small);
  Write("odd.obj", odd);
  Write("z.obj", Object("z", {"z_"}));
  ASSERT_GT(odd.size(), 16u);
  ASSERT_LE(odd.size(), 32u);
  ASSERT_EQ(Oar({"qc", "pages.lib", "odd.obj", "z.obj", "s.obj"}).status, 0);
  auto listed = ListVerbose("pages.lib");
  EXPECT_EQ(listed["odd.obj"].offset, 16u);
  EXPECT_EQ(listed["z.obj"].offset, 48u);
  ExpectAllFound("pages.lib", 16);

  // The same public twice: the second is left out, the first kept.
  Write("dup.obj", Object("dup", {"z_", "Z_"}));
  r = Oar({"qc", "pages.lib", "dup.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: z_: redefined (ignored)\n");
  EXPECT_EQ(Lines(Shell("python3 " + kOracle + " lookup pages.lib z_ Z_")),
            (std::vector<std::string>{"3", "6"}));  // dup! took the end record's page
}

TEST(Oar, BlockCountTable) {
  struct {
    std::size_t n, total;
    unsigned blocks;
  } cases[] = {
      {0, 0, 1},         // no names: one block
      {1, 5, 1},         // 1 / (474 / 10) + 1 = 1
      {36, 216, 1},      // still one block
      {37, 222, 2},      // 37 names need 37 / 37 + 1 = 2 blocks
      {200, 1600, 7},    // 200 / 36 + 1 = 6, the next prime is 7
      {3000, 90000, 0},  // 231 blocks: "Too many entries"
  };
  for (const auto& c : cases) EXPECT_EQ(oar::DictionaryBlockCount(c.n, c.total), c.blocks) << c.n;
  // A block that fills up: many long names in few blocks move on by the
  // block delta and are all found again.
  std::vector<oar::DictionaryEntry> entries;
  for (int i = 0; i < 300; ++i)
    entries.push_back(
        {"a_rather_long_public_name_number_" + std::to_string(i), static_cast<uint16_t>(i + 1)});
  oar::DictionaryReport report;
  unsigned blocks = 0;
  Bytes dict = oar::BuildDictionary(entries, &report, &blocks);
  ASSERT_FALSE(dict.empty());
  bool someFull = false;
  for (unsigned b = 0; b < blocks; ++b) someFull |= dict[b * 512 + 37] == 255;
  EXPECT_TRUE(someFull);
  for (const auto& e : entries) EXPECT_EQ(oar::LookUp(dict, blocks, e.name), e.page) << e.name;
}

TEST(Oar, CommandsAndFailures) {
  WorkDir s;
  Write("a.obj", Object("a", {"a_"}));
  Write("b.obj", Object("b", {"b_"}));
  Write("c.obj", Object("c", {"c_"}));
  ASSERT_EQ(Oar({"-qc", "lib", "a.obj", "b.obj"}).status, 0);
  Bytes before = Read("lib.lib");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
    bool unchanged;
  } cases[] = {
      {"d of a missing member", {"d", "lib", "nope"}, 1, "", "oar: nope: not in archive\n", false},
      {"q of a present module",
       {"qc", "lib", "a.obj"},
       1,
       "",
       "oar: a.obj: already exists (not added)\n",
       false},
      {"two commands", {"dq", "lib", "a"}, 1, "", "oar: 2 or more commands\n", true},
      {"a bad letter", {"qk", "lib", "a"}, 1, "", "oar: bad option\n", true},
      {"no command", {"-v", "lib", "a"}, 1, "", "oar: missing command\n", true},
      {"page size 8", {"q", "-g", "8", "new"}, 1, "", "oar: bad option\n", true},
      {"page size 65536", {"qg", "65536", "new"}, 1, "", "oar: bad option\n", true},
      {"page size 48", {"qg", "48", "new"}, 1, "", "oar: bad option\n", true},
      {"too few arguments", {"t"}, 1, "", nullptr, true},
      {"t of a missing member",
       {"t", "lib", "a", "zz.obj"},
       1,
       "a.obj\n",
       "oar: zz.obj: not in archive\n",
       true},
      {"verbose delete", {"dv", "lib", "B.OBJ"}, 0, "deleting - B.OBJ\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("lib.lib", before);
    Result r = Oar(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.err) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find("Usage: oar [-]d|q|r|t|x[cuv][g N] library member-file...\n"),
                std::string::npos);
    }
    if (c.unchanged) {
      EXPECT_EQ(Read("lib.lib"), before);
    }
    EXPECT_FALSE(fs::exists("new.lib"));
  }

  // Page sizes given as C constants.
  EXPECT_EQ(Oar({"qcg", "0x20", "hex", "a.obj"}).status, 0);
  EXPECT_EQ(Read("hex.lib")[1], 32 - 3);
  EXPECT_EQ(Oar({"qcg", "32768", "big", "a.obj"}).status, 0);

  // r replaces and appends; the library then lists in page order.
  Write("lib.lib", before);
  Write("b.obj", Object("b", {"b_", "b2_"}));
  Result r = Oar({"rv", "lib", "b", "c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "replacing - b\nadding - c.obj\n");
  EXPECT_EQ(Oar({"t", "lib"}).out, "a.obj\nb.obj\nc.obj\n");
  EXPECT_EQ(ListVerbose("lib.lib")["b.obj"].publics, (std::vector<std::string>{"b2_", "b_"}));
  ExpectAllFound("lib.lib", 16);

  // r with u keeps a member whose file is older than the library.
  Write("c.obj", Object("c", {"c_", "newer_"}));
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, "c.obj", old, 0);
  EXPECT_EQ(Oar({"ru", "lib", "c"}).status, 0);
  EXPECT_EQ(ListVerbose("lib.lib")["c.obj"].publics, (std::vector<std::string>{"c_"}));

  // q with a library argument copies its modules, skipping present ones.
  ASSERT_EQ(Oar({"qc", "other", "a.obj", "c.obj"}).status, 0);
  Write("d.obj", Object("d", {"d_"}));
  ASSERT_EQ(Oar({"qc", "mix", "d.obj"}).status, 0);
  r = Oar({"qc", "mix", "other.lib", "lib.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "oar: a.obj: already exists (not added)\noar: c.obj: already exists (not added)\n");
  EXPECT_EQ(Oar({"t", "mix"}).out, "d.obj\na.obj\nc.obj\nb.obj\n");
  ExpectAllFound("mix.lib", 16);
}

TEST(Oar, FailedReplaceChangesNothing) {
  WorkDir s;
  Write("a.obj", Object("a", {"a_"}));
  Write("add.obj", Object("add", {"add_"}));
  ASSERT_EQ(Oar({"qc", "my", "a.obj", "add.obj"}).status, 0);
  const Bytes before = Read("my.lib");
  const Bytes whole = Object("add", {"add_", "more_"});
  // The records of a module without its MODEND (cut at a record end), and
  // a module cut inside a record.
  const Bytes noModend(whole.begin(), whole.end() - 5);
  const Bytes halfway(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  auto file = [](const Bytes& b) { return [b] { Write("add.obj", b); }; };
  struct Case {
    const char* what;
    std::function<void()> setUp;  // add.obj as the case wants it
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"replaced member missing",
       [] {},
       {"r", "my", "add"},
       "oar: add.obj: No such file or directory\n"},
      {"replaced member not an object",
       file({'h', 'i', '\n'}),
       {"r", "my", "add"},
       "oar: add.obj: not an object module\n"},
      {"replaced member without its MODEND",
       file(noModend),
       {"r", "my", "add"},
       "oar: add.obj: not an object module\n"},
      {"replaced member cut inside a record",
       file(halfway),
       {"r", "my", "add"},
       "oar: add.obj: not an object module\n"},
      {"replaced member is a directory",
       [] { fs::create_directory("add.obj"); },
       {"r", "my", "add"},
       "oar: add.obj: Is a directory\n"},
      {"a good replacement beside a missing new member",
       file(whole),
       {"r", "my", "a", "new"},
       "oar: new.obj: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("add.obj");
    c.setUp();
    Result r = Oar(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Read("my.lib"), before);
  }
  // Nor is a library created by an r that fails.
  Result r = Oar({"r", "fresh", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: new.obj: No such file or directory\n");
  EXPECT_FALSE(fs::exists("fresh.lib"));
}

// A module the linker would refuse (a record whose checksum does not sum to
// 0), and a q whose member cannot be added: the library stays as it was, and
// none is created.
TEST(Oar, RefusedMembersChangeNothing) {
  WorkDir s;
  Write("a.obj", Object("a", {"a_"}));
  ASSERT_EQ(Oar({"qc", "my", "a.obj"}).status, 0);
  Write("z.obj", Object("z", {"z_"}));
  ASSERT_EQ(Oar({"qc", "good", "z.obj"}).status, 0);
  const Bytes before = Read("my.lib");
  // THEADR "add" takes 8 bytes; a byte of the PUBDEF's name flipped.
  Bytes flipped = Object("add", {"add_"});
  flipped[8 + 3 + 5] ^= 0x01;
  Write("bad.obj", flipped);
  Write("good.obj", Object("good", {"good_"}));
  Write("garb.obj", Bytes{'h', 'i', '\n'});
  // The module with the bad record, inside a library of its own.
  Bytes badLib = Read("good.lib");
  const std::string name = "z_";
  auto at = std::search(badLib.begin(), badLib.end(), name.begin(), name.end());
  ASSERT_NE(at, badLib.end());
  *at = 'b';
  Write("badlib.lib", badLib);
  const std::string checksum = "record at 0008h: bad checksum\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"r of a bad module", {"r", "my", "bad"}, "oar: bad.obj: " + checksum},
      {"q of a bad module", {"qc", "my", "bad.obj"}, "oar: bad.obj: " + checksum},
      {"q of a good and a bad module",
       {"qc", "my", "good.obj", "bad.obj"},
       "oar: bad.obj: " + checksum},
      {"q of a good module and one that is none",
       {"q", "my", "good.obj", "garb.obj"},
       "oar: garb.obj: not an object module\n"},
      {"q of a good module and a missing one",
       {"q", "my", "good.obj", "nothere.obj"},
       "oar: nothere.obj: No such file or directory\n"},
      {"q of a good module and a missing library",
       {"q", "my", "good.obj", "nothere.lib"},
       "oar: nothere.lib: No such file or directory\n"},
      {"q of a library holding a bad module",
       {"q", "my", "good.obj", "badlib.lib"},
       "oar: badlib.lib: z.obj: record at 0016h: bad checksum\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Oar(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Read("my.lib"), before);
    // Nor is a library created.
    std::vector<std::string> fresh = c.args;
    fresh[1] = "fresh";
    r = Oar(fresh);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists("fresh.lib"));
  }
  // A checksum byte of 0 means "not computed", as the linkers read it.
  Bytes unchecked = Object("zero", {"zero_"});
  const std::size_t pubdef = 9;  // after THEADR "zero"
  unchecked[pubdef + 3 + 5] ^= 0x01;
  unchecked[pubdef + 2 + unchecked[pubdef + 1]] = 0;
  Write("zero.obj", unchecked);
  Result r = Oar({"qc", "my", "zero.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Oar({"t", "my"}).out, "a.obj\nzero.obj\n");
}

// A library whose member has a record the linker refuses (a byte of its
// module header flipped): every command that reads the member names it and
// fails; none extracts it or writes the library again with it. Deleting or
// replacing that member mends the library.
TEST(Oar, BadMemberOfALibrary) {
  WorkDir s;
  Write("g.obj", Object("g", {"g_"}));
  Write("k.obj", Object("k", {"k_"}));
  Write("n.obj", Object("n", {"n_"}));
  ASSERT_EQ(Oar({"qc", "my", "g.obj", "k.obj"}).status, 0);
  Bytes lib = Read("my.lib");
  // k's THEADR "k" is at page 2 of 16 bytes (g takes 0x10..0x2F).
  const Bytes header = {0x80, 0x03, 0x00, 0x01, 'k'};
  auto at = std::search(lib.begin(), lib.end(), header.begin(), header.end());
  ASSERT_NE(at, lib.end());
  const std::size_t member = static_cast<std::size_t>(at - lib.begin());
  lib[member + 4] ^= 0x01;
  Write("my.lib", lib);
  char where[64];
  std::snprintf(where, sizeof where, "oar: my.lib: k.obj: record at %04zXh: bad checksum\n",
                member);
  fs::remove("g.obj");
  fs::remove("k.obj");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"t", "my"}, "g.obj\nk.obj\n"},  // listed, and named as bad
      {{"t", "my", "k"}, "k.obj\n"},    // the member alone
      {{"x", "my"}, ""},                // g.obj extracted, k.obj not
      {{"x", "my", "k"}, ""},           // the member alone
      {{"r", "my", "n.obj"}, ""},       // k would be copied
      {{"d", "my", "g"}, ""},           // k would be copied
      {{"q", "my", "n.obj"}, ""},       // k would be written again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    Result r = Oar(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, where);
    EXPECT_EQ(Read("my.lib"), lib);
    EXPECT_FALSE(fs::exists("k.obj"));
  }
  // x extracts the good members beside the refusal.
  EXPECT_EQ(Oar({"x", "my"}).status, 1);
  EXPECT_TRUE(fs::exists("g.obj"));
  // The bad member deleted, or replaced by a good one, the library is whole.
  Result r = Oar({"d", "my", "k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Oar({"t", "my"}).out, "g.obj\n");
  Write("my.lib", lib);
  Write("k.obj", Object("k", {"k_"}));
  r = Oar({"r", "my", "k"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Oar({"x", "my"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("k.obj"), Object("k", {"k_"}));
}

// The stand-in for the outside librarian: "<library>+<object>;", names with
// blanks or its separators in double quotes.
TEST(Oar, LibStandIn) {
  WorkDir s;
  Write("my a.obj", Object("my a", {"a_"}));
  Write("b+c.obj", Object("b+c", {"b_"}));
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(oar::LibMain({"\"my lib.lib\"+\"my a.obj\";"}, in, out, err), 0) << err.str();
  EXPECT_EQ(oar::LibMain({"\"my lib.lib\"+\"b+c.obj\";"}, in, out, err), 0) << err.str();
  EXPECT_EQ(Oar({"t", "my lib"}).out, "my a.obj\nb+c.obj\n");
  for (const char* bad : {"lib.lib", "lib.lib+a.obj", "+a.obj;", "lib+;", "a+b+c;", "a+b;x"}) {
    SCOPED_TRACE(bad);
    err.str("");
    EXPECT_EQ(oar::LibMain({bad}, in, out, err), 1);
    EXPECT_EQ(err.str(), "Usage: lib library+object;\n");
  }
}

TEST(Oar, BadLibrariesChangeNothing) {
  WorkDir s;
  Write("a.obj", Object("a", {"a_"}));
  Write("b.obj", Object("b", {"b_"}));
  ASSERT_EQ(Oar({"qc", "lib", "a.obj", "b.obj"}).status, 0);
  Bytes good = Read("lib.lib");
  oar::Index index;
  std::string error;
  ASSERT_TRUE(oar::ReadLibraryIndex(good, true, &index, &error));

  // The index names a page where no module starts.
  Bytes moved = good;
  std::size_t dict = index.dictionaryOffset;
  for (std::size_t at = dict; at < dict + 512; ++at)
    if (moved[at] == 2 && moved[at + 1] == 'b' && moved[at + 2] == '!') moved[at + 3] = 9;
  Write("lib.lib", moved);
  for (const char* cmd : {"d", "r"}) {
    Result r = Oar({cmd, "lib", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("oar: lib.lib: inconsistent library\n"), std::string::npos) << r.err;
    EXPECT_EQ(Read("lib.lib"), moved);
  }
  // Not a library, or lengths that run past the data.
  Write("junk.lib", Bytes{0xF0, 0xFF, 0xFF, 1, 2});
  Result r = Oar({"t", "junk"});
  EXPECT_EQ(r.err, "oar: junk.lib: Not a library file\n");
  Bytes truncated(good.begin(), good.end() - 1);
  Write("cut.lib", truncated);
  EXPECT_EQ(Oar({"t", "cut"}).err, "oar: cut.lib: Not a library file\n");
  EXPECT_EQ(Oar({"qc", "cut", "a.obj"}).status, 1);
  EXPECT_EQ(Read("cut.lib"), truncated);

  // A module name with a directory part is never extracted.
  Write("lib.lib", good);
  Bytes evil = Object("x", {"x_"});
  Write("../oarx.obj", evil);
  EXPECT_EQ(Oar({"qc", "evil", "../oarx.obj"}).status, 0);
  Bytes lib = Read("evil.lib");
  // Rename the module "oarx!" to "../x!" in place: same length.
  std::string from = "oarx!", to = "../x!";
  auto it = std::search(lib.begin(), lib.end(), from.begin(), from.end());
  ASSERT_NE(it, lib.end());
  std::copy(to.begin(), to.end(), it);
  Write("evil.lib", lib);
  fs::remove("../oarx.obj");
  r = Oar({"x", "evil"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: ../x.obj: name with a directory part (not extracted)\n");
  EXPECT_FALSE(fs::exists("../x.obj"));

  // "Library too big": the next module would start beyond page 0xFFFF.
  Write("huge.obj", Object("huge", {"h_"}, 16 * 0x10000));
  Write("c.obj", Object("c", {"c_"}));
  r = Oar({"qc", "lib", "huge.obj", "c.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: c.obj: Library too big, please change pagesize\n");
  EXPECT_EQ(Read("lib.lib"), good);
}

TEST(Oar, ResponseFiles) {
  WorkDir s;
  Write("a.obj", Object("a", {"a_"}));
  Write("b.obj", Object("b", {"b_"}));
  std::ofstream("resp") << "lib a.obj\n\tb.obj\x1a c.obj\n";
  EXPECT_EQ(Oar({"qc", "@resp"}).status, 0);
  EXPECT_EQ(Oar({"t", "@-"}, "lib\n").out, "a.obj\nb.obj\n");
  std::string many = "lib";
  for (int i = 0; i < 1100; ++i) many += " m" + std::to_string(i);
  std::ofstream("many") << many;
  Result r = Oar({"qc", "@many"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "oar: too many arguments\n");
}

}  // namespace
