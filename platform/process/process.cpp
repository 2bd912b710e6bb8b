#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.starts_with('/')) return name;
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// 0 when `path` is an executable regular file, else the errno that says why not.
int CheckExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

struct Pipe {
  int fd[2] = {-1, -1};
  bool Open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void Close(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    Close(0);
    Close(1);
  }
};

// Reads both pipes until the child has closed them; poll keeps a child that
// fills one pipe from blocking while we wait on the other.
void Drain(int outFd, std::string* out, int errFd, std::string* err) {
  struct pollfd fds[2];
  std::string* sinks[2] = {out, err};
  int n = 0;
  if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
  if (errFd >= 0) {
    sinks[n] = err;
    fds[n++] = {errFd, POLLIN, 0};
  }
  int open = n;
  char buf[8192];
  while (open > 0) {
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, size_t(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& workingDirectory, int* error) {
  int firstError = ENOENT;
  auto fail = [&] {
    if (error) *error = firstError;
    return std::string();
  };
  if (name.empty()) return fail();
  if (name.find('/') != std::string::npos) {
    std::string path = JoinPath(workingDirectory, name);
    int e = CheckExecutable(path);
    if (e == 0) return path;
    firstError = e;
    return fail();
  }
  const char* pathVar = std::getenv("PATH");
  std::string path = pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = JoinPath(dir.empty() ? "." : dir, name);
    candidate = JoinPath(workingDirectory, candidate);
    int e = CheckExecutable(candidate);
    if (e == 0) return candidate;
    if (e == EACCES) firstError = EACCES;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fail();
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.error = EINVAL;
    return result;
  }
  std::string program = FindProgram(argv[0], options.workingDirectory, &result.error);
  if (program.empty()) return result;
  // The child changes folder before exec, so a relative name must be made
  // to work from there: FindProgram already joined it to the folder, so
  // make it absolute against ours.
  if (!program.starts_with('/')) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) program = JoinPath(cwd, program);
  }

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const std::string& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  Pipe out, err;
  bool captureErr = options.captureError && !options.joinStderr;
  if ((options.captureOutput && !out.Open()) || (captureErr && !err.Open())) {
    result.error = errno;
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  if (captureErr) posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (options.joinStderr) posix_spawn_file_actions_adddup2(&actions, 1, 2);

  // The child starts with default signal handling and nothing blocked, even
  // when the caller ignores SIGPIPE or blocks signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::fflush(nullptr);  // our own buffered output comes before the child's
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(),
                       options.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.started = true;
  out.Close(1);
  err.Close(1);
  Drain(out.fd[0], &result.output, err.fd[0], &result.errorOutput);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = errno;
      result.signalled = true;  // lost track of the child: not a success
      result.exitCode = 128;
      return result;
    }
  }
  if (WIFSIGNALED(status)) {
    result.signalled = true;
    result.signal = WTERMSIG(status);
    result.exitCode = 128 + result.signal;
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

std::string ShellProgram() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && *comspec) {
    std::string found = FindProgram(comspec);
    // Found from our folder; a command line may run in another one, so a
    // relative name is made absolute here.
    if (!found.empty() && !found.starts_with('/')) {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) found = JoinPath(cwd, found);
    }
    if (!found.empty()) return found;
  }
  return "/bin/sh";
}

ProcessResult RunShell(const std::string& commandLine, const ProcessOptions& options) {
  return RunProcess({ShellProgram(), "-c", commandLine}, options);
}

}  // namespace platform
