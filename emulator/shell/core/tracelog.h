// The trace log: a text file the user chooses that gets a header line and
// then "[cccc:iiii]" for every instruction the run commands execute, with a
// remark where the processor enters or leaves its halt (or OFF) state and
// silence while it stays halted. Written in binary mode: lines end in LF.
//
// The run loop calls WriteTraceLine once per instruction; while the log is
// closed that is one inlined test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class TraceLog {
 public:
  TraceLog() = default;
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;
  ~TraceLog() { Close(); }

  // Creates (truncates) the file and writes the header with the project's
  // name and the opening date as the caller formatted it. False when the
  // file cannot be created; the log then stays closed.
  bool Open(const std::string& path, const std::string& projectName, const std::string& dateText);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Hands what is buffered to the system, so that the log reaches the last
  // stop even if the emulator goes down later.
  void Flush();

  void WriteTraceLine(uint16_t cs, uint16_t ip, uint8_t halt) {
    if (file_) Write(cs, ip, halt != 0);
  }

 private:
  void Write(uint16_t cs, uint16_t ip, bool halt);

  std::FILE* file_ = nullptr;
  std::string path_;
  bool lastHalt_ = false;
};

inline constexpr const char* kCloseLogCaptionPrefix = "&Close Log File";
inline constexpr const char* kCloseLogQuestion = "Close Current Logfile?";
inline constexpr const char* kFailCreateLogText = "Fail Create LogFile!";
inline constexpr const char* kLogDialogTitle = "Set creating log filename";
inline constexpr const char* kLogFilter = "Log Files(*.Log)";
// The menu item's caption: "&Open Log File", or "&Close Log File" followed
// by the open file's name without its directory.
std::string LogMenuCaption(const TraceLog& log);
