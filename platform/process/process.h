// Starting child programs and waiting for them.
//
// Programs are found along PATH (or taken as given when the name holds a
// '/'), started with posix_spawn and waited for. The command shell is the
// program named by COMSPEC when that is set and can be found, else /bin/sh;
// it gets "-c" and the command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
  // Folder the child starts in; empty keeps the caller's current folder.
  // Relative program names are looked up from here too.
  std::string workingDirectory;
  // The child's standard error goes wherever its standard output goes
  // (into `output` when that is captured).
  bool joinStderr = false;
  // Collect the child's standard output in ProcessResult::output instead of
  // passing the caller's on.
  bool captureOutput = false;
  // Collect the child's standard error in ProcessResult::errorOutput
  // (ignored with joinStderr).
  bool captureError = false;
  // The child's environment as NAME=value texts; unset: the caller's.
  std::optional<std::vector<std::string>> environment;
};

struct ProcessResult {
  bool started = false;  // false: the program could not be run at all
  int error = 0;         // errno of the failed start
  bool signalled = false;
  int signal = 0;
  // The child's exit code; 128 + the signal number when a signal ended it.
  int exitCode = 0;
  std::string output;
  std::string errorOutput;

  bool Succeeded() const { return started && !signalled && exitCode == 0; }
};

// The full name of an executable regular file: `name` itself when it holds a
// '/' (relative to `workingDirectory` when not absolute), else the first match
// in the PATH folders (an empty entry meaning the working folder). Empty when
// none is found; `error` (optional) then holds ENOENT or EACCES.
std::string FindProgram(const std::string& name, const std::string& workingDirectory = "",
                        int* error = nullptr);

// Runs argv[0] (searched as FindProgram does) with the arguments argv[1...]
// and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The command shell: COMSPEC when set and found (made absolute, so that it
// names the same program from any folder), else /bin/sh.
std::string ShellProgram();

// Runs a command line through the command shell.
ProcessResult RunShell(const std::string& commandLine, const ProcessOptions& options = {});

}  // namespace platform
