// Every text buildx shows, in one place. Texts that name a file, macro or
// target are built by the functions below; the printf formats are used as
// they stand.
#pragma once
#include <string>

namespace buildx::msg {

// Fatal stops and counted errors ("make: ..." or "file line: ...").
inline constexpr char kBufferOverflow[] = "Buffer overflow";
inline constexpr char kTooBigMacro[] = "Too big macro";
inline constexpr char kFatalErrorDetected[] = "Fatal error detected";
inline constexpr char kNoMakefileFound[] = "No makefile found.";
inline constexpr char kMissingNewlineAtEof[] = "Missing newline at eof";
inline constexpr char kExtraWordAtEnd[] = "Extra word at end of line";
inline constexpr char kUnexpectedElse[] = "Missing ifn?def (unexpected else)";
inline constexpr char kUnexpectedEndif[] = "Missing ifn?def (unexpected endif)";
inline constexpr char kMissingEndif[] = "Missing endif";
inline constexpr char kCommandWithoutRule[] = "command line without rule";
inline constexpr char kMissingDelimiter[] = "missing delimiter after $:";
inline constexpr char kUnknownMacro[] = "unknown macro: $";
inline constexpr char kOutOfMemory[] = "make: out of memory\n";

inline std::string MissingOperand(const std::string& what) {
  return "Missing operand in " + what;
}
inline std::string DefinedRecursively(const std::string& name) {
  return "'" + name + "' is defined recursively";
}
inline std::string NotFound(char open, char close) {
  return std::string("$") + open + ": matching " + close + " not found";
}
inline std::string UsedOutsideCommand(const std::string& key) {
  return key + " used outside command line";
}
inline std::string UsedWithoutSource(const std::string& key) {
  return key + " used without source";
}
inline std::string CommandRedefined(const std::string& target) {
  return "command redefined for '" + target + "'";
}
// `near` is the token as TokenText shows it; `expected` may be null.
inline std::string SyntaxNear(const std::string& near, const char* expected) {
  std::string m = "Syntax error near " + near;
  if (expected) m += std::string(" (expected ") + expected + ")";
  return m;
}
inline std::string NestedTooDeeply(const std::string& file) {
  return file + ": includes nested too deeply";
}
inline std::string DependenciesTooDeep(const std::string& target) {
  return "dependencies nested too deeply at '" + target + "'";
}
inline std::string DontKnowHow(const std::string& target) {
  return "Don't know how to make " + target;
}
inline std::string NoTargetIn(const std::string& makefile) {
  return "No target in " + makefile;
}
// A file's own error: "name: reason".
inline std::string FileError(const std::string& file, const std::string& reason) {
  return file + ": " + reason;
}

// The usage text, one line each.
inline constexpr const char* kUsage[] = {
    "Make ver 2.0-SNAP-1025c",
    "Notebook Mate software development kit",
    "Usage: buildx [options] [MACRO=value] [targets...]",
    "options:",
    "\t-f FILE\tread make command from file 'FILE'",
    "\t-i\tignore return code",
    "\t-k\tmake targets as many as possible",
    "\t-n\tdo not execute; print what will be done",
    "\t-r\tdo not use makedef",
    "\t-s\tdo work silently",
    "\t-t\tonly update timestamps",
};

// printf formats of the run's reports.
inline constexpr char kPlacedMessage[] = "%s %d: %s\n";
inline constexpr char kMakeMessage[] = "make: %s\n";
inline constexpr char kFailedToMake[] = "make: Failed to make %s\n";
inline constexpr char kUpToDate[] = "%s is up to date.\n";
inline constexpr char kNoCommands[] = "%s no commands\n";
inline constexpr char kSearching[] = "searching %s...\n";
inline constexpr char kFound[] = "found\n";
inline constexpr char kTooLongCommand[] = "make: Too long command line:\n\t%s\n";
inline constexpr char kCommandError[] = "\a**** Error %d\n";
inline constexpr char kNotDeleted[] = "(Target '%s' not deleted)\n";
inline constexpr char kCdFailed[] = "make: %s: %s\n";

}  // namespace buildx::msg
