// What buildx needs from the system, behind one small interface so that the
// makefile reader can be run on text alone (tests, fuzzing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace buildx {

class Host {
 public:
  // A makefile line (between two line ends) longer than the 16 KB expansion
  // area could never be expanded, so no makefile that works has one; reading
  // stops there, and endless input (/dev/zero, a line that never ends)
  // cannot take all memory.
  static constexpr size_t kMaxLineBytes = 16384;

  virtual ~Host() = default;

  // The environment variable, or nullptr when it is not set.
  virtual const char* GetEnv(const std::string& name) = 0;
  // Whole contents of a file ("-" = standard input). On failure false, with
  // the system's error text in `error` ("Buffer overflow" for a line past
  // kMaxLineBytes).
  virtual bool ReadFile(const std::string& name, std::string& text, std::string& error) = 0;
  virtual bool FileExists(const std::string& name) = 0;
  // Modification time in ns, or 0 when the file does not exist.
  virtual int64_t FileTime(const std::string& name) = 0;
  virtual int64_t Now() = 0;
  // Sets the file's times to `time`, creating it (read-write for all) when missing.
  virtual bool Touch(const std::string& name, int64_t time, std::string& error) = 0;
  // Writes "make.i" in the current folder. The file is created exclusively:
  // an existing make.i that this run did not write is left alone and the
  // write fails.
  virtual bool WriteMakeI(const std::string& text, std::string& error) = 0;
  // Removes a make.i this run wrote.
  virtual void RemoveMakeI() = 0;
};

// The real system.
class SystemHost : public Host {
 public:
  ~SystemHost() override;
  const char* GetEnv(const std::string& name) override;
  bool ReadFile(const std::string& name, std::string& text, std::string& error) override;
  bool FileExists(const std::string& name) override;
  int64_t FileTime(const std::string& name) override;
  int64_t Now() override;
  bool Touch(const std::string& name, int64_t time, std::string& error) override;
  bool WriteMakeI(const std::string& text, std::string& error) override;
  void RemoveMakeI() override;

 private:
  bool ownMakeI_ = false;
};

// Files, environment and clock held in memory: for tests and fuzzing.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> env;
  int64_t now = 1;
  std::string makeI;  // the last text written to make.i

  const char* GetEnv(const std::string& name) override;
  bool ReadFile(const std::string& name, std::string& text, std::string& error) override;
  bool FileExists(const std::string& name) override { return files.count(name) != 0; }
  int64_t FileTime(const std::string& name) override { return FileExists(name) ? 1 : 0; }
  int64_t Now() override { return now; }
  bool Touch(const std::string& name, int64_t time, std::string& error) override;
  bool WriteMakeI(const std::string& text, std::string& error) override;
  void RemoveMakeI() override {}
};

}  // namespace buildx
