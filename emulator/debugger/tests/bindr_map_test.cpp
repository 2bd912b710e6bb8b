// The symbol tables over what the kit's own tools write: a program assembled
// by tas86 with line markers and debug strings (in the form gen86 writes
// them at debug level 3, including an automatic of a frame-only function)
// and linked by bindr loads without an error box; every source line's
// address equals the one tas86's listing gives for its marker.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "symbols.h"

namespace fs = std::filesystem;

namespace {

struct Events : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

// "Xp{x@int@0,y@int@2}@p@main.c" and CR LF, as gen86 writes a structure's debug bytes.
std::string DebugBytes(const std::string& text) {
  std::string out = "\t.DEBUG\t";
  for (char c : text + "\r\n") out += std::to_string(static_cast<unsigned char>(c)) + ",";
  out.pop_back();
  return out + "\n";
}

const char* kProgram =
    "CGROUP\tGROUP\tTEXT\n"
    "DGROUP\tGROUP\tDATA\n"
    "TEXT\tCSEG\n"
    "%3 \"main.c\" 0\n"
    "_main::\n"
    "\tpush\tbp\n"
    "%4 1\n"
    "\tmov\tbp,sp\n"
    "\tsub\tsp,2\n"
    "%5 1\n"
    "\tmov\t[bp-2],ax\n"
    "%6 2\n"
    "\tinc\tax\n"
    "%7 1\n"
    "\tmov\tsp,bp\n"
    "\tpop\tbp\n"
    "\tret\n"
    "%9 0\n"
    "_helper::\n"
    "\tret\n"
    "\t.DEBUG\t\"@@main@main$2Ec@TEXT=_main\"\n"
    "\t.DEBUG\t\"@@helper@main$2Ec@TEXT=_helper\"\n"
    "\t.DEBUG\t\"@@i@int@A@main$2Ec@main@4@1=-2\"\n"
    "DATA\tDSEG\n"
    "_cnt::\tdw\t0\n"
    "_pt::\tdw\t0,0\n"
    "\t.DEBUG\t\"@@cnt@int@G@main$2Ec@@2@0@DATA=_cnt\"\n"
    "\t.DEBUG\t\"@@pt@Xp@G@main$2Ec@@2@0@DATA=_pt\"\n";

TEST(BindrMap, ProgramLinkedByBindrLoadsAtTheListingsAddresses) {
  const std::string bin = KIT_BIN_DIR;
  if (!fs::exists(bin + "/tas86") || !fs::exists(bin + "/bindr"))
    GTEST_SKIP() << "tas86 or bindr not built";
  char tmpl[] = "/tmp/bindrmap-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove_all(p); }
  } remove{dir};
  std::ofstream(dir / "main.a86") << kProgram << DebugBytes("Xp{x@int@0,y@int@2}@p@main.c")
                                  << "\tEND\n";
  {
    std::ofstream src(dir / "main.c");
    for (int i = 1; i <= 10; ++i) src << "line " << i << "\n";
  }
  const std::string cd = "cd '" + dir.string() + "' && ";
  ASSERT_EQ(
      std::system((cd + bin + "/tas86 -g -m main.c -o main.obj -p main.lst main.a86").c_str()), 0);
  ASSERT_EQ(std::system((cd + bin + "/bindr main.obj -g -o prog >/dev/null").c_str()), 0);

  ScriptedPrompts prompts;
  Events events;
  events.dir = dir.string();
  SymbolTables t(prompts, events);
  ASSERT_TRUE(t.LoadSymbol((dir / "prog.MAP").string()));
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_EQ(t.SourceFiles, std::vector<std::string>{"MAIN.C"});
  ASSERT_TRUE(t.LoadSources());

  // "0001                   \t%4 1": the marker's offset in TEXT, which the
  // group puts at the load segment 2000h.
  std::ifstream listing(dir / "main.lst");
  const std::regex marker(R"(^([0-9A-F]{4}) +\t%(\d+) )");
  std::string line;
  int markers = 0;
  while (std::getline(listing, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, marker)) continue;
    const int number = std::stoi(m[2]);
    const uint16_t want = static_cast<uint16_t>(std::stoul(m[1], nullptr, 16));
    uint16_t offset = 0, segment = 0;
    EXPECT_TRUE(t.GetAddress("MAIN.C", number - 1, offset, segment)) << line;
    EXPECT_EQ(segment, 0x2000) << line;
    EXPECT_EQ(offset, want) << line;
    ++markers;
  }
  EXPECT_EQ(markers, 6);

  // The automatic of the frame-only function: its BP offset.
  ASSERT_EQ(t.LocalSymbols.count("i{main}"), 1u);
  EXPECT_EQ(t.LocalSymbols.at("i{main}")->FrameOffset, 0xFFFE);
  EXPECT_EQ(t.LocalSymbols.at("i{main}")->Kind, skAuto);
  // The structure file expands pt; the nest-level file gives the markers' levels.
  uint16_t segment = 0, ptOffset = 0, yOffset = 0;
  ASSERT_TRUE(t.GetSymbolAddress("_pt", segment, ptOffset));
  ASSERT_TRUE(t.GetSymbolAddress("pt.y", segment, yOffset));
  EXPECT_EQ(yOffset, ptOffset + 2);
  int32_t index = 0;
  uint16_t line6 = 0;
  ASSERT_TRUE(t.GetAddress("MAIN.C", 5, line6, segment));
  EXPECT_EQ(t.GetNestLevel(0x2000, line6, index), 2);
  EXPECT_EQ(t.GetFuncName(0x2000, line6), "_main");  // the plain public is listed first
  int32_t count = 0;
  EXPECT_EQ(t.GetSymbolSource(0x2000, 0, 0, count), "_main:  line 3");
}

}  // namespace
