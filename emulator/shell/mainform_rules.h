// The main window's decisions that need no window: what a key-matrix
// message does, and whether the program may quit now.
#pragma once
#include <cstdint>
#include <string>

// The key plug-in's message: wParam = KI << 8 | KO; lParam 1 press, 0
// release, negative a request (wParam 0 stop, 1 run).
struct KeyMatrixAction {
  enum Kind { Ignore, SetKey, Abort, StartRun };
  Kind kind = Ignore;
  int ki = 0, ko = 0, pressed = 0;  // SetKey: SetKeyMatrix(ki, ko, pressed)
};
// Key events count only while a command runs: the emulated keyboard is read
// by the running program. KI outside 1-8 or KO outside 1-12 (and not 255,
// a key on every output line) is dropped.
KeyMatrixAction DecideKeyMatrixMessage(bool isRunning, uint32_t wParam, intptr_t lParam);

inline constexpr const char* kQuitRefusedText = "Quit after closing projects";

// The close query of the main window.
enum class CloseDecision {
  Close,              // nothing open: quit
  ShutDownThenClose,  // project windows without a project file: shut the machine
                      // down (plug-ins closed, memory written back) and quit
  Refuse,             // a project file is open with its windows: kQuitRefusedText
  AbortFirst,         // a command is running: request an abort, quit after it returns
};
struct CloseOutcome {
  CloseDecision decision;
  bool emptyProjectFileName;  // a project file name without windows is dropped first
};
CloseOutcome DecideCloseQuery(bool isRunning, bool hasProjectWindows,
                              const std::string& projectFileName);
