// Running one command line: split at ';' outside quotes, each piece started
// directly, through the command shell, or handled here ("cd").
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/process/process.h"
#include "toolchain/make/make.h"
#include "toolchain/make/messages.h"

namespace buildx {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> SplitPieces(const std::string& line) {
  std::vector<std::string> pieces(1);
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
  }
  return pieces;
}

// Words for a program started directly: blanks and TABs separate, single and
// double quotes group and are removed; a backslash is an ordinary character
// (folder names may hold it).
std::vector<std::string> SplitWords(const std::string& piece) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : piece) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (IsBlank(c)) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Pieces that need what only a shell does (file name patterns, variables,
// command substitution, the home folder) go to the shell, or "rm *.obj"
// would reach rm unexpanded.
bool NeedsShell(const std::string& piece) {
  return piece.find_first_of("*?[~$`\n") != std::string::npos;
}

std::string JoinFolder(const std::string& base, const std::string& dir) {
  if (base.empty() || dir.starts_with('/')) return dir;
  return base.ends_with('/') ? base + dir : base + "/" + dir;
}

}  // namespace

int Make::ExecuteLine(const std::string& line) {
  // The folder that internal "cd" pieces move to; the children are started
  // there and buildx's own current folder never changes.
  std::string folder;
  platform::ProcessOptions options;
  auto finish = [&](const platform::ProcessResult& r) {
    if (!r.started) {
      lastError_ = r.error;
      return -1;
    }
    return r.exitCode << 8;
  };

  if (line.starts_with('+')) return finish(platform::RunShell(line.substr(1), options));
  const char* os = host_.GetEnv("OS");
  bool shell = os && std::strcmp(os, "WindowsNT") == 0;
  bool internalCd = true;
  int status = 0;
  for (std::string piece : SplitPieces(line)) {
    size_t b = 0;
    while (b < piece.size() && IsBlank(piece[b])) ++b;
    piece.erase(0, b);
    if (piece.empty()) continue;
    if (piece[0] == '+') {
      piece.erase(0, 1);
      shell = true;
    }
    if (piece.find_first_of("&<>|") != std::string::npos) shell = true;
    if (piece.find('&') != std::string::npos) internalCd = false;
    std::vector<std::string> words = SplitWords(piece);
    if (words.empty()) continue;

    if (internalCd && words[0] == "cd") {
      if (words.size() < 2) {
        status = 0;
        continue;
      }
      std::string target = JoinFolder(folder, words[1]);
      struct stat st;
      int e = 0;
      if (stat(target.c_str(), &st) != 0) {
        e = errno;
      } else if (!S_ISDIR(st.st_mode)) {
        e = ENOTDIR;
      } else if (access(target.c_str(), X_OK) != 0) {
        e = errno;
      }
      if (e != 0) {
        std::fprintf(err_, msg::kCdFailed, words[1].c_str(), std::strerror(e));
        return 1 << 8;
      }
      folder = target;
      options.workingDirectory = folder;
      status = 0;
      continue;
    }

    platform::ProcessResult r;
    if (shell || NeedsShell(piece)) {
      r = platform::RunShell(piece, options);
    } else {
      r = platform::RunProcess(words, options);
      if (!r.started) r = platform::RunShell(piece, options);
    }
    status = finish(r);
    if (status == -1) return -1;
  }
  return status;
}

}  // namespace buildx
