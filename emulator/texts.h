// The texts corvium (and corvium_headless) shows in more than one place,
// verbatim, once: the machine's configuration, the debugger and the shell's
// windows all take them from here. A menu entry's text is also the name its
// window looks the entry up by, so both uses come from the same constant.
#pragma once

namespace corvium::text {

// Messages.
inline constexpr const char* kIllegalAddress = "Illegal Address";
inline constexpr const char* kIllegalParameter = "Illegal Parameter";
inline constexpr const char* kInputDataError = "Input Data Error";
inline constexpr const char* kFailOpenFile = "Fail Open File : ";
inline constexpr const char* kFailCreateFile = "Fail Create File : ";
inline constexpr const char* kNoMatchWords = "No Match Word(s).";
inline constexpr const char* kBreakPointAbort = "BreakPoint Abort";

// Address dialogs' captions and labels.
inline constexpr const char* kJumpSelectedAddress = "Jump Selected Address";
inline constexpr const char* kBreakPointSetAddress = "BreakPoint Set Address (CurrentSeg=%.04x)";
inline constexpr const char* kPhysicalAddress = "Physical Address";
inline constexpr const char* kWriteIoPort = "Write I/O Port";
inline constexpr const char* kRegisterCurrentValue = "Register  Current Value = ";

// Window captions.
inline constexpr const char* kBreakPoints = "Break Points";
inline constexpr const char* kEmsBank = "Ems & Bank";

// The breakpoint entries of the disassembly and source windows' menus.
inline constexpr const char* kAddBreakpoint = "&Add Breakpoint";
inline constexpr const char* kDeleteBreakpoint = "&Delete Breakpoint";
inline constexpr const char* kToggleBreakpoint = "&Toggle Breakpoint";
inline constexpr const char* kLocalVariable = "&Local Variable";

// The break point list's menus.
inline constexpr const char* kAddProgramBreak = "&Add Program Break";
inline constexpr const char* kAddMemoryReadBreak = "Add Memory &Read Break";
inline constexpr const char* kAddMemoryWriteBreak = "Add Memory &Write Break";
inline constexpr const char* kAllDelete = "All &Delete";
inline constexpr const char* kAllEnable = "All &Enable";
inline constexpr const char* kAllDisable = "All Disable";
inline constexpr const char* kViewUnasm = "View &Unasm";
inline constexpr const char* kViewDump = "View &Dump";
inline constexpr const char* kViewSource = "View &Source";

// The public symbols' menu, and the main menu's entries it shares.
inline constexpr const char* kJumpUnasmView = "Jump &UnasmView";
inline constexpr const char* kJumpDumpView = "Jump &Dump View";
inline constexpr const char* kJumpSourceView = "Jump &Source View";
inline constexpr const char* kJumpAllView = "Jump &All View";
inline constexpr const char* kAddWatch = "&Add Watch";
inline constexpr const char* kOpenLogFile = "&Open Log File";

}  // namespace corvium::text
