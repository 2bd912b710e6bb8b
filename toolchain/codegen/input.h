// The reader of the intermediate tree file: one character at a time over
// the whole file held in memory, with a position that a function body can
// go back to for its next generation pass. The end of the input is a value
// of its own (kEndOfInput), so a NUL byte in a damaged file is just a bad
// character. '\r' before '\n' (a file written on Windows) reads as a blank.
#pragma once

#include <cstddef>
#include <string>

namespace gen86 {

inline constexpr int kEndOfInput = -1;

// The front end writes one item or statement tree per line; its names,
// words and strings are at most about a kilobyte, and even a very deep
// expression tree stays far below this. A longer line is no tree file
// (endless input such as /dev/zero, or a line that never ends), so the
// reader stops there instead of holding the input until memory runs out.
inline constexpr std::size_t kMaxTreeLineLength = std::size_t{1} << 20;

enum class ReadStatus { kOk, kCantOpen, kLineTooLong };

// Reads the whole tree file at `path` into `out` (the pass goes back over
// a function body for every generation pass). A directory cannot be
// opened as a tree file; at a line longer than kMaxTreeLineLength the
// reading stops with that line's number in `badLine`.
ReadStatus ReadTreeFile(const std::string& path, std::string* out, std::size_t* badLine);

class TreeInput {
 public:
  explicit TreeInput(std::string text) : text_(std::move(text)) {}

  int Get() {
    if (pos_ >= text_.size()) return kEndOfInput;
    unsigned char c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') return ' ';
    if (c == '\n') ++newlines_;
    return c;
  }
  int Peek() const {
    if (pos_ >= text_.size()) return kEndOfInput;
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') return ' ';
    return c;
  }
  // Puts the last character read back (a newline uncounts its line).
  void Unget() {
    if (pos_ == 0) return;
    --pos_;
    if (text_[pos_] == '\n') --newlines_;
  }
  void SkipBlanks() {
    for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) Get();
  }
  // Skips the rest of the line, its newline included.
  void SkipLine() {
    for (int c = Get(); c != '\n' && c != kEndOfInput; c = Get()) {
    }
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

  struct Position {
    std::size_t pos;
    std::size_t newlines;
  };
  Position Tell() const { return {pos_, newlines_}; }
  void Seek(Position p) {
    pos_ = p.pos;
    newlines_ = p.newlines;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::size_t newlines_ = 0;
};

}  // namespace gen86
