// Dollar constructs, expanded in place in one line.
//
// The text is expanded left to right as a reader asks for its characters;
// each expansion takes the place of its construct and is scanned again, so
// macros may use macros. Every expansion is remembered with the stretch of
// text it produced: a macro met again inside its own stretch is defined
// recursively (which would otherwise never end). The work is linear in the
// text produced: a chain of n macros costs n steps, not n * n.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

namespace buildx {

class Make;

class Expansion {
 public:
  // `parent` is the expansion whose computed macro name ($(A$(B))) this one
  // expands, `parentAt` where in the parent that name stands.
  Expansion(Make& make, std::string text, const Expansion* parent = nullptr, size_t parentAt = 0,
            int depth = 0);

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
  // The regions nest: each one pushed ends no later than those below it, so
  // they form a stack. An end is kept as its distance from the end of the
  // text, which a replacement before it does not change: only the few
  // regions that end inside a replaced stretch need their ends moved.
  struct Region {
    std::string key;  // macro name, or "$" and the character for automatic macros
    size_t tail;      // buf_.size() - the region's end
  };
  size_t End(const Region& r) const { return buf_.size() - r.tail; }
  void PushRegion(const std::string& key, size_t start, size_t end);
  void PopRegion();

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
  std::unordered_map<std::string, int> open_;  // how many regions each key has
  const Expansion* parent_;
  size_t parentAt_;
  int depth_;
  char separator_ = ' ';  // list separator, changed by $:c
  long steps_ = 0;
  int brackets_ = 0;  // $[ constructs open around the scan
};

}  // namespace buildx
