// Tokens of the statement trees (see TREES.md): one class character and a
// 32-bit value, read in prefix order from the tree file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arena.h"
#include "extended.h"
#include "input.h"

namespace gen86 {

// The longest name of the tree file and the longest word (debug names,
// pragma words, file names).
inline constexpr std::size_t kMaxNameLength = 254;
inline constexpr std::size_t kMaxWordLength = 1024;
// The longest inline assembler string.
inline constexpr std::size_t kMaxAsmLength = 254;

// An assembler name made from a tree-file name: digits give "Z<digits>"
// (a numbered static), anything else gets "_" appended; a leading '!'
// marks far data and is not part of the label.
struct TName {
  std::string label;
  bool far = false;
  bool numbered = false;
};
// Reads a name at the current position (fatal "bad .t file" when there is
// none or it is longer than kMaxNameLength).
TName read_t_name(TreeInput& in);
// A blank-delimited word after leading blanks; empty at the end of a line.
std::string ReadWord(TreeInput& in);
// A decimal number of at most 9 digits; false (nothing consumed) when no
// digit is next.
bool ReadDecimal(TreeInput& in, std::uint32_t* value);

// Token classes that are not plain characters of the file.
inline constexpr std::uint8_t kClassEnd = 0;         // end of input
inline constexpr std::uint8_t kClassNewline = '\n';  // end of the line (not consumed)

struct Token {
  std::uint8_t cls = kClassEnd;
  std::uint32_t value = 0;
  const char* text = nullptr;  // '"' strings and 'G'/'Z' names (arena)
  Extended constant;           // '$' floating literals
};

class TokenReader {
 public:
  TokenReader(TreeInput& in, Arena& arena) : in_(in), arena_(arena) {}

  Token Next();
  void PushBack(const Token& t) { pushback_.push_back(t); }
  bool HasPushback() const { return !pushback_.empty(); }
  void Reset() {
    pushback_.clear();
    lastClass_ = 0;
  }

 private:
  Token read_tree_token();
  TreeInput& in_;
  Arena& arena_;
  std::vector<Token> pushback_;
  std::uint8_t lastClass_ = 0;
};

}  // namespace gen86
