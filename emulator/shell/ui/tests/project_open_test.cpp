// A project opened, saved and closed by the main window over the real
// hardware configuration, key and LCD plug-ins and memory manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QTreeWidget>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/memconfig.h"
#include "core/recent_projects.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/machine_startup.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/inifile.h"
#include "platform/base/settingsstore.h"
#include "platform/base/tests/tempdir.h"
#include "plugin_abi.h"
#include "ui/debugger_forms.h"
#include "ui/forms.h"
#include "ui/mainform.h"
#include "ui/source_form.h"
#include "ui/watch_forms.h"
#include "ui_app.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char kDisplay[] =
    "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
    "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n";

// demo.tpx: a RAM chip in CS0, a ROM in the internal area, a key map and
// (with `display`) the display configuration. Returns the ROM's bytes.
std::vector<uint8_t> WriteProject(const TempDir& dir, bool display = true) {
  const std::vector<uint8_t> rom(0x10000, 0x90);
  std::ofstream(dir / "boot.rom", std::ios::binary)
      .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
  WriteText(dir / "main.ram", std::string(0x8000, '\0'));
  WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
  if (display) WriteText(dir / "lcd.cfg", kDisplay);
  WriteText(dir / "demo.tpx",
            "[GENERAL]\nProjectName=demo\nCurrentDir=" + dir.path() +
                "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\nCLOCK=0\nLCDC_FREQ=60\n"
                "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\n"
                "CHIPKIND0=0\nCHIPOFFSET0=0\n"
                "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n");
  return rom;
}

TEST(ProjectOpen, OpenSaveCloseWritesTheChipImagesAndTheSections) {
  App();
  TempDir dir;
  const std::vector<uint8_t> rom = WriteProject(dir);
  const std::string project = dir / "demo.tpx";

  ResetProjectSettings(ProjectSettings);
  ResetIoState();
  // Close: save first; then New Project: no save, and Close: no save.
  ScriptedPrompts prompts({PromptAnswer::kYes, PromptAnswer::kNo, PromptAnswer::kNo});
  MemorySettingsStore settings;
  InstallMachineConfig(&prompts, nullptr, nullptr);
  {
    TMainForm form(&prompts, &settings);
    std::vector<std::string> asked;
    form.AskProjectFile = [&](TMainForm::FileAsk, const std::string& title,
                              const std::string& name) {
      asked.push_back(title + " @ " + name);
      return name.empty() ? dir / "new.tpx" : name;
    };
    form.OpenProject(project);
    ASSERT_EQ(ProjectSettings.ProjectFileName, project)
        << ::testing::PrintToString(prompts.texts());
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    EXPECT_EQ(form.windowTitle().toStdString(), "CORVIUM - " + project);
    EXPECT_EQ(ProjectSettings.CLOCK, 1) << "held to its range";
    EXPECT_EQ(MemConfig.Groups[0].size(), 1u);
    EXPECT_EQ(form.Recent().Paths().front(), project);
    EXPECT_TRUE(form.Control("FileCloseItem")->isEnabled());

    // Nothing runs; the debugger's store lands in the RAM chip (CS0 at 0).
    MemifDebugWriteByte(0x0010, 0x0000, 0x5A);
    ASSERT_NE(DebuggerBreakList, nullptr);
    ASSERT_TRUE(DebuggerBreakList->AddBreakPoint(0x1000, 0x0020, "here", 0, true, true));
    form.Control("SaveProject1")->trigger();
    EXPECT_EQ(asked, std::vector<std::string>{"Set save project filename @ " + project});

    form.Control("FileCloseItem")->trigger();
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(ProjectSettings.ProjectFileName.empty());
    EXPECT_TRUE(MemConfig.Groups[0].empty()) << "the chip entries are freed";
    EXPECT_FALSE(form.Control("FileCloseItem")->isEnabled());

    // Opened again: the breakpoint comes back; New Project closes it
    // without saving and only names the new file.
    form.OpenProject(project);
    ASSERT_NE(DebuggerBreakList, nullptr);
    EXPECT_EQ(DebuggerBreakList->Count(), 1);
    asked.clear();
    form.Control("NewProject1")->trigger();
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(asked, std::vector<std::string>{"Set Creating New Project Filename @ "});
    EXPECT_EQ(ProjectSettings.ProjectFileName, dir / "new.tpx");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tpx")) << "New Project writes nothing";
    EXPECT_TRUE(MemConfig.Groups[0].empty());
    EXPECT_EQ(prompts.unusedAnswers(), 0u);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>(3, "Save Current Project OK?"));
  }
  InstallMachineConfig(nullptr, nullptr, nullptr);

  const std::vector<uint8_t> ram = Bytes(dir / "main.ram");
  ASSERT_EQ(ram.size(), 0x8000u);
  EXPECT_EQ(ram[0x10], 0x5A) << "memory written back to the chip image";
  EXPECT_EQ(Bytes(dir / "boot.rom"), rom);

  IniFile saved(project);
  EXPECT_EQ(saved.ReadString("GENERAL", "ProjectName", ""), "demo");
  EXPECT_EQ(saved.ReadString("GENERAL", "KeyConfig", ""), "keys.ini");
  EXPECT_EQ(saved.ReadString("GENERAL", "DispConfig", ""), "lcd.cfg");
  EXPECT_EQ(saved.ReadInteger("GENERAL", "CLOCK", 0), 1);
  EXPECT_EQ(saved.ReadInteger("GENERAL", "LCDC_FREQ", 0), 60);
  EXPECT_EQ(saved.ReadString("CSGROUP0", "CHIPFILE0", ""), "main.ram");
  EXPECT_EQ(saved.ReadString("_INSIDE", "CHIPFILE0", ""), "boot.rom");
  EXPECT_NE(saved.ReadInteger("GENERAL", "MAINFORMPOSX", -65536), -65536) << "layout written";
  EXPECT_NE(saved.ReadString("GENERAL", "FONTNAME", ""), "");
  EXPECT_TRUE(saved.SectionExists("TABLET_DISP"));
  EXPECT_TRUE(saved.SectionExists("BREAKPOINT0"));
}

// The project settings and the port state reset and the configuration's
// boxes scripted for one test; the configuration is let go at its end.
struct ScriptedShell {
  ScriptedPrompts prompts;
  MemorySettingsStore settings;
  explicit ScriptedShell(std::deque<PromptAnswer> answers) : prompts(std::move(answers)) {
    ResetProjectSettings(ProjectSettings);
    ResetIoState();
    InstallMachineConfig(&prompts, nullptr, nullptr);
  }
  ~ScriptedShell() { InstallMachineConfig(nullptr, nullptr, nullptr); }
};

// A failed load undoes what it started: the next open holds each chip once.
TEST(ProjectOpen, FailedLoadLeavesNothingOpen) {
  App();
  TempDir dir;
  WriteProject(dir, false);
  const std::string project = dir / "demo.tpx";
  ScriptedShell shell({PromptAnswer::kNo});
  ScriptedPrompts& prompts = shell.prompts;
  MemorySettingsStore& settings = shell.settings;
  {
    TMainForm form(&prompts, &settings);
    form.OpenProject(project);
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"File Not Found : lcd.cfg", "Fail Loading Project file."}));
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(ProjectSettings.ProjectFileName.empty());
    EXPECT_TRUE(MemConfig.Groups[0].empty());
    EXPECT_EQ(keyGetPluginWindow(), PlgWindow(0)) << "the key plug-in closed again";
    EXPECT_FALSE(form.Control("FileCloseItem")->isEnabled());

    WriteText(dir / "lcd.cfg", kDisplay);
    form.OpenProject(project);
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    EXPECT_EQ(MemConfig.Groups[0].size(), 1u);
    EXPECT_TRUE(form.FileCloseItemClick());
    EXPECT_TRUE(MemConfig.Groups[0].empty());
  }
}

// Open All Windows starts the plug-ins and the machine from the settings in
// memory, without a project file; closing puts them down again.
TEST(ProjectOpen, OpenAllWindowsStartsFromTheSettings) {
  App();
  TempDir dir;
  WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
  WriteText(dir / "lcd.cfg", kDisplay);
  ScriptedShell shell({PromptAnswer::kNo});
  ScriptedPrompts& prompts = shell.prompts;
  MemorySettingsStore& settings = shell.settings;
  {
    TMainForm form(&prompts, &settings);
    form.AskProjectFile = [](TMainForm::FileAsk, const std::string&, const std::string&) {
      return std::string();
    };
    // Names relative to the project directory, with the working directory
    // elsewhere: they are found in the project directory all the same.
    ProjectSettings.CurrentDir = dir.path() + "/";
    ProjectSettings.KeyConfig = "keys.ini";
    ProjectSettings.DispConfig = "lcd.cfg";
    TempDir elsewhere;
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    MachineSettings.UseBack = false;  // no background picture to load
    form.UpdateMenuItems();
    ASSERT_TRUE(form.Control("OpenAllWindows1")->isEnabled());
    CpuRegisters[kRAX] = 0x1234;
    form.Control("OpenAllWindows1")->trigger();
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    EXPECT_EQ(CpuRegisters[kRAX], 0);
    EXPECT_EQ(CpuRegisters[kRCS], 0xFFFF);
    EXPECT_EQ(CpuRegisters[kRIP], 0);
    EXPECT_NE(keyGetPluginWindow(), PlgWindow(0)) << "the key plug-in runs";
    EXPECT_FALSE(form.Control("OpenAllWindows1")->isEnabled());
    EXPECT_TRUE(form.FileCloseItemClick());
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(keyGetPluginWindow(), PlgWindow(0));
    std::filesystem::current_path(was);
  }
  MachineSettings.UseBack = true;
}

// Keys a save writes from the windows as they stand, not from the file:
// window places, tool-bar bands, plug-in windows, list columns, the font.
bool RewrittenKey(const std::string& line) {
  static const char* const kPrefixes[] = {"TOOLBAR",      "KEYPOS",     "VIEWPOS", "BPLVWIDTH",
                                          "WATCHLVWIDTH", "SYMLVWIDTH", "FONT"};
  for (const char* p : kPrefixes)
    if (line.rfind(p, 0) == 0) return true;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = line.substr(0, eq);
  for (const char* suffix : {"POSX", "POSY", "WIDTH", "HEIGHT", "STATE"}) {
    const std::string s = suffix;
    if (key.size() > s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

std::string WithoutRewrittenKeys(const std::string& text) {
  std::string kept;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (!RewrittenKey(line)) kept += line;
    at = end;
  }
  return kept;
}

// A project as the program writes it, with a comment, CRLF line ends and a
// key of another case: opened and saved unchanged it comes back byte for
// byte, but for the keys the windows rewrite. The column widths come in
// from the file (0 and -1 leave a column as it was).
TEST(ProjectOpen, SavedUnchangedTheFileKeepsItsBytes) {
  App();
  TempDir dir;
  WriteProject(dir);
  const std::string project = dir / "golden.tpx";
  std::string golden = "; demo board\n[GENERAL]\nProjectName=demo\nCurrentDir=" + dir.path() +
                       "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\nSourceDir=" + dir.path() +
                       "/\n"
                       "SYMLVWIDTH0=77\nSYMLVWIDTH1=0\nBPLVWIDTH0=-1\nSTKDISPTYPE=1\n"
                       "clock=8\nLCDC_FREQ=60\nTABCOLUMNS=6\nMEMORYREF=0\nESOVERRIDE=0\n"
                       "DISBRKDLG=0\nC_SYSRAM=1840\n"
                       "[TABLET_DISP]\n; the display as the configuration sets "
                       "it\nTabLEFTSPACE=39\nTabRIGHTSPACE=16\nTabTOPSPACE=60\n"
                       "TabBOTTOMSPACE=50\nUseTablet=1\nTabBackXofs=0\nTabBackYofs=0\n"
                       "UseBackPict=0\nBackgroundFile=\nProgWinWidth=128\nProgWinHeight=128\n"
                       "ProgWinMult=1\nDispWidth=128\nDispHeight=128\nBmpXofs=0\nBmpYofs=0\n"
                       "[LOGIC]\nINT0=1\nINT1=1\nSW=1\nBLD1=1\nBLD2=1\nFlashIntEnable=0\n"
                       "FlashIntKind=0\nPORTINITLOGIC0=0\nPORTINITLOGIC1=0\nPORTINITLOGIC2=4\n"
                       "PORTINITLOGIC3=0\nPORTINITLOGIC4=0\nPORTINITLOGIC5=0\n"
                       "[HISTORY]\nITEM0=1000:0020\n"
                       // The hardware configuration and the breakpoints are
                       // written as whole sections, after the others.
                       "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\nCHIPPROGAREA0=0\n"
                       "CHIPOFFSET0=0\nCHIPKIND0=0\nCHIPCODE0=\nCHIPBUS0=8\n"
                       "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPPROGAREA0=0\n"
                       "CHIPOFFSET0=0\nCHIPKIND0=1\nCHIPCODE0=\nCHIPBUS0=8\n"
                       "[BREAKPOINT0]\nLOGICALADR=10000020\nPHYSICALADR=00000000\nWAKE=YES\n"
                       "BREAKTYPE=0\nENABLEVECT=YES\nCOMMENT=here\n";
  std::string crlf;
  for (char c : golden) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteText(project, crlf);

  ResetProjectSettings(ProjectSettings);
  ResetIoState();
  ScriptedPrompts prompts({PromptAnswer::kYes});
  MemorySettingsStore settings;
  InstallMachineConfig(&prompts, nullptr, nullptr);
  std::array<int, 3> widths{};
  {
    TMainForm form(&prompts, &settings);
    form.OpenProject(project);
    ASSERT_EQ(ProjectSettings.ProjectFileName, project)
        << ::testing::PrintToString(prompts.texts());
    const QTreeWidget* symbols = qobject_cast<TSymbolForm*>(form.Windows().SymbolForm)->ListView();
    const QTreeWidget* breaks = qobject_cast<TBPForm*>(form.Windows().BPForm)->ListView();
    const QTreeWidget* watches = form.WatchWindow()->WatchListView();
    EXPECT_EQ(symbols->header()->sectionSize(0), 77);
    EXPECT_EQ(symbols->header()->sectionSize(1), symbols->header()->defaultSectionSize())
        << "a width of 0 leaves the column alone";
    EXPECT_EQ(breaks->header()->sectionSize(0), breaks->header()->defaultSectionSize())
        << "a width of -1 leaves the column alone";
    widths = {symbols->columnCount(), breaks->columnCount(), watches->columnCount()};
    EXPECT_EQ(ProjectSettings.TABCOLUMNS, 6);
    EXPECT_TRUE(form.FileCloseItemClick());
  }
  InstallMachineConfig(nullptr, nullptr, nullptr);
  const std::string saved = ReadText(project);
  EXPECT_EQ(WithoutRewrittenKeys(saved), WithoutRewrittenKeys(crlf));
  // Every column of the three lists is written, the widths read back.
  IniFile ini(project);
  EXPECT_EQ(ini.ReadInteger("GENERAL", "SYMLVWIDTH0", 0), 77);
  const char* const prefixes[] = {"SYMLVWIDTH", "BPLVWIDTH", "WATCHLVWIDTH"};
  for (size_t list = 0; list < 3; ++list) {
    ASSERT_GT(widths[list], 0);
    const std::string last = prefixes[list] + std::to_string(widths[list] - 1);
    EXPECT_GT(ini.ReadInteger("GENERAL", last, 0), 0) << last;
    EXPECT_FALSE(ini.ValueExists("GENERAL", prefixes[list] + std::to_string(widths[list])));
  }
}

// python3 judges what the program left behind: the chip images (argv 1:
// the RAM image, 2: the ROM image) and, through configparser, the
// per-user settings (3: the file, 4-7: left, top, width, height, 8: the
// project that must head the recent list).
constexpr const char kJudge[] = R"(
import configparser, sys
ram = open(sys.argv[1], 'rb').read()
rom = open(sys.argv[2], 'rb').read()
assert len(ram) == 0x8000 and ram[0x10] == 0x5A and ram[0x11] == 0xA5, 'ram'
assert ram[:0x10] == bytes(0x10) and ram[0x12:] == bytes(0x8000 - 0x12), 'ram rest'
assert rom == b'\x90' * 0x10000, 'rom'
ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read(sys.argv[3])
general = next(ini[s] for s in ini.sections() if s.lstrip('%') == 'General')
bounds = [int(general[k]) for k in ('WinLeft', 'WinTop', 'WinWidth', 'WinHeight')]
assert bounds == [int(v) for v in sys.argv[4:8]], bounds
assert ini['RecentFiles']['0'] == sys.argv[8], dict(ini['RecentFiles'])
)";

// The program's own path through a session: a project opened, a store
// made, closed with its save; then the same machine through Open All
// Windows, a second store, and quit. The images hold both stores and the
// per-user settings file holds the bounds and the recent list.
TEST(ProjectOpen, SessionEndsWithTheImagesAndSettingsWritten) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  App();
  TempDir dir;
  WriteProject(dir);
  const std::string project = dir / "demo.tpx";
  std::filesystem::create_directories(dir / "config");
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  ResetProjectSettings(ProjectSettings);
  ResetIoState();
  ScriptedPrompts prompts({PromptAnswer::kYes});
  InstallMachineConfig(&prompts, nullptr, nullptr);
  QRect frame;
  QSize client;
  {
    QtSettingsStore store(kSettingsKey);
    TMainForm form(&prompts, &store);
    form.ShutdownMachine = [] {
      keyClosePlugin();
      StopProjectMachine();
    };
    form.OpenProject(project);
    ASSERT_EQ(ProjectSettings.ProjectFileName, project);
    MemifDebugWriteByte(0x0010, 0x0000, 0x5A);
    ASSERT_TRUE(form.FileCloseItemClick());

    // The configuration names the files and the chips; no project file.
    ProjectSettings.CurrentDir = dir.path() + "/";
    ProjectSettings.KeyConfig = dir / "keys.ini";
    ProjectSettings.DispConfig = dir / "lcd.cfg";
    MachineSettings.UseBack = false;
    IniFile chips(project);
    ASSERT_TRUE(MemConfig.LoadConfigFile(&chips));
    form.UpdateMenuItems();
    ASSERT_TRUE(form.Control("OpenAllWindows1")->isEnabled());
    form.Control("OpenAllWindows1")->trigger();
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    MemifDebugWriteByte(0x0011, 0x0000, 0xA5);
    form.move(40, 30);
    form.resize(700, 500);
    frame = form.frameGeometry();
    client = form.size();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(MemConfig.Groups[0].empty()) << "quitting freed the chips";
  }
  InstallMachineConfig(nullptr, nullptr, nullptr);
  EXPECT_EQ(prompts.unusedAnswers(), 0u);

  const std::string script = dir / "judge.py";
  WriteText(script, kJudge);
  const std::string cmd = "python3 '" + script + "' '" + (dir / "main.ram") + "' '" +
                          (dir / "boot.rom") + "' '" + (dir / "config/TAVRO/CORVIUM.conf") + "' " +
                          std::to_string(frame.left()) + " " + std::to_string(frame.top()) + " " +
                          std::to_string(client.width()) + " " + std::to_string(client.height()) +
                          " '" + project + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Quitting with the project windows open but no project file, the RAM
// image's directory gone: the pages are written back while the program
// still holds them, and the image that cannot take them is named once with
// the reason. Kept, the program stays with its windows and data, and once
// the directory is back the quit writes the store.
TEST(ProjectOpen, QuitAsksAboutARamImageThatCannotBeWritten) {
  App();
  TempDir dir;
  WriteProject(dir);
  std::filesystem::create_directory(dir / "images");
  std::filesystem::rename(dir / "main.ram", dir / "images/main.ram");
  WriteText(dir / "chips.ini",
            "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=images/main.ram\nCHIPKIND0=0\n"
            "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n");
  ScriptedShell shell({});
  {
    TMainForm form(&shell.prompts, &shell.settings);
    // The configuration names the files and the chips; no project file.
    ProjectSettings.CurrentDir = dir.path() + "/";
    ProjectSettings.KeyConfig = dir / "keys.ini";
    ProjectSettings.DispConfig = dir / "lcd.cfg";
    MachineSettings.UseBack = false;
    IniFile chips(dir / "chips.ini");
    ASSERT_TRUE(MemConfig.LoadConfigFile(&chips));
    form.ShutdownMachine = [] {
      keyClosePlugin();
      StopProjectMachine();
    };
    form.UpdateMenuItems();
    form.Control("OpenAllWindows1")->trigger();
    ASSERT_EQ(form.MdiArea()->subWindowList().size(), 9);
    MemifDebugWriteByte(0x0010, 0x0000, 0x5A);
    std::filesystem::rename(dir / "images", dir / "moved");
    shell.prompts.Answer(PromptAnswer::kNo);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(shell.prompts.texts(),
              std::vector<std::string>{"Fail Writing!! " + dir / "images/main.ram" +
                                       " : No such file or directory\rClose without saving it?"});
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    EXPECT_EQ(MemifDebugReadByte(0x0010, 0x0000), 0x5A);
    std::filesystem::rename(dir / "moved", dir / "images");
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(MemConfig.Groups[0].empty()) << "quitting freed the chips";
  }
  EXPECT_EQ(shell.prompts.texts().size(), 1u);
  EXPECT_EQ(Bytes(dir / "images/main.ram").at(0x10), 0x5A);
}

}  // namespace

// The watch list and the watch and search histories go out with the project
// and come back with it (a DUMP watch with 8 bytes).
TEST(ProjectOpen, WatchesAndHistoriesComeBack) {
  App();
  TempDir dir;
  WriteProject(dir);
  const std::string project = dir / "demo.tpx";
  ResetProjectSettings(ProjectSettings);
  ResetIoState();
  ScriptedPrompts prompts({PromptAnswer::kNo});
  MemorySettingsStore settings;
  InstallMachineConfig(&prompts, nullptr, nullptr);
  {
    TMainForm form(&prompts, &settings);
    auto* edit = new TWatchEditDlg(prompts, &form);
    auto* search = new TSearchForm(&form);
    form.Dialogs().WatchEditDlg = edit;
    form.Dialogs().SearchForm = search;
    form.AskProjectFile = [&](TMainForm::FileAsk, const std::string&, const std::string& name) {
      return name;
    };
    form.OpenProject(project);
    ASSERT_NE(form.WatchWindow(), nullptr);
    form.WatchWindow()->List().Append("[10]", kDtDump, "3");
    form.WatchWindow()->List().Append("[BP-2]", kDtInteger, "");
    edit->History().AddHistory("[10]");
    search->SetHexaCodeEnabled(false);
    search->AddHistory("needle");
    form.Control("SaveProject1")->trigger();
    form.Control("FileCloseItem")->trigger();  // No: the saved file stays as it is
    ASSERT_EQ(form.WatchWindow(), nullptr);
    edit->History().AddHistory("other");
    search->AddHistory("other");

    form.OpenProject(project);
    ASSERT_NE(form.WatchWindow(), nullptr);
    const std::vector<TWatchRow>& rows = form.WatchWindow()->List().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Method, "[10]");
    EXPECT_EQ(rows[0].DumpBytes, "8");
    EXPECT_EQ(rows[1].Type, kDtInteger);
    EXPECT_EQ(edit->History().Items(), (std::deque<std::string>{"[10]"}));
    EXPECT_EQ(search->History().Items(), (std::deque<std::string>{"needle"}));
  }
  InstallMachineConfig(nullptr, nullptr, nullptr);
  IniFile saved(project);
  EXPECT_EQ(saved.ReadInteger("WATCH", "WATCH_DISPTYPE0", -1), 6);
  EXPECT_EQ(saved.ReadString("SEARCH_HISTORY", "ITEM0", ""), "needle");
}
