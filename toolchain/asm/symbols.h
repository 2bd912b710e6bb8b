// The assembler's symbol table (512 buckets, newest first in each chain) and
// the segment, group, external and name records that persist across passes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tas86 {

// h = h * 257 + byte over the name, unsigned 32-bit. Used by the symbol table
// (bucket = h & 0x1FF) and the mnemonic table (h % 300).
constexpr uint32_t Hash257(std::string_view name) {
  uint32_t h = 0;
  for (unsigned char c : name) h = h * 257u + c;
  return h;
}

struct Segment;
struct Group;
struct External;

enum class SymState : uint8_t {
  kUndefined,
  kPublicUndef,  // declared public, not yet defined
  kLabel,
  kPublicLabel,
  kConstant,
  kExternal,
  kSegmentName,
  kGroupName,
  kRegister,  // built-in register or an equ of a register
  kKeyword,
};

struct Symbol {
  std::string name;
  SymState state = SymState::kUndefined;
  int32_t value = 0;  // offset, constant or register number
  Segment* seg = nullptr;
  Group* grp = nullptr;
  External* ext = nullptr;
  int token = 0;             // keyword token
  bool builtin = false;      // entered at start-up
  int definedPass = 0;       // the pass that last gave it a value
  bool provisional = false;  // value derived from names still undefined
  Symbol* next = nullptr;
};

class SymbolTable {
 public:
  static constexpr int kBuckets = 512;
  SymbolTable() { buckets_.fill(nullptr); }
  Symbol* Find(std::string_view name) const;
  // Finds the name or enters it, undefined, at the head of its bucket.
  Symbol* Intern(std::string_view name);
  // Bucket 0 to 511, each chain from its head: the order of PUBDEF.
  template <typename F>
  void ForEach(F f) const {
    for (Symbol* head : buckets_)
      for (Symbol* s = head; s; s = s->next) f(*s);
  }

 private:
  std::array<Symbol*, kBuckets> buckets_;
  std::deque<Symbol> store_;
  // Lookup only: the chains above keep the order, this finds a name without
  // walking a chain of a large module.
  std::unordered_map<std::string_view, Symbol*> index_;
};

// Every segment, class and group name once, after the empty name (index 1).
class NameList {
 public:
  NameList() { names_.emplace_back(); }
  int Index(std::string_view name);
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

struct Group {
  int index = 0;
  int nameIndex = 0;
  Symbol* sym = nullptr;
};

struct Segment {
  int index = 0;
  int nameIndex = 0;
  int classIndex = 0;  // 0: class not yet set
  bool acbpSet = false;
  uint8_t acbp = 0;
  Group* group = nullptr;
  int assumeReg = 0;              // 17 es, 18 cs, 19 ss, 20 ds
  uint32_t offset = 0;            // location counter of this pass
  uint32_t size = 0;              // size at the end of the previous pass
  bool overflowReported = false;  // "segment exceeds 64k" said in this pass
  Symbol* sym = nullptr;
};

struct External {
  int index = 0;
  Symbol* sym = nullptr;
};

}  // namespace tas86
