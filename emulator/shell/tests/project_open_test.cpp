// A project opened, saved and closed by the main window over the real
// hardware configuration, key and LCD plug-ins and memory manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/memconfig.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine_startup.h"
#include "mainform.h"
#include "memif.h"
#include "platform/base/inifile.h"
#include "platform/base/tests/tempdir.h"
#include "plugin_abi.h"
#include "shared_state.h"
#include "shell_debugger.h"
#include "source_form.h"
#include "ui_app.h"
#include "watch_forms.h"

// LeakSanitizer looks this hook up by its exact C name, hence extern "C" at global scope. The
// returned rule drops leaks whose allocation stack passes through libfontconfig, so that library's
// allocations do not fail the test run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace {

// Reads a whole file in binary mode. A file that cannot be opened gives an empty vector rather
// than an error, so callers check the size before indexing.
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
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a test opens the project.
  std::ofstream(dir / "boot.rom", std::ios::binary)
      .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
  // Built with an explicit length: 0x8000 zero bytes would be an empty text if passed as a C
  // string.
  WriteText(dir / "main.ram", std::string(0x8000, '\0'));
  WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
  // demo.tpx names lcd.cfg either way, so leaving the file out makes the project fail to load at
  // the display configuration.
  if (display) WriteText(dir / "lcd.cfg", kDisplay);
  // CLOCK=0 is below the accepted range on purpose: the open must hold it to 1, and the saved file
  // must then show 1. Chip files are given by bare name, with CurrentDir pointing at the temporary
  // directory.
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

  // ProjectSettings and the port state are globals shared by the tests in this program, so each
  // test starts by resetting them.
  ResetProjectSettings(ProjectSettings);
  ResetIoState();
  // Close: save first; then New Project: no save, and Close: no save.
  ScriptedPrompts prompts({PromptAnswer::Yes, PromptAnswer::No, PromptAnswer::No});
  MemorySettingsStore settings;
  InstallMachineConfig(&prompts, nullptr, nullptr);
  {
    TMainForm form(&prompts, &settings);
    std::vector<std::string> asked;
    // Stands in for the file dialog. An empty suggested name, as New Project passes, yields
    // new.tpx; otherwise the suggestion is accepted, so Save writes back to the open project's own
    // file.
    form.AskProjectFile = [&](TMainForm::FileAsk, const std::string& title,
                              const std::string& name) {
      asked.push_back(title + " @ " + name);
      return name.empty() ? dir / "new.tpx" : name;
    };
    form.OpenProject(project);
    // Stops the test here if the load failed, and prints the message boxes shown so far, which
    // tell why.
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
    // The Break Points window sets this pointer when it is built and clears it when destroyed, so
    // a non-null value also shows that the window is open.
    ASSERT_NE(DebuggerBreakList, nullptr);
    // Added before the save, so that it goes into the project file; its return after the second
    // open and the BREAKPOINT0 section both depend on that order.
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
    // New Project uses up two of the three answers, since the earlier Close took the first and
    // none is left at the check below, while the form still exists.
    form.Control("NewProject1")->trigger();
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(asked, std::vector<std::string>{"Set Creating New Project Filename @ "});
    EXPECT_EQ(ProjectSettings.ProjectFileName, dir / "new.tpx");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tpx")) << "New Project writes nothing";
    EXPECT_TRUE(MemConfig.Groups[0].empty());
    // Checked inside the block, before the form is destroyed, so that nothing its destruction
    // might ask is counted.
    EXPECT_EQ(prompts.unusedAnswers(), 0u);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>(3, "Save Current Project OK?"));
  }
  // Lets the configuration go only after the block above has destroyed the form, and while prompts
  // is still alive.
  InstallMachineConfig(nullptr, nullptr, nullptr);

  const std::vector<uint8_t> ram = Bytes(dir / "main.ram");
  // An assertion rather than an expectation, because the next check indexes the vector and a
  // missing file would have left it empty.
  ASSERT_EQ(ram.size(), 0x8000u);
  EXPECT_EQ(ram[0x10], 0x5A) << "memory written back to the chip image";
  EXPECT_EQ(Bytes(dir / "boot.rom"), rom);

  IniFile saved(project);
  EXPECT_EQ(saved.ReadString("GENERAL", "ProjectName", ""), "demo");
  EXPECT_EQ(saved.ReadString("GENERAL", "KeyConfig", ""), "keys.ini");
  EXPECT_EQ(saved.ReadString("GENERAL", "DispConfig", ""), "lcd.cfg");
  // The file was written with 0, so reading 1 shows that the section was rewritten from the
  // corrected settings and not merely left in place.
  EXPECT_EQ(saved.ReadInteger("GENERAL", "CLOCK", 0), 1);
  EXPECT_EQ(saved.ReadInteger("GENERAL", "LCDC_FREQ", 0), 60);
  EXPECT_EQ(saved.ReadString("CSGROUP0", "CHIPFILE0", ""), "main.ram");
  EXPECT_EQ(saved.ReadString("_INSIDE", "CHIPFILE0", ""), "boot.rom");
  // The default is a position no window would take, so getting it back can only mean that the key
  // is absent. Zero would not do, as it is a valid position.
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
  // The destructor body runs before the members are destroyed, so the configuration drops its
  // pointer to prompts while that object still exists. A form declared in an inner block is gone
  // by then as well.
  ~ScriptedShell() { InstallMachineConfig(nullptr, nullptr, nullptr); }
};

// A failed load undoes what it started: the next open holds each chip once.
TEST(ProjectOpen, FailedLoadLeavesNothingOpen) {
  App();
  TempDir dir;
  WriteProject(dir, false);
  const std::string project = dir / "demo.tpx";
  // The single answer is meant for the save question of the close at the end; the failed open is
  // expected to show two messages and no such question.
  ScriptedShell shell({PromptAnswer::No});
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
    // The key configuration is valid, so only the display file stops the load; a plug-in window
    // still present here would mean that the failure was not undone.
    EXPECT_EQ(keyGetPluginWindow(), PlgWindow(0)) << "the key plug-in closed again";
    EXPECT_FALSE(form.Control("FileCloseItem")->isEnabled());

    // Supplies the missing file, so the same project now loads in the same form.
    WriteText(dir / "lcd.cfg", kDisplay);
    form.OpenProject(project);
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    // A chip entry left over from the failed load would make this 2.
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
  ScriptedShell shell({PromptAnswer::No});
  ScriptedPrompts& prompts = shell.prompts;
  MemorySettingsStore& settings = shell.settings;
  {
    TMainForm form(&prompts, &settings);
    form.AskProjectFile = [](TMainForm::FileAsk, const std::string&, const std::string&) {
      return std::string();
    };
    ProjectSettings.CurrentDir = dir.path() + "/";
    ProjectSettings.KeyConfig = dir / "keys.ini";
    ProjectSettings.DispConfig = dir / "lcd.cfg";
    MachineSettings.UseBack = false;  // no background picture to load
    // The settings above are assigned straight to the globals, so the menu state is worked out
    // again by hand before the item is checked.
    form.UpdateMenuItems();
    ASSERT_TRUE(form.Control("OpenAllWindows1")->isEnabled());
    // A non-zero value beforehand, so that the 0 expected after the start proves a reset. CS:IP is
    // then FFFF:0000, the 8086 reset address, which is physical 0xFFFF * 16 + 0 = 0xFFFF0.
    CpuRegisters[rAX] = 0x1234;
    form.Control("OpenAllWindows1")->trigger();
    EXPECT_EQ(form.MdiArea()->subWindowList().size(), 9);
    EXPECT_EQ(CpuRegisters[rAX], 0);
    EXPECT_EQ(CpuRegisters[rCS], 0xFFFF);
    EXPECT_EQ(CpuRegisters[rIP], 0);
    EXPECT_NE(keyGetPluginWindow(), PlgWindow(0)) << "the key plug-in runs";
    EXPECT_FALSE(form.Control("OpenAllWindows1")->isEnabled());
    EXPECT_TRUE(form.FileCloseItemClick());
    EXPECT_TRUE(form.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(keyGetPluginWindow(), PlgWindow(0));
  }
  // ScriptedShell does not cover MachineSettings, so the flag is put back here for later tests.
  MachineSettings.UseBack = true;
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
  ScriptedPrompts prompts({PromptAnswer::No});
  MemorySettingsStore settings;
  InstallMachineConfig(&prompts, nullptr, nullptr);
  {
    TMainForm form(&prompts, &settings);
    // Both dialogs get the form as parent, which deletes them with it. The globals set below let
    // the project code reach their histories.
    auto* edit = new TWatchEditDlg(prompts, &form);
    auto* search = new TSearchForm(&form);
    WatchEditDlg = edit;
    SearchForm = search;
    form.AskProjectFile = [&](TMainForm::FileAsk, const std::string&, const std::string& name) {
      return name;
    };
    form.OpenProject(project);
    ASSERT_NE(WatchWindow(), nullptr);
    // Entered with 3 bytes but expected back as 8 after the reload.
    WatchWindow()->List().Append("[10]", dtDump, "3");
    WatchWindow()->List().Append("[BP-2]", dtInteger, "");
    edit->History().AddHistory("[10]");
    search->SetHexaCodeEnabled(false);
    search->AddHistory("needle");
    form.Control("SaveProject1")->trigger();
    form.Control("FileCloseItem")->trigger();  // No: the saved file stays as it is
    ASSERT_EQ(WatchWindow(), nullptr);
    // Added after the close, so the next open must replace the histories; if it only appended to
    // them, "other" would still be in the lists.
    edit->History().AddHistory("other");
    search->AddHistory("other");

    form.OpenProject(project);
    // The close destroyed the first watch window, so the pointer is fetched again rather than kept
    // across the two opens.
    ASSERT_NE(WatchWindow(), nullptr);
    const std::vector<TWatchRow>& rows = WatchWindow()->List().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Method, "[10]");
    EXPECT_EQ(rows[0].DumpBytes, "8");
    EXPECT_EQ(rows[1].Type, dtInteger);
    EXPECT_EQ(edit->History().Items(), (std::deque<std::string>{"[10]"}));
    EXPECT_EQ(search->History().Items(), (std::deque<std::string>{"needle"}));
    // Cleared before the form leaves the block and deletes the dialogs, so that the globals do not
    // dangle.
    WatchEditDlg = SearchForm = nullptr;
  }
  InstallMachineConfig(nullptr, nullptr, nullptr);
  IniFile saved(project);
  // The first row's type, dtDump, is stored as the number 6; -1 would mean that the key is
  // missing.
  EXPECT_EQ(saved.ReadInteger("WATCH", "WATCH_DISPTYPE0", -1), 6);
  EXPECT_EQ(saved.ReadString("SEARCH_HISTORY", "ITEM0", ""), "needle");
}
