// bindr judged from outside: its images against nasm's flat binaries of the
// same programs (from tas86 objects and from nasm's own OMF objects), its
// HEX files by srec_info, its map by a reader written from the map layout
// the debugger reads, and its refusals of bad input.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "outside_harness.h"

namespace outsidetest {
namespace {

// One module's source. Build writes `text` to `name` and names the object by cutting at the first
// dot, so "main.a86" gives "main.obj". Two modules of one program therefore need different stems,
// or the second object would overwrite the first.
struct Source {
  std::string name, text;
};

// `tas86` and `nasm` have to list their modules in the same order, since that order becomes the
// link order and `flat` lays the same parts out by hand in one sequence. `load` is a paragraph,
// not an address: 0x2000 stands for linear 0x20000, and `flat` repeats it as LOAD because its own
// offsets start at 0.
struct Sample {
  const char* title;
  std::vector<Source> tas86;  // modules in tas86 syntax
  std::vector<Source> nasm;   // the same modules for nasm -f obj
  std::string flat;           // the whole program for nasm -f bin
  uint16_t load;
};

// Two modules: a group for code and one for data, a far code segment outside
// both, externals both ways, near and far calls across modules, segment-base
// fixups, far pointers, a byte fixup (tas86 only: nasm's objects cannot hold
// one) and same-named public segments whose parts are word aligned.
const Sample kGroups{"groups",
                     {{"main.a86",
                       "CGROUP\tGROUP\tTEXT\n"
                       "DGROUP\tGROUP\tDATA,BSS\n"
                       "\tEXTRN\taddone,farfn,total\n"
                       "TEXT\tCSEG\n"
                       "%10 \"main.c\"\n"
                       "start::\n"
                       "\tmov\tax,seg count\n"
                       "\tmov\tds,ax\n"
                       "\tmov\tax,[count]\n"
                       "\tcall\taddone\n"
                       "\tcallf\tfarfn\n"
                       "\tmov\tbx,total\n"
                       "\tmov\t[bx],ax\n"
                       "\tmov\tsi,buf\n"
                       "\thlt\n"
                       "DATA\tDSEG\n"
                       "count::\tdw\t41\n"
                       "fptr:\tdd\tfarfn\n"
                       "lo:\tdb\tcount\n"
                       "BSS\tDSEG\n"
                       "buf:\trs\t4\n"
                       "\tEND\n"},
                      {"b.a86",
                       "CGROUP\tGROUP\tTEXT\n"
                       "DGROUP\tGROUP\tDATA\n"
                       "\tEXTRN\tcount\n"
                       "TEXT\tCSEG\n"
                       "%20 \"b.c\"\n"
                       "addone::\n"
                       "\tinc\tax\n"
                       "\tmov\tdx,count\n"
                       "\tret\n"
                       "DATA\tDSEG\n"
                       "\tdb\t1\n"
                       "total::\tdw\t0\n"
                       "FARCODE\tCSEG\n"
                       "farfn::\tmov\tcx,seg farfn\n"
                       "\tretf\n"
                       "\tEND\n"}},
                     {{"main.asm",
                       "\tbits\t16\n"
                       "\textern\taddone,farfn,total\n"
                       "\tglobal\tstart,count\n"
                       "\tsegment\tTEXT public class=CODE align=1\n"
                       "\tsegment\tDATA public class=DATA align=2\n"
                       "\tsegment\tBSS public class=DATA align=2\n"
                       "\tgroup\tCGROUP TEXT\n"
                       "\tgroup\tDGROUP DATA BSS\n"
                       "\tsegment\tTEXT\n"
                       "start:\tmov\tax,seg count\n"
                       "\tmov\tds,ax\n"
                       "\tmov\tax,[count]\n"
                       "\tcall\taddone\n"
                       "\tcall\tfar farfn\n"
                       "\tmov\tbx,total\n"
                       "\tmov\t[bx],ax\n"
                       "\tmov\tsi,buf\n"
                       "\thlt\n"
                       "\tsegment\tDATA\n"
                       "count:\tdw\t41\n"
                       "fptr:\tdw\tfarfn,seg farfn\n"
                       "lo:\tdb\t2\n"
                       "\tsegment\tBSS\n"
                       "buf:\tresb\t4\n"},
                      {"b.asm",
                       "\tbits\t16\n"
                       "\textern\tcount\n"
                       "\tglobal\taddone,total,farfn\n"
                       "\tsegment\tTEXT public class=CODE align=1\n"
                       "\tsegment\tDATA public class=DATA align=2\n"
                       "\tsegment\tFARCODE public class=CODE align=1\n"
                       "\tgroup\tCGROUP TEXT\n"
                       "\tgroup\tDGROUP DATA\n"
                       "\tsegment\tTEXT\n"
                       "addone:\tinc\tax\n"
                       "\tmov\tdx,count\n"
                       "\tret\n"
                       "\tsegment\tDATA\n"
                       "\tdb\t1\n"
                       "total:\tdw\t0\n"
                       "\tsegment\tFARCODE\n"
                       "farfn:\tmov\tcx,seg farfn\n"
                       "\tretf\n"}},
                     "\tbits\t16\n"
                     "LOAD\tequ\t0x2000\n"
                     "%define DGF ((data - $$) >> 4)\n"
                     "%define DOFF(x) ((x) - $$ - DGF*16)\n"
                     "%define FF ((farcode - $$) >> 4)\n"
                     "%define FOFF(x) ((x) - $$ - FF*16)\n"
                     "start:\tmov\tax,LOAD+DGF\n"
                     "\tmov\tds,ax\n"
                     "\tmov\tax,[DOFF(count)]\n"
                     "\tcall\taddone\n"
                     "\tcall\tLOAD+FF:FOFF(farfn)\n"
                     "\tmov\tbx,DOFF(total)\n"
                     "\tmov\t[bx],ax\n"
                     "\tmov\tsi,DOFF(buf)\n"
                     "\thlt\n"
                     "addone:\tinc\tax\n"
                     "\tmov\tdx,DOFF(count)\n"
                     "\tret\n"
                     "farcode:\n"
                     "farfn:\tmov\tcx,LOAD+FF\n"
                     "\tretf\n"
                     "\talign\t2,db 0\n"
                     "data:\n"
                     "count:\tdw\t41\n"
                     "fptr:\tdw\tFOFF(farfn),LOAD+FF\n"
                     "lo:\tdb\tDOFF(count)\n"
                     "\talign\t2,db 0\n"
                     "\tdb\t1\n"
                     "total:\tdw\t0\n"
                     "buf\tequ\t$$+(($-$$+1) & ~1)\n",
                     0x2000};

// Paragraph-aligned parts of one public segment outside any group, a jump
// and a call to an external, segment fixups through a public's own segment,
// all at load segment 3000h.
const Sample kParagraphs{"paragraphs",
                         {{"a.a86",
                           "CGROUP\tGROUP\tTEXT\n"
                           "\tEXTRN\thelper,tabx\n"
                           "TEXT\tCSEG\n"
                           "go::\tcall\thelper\n"
                           "\tjmp\thelper\n"
                           "\tmov\tax,seg tabx\n"
                           "\tmov\tbx,tabx\n"
                           "\tdb\t1,2,3\n"
                           "TAB\tDSEG\tPARA\n"
                           "\tdb\t5\n"
                           "\tEND\n"},
                          {"b.a86",
                           "CGROUP\tGROUP\tTEXT\n"
                           "TEXT\tCSEG\n"
                           "helper::\tret\n"
                           "TAB\tDSEG\tPARA\n"
                           "tabx::\tdb\t6\n"
                           "\tEND\n"}},
                         {{"a.asm",
                           "\tbits\t16\n"
                           "\textern\thelper,tabx\n"
                           "\tglobal\tgo\n"
                           "\tsegment\tTEXT public class=CODE align=1\n"
                           "\tsegment\tTAB public class=DATA align=16\n"
                           "\tgroup\tCGROUP TEXT\n"
                           "\tsegment\tTEXT\n"
                           "go:\tcall\thelper\n"
                           "\tjmp\tnear helper\n"
                           "\tmov\tax,seg tabx\n"
                           "\tmov\tbx,tabx\n"
                           "\tdb\t1,2,3\n"
                           "\tsegment\tTAB\n"
                           "\tdb\t5\n"},
                          {"b.asm",
                           "\tbits\t16\n"
                           "\tglobal\thelper,tabx\n"
                           "\tsegment\tTEXT public class=CODE align=1\n"
                           "\tsegment\tTAB public class=DATA align=16\n"
                           "\tgroup\tCGROUP TEXT\n"
                           "\tsegment\tTEXT\n"
                           "helper:\tret\n"
                           "\tsegment\tTAB\n"
                           "tabx:\tdb\t6\n"}},
                         "\tbits\t16\n"
                         "LOAD\tequ\t0x3000\n"
                         "%define TF ((tab - $$) >> 4)\n"
                         "go:\tcall\thelper\n"
                         "\tjmp\tnear helper\n"
                         "\tmov\tax,LOAD+TF\n"
                         "\tmov\tbx,tabx - $$ - TF*16\n"
                         "\tdb\t1,2,3\n"
                         "helper:\tret\n"
                         "\talign\t16,db 0\n"
                         "tab:\tdb\t5\n"
                         "\talign\t16,db 0\n"
                         "tabx:\tdb\t6\n",
                         0x3000};

// Gives upper-case hex digits without leading zeros, as -b takes them: 0x3000 becomes "3000", 0x20
// would become "20". The buffer holds seven digits and the terminator, ample for the uint16_t that
// Build passes.
std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// Assembles the program's modules with `assembler` ("tas86" or "nasm") and
// links them; the bindr status and its messages.
int Build(const TempDir& d, const Sample& p, bool useNasm, const std::string& extra,
          std::string* out) {
  // Collects the object names in module order, each with a space before it, so the string can
  // follow the program name directly and the link order equals the source order.
  std::string objects;
  for (const Source& s : useNasm ? p.nasm : p.tas86) {
    d.Write(s.name, s.text);
    // Both assemblers get the same object name for a module, so the link command below doesn't
    // depend on which one ran.
    const std::string obj = s.name.substr(0, s.name.find('.')) + ".obj";
    const std::string cmd = useNasm ? "nasm -f obj -o " + obj + " " + s.name
                                    : Program("tas86") + " -o " + obj + " " + s.name;
    // Stops at the first module that doesn't assemble and leaves that assembler's messages in
    // `out`. The -1 keeps this apart from the 0 and 1 that the tests expect of bindr itself, so a
    // caller comparing with 0 fails and prints the right text.
    if (Shell(cmd, out, d.path()) != 0) return -1;
    objects += " " + obj;
  }
  // -M asks for the map that the callers read as out.MAP, and -b carries the load paragraph,
  // "-b2000" for kGroups. `extra` comes last, so its options follow the output name.
  return Shell(Program("bindr") + objects + " -M -b" + Hex4(p.load) + " -o out.hex" + extra, out,
               d.path());
}

// nasm's flat binary of the program and its symbols' offsets from nasm's map.
Bytes Flat(const TempDir& d, const Sample& p, std::map<std::string, uint32_t>* symbols) {
  // The map directive is put before the program, so nasm's messages count lines one higher than
  // `p.flat` does. The programs set no origin, which makes the addresses in flat.map offsets from
  // the image's start; callers add the load address themselves.
  d.Write("flat.asm", "[map symbols flat.map]\n" + p.flat);
  std::string out;
  // A failure is recorded without ending the test, because this function returns a value and
  // ASSERT macros need a void function. The empty result then makes a comparison with a real image
  // fail as well.
  if (Shell("nasm -f bin -o flat.bin flat.asm", &out, d.path()) != 0) {
    ADD_FAILURE() << out;
    return {};
  }
  // With a null `symbols` the map is left unread and just the binary is returned.
  if (symbols) {
    std::istringstream map(d.Text("flat.map"));
    std::string line;
    bool inSection = false;
    while (std::getline(map, line)) {
      // Lines before the first section heading are passed over, so entries that belong to no
      // section don't enter the table. Once set, the flag stays set for the rest of the file.
      if (line.rfind("---- Section", 0) == 0) inSection = true;
      std::istringstream words(line);
      std::string real, virt, name;
      // A symbol line has three words: real address, virtual address, name. The check that the
      // first word is all hex digits drops the column heading, whose "Real" has letters outside A
      // to F, and it must come before stoul, which would throw on a word it can't convert.
      if (inSection && (words >> real >> virt >> name) &&
          real.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        (*symbols)[name] = static_cast<uint32_t>(std::stoul(real, nullptr, 16));
    }
  }
  return d.Read("flat.bin");
}

// The map as the debugger reads it: the segment list after its marker line,
// the group origins, the publics (sixth character ':') and the line blocks.
struct MapRead {
  // Both ends are linear addresses and `stop` is the last byte inside the segment, so the size is
  // stop - start + 1.
  struct Seg {
    uint32_t start, stop;
    std::string name, cls;
  };
  std::vector<Seg> segments;
  // The value is the paragraph of the group's origin, not a linear address: an origin at 2002:0 is
  // kept as 0x2002.
  std::map<std::string, unsigned> groups;
  std::vector<std::pair<std::string, uint32_t>> publics;  // name, linear
  // Runs parallel to `publics`, one entry for each in the same order. The bare offset is kept
  // because for automatic variables it is a BP offset, which the linear sum would not show as
  // such.
  std::vector<std::pair<std::string, uint32_t>> publicOffsets;
  std::map<std::string, std::vector<std::pair<int, uint32_t>>> lines;  // source: line, linear
};

// Takes a segment:offset pair out of `text` around its first colon, for ReadMap. Characters before
// the first hex digit are skipped, then up to four digits are read on either side: " 2002:0006"
// gives seg 0x2002 and ofs 6. It returns false when there is no colon or no digit on one side.
// `seg` may already be overwritten by then, so use the results only after true.
bool SegOfs(const std::string& text, unsigned& seg, unsigned& ofs) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  // Leading blanks are stepped over here. The scan stops at the colon, so a text such as "  :0006"
  // is refused below instead of handing stoul a string without digits.
  size_t i = 0;
  while (i < colon && !std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == colon) return false;
  // At most four digits count and the colon bounds them, so a shorter segment such as "20:5" works
  // too, while digits beyond the fourth are ignored.
  seg = static_cast<unsigned>(
      std::stoul(text.substr(i, std::min<size_t>(4, colon - i)), nullptr, 16));
  // The offset must begin right after the colon; a blank there leaves `n` at 0 and the pair is
  // refused. Whatever follows the fourth digit is left alone, which lets callers pass the rest of
  // a line.
  size_t j = colon + 1, n = 0;
  while (j + n < text.size() && n < 4 && std::isxdigit(static_cast<unsigned char>(text[j + n])))
    ++n;
  if (n == 0) return false;
  ofs = static_cast<unsigned>(std::stoul(text.substr(j, n), nullptr, 16));
  return true;
}

// Walks the map line by line with `section` as its state: a heading switches the state, and other
// lines are read by the rules of the current one. Lines that don't fit those rules, blank ones
// included, are dropped silently, so the tests check counts or look names up with at() to notice a
// missing entry.
MapRead ReadMap(const std::string& text) {
  MapRead m;
  std::istringstream in(text);
  std::string line;
  int section = 0;
  std::string source;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CR LF line end in place, and the headings below are
    // compared whole, so it has to go first.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The headings are matched to the last blank. A change in the map's column layout leaves the
    // state at its old value, and the list that follows is then not read as what it is.
    if (line == " Start  Stop   Length Name                   Class") {
      section = 1;
      continue;
    }
    if (line == " Origin   Group") {
      section = 2;
      continue;
    }
    if (line == "  Address         Publics by Value") {
      section = 3;
      continue;
    }
    if (line.rfind("Line numbers for", 0) == 0) {
      section = 4;
      // The text in parentheses becomes the key for the lines that follow. Two blocks with the
      // same key would be merged into one list, so a test that cares about the number of blocks
      // has to look at the map text itself.
      const size_t open = line.find('(');
      const size_t close = line.find(')', open);
      source = line.substr(open + 1, close - open - 1);
      continue;
    }
    unsigned seg = 0, ofs = 0;
    if (section == 1) {
      std::istringstream w(line);
      std::string start, stop, len, name, cls;
      // A start address is five hex digits and an H, as in "20000H"; this shape tells an entry
      // from other text of five words. stoul stops at the H and yields 0x20000. The length column
      // is read just to step over it.
      if ((w >> start >> stop >> len >> name >> cls) && start.size() == 6 && start[5] == 'H')
        m.segments.push_back({static_cast<uint32_t>(std::stoul(start, nullptr, 16)),
                              static_cast<uint32_t>(std::stoul(stop, nullptr, 16)), name, cls});
    } else if (section == 2) {
      std::istringstream w(line);
      std::string addr, name;
      if ((w >> addr >> name) && SegOfs(addr, seg, ofs)) m.groups[name] = seg;
    } else if (section == 3) {
      // Columns are fixed here: a blank, four digits, the colon at index 5, then four digits up to
      // index 9. The name is the first word from index 10 on.
      if (line.size() > 17 && line[5] == ':' && SegOfs(line.substr(1, 9), seg, ofs)) {
        std::istringstream w(line.substr(10));
        std::string name;
        w >> name;
        // Linear address as the 8086 forms it: 2000:0008 gives 0x20008. A segment of 0 leaves the
        // offset unchanged, which is how an automatic at BP-2 comes out as 0xFFFE.
        m.publics.emplace_back(name, seg * 16 + ofs);
        m.publicOffsets.emplace_back(name, ofs);
      }
    } else if (section == 4) {
      const size_t colon = line.find(':');
      // The upper bound on `colon` also rejects npos, and the lower one keeps colon - 4 from
      // wrapping below zero. A map line gives one pair at most, the line number from its first six
      // characters and the address around its first colon.
      if (line.size() >= 16 && colon >= 4 && colon <= 21 &&
          SegOfs(line.substr(colon - 4), seg, ofs))
        m.lines[source].emplace_back(std::stoi(line.substr(0, 6)), seg * 16 + ofs);
    }
  }
  return m;
}

// nasm supplies the expected image, srec_info checks the HEX syntax and srec_cat turns HEX back to
// bytes. Tests that compare with nasm need all three, so one missing tool skips them rather than
// failing them.
bool HaveJudges() {
  return HaveTool("nasm") && HaveTool("srec_cat") && HaveTool("srec_info");
}

TEST(BindrImage, EqualsNasmFlatBinaryFromTas86AndNasmObjects) {
  if (!HaveJudges()) GTEST_SKIP() << "nasm or srecord missing";
  for (const Sample* p : {&kGroups, &kParagraphs}) {
    // Both object writers have to lead to the same flat image, so a mistake shared by tas86 and
    // bindr still shows up against nasm's objects.
    for (bool useNasm : {false, true}) {
      SCOPED_TRACE(std::string(p->title) + (useNasm ? " from nasm objects" : " from tas86"));
      TempDir d;
      std::string out;
      ASSERT_EQ(Build(d, *p, useNasm, "", &out), 0) << out;
      EXPECT_EQ(Shell("srec_info out.hex -intel", &out, d.path()), 0) << out;
      // HexToBinary gets the linear load address, the paragraph shifted by four, so the bytes
      // start at 0 like those of flat.bin.
      const Bytes image = HexToBinary(d, "out.hex", static_cast<uint32_t>(p->load) << 4);
      std::map<std::string, uint32_t> symbols;
      // Flat also fills `symbols` in this call, so it has to run before the publics are checked
      // below.
      EXPECT_EQ(image, Flat(d, *p, &symbols));

      // Every public of the map at nasm's address of the same label.
      const MapRead map = ReadMap(d.Text("out.MAP"));
      // An empty list would let the loop below pass without comparing anything.
      ASSERT_FALSE(map.publics.empty());
      for (const auto& [name, linear] : map.publics) {
        // Asked before the lookup because operator[] would add a missing name with offset 0, and a
        // wrong name at the start of the image would then pass.
        ASSERT_TRUE(symbols.count(name)) << name;
        EXPECT_EQ(linear, (static_cast<uint32_t>(p->load) << 4) + symbols[name]) << name;
      }
    }
  }
}

TEST(BindrMap, SegmentsGroupsAndLinesAtNasmAddresses) {
  if (!HaveJudges()) GTEST_SKIP() << "nasm or srecord missing";
  TempDir d;
  std::string out;
  ASSERT_EQ(Build(d, kGroups, false, "", &out), 0) << out;
  std::map<std::string, uint32_t> sym;
  // Called for the symbol offsets alone; the image is dropped.
  Flat(d, kGroups, &sym);
  // The linear form of the load paragraph 0x2000 that kGroups asks for.
  const uint32_t base = 0x20000;
  const MapRead map = ReadMap(d.Text("out.MAP"));
  struct Want {
    const char* name;
    uint32_t start, stop;
    const char* cls;
  };
  // In link order, with inclusive ends. FARCODE is met last, in the second module, yet lies before
  // DATA because segments of one class stay together. TEXT is 25 + 5 bytes, so it covers offsets 0
  // to 0x1D and FARCODE 0x1E to 0x21. DATA starts at 0x22, and `total` at 0x2B is its last word,
  // hence the + 1. BSS has four reserved bytes from the next even offset, 0x2E.
  const Want want[] = {{"TEXT", sym["start"], sym["farcode"] - 1, "CODE"},
                       {"FARCODE", sym["farcode"], sym["data"] - 1, "CODE"},
                       {"DATA", sym["data"], sym["total"] + 1, "DATA"},
                       {"BSS", sym["buf"], sym["buf"] + 3, "DATA"}};
  // Has to end the test on a mismatch, as the loop indexes the map's list by the positions of
  // `want`.
  ASSERT_EQ(map.segments.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(map.segments[i].name, want[i].name);
    EXPECT_EQ(map.segments[i].start, base + want[i].start) << want[i].name;
    EXPECT_EQ(map.segments[i].stop, base + want[i].stop) << want[i].name;
    EXPECT_EQ(map.segments[i].cls, want[i].cls);
  }
  EXPECT_EQ(map.groups.at("CGROUP"), 0x2000u);
  // A group's origin is the paragraph holding its first byte, not the byte itself. With DATA at
  // 0x22 the origin is 0x2002 and DATA starts at offset 2 in the group, the same value that the
  // byte `lo` holds in nasm's source.
  EXPECT_EQ(map.groups.at("DGROUP"), 0x2000u + (sym["data"] >> 4));
  ASSERT_EQ(map.lines.size(), 2u);
  // A block is named after the module's THEADR (tas86 -m gives the C source).
  EXPECT_EQ(map.lines.at("main"), (std::vector<std::pair<int, uint32_t>>{{10, base}}));
  EXPECT_EQ(map.lines.at("b"), (std::vector<std::pair<int, uint32_t>>{{20, base + sym["addone"]}}));
}

// The assembler add-in of tests/fixtures (the kit's first example) and its
// image as linked then.
const std::string kFixtures = std::string(KIT_TEST_SOURCE_DIR) + "/tests/fixtures/";

TEST(BindrImage, ExampleHelloIsTheKeptImage) {
  TempDir d;
  std::string out;
  const std::string& hello = kFixtures;
  const std::string icons = std::string(KIT_SOURCE_DIR) + "/examples/hello/";
  ASSERT_EQ(Shell(Program("tas86") + " -o hello.obj '" + hello + "hello.a86'", &out, d.path()), 0)
      << out;
  // With no -o the output takes the object's stem and the extension HEX in capitals, which matters
  // on a case-sensitive file system. With no -M there is to be no map, as checked below.
  ASSERT_EQ(Shell(Program("bindr") + " hello.obj", &out, d.path()), 0) << out;
  std::string kept;
  Shell("cat '" + hello + "hello.hex'", &kept);
  // Compared as text and not as bytes of the image, so record lengths, record order and line ends
  // have to match too.
  EXPECT_EQ(d.Text("hello.HEX"), kept);
  EXPECT_FALSE(d.Exists("hello.MAP"));
  // The header opens the image: the image tool takes it as an add-in.
  if (Shell("test -x " + Program("imgtag")) == 0) {
    EXPECT_EQ(Shell(Program("imgtag") + " hello.HEX -v0100 -pP -dU -m05 -s00 -nSHello -bI'" +
                        icons + "icon.bmp'",
                    &out, d.path()),
              0)
        << out;
    // Looked at once more after imgtag has run on the file, to see that it still reads as Intel
    // HEX.
    if (HaveTool("srec_info")) {
      EXPECT_EQ(Shell("srec_info hello.HEX -intel", &out, d.path()), 0);
    }
  }
}

// The compiler driver's whole assembler chain over the stand-ins: our cpp,
// tas86, then bindr (default) or link (-mslink) make the kept image.
TEST(BindrImage, DriverChainMakesTheKeptImage) {
  if (Shell("test -x " + Program("nvc86")) != 0) GTEST_SKIP() << "nvc86 not built";
  const std::string& hello = kFixtures;
  std::string kept, out;
  Shell("cat '" + hello + "hello.hex'", &kept);
  // The second item begins with a blank so that it stands as an option of its own after -m; the
  // empty one leaves -m alone and takes the default linker.
  for (const char* linker : {"", " -mslink"}) {
    SCOPED_TRACE(linker);
    // A new directory for each linker, so files left by the first run can't satisfy the checks of
    // the second.
    TempDir d;
    Shell("cp '" + hello + "hello.a86' .", &out, d.path());
    ASSERT_EQ(Shell(Program("nvc86") + " -noconf -a -m" + linker + " -X" + KIT_BIN_DIR +
                        " hello.a86 -o prog",
                    &out, d.path()),
              0)
        << out;
    EXPECT_EQ(d.Text("prog.HEX"), kept);
    EXPECT_TRUE(d.Exists("prog.MAP"));
  }
}

// gen86 -g3's debug names (statics and a function, from the example's tree
// file) through tas86 -g: at the addresses of the labels they name.
TEST(BindrDebug, Gen86DebugNamesAtTheirLabels) {
  if (Shell("test -x " + Program("gen86")) != 0) GTEST_SKIP() << "gen86 not built";
  TempDir d;
  std::string out;
  const std::string tree = kFixtures + "greeting.t";
  // -m sets the module name to greeting.c, which is also the source name inside the debug names
  // below. bindr gets -g without -M and still has to write g.MAP.
  ASSERT_EQ(Shell(Program("gen86") + " -g3 '" + tree + "' g.a86 && " + Program("tas86") +
                      " -g -m greeting.c -o g.obj g.a86 && " + Program("bindr") + " g.obj -g",
                  &out, d.path()),
            0)
      << out;
  const MapRead map = ReadMap(d.Text("g.MAP"));
  // The constructor keeps the first entry when a name occurs twice. Lookups go through at(), so an
  // absent name fails the test with an exception instead of comparing as 0.
  std::map<std::string, uint32_t> at(map.publics.begin(), map.publics.end());
  uint32_t data = 0;
  for (const auto& s : map.segments)
    if (s.name == "DATA") data = s.start;
  // Zero means that no segment called DATA was found; the address checks below would have no base.
  ASSERT_NE(data, 0u);
  // count_ and limit_ are the first two words of DATA; idle_ is public.
  EXPECT_EQ(at.at("@@count@I@S@greeting.c@@3@0@DATA"), data);
  EXPECT_EQ(at.at("@@limit@I@S@greeting.c@@4@0@DATA"), data + 2);
  // The debug name of a function has to share the address of its label, here compared with each
  // other because the code offset isn't known beforehand.
  EXPECT_EQ(at.at("@@idle@greeting.c@TEXT"), at.at("idle_"));
  EXPECT_EQ(map.groups.at("DGROUP"), data >> 4);
}

// tas86 splits the line numbers of a long segment over several records; the
// map still gives one block per module and segment, every line in it.
TEST(BindrMap, OneLineBlockPerSegment) {
  TempDir d;
  std::string src = "TEXT\tCSEG\n";
  // One nop for each line number makes the offsets predictable: line i lies at offset i - 1, as a
  // nop is one byte.
  for (int i = 1; i <= 40; ++i) src += "%" + std::to_string(i) + " \"x.c\"\n\tnop\n";
  d.Write("x.a86", src + "\tEND\n");
  std::string out;
  ASSERT_EQ(Shell(Program("tas86") + " -o x.obj x.a86 && " + Program("bindr") + " x.obj -M", &out,
                  d.path()),
            0)
      << out;
  const std::string map = d.Text("x.MAP");
  // First and last occurrence coincide when there is one heading. They would also agree with none
  // at all, but then the lookup of "x" below throws.
  EXPECT_EQ(map.find("Line numbers for"), map.rfind("Line numbers for"));
  const auto lines = ReadMap(map).lines.at("x");
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.back(), (std::pair<int, uint32_t>{40, 0x20000 + 39}));
}

TEST(BindrDebug, DebugNamesStructureAndNestLevelFiles) {
  TempDir d;
  // The digit after a line number, where given, is the nest level that goes into the LIN file. The
  // .DEBUG names beginning with @@ become publics of the map: those with a label after the equals
  // sign take its address, the automatic takes -2. The last .DEBUG gives its text as byte values,
  // and these go to the DBG file unchanged.
  d.Write("m.a86",
          "CGROUP\tGROUP\tTEXT\n"
          "DGROUP\tGROUP\tDATA\n"
          "TEXT\tCSEG\n"
          "%3 \"m.c\" 0\n"
          "_main::\n"
          "\tpush\tbp\n"
          "%4 1\n"
          "\tmov\tbp,sp\n"
          "%5 2\n"
          "\tpop\tbp\n"
          "\tret\n"
          "\t.DEBUG\t\"@@main@m$2Ec@TEXT=_main\"\n"
          "\t.DEBUG\t\"@@i@int@A@m$2Ec@main@4@1=-2\"\n"
          "DATA\tDSEG\n"
          "\tdw\t0\n"
          "_cnt::\tdw\t7\n"
          "\t.DEBUG\t\"@@cnt@int@G@m$2Ec@@2@0@DATA=_cnt\"\n"
          "\t.DEBUG\t88,112,123,120,64,105,110,116,64,48,125,64,112,64,109,46,99,13,10\n"
          "\tEND\n");
  std::string out;
  ASSERT_EQ(Shell(Program("tas86") + " -g -m m.c -o m.obj m.a86", &out, d.path()), 0) << out;
  // "prog" has no extension; bindr puts DBG, LIN and MAP after it for the three files read below.
  ASSERT_EQ(Shell(Program("bindr") + " m.obj -g -o prog", &out, d.path()), 0) << out;
  EXPECT_EQ(d.Text("prog.DBG"), "Xp{x@int@0}@p@m.c\r\n");
  EXPECT_EQ(d.Text("prog.LIN"),
            "2000:0000 3 0\r\n"
            "2000:0001 4 1\r\n"
            "2000:0003 5 2\r\n");
  const MapRead map = ReadMap(d.Text("prog.MAP"));
  // DATA follows the 5 code bytes, word aligned: DGROUP at 2000:0006.
  const std::vector<std::pair<std::string, uint32_t>> want = {
      {"@@i@int@A@m$2Ec@main@4@1", 0xFFFE},
      {"_main", 0x20000},
      {"@@main@m$2Ec@TEXT", 0x20000},
      {"_cnt", 0x20008},
      {"@@cnt@int@G@m$2Ec@@2@0@DATA", 0x20008}};
  // The order counts as well as the values. The publics are listed by value: -2 as a 16-bit number
  // is 0xFFFE and comes before 0x20000, and at equal addresses the label precedes its debug name.
  EXPECT_EQ(map.publics, want);
  // An automatic's "offset" is its BP offset.
  EXPECT_EQ(map.publicOffsets.front().second, 0xFFFEu);
  EXPECT_EQ(map.lines.at("m.c").size(), 3u);
}

TEST(BindrErrors, BadInputIsRefusedWithNoOutput) {
  // `expect` is looked for after "bindr: " in the output. An empty one turns the case round: the
  // link has to succeed.
  struct Case {
    const char* title;
    std::vector<Source> sources;
    std::string expect;  // in the message
  };
  // Messages name the object file with its module name in parentheses. In the duplicate case the
  // later module is reported and the earlier one mentioned. The group case adds up to at least
  // 40001 + 30001 = 70002 bytes, above 65536. In the last case S2 starts a paragraph above TEXT,
  // so its frame begins at linear 0x20010 while the call is at 0x20000; the fixup is at offset 1,
  // behind the opcode.
  const std::vector<Case> cases = {
      {"unresolved external",
       {{"a.a86", "\tEXTRN\tmissing\nTEXT\tCSEG\n\tcall\tmissing\n\tEND\n"}},
       "a.obj(a): unresolved external: missing"},
      {"duplicate public",
       {{"a.a86", "TEXT\tCSEG\ntwice::\tret\n\tEND\n"},
        {"b.a86", "TEXT\tCSEG\ntwice::\tret\n\tEND\n"}},
       "b.obj(b): duplicate public: twice (also in a.obj(a))"},
      {"debug names may repeat",
       {{"a.a86", "TEXT\tCSEG\n@@x@m$2Ec@TEXT::\tret\n\tEND\n"},
        {"b.a86", "TEXT\tCSEG\n@@x@m$2Ec@TEXT::\tret\n\tEND\n"}},
       ""},
      {"group over 64 KB",
       {{"a.a86",
         "DGROUP\tGROUP\tD1,D2\nD1\tDSEG\n\trs\t40000\n\tdb\t1\nD2\tDSEG\n\trs\t30000\n\tdb\t1\n"
         "\tEND\n"}},
       "group over 64 KB: DGROUP"},
      // A near call into another segment: the caller lies below the frame
      // of the callee's segment.
      {"fixup out of range",
       {{"a.a86", "\tEXTRN\tx\nTEXT\tCSEG\n\tcall\tx\n\tEND\n"},
        {"b.a86", "S2\tCSEG\tPARA\nx::\tret\n\tEND\n"}},
       "a.obj(a): fixup out of range: x (fixup at TEXT:0001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir d;
    std::string objects, out;
    for (const Source& s : c.sources) {
      d.Write(s.name, s.text);
      const std::string obj = s.name.substr(0, s.name.find('.')) + ".obj";
      ASSERT_EQ(Shell(Program("tas86") + " -o " + obj + " " + s.name, &out, d.path()), 0) << out;
      objects += " " + obj;
    }
    // A known content lets the check below tell an untouched file from one that was emptied,
    // removed or partly written.
    d.Write("out.hex", "stale");
    const int status = Shell(Program("bindr") + objects + " -M -o out.hex", &out, d.path());
    // The case that has to link ends here, since the checks after it describe a refused link.
    if (c.expect.empty()) {
      EXPECT_EQ(status, 0) << out;
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("bindr: " + c.expect), std::string::npos) << out;
    // A failed link leaves the image there before as it was, and makes no map.
    EXPECT_EQ(d.Text("out.hex"), "stale");
    EXPECT_FALSE(d.Exists("out.MAP"));
  }
}

TEST(BindrErrors, BadRecordsAndLibraries) {
  TempDir d;
  std::string out;
  d.Write("a.a86", "TEXT\tCSEG\nstart::\tret\n\tEND\n");
  ASSERT_EQ(Shell(Program("tas86") + " -o a.obj a.a86", &out, d.path()), 0) << out;
  // Each case spoils its own copy, as the functions take the bytes by value, so one change doesn't
  // carry over into the next.
  const Bytes good = d.Read("a.obj");
  struct Case {
    const char* title;
    std::function<Bytes(Bytes)> spoil;
    bool asLibrary;
    const char* expect;
  };
  // A record is a type byte, a two-byte length and that many bytes, the last being the checksum.
  // The first record is short, so b[1] alone is its length: with the one-letter module name it is
  // 3, the checksum is at index 5 and the next record at 6. The "not an object" bytes sum to 0x88
  // + 0x03 + 0x75 = 0x100, a valid checksum, so it is the absent THEADR that gets refused.
  const std::vector<Case> cases = {
      {"checksum", [](Bytes b) { return b[b[1] + 2] ^= 0x55, b; }, false, "bad checksum"},
      {"length past the end", [](Bytes b) { return b[1] = 0xF0, b; }, false,
       "record longer than the file"},
      {"record type",
       [](Bytes b) {
         // The second record becomes type 42h, its checksum "not computed".
         const size_t at = b[1] + 3u;
         b[at] = 0x42;
         // Index of the record's last byte, from the low byte of its length; this holds while the
         // record is shorter than 256 bytes. With the old checksum kept, the changed type would
         // also make the sum wrong and the case would not be about the type alone.
         b[at + 2 + b[at + 1]] = 0;
         return b;
       },
       false, "unknown record type 42h"},
      {"truncated", [](Bytes b) { return b.resize(b.size() - 4), b; }, false, "truncated"},
      {"not an object", [](Bytes) { return Bytes{0x88, 0x03, 0x00, 0x00, 0x00, 0x75}; }, false,
       "no THEADR"},
      {"not a library", [](Bytes b) { return b; }, true, "bad library: Not a library file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Bytes bad = c.spoil(good);
    const std::string name = c.asLibrary ? "x.lib" : "x.obj";
    d.WriteBytes(name, bad);
    // The library case links the good a.obj next to it, so x.lib is the one input that can be
    // refused.
    const std::string args = c.asLibrary ? " a.obj x.lib" : " x.obj";
    EXPECT_EQ(Shell(Program("bindr") + args + " -o x.hex", &out, d.path()), 1);
    EXPECT_NE(out.find(name), std::string::npos) << out;
    EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    // All cases share one directory, so an image written by one of them would also fail those
    // after it.
    EXPECT_FALSE(d.Exists("x.hex"));
  }
  // Bad command lines name the problem and show the usage.
  for (const char* args : {"", " a.obj -q", " a.obj -bXYZ", " -lnone.lib a.obj", " x.lib"}) {
    // These rely on files made above: a.obj is good, and x.lib is the object that the last case
    // stored under a library's name. The arguments are, in turn, none, an option bindr doesn't
    // know, a load address that isn't hex, a library that doesn't exist and a library with no
    // object before it.
    EXPECT_EQ(Shell(Program("bindr") + args, &out, d.path()), 1) << args;
    EXPECT_FALSE(out.empty());
  }
}

// Libraries written by an independent writer (tests/mklib.py, from the
// library layout), then by the kit's archiver: members are taken only for names still wanted, also
// names that a taken member wants in turn; the run-time library of the
// model comes after every named library; -l items are found through the -L
// directories in order.
TEST(BindrLibrary, SearchedByDictionaryRuntimeLast) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  TempDir d;
  std::string out;
  // libfn2 is defined twice on purpose, in l2 and in r2. If the run-time library were searched too
  // early, r2 would be taken and its r2mark would appear in the map. l3 defines a name nobody
  // wants, so it has to stay out.
  const std::vector<Source> sources = {
      {"start.a86", "TEXT\tCSEG\nstart::\tnop\n\tEND\n"},
      {"main.a86", "\tEXTRN\tlibfn,rtfn\nTEXT\tCSEG\nmain::\tcall\tlibfn\n\tcall\trtfn\n\tEND\n"},
      {"l1.a86", "\tEXTRN\tlibfn2\nTEXT\tCSEG\nlibfn::\tcall\tlibfn2\n\tret\n\tEND\n"},
      {"l2.a86", "TEXT\tCSEG\nlibfn2::\tret\n\tEND\n"},
      {"l3.a86", "TEXT\tCSEG\nunused::\tret\n\tEND\n"},
      {"r1.a86", "TEXT\tCSEG\nrtfn::\tret\n\tEND\n"},
      {"r2.a86", "TEXT\tCSEG\nlibfn2::\tret\nr2mark::\tret\n\tEND\n"},
  };
  for (const Source& s : sources) {
    d.Write(s.name, s.text);
    const std::string obj = s.name.substr(0, s.name.find('.')) + ".obj";
    ASSERT_EQ(Shell(Program("tas86") + " -o " + obj + " " + s.name, &out, d.path()), 0) << out;
  }
  const std::string mklib = std::string("python3 '") + KIT_TEST_SOURCE_DIR + "/tests/mklib.py'";
  // user.lib starts with the unwanted member, and l1 needs l2 in turn. clib.lib is put into the
  // second directory with r2 ahead of r1, so taking members by position instead of by name would
  // bring in the wrong one.
  ASSERT_EQ(Shell("mkdir -p L1/s L2/s && cp start.obj L2/s/ && " + mklib +
                      " L1/s/user.lib l3.obj l1.obj l2.obj && " + mklib +
                      " -p 32 L2/s/clib.lib r2.obj r1.obj",
                  &out, d.path()),
            0)
      << out;
  // start.obj is found through -LL2 and user.lib, given without its extension, through -LL1.
  // clib.lib isn't named at all. The directories come after the items that need them, so the
  // search has to wait until the whole command has been read.
  d.Write("link.r", "-ls/start.obj main.obj -ls/user -LL1 -LL2 -M\n");
  ASSERT_EQ(Shell(Program("bindr") + " @link.r", &out, d.path()), 0) << out;
  // The output is named after main.obj although start.obj stands before it, since that one came
  // through -l.
  const MapRead map = ReadMap(d.Text("main.MAP"));
  std::vector<std::string> names;
  for (const auto& [name, linear] : map.publics) names.push_back(name);
  // All code shares one segment, so the list by value is also the order in which modules were
  // linked: the objects as given, then members as they were taken.
  EXPECT_EQ(names, (std::vector<std::string>{"start", "main", "libfn", "libfn2", "rtfn"}));
  EXPECT_EQ(map.publics.front().second, 0x20000u);
  // Code bytes: start 1, main 6, libfn 4, libfn2 1, rtfn 1.
  EXPECT_EQ(map.segments.at(0).stop, 0x20000u + 13 - 1);

  // A name nobody defines is still reported after the search.
  d.Write("m2.a86", "\tEXTRN\tnowhere\nTEXT\tCSEG\n\tcall\tnowhere\n\tEND\n");
  ASSERT_EQ(Shell(Program("tas86") + " -o m2.obj m2.a86", &out, d.path()), 0) << out;
  // The library is searched and lacks the name, so the error has to name the module that asked for
  // it, not the library.
  EXPECT_EQ(Shell(Program("bindr") + " m2.obj L1/s/user.lib", &out, d.path()), 1);
  EXPECT_NE(out.find("m2.obj(m2): unresolved external: nowhere"), std::string::npos) << out;

  // The same search over libraries the kit's archiver wrote.
  if (Shell("test -x " + Program("oar")) == 0) {
    // The old libraries are removed first, so a link that succeeds has used the archiver's files.
    ASSERT_EQ(Shell("rm L1/s/user.lib L2/s/clib.lib && " + Program("oar") +
                        " qc L1/s/user.lib l3.obj l1.obj l2.obj && " + Program("oar") +
                        " qc -g 32 L2/s/clib.lib r2.obj r1.obj && " + Program("bindr") +
                        " @link.r -o byoar",
                    &out, d.path()),
              0)
        << out;
    EXPECT_EQ(d.Text("byoar.HEX"), d.Text("main.HEX"));
    // The maps are compared whole, so nothing in them may depend on the output name or on which
    // program wrote the library.
    EXPECT_EQ(d.Text("byoar.MAP"), d.Text("main.MAP"));
  }
}

// An image past 64 KB: the HEX file opens each further 64 KB with a segment
// record and srec_cat reads it back to nasm's flat binary.
TEST(BindrImage, PastSixtyFourKilobytes) {
  if (!HaveJudges()) GTEST_SKIP() << "nasm or srecord missing";
  TempDir d;
  std::string out;
  // Three segments, so that none passes 64 KB while the image does: A and B are 30000 bytes, a
  // multiple of 16, and C starts at 60000. The final words are segment values, 0x2000 for A and
  // 0x2000 + 60000 / 16 = 0x2EA6 for C. The image is 90005 bytes long.
  d.Write("big.asm",
          "\tbits\t16\n"
          "\tsegment\tA public class=FAR_DATA align=16\n"
          "\ttimes\t30000 db 1\n"
          "\tsegment\tB public class=FAR_DATA align=16\n"
          "\ttimes\t30000 db 2\n"
          "\tsegment\tC public class=FAR_DATA align=16\n"
          "\ttimes\t30001 db 3\n"
          "\tdw\tA, C\n");
  d.Write("flat.asm",
          "\tbits\t16\n"
          "\ttimes\t30000 db 1\n\talign\t16,db 0\n"
          "b:\ttimes\t30000 db 2\n\talign\t16,db 0\n"
          "c:\ttimes\t30001 db 3\n"
          "\tdw\t0x2000, 0x2000 + (c - $$) / 16\n");
  ASSERT_EQ(Shell("nasm -f obj -o big.obj big.asm && nasm -f bin -o flat.bin flat.asm &&" +
                      Program("bindr") + " big.obj -o big.hex && srec_info big.hex -intel",
                  &out, d.path()),
            0)
      << out;
  const std::string hex = d.Text("big.hex");
  // Type 02 records set the segment base for the data after them: 0x2000 for the first 64 KB and
  // 0x3000 for the next, 0x1000 paragraphs on. The last byte makes the sum zero: 0x02 + 0x02 +
  // 0x20 is 0x24, and 0x100 - 0x24 is 0xDC.
  EXPECT_NE(hex.find(":020000022000DC\r\n"), std::string::npos);
  EXPECT_NE(hex.find(":020000023000CC\r\n"), std::string::npos);
  EXPECT_EQ(HexToBinary(d, "big.hex", 0x20000), d.Read("flat.bin"));
}

// nasm's communal variables (COMDEF): one place of the largest size asked
// for, in a BSS segment of DGROUP after its data.
TEST(BindrImage, CommunalsInDgroup) {
  if (!HaveJudges()) GTEST_SKIP() << "nasm or srecord missing";
  TempDir d;
  std::string out;
  // The first module asks for 4 bytes and the second for 8, so neither taking the first size nor
  // adding the two gives the expected result.
  d.Write("c1.asm",
          "\tbits\t16\n\tcommon\tshared 4\n\tsegment\tTEXT public class=CODE align=1\n"
          "\tgroup\tCGROUP TEXT\nstart:\tmov\tax,[shared]\n\thlt\n");
  d.Write("c2.asm",
          "\tbits\t16\n\tcommon\tshared 8\n\tsegment\tDATA public class=DATA align=2\n"
          "\tgroup\tDGROUP DATA\n\tdw\t5\n");
  ASSERT_EQ(Shell("nasm -f obj c1.asm && nasm -f obj c2.asm && " + Program("bindr") +
                      " c1.obj c2.obj -M -o c.hex",
                  &out, d.path()),
            0)
      << out;
  // The code takes 4 bytes and DATA the next 2, so the communal starts at offset 6, the operand of
  // the first instruction. DGROUP begins in the same paragraph as the code, which makes that
  // offset count from 0x20000. The reserved bytes themselves are not in the HEX file.
  EXPECT_EQ(HexToBinary(d, "c.hex", 0x20000), (Bytes{0xA1, 0x06, 0x00, 0xF4, 0x05, 0x00}));
  const MapRead map = ReadMap(d.Text("c.MAP"));
  ASSERT_EQ(map.segments.size(), 3u);
  EXPECT_EQ(map.segments[2].name, "c_common");
  // The larger of the two sizes; the end is inclusive, hence the + 1.
  EXPECT_EQ(map.segments[2].stop - map.segments[2].start + 1, 8u);
  EXPECT_EQ(map.groups.at("DGROUP"), 0x2000u);
}

}  // namespace
}  // namespace outsidetest
