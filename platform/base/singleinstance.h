// One running copy per user of a program. The guard holds an exclusive
// flock on a per-user lock file: $XDG_RUNTIME_DIR/<name>.lock, or
// <temporary directory>/<name>-<uid>.lock when there is no runtime
// directory of our own ($TMPDIR when it is usable, else /tmp; directories
// from the environment count only when absolute and writable). The kernel drops the lock when the
// process ends, however it ends, so a crash leaves no stale lock behind. The file itself stays.
#pragma once
#include <string>

class SingleInstanceGuard {
 public:
  enum class State { kAcquired, kAlreadyRunning, kFailed };

  // `name` identifies the program ("corvium"); '/' in it becomes '_'.
  explicit SingleInstanceGuard(const std::string& name);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  State state() const { return state_; }
  bool acquired() const { return state_ == State::kAcquired; }
  int error() const { return error_; }  // errno when Failed
  const std::string& lockPath() const { return path_; }

  static std::string LockPathFor(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  State state_ = State::kFailed;
};
