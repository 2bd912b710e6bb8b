/*
 * Keeps a stdio file open between Open and Close and formats one short line per traced instruction
 * by hand, using a remembered halt flag to decide which lines carry a remark and which are
 * skipped.
 */
#include "core/tracelog.h"

#include <cstring>

#include "core/memcmd.h"
#include "emulator/texts.h"

bool TraceLog::Open(const std::string& path, const std::string& projectName,
                    const std::string& dateText) {
  // A log already open is closed first, so when fopen fails no log is open, not even the old one.
  Close();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  file_ = f;
  path_ = path;
  lastHalt_ = false;
  std::fprintf(file_, "Project %s / Logfile : Created Date %s\n", projectName.c_str(),
               dateText.c_str());
  return true;
}

void TraceLog::Close() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

void TraceLog::Flush() {
  if (file_) std::fflush(file_);
}

// Needs an open file, which WriteTraceLine tests. Halt flags 0, 1, 1, 0 give a plain line, an
// enter line, nothing and an exit line.
void TraceLog::Write(uint16_t cs, uint16_t ip, bool halt) {
  // Still halted: no line for the idle iterations.
  if (halt && lastHalt_) return;
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kEnter[] = " (enter Halt or OFF mode)\n";
  static constexpr char kExit[] = " (exit Halt or OFF mode)\n";
  char line[16 + sizeof kEnter];
  line[0] = '[';
  for (int i = 0; i < 4; ++i) line[1 + i] = kHex[(cs >> (12 - 4 * i)) & 15];
  line[5] = ':';
  for (int i = 0; i < 4; ++i) line[6 + i] = kHex[(ip >> (12 - 4 * i)) & 15];
  line[10] = ']';
  size_t n = 11;
  const char* end = halt ? kEnter : lastHalt_ ? kExit : "\n";
  const size_t len = std::strlen(end);
  std::memcpy(line + n, end, len);
  n += len;
  std::fwrite(line, 1, n, file_);
  lastHalt_ = halt;
}

std::string LogMenuCaption(const TraceLog& log) {
  if (!log.IsOpen()) return corvium::text::kOpenLogFile;
  return std::string(kCloseLogCaptionPrefix) + FileNameOnly(log.Path());
}
