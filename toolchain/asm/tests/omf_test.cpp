// The object module: records, splitting, indexes, fixups, line numbers, the
// debug comments and MODEND, read back by the independent walker; and nasm's
// own OMF output for the same source as a second opinion.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using tastest::Assemble;
using tastest::Bytes;
using tastest::HexOf;
using tastest::Outcome;

std::vector<uint8_t> Types(const omftest::Module& m) {
  std::vector<uint8_t> t;
  for (const auto& r : m.records) t.push_back(r.type);
  return t;
}

size_t CountType(const omftest::Module& m, uint8_t type) {
  size_t n = 0;
  for (const auto& r : m.records) n += r.type == type;
  return n;
}

const omftest::Record* FirstOf(const omftest::Module& m, uint8_t type) {
  for (const auto& r : m.records)
    if (r.type == type) return &r;
  return nullptr;
}

TEST(Omf, EmptyModule) {
  Outcome r = Assemble("");
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(HexOf(r.result.object), "80 03 00 01 74 08 96 02 00 00 68 8A 02 00 00 74");
  EXPECT_EQ(r.module.name, "t");
}

TEST(Omf, DataSplitsAt120Bytes) {
  std::string src = "\tcseg\n\tdb 1";
  for (int i = 1; i < 121; ++i) src += ",1";
  Outcome r = Assemble(src + "\n");
  ASSERT_EQ(CountType(r.module, 0xA0), 2u);
  const omftest::Record* first = FirstOf(r.module, 0xA0);
  EXPECT_EQ(first->content.size(), 120u);
  const auto& second = *std::find_if(r.module.records.rbegin(), r.module.records.rend(),
                                     [](const omftest::Record& x) { return x.type == 0xA0; });
  EXPECT_EQ(second.content[1] | (second.content[2] << 8), 117);
  EXPECT_EQ(r.module.SegmentBytes(1).size(), 121u);
}

TEST(Omf, ExternalWordFixupMatchesTheStandardForm) {
  Outcome r = Assemble("\textrn ext\n\tdseg\n\tdw ext+4\n");
  EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), "04 00");
  const omftest::Record* fix = FirstOf(r.module, 0x9C);
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(HexOf(fix->content), "C4 00 56 01");
}

TEST(Omf, JumpToAnotherSegmentIsSelfRelative) {
  Outcome r = Assemble("\tcseg\n\tjmp far1\nOTHER\tcseg\n\tnop\nfar1:\tnop\n");
  EXPECT_EQ(HexOf(r.module.SegmentBytes(1)), "E9 01 00");
  const omftest::Record* fix = FirstOf(r.module, 0x9C);
  ASSERT_NE(fix, nullptr);
  // Self-relative offset at data byte 1, frame F0 and target T4 segment 2.
  EXPECT_EQ(HexOf(fix->content), "84 01 04 02 02");
}

TEST(Omf, FixupFramesForGroupsSegmentsAndGroupNames) {
  Outcome r = Assemble("DGROUP\tgroup\tDATA\n\tdseg\nv:\tdw v, seg v, DGROUP\nX\tdseg\nw:\tdw w\n");
  ASSERT_EQ(r.result.status, 0);
  // DATA joins DGROUP in the second pass; the third writes it into GRPDEF.
  ASSERT_EQ(r.module.groups.size(), 1u);
  EXPECT_EQ(r.module.groups[0].second, std::vector<int>{1});
  const omftest::Record* fix = FirstOf(r.module, 0x9C);
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(HexOf(fix->content), "C4 00 14 01 01 C8 02 14 01 01 C8 04 15 01 01");
  ASSERT_EQ(r.module.fixups.size(), 4u);
  EXPECT_EQ(r.module.fixups[3].frameMethod, 0);  // X has no group: F0
  EXPECT_EQ(r.module.fixups[3].frameDatum, 2);
}

TEST(Omf, FarPointerAndByteFixups) {
  Outcome r = Assemble("\textrn e\n\tdseg\n\tdd e\n\tdb e\n");
  ASSERT_EQ(r.module.fixups.size(), 2u);
  EXPECT_EQ(r.module.fixups[0].location, 3);
  EXPECT_EQ(r.module.fixups[1].location, 0);
  EXPECT_EQ(r.module.fixups[1].offset, 4);
}

TEST(Omf, HeaderRecordsInOrderWithPreviousPassSizes) {
  Outcome r = Assemble(
      "\tcseg\n\tpublic a\na:\tnop\n\tdseg\nb::\trs 10\nTEXT\tcseg\tpara 'MINE'\n\textrn x,y\n");
  ASSERT_EQ(r.module.error, "");
  ASSERT_EQ(r.module.segdefs.size(), 3u);
  EXPECT_EQ(r.module.segdefs[0].name, "CODE");
  EXPECT_EQ(r.module.segdefs[0].acbp, 0x28);
  EXPECT_EQ(r.module.segdefs[0].length, 1u);
  EXPECT_EQ(r.module.segdefs[1].acbp, 0x48);
  EXPECT_EQ(r.module.segdefs[1].length, 10u);
  EXPECT_EQ(r.module.segdefs[2].acbp, 0x68);
  EXPECT_EQ(r.module.segdefs[2].className, "MINE");
  EXPECT_EQ(r.module.lnames, (std::vector<std::string>{"", "CODE", "DATA", "TEXT", "MINE"}));
  EXPECT_EQ(r.module.externs, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(r.module.publics.size(), 2u);
  // Different segments: two PUBDEF records.
  EXPECT_EQ(CountType(r.module, 0x90), 2u);
}

TEST(Omf, PublicsInSymbolTableOrder) {
  // Bucket = h & 511 with h = h*257 + byte: "b" is 98, "a" 97, "ab" 97*257+98.
  Outcome r = Assemble("\tcseg\nb::\tnop\nab::\tnop\na::\tnop\n");
  ASSERT_EQ(r.module.publics.size(), 3u);
  EXPECT_EQ(r.module.publics[0].name, "a");
  EXPECT_EQ(r.module.publics[1].name, "b");
  EXPECT_EQ(r.module.publics[2].name, "ab");  // (24929+98) & 511 = 443
  EXPECT_EQ(r.module.publics[2].offset, 1);
}

// Splitting points: an entry that would leave no byte free of the 120-byte
// buffer starts a new record (LINNUM may fill all 120).
struct SplitCase {
  const char* what;
  int fill;  // characters that bring the content to the limit
  size_t records;
};

std::string Name(char c, int n) {
  return std::string(static_cast<size_t>(n), c);
}

TEST(Omf, RecordSplitBoundaries) {
  // LNAMES: "" (1) + segment name (1+a) + class (1+b) = 3+a+b.
  for (int total : {119, 120}) {
    const int a = 60, b = total - 3 - a;
    Outcome r = Assemble(Name('S', a) + "\tcseg\t'" + Name('C', b) + "'\n");
    EXPECT_EQ(CountType(r.module, 0x96), total == 119 ? 1u : 2u) << total;
  }
  // PUBDEF: header 2, entries 4+len.
  for (int total : {119, 120}) {
    const int n1 = 50, n2 = total - 2 - 8 - n1;
    Outcome r = Assemble("\tcseg\n" + Name('p', n1) + "::\tnop\n" + Name('q', n2) + "::\tnop\n");
    EXPECT_EQ(CountType(r.module, 0x90), total == 119 ? 1u : 2u) << total;
    EXPECT_EQ(r.module.publics.size(), 2u);
  }
  // EXTDEF: entries len+2.
  for (int total : {119, 120}) {
    const int n1 = 50, n2 = total - 4 - n1;
    Outcome r = Assemble("\textrn " + Name('x', n1) + "," + Name('y', n2) + "\n");
    EXPECT_EQ(CountType(r.module, 0x8C), total == 119 ? 1u : 2u) << total;
  }
  // LINNUM: header 2 and 4 per pair: 29 pairs fit, the 30th starts another.
  for (int pairs : {29, 30}) {
    std::string src = "\tcseg\n";
    for (int i = 1; i <= pairs; ++i) src += "%" + std::to_string(i) + "\n\tnop\n";
    Outcome r = Assemble(src);
    EXPECT_EQ(CountType(r.module, 0x94), pairs == 29 ? 1u : 2u) << pairs;
    EXPECT_EQ(r.module.lines.size(), static_cast<size_t>(pairs));
    EXPECT_EQ(r.module.lines.back().offset, pairs - 1);
  }
  EXPECT_EQ(CountType(Assemble("\tcseg\n" + Name('P', 113) + "::\tnop\n").module, 0x90), 1u);
}

// Names up to the 255 characters of their length byte: one that the
// 120-byte buffer cannot take gets a record of its own, and the names around
// it share records as before. One of 256 is "too long name", on its line.
TEST(Omf, LongNamesGetRecordsOfTheirOwn) {
  for (int n : {114, 120, 200, 255}) {
    SCOPED_TRACE(n);
    const std::string pub = Name('P', n), ext = Name('X', n), seg = Name('S', n);
    Outcome r = Assemble("\textrn a,b," + ext + ",c\n" + seg + "\tcseg\nx::\tnop\n" + pub +
                         "::\tnop\ny::\tcall " + ext + "\n");
    ASSERT_EQ(r.result.status, 0) << r.result.diagnostics;
    ASSERT_EQ(r.module.error, "");
    std::vector<std::string> publics;
    for (const auto& p : r.module.publics) publics.push_back(p.name);
    std::sort(publics.begin(), publics.end());
    EXPECT_EQ(publics, (std::vector<std::string>{pub, "x", "y"}));
    EXPECT_EQ(r.module.externs, (std::vector<std::string>{"a", "b", ext, "c"}));
    ASSERT_EQ(r.module.segdefs.size(), 1u);
    EXPECT_EQ(r.module.segdefs[0].name, seg);
    // a,b / the long one / c (one of 114 still shares its record with c)
    EXPECT_EQ(CountType(r.module, 0x8C), n == 114 ? 2u : 3u);
  }
  Outcome r = Assemble("\tcseg\n\tnop\n" + Name('P', 256) + "::\tnop\n");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.diagnostics, "t.a86 3: too long name " + Name('P', 32) + "\n");
}

TEST(Omf, IndexesOf128AndMoreTakeTwoBytes) {
  std::string src;
  for (int i = 1; i <= 130; ++i) src += "S" + std::to_string(i) + "\tdseg\n";
  src += "\textrn";
  for (int i = 1; i <= 130; ++i) src += std::string(i > 1 ? "," : " ") + "e" + std::to_string(i);
  src += "\nS127\tdseg\n\tdw e127\nS128\tdseg\n\tdw e128\n";
  Outcome r = Assemble(src);
  ASSERT_EQ(r.module.error, "");
  ASSERT_EQ(r.module.fixups.size(), 2u);
  EXPECT_EQ(r.module.fixups[0].segment, 127);
  EXPECT_EQ(r.module.fixups[0].targetDatum, 127);
  EXPECT_EQ(r.module.fixups[1].segment, 128);
  EXPECT_EQ(r.module.fixups[1].targetDatum, 128);
  EXPECT_EQ(r.module.segdefs.size(), 130u);
}

TEST(Omf, ModendStartAddress) {
  Outcome grouped = Assemble("G\tgroup\tCODE\n\tcseg\n\tnop\nstart:\tnop\n\tend\tstart\n");
  const omftest::Record* m = FirstOf(grouped.module, 0x8A);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(HexOf(m->content), "C1 10 01 01 01 00");
  Outcome plain = Assemble("\tcseg\n\tnop\nstart:\tnop\n\tend\tstart\n");
  EXPECT_EQ(HexOf(FirstOf(plain.module, 0x8A)->content), "C1 00 01 01 01 00");
  // A start in segment 200 of a group numbered 1: frame and target in the
  // one- or two-byte index form.
  std::string src;
  for (int i = 1; i <= 200; ++i) src += "S" + std::to_string(i) + "\tcseg\n";
  src += "\tnop\ns:\tnop\n\tend s\n";
  EXPECT_EQ(HexOf(FirstOf(Assemble(src).module, 0x8A)->content), "C1 00 80 C8 80 C8 01 00");
}

TEST(Omf, SegmentOffsetWrapIsAnError) {
  Outcome r = Assemble("\tdseg\n\trs 0FFFFh\n\tdb 1,2\n");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.diagnostics, "t.a86 3: segment exceeds 64k \n");
}

TEST(Omf, ReserveLeavesAGap) {
  Outcome r = Assemble("\tdseg\n\trs 10h\n\tdb 1\n\trs 3\n\tdb 2\n");
  std::vector<uint16_t> starts;
  for (const auto& rec : r.module.records)
    if (rec.type == 0xA0)
      starts.push_back(static_cast<uint16_t>(rec.content[1] | rec.content[2] << 8));
  EXPECT_EQ(starts, (std::vector<uint16_t>{0x10, 0x14}));
}

TEST(Omf, LineNumbersCarryGroupAndSegment) {
  Outcome r = Assemble("CGROUP\tgroup\tTEXT\nTEXT\tcseg\n%7 \"a.c\"\n\tnop\n%8\n\tnop\n");
  ASSERT_EQ(r.module.lines.size(), 2u);
  EXPECT_EQ(r.module.lines[0].group, 1);
  EXPECT_EQ(r.module.lines[0].segment, 1);
  EXPECT_EQ(r.module.lines[1].line, 8);
  EXPECT_EQ(r.module.lines[1].offset, 1);
  // Without -g there are no comment records.
  EXPECT_EQ(CountType(r.module, 0x88), 0u);
}

std::string Text(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

TEST(Omf, DebugCommentRecords) {
  Outcome r = Assemble(
      "count\tequ\t5\n\tcseg\n%3 \"f.c\" 1\n\tnop\n%4 2\n"
      "\t.debug\t\"x=count\"\n\t.debug\t\"y=-4\"\n\t.debug\t1,2,'A'\n",
      false, true);
  ASSERT_EQ(r.module.error, "");
  std::vector<std::string> got;
  for (const auto& c : r.module.comments) {
    EXPECT_EQ(c.attrib, 0);
    EXPECT_EQ(c.cls, 0xFF);
    got.push_back(Text(c.data));
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], ";x=5");
  EXPECT_EQ(got[1], ":y=-4");
  EXPECT_EQ(got[2], std::string(".\x01\x02"
                                "A",
                                4));
  EXPECT_EQ(got[3], std::string("#\xFF\x03\x00"
                                "f.c\x01\x02",
                                9));
  EXPECT_EQ(got[4], std::string("!\x01"
                                "by tas86 -g",
                                13));
  // The '!' record and MODEND end the module.
  auto t = Types(r.module);
  EXPECT_EQ(t[t.size() - 2], 0x88);
}

TEST(Omf, DebugWithoutGIsNotRecorded) {
  Outcome r = Assemble("\tcseg\n\t.debug\t\"x=nothing\"\n\t.debug 1\n%1 \"a\" 1\n");
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(CountType(r.module, 0x88), 0u);
  Outcome g = Assemble("\tcseg\n", false, true);
  ASSERT_EQ(g.module.comments.size(), 1u);
  EXPECT_EQ(Text(g.module.comments[0].data), std::string("!\0by tas86 -g", 13));
}

TEST(Omf, DebugLineMapSplitsBelow1024Bytes) {
  std::string src = "\tcseg\n";
  // Each entry: FF, 16-bit length, 100 characters, level = 104 bytes.
  for (int i = 0; i < 10; ++i) src += "%1 \"" + Name('f', 100) + "\" 1\n";
  Outcome r = Assemble(src, false, true);
  size_t maps = 0;
  for (const auto& c : r.module.comments) {
    if (!c.data.empty() && c.data[0] == '#') {
      ++maps;
      EXPECT_LT(c.data.size() + 2, 1024u);
    }
  }
  EXPECT_EQ(maps, 2u);

  // Debug bytes: a record when header and bytes reach 1024, the rest at the end.
  std::string bytes = "\tcseg\n";
  for (int i = 0; i < 110; ++i) bytes += "\t.debug 1,2,3,4,5,6,7,8,9,10\n";
  Outcome d = Assemble(bytes, false, true);
  std::vector<size_t> sizes;
  for (const auto& c : d.module.comments)
    if (!c.data.empty() && c.data[0] == '.') sizes.push_back(c.data.size() - 1);
  EXPECT_EQ(sizes, (std::vector<size_t>{1021, 79}));
}

// nasm -f obj on the same program: segments, publics, externals and fixups
// agree by meaning (nasm names segment frames with F5, tas86 with F0).
TEST(Omf, AgreesWithNasmObject) {
  if (!tastest::HaveTool("nasm")) GTEST_SKIP() << "nasm not installed";
  Outcome ours = Assemble(
      "\textrn\text1\n\tcseg\nmain::\tcall\text1\n\tmov\tax,[var]\n\tjmp\text1\n"
      "\tdseg\nvar::\tdw\text1+4\n\tdw\tvar\n");
  ASSERT_EQ(ours.result.status, 0);
  tastest::TempDir d;
  d.Write("n.asm",
          "extern ext1\nglobal main, var\n"
          "segment CODE public class=CODE align=1\nmain: call ext1\nmov ax,[var]\njmp ext1\n"
          "segment DATA public class=DATA align=2\nvar: dw ext1+4\ndw var\n");
  std::string out;
  ASSERT_EQ(tastest::Shell("nasm -O0 -f obj -o '" + d.File("n.obj") + "' '" + d.File("n.asm") + "'",
                           &out),
            0)
      << out;
  omftest::Module theirs = omftest::ReadModule(d.Read("n.obj"));
  ASSERT_EQ(theirs.error, "");

  auto segIndex = [](const omftest::Module& m, const std::string& name) {
    for (size_t i = 0; i < m.segdefs.size(); ++i)
      if (m.segdefs[i].name == name) return static_cast<int>(i) + 1;
    return 0;
  };
  for (const char* seg : {"CODE", "DATA"}) {
    const int a = segIndex(ours.module, seg), b = segIndex(theirs, seg);
    ASSERT_TRUE(a && b) << seg;
    EXPECT_EQ(ours.module.segdefs[a - 1].acbp, theirs.segdefs[b - 1].acbp) << seg;
    EXPECT_EQ(ours.module.segdefs[a - 1].length, theirs.segdefs[b - 1].length) << seg;
    EXPECT_EQ(ours.module.segdefs[a - 1].className, theirs.segdefs[b - 1].className) << seg;
    EXPECT_EQ(HexOf(ours.module.SegmentBytes(a)), HexOf(theirs.SegmentBytes(b))) << seg;
  }
  EXPECT_EQ(ours.module.externs, theirs.externs);
  auto publics = [&](const omftest::Module& m) {
    std::map<std::string, std::pair<std::string, int>> p;
    for (const auto& x : m.publics) p[x.name] = {m.segdefs[x.segment - 1].name, x.offset};
    return p;
  };
  EXPECT_EQ(publics(ours.module), publics(theirs));

  // Fixups by meaning: where, what kind, and the target.
  auto fixups = [&](const omftest::Module& m) {
    std::vector<std::string> v;
    for (const auto& f : m.fixups) {
      std::string target = f.targetMethod % 4 == 2 ? "ext:" + m.externs[f.targetDatum - 1]
                                                   : "seg:" + m.segdefs[f.targetDatum - 1].name;
      v.push_back(m.segdefs[f.segment - 1].name + "+" + std::to_string(f.offset) + " loc" +
                  std::to_string(f.location) + (f.segmentRelative ? " M1 " : " M0 ") + target);
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(fixups(ours.module), fixups(theirs));
  // External references use F5/T6 in both.
  for (const auto& f : ours.module.fixups)
    if (f.targetMethod == 6) {
      EXPECT_EQ(f.frameMethod, 5);
    }
}

}  // namespace
