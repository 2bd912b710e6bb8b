// The main window's decisions that need no window: which commands are
// enabled, what a key-matrix message does, and whether the program may quit.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The window's state as far as the menus and buttons follow it.
struct MenuState {
  bool open = false;           // the main window has at least one project window
  bool idle = true;            // no run command executes
  bool canStart = false;       // CheckParameters: a project could be started
  bool symbolsLoaded = false;  // a map file is loaded (SymbolFileName)
};

// When a control is enabled. A menu item is reachable only while its menu is
// enabled too, so most items need no rule of their own.
enum class EnableRule {
  kAlways,
  kNever,
  kIdle,
  kRunning,
  kOpen,
  kOpenIdle,
  kOpenIdleSymbols,
  kIdleOpenOrStartable,  // (open and idle) or (not open and CheckParameters)
  kNotOpenStartable,     // no project window and CheckParameters: Open All Windows
};
bool RuleHolds(EnableRule rule, const MenuState& state);

struct ControlRule {
  std::string_view control;  // the control's name: a menu, a command, a button
  EnableRule rule;
};
// Every control whose state is not simply "always", menus first in menu-bar
// order, then the commands, then the tool bars. A command shared by a menu
// item and a button has one row under its menu item's name, unless the
// button's state differs: then the button has a row of its own.
std::span<const ControlRule> ControlRules();
// The rule of one control; Always for a control without a row.
EnableRule RuleOf(std::string_view control);

// The key plug-in's message: wParam = KI << 8 | KO; lParam 1 press, 0
// release, negative a request (wParam 0 stop, 1 run).
struct KeyMatrixAction {
  enum Kind { kIgnore, kSetKey, kAbort, kStartRun };
  Kind kind = kIgnore;
  int ki = 0, ko = 0, pressed = 0;  // kSetKey: SetKeyMatrix(ki, ko, pressed)
};
// Key events count only while a command runs: the emulated keyboard is read
// by the running program. KI outside 1-8 or KO outside 1-12 (and not 255,
// a key on every output line) is dropped.
KeyMatrixAction DecideKeyMatrixMessage(bool isRunning, uint32_t wParam, intptr_t lParam);

inline constexpr const char* kQuitRefusedText = "Quit after closing projects";
// The hardware configuration needs the project directory first.
inline constexpr const char* kNoDirectoryText =
    "No Directory setting.\rSET BEFORE PROJECT CURRENT DIRECTORY!";

// The close query of the main window.
enum class CloseDecision {
  kClose,              // nothing open: quit
  kShutDownThenClose,  // project windows without a project file: shut the machine
                       // down (plug-ins closed, memory written back) and quit
  kRefuse,             // a project file is open with its windows: kQuitRefusedText
  kAbortFirst,         // a command is running: request an abort, quit after it returns
};
struct CloseOutcome {
  CloseDecision decision;
  bool emptyProjectFileName;  // a project file name without windows is dropped first
};
CloseOutcome DecideCloseQuery(bool isRunning, bool hasProjectWindows,
                              const std::string& projectFileName);
