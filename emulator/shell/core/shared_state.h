// The process-wide state through which corvium's shell, machine model and
// debugger talk: the run flags, the project's file names and numbers, and
// the fixed tags of the project windows. Everything lives on the GUI thread;
// the run loops read the flags between instructions, so plain bytes do.
#pragma once
#include <cstdint>
#include <string>

// Set by the Abort command, by the key plug-in's stop request and by the
// source window; cleared at the start of every run command. The only way to
// stop a running command.
extern uint8_t AbortRequested;
// Set while a run, run-to-here, step or trace command executes; a second run
// command started meanwhile (from a pump inside the first) does nothing.
extern uint8_t IsRunning;

// The project's file names and numbers. Names are kept whole: a cut name
// would silently turn into the name of another file.
struct ProjectSettingsRecord {
  std::string ProjectName;      // "ProjectName" of the project file; trace-log header
  std::string CurrentDir;       // project directory; relative names resolve against it
  std::string KeyConfig;        // key map file handed to the key plug-in
  std::string ProjectFileName;  // empty while no project file has been chosen
  std::string DispConfig;       // display configuration file for the LCD plug-in
  std::string BackgroundFile;   // display background bitmap
  std::string SourceDir;        // C source base directory
  std::string SymbolFileName;   // the map file loaded, empty when none
  int32_t CLOCK = 10;           // processor clock setting (MHz)
  int32_t LCDC_FREQ = 70;       // LCD controller frame frequency (Hz)
  int32_t TABCOLUMNS = 4;       // source window tab width
};
extern ProjectSettingsRecord ProjectSettings;

// The state of having no project: every name empty, the numbers at their
// defaults. TMainForm::InitValiables calls it, then empties the status
// panels, sets the caption, unlatches the interrupt button and resets the
// configuration's symbol settings.
void ResetProjectSettings(ProjectSettingsRecord& settings);

// Fixed tags of the project windows: they select the placement keys in the
// project file and let the run commands recognise the source window.
enum WindowTag : int {
  kWtMainForm = 0,
  kWtUnasm = 1,
  kWtDump = 2,
  kWtRegs = 3,
  kWtStack = 4,
  kWtBreak = 5,
  kWtEmsBank = 6,
  kWtSymbol = 7,
  kWtSource = 8,
  kWtWatch = 9,
};
constexpr int kWindowTagCount = 10;
// "MAINFORM", "UNASM", ... "WATCH"; null for a tag outside 0-9.
const char* WindowKeyPrefix(int tag);
