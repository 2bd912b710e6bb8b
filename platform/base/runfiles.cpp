/*
 * Checks the files of a run against each other, then writes outputs and reports their errors.
 * RunFiles turns each name into an identity and compares a new input with the outputs so far, and
 * a new output with both lists, so inputs and outputs may be named in either order. OutputFile
 * wraps ReplacementFile and turns errno into a message. The last functions flush standard output
 * and fold its failure into the exit status.
 */
#include "platform/base/runfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

constexpr const char* kOverwritesInput = "output would overwrite an input";
constexpr const char* kOverwritesOutput = "output would overwrite another output";

}  // namespace

RunFiles::Named RunFiles::Identify(const std::string& path) {
  Named n;
  n.name = path;
  struct stat st;
  const int fd = DescriptorNamedBy(path);
  n.descriptor = fd >= 0;
  // A descriptor name is looked up through the descriptor itself. With "prog /dev/stdout >> log"
  // this yields the device and inode of log, which Output can then match against the inputs.
  if (fd >= 0 ? fstat(fd, &st) == 0 : stat(path.c_str(), &st) == 0) {
    n.exists = true;
    n.regular = S_ISREG(st.st_mode);
    n.directory = S_ISDIR(st.st_mode);
    n.dev = st.st_dev;
    n.ino = st.st_ino;
    return n;
  }
  // A new name, or a link to one: the file would be made at the end of the
  // chain of links, and two spellings of that place are one file.
  std::error_code ec;
  // Both steps are needed: absolute ties a relative name to the current directory, and
  // weakly_canonical resolves links in the directories that exist while accepting a missing tail.
  // "new.txt" and "./new.txt" thus give one target. If either step fails, the name as given is
  // compared.
  std::filesystem::path target = std::filesystem::absolute(ReplacedFileOf(path), ec);
  if (!ec) target = std::filesystem::weakly_canonical(target, ec);
  n.target = ec ? path : target.lexically_normal().string();
  return n;
}

// Existing files match by device and inode, which also catches hard links; names not yet there
// match by resolved target. An existing file never equals a missing one.
bool RunFiles::Same(const Named& a, const Named& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.target == b.target;
}

bool RunFiles::Refuse(const std::string& path, Refusal why) {
  const std::string reason = why == Refusal::kDirectory ? std::strerror(EISDIR)
                             : why == Refusal::kInput   ? kOverwritesInput
                                                        : kOverwritesOutput;
  // The refusal fields hold the latest refusal and are not cleared by a later call that passes.
  refusal_ = why;
  error_ = program_ + ": " + path + ": " + reason;
  refusedFile_ = path;
  reason_ = reason;
  return false;
}

bool RunFiles::Input(const std::string& path) {
  Named in = Identify(path);
  if (in.directory) return Refuse(path, Refusal::kDirectory);
  // A missing input is not recorded, so later outputs are not compared with it.
  if (!in.exists) return true;
  if (in.regular) {
    // The refusal names the output, not the input being added, since the output is the file that
    // would do the overwriting.
    for (const Named& out : outputs_)
      if (Same(in, out)) return Refuse(out.name, Refusal::kInput);
  }
  inputs_.push_back(std::move(in));
  return true;
}

bool RunFiles::Output(const std::string& path) {
  Named out = Identify(path);
  if (out.directory) return Refuse(path, Refusal::kDirectory);
  // A device or a pipe is written in place and may well take several
  // outputs, and be read as well (/dev/null).
  if (out.exists && !out.regular) return outputs_.push_back(std::move(out)), true;
  for (const Named& in : inputs_)
    if (Same(in, out)) return Refuse(path, Refusal::kInput);
  for (const Named& other : outputs_) {
    // One descriptor of the caller's may take several outputs in turn.
    if (out.descriptor && other.descriptor) continue;
    if (Same(other, out)) return Refuse(path, Refusal::kOutput);
  }
  outputs_.push_back(std::move(out));
  return true;
}

bool RunFiles::IsInput(const std::string& path) const {
  const Named n = Identify(path);
  if (!n.exists) return false;
  for (const Named& in : inputs_)
    if (Same(in, n)) return true;
  return false;
}

OutputFile::OutputFile(std::string program, std::string path, bool dashIsStdout,
                       ReplacementFile::Options options)
    : program_(std::move(program)), name_(std::move(path)), file_(options) {
  // Only path_ is translated; name_ keeps "-" for messages and Name().
  path_ = dashIsStdout && name_ == "-" ? std::string("/dev/stdout") : name_;
}

bool OutputFile::Fail() {
  // errno is saved first because building the message may change it, and is put back so the caller
  // can still read it.
  const int err = errno;
  error_ = program_ + ": " + (IsStandardOutput() && name_ == "-" ? kStandardOutputName : name_) +
           ": " + std::strerror(err);
  errno = err;
  return false;
}

bool OutputFile::Open() {
  return file_.Open(path_) || Fail();
}

bool OutputFile::Write(std::string_view bytes) {
  return file_.Write(bytes) || Fail();
}

bool OutputFile::Commit() {
  return file_.Commit() || Fail();
}

bool OutputFile::IsStandardOutput() const {
  // Compares descriptor numbers, so "/dev/fd/3" is not counted even if it is a duplicate of
  // descriptor 1.
  return DescriptorNamedBy(path_) == STDOUT_FILENO;
}

bool WriteOutputFile(const std::string& program, const std::string& path, std::string_view bytes,
                     std::string& error, bool dashIsStdout) {
  OutputFile out(program, path, dashIsStdout);
  // When a step fails, the rest are skipped, and the destructor of out abandons the replacement
  // and removes any temporary still pending.
  if (out.Open() && out.Write(bytes) && out.Commit()) return true;
  error = out.Error();
  return false;
}

bool FlushStandardOutput(const std::string& program, std::string& error) {
  // A write that failed earlier left its reason in errno, unless something
  // else failed since; the flush's own failure says it best.
  const int earlier = errno;
  // Cleared so that a non-zero value afterwards comes from the flushes below, not from older work.
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  int err = errno;
  // All three tests matter: a flush can succeed with nothing left to write while the error state
  // of stdout or std::cout still records an earlier loss.
  if (flushed && !std::ferror(stdout) && std::cout.good()) return true;
  // The reason is chosen in order: the flush's own errno, the value on entry, then EIO so that the
  // message always has a reason.
  if (err == 0) err = earlier != 0 ? earlier : EIO;
  error = program + ": " + kStandardOutputName + ": " + std::strerror(err);
  return false;
}

int FinishStandardOutput(const std::string& program, int status, int failure) {
  std::string error;
  if (FlushStandardOutput(program, error)) return status;
  std::fprintf(stderr, "%s\n", error.c_str());
  // A failure the program already has wins: status 2 stays 2, while 0 becomes failure.
  return status != 0 ? status : failure;
}
