// Dollar constructs, expanded in place in one line.
//
// The text is expanded left to right as a reader asks for its characters;
// each expansion takes the place of its construct and is scanned again, so
// macros may use macros. Every expansion is remembered with the stretch of
// text it produced: a macro met again inside its own stretch is defined
// recursively (which would otherwise never end).
#pragma once
#include <string>
#include <vector>

namespace buildx {

class Make;

class Expansion {
 public:
  Expansion(Make& make, std::string text, std::vector<std::string> outer = {}, int depth = 0);

  // The character at `i` once every construct up to `i` is expanded; -1
  // past the end.
  int At(size_t i);
  // The text from `from` on as written (constructs there not yet expanded).
  std::string Raw(size_t from) const {
    return from < buf_.size() ? buf_.substr(from) : std::string();
  }
  // Expands everything and returns the result.
  const std::string& All();

 private:
  struct Region {
    std::string key;  // macro name, or "$" and the character for automatic macros
    size_t end;
  };

  void Construct(size_t at);
  void Macro(size_t at, char open, char close);
  void MacroValue(size_t at, size_t len, const std::string& name);
  void Automatic(size_t at, char c);
  void Bracket(size_t at, char open, char close);
  void Replace(size_t at, size_t len, const std::string& with);
  void Substitute(size_t at, size_t len, const std::string& key, const std::string& with);
  bool Active(const std::string& key, size_t at) const;
  std::string Join(const std::vector<std::string>& items);

  Make& m_;
  std::string buf_;
  size_t resolved_ = 0;  // everything before this is final
  std::vector<Region> regions_;
  std::vector<std::string> outer_;  // keys being expanded by enclosing expansions
  int depth_;
  char separator_ = ' ';  // list separator, changed by $:c
  long steps_ = 0;
  int brackets_ = 0;  // $[ constructs open around the scan
};

}  // namespace buildx
