/*
 * Enters each name once and finds it again: symbols stay in place in a deque, chained by bucket
 * and indexed by their own names.
 */
#include "symbols.h"

namespace tas86 {

Symbol* SymbolTable::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

Symbol* SymbolTable::Intern(std::string_view name) {
  if (Symbol* s = Find(name)) return s;
  Symbol& s = store_.emplace_back();
  s.name = std::string(name);
  Symbol*& head = buckets_[Hash257(name) & 0x1FF];
  s.next = head;
  head = &s;
  index_.emplace(s.name, &s);  // the deque never moves its elements
  return &s;
}

int NameList::Index(std::string_view name) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i) + 1;
  names_.emplace_back(name);
  // Indices start at 1 and never change, since names are only appended.
  return static_cast<int>(names_.size());
}

}  // namespace tas86
