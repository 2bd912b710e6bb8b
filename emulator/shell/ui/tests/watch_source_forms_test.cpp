// The "Source", "Watch", "Watch Edit", "Local Variable" and "Search"
// windows under the offscreen platform, over the hand-written prog fixture
// of the debugger's tests (loaded into the "Public Symbols" window's tables
// and the source window's pages by the map loading) on a RAM machine.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/inputhex_core.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/debug_menu.h"
#include "machine/ram_machine.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/inifile.h"
#include "ui/debugger_forms.h"
#include "ui/freeedit.h"
#include "ui/inputhex.h"
#include "ui/source_form.h"
#include "ui/watch_forms.h"
#include "ui_app.h"

namespace fs = std::filesystem;

namespace {

// Saves the widget when KIT_SHOT_DIR names a directory (a look under a real display).
void Shot(QWidget& w, const char* name) {
  // Events run between show and grab so that pending layout and paint work is done before the
  // picture is taken. The widget stays shown afterwards.
  if (const char* dir = std::getenv("KIT_SHOT_DIR")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
  }
}

// Fixture that builds the windows anew for each test and joins them by pointers and callbacks. The
// breakpoint form is not handed to the source window here, yet breakpoints set there turn up in
// bp_->List(), so that link runs through state outside the fixture.
class Forms : public ::testing::Test {
 protected:
  // The order matters: Qt needs the application object before any widget, and the symbol load
  // comes last because it fills windows that must already exist. A failed ASSERT leaves the later
  // pointers null; googletest still runs TearDown, where deleting null does nothing.
  void SetUp() override {
    App();
    std::string tmpl = (fs::temp_directory_path() / "wsforms-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the template must be a writable string and is the
    // directory's real name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const fs::path from = fs::path(KIT_SOURCE_DIR) / "emulator/debugger/tests/fixtures/prog";
    // Working on copies lets tests write project files beside them, and the sources get their .c
    // names here. TearDown removes the whole directory.
    for (const char* f : {"prog.map", "prog.dbg", "prog.lin"}) fs::copy_file(from / f, dir_ / f);
    fs::copy_file(from / "prog.c.txt", dir_ / "prog.c");
    fs::copy_file(from / "other.c.txt", dir_ / "other.c");
    ProjectSettings.SourceDir = dir_.string();
    ProjectSettings.TABCOLUMNS = 4;
    StartRamMachine(IOPortImage);
    edit_ = new TWatchEditDlg(prompts_);
    local_ = new TLocalVarDlg(prompts_);
    search_ = new TSearchForm;
    bp_ = std::make_unique<TBPForm>(prompts_);
    symbols_ = std::make_unique<TSymbolForm>(prompts_);
    watch_ = new TWatchForm(prompts_);
    source_ = new TSourceForm(prompts_);
    // What the main window hands these windows, without the main window.
    watch_->EditDialog = edit_;
    source_->SearchDialog = search_;
    source_->LocalVars = local_;
    source_->RefreshAllWindows = [this] {
      source_->FormResize();
      watch_->RefreshWatchView();
    };
    // View 0 is the source window; for another view the && stops early, giving false and leaving
    // segment and offset untouched.
    local_->CursorAddress = [this](int view, uint16_t& segment, uint16_t& offset) {
      return view == 0 && source_->GetSouceAddr(segment, offset);
    };
    local_->AddWatches = [this](const std::vector<std::string>& keys) {
      watch_->AddLocalWatches(keys);
    };
    // The size decides how many rows a page holds. The first test needs at least 10 and clicks on
    // rows by pixel position.
    source_->resize(520, 300);
    source_->show();
    QApplication::processEvents();
    // As "Load Symbol File" loads: tables, sources, one page per source.
    ASSERT_TRUE(LoadSymbolFile(symbols_->Tables(), (dir_ / "prog.map").string(), source_));
  }
  // source_ and watch_ hold plain pointers to edit_, search_ and local_, so they go first; the
  // other order would leave them pointing at deleted dialogs. Memory is shut down once the windows
  // are gone.
  void TearDown() override {
    delete source_;
    delete watch_;
    symbols_.reset();
    bp_.reset();
    delete edit_;
    delete local_;
    delete search_;
    MemifShutdown();
    fs::remove_all(dir_);
  }
  void Click(int row, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* vp = source_->Edit()->viewport();
    const QPointF at(40, row * source_->LineHeight() + 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
  }
  // Reads the state left by the last click or PreparePopup. After triggering an action, call
  // PreparePopup before asking again.
  bool Enabled(const char* text) { return source_->Action(text)->isEnabled(); }
  std::vector<std::string> Shown(QTreeWidget* view, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      texts.push_back(view->topLevelItem(i)->text(column).toStdString());
    return texts;
  }

  fs::path dir_;
  // Collects the boxes that would have been shown. The list grows through a whole test, so the
  // indexes into shown() count from the test's start.
  ScriptedPrompts prompts_;
  TWatchEditDlg* edit_ = nullptr;
  TLocalVarDlg* local_ = nullptr;
  TSearchForm* search_ = nullptr;
  std::unique_ptr<TBPForm> bp_;
  std::unique_ptr<TSymbolForm> symbols_;
  TWatchForm* watch_ = nullptr;
  TSourceForm* source_ = nullptr;
};

TEST_F(Forms, SourcePagesRowsMarksAndPopup) {
  EXPECT_TRUE(source_->HasSourceFiles());
  ASSERT_EQ(source_->TabControl()->count(), 2);
  EXPECT_EQ(source_->TabControl()->tabText(0), "PROG.C");
  const int rows = source_->View().PageLines();
  EXPECT_GE(rows, 10);

  // The breakpoint from the popup on line 4 (row 3), then CS:IP at 0000:0001
  // (inside line 3's code) puts image 6 on line 4.
  Click(3, Qt::RightButton);
  EXPECT_TRUE(Enabled("&Add Breakpoint"));
  EXPECT_FALSE(Enabled("&Delete Breakpoint"));
  EXPECT_TRUE(Enabled("&Local Variable"));
  source_->Action("&Add Breakpoint")->trigger();
  ASSERT_EQ(bp_->List().Count(), 1);
  EXPECT_EQ(bp_->List().Row(0).Comment, "PROG.C at 4 Line.");
  EXPECT_EQ(source_->View().BreakMarkOf(3), kSmEnabled);
  source_->PreparePopup();
  EXPECT_FALSE(Enabled("&Add Breakpoint"));
  EXPECT_TRUE(Enabled("&Toggle Breakpoint"));
  source_->Action("&Toggle Breakpoint")->trigger();
  EXPECT_EQ(source_->View().BreakMarkOf(3), kSmDisabled);
  Click(4);  // line 5: no code
  EXPECT_FALSE(Enabled("&Add Breakpoint"));
  EXPECT_FALSE(Enabled("&Here"));
  EXPECT_FALSE(Enabled("&Local Variable"));
  source_->Action("&Delete Breakpoint")->trigger();  // disabled: nothing happens
  EXPECT_TRUE(prompts_.shown().empty());

  // F2 toggles on the cursor line with the focus in the text, also where a
  // window-wide action holds the same key (as the main window's menus do).
  QAction rival("rival", source_);
  rival.setShortcut(Qt::Key_F2);
  source_->addAction(&rival);
  // Qt offers a key to shortcuts before the focused widget gets it, unless that widget claims it.
  // A count of 0 together with the changed mark shows that the source window's own F2 won.
  int rivalled = 0;
  QObject::connect(&rival, &QAction::triggered, [&] { ++rivalled; });
  Click(3);
  source_->activateWindow();
  source_->Edit()->setFocus();
  QTest::keyClick(source_->Edit(), Qt::Key_F2);
  EXPECT_EQ(source_->View().BreakMarkOf(3), kSmEnabled);
  EXPECT_EQ(rivalled, 0);
  QTest::keyClick(source_->Edit(), Qt::Key_F2);
  EXPECT_EQ(source_->View().BreakMarkOf(3), kSmDisabled);

  CpuRegisters[kRCS] = 0;
  CpuRegisters[kRIP] = 1;
  EXPECT_EQ(source_->View().CurrentMarkOf(3, 0, 1), kSmInsidePrevious);
  const QImage image = source_->Render();
  // Line 5 (row 4) has no code: a red line through its number.
  const int y = 4 * source_->LineHeight() + source_->LineHeight() / 2;
  int red = 0;
  // Each exactly red pixel adds 1. Of the 42 columns scanned along the middle of the row, more
  // than 10 must be red, so a stray pixel is not taken for the line.
  for (int x = 18; x < 60; ++x) red += image.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_GT(red, 10);
  // Line 4 (row 3) has code: none.
  red = 0;
  const int y4 = 3 * source_->LineHeight() + source_->LineHeight() / 2;
  for (int x = 18; x < 60; ++x) red += image.pixelColor(x, y4) == QColor(Qt::red);
  EXPECT_EQ(red, 0);
  // From here to the second Shot nothing is checked; the steps set up two pictures. The extra
  // breakpoint and the moved cursor are there even when no picture is saved.
  bp_->List().AddBreakPoint(0, 0x0008, "", kBkProgram, true, true);
  source_->View().MouseDown(7);
  source_->FormResize();
  Shot(*source_, "source-image6.png");
  CpuRegisters[kRIP] = 3;
  source_->FormResize();
  Shot(*source_, "source-image5.png");

  // The other file's line follows CS:IP.
  CpuRegisters[kRIP] = 0x0043;
  source_->PC_OptimizeView();
  EXPECT_EQ(source_->TabControl()->currentIndex(), 1);
  EXPECT_EQ(source_->View().Current()->TopLine, 1);
  source_->ViewSourceAt(0, 0x0060);
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].text, "Not Found Source Line Info with Selected Address.");
}

TEST_F(Forms, JumpAndSearch) {
  ScriptedAddressAsker asker(prompts_, nullptr);
  source_->SetAddressAsker(&asker);
  asker.Enter("0");
  asker.Enter("x");
  asker.Enter("15");
  source_->JumpClick();
  source_->JumpClick();
  source_->JumpClick();
  ASSERT_EQ(asker.requests.size(), 3u);
  EXPECT_EQ(asker.requests[0].caption, "Jump Source Window");
  EXPECT_EQ(asker.requests[0].prompt, "Current Source Line(1~) = 1");
  EXPECT_EQ(source_->View().Current()->TopLine, 14);
  ASSERT_EQ(prompts_.shown().size(), 2u);
  EXPECT_EQ(prompts_.shown()[0].text, "Illegal Line Number");
  EXPECT_EQ(prompts_.shown()[1].text, "Illegal Linepos");

  // Next with an empty entry does nothing; a search from the source window
  // is remembered, one from the dump window (Hexa Code enabled) is not.
  int calls = 0;
  // RunModal stands in for the user while the dialog is up, so SearchClick runs to its end without
  // an event loop.
  search_->RunModal = [&](TSearchForm& d) {
    d.NextBtnClick();
    d.SearchWordEdit()->setEditText("return");
    d.SearchDir()->button(0)->setChecked(true);  // Up
    d.NextBtnClick();
  };
  source_->View().Current()->PageCursor = 5;  // line 20, the last
  source_->SearchClick();
  // The cursor was at index 14 + 5 = 19. The match above it is at index 15, and with the cursor
  // kept on page row 5 the top line becomes 10.
  EXPECT_EQ(source_->View().Current()->TopLine, 15 - 5);
  EXPECT_EQ(search_->History().Items(), (std::deque<std::string>{"return"}));
  EXPECT_FALSE(search_->Memory()->isEnabled());
  search_->RunModal = [&](TSearchForm& d) {
    d.SearchWordEdit()->setEditText("4a0D");
    d.NextBtnClick();
  };
  // Set up as for a search in memory: "4a0D" is then read as the two bytes 4A and 0D, not as four
  // characters.
  search_->SetHexaCodeEnabled(true);
  search_->Memory()->setChecked(true);
  search_->Execute([&](TSearchForm& d) {
    ++calls;
    SearchPattern p;
    EXPECT_TRUE(d.GetSearchWords(16, p));
    EXPECT_EQ(p.bytes, (std::vector<uint8_t>{0x4A, 0x0D}));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(search_->History().Items().size(), 1u);
  // Cleared because the same dialog object serves the text search below.
  search_->Memory()->setChecked(false);

  // Forward from the last line: nothing.
  search_->RunModal = [&](TSearchForm& d) {
    d.SearchWordEdit()->setEditText("Return");
    d.SearchDir()->button(1)->setChecked(true);
    d.NextBtnClick();
  };
  // Index 19 is the last line, so a forward search has nothing left to look at.
  source_->View().Current()->TopLine = 19;
  source_->View().Current()->PageCursor = 0;
  source_->SearchClick();
  ASSERT_EQ(prompts_.shown().size(), 3u);
  EXPECT_EQ(prompts_.shown()[2].text, "No Match Word(s).");
  EXPECT_EQ(search_->History().Items(), (std::deque<std::string>{"return"}));  // moved, one entry
}

TEST_F(Forms, WatchWindowAddEditAndSections) {
  CpuRegisters[kRDS] = 0x0013;
  // The offset comes before the segment: 34 goes to 0013:0000 and 12 to 0013:0001. Low byte first,
  // the word reads 0x1234, the byte 0x34 and the two-byte dump "34 12 ".
  MemifDebugWriteByte(0x0000, 0x0013, 0x34);
  MemifDebugWriteByte(0x0001, 0x0013, 0x12);
  std::vector<std::pair<std::string, int>> answers = {
      {"g", kDtWord}, {"[bx]", kDtByte}, {"[BX]", kDtByte}, {"5", kDtString}, {"[0]", kDtDump}};
  edit_->RunModal = [&](TWatchEditDlg& d) {
    // Each run of the dialog uses up one answer. Keep as many answers as runs, since front() on an
    // empty vector is undefined.
    auto [text, type] = answers.front();
    answers.erase(answers.begin());
    d.Expression()->setEditText(QString::fromStdString(text));
    // click() also emits the clicked signal, which setChecked() would not, so the dialog reacts as
    // it does to a user, here by offering the dump size field.
    d.DisplayType()->button(type)->click();
    if (type == kDtDump) {
      // The dialog itself is never shown here, so isVisible() would be false; isVisibleTo asks
      // whether the field would appear along with it.
      EXPECT_TRUE(d.DumpBytes()->isVisibleTo(&d));
      d.DumpBytes()->setText("2");
    }
    return true;
  };
  for (int i = 0; i < 5; ++i) watch_->Add1Click();
  QTreeWidget* view = watch_->WatchListView();
  EXPECT_EQ(Shown(view, 0), (std::vector<std::string>{"g", "[bx]", "[0]"}));
  EXPECT_EQ(Shown(view, 1), (std::vector<std::string>{"WORD", "BYTE", "DUMP"}));
  EXPECT_EQ(Shown(view, 2), (std::vector<std::string>{"0x1234", "0x34", "34 12 "}));
  EXPECT_EQ(Shown(view, 3), (std::vector<std::string>{"", "", "2"}));
  ASSERT_EQ(prompts_.shown().size(), 2u);
  EXPECT_EQ(prompts_.shown()[0].text, "Already Existing\n\n[BX]");
  EXPECT_EQ(prompts_.shown()[0].kind, PromptKind::kWarning);
  // The value with type String is refused by the dialog, which stays open.
  EXPECT_EQ(prompts_.shown()[1].text, "Cannot Select String-type Evaluation returned Value");
  // Newest first. The refused "5" is remembered too, while "[BX]" counts as the existing "[bx]"
  // and keeps the older spelling.
  EXPECT_EQ(edit_->History().Items(), (std::deque<std::string>{"[0]", "5", "[bx]", "g"}));

  MemifDebugWriteByte(0x0000, 0x0013, 0x35);
  watch_->Action("E&valuate")->trigger();
  EXPECT_EQ(view->topLevelItem(0)->text(2), "0x1235");
  watch_->resize(520, 160);
  Shot(*watch_, "watch.png");
  view->setCurrentItem(view->topLevelItem(0));
  EXPECT_TRUE(watch_->PreparePopup() != nullptr);
  EXPECT_TRUE(watch_->Action("&Delete")->isEnabled());

  const fs::path file = dir_ / "p.tpx";
  {
    // The block ends this IniFile before the file is read again below, so the load works from what
    // UpdateFile wrote.
    IniFile ini(file.string());
    watch_->SaveWatchList(ini);
    edit_->SaveHistory(ini);
    search_->SaveHistory(ini);
    ASSERT_TRUE(ini.UpdateFile());
  }
  // Deletes the current row, g, after the save. Three rows after the load therefore prove that the
  // list came from the file.
  watch_->Delete1Click();
  EXPECT_EQ(Shown(view, 0), (std::vector<std::string>{"[bx]", "[0]"}));
  IniFile ini(file.string());
  watch_->LoadWatchList(ini);
  // A DUMP watch comes back with 8.
  EXPECT_EQ(Shown(view, 3), (std::vector<std::string>{"", "", "8"}));
  // Added after the save: it must be gone after the load, which replaces the history and does not
  // merge into it.
  edit_->History().AddHistory("zz");
  edit_->LoadHistory(ini);
  search_->LoadHistory(&ini);
  EXPECT_EQ(edit_->History().Items(), (std::deque<std::string>{"[0]", "5", "[bx]", "g"}));
}

// Every history box of the program offers its entries in the drop-down
// only: "count" typed stays "count" although the history holds "count[2]"
// (completed inline, the box would hold "count[2]").
TEST_F(Forms, NoHistoryBoxCompletesWhatIsTyped) {
  const fs::path file = dir_ / "h.tpx";
  // One section for each of the three boxes. The unnamed stream closes at the end of the
  // statement, so the text is on disk before IniFile opens it.
  std::ofstream(file) << "[HISTORY]\nITEM0=count[2]\n[WATCH_HISTORY]\nITEM0=count[2]\n"
                         "[SEARCH_HISTORY]\nITEM0=count[2]\n";
  const IniFile ini(file.string());
  TInputHexData address(prompts_, nullptr);
  address.Core().PrepareString();  // any key passes: a symbol's name
  address.Core().history.LoadHistory(&ini);
  address.ShowHistory();
  edit_->LoadHistory(ini);
  search_->LoadHistory(&ini);
  const std::pair<const char*, QComboBox*> boxes[] = {{"address dialog", address.ComboBox1()},
                                                      {"Watch Edit", edit_->Expression()},
                                                      {"Search", search_->SearchWordEdit()}};
  for (const auto& [what, box] : boxes) {
    SCOPED_TRACE(what);
    // Without a loaded entry there would be nothing to complete, and the check below would pass
    // for the wrong reason.
    ASSERT_EQ(box->count(), 1);
    QWidget* dialog = box->window();
    dialog->show();
    dialog->activateWindow();
    box->setFocus();
    box->setEditText("");
    QApplication::processEvents();
    // Real key presses are needed, because inline completion acts on typing; text put in with
    // setEditText would not set it off.
    QTest::keyClicks(box, "count");
    EXPECT_EQ(box->currentText().toStdString(), "count");
    dialog->hide();
  }
}

TEST_F(Forms, LocalVariableAddsWordWatchesAndWarnsOnce) {
  // Already present as BYTE before the dialog runs. Ticking a, t and u then adds a and u as WORD,
  // while t is reported once and keeps its place and type.
  watch_->List().Append("t{f}", kDtByte, "");
  local_->RunModal = [](TLocalVarDlg& d) {
    EXPECT_EQ(d.Caption()->text(), "f");
    EXPECT_EQ(d.CheckList()->count(), 3);  // a, t and u of f in prog.c
    d.AllCheckClick();
    return true;
  };
  source_->View().MouseDown(3);  // line 4, in f
  source_->LocalVarClick();
  EXPECT_EQ(Shown(watch_->WatchListView(), 0), (std::vector<std::string>{"t{f}", "a{f}", "u{f}"}));
  EXPECT_EQ(Shown(watch_->WatchListView(), 1), (std::vector<std::string>{"BYTE", "WORD", "WORD"}));
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].text, "Already Existing\nt{f}");
  // The list is emptied after the run, so names from one function do not linger into the next.
  EXPECT_EQ(local_->CheckList()->count(), 0);
  // Local variables are refused while the machine runs. The flag is global, so it must go back to
  // 0 or later tests would find a running machine.
  IsRunning = 1;
  EXPECT_FALSE(local_->LocalVarJudge(0));
  IsRunning = 0;
  EXPECT_TRUE(local_->LocalVarJudge(0));
}

}  // namespace
