// The Source and Break menu commands over the real breakpoint list and
// symbol tables: the kinds Delete and Toggle try, the dialogs' presets and
// physical addresses, All Delete on an empty list, and the map loading with
// its source pages and the name Reload uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/shared_state.h"
#include "io/io.h"
#include "machine/debug_menu.h"
#include "machine/ram_machine.h"
#include "memif.h"

namespace fs = std::filesystem;

namespace {

// Reports every name as not found, so the askers get no register values and the tests' addresses
// come only from the typed digits.
RegisterLookup NoRegisters() {
  return [](std::string_view, int32_t&) { return false; };
}

// GoogleTest builds a fresh fixture for each test, so every test starts with an empty list, no
// queued entries and a refresh count of zero.
struct BreakMenu : testing::Test {
  ScriptedPrompts prompts;
  BreakPointEvents events;
  std::unique_ptr<BreakPointList> list;
  // Two askers, so a test can tell which one a command used: the program breakpoint command asks
  // through plain, while memory breakpoints, Delete and Toggle ask through physical.
  ScriptedAddressAsker plain{prompts, NoRegisters()};
  ScriptedAddressAsker physical{prompts, NoRegisters()};
  int refreshes = 0;
  std::optional<BreakCommandContext> context;

  void SetUp() override {
    StartRamMachine(IOPortImage);
    list = std::make_unique<BreakPointList>(prompts, events);
    // The context works on the same list and askers that the tests inspect, so it can only be
    // filled once the list exists.
    context.emplace(BreakCommandContext{plain, physical, physical.core, *list, prompts,
                                        [this] { ++refreshes; }});
  }
  void TearDown() override {
    // The context was built on *list, so it goes before the list does.
    context.reset();
    list.reset();
    MemifShutdown();
  }
  bool Run(BreakCommand command, uint16_t topSegment, uint16_t ds) {
    return RunBreakCommand(command, *context, topSegment, ds);
  }
  // Turns each breakpoint into one line of kind, address and state, such as "PROGRAM 1000:0010
  // EN", in list order. One comparison then covers content, order and the enabled (EN) or disabled
  // (DI) state.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < list->Count(); ++i) {
      const TBreakPointList& b = list->Row(i);
      rows.push_back(std::string(BreakPointList::KindText(b.Kind)) + " " +
                     BreakPointList::RealAddrText(b) + " " + BreakPointList::CaptionText(b));
    }
    return rows;
  }
};

// An entry without a segment takes the dialog's preset: topSegment 1A2B for a program breakpoint,
// ds 3000 for the memory ones. A typed segment wins, so "1000:0002" gives 1000:0002 although the
// prompt shows 3000.
TEST_F(BreakMenu, DialogsPresetTheirSegmentsAndTheEntryDecides) {
  struct Case {
    BreakCommand command;
    const char* entry;
    bool physicalEntry;
    const char* caption;
    const char* prompt;
    std::string row;
  };
  const Case cases[] = {
      {BreakCommand::kAt, "0123", false, "Add BreakPoint",
       "BreakPoint Set Address (CurrentSeg=1a2b)", "PROGRAM 1a2b:0123 EN"},
      {BreakCommand::kMemoryWrite, "0040", false, "Add Memory Write BreakPoint",
       "BreakPoint Set Address (CurrentSeg=3000)", "M-WRITE 3000:0040 EN"},
      {BreakCommand::kMemoryRead, "1000:0002", false, "Add Memory Read BreakPoint",
       "BreakPoint Set Address (CurrentSeg=3000)", "M-READ 1000:0002 EN"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.caption);
    (k.command == BreakCommand::kAt ? plain : physical).Enter(k.entry, k.physicalEntry);
    // Fatal on failure, because the back() calls below need a recorded request and a row.
    ASSERT_TRUE(Run(k.command, 0x1A2B, 0x3000));
    ScriptedAddressAsker& asker = k.command == BreakCommand::kAt ? plain : physical;
    EXPECT_EQ(asker.requests.back().caption, k.caption);
    EXPECT_EQ(asker.requests.back().prompt, k.prompt);
    EXPECT_EQ(asker.requests.back().preset, "");
    EXPECT_EQ(Rows().back(), k.row);
  }
  // A physical entry adds a breakpoint on that physical address.
  physical.Enter("12345", true);
  ASSERT_TRUE(Run(BreakCommand::kMemoryWrite, 0, 0x3000));
  // A new breakpoint is appended, so the last row is the one just added.
  const TBreakPointList& b = list->Row(list->Count() - 1);
  EXPECT_FALSE(b.Logical);
  EXPECT_EQ(b.Physical, 0x12345u);
  // One refresh for each of the three table cases and one for the physical entry.
  EXPECT_EQ(refreshes, 4);
  // Cancelled: nothing added, nothing refreshed.
  EXPECT_FALSE(Run(BreakCommand::kAt, 0, 0));
  EXPECT_EQ(refreshes, 4);
  EXPECT_EQ(list->Count(), 4);
}

// The program and memory read breakpoints share 1000:0010, and only the write breakpoint sits at
// 1000:0020. Each command stops at the first kind that matches, with program tried ahead of memory
// read.
TEST_F(BreakMenu, DeleteAndToggleTryTheKindsInOrder) {
  list->AddBreakPoint(0x1000, 0x0010, "", kBkProgram, true, false);
  list->AddBreakPointMem(0x1000, 0x0010, "", kBkMemRead, true, true);
  list->AddBreakPointMem(0x1000, 0x0020, "", kBkMemWrite, true, true);
  physical.Enter("1000:0010");
  Run(BreakCommand::kToggle, 0x1000, 0);
  EXPECT_TRUE(physical.core.KeepSelection);
  // Only the program row changed; the read breakpoint at the same address is still enabled.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PROGRAM 1000:0010 DI", "M-READ 1000:0010 EN",
                                              "M-WRITE 1000:0020 EN"}));
  // No segment is typed here, so topSegment 1000 completes the address. Being disabled does not
  // keep the program row from being deleted.
  physical.Enter("0010");
  Run(BreakCommand::kDelete, 0x1000, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"M-READ 1000:0010 EN", "M-WRITE 1000:0020 EN"}));
  // No program or read breakpoint is at 0020, so the search goes on to the write kind.
  physical.Enter("0020");
  Run(BreakCommand::kToggle, 0x1000, 0);
  EXPECT_EQ(Rows().back(), "M-WRITE 1000:0020 DI");
  physical.Enter("0030");
  Run(BreakCommand::kDelete, 0x1000, 0);
  // Only the delete at 0030, which matched nothing, shows a box.
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"No Breakpoint at."});
  // Four commands ran, and the one that found nothing refreshed as well.
  EXPECT_EQ(refreshes, 4);
}

TEST_F(BreakMenu, APhysicalDeleteNeverTouchesAProgramBreakpoint) {
  // A program breakpoint and a physical memory breakpoint whose address
  // reads as the same segment:offset pair.
  list->AddBreakPoint(0x0001, 0x2345, "", kBkProgram, true, false);
  list->AddBreakPointMem(0x0001, 0x2345, "", kBkMemRead, true, false);
  // The pair 0001:2345 stands for physical address 12345, high word first. The program row comes
  // first in the list, yet only the memory row goes.
  EXPECT_TRUE(DeleteBreakKinds(*list, 0x0001, 0x2345, true));
  EXPECT_EQ(Rows(), std::vector<std::string>{"PROGRAM 0001:2345 EN"});
  // With just the program row left, a physical delete or toggle finds no match and returns false.
  EXPECT_FALSE(DeleteBreakKinds(*list, 0x0001, 0x2345, true));
  EXPECT_FALSE(ToggleBreakKinds(*list, 0x0001, 0x2345, true));
  EXPECT_EQ(Rows(), std::vector<std::string>{"PROGRAM 0001:2345 EN"});
}

TEST_F(BreakMenu, AllExecByTheSendersName) {
  AllExec(*list, "AllDelete1");  // an empty list: nothing, no box
  EXPECT_EQ(list->Count(), 0);
  list->AddBreakPoint(0x1000, 0x0010, "", kBkProgram, true, false);
  list->AddBreakPointMem(0x1000, 0x0020, "", kBkMemWrite, true, true);
  AllExec(*list, "AllDisable1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PROGRAM 1000:0010 DI", "M-WRITE 1000:0020 DI"}));
  AllExec(*list, "AllEnable1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PROGRAM 1000:0010 EN", "M-WRITE 1000:0020 EN"}));
  AllExec(*list, "AllDelete1");
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(prompts.texts().empty());
}

struct RecordingPages : SourcePages {
  std::vector<std::string> calls;
  void CreateNewPage(const std::string& name, const std::vector<std::string>& lines) override {
    calls.push_back(name + ":" + std::to_string(lines.size()));
  }
  void PageAdded() override { calls.push_back("resize"); }
  // Derived from the log: any recorded call, even a clear, makes this true.
  bool HasSourcePages() const override { return !calls.empty(); }
  void ClearSourcePages() override { calls.push_back("clear"); }
};

struct SymbolEventsToPages : SymbolEvents {
  // While this is null, clear requests are dropped and leave no entry in the log.
  RecordingPages* pages = nullptr;
  std::string dir;
  void ClearSourcePages() override {
    if (pages) pages->ClearSourcePages();
  }
  std::string SourceDir() override { return dir; }
};

TEST(SymbolFile, LoadsTheMapItsSourcesAndOnePagePerSource) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("symfile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // load reads it.
  std::ofstream(dir / "MAIN.C") << "int x;\nint main() {\n  x++;\n}\n";
  std::ofstream(dir / "UTIL.C") << "void f() {}\n";
  std::ofstream(dir / "demo.map") << " Start  Stop   Length Name                   Class\n"
                                     " 00000H 0012FH 00130H _TEXT                  CODE\n"
                                     "\n"
                                     "  Address         Publics by Value\n"
                                     "\n"
                                     " 0000:0010       _main\n"
                                     "\n"
                                     "Line numbers for (MAIN.C) segment _TEXT\n"
                                     "\n"
                                     "     2 0000:0010     3 0000:0014\n"
                                     "Line numbers for (UTIL.C) segment _TEXT\n"
                                     "\n"
                                     "     1 0000:0020\n";
  ScriptedPrompts prompts;
  RecordingPages pages;
  SymbolEventsToPages events;
  events.dir = dir.string() + "/";
  SymbolTables tables(prompts, events);
  EXPECT_TRUE(LoadSymbolFile(tables, (dir / "demo.map").string(), &pages));
  // Connected only after the first load, so the log checked next holds page calls and no "clear".
  events.pages = &pages;
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"MAIN.C:4", "resize", "UTIL.C:1", "resize"}));
  int32_t count = 0;
  EXPECT_EQ(tables.GetSymbolSource(0x0000, 0x0010, 0, count), "_main:  int main() {");

  // A missing map: false, the previous name in the box, Reload off.
  std::string symbolFileName = (dir / "demo.map").string();
  // Copied because the failed load below empties symbolFileName.
  const std::string previous = symbolFileName;
  const std::string missing = (dir / "nothere.map").string();
  AfterSymbolLoad(LoadSymbolFile(tables, missing, &pages), missing, symbolFileName, prompts);
  EXPECT_EQ(prompts.texts(),
            std::vector<std::string>{"Fail Load Previous Symbol File : " + previous});
  EXPECT_EQ(symbolFileName, "");
  AfterSymbolLoad(LoadSymbolFile(tables, missing, &pages), missing, symbolFileName, prompts);
  // The first failure cleared the name, so the second message has nothing after the colon.
  EXPECT_EQ(prompts.texts().back(), "Fail Load Previous Symbol File : ");
  // Success is passed in directly, without a load, to check that the given name becomes the one
  // Reload uses.
  AfterSymbolLoad(true, previous, symbolFileName, prompts);
  EXPECT_EQ(symbolFileName, previous);
  fs::remove_all(dir);
}

}  // namespace
