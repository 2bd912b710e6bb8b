// nvc86, the compiler driver: sorts its arguments into the command lines of
// the passes, runs the passes of every source as child programs and links
// the objects.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "words.h"

namespace nvc86 {

// What the driver needs of its surroundings; tests replace the pieces.
struct Host {
  Getenv getenv;
  // Runs a pass: `argv[0]` is the program as tried first (the -X directory
  // plus its name), `name` its bare name for the PATH search that follows
  // when that is not found. Returns the exit status, 128 + the signal for a
  // killed pass, or -1 with errno set when it could not be started.
  std::function<int(const std::vector<std::string>& argv, const std::string& name)> run;
  // The same, with the pass's output collected into `output` instead of
  // passed on; may be empty, then `run` is used.
  std::function<int(const std::vector<std::string>& argv, const std::string& name,
                    std::string& output)>
      runCaptured;
  std::ostream* err = nullptr;
  unsigned processId = 0;
};

// The host of the real program: the environment, child processes with their
// standard error joined to standard output, std::cerr.
Host SystemHost();

// Runs the driver over its command-line arguments (without the program
// name); returns the exit status.
int DriverMain(const std::vector<std::string>& args, const Host& host);

}  // namespace nvc86
