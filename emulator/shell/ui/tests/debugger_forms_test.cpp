// The "Break Points" and "Public Symbols" windows under the offscreen
// platform: rows and their columns, the symbols' State following breakpoint
// changes, column sorting, and the enabling of the popup items.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/shared_state.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "ui/debugger_forms.h"

namespace fs = std::filesystem;

namespace {

// Drives the two debugger windows without a user: the tests change breakpoints, the current row or
// the reported views, then compare the tree's text and the actions' enabled flags. The fixture
// keeps a RAM machine, a scratch directory and a view provider up for the whole test body.
// PreparePopup has to run again after such a change, because the enabled flags read afterwards are
// the ones it set. The single QApplication is created on first use and never deleted, so it
// outlives the widgets.
QApplication& App() {
  static int argc = 1;
  static char name[] = "debugger_forms_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Both views start out absent; a test sets a flag between two PreparePopup calls to see an item
// become available.
struct FakeViews : DebuggerViews {
  bool unasm = false, sourcePages = false;
  bool HasUnasmView() const override { return unasm; }
  bool HasSourcePages() const override { return sourcePages; }
};

// Reads the rows in display order, so the result shows a sort as well as the cell text.
std::vector<std::string> Column(QTreeWidget* view, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    texts.push_back(view->topLevelItem(i)->text(column).toStdString());
  return texts;
}

// Saves what the window shows when KIT_SHOT_DIR names a directory (for a
// look at the window under a real display server).
void Shot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("KIT_SHOT_DIR")) {
    w.resize(520, 220);
    w.show();
    // The pending show and layout events have to be delivered before the window is grabbed.
    QApplication::processEvents();
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
  }
}

class DebuggerForms : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/dbgforms-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetDebuggerViews(&views_);
    StartRamMachine(IOPortImage);
  }
  void TearDown() override {
    MemifShutdown();
    // The registered pointer refers to a fixture member, so it is withdrawn before the fixture is
    // destroyed.
    SetDebuggerViews(nullptr);
    fs::remove_all(dir_);
  }
  // Segment times 16 plus offset places each symbol in the map's ranges: 0013:0004 is 00134H,
  // inside _DATA (00130H to 0014FH), while zeta_ at 00010H lies in _TEXT.
  bool LoadMap(TSymbolForm& form) {
    const fs::path map = dir_ / "demo.map";
    // The temporary stream closes at the end of this statement, so the file is complete when
    // LoadSymbol opens it.
    std::ofstream(map) << " Start  Stop   Length Name                   Class\n"
                          " 00000H 0012FH 00130H _TEXT                  CODE\n"
                          " 00130H 0014FH 00020H _DATA                  DATA\n"
                          "\n"
                          "  Address         Publics by Value\n"
                          "\n"
                          " 0000:0000       main_\n"
                          " 0000:0010       zeta_\n"
                          " 0013:0000       count_\n"
                          " 0013:0004       helper_\n";
    return form.Tables().LoadSymbol(map.string());
  }
  fs::path dir_;
  FakeViews views_;
  ScriptedPrompts prompts_;
};

TEST_F(DebuggerForms, SymbolRowsFollowBreakpointsAndSort) {
  TBPForm bp(prompts_);
  TSymbolForm symbols(prompts_);
  ASSERT_TRUE(LoadMap(symbols));
  QTreeWidget* view = symbols.ListView();
  EXPECT_EQ(Column(view, 0),
            (std::vector<std::string>{"0000:0000", "0000:0010", "0013:0000", "0013:0004"}));
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"main_", "zeta_", "count_", "helper_"}));
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>(4, "NONE")));

  // 0013:0004 is helper_, row 3 in load order. The test asks for no refresh, so the cell has to
  // follow the list change by itself.
  bp.List().AddBreakPointMem(0x0013, 0x0004, "", kBkMemWrite, true, true);
  EXPECT_EQ(view->topLevelItem(3)->text(1), "ENABLE");
  bp.List().ToggleBreakPoint(0x0013, 0x0004, kBkMemWrite);
  EXPECT_EQ(view->topLevelItem(3)->text(1), "DISABLE");
  bp.List().DeleteBreakPoint(0x0013, 0x0004, kBkMemWrite);
  EXPECT_EQ(view->topLevelItem(3)->text(1), "NONE");
  // Left in place on zeta_, so that the sorts below have one row whose State differs from the
  // others.
  bp.List().AddBreakPoint(0x0000, 0x0010, "", kBkProgram, true, true);
  Shot(symbols, "symbols.png");

  symbols.ColumnClick(2);  // first click: ascending
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"count_", "helper_", "main_", "zeta_"}));
  // A different column starts ascending again; only a repeated click on the same column reverses
  // the order.
  symbols.ColumnClick(0);
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"main_", "zeta_", "count_", "helper_"}));
  symbols.ColumnClick(0);  // second click: descending
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"helper_", "count_", "zeta_", "main_"}));
  symbols.ColumnClick(1);  // State: nothing
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"helper_", "count_", "zeta_", "main_"}));
  // zeta_ was row 1 when loaded and is row 2 in descending address order, so the state must have
  // moved with its row.
  EXPECT_EQ(view->topLevelItem(2)->text(1), "ENABLE");  // zeta_ keeps its state
}

TEST_F(DebuggerForms, SymbolPopupEnabling) {
  TSymbolForm symbols(prompts_);
  ASSERT_TRUE(LoadMap(symbols));
  QTreeWidget* view = symbols.ListView();
  symbols.PreparePopup();
  EXPECT_FALSE(symbols.Action("Jump &All View")->isEnabled());  // no row selected
  view->setCurrentItem(view->topLevelItem(0));                  // main_: code, symbol there
  symbols.PreparePopup();
  EXPECT_TRUE(symbols.Action("Jump &All View")->isEnabled());
  EXPECT_FALSE(symbols.Action("Jump &UnasmView")->isEnabled());    // no disassembly window yet
  EXPECT_FALSE(symbols.Action("Jump &Source View")->isEnabled());  // no source pages
  EXPECT_FALSE(symbols.Action("&Add Watch")->isEnabled());
  views_.unasm = views_.sourcePages = true;
  symbols.PreparePopup();
  EXPECT_TRUE(symbols.Action("Jump &UnasmView")->isEnabled());
  EXPECT_TRUE(symbols.Action("Jump &Source View")->isEnabled());
  // count_ is at 00130H, one past the end of _TEXT at 0012FH. Both views stay present, so only the
  // row can turn the item off.
  view->setCurrentItem(view->topLevelItem(2));  // count_: data outside the code area
  symbols.PreparePopup();
  EXPECT_FALSE(symbols.Action("Jump &Source View")->isEnabled());
}

TEST_F(DebuggerForms, BreakPointRowsAndMenus) {
  TBPForm bp(prompts_);
  BreakPointList& list = bp.List();
  QTreeWidget* view = bp.ListView();
  // -1 means no row; "All &Delete" then depends only on whether the list has entries.
  bp.PreparePopup(-1);
  EXPECT_FALSE(bp.Action("All &Delete")->isEnabled());

  list.AddBreakPoint(0x1000, 0x0010, "main", kBkProgram, true, true);
  list.AddBreakPoint(0x1000, 0x0020, "", kBkProgram, false, false);
  list.AddBreakPointMem(0x2000, 0x0100, "count", kBkMemWrite, true, true);
  // With the last argument false, a memory breakpoint's two numbers are the high and low words of
  // a linear address: 0x0012 and 0x3456 show as 00123456, and the segment column is dashed.
  list.AddBreakPointMem(0x0012, 0x3456, "phys", kBkMemRead, true, false);
  ASSERT_EQ(view->topLevelItemCount(), 4);
  EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"EN", "DI", "EN", "EN"}));
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"PROGRAM", "PROGRAM", "M-WRITE", "M-READ"}));
  EXPECT_EQ(Column(view, 2),
            (std::vector<std::string>{"1000:0010", "1000:0020", "2000:0100", "--------"}));
  EXPECT_EQ(view->topLevelItem(0)->text(3), "--------");
  EXPECT_EQ(view->topLevelItem(3)->text(3), "00123456");
  EXPECT_EQ(Column(view, 4), (std::vector<std::string>{"main", "", "count", "phys"}));
  Shot(bp, "breakpoints.png");

  bp.PreparePopup(-1);
  EXPECT_TRUE(bp.Action("All &Delete")->isEnabled());
  views_.unasm = true;
  bp.PreparePopup(0);
  EXPECT_TRUE(bp.Action("&Toggle")->isEnabled());
  EXPECT_TRUE(bp.Action("View &Unasm")->isEnabled());
  EXPECT_FALSE(bp.Action("View &Dump")->isEnabled());    // no dump window yet
  EXPECT_FALSE(bp.Action("View &Source")->isEnabled());  // no source pages
  bp.PreparePopup(2);
  EXPECT_FALSE(bp.Action("View &Unasm")->isEnabled());  // a memory row

  // The actions work on the tree's current item, not on the row last given to PreparePopup, which
  // was 2.
  view->setCurrentItem(view->topLevelItem(1));
  bp.Action("&Toggle")->trigger();
  EXPECT_EQ(view->topLevelItem(1)->text(0), "EN");
  bp.Action("&Delete")->trigger();
  EXPECT_EQ(view->topLevelItemCount(), 3);
  bp.Action("All Disable")->trigger();
  EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"DI", "DI", "DI"}));
  // Checks the shared breakpoint table itself, so a change to the displayed text alone would not
  // pass.
  EXPECT_EQ(BreakTables[kBkProgram][0].Enabled, 0);
  bp.Action("All &Delete")->trigger();
  EXPECT_EQ(view->topLevelItemCount(), 0);
}

}  // namespace
