// The symbol table: one entry per name, whether target, macro or both.
//
// A name's chain is h mod 1024 with h = h * 129 + the character folded to
// lower case. Names compare exactly, so names that differ only in case share
// a chain but stay distinct. Lookups go through an index of the exact names:
// 1024 chains of a 20,000-target tree are too long to walk on every lookup.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace buildx {

struct CommandLine {
  std::string text;         // the line after its TAB, with its line end
  const std::string* file;  // makefile it came from
  int line;
};

enum class SymbolKind { kNone, kRule, kDefaultRule, kMacro };

struct Symbol {
  std::string name;
  bool hasValue = false;  // a macro value is set (possibly empty)
  std::string value;      // kept unexpanded
  std::vector<Symbol*> deps;
  std::vector<CommandLine> commands;
  SymbolKind kind = SymbolKind::kNone;
  bool busy = false;           // being made; on MAKE: expanded in this line
  bool commandLine = false;    // macro given as NAME=value on the command line
  int64_t time = 0;            // file time in ns; 0 = not known yet
  int64_t prefetched = -1;     // file time read ahead (0: no file); -1 none
  uint32_t prefetchRound = 0;  // the command round `prefetched` was read in
  int32_t walkIndex = -1;      // place in the walk's read-ahead order; -1 none
  int definedBy = -1;          // last top-level read that defined it (for the dump)

  // Appends a dependency unless it is listed already.
  void AddDependency(Symbol* dep);
  // Puts `dep` first, moving it there when it is listed already.
  void SetFirstDependency(Symbol* dep);

 private:
  std::unique_ptr<std::unordered_set<Symbol*>> depSet_;  // built for long lists
};

class SymbolTable {
 public:
  static constexpr unsigned kChains = 1024;
  static uint32_t Hash(const std::string& name);
  static unsigned Chain(const std::string& name) { return Hash(name) % kChains; }

  Symbol* Find(const std::string& name) const;
  Symbol* Insert(const std::string& name);  // a new symbol; call after Find failed

 private:
  // Keys view the symbols' own names, which never change once inserted.
  std::unordered_map<std::string_view, Symbol*> index_;
  // Symbols are made in blocks (one allocation for many) and never move.
  static constexpr size_t kBlock = 256;
  std::vector<std::unique_ptr<Symbol[]>> blocks_;
  size_t usedInBlock_ = kBlock;
};

}  // namespace buildx
