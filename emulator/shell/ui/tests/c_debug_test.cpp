// Source-level debugging of a program built from C by the kit's own tools:
// nvc86 -g2 runs cpp, fend (its -g4 line directives and debug names), gen86,
// tas86 and bindr, which writes the image, the map and the structure and
// nest-level files. The main window, over the RAM machine and under the
// offscreen platform, then does what a user does: Memory Import of the image
// at its load address, Load Symbol File with the map, a breakpoint from the
// source window's popup on a C line, Run, the locals from the Local Variable
// command and the globals from the watch window's Add, Step over a source
// line with the source window active. Every value expected below follows from
// prog.c; the addresses come from the map's line records and must be the
// addresses where the C lines' effects begin. KIT_SHOT_DIR saves the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "common/addinhex.h"
#include "core/inputhex_core.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/ram_machine.h"
#include "machine/register_names.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/settingsstore.h"
#include "ui/debugger_forms.h"
#include "ui/forms.h"
#include "ui/mainform.h"
#include "ui/source_form.h"
#include "ui/watch_forms.h"
#include "ui_app.h"

namespace fs = std::filesystem;

namespace {

// Line numbers matter: the test names them.
const char* kProgram =
    "/* The sum of the doubled numbers 1 to limit. */\n"  // 1
    "struct pair {\n"
    "  int lo;\n"
    "  int hi;\n"
    "};\n"  // 5
    "\n"
    "int total;\n"
    "int limit = 3;\n"
    "struct pair last;\n"
    "\n"                           // 10
    "static int twice(int v) {\n"  // 11
    "  int r;\n"
    "  r = v + v;\n"  // 13
    "  return r;\n"   // 14
    "}\n"
    "\n"
    "int main(void) {\n"  // 17
    "  int k;\n"
    "  int sum = 0;\n"
    "  struct pair p;\n"  // 20
    "  k = 1;\n"
    "  while (k <= limit) {\n"  // 22
    "    int d;\n"              // 23
    "    d = twice(k);\n"       // 24
    "    sum = sum + d;\n"      // 25
    "    k = k + 1;\n"          // 26
    "  }\n"
    "  p.lo = k;\n"  // 28
    "  p.hi = sum;\n"
    "  last.lo = p.lo;\n"
    "  last.hi = p.hi;\n"
    "  total = sum;\n"  // 32
    "  return sum;\n"   // 33
    "}\n";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The image's bytes from its lowest address on, as a raw file for Memory
// Import; `start` is the image's linear start.
bool HexToBinary(const fs::path& hex, const fs::path& bin, uint32_t& start) {
  const std::string text = Slurp(hex);
  common::HexImage image;
  common::HexImageError err;
  if (!common::ReadHexImage(text, image, err) || !image.hasData) return false;
  std::string bytes(image.Size(), '\0');
  for (const common::HexImageRecord& r : image.records) {
    if (r.record.type != common::kHexData) continue;
    for (size_t i = 0; i < r.record.data.size(); ++i)
      bytes[r.base + r.record.address + i - image.start] = static_cast<char>(r.record.data[i]);
  }
  std::ofstream(bin, std::ios::binary) << bytes;
  start = image.start;
  return true;
}

class CDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    const fs::path bin = KIT_BIN_DIR;
    for (const char* tool : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr"})
      if (!fs::exists(bin / tool)) GTEST_SKIP() << tool << " not built";
    std::string tmpl = (fs::temp_directory_path() / "cdebug-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "prog.c") << program_;
    const std::string command =
        "cd '" + dir_.string() + "' && PATH='" + bin.string() +
        "':\"$PATH\" nvc86 -noconf -g2 -m -o prog.hex prog.c >build.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(dir_ / "build.log");
    ASSERT_TRUE(HexToBinary(dir_ / "prog.hex", dir_ / "prog.bin", start_));
    ASSERT_EQ(start_ % 16, 0u);

    StartRamMachine(IOPortImage);
    AbortRequested = IsRunning = 0;
    ProjectSettings.SourceDir = dir_.string() + "/";
    ProjectSettings.TABCOLUMNS = 4;
    form_ = std::make_unique<TMainForm>(&prompts_, &settings_);
    ProjectSettings.SourceDir = dir_.string() + "/";  // the form's reset cleared it
    form_->SetAddressAsker(&asker_);
    form_->Dialogs().WatchEditDlg = edit_ = new TWatchEditDlg(prompts_, form_.get());
    form_->Dialogs().LocalVarDlg = local_ = new TLocalVarDlg(prompts_, form_.get());
    form_->CreateChildWindows("");
    form_->resize(1100, 760);
    form_->show();
    form_->WindowTileItemClick();
    QApplication::processEvents();
  }
  void TearDown() override {
    form_.reset();  // with its dialogs
    QApplication::processEvents();
    ProjectSettings.SourceDir.clear();
    MemifShutdown();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  TSourceForm& Source() { return *form_->SourceWindow(); }
  TWatchForm& Watch() { return *form_->WatchWindow(); }
  TBPForm& Breaks() { return *qobject_cast<TBPForm*>(form_->Windows().BPForm); }
  SymbolTables& Tables() { return *DebuggerSymbols; }

  // Memory Import and Load Symbol File, answered as a user answers them.
  void LoadProgram() {
    form_->AskFile = [this](TMainForm::FileAsk, const std::string&, const std::string&) {
      return (dir_ / "prog.bin").string();
    };
    char at[16];
    std::snprintf(at, sizeof at, "%04X:0000", start_ / 16);
    asker_.Enter(at);
    form_->Import1Click();
    ASSERT_EQ(prompts_.texts(), std::vector<std::string>{"Import Complete."});
    form_->AskSymbolFile = [this](const std::string&, const std::string&) {
      return (dir_ / "prog.MAP").string();
    };
    form_->Control("LoadSymbolFile1")->trigger();
    ASSERT_EQ(prompts_.texts().size(), 1u) << prompts_.texts().back();
    ASSERT_NE(DebuggerSymbols, nullptr);
  }
  // The source window's cursor on a line of the current page (from 1).
  void CursorTo(int line) {
    Source().SetAddressAsker(&asker_);
    Source().View().MouseDown(0);
    asker_.Enter(std::to_string(line));
    Source().JumpClick();
    ASSERT_EQ(Source().View().Current()->TopLine + Source().View().Current()->PageCursor, line - 1);
  }
  void BreakAt(int line) {
    CursorTo(line);
    Source().PreparePopup();
    ASSERT_TRUE(Source().Action("&Add Breakpoint")->isEnabled()) << "line " << line;
    Source().Action("&Add Breakpoint")->trigger();
  }
  // The map's address of a line of prog.c (from 1).
  uint32_t LineAddress(int line) {
    uint16_t segment = 0, offset = 0;
    EXPECT_TRUE(Tables().GetAddress("PROG.C", line - 1, offset, segment)) << "line " << line;
    return uint32_t{segment} << 16 | offset;
  }
  uint32_t CsIp() const { return uint32_t{CpuRegisters[kRCS]} << 16 | CpuRegisters[kRIP]; }
  // The source line (from 1) of CS:IP, 0 when none.
  int Line() {
    int32_t count = 0;
    std::string source;
    const int index = Tables().GetLineNumber(CpuRegisters[kRCS], CpuRegisters[kRIP], count, source);
    EXPECT_EQ(index < 0 || source == "PROG.C", true) << source;
    return index + 1;
  }
  // The captions the watch window shows, and the values of some of them.
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    QTreeWidget* view = Watch().WatchListView();
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      captions.push_back(view->topLevelItem(i)->text(0).toStdString());
    return captions;
  }
  std::vector<std::string> Values(const std::vector<std::string>& captions) {
    std::vector<std::string> values;
    QTreeWidget* view = Watch().WatchListView();
    for (const std::string& c : captions)
      for (int i = 0; i < view->topLevelItemCount(); ++i)
        if (view->topLevelItem(i)->text(0).toStdString() == c)
          values.push_back(view->topLevelItem(i)->text(2).toStdString());
    return values;
  }
  // main's locals from the Local Variable command on the cursor line, the
  // globals through the watch window's Add, as WORD rows.
  void WatchMainAndGlobals() {
    local_->RunModal = [](TLocalVarDlg& d) {
      EXPECT_EQ(d.Caption()->text(), "main");
      d.AllCheckClick();
      return true;
    };
    Source().LocalVarClick();
    std::vector<std::string> globals = {"total", "limit", "last.lo", "last.hi"};
    edit_->RunModal = [&globals](TWatchEditDlg& d) {
      d.Expression()->setEditText(QString::fromStdString(globals.front()));
      d.DisplayType()->button(kDtWord)->click();
      globals.erase(globals.begin());
      return true;
    };
    while (!globals.empty()) Watch().Add1Click();
  }
  // The row of the source window that carries the current-instruction mark.
  int CurrentRowLine() {
    const SourceView& v = Source().View();
    for (int row = 0; row < v.PageLines(); ++row)
      if (v.RowInFile(row) &&
          v.CurrentMarkOf(row, CpuRegisters[kRCS], CpuRegisters[kRIP]) == kSmCurrent)
        return v.LineOfRow(row) + 1;
    return 0;
  }
  void Shot(const char* name) {
    if (const char* shots = std::getenv("KIT_SHOT_DIR")) {
      QApplication::processEvents();
      form_->grab().save(QString::fromStdString(std::string(shots) + "/" + name));
    }
  }
  void ActivateSource() {
    auto* frame = qobject_cast<QMdiSubWindow*>(Source().parentWidget());
    ASSERT_NE(frame, nullptr);
    form_->MdiArea()->setActiveSubWindow(frame);
    QApplication::processEvents();
  }

  const char* program_ = kProgram;
  fs::path dir_;
  uint32_t start_ = 0;
  ScriptedPrompts prompts_;
  MemorySettingsStore settings_;
  ScriptedAddressAsker asker_{prompts_, RegisterValueByName};
  std::unique_ptr<TMainForm> form_;
  TWatchEditDlg* edit_ = nullptr;
  TLocalVarDlg* local_ = nullptr;
};

TEST_F(CDebug, BreakOnACLineWatchesLocalsAndGlobalsAndStepsTheSource) {
  LoadProgram();
  ASSERT_EQ(Source().TabControl()->count(), 1);
  EXPECT_EQ(Source().TabControl()->tabText(0), "PROG.C");

  // A declaration without code has no address: no breakpoint there.
  CursorTo(23);
  Source().PreparePopup();
  EXPECT_FALSE(Source().Action("&Add Breakpoint")->isEnabled());
  // The breakpoint from the popup on line 24, at the address of its line record.
  BreakAt(24);
  ASSERT_EQ(Breaks().List().Count(), 1);
  EXPECT_EQ(Breaks().List().Row(0).Comment, "PROG.C at 24 Line.");
  const uint32_t line24 = LineAddress(24);
  EXPECT_EQ(uint32_t{Breaks().List().Row(0).Segment} << 16 | Breaks().List().Row(0).Offset, line24);

  // The start-up code's entry, 100h into the image, where the loader starts it.
  CpuRegisters[kRCS] = static_cast<uint16_t>(start_ / 16);
  CpuRegisters[kRIP] = 0x0100;
  form_->Run1Click();
  ASSERT_EQ(CsIp(), line24);
  char stop[96];
  std::snprintf(stop, sizeof stop, "BreakPoint(L) Abort at %.4x:%.4x\n(PROG.C at 24 Line.)",
                line24 >> 16, line24 & 0xFFFF);
  EXPECT_EQ(prompts_.texts().back(), stop);

  CursorTo(24);  // the run took the cursor away
  WatchMainAndGlobals();
  EXPECT_EQ(Captions(),
            (std::vector<std::string>{"d{main}", "k{main}", "p.hi{main}", "p.lo{main}", "sum{main}",
                                      "total", "limit", "last.lo", "last.hi"}));
  EXPECT_EQ(prompts_.texts().size(), 2u) << prompts_.texts().back();
  EXPECT_EQ(Values({"k{main}", "sum{main}", "total", "limit", "last.hi"}),
            (std::vector<std::string>{"0x0001", "0x0000", "0x0000", "0x0003", "0x0000"}));

  // The source window shows prog.c with the arrow on line 24.
  EXPECT_EQ(Source().TabControl()->tabText(Source().TabControl()->currentIndex()), "PROG.C");
  EXPECT_EQ(CurrentRowLine(), 24);
  Shot("c-breakpoint.png");

  // Step over source lines with the source window active: the call to
  // twice runs within line 24; the loop's test on line 22 lies outside the
  // block that declares d.
  ActivateSource();
  struct Step {
    int line;
    const char *k, *sum, *d;
  };
  const Step steps[] = {{25, "0x0001", "0x0000", "0x0002"},
                        {26, "0x0001", "0x0002", "0x0002"},
                        {22, "0x0002", "0x0002", "????"},
                        {24, "0x0002", "0x0002", "0x0002"},
                        {25, "0x0002", "0x0002", "0x0004"}};
  for (const Step& s : steps) {
    form_->Step1Click();
    EXPECT_EQ(Line(), s.line);
    EXPECT_EQ(CsIp(), LineAddress(s.line));
    EXPECT_EQ(CurrentRowLine(), s.line);
    EXPECT_EQ(Values({"k{main}", "sum{main}", "d{main}", "total"}),
              (std::vector<std::string>{s.k, s.sum, s.d, "0x0000"}))
        << "line " << s.line;
  }
  Shot("c-stepped.png");
}

// Into the called function: its parameter (passed in a register and kept in
// the frame) and its local are read at their frame offsets once its
// prologue ran, while main's locals are out of scope; at main's last line
// the globals hold the results and the block's local is out of scope.
TEST_F(CDebug, TraceIntoTheCalleeAndRunToTheEnd) {
  LoadProgram();
  local_->RunModal = [](TLocalVarDlg& d) {
    EXPECT_EQ(d.Caption()->text(), "twice{PROG.C}");  // a static function's key
    d.AllCheckClick();
    return true;
  };
  CursorTo(14);
  Source().LocalVarClick();
  BreakAt(24);
  WatchMainAndGlobals();
  CpuRegisters[kRCS] = static_cast<uint16_t>(start_ / 16);
  CpuRegisters[kRIP] = 0x0100;
  form_->Run1Click();
  ASSERT_EQ(CsIp(), LineAddress(24));
  const std::vector<std::string> watched = {"v{twice}", "r{twice}", "k{main}", "total"};
  // Trace goes into the call and stops on the function's first line, before
  // its frame exists; a step over the prologue comes to line 13 (line 12
  // declares r and has no code).
  ActivateSource();
  form_->Trace1Click();
  EXPECT_EQ(Line(), 11);
  EXPECT_EQ(CurrentRowLine(), 11);
  EXPECT_EQ(Values({"v{twice}", "k{main}"}), (std::vector<std::string>{"????", "????"}));
  form_->Step1Click();
  EXPECT_EQ(Line(), 13);
  EXPECT_EQ(Values({"v{twice}", "k{main}"}), (std::vector<std::string>{"0x0001", "????"}));

  CursorTo(24);
  Source().PreparePopup();
  Source().Action("&Delete Breakpoint")->trigger();
  for (int line : {14, 28, 33}) BreakAt(line);
  for (const auto& [v, r] :
       {std::pair{"0x0001", "0x0002"}, {"0x0002", "0x0004"}, {"0x0003", "0x0006"}}) {
    form_->Run1Click();
    ASSERT_EQ(CsIp(), LineAddress(14));
    EXPECT_EQ(Values(watched), (std::vector<std::string>{v, r, "????", "0x0000"}));
  }
  // The first line after the loop is outside d's block.
  form_->Run1Click();
  ASSERT_EQ(CsIp(), LineAddress(28));
  EXPECT_EQ(Values({"d{main}", "k{main}"}), (std::vector<std::string>{"????", "0x0004"}));
  form_->Run1Click();
  ASSERT_EQ(CsIp(), LineAddress(33));
  EXPECT_EQ(Values({"v{twice}", "d{main}", "k{main}", "sum{main}", "p.lo{main}", "p.hi{main}",
                    "total", "last.lo", "last.hi"}),
            (std::vector<std::string>{"????", "????", "0x0004", "0x000c", "0x0004", "0x000c",
                                      "0x000c", "0x0004", "0x000c"}));
  EXPECT_EQ(CurrentRowLine(), 33);
}

// corvium_headless debugs the same image and map without a window (the
// fixture's window stays unused): the stop, the line's text and the watches,
// then the next line after one source step. Unusable arguments end it with 2.
TEST_F(CDebug, HeadlessRunStopsOnTheLineAndSteps) {
  const std::string program = std::string(KIT_BIN_DIR) + "/corvium_headless";
  if (!fs::exists(program)) GTEST_SKIP() << "corvium_headless not built";
  const auto run = [&](const std::string& args, int& status) {
    const std::string command =
        "cd '" + dir_.string() + "' && '" + program + "' " + args + " >run.log 2>&1";
    status = WEXITSTATUS(std::system(command.c_str()));
    return Slurp(dir_ / "run.log");
  };
  int status = -1;
  const std::string out = run("prog.hex prog.MAP prog.c:24 'd{main}' 'k{main}' total", status);
  EXPECT_EQ(status, 0) << out;
  for (const char* want :
       {"stop: BreakPoint(L) Abort at ", " is PROG.C line 24:     d = twice(k);\n",
        "watch k{main}          0x0001\n", "watch total            0x0000\n",
        "step over one source line\n", " is PROG.C line 25:     sum = sum + d;\n",
        "watch d{main}          0x0002\n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  struct Bad {
    const char* args;
    const char* message;
  };
  for (const Bad& b : {Bad{"prog.hex prog.MAP prog.c:23", "prog.c:23: no code starts on that line"},
                       Bad{"prog.hex prog.MAP prog.c", "prog.c: not SOURCE:LINE"},
                       Bad{"missing.hex prog.MAP prog.c:24", "missing.hex: cannot open"},
                       Bad{"prog.MAP prog.MAP prog.c:24", "prog.MAP:"}}) {
    const std::string text = run(b.args, status);
    EXPECT_EQ(status, 2) << b.args << "\n" << text;
    EXPECT_NE(text.find(b.message), std::string::npos) << b.args << "\n" << text;
  }
}

// Blocks of every shape the compiler writes. A "stop" comment lists the
// locals in scope when a breakpoint stops on its line, with the values C
// gives them there; each stop of the line takes the next list after a '|'.
// Line numbers matter: the test names some of them.
const char* kBlocksProgram =
    "/* Blocks of every shape. */\n"
    "int sink;\n"
    "\n"
    "long classify(int k) {\n"
    "  switch (k) {\n"  // 5
    "  case 0: { int tmp = k + 8;\n"
    "    return tmp; } /* stop k=0 tmp=8 */\n"
    "  case 1: { long tmp = k * 3L;\n"
    "    return tmp; } /* stop k=1 tmp=3 */\n"
    "  }\n"  // 10
    "  {\n"
    "    int after = k + 20;\n"
    "    return after; /* stop k=2 after=22 */\n"
    "  }\n"
    "}\n"  // 15
    "\n"
    "int pick(int k) {\n"
    "  int r = 0;\n"
    "  switch (k) {\n"
    "  case 0: {\n"  // 20
    "    int a = k + 5;\n"
    "    r = a; /* stop k=0 r=0 a=5 */\n"
    "    break;\n"
    "  }\n"
    "  case 1: {\n"  // 25
    "    int b = k + 6;\n"
    "    r = b; /* stop k=1 r=0 b=7 */\n"
    "    break;\n"
    "  }\n"
    "  default: {\n"  // 30
    "    int c = k + 7;\n"
    "    if (c > 10) {\n"
    "      int g = c + 1;\n"
    "      sink = g; /* stop k=5 r=0 c=12 g=13 */\n"
    "      goto done;\n"  // 35
    "    }\n"
    "    r = c; /* stop k=2 r=0 c=9 */\n"
    "  }\n"
    "  }\n"
    "  {\n"  // 40
    "    int e;\n"
    "  }\n"
    "  {\n"
    "  }\n"
    "  {\n"  // 45
    "    int f = r + 1;\n"
    "    r = f; /* stop k=0 r=5 f=6 | k=1 r=7 f=8 | k=2 r=9 f=10 */\n"
    "  }\n"
    "done:\n"
    "  return r; /* stop k=0 r=6 | k=1 r=8 | k=2 r=10 | k=5 r=0 */\n"  // 50
    "}\n"
    "\n"
    "int loop(int n) {\n"
    "  int i = 0;\n"
    "  int s = 0;\n"  // 55
    "  for (; i < n; i++) {\n"
    "    s = s + i;\n"
    "    s = s + 1;\n"
    "  }\n"
    "  for (i = 0; i < n; i++) {\n"  // 60
    "    s = s + i;\n"
    "    s = s + 2;\n"
    "  }\n"
    "  return s;\n"
    "}\n"  // 65
    "\n"
    "int main(void) {\n"
    "  long v = classify(0) + classify(1) + classify(2);\n"
    "  int w = pick(0) + pick(1) + pick(2) + pick(5);\n"
    "  return (int)v + w + loop(3);\n"  // 70
    "}\n";

class CBlocks : public CDebug {
 protected:
  CBlocks() { program_ = kBlocksProgram; }

  // The stop comments of the program: for each line (from 1), its lists of
  // name and value pairs.
  using Locals = std::map<std::string, int>;
  static std::map<int, std::vector<Locals>> Stops() {
    std::map<int, std::vector<Locals>> stops;
    std::istringstream text(kBlocksProgram);
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
      const size_t at = line.find("/* stop ");
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(at + 8, line.find("*/") - at - 8));
      Locals list;
      for (std::string w; words >> w;) {
        if (w == "|") {
          stops[number].push_back(list);
          list.clear();
          continue;
        }
        const size_t eq = w.find('=');
        list[w.substr(0, eq)] = std::stoi(w.substr(eq + 1));
      }
      stops[number].push_back(list);
    }
    return stops;
  }
};

// Stopped in each block, the locals of that block and of the blocks around
// it show their values, every other local of the program shows "????":
// sibling case blocks ending in return, case blocks ending in break, a block
// ending in goto, the blocks after a switch, with empty blocks between them.
TEST_F(CBlocks, EachBlocksLocalsAreInScopeInItsCodeOnly) {
  LoadProgram();
  // Every local of the program as a WORD watch.
  std::vector<const TSymbolMap*> locals;
  for (const auto& [key, s] : Tables().LocalSymbols)
    if (!s->Listed) locals.push_back(s);
  ASSERT_GE(locals.size(), 15u);
  std::vector<std::string> keys;
  for (const TSymbolMap* s : locals) keys.push_back(s->Name);
  std::vector<std::string> pending = keys;
  edit_->RunModal = [&pending](TWatchEditDlg& d) {
    d.Expression()->setEditText(QString::fromStdString(pending.front()));
    d.DisplayType()->button(kDtWord)->click();
    pending.erase(pending.begin());
    return true;
  };
  while (!pending.empty()) Watch().Add1Click();
  ASSERT_EQ(Captions(), keys);

  const auto stops = Stops();
  size_t hits = 0;
  for (const auto& [line, lists] : stops) {
    BreakAt(line);
    hits += lists.size();
  }
  std::map<int, size_t> taken;
  CpuRegisters[kRCS] = static_cast<uint16_t>(start_ / 16);
  CpuRegisters[kRIP] = 0x0100;
  for (size_t hit = 0; hit < hits; ++hit) {
    form_->Run1Click();
    const int line = Line();
    ASSERT_EQ(CsIp(), LineAddress(line)) << prompts_.texts().back();
    ASSERT_TRUE(stops.count(line)) << "a stop on line " << line;
    ASSERT_LT(taken[line], stops.at(line).size()) << "line " << line << " once too often";
    const Locals& want = stops.at(line)[taken[line]++];
    const std::string function = Tables().GetFuncName(CpuRegisters[kRCS], CpuRegisters[kRIP]);
    const std::vector<std::string> values = Values(keys);
    ASSERT_EQ(values.size(), keys.size());
    for (size_t i = 0; i < locals.size(); ++i) {
      const TSymbolMap& s = *locals[i];
      const std::string name = s.Name.substr(0, s.Name.find('{'));
      // Of the locals so named, the one whose declaration is the last
      // before the line (the program has no shadowing in nested blocks).
      bool inScope = s.Function == function && want.count(name) && s.Line <= line;
      for (const TSymbolMap* other : locals)
        if (inScope && other != &s && other->Function == function &&
            other->Name.substr(0, other->Name.find('{')) == name && other->Line <= line &&
            other->Line > s.Line)
          inScope = false;
      char text[16] = "????";
      if (inScope) std::snprintf(text, sizeof text, "0x%.4x", want.at(name) & 0xFFFF);
      EXPECT_EQ(values[i], text) << s.Name << " (declared on line " << s.Line << ", level "
                                 << s.Level << ") stopped on line " << line << " in " << function;
    }
  }
  for (const auto& [line, lists] : stops) EXPECT_EQ(taken[line], lists.size()) << line;
}

// A source step from a loop body's last line comes to the loop's line once
// (its increment, and the test that follows it in the same step) and then
// to the body or past the loop: with and without an init part.
TEST_F(CBlocks, SourceStepsThroughAForLoopOncePerPass) {
  LoadProgram();
  BreakAt(58);
  CpuRegisters[kRCS] = static_cast<uint16_t>(start_ / 16);
  CpuRegisters[kRIP] = 0x0100;
  form_->Run1Click();
  ASSERT_EQ(CsIp(), LineAddress(58));
  CursorTo(58);
  Source().PreparePopup();
  Source().Action("&Delete Breakpoint")->trigger();
  ActivateSource();
  const auto steps = [&](size_t count) {
    std::vector<int> lines;
    for (size_t i = 0; i < count; ++i) {
      form_->Step1Click();
      lines.push_back(Line());
    }
    return lines;
  };
  // The loop without an init part: two passes, the last one leaves it.
  EXPECT_EQ(steps(8), (std::vector<int>{56, 57, 58, 56, 57, 58, 56, 60}));
  // With an init part, from its last body line on.
  EXPECT_EQ(steps(10), (std::vector<int>{61, 62, 60, 61, 62, 60, 61, 62, 60, 64}));
}

// Trace (F7) and Step (F8) from the loop function's first for line through
// both loops to its return: each pass stops on the for line once, as gdb's
// step does. The lines come from the program's text: the two for lines,
// their bodies up to the closing brace, the return, and the count loop()
// is called with.
TEST_F(CBlocks, SourceTraceAndStepThroughForLoopsOncePerPass) {
  std::vector<std::string> text;
  {
    std::istringstream in(kBlocksProgram);
    for (std::string l; std::getline(in, l);) text.push_back(l);
  }
  const auto lineOf = [&](const std::string& what) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i].find(what) != std::string::npos) return static_cast<int>(i + 1);
    ADD_FAILURE() << what;
    return 0;
  };
  const auto bodyOf = [&](int forLine) {
    std::vector<int> body;
    for (int l = forLine + 1; l <= static_cast<int>(text.size()) && text[l - 1] != "  }"; ++l)
      body.push_back(l);
    return body;
  };
  const int noInit = lineOf("for (; i < n; i++)"), withInit = lineOf("for (i = 0; i < n; i++)");
  const int ret = lineOf("return s;");
  const std::string& call = text[lineOf("+ loop(") - 1];
  const int passes = std::stoi(call.substr(call.find("loop(") + 5));
  // From the loop without an init part, stopped on its line before the
  // first pass: each pass runs its body and comes back to its line; then
  // the loop with an init part, which stops on its line first.
  std::vector<int> expected;
  for (int pass = 0; pass < passes; ++pass) {
    for (int l : bodyOf(noInit)) expected.push_back(l);
    expected.push_back(noInit);
  }
  expected.push_back(withInit);
  for (int pass = 0; pass < passes; ++pass) {
    for (int l : bodyOf(withInit)) expected.push_back(l);
    expected.push_back(withInit);
  }
  expected.push_back(ret);

  LoadProgram();
  struct Command {
    const char* name;
    void (TMainForm::*click)();
  };
  for (const Command& command :
       {Command{"Trace", &TMainForm::Trace1Click}, Command{"Step", &TMainForm::Step1Click}}) {
    SCOPED_TRACE(command.name);
    BreakAt(noInit);
    CpuRegisters[kRCS] = static_cast<uint16_t>(start_ / 16);
    CpuRegisters[kRIP] = 0x0100;
    form_->Run1Click();
    ASSERT_EQ(CsIp(), LineAddress(noInit));
    // The breakpoint would stop the passes at the loop's test as well.
    CursorTo(noInit);
    Source().PreparePopup();
    Source().Action("&Delete Breakpoint")->trigger();
    ActivateSource();
    std::vector<int> lines;
    for (size_t i = 0; i < expected.size(); ++i) {
      (form_.get()->*command.click)();
      lines.push_back(Line());
    }
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
