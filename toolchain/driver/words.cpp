/*
 * Splits text into words by pulling one character at a time through two stages. CharSource expands
 * the '$' forms, and ReadConfigWords sees only its output and applies the rules for quotes,
 * comments and '&'. Characters travel as non-negative ints, which leaves -1 free to mark the end.
 */
#include "words.h"

#include <cctype>

namespace nvc86 {
namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The text with every '$' form replaced; the result is then split into
// words, so a variable's value may hold blanks, quotes and comments that
// act as if they had been written in the file.
class CharSource {
 public:
  // Both arguments are borrowed, so they must outlive the source.
  CharSource(std::string_view text, const Getenv& getenv) : text_(text), getenv_(getenv) {}

  // The next character, or -1 at the end.
  int Next() {
    while (true) {
      // A value is handed out before more text is read and is not scanned for '$' again, so
      // variables cannot expand recursively.
      if (pending_ < value_.size()) return static_cast<unsigned char>(value_[pending_++]);
      if (at_ >= text_.size()) return -1;
      char c = text_[at_++];
      if (c != '$') return static_cast<unsigned char>(c);
      if (at_ < text_.size() && text_[at_] == '$') {
        ++at_;
        return '$';
      }
      std::string name;
      if (at_ < text_.size() && text_[at_] == '{') {
        std::size_t close = text_.find('}', at_ + 1);
        // Only the '$' is returned; at_ stays on the brace, so "${open" comes through unchanged.
        if (close == std::string_view::npos) return '$';
        name = text_.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
      } else {
        std::size_t end = at_;
        while (end < text_.size() && IsNameChar(text_[end])) ++end;
        if (end == at_) return '$';
        name = text_.substr(at_, end - at_);
        at_ = end;
      }
      if (name.size() > kMaxVariableName) name.resize(kMaxVariableName);
      const char* v = getenv_(name);
      value_ = v ? v : "";
      pending_ = 0;
    }
  }

 private:
  std::string_view text_;
  const Getenv& getenv_;
  std::size_t at_ = 0;
  std::string value_;
  std::size_t pending_ = 0;
};

}  // namespace

WordList ReadConfigWords(std::string_view text, const Getenv& getenv, bool ampersand) {
  WordList list;
  CharSource src(text, getenv);
  std::string word;
  bool inWord = false;
  // The flag, not the length of the word, decides: '' yields an empty word, while a run of blanks
  // yields none.
  auto endWord = [&] {
    if (inWord) list.words.push_back(word);
    word.clear();
    inWord = false;
  };
  auto add = [&](int c) {
    inWord = true;
    if (word.size() < kMaxWordLength) word.push_back(static_cast<char>(c));
  };
  for (int c = src.Next(); c != -1; c = src.Next()) {
    if (c == '#') {
      while (c != -1 && c != '\n') c = src.Next();
      endWord();
    } else if (c == '"' || c == '\'') {
      inWord = true;
      // Takes the closing quote too, without ending the word, so x"y z"w is one word.
      for (int q = src.Next(); q != -1 && q != c; q = src.Next()) add(q);
    } else if (ampersand && c == '&') {
      endWord();
      // Must follow endWord, so that a word glued to the '&' is counted.
      list.restAt.push_back(list.words.size());
    } else if (std::isspace(c)) {
      endWord();
    } else {
      add(c);
    }
  }
  endWord();
  return list;
}

}  // namespace nvc86
