// The symbol tables over hand-written linker files (fixtures/main.map,
// main.dbg, main.lin and the sources under fixtures/src, stored as .txt). Each expectation
// below was worked out by hand from those files.
#include "symbols.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Stands in for the window side of the symbol tables: it stores each callback for later checks and
// supplies the source directory. The counts run on over all loads within a test, since nothing
// resets them.
struct RecordingEvents : SymbolEvents {
  std::string sourceDir;
  std::vector<std::string> status;
  int watchRefreshes = 0;
  int pageClears = 0;
  std::vector<std::string> stateChanges;
  void StatusText(const std::string& t) override { status.push_back(t); }
  void RefreshWatches() override { ++watchRefreshes; }
  void ClearSourcePages() override { ++pageClears; }
  void RowStateChanged(TSymbolMap* s) override {
    stateChanges.push_back(s->Name + "=" + SymbolStateText(s->RowState));
  }
  std::string SourceDir() override { return sourceDir; }
};

// Binary mode keeps carriage returns as they are, which the line ending comparison relies on.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent directories first. The temporary stream is closed at the end of the
// statement, so the file is complete when the function returns.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Puts a CR before each LF, so the input should have plain LF endings; a line that already ended
// in CR LF would get a second CR.
std::string ToCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every table as text, to compare two loads.
std::string Dump(const SymbolTables& t) {
  std::ostringstream o;
  // Symbols are written out by their fields and rows by their names, since pointer values would
  // differ between two loads of the same files.
  for (const auto& [k, s] : t.SymbolsByName)
    o << "N " << k << ' ' << s->Segment << ':' << s->Offset << ' ' << s->Kind << ' ' << s->Line
      << ' ' << s->Function << ' ' << s->Source << ' ' << s->Level << ' ' << s->FrameOffset << '\n';
  for (const auto& [a, s] : t.SymbolsByAddress) o << "A " << a << ' ' << s->Name << '\n';
  for (const auto& e : t.LinesByAddress)
    o << "L " << e.Name << ' ' << e.Source << ' ' << e.Line << ' ' << e.Index << '/' << e.Count
      << '\n';
  for (const auto& e : t.LinesByNumber) o << "# " << e.Line << ' ' << e.Source << '\n';
  for (const auto& f : t.SourceFiles) o << "F " << f << '\n';
  for (const auto& [k, s] : t.Structures)
    o << "S " << k << ' ' << s.Members << ' ' << s.Offsets << '\n';
  for (const auto& [k, s] : t.LocalSymbols) o << "V " << k << '\n';
  for (const auto& n : t.NestLevels)
    o << "E " << n.Segment << ':' << n.Offset << ' ' << n.Level << '\n';
  for (const auto& [k, a] : t.MemAreas) o << "M " << k << ' ' << a.Start << '-' << a.Stop << '\n';
  for (const TSymbolMap* r : t.Rows()) o << "R " << r->Name << '\n';
  o << "C " << t.CodeAreaStart << '-' << t.CodeAreaEnd << " G " << t.CGroupSeg << ' ' << t.DGroupSeg
    << '\n';
  return o.str();
}

// Each test gets its own copy of the fixtures in a temporary directory, so it can rename,
// overwrite or delete files without touching the originals or another test.
class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/symtest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const fs::path fixtures = fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures";
    fs::copy(fixtures, dir_, fs::copy_options::recursive);
    // The C sources are kept as .txt: they are data here, laid out by hand.
    for (const char* name : {"main.c", "util.c"})
      fs::rename(dir_ / "src" / (std::string(name) + ".txt"), dir_ / "src" / name);
    // Names such as src/main.c in the map are looked up from here, whichever subdirectory the map
    // itself is in.
    events_.sourceDir = dir_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool Load(SymbolTables& t, const std::string& name = "main.map") {
    return t.LoadSymbol((dir_ / name).string());
  }
  // A map of the text alone, with its companion files missing.
  bool LoadText(SymbolTables& t, const std::string& text) {
    // Later calls in the same test overwrite the same file. Sources named in the text are still
    // found, because they are looked up from the source directory and not beside the map.
    WriteFile(dir_ / "inline" / "x.map", text);
    return t.LoadSymbol((dir_ / "inline" / "x.map").string());
  }

  fs::path dir_;
  // Both objects are handed to tables that are local to a test body, so as fixture members they
  // outlive them.
  RecordingEvents events_;
  ScriptedPrompts prompts_;
};

// Joins the names in the order given, so one comparison checks both the content and the order of
// the rows.
std::string Names(const std::vector<TSymbolMap*>& rows) {
  std::string s;
  for (const TSymbolMap* r : rows) s += r->Name + ";";
  return s;
}

TEST_F(SymbolsTest, FixtureLoadsEveryTableAsWorkedOut) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  EXPECT_TRUE(prompts_.texts().empty());
  // The empty second text clears the message when the load is over.
  EXPECT_EQ(events_.status, (std::vector<std::string>{"Loading Symbols...", ""}));
  EXPECT_EQ(events_.watchRefreshes, 1);

  // Segments: the 4-digit "0000H" line is none; "code" in lower case does not count.
  EXPECT_EQ(t.MemAreas.size(), 5u);
  EXPECT_EQ(t.MemAreas.count("BAD"), 0u);
  EXPECT_EQ(t.MemAreas.at("FARSEG").Start, 0x180u);
  EXPECT_EQ(t.MemAreas.at("FARSEG").Stop, 0x1FFu);
  EXPECT_EQ(t.CodeAreaStart, 0u);
  EXPECT_EQ(t.CodeAreaEnd, 0x1FFu);
  // 0010:00FF is linear 0x1FF, the last byte of the area, and still inside. 0020:0000 is 0x200,
  // the first byte after it.
  EXPECT_TRUE(t.IsInCodeArea(0x0010, 0x00FF));
  EXPECT_FALSE(t.IsInCodeArea(0x0020, 0x0000));
  EXPECT_FALSE(t.IsInCodeArea(0x0030, 0x0000));
  EXPECT_EQ(t.CGroupSeg, 0);
  // 0x13 is a segment value: times 16 it gives linear 0x130.
  EXPECT_EQ(t.DGroupSeg, 0x13);

  // Rows in the order of entering: kinds 0, 3, 6, 7, 8 and plain publics.
  EXPECT_EQ(Names(t.Rows()),
            "main_;main{SRC\\MAIN.C};util_;util{SRC\\UTIL.C};count_;count;timer{SRC\\MAIN.C};"
            "pt.x;pt.y;buf_;bb.a;q{SRC\\MAIN.C};Count_@0;");
  // Locals are kept by key and not shown as rows. Three keys begin with i{main}; the longer ones
  // add the line and then the source name, so equal names within one function keep separate
  // entries.
  std::string locals;
  for (const auto& [k, s] : t.LocalSymbols) locals += k + ";";
  EXPECT_EQ(locals, "i{main};i{main}@12;i{main}@12{SRC\\MAIN.C};p.x{main};p.y{main};st{main};");

  struct Case {
    const char* key;
    int32_t kind;
    uint16_t segment, offset, frame;
    int32_t line, level;
    bool listed;
  };
  // Offsets of automatic variables are signed 16-bit values relative to the frame: 0xFFFA is -6
  // and 0xFFF8 is -8. They have segment 0 and aren't Listed. Listed alone doesn't mean a row:
  // st{main} has it set, yet is absent from the rows above.
  const Case cases[] = {
      {"main{SRC\\MAIN.C}", skFunction, 0, 0, 0, -1, 0, true},
      {"count", skGlobal, 0x13, 0, 0, -1, 0, true},
      {"timer{SRC\\MAIN.C}", skFileStatic, 0x13, 2, 0, -1, 0, true},
      {"pt.y", skGlobalStruct, 0x13, 6, 0, -1, 0, true},
      {"q{SRC\\MAIN.C}", skFileStaticStruct, 0x13, 0x14, 0, -1, 0, true},
      {"st{main}", skLocalStatic, 0x13, 0x1A, 0x1A, 20, 1, true},
      {"i{main}@12", skAuto, 0, 0xFFFA, 0xFFFA, 12, 2, false},
      {"p.y{main}", skAutoStruct, 0, 0xFFF8, 0xFFF8, 13, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto it = t.SymbolsByName.find(c.key);
    // Must stay an ASSERT: it leaves the test before the end iterator is dereferenced below.
    ASSERT_NE(it, t.SymbolsByName.end());
    const TSymbolMap& s = *it->second;
    EXPECT_EQ(s.Kind, c.kind);
    EXPECT_EQ(s.Segment, c.segment);
    EXPECT_EQ(s.Offset, c.offset);
    EXPECT_EQ(s.FrameOffset, c.frame);
    EXPECT_EQ(s.Line, c.line);
    EXPECT_EQ(s.Level, c.level);
    EXPECT_EQ(s.Listed, c.listed);
  }
  EXPECT_EQ(t.SymbolsByName.count("buf"), 0u);   // tag missing, buf_ exists: skipped
  EXPECT_EQ(t.SymbolsByName.count("bb.b"), 0u);  // offset "x2" ends the expansion
  EXPECT_EQ(t.SymbolsByAddress.size(), 11u);

  // Structures: the first of two equal keys, no entry for a 3-character source.
  ASSERT_EQ(t.Structures.size(), 2u);
  // The key is the tag followed directly by the source name. Members and Offsets are parallel
  // lists split at '@', so y is at offset 2; with pt.x at 0013:0004 this puts pt.y at offset 6, as
  // in the table above.
  EXPECT_EQ(t.Structures.at("pointSRC\\MAIN.C").Members, "x@y");
  EXPECT_EQ(t.Structures.at("pointSRC\\MAIN.C").Offsets, "0@2");
  EXPECT_EQ(t.Structures.at("pointSRC\\MAIN.C").Count, 2);

  // Sources found through the case-insensitive resolver; missing and empty blocks skipped.
  EXPECT_EQ(t.SourceFiles, (std::vector<std::string>{"SRC\\MAIN.C", "SRC\\UTIL.C"}));
  EXPECT_EQ(t.LinesByAddress.size(), 9u);
}

// Checks both directions, address to line and line to address. Line numbers passed in and returned
// are 0-based, while the Line field of an entry is 1-based.
TEST_F(SymbolsTest, LineLookups) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  struct LineCase {
    uint16_t offset;
    int32_t line, count;
    const char* source;
  };
  const LineCase lines[] = {
      {0x0010, 9, 2, "SRC\\MAIN.C"},   // lines 12 and 10 share the address: ordered 10, 12
      {0x0020, 10, 1, "SRC\\MAIN.C"},  // between lines 10 and 11, 30 bytes apart
      {0x0050, -1, 1, ""},             // between lines 11 and 14, 70 bytes apart
      {0x0078, -1, 1, ""},             // between files
      {0x0085, 4, 1, "SRC\\UTIL.C"},
      {0x0095, -1, 1, ""},  // past the last line
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(c.offset);
    // Start values that no case expects, so the checks prove that both outputs are written on a
    // miss too.
    int32_t count = -5;
    std::string source = "x";
    EXPECT_EQ(t.GetLineNumber(0, c.offset, count, source), c.line);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(source, c.source);
  }
  EXPECT_TRUE(t.IsExistLineNumber(0x0001, 0x0000));  // 0001:0000 is linear 0x10
  // Only the exact start of a line counts here, unlike GetLineNumber, which also accepts addresses
  // in between.
  EXPECT_FALSE(t.IsExistLineNumber(0, 0x0011));
  // Entries of equal address are ordered by line number, whatever their order in the map. Name is
  // the linear address as eight hex digits.
  const TSymbolMap& run0 = t.LinesByAddress[3];
  const TSymbolMap& run1 = t.LinesByAddress[4];
  EXPECT_EQ(run0.Line, 10);
  EXPECT_EQ(run1.Line, 12);
  EXPECT_EQ(run0.Count, 2);
  EXPECT_EQ(run0.Name, "00000010");

  struct AddressCase {
    int32_t line;  // 0-based
    bool exact, near;
    uint16_t nearOffset;
  };
  const AddressCase addresses[] = {
      {9, true, true, 0x10},    // line 10
      {4, false, true, 0x05},   // line 5 has no code: line 4
      {12, false, true, 0x10},  // line 13: line 12 (numbers compared as numbers)
      {36, false, true, 0x74},  // 23 lines after line 14
      {37, false, false, 0},    // 24 lines after
  };
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(c.line);
    uint16_t offset = 9, segment = 9;
    // Both calls write the same two variables, so the offset and segment checked below are those
    // of GetNearAddress. When it fails they are 0, not the 9 set above.
    EXPECT_EQ(t.GetAddress("SRC\\MAIN.C", c.line, offset, segment), c.exact);
    EXPECT_EQ(t.GetNearAddress("SRC\\MAIN.C", c.line, offset, segment), c.near);
    EXPECT_EQ(offset, c.nearOffset);
    EXPECT_EQ(segment, 0);
  }
  uint16_t offset = 0, segment = 0;
  EXPECT_TRUE(t.GetAddress("SRC\\UTIL.C", 4, offset, segment));
  EXPECT_EQ(offset, 0x90);
  EXPECT_FALSE(t.GetAddress("src\\util.c", 4, offset, segment));  // exact text
}

TEST_F(SymbolsTest, SymbolLookupsAndAnnotations) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  // Reads the source texts, which the GetSymbolSource checks below need to show the text of a
  // line.
  ASSERT_TRUE(t.LoadSources());
  EXPECT_EQ(t.GetSymbolName(0, 0), "main_");  // listed first at the address
  // Only the exact address of a symbol gives its name; 0005 lies inside main and gives nothing.
  EXPECT_EQ(t.GetSymbolName(0, 5), "");
  uint16_t segment = 0, offset = 0;
  EXPECT_TRUE(t.GetSymbolAddress("pt.y", segment, offset));
  EXPECT_EQ(segment, 0x13);
  EXPECT_EQ(offset, 6);
  EXPECT_FALSE(t.GetSymbolAddress("PT.Y", segment, offset));
  EXPECT_TRUE(t.GetSymbolAddress("Count_@0", segment, offset));
  EXPECT_EQ(offset, 0x18);

  // The function is found through the line that covers the address, and the name comes back
  // without the trailing underscore of main_. An address in too wide a gap has no line and so no
  // function.
  EXPECT_EQ(t.GetFuncName(0, 0x0005), "main");
  EXPECT_EQ(t.GetFuncName(0, 0x0085), "util");
  EXPECT_EQ(t.GetFuncName(0, 0x0050), "");  // no line there

  int32_t count = 0;
  // The third argument picks one entry of a run and count returns the run's size. An address with
  // a symbol is labelled with its name, others with source and 1-based line number. Data has no
  // line, so the name stands alone.
  EXPECT_EQ(t.GetSymbolSource(0, 0, 0, count), "main_:   int main(void) {");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(t.GetSymbolSource(0, 5, 0, count), "#SRC\\MAIN.C#4:    count = 1;");
  EXPECT_EQ(t.GetSymbolSource(0, 0x10, 1, count), "#SRC\\MAIN.C#12:  ");  // past the text
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t.GetSymbolSource(0x13, 2, 0, count), "timer{SRC\\MAIN.C}");
  EXPECT_EQ(count, 1);
}

TEST_F(SymbolsTest, NestLevels) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  ASSERT_EQ(t.NestLevels.size(), 5u);    // the ':' at position 3 line is skipped
  EXPECT_EQ(t.NestLevels[1].Level, -1);  // one blank only
  struct Case {
    uint16_t offset;
    int32_t level, index;
  };
  // 0x0012 and 0x0030 both give entry 2: an entry holds from its address until the next one
  // begins. Before any usable entry, level and index are both -1.
  for (const Case& c : {Case{0x0000, -1, -1}, Case{0x0005, 0, 0}, Case{0x0012, 2, 2},
                        Case{0x0030, 2, 2}, Case{0x0080, 1, 3}}) {
    SCOPED_TRACE(c.offset);
    int32_t index = 9;
    EXPECT_EQ(t.GetNestLevel(0, c.offset, index), c.level);
    EXPECT_EQ(index, c.index);
  }
  // From entry 2 (level 2): the range ends at line 11's entry and starts at line 4's.
  EXPECT_FALSE(t.NestLevelRange(2, 3, 2));
  EXPECT_TRUE(t.NestLevelRange(2, 4, 2));
  EXPECT_TRUE(t.NestLevelRange(2, 11, 2));
  EXPECT_FALSE(t.NestLevelRange(2, 12, 2));
}

TEST_F(SymbolsTest, CrLfFilesGiveTheSameTables) {
  SymbolTables lf(prompts_, events_);
  ASSERT_TRUE(Load(lf));
  // All three files are converted and kept together, because the companions are looked up beside
  // the map.
  for (const char* name : {"main.map", "main.dbg", "main.lin"})
    WriteFile(dir_ / "crlf" / name, ToCrLf(ReadFile(dir_ / name)));
  SymbolTables crlf(prompts_, events_);
  ASSERT_TRUE(Load(crlf, "crlf/main.map"));
  // Comparing the full dump finds a stray CR at the end of any name or key, which counts alone
  // would miss.
  EXPECT_EQ(Dump(crlf), Dump(lf));
}

TEST_F(SymbolsTest, UpperCaseCompanionNamesFoundInLowerCase) {
  SymbolTables t(prompts_, events_);
  fs::rename(dir_ / "main.map", dir_ / "MAIN.MAP");
  ASSERT_TRUE(Load(t, "MAIN.MAP"));  // .DBG and .LIN resolve to main.dbg, main.lin
  // The same counts as under the original names show that both companions were read; a map without
  // them loads too, but leaves these tables short.
  EXPECT_EQ(t.Structures.size(), 2u);
  EXPECT_EQ(t.NestLevels.size(), 5u);
}

// The smallest map with a code segment, a data segment and one public. It ends inside the list of
// publics, so tests can append further publics or a line number section. Segment 0013 in appended
// lines is linear 0x130, the start of _DATA.
constexpr const char* kHead =
    " Start  Stop   Length Name                   Class\n"
    " 00000H 0012FH 00130H _TEXT                  CODE\n"
    " 00130H 0014FH 00020H _DATA                  DATA\n"
    "\n"
    "  Address         Publics by Value\n"
    "\n"
    " 0000:0000       main_\n";

TEST_F(SymbolsTest, RefusedPublicsEmptyEveryTable) {
  struct Case {
    const char* line;
    const char* box;
  };
  // Each line breaks one field of a debug public: the offset is absent, the address doesn't pass,
  // the source name holds an escape that isn't hex, or the offset isn't a number. The box names
  // the symbol, or the whole text when the source name can't be converted.
  const Case cases[] = {
      {" 0013:0000       @@x@int@G@A.C@@3", "MAP File Information Error.\nParameter 'x'"},
      {" 0000:0000       @@x@int@G@A.C@@3@0@_DATA",
       "MAP File Information Error.\nParameter Address 'x'"},
      {" 0013:0000       @@x@int@G@A$ZZ.C@@3@0",
       "MAP File Information Error.\nParameter '@@x@int@G@A$ZZ.C@@3@0'"},
      {" 0013:0000       @@x@int@G@A.C@@3@z1", "MAP File Information Error.\nParameter 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh prompts for each case, so the comparison below also proves that exactly one box was
    // shown.
    ScriptedPrompts prompts;
    SymbolTables t(prompts, events_);
    // Fills the tables from the good map first; otherwise finding them empty afterwards wouldn't
    // show that the refusal clears them.
    ASSERT_TRUE(Load(t));
    EXPECT_FALSE(LoadText(t, std::string(kHead) + c.line + "\n 0000:0002       after_\n"));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(t.SymbolsByName.empty());
    EXPECT_TRUE(t.Rows().empty());
    EXPECT_TRUE(t.LinesByAddress.empty());
    EXPECT_TRUE(t.MemAreas.empty());
    EXPECT_TRUE(t.Structures.empty());
    EXPECT_FALSE(t.IsInCodeArea(0, 0));
  }
}

TEST_F(SymbolsTest, MapsWithoutSectionsAndMissingFiles) {
  SymbolTables t(prompts_, events_);
  // A map without any known section is no error: the load succeeds and leaves the tables empty.
  EXPECT_TRUE(LoadText(t, "nothing here\n"));
  EXPECT_TRUE(t.MemAreas.empty());
  EXPECT_FALSE(t.IsInCodeArea(0, 0));
  // Segments without CODE or FAR_DATA and no group section: no code area.
  EXPECT_TRUE(LoadText(t,
                       " Start  Stop   Length Name                   Class\n"
                       " 00000H 0012FH 00130H _TEXT                  DATA\n"));
  // The start keeps its highest value when no segment lowers it, so no address falls inside the
  // area.
  EXPECT_EQ(t.CodeAreaStart, 0xFFFFFFFFu);
  EXPECT_FALSE(t.IsInCodeArea(0, 0x10));

  EXPECT_FALSE(t.LoadSymbol((dir_ / "none.map").string()));
  EXPECT_EQ(prompts_.texts().back(), "Fail Open File : " + (dir_ / "none.map").string());
}

TEST_F(SymbolsTest, DebugFunctionListedFirstNamesTheFunction) {
  SymbolTables t(prompts_, events_);
  // Cuts the main_ line off the head so that the debug public comes first at 0000:0000. The first
  // one listed names the function, hence main{MAIN.C} here and plain main in the fixture.
  ASSERT_TRUE(LoadText(t, std::string(kHead).substr(0, std::string(kHead).rfind(" 0000:0000")) +
                              " 0000:0000       @@main@MAIN.C@_TEXT\n"
                              " 0000:0000       main_\n"
                              "Line numbers for main.obj(src/main.c) segment _TEXT\n"
                              "     3 0000:0000\n"
                              "    12 0000:0010\n"
                              "    10 0000:0010\n"));
  EXPECT_EQ(t.GetFuncName(0, 0x0004), "main{MAIN.C}");
  // The run of one address is the last of the list.
  int32_t count = 0;
  std::string source;
  EXPECT_EQ(t.GetLineNumber(0, 0x10, count, source), 9);
  EXPECT_EQ(count, 2);
}

TEST_F(SymbolsTest, The257thSourceFileEmptiesTheTables) {
  std::string map = kHead;
  // Each source must exist and have an address in the map, since blocks with missing files are
  // skipped and wouldn't count towards the limit. Offsets run from 1000 to 1256, which keeps the
  // field at four digits and each address distinct.
  for (int i = 0; i < 257; ++i) {
    const std::string name = "f" + std::to_string(i) + ".c";
    WriteFile(dir_ / "many" / name, "x\n");
    map += "Line numbers for a.obj(many/" + name +
           ") segment _TEXT\n     1 0000:" + std::to_string(1000 + i) + "\n";
  }
  SymbolTables t(prompts_, events_);
  // The load still returns true here, although the limit has emptied the tables; only the box and
  // the empty tables tell the caller.
  EXPECT_TRUE(LoadText(t, map));
  EXPECT_EQ(prompts_.texts(),
            std::vector<std::string>{"CORVIUM cannot treat over 256 source files!"});
  EXPECT_TRUE(t.SourceFiles.empty());
  EXPECT_TRUE(t.LinesByAddress.empty());
  EXPECT_TRUE(t.SymbolsByName.empty());
  EXPECT_FALSE(t.IsInCodeArea(0, 0));
}

TEST_F(SymbolsTest, OverlongLinesAndNamesAreSkippedWhole) {
  // The first line has 617 characters because of its name, the second 1117. Neither may leave a
  // shortened symbol, and the rest of a long line mustn't be read as a new one, so last_ must
  // follow main_ directly.
  const std::string longName(600, 'n');
  const std::string longLine = " 0000:0004       " + std::string(1100, 'a');
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(LoadText(t, std::string(kHead) + " 0000:0002       " + longName + "\n" + longLine +
                              "\n 0000:0006       last_\n"));
  EXPECT_EQ(Names(t.Rows()), "main_;last_;");
}

TEST_F(SymbolsTest, UnreadableSourceClearsTheLineTables) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  // Removed after the load, so the line tables already refer to util.c when LoadSources tries to
  // read it.
  fs::remove(dir_ / "src" / "util.c");
  EXPECT_FALSE(t.LoadSources());
  ASSERT_EQ(prompts_.texts().size(), 1u);
  EXPECT_TRUE(prompts_.texts()[0].starts_with("Fail Open Source File : "));
  // One unreadable file clears the lines of all sources, those of main.c included, while the
  // symbols stay usable.
  EXPECT_TRUE(t.SourceFiles.empty());
  EXPECT_TRUE(t.LinesByAddress.empty());
  EXPECT_FALSE(t.SymbolsByName.empty());
  // A lower bound, because the counter also covers calls made during the load above.
  EXPECT_GE(events_.pageClears, 1);
}

TEST_F(SymbolsTest, SetSymbolStateMarksTheFirstRowInKeyOrder) {
  SymbolTables t(prompts_, events_);
  ASSERT_TRUE(Load(t));
  // 0013:0004 is pt.x. State 2 is reported as ENABLE and 1 as DISABLE. Where several symbols share
  // an address only one row is marked, and '_' sorts before '{'.
  t.SetSymbolState(0x13, 4, 2);
  t.SetSymbolState(0, 0, 1);        // main_ before main{SRC\MAIN.C}
  t.SetSymbolState(0x13, 0x1A, 2);  // st{main} has no row
  EXPECT_EQ(events_.stateChanges, (std::vector<std::string>{"pt.x=ENABLE", "main_=DISABLE"}));
}

TEST(SymbolHelpers, SegOfsAndMemberParsing) {
  struct Case {
    const char* text;
    uint16_t segment, offset;
  };
  // The hex digits on both sides of the colon are taken, at most four of them: 123456 gives 1234.
  // Other characters before or after the digits may be ignored, but if either side has none, both
  // results are FFFF.
  for (const Case& c : {Case{"0013:0000", 0x13, 0}, Case{"  x1234:5678yy", 0x1234, 0x5678},
                        Case{"123456:0", 0x1234, 0}, Case{"0100:002A 12 2", 0x100, 0x2A},
                        Case{"nocolon", 0xFFFF, 0xFFFF}, Case{":12", 0xFFFF, 0xFFFF},
                        Case{"12:", 0xFFFF, 0xFFFF}, Case{"1 2:3", 0xFFFF, 0xFFFF}}) {
    SCOPED_TRACE(c.text);
    uint16_t s = 0, o = 0;
    GetSegOfsFromStr(c.text, s, o);
    EXPECT_EQ(s, c.segment);
    EXPECT_EQ(o, c.offset);
  }
  // pos carries the position from call to call and ends up past the '@' just read: 2 after "a", 3
  // after the empty member, 5 after "b". An empty result therefore doesn't mean the end of the
  // text.
  size_t pos = 0;
  EXPECT_EQ(GetMember("a@@b@", pos), "a");
  EXPECT_EQ(GetMember("a@@b@", pos), "");
  EXPECT_EQ(GetMember("a@@b@", pos), "b");
  EXPECT_EQ(pos, 5u);
  std::string out;
  // A '$' and two hex digits of either case stand for one character: $2f is '/', which becomes a
  // backslash, and $2E is '.'. The result is in upper case. A cut off or non-hex escape is
  // refused.
  EXPECT_TRUE(ConvertSourceName("src$2fa$2E.c", out));
  EXPECT_EQ(out, "SRC\\A..C");
  EXPECT_FALSE(ConvertSourceName("a$2", out));
  EXPECT_FALSE(ConvertSourceName("a$g0", out));
}

}  // namespace
