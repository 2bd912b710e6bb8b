/*
 * Keeps a symbol's dependency list ordered and free of duplicates, changing list and set together
 * once the set exists, and maps exact names to the symbols it creates.
 */
#include "toolchain/make/symbols.h"

#include <algorithm>

namespace buildx {

void Symbol::AddDependency(Symbol* dep) {
  // A short list is searched; a long one (a generated "all:" of thousands)
  // keeps a set beside it so that appending stays linear.
  constexpr size_t kSetFrom = 16;
  if (depSet_) {
    if (!depSet_->insert(dep).second) return;
  } else {
    if (std::find(deps.begin(), deps.end(), dep) != deps.end()) return;
    // With 15 entries listed, the sixteenth builds the set, from the old entries plus the new one.
    if (deps.size() + 1 >= kSetFrom) {
      depSet_ = std::make_unique<std::unordered_set<Symbol*>>(deps.begin(), deps.end());
      depSet_->insert(dep);
    }
  }
  deps.push_back(dep);
}

void Symbol::SetFirstDependency(Symbol* dep) {
  auto it = std::find(deps.begin(), deps.end(), dep);
  if (it != deps.end()) {
    // Shifts only the entries before the found one: a, b, c with c given becomes c, a, b.
    std::rotate(deps.begin(), it, it + 1);
    return;
  }
  deps.insert(deps.begin(), dep);
  if (depSet_) depSet_->insert(dep);
}

uint32_t SymbolTable::Hash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) h = h * 129 + uint32_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return h;
}

Symbol* SymbolTable::Find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

Symbol* SymbolTable::Insert(const std::string& name) {
  storage_.push_back(std::make_unique<Symbol>());
  Symbol* s = storage_.back().get();
  s->name = name;
  index_[s->name] = s;
  return s;
}

}  // namespace buildx
