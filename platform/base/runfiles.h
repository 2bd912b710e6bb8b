// The files of one run of a command-line program, and how its outputs are
// written. Every program of the kit writes its outputs through this module:
//
// - Before any work the run names its inputs and its outputs. An output
//   that is one of the inputs (the same file by any path: "./", a symbolic
//   link, a hard link) is refused, and so are two outputs that one write
//   would reach as the same file. A directory given as an input is refused.
// - An output is written beside its final name and renamed over it at the
//   end (ReplacementFile), so that a failing run leaves a file that was
//   there before as it was.
// - What is not a regular file (a device, a FIFO, or a link to one) is never
//   unlinked or renamed over: it is written into, and left on failure.
// - "/dev/stdout" (and "-" where the program allows it) is the standard
//   output, written through the descriptor the program was given.
// - A write or close error on any output, the standard output included,
//   fails the run with a message "program: file: reason".
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/replacefile.h"

// The names and checks of one run. Messages name the program first.
class RunFiles {
 public:
  explicit RunFiles(std::string program) : program_(std::move(program)) {}

  // An input file of the run. Refused: a directory ("X: Is a directory"),
  // and a file that is one of the outputs named so far. A name that does
  // not exist passes: reading it is the program's to report.
  bool Input(const std::string& path);
  // An output of the run. Refused: one of the inputs, or a file that an
  // output named before would also write. Standard output and a device or
  // pipe may take several outputs; through "/dev/stdout" the shell's file
  // behind it is compared with the inputs too ("prog -o /dev/stdout x >>x").
  bool Output(const std::string& path);
  // Whether `path` names one of the inputs named so far (an existing file).
  bool IsInput(const std::string& path) const;

  // "program: file: reason" of the last refusal.
  const std::string& Error() const { return error_; }
  // The file and the reason of the last refusal, for a program whose
  // messages have a form of their own.
  const std::string& RefusedFile() const { return refusedFile_; }
  const std::string& Reason() const { return reason_; }
  enum class Refusal { kNone, kDirectory, kInput, kOutput };
  Refusal LastRefusal() const { return refusal_; }
  const std::string& Program() const { return program_; }

 private:
  struct Named {
    std::string name;
    bool exists = false;  // dev and ino are then the file's
    bool regular = false;
    bool directory = false;
    bool descriptor = false;  // a descriptor of this process (/dev/stdout)
    dev_t dev = 0;
    ino_t ino = 0;
    std::string target;  // where a new file would be made: absolute, links followed
  };
  static Named Identify(const std::string& path);
  static bool Same(const Named& a, const Named& b);
  bool Refuse(const std::string& path, Refusal why);

  std::string program_;
  std::vector<Named> inputs_;
  std::vector<Named> outputs_;
  std::string error_, refusedFile_, reason_;
  Refusal refusal_ = Refusal::kNone;
};

// One output of a run: the bytes go beside the final name and replace it
// on Commit; standard output, a device or a pipe is written in place.
class OutputFile {
 public:
  // `dashIsStdout`: the program's command line takes "-" for the standard
  // output.
  // `options`: the replacement's own (a temporary kept when the last rename
  // fails, for a program that names it to the user).
  OutputFile(std::string program, std::string path, bool dashIsStdout = false,
             ReplacementFile::Options options = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens where the bytes go. Nothing is created when it fails.
  bool Open();
  bool Write(std::string_view bytes);
  // Makes the output final: flushed and renamed over the old file (or the
  // device closed). On failure the old file is as it was.
  bool Commit();
  // Gives up: the old file stays as it was, the temporary goes.
  void Abandon() { file_.Abandon(); }
  bool IsOpen() const { return file_.Fd() >= 0; }
  int Fd() const { return file_.Fd(); }
  // The name as the user gave it.
  const std::string& Name() const { return name_; }
  // Whether the bytes go to this process's standard output.
  bool IsStandardOutput() const;
  // Whether the output is written in place (standard output, a device, a
  // pipe): nothing of it is ever removed.
  bool InPlace() const { return file_.InPlace(); }
  // After a Commit whose rename failed, with keepTemporaryOnFailedRename:
  // the complete temporary left on the disk.
  const std::string& KeptTemporary() const { return file_.KeptTemporary(); }
  // "program: file: reason" of the last failure.
  const std::string& Error() const { return error_; }

 private:
  bool Fail();

  std::string program_;
  std::string name_;
  std::string path_;  // what is opened: "-" read as /dev/stdout
  ReplacementFile file_;
  std::string error_;
};

// Open, Write and Commit in one step; `error` is the message on failure.
bool WriteOutputFile(const std::string& program, const std::string& path, std::string_view bytes,
                     std::string& error, bool dashIsStdout = false);

// The name of the standard output in messages.
inline constexpr const char* kStandardOutputName = "standard output";

// Flushes the standard output (C stdio and std::cout, which shares it) and
// says whether everything written to it arrived; on failure `error` is
// "program: standard output: reason". Programs call it before they exit.
bool FlushStandardOutput(const std::string& program, std::string& error);

// The exit status of a program that printed to the standard output: its
// own `status` when the output arrived, else `failure` (when `status` was
// 0) after the message on standard error.
int FinishStandardOutput(const std::string& program, int status, int failure = 1);
