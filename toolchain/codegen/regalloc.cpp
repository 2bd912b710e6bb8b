#include "regalloc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>

#include "diag.h"

namespace gen86 {

namespace {

// A set of variable indices. Functions have rarely more than a few
// hundred variables: sets of up to 256 are held in place, with no
// allocation. A larger set has its words on the heap, or in a block
// shared by many sets that outlives them (the liveness keeps two sets per
// entry of the code list, all in one block).
class VarSet {
 public:
  explicit VarSet(std::size_t n = 0) : size_((n + 63) / 64) {
    if (size_ > kInPlace) {
      heap_.assign(size_, 0);
      outside_ = heap_.data();
    }
  }
  // The words a set of `n` takes outside itself.
  static std::size_t OutsideWords(std::size_t n) {
    const std::size_t words = (n + 63) / 64;
    return words > kInPlace ? words : 0;
  }
  // A set of `n` whose words are the OutsideWords(n) at `block` (not
  // cleared: the set is assigned before it is read).
  VarSet(std::size_t n, std::uint64_t* block) : size_((n + 63) / 64) {
    if (size_ > kInPlace) outside_ = block;
  }
  VarSet(const VarSet& o) : size_(o.size_), inPlace_(o.inPlace_) {
    if (size_ > kInPlace) {
      heap_.assign(o.outside_, o.outside_ + size_);
      outside_ = heap_.data();
    }
  }
  VarSet(VarSet&& o) noexcept
      : size_(o.size_), inPlace_(o.inPlace_), heap_(std::move(o.heap_)), outside_(o.outside_) {
    o.size_ = 0;
    o.outside_ = nullptr;
  }
  // A set of the same size keeps its words where they are.
  VarSet& operator=(const VarSet& o) {
    if (this == &o) return *this;
    if (size_ == o.size_) {
      std::copy(o.Words(), o.Words() + size_, Words());
      return *this;
    }
    return *this = VarSet(o);
  }
  VarSet& operator=(VarSet&& o) noexcept {
    if (this == &o) return *this;
    size_ = o.size_;
    inPlace_ = o.inPlace_;
    heap_ = std::move(o.heap_);
    outside_ = o.outside_;
    o.size_ = 0;
    o.outside_ = nullptr;
    return *this;
  }
  void Add(int i) { Words()[i >> 6] |= 1ull << (i & 63); }
  void Remove(int i) { Words()[i >> 6] &= ~(1ull << (i & 63)); }
  bool Has(int i) const { return (Words()[i >> 6] >> (i & 63)) & 1; }
  // this |= other; true when something was added.
  bool Union(const VarSet& o) {
    std::uint64_t* w = Words();
    const std::uint64_t* ow = o.Words();
    bool changed = false;
    for (std::size_t k = 0; k < size_; ++k) {
      std::uint64_t v = w[k] | ow[k];
      changed |= v != w[k];
      w[k] = v;
    }
    return changed;
  }
  bool Intersects(const VarSet& o) const {
    const std::uint64_t *w = Words(), *ow = o.Words();
    for (std::size_t k = 0; k < size_; ++k)
      if (w[k] & ow[k]) return true;
    return false;
  }
  template <typename F>
  void ForEach(F f) const {
    const std::uint64_t* w = Words();
    for (std::size_t k = 0; k < size_; ++k)
      for (std::uint64_t v = w[k]; v; v &= v - 1) f(static_cast<int>(k * 64 + std::countr_zero(v)));
  }
  bool operator==(const VarSet& o) const {
    return size_ == o.size_ && std::equal(Words(), Words() + size_, o.Words());
  }

 private:
  static constexpr std::size_t kInPlace = 4;  // words
  std::uint64_t* Words() { return size_ > kInPlace ? outside_ : inPlace_.data(); }
  const std::uint64_t* Words() const { return size_ > kInPlace ? outside_ : inPlace_.data(); }

  std::size_t size_;
  std::array<std::uint64_t, kInPlace> inPlace_{};
  std::vector<std::uint64_t> heap_;   // the words of a set of its own
  std::uint64_t* outside_ = nullptr;  // heap_ or a shared block
};

bool Defines(const Mark& m) {
  return m.kind == MarkKind::kDef || m.kind == MarkKind::kUseDef || m.kind == MarkKind::kCopy;
}
int DefinedVar(const Mark& m) {
  return m.kind == MarkKind::kCopy ? m.b : m.a;
}
bool Uses(const Mark& m) {
  return m.kind == MarkKind::kUse || m.kind == MarkKind::kUseDef || m.kind == MarkKind::kCopy;
}
bool IsRefMark(const Mark& m) {
  return m.kind != MarkKind::kStackAdjust;
}
// Calls `f` with every variable the entry names.
template <typename F>
void ForEachRef(const CodeEntry& e, F f) {
  for (const Mark& m : e.marks) {
    if (!IsRefMark(m)) continue;
    f(m.a);
    if (m.kind == MarkKind::kCopy) f(m.b);
  }
}

const char kPushText[] = "\tpush\t";
const char kPopText[] = "\tpop\t";

// ------------------------------------------------------------- the flow

constexpr unsigned char kPushCode = 0x92, kPopCode = 0x93;
constexpr char kMovCode = '\x89';

struct Flow {
  std::vector<int> layout;              // block indices in text order
  std::vector<int> position;            // per block: its place in `layout`
  std::vector<std::vector<int>> succ;   // per block: references and fall-through
  std::vector<std::vector<int>> preds;  // per block
  std::vector<int> tag;                 // per layout position: its region tag
};

// Region tags: for the cut after each block of the layout, the jumps that
// cross it backwards (into blocks up to this one from later ones) and
// forwards (from blocks up to this one to later ones). Blocks with the
// same pair stand at the same control-flow nesting: no jump enters or
// leaves the stretch between them.
Flow MakeFlow(const Coke& coke) {
  const std::vector<Block>& blocks = coke.blocks();
  Flow f;
  f.layout = coke.layout();
  f.position.assign(blocks.size(), static_cast<int>(blocks.size()) + 1);
  for (std::size_t p = 0; p < f.layout.size(); ++p) f.position[f.layout[p]] = static_cast<int>(p);
  f.succ.resize(blocks.size());
  f.preds.resize(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    f.succ[b] = blocks[b].successors;
    if (blocks[b].fallThrough >= 0) f.succ[b].push_back(blocks[b].fallThrough);
    for (int s : f.succ[b]) f.preds[s].push_back(static_cast<int>(b));
  }
  // A jump crosses the cuts from the lower of its two positions up to
  // (not including) the higher one: the sets change only at the cuts
  // where a jump starts or stops crossing, and between those the tag
  // stays. A jump is held as (block, index among its successors), the
  // order in which the cut lists name them.
  const int cuts = static_cast<int>(f.layout.size());
  std::vector<std::vector<std::pair<int, int>>> enter(cuts), leave(cuts);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t j = 0; j < blocks[b].successors.size(); ++j) {
      const int from = f.position[b], to = f.position[blocks[b].successors[j]];
      const int low = std::min(from, to), high = std::max(from, to);
      if (low == high || low >= cuts) continue;
      enter[low].push_back({static_cast<int>(b), static_cast<int>(j)});
      if (high < cuts) leave[high].push_back({static_cast<int>(b), static_cast<int>(j)});
    }
  std::set<std::pair<int, int>> back, forward;  // the jumps crossing the cut
  auto crossing = [&](const std::pair<int, int>& jump) -> std::set<std::pair<int, int>>& {
    const auto [b, j] = jump;
    return f.position[blocks[b].successors[j]] < f.position[b] ? back : forward;
  };
  auto named = [&](const std::set<std::pair<int, int>>& set) {
    std::vector<std::pair<int, int>> list;
    list.reserve(set.size());
    for (auto [b, j] : set) list.push_back({b, blocks[b].successors[j]});
    return list;
  };
  std::map<std::pair<std::vector<std::pair<int, int>>, std::vector<std::pair<int, int>>>, int> ids;
  int tag = -1;
  for (int p = 0; p < cuts; ++p) {
    for (const auto& jump : leave[p]) crossing(jump).erase(jump);
    for (const auto& jump : enter[p]) crossing(jump).insert(jump);
    if (tag < 0 || !enter[p].empty() || !leave[p].empty()) {
      auto [it, fresh] =
          ids.try_emplace({named(back), named(forward)}, static_cast<int>(ids.size()));
      tag = it->second;
    }
    f.tag.push_back(tag);
  }
  return f;
}

// ------------------------------------------------------------ liveness

struct Live {
  std::vector<VarSet> in, out;                     // per block
  std::vector<std::vector<VarSet>> before, after;  // per block and entry
  std::unique_ptr<std::uint64_t[]> words;          // of before and after
};

// Backward over one entry: definitions end a value, uses start one.
void Transfer(const CodeEntry& e, VarSet& live) {
  for (const Mark& m : e.marks)
    if (IsRefMark(m) && Defines(m) && m.kind != MarkKind::kUseDef) live.Remove(DefinedVar(m));
  for (const Mark& m : e.marks)
    if (IsRefMark(m) && Uses(m)) live.Add(m.a);
}

// The values live into and out of each block (before and after left
// empty). `print` (trace L) is called after every iteration over the
// blocks.
Live BlockLiveness(const std::vector<Block>& blocks, const Flow& f, std::size_t n,
                   const std::function<void(int, const Live&)>& print = {}) {
  const std::size_t nb = blocks.size();
  std::vector<VarSet> use(nb, VarSet(n)), def(nb, VarSet(n));
  for (std::size_t b = 0; b < nb; ++b)
    for (const CodeEntry& e : blocks[b].entries) {
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Uses(m) && !def[b].Has(m.a)) use[b].Add(m.a);
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Defines(m) && m.kind != MarkKind::kUseDef && !use[b].Has(DefinedVar(m)))
          def[b].Add(DefinedVar(m));
    }
  Live l;
  l.in.assign(nb, VarSet(n));
  l.out.assign(nb, VarSet(n));
  int pass = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = nb; k-- > 0;) {
      for (int s : f.succ[k]) changed |= l.out[k].Union(l.in[s]);
      VarSet live = l.out[k];
      def[k].ForEach([&](int v) { live.Remove(v); });
      live.Union(use[k]);
      if (!(live == l.in[k])) {
        l.in[k] = live;
        changed = true;
      }
    }
    if (print) print(++pass, l);
  }
  return l;
}

// The values live in and out of each block, and before and after each
// entry.
Live Liveness(const std::vector<Block>& blocks, const Flow& f, std::size_t n,
              const std::function<void(int, const Live&)>& print = {}) {
  Live l = BlockLiveness(blocks, f, n, print);
  const std::size_t nb = blocks.size();
  // Within a block the values live after an entry are those live before
  // the next one: the two share their words, a block of k entries has
  // k + 1 sets. Every set is assigned below: the shared block is not
  // cleared.
  const std::size_t words = VarSet::OutsideWords(n);
  std::size_t sets = 0;
  for (const Block& block : blocks)
    if (!block.entries.empty()) sets += block.entries.size() + 1;
  if (words && sets) l.words = std::make_unique_for_overwrite<std::uint64_t[]>(words * sets);
  std::uint64_t* next = l.words.get();
  l.before.resize(nb);
  l.after.resize(nb);
  for (std::size_t b = 0; b < nb; ++b) {
    const auto& entries = blocks[b].entries;
    l.before[b].reserve(entries.size());
    l.after[b].reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      l.before[b].emplace_back(n, words ? next + k * words : nullptr);
      l.after[b].emplace_back(n, words ? next + (k + 1) * words : nullptr);
    }
    if (words && !entries.empty()) next += (entries.size() + 1) * words;
    VarSet live = l.out[b];
    for (std::size_t k = entries.size(); k-- > 0;) {
      l.after[b][k] = live;
      Transfer(entries[k], live);
      l.before[b][k] = live;
    }
  }
  return l;
}

struct Graph {
  std::vector<VarSet> adj;
  std::vector<std::pair<int, int>> copies;  // source, destination
};

Graph BuildInterference(const std::vector<Block>& blocks, const Live& live, std::size_t n) {
  Graph g;
  g.adj.assign(n, VarSet(n));
  auto interfere = [&](int a, int b) {
    if (a == b) return;
    g.adj[a].Add(b);
    g.adj[b].Add(a);
  };
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& entries = blocks[b].entries;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const CodeEntry& e = entries[k];
      const VarSet& after = live.after[b][k];
      for (const Mark& m : e.marks) {
        if (!IsRefMark(m) || !Defines(m)) continue;
        int d = DefinedVar(m);
        after.ForEach([&](int v) {
          if (!(m.kind == MarkKind::kCopy && v == m.a)) interfere(d, v);
        });
        if (m.kind == MarkKind::kCopy) g.copies.push_back({m.a, m.b});
      }
      // Two values defined by one instruction are both written.
      for (const Mark& m1 : e.marks)
        for (const Mark& m2 : e.marks)
          if (IsRefMark(m1) && IsRefMark(m2) && Defines(m1) && Defines(m2))
            interfere(DefinedVar(m1), DefinedVar(m2));
      // A register pair written by one entry ("/low,high,source/") is two
      // instructions: the low word is written before the high word of the
      // source (or its address register) is read.
      if (e.text.find('/') != std::string::npos) {
        const Mark* first = nullptr;
        for (const Mark& m : e.marks)
          if (!first && m.kind == MarkKind::kDef) first = &m;
        if (first)
          for (const Mark& m : e.marks)
            if (IsRefMark(m) && Uses(m)) interfere(first->a, m.a);
      }
    }
  }
  return g;
}

// ---------------------------------------------------------------- names

// Trace names: "w%d" for the webs of source variables, "t%d" for the
// temporaries of templates.
struct Names {
  std::vector<int> web;  // per variable: its web number (source variables), 0 for temporaries
  std::string operator()(const std::vector<Variable>& vars, int i) const {
    if (i < static_cast<int>(web.size()) && web[i] > 0)
      return FormatString("w%d", {static_cast<std::uint32_t>(web[i])});
    const int n = vars[i].number;
    return FormatString(n > 0 ? "v%d" : "t%d", {static_cast<std::uint32_t>(n > 0 ? n : -n)});
  }
};

// An entry as text for the traces: registers by name, marks at the end.
std::string EntryText(const CodeEntry& e, const std::vector<Variable>& vars, const Names& names) {
  std::string out = "\t";
  const std::string& t = e.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (IsRefAt(t, i)) {
      const int index = RefIndexAt(t, i);
      i += 2;
      if (c == kBlockRef)
        out += FormatString("@%d", {static_cast<std::uint32_t>(index)});
      else if (index < static_cast<int>(vars.size()))
        out += names(vars, index);
    } else if (c >= 0x80 && c <= 0xAB) {
      out += kMnemonicText[c - 0x80];
    } else if (c == '\n') {
      out += "\n\t";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  for (const Mark& m : e.marks) {
    switch (m.kind) {
      case MarkKind::kUse: out += " <" + names(vars, m.a); break;
      case MarkKind::kDef: out += " >" + names(vars, m.a); break;
      case MarkKind::kUseDef: out += " <>" + names(vars, m.a); break;
      case MarkKind::kCopy: out += " " + names(vars, m.a) + "=>" + names(vars, m.b); break;
      case MarkKind::kStackAdjust: out += FormatString(" adj %d", {m.a}); break;
    }
  }
  return out + "\n";
}

// The program for traces R and L: per block its label, number,
// predecessors, successors and live-in set, then its entries.
void PrintProgram(Sink& s, const std::vector<Block>& blocks, const Flow& f, const Live& live,
                  const std::vector<Variable>& vars, const Names& names) {
  for (int b : f.layout) {
    Format(s, "@%d: (%d)  <", {static_cast<std::uint32_t>(blocks[b].id), blocks[b].number});
    for (int p : f.preds[b]) Format(s, " @%d", {static_cast<std::uint32_t>(blocks[p].id)});
    Format(s, " >", {});
    for (int x : f.succ[b]) Format(s, " @%d", {static_cast<std::uint32_t>(blocks[x].id)});
    Format(s, " live:", {});
    if (static_cast<std::size_t>(b) < live.in.size())
      live.in[b].ForEach([&](int v) { s.PutText((" " + names(vars, v)).c_str()); });
    Format(s, "\n", {});
    for (const CodeEntry& e : blocks[b].entries) s.PutText(EntryText(e, vars, names).c_str());
  }
}

// ----------------------------------------------------------------- webs

// Every variable the entry names, in its marks and its text, by its new
// index where `rename` holds one.
void RenameVariables(CodeEntry& e, const std::map<int, int>& rename) {
  for (Mark& m : e.marks) {
    if (!IsRefMark(m)) continue;
    if (auto it = rename.find(m.a); it != rename.end()) m.a = it->second;
    if (m.kind == MarkKind::kCopy)
      if (auto it = rename.find(m.b); it != rename.end()) m.b = it->second;
  }
  std::string& t = e.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!IsRefAt(t, i)) continue;
    if (t[i] == kRegRef)
      if (auto it = rename.find(RefIndexAt(t, i)); it != rename.end())
        t.replace(i, 3, RefText(kRegRef, it->second));
    i += 2;
  }
}

// Splits every source variable into webs: the references that one value
// connects (a use joins every definition that reaches it). The first web
// of a variable keeps its index; the others are new variables with the
// same number and mask. Returns the web number of every variable.
std::vector<int> BuildWebs(Coke& coke, const Flow& f, Sink* trace) {
  std::vector<Block>& blocks = coke.mutableBlocks();
  std::vector<Variable>& vars = coke.mutableVariables();
  const std::size_t n = vars.size();
  const Live live = BlockLiveness(blocks, f, n);
  std::vector<int> parent;
  auto node = [&] {
    parent.push_back(static_cast<int>(parent.size()));
    return static_cast<int>(parent.size()) - 1;
  };
  std::function<int(int)> find = [&](int x) {
    return parent[x] == x ? x : parent[x] = find(parent[x]);
  };
  auto unite = [&](int a, int b) { parent[find(a)] = find(b); };
  std::map<std::pair<int, int>, int> atEntry;  // (block, variable): the value it comes in with
  auto entryNode = [&](int b, int v) {
    auto [it, fresh] = atEntry.try_emplace({b, v}, 0);
    if (fresh) it->second = node();
    return it->second;
  };
  // per block and entry: (variable, node) of every source variable it names
  std::vector<std::vector<std::vector<std::pair<int, int>>>> refs(blocks.size());
  std::vector<int> cur(n, -1);
  std::vector<int> holding;  // the variables with a value in `cur`, cleared for the next block
  auto current = [&](int v, int x) {
    if (cur[v] < 0) holding.push_back(v);
    cur[v] = x;
  };
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (int v : holding) cur[v] = -1;
    holding.clear();
    live.in[b].ForEach([&](int v) {
      if (vars[v].number > 0) current(v, entryNode(static_cast<int>(b), v));
    });
    refs[b].resize(blocks[b].entries.size());
    for (std::size_t k = 0; k < blocks[b].entries.size(); ++k) {
      const CodeEntry& e = blocks[b].entries[k];
      std::vector<int> named;
      ForEachRef(e, [&](int v) {
        if (vars[v].number > 0 && std::find(named.begin(), named.end(), v) == named.end())
          named.push_back(v);
      });
      for (int v : named) {
        bool used = false;
        for (const Mark& m : e.marks)
          if (IsRefMark(m) && Uses(m) && m.a == v) used = true;
        // A use and a definition in one entry stay one web: the text does
        // not tell which of its references is which.
        int x = used ? (cur[v] >= 0 ? cur[v] : node()) : node();
        current(v, x);
        refs[b][k].push_back({v, x});
      }
    }
    live.out[b].ForEach([&](int v) {
      if (vars[v].number <= 0) return;
      if (cur[v] < 0) current(v, node());
      for (int s : f.succ[b])
        if (live.in[s].Has(v)) unite(cur[v], entryNode(s, v));
    });
  }
  // Webs in the order of their first reference.
  std::vector<int> webOfRoot(parent.size(), -1), web(n, 0);
  std::vector<bool> firstTaken(n, false);
  int webs = 0;
  for (int b : f.layout)
    for (std::size_t k = 0; k < blocks[b].entries.size(); ++k) {
      CodeEntry& e = blocks[b].entries[k];
      std::map<int, int> rename;
      for (auto [v, x] : refs[b][k]) {
        int& w = webOfRoot[find(x)];
        if (w < 0) {
          if (!firstTaken[v]) {
            firstTaken[v] = true;
            w = v;
          } else {
            w = static_cast<int>(vars.size());
            vars.push_back(vars[v]);
            web.push_back(0);
          }
          web[w] = ++webs;
          if (trace)
            Format(*trace, "rename v%d to w%d\n",
                   {vars[v].number, static_cast<std::uint32_t>(web[w])});
        }
        rename[v] = w;
      }
      if (rename.empty()) continue;
      RenameVariables(e, rename);
    }
  return web;
}

// ---------------------------------------------------- push/pop insertion

constexpr int kImpossible = 10000;

bool HasAdjust(const CodeEntry& e) {
  for (const Mark& m : e.marks)
    if (m.kind == MarkKind::kStackAdjust) return true;
  return false;
}

int StackDelta(const CodeEntry& e) {
  int d = InsertedSave(e);
  for (const Mark& m : e.marks)
    if (m.kind == MarkKind::kStackAdjust) d += m.a;
  return d;
}

// What the stack facts read in the text bytes of an entry, its register
// and block references taken for a blank each, in one walk of the text.
struct PlainText {
  bool call = false;    // a call mnemonic
  bool pushCs = false;  // "PUSH CS"
  bool sp = false;      // "SP"
  int lineSaves = 0;    // lines that start with PUSH, less those with POP
  explicit PlainText(const CodeEntry& e) {
    const std::string& t = e.text;
    char before1 = 0, before2 = 0;  // the two characters before
    bool lineStart = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (IsRefAt(t, i)) {
        i += 2;
        c = ' ';
      }
      const unsigned char u = static_cast<unsigned char>(c);
      if (lineStart) lineSaves += u == kPushCode ? 1 : u == kPopCode ? -1 : 0;
      lineStart = c == '\n';
      call |= u == 0x84 || u == 0xA1 || u == 0xA2;
      sp |= before1 == 'S' && c == 'P';
      pushCs |= static_cast<unsigned char>(before2) == kPushCode && before1 == 'C' && c == 'S';
      before2 = before1;
      before1 = c;
    }
  }
};

// A call of any kind (near, far, through a register or memory).
bool IsCall(const PlainText& plain) {
  return plain.call;
}

// Words an entry leaves on the stack that no stack adjust counts: a
// PUSH DS before the POP ES of a string copy. A PUSH CS before a call
// through a code pointer is taken off by the callee's far return.
int HiddenDelta(const CodeEntry& e, const PlainText& s) {
  if (HasAdjust(e) || InsertedSave(e)) return 0;
  int d = s.lineSaves;
  if (IsCall(s) && s.pushCs) --d;
  return d;
}

// The level below a call's stack arguments: the caller takes them off with
// the stack adjust that follows the call. A word saved above that level
// would lie between the arguments and the callee's return address.
// The result's copy out of AX may stand between the call and that adjust.
// `deltas` and `calls` are the stack deltas and calls of the block's entries.
int ArgumentFloor(const std::vector<int>& deltas, const std::vector<bool>& calls, std::size_t k,
                  int level) {
  if (!calls[k]) return level;
  for (std::size_t j = k + 1; j < deltas.size(); ++j) {
    const int d = deltas[j];
    if (d != 0) return d < 0 ? level + d : level;
    if (calls[j]) break;
  }
  return level;
}

// An entry that reads SP itself (the address of the room of a struct or
// floating argument, made just before): no word may be saved between the
// room and it, or the address would be the saved word's. A word saved
// before the room, and restored after the call has taken the arguments
// off, lies outside all of it.
bool TouchesSp(const CodeEntry& e, const PlainText& plain) {
  return !HasAdjust(e) && !InsertedSave(e) && plain.sp;
}

// Moves (pos, k), a layout position and an entry of its block, to the
// first entry at or after it in text order; false past the last one.
bool AtEntry(const std::vector<Block>& blocks, const std::vector<int>& layout, int& pos, int& k) {
  while (pos < static_cast<int>(layout.size()) &&
         k >= static_cast<int>(blocks[layout[pos]].entries.size())) {
    ++pos;
    k = 0;
  }
  return pos < static_cast<int>(layout.size());
}

// Whether the entry names a variable of `set`.
bool NamesAny(const CodeEntry& e, const VarSet& set) {
  for (const Mark& m : e.marks)
    if (IsRefMark(m) && (set.Has(m.a) || (m.kind == MarkKind::kCopy && set.Has(m.b)))) return true;
  return false;
}
// Whether the entry names, and whether it defines, a variable of each of
// two sets, in one walk of the marks.
struct Named {
  bool inA = false, inB = false;            // names a variable of the set
  bool definesA = false, definesB = false;  // defines one
};
Named NamesWhich(const CodeEntry& e, const VarSet& a, const VarSet& b) {
  Named r;
  for (const Mark& m : e.marks) {
    if (!IsRefMark(m)) continue;
    r.inA |= a.Has(m.a);
    r.inB |= b.Has(m.a);
    if (m.kind == MarkKind::kCopy) {
      r.inA |= a.Has(m.b);
      r.inB |= b.Has(m.b);
    }
    if (Defines(m)) {
      r.definesA |= a.Has(DefinedVar(m));
      r.definesB |= b.Has(DefinedVar(m));
    }
  }
  return r;
}

struct Insertion {
  int block, entry;  // before this entry
  bool push;
  int var;
};

// What push/pop insertion asks of each entry about the stack, read once
// for a state of the code list (the walks of every ring and register ask
// it again and again).
struct StackFacts {
  int delta;       // StackDelta
  int hidden;      // HiddenDelta
  int floorDelta;  // ArgumentFloor less the level
  bool touchesSp;  // TouchesSp
};
using EntryFacts = std::vector<std::vector<StackFacts>>;  // per block and entry

// The facts of one block's entries: they depend on its entries alone.
void BlockStackFacts(const Block& block, std::vector<StackFacts>& facts, std::vector<int>& deltas,
                     std::vector<bool>& calls) {
  const auto& entries = block.entries;
  deltas.assign(entries.size(), 0);
  calls.assign(entries.size(), false);
  facts.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const PlainText plain(entries[k]);
    deltas[k] = StackDelta(entries[k]);
    calls[k] = IsCall(plain);
    facts[k] = {deltas[k], HiddenDelta(entries[k], plain), 0, TouchesSp(entries[k], plain)};
  }
  for (std::size_t k = 0; k < entries.size(); ++k)
    facts[k].floorDelta = ArgumentFloor(deltas, calls, k, 0);
}

EntryFacts StackFactsOf(const std::vector<Block>& blocks) {
  EntryFacts facts(blocks.size());
  std::vector<int> deltas;
  std::vector<bool> calls;
  for (std::size_t b = 0; b < blocks.size(); ++b)
    BlockStackFacts(blocks[b], facts[b], deltas, calls);
  return facts;
}

// The facts again for the blocks that got insertions.
void RefreshStackFacts(const std::vector<Block>& blocks, const std::vector<Insertion>& ins,
                       EntryFacts& facts) {
  std::vector<int> deltas;
  std::vector<bool> calls;
  std::vector<bool> done(blocks.size(), false);
  for (const Insertion& i : ins) {
    if (done[i.block]) continue;
    done[i.block] = true;
    BlockStackFacts(blocks[i.block], facts[i.block], deltas, calls);
  }
}

// Where a walk of push/pop insertion stands, for a state of the code
// list: entries are numbered in text order; the stack level and the
// hidden words before each entry are those of every walk that reaches it
// (a walk steps past every entry, or resumes at a pop point, where both
// are as stepping would leave them); and per variable the entries that
// name it or have it live before or after them, ascending, made for the
// variables of the rings that are tried.
struct WalkIndex {
  std::vector<int> start;                 // per layout position: the number of its first entry
  std::vector<int> level, hidden;         // per entry
  std::vector<std::vector<int>> blocks;   // per variable: the layout positions it may touch
  std::vector<std::vector<int>> touched;  // per variable, once `made`
  std::vector<char> made;
};

// A variable is live within a block only where it comes in live, goes
// out live, or is named there: those blocks are the ones to look into.
WalkIndex MakeWalkIndex(const std::vector<Block>& blocks, const Flow& f, const Live& live,
                        const EntryFacts& facts, std::size_t n) {
  WalkIndex w;
  w.blocks.resize(n);
  w.touched.resize(n);
  w.made.assign(n, false);
  int x = 0, level = 0, hidden = 0;
  for (std::size_t p = 0; p < f.layout.size(); ++p) {
    const int b = f.layout[p];
    auto mayTouch = [&](int v) {
      if (w.blocks[v].empty() || w.blocks[v].back() != static_cast<int>(p))
        w.blocks[v].push_back(static_cast<int>(p));
    };
    live.in[b].ForEach(mayTouch);
    live.out[b].ForEach(mayTouch);
    w.start.push_back(x);
    for (std::size_t k = 0; k < blocks[b].entries.size(); ++k, ++x) {
      w.level.push_back(level);
      w.hidden.push_back(hidden);
      level += facts[b][k].delta;
      hidden += facts[b][k].hidden;
      ForEachRef(blocks[b].entries[k], mayTouch);
    }
  }
  return w;
}

// The entries that touch `v`, when first asked for.
void MakeTouched(WalkIndex& w, int v, const std::vector<Block>& blocks, const Flow& f,
                 const Live& live) {
  if (w.made[v]) return;
  w.made[v] = true;
  std::vector<int>& t = w.touched[v];
  for (int p : w.blocks[v]) {
    const int b = f.layout[p];
    const auto& entries = blocks[b].entries;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      bool touches = live.before[b][k].Has(v) || live.after[b][k].Has(v);
      if (!touches) ForEachRef(entries[k], [&](int r) { touches |= r == v; });
      if (touches) t.push_back(w.start[p] + static_cast<int>(k));
    }
  }
}

// One ring for push/pop insertion: its members and the state of the
// colouring it is tried against.
struct RingState {
  const std::vector<Block>& blocks;
  const Flow& flow;
  const Live& live;
  const EntryFacts& facts;
  const WalkIndex& walk;
  const std::vector<int>& colour;  // per variable, the colours given so far
  const std::vector<int>& members;
  VarSet member;
};

// A place where the ring's value may be pushed: its layout position and
// entry, the stack level and region tag there, and the order of finding.
struct PushPoint {
  int pos, entry, level, tag, order;
};
// A place where it may be popped again, with the push point it closes.
struct PopPoint {
  int pos = 0, entry = 0, level = 0;
  PushPoint push{};
};

// Drops the push points above stack level `level` (their pushes would be
// below what the code there pops or reads), the trace saying so.
void ForgetAbove(std::vector<PushPoint>& pts, int level, Sink* trace) {
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (pts[i].level > level) {
      if (trace) Format(*trace, "[inspupo] pus[%d-] killed\n", {static_cast<std::uint32_t>(i)});
      pts.resize(i);
      break;
    }
}

// Steps the stack level past an entry: the push points above the lowest
// level its arguments reach, and then above the level it leaves, are
// forgotten.
void StepPast(const StackFacts& ef, std::vector<PushPoint>& pts, int& level, int& hidden,
              Sink* trace) {
  ForgetAbove(pts, level + ef.floorDelta, trace);
  level += ef.delta;
  if (ef.delta < 0) ForgetAbove(pts, level, trace);
  hidden += ef.hidden;
}

// A conflict at entry k of layout position `pos` (another value of the
// register named while the ring is live across it): the pop point, the
// last place up to the ring's next reference where no other value holds
// the register, with a push point of `pts` of the same region and stack
// level. `pts` is left with the push points still open there.
std::optional<PopPoint> FindPopPoint(const RingState& st, const VarSet& holders,
                                     std::vector<PushPoint>& pts, int pos, int k, int level,
                                     int hidden, int refPos) {
  const auto& blocks = st.blocks;
  const auto& layout = st.flow.layout;
  const int b = layout[pos];
  const StackFacts& ef = st.facts[b][k];
  int slevel = level, shidden = hidden;
  if (ef.touchesSp) ForgetAbove(pts, slevel - 1, nullptr);
  StepPast(ef, pts, slevel, shidden, nullptr);
  // A block that jumps back to itself, or to the head of a loop it ends,
  // and reads the ring before this entry: a bracket from before the loop
  // would hold the jump back, and the next pass would read the other
  // value. Only a push point in this block is left (its pop must be in
  // this block too).
  bool loops = false;
  for (int s : blocks[b].successors) loops |= st.flow.position[s] <= pos;
  if (loops && refPos == pos) std::erase_if(pts, [&](const PushPoint& q) { return q.pos < pos; });
  std::optional<PopPoint> best;  // the pop point found so far
  int p2 = pos, j = k + 1;
  while (AtEntry(blocks, layout, p2, j)) {
    const int b2 = layout[p2];
    const CodeEntry& e2 = blocks[b2].entries[j];
    const StackFacts& ef2 = st.facts[b2][j];
    // The function's end holds its result in AX (and BX): no value is
    // restored there.
    if (shidden == 0 && blocks[b2].number != kReturnBlock &&
        !st.live.before[b2][j].Intersects(holders)) {
      for (const PushPoint& q : pts) {
        if (q.tag != st.flow.tag[p2] || q.level != slevel) continue;
        // A push block that ends in a jump of its own could leave the
        // stretch between the two points, a pop block that jumps back
        // into it would pop again.
        if (q.pos != p2 && !blocks[layout[q.pos]].successors.empty()) continue;
        bool back = false;
        for (int s : blocks[b2].successors)
          back |= st.flow.position[s] > q.pos && st.flow.position[s] <= p2;
        if (q.pos != p2 && back) continue;
        best = PopPoint{p2, j, slevel, q};
        break;
      }
    }
    if (NamesAny(e2, st.member)) break;
    if (NamesAny(e2, holders)) best.reset();
    if (ef2.touchesSp) ForgetAbove(pts, slevel - 1, nullptr);
    StepPast(ef2, pts, slevel, shidden, nullptr);
    ++j;
  }
  return best;
}

// Push/pop insertion for one ring and register `reg`: the ring keeps the
// register and its value is pushed around every stretch where another
// value needs it. Returns the number of PUSH/POP pairs (kImpossible when
// some stretch cannot be bracketed) and the entries to insert. A walk
// that reaches `bound` pairs, the fewest of another register, stops there
// with kImpossible (without a trace only).
int Inspupo(const RingState& st, int reg, std::vector<Insertion>* out, Sink* trace,
            int bound = kImpossible) {
  if (!trace && bound <= 0) return kImpossible;
  const auto& blocks = st.blocks;
  const auto& layout = st.flow.layout;
  const std::size_t n = st.colour.size();
  VarSet holders(n);  // the other values in `reg`
  for (std::size_t v = 0; v < n; ++v)
    if (st.colour[v] == reg && !st.member.Has(static_cast<int>(v)))
      holders.Add(static_cast<int>(v));
  auto liveMember = [&](const VarSet& s) {
    for (int m : st.members)
      if (s.Has(m)) return m;
    return st.members[0];
  };
  std::vector<PushPoint> points;
  int order = 0, entryNumber = 0;
  if (trace) Format(*trace, "[inspupo] enter\n", {});
  int pairs = 0, level = 0, hidden = 0;
  int pos = 0, k = 0;
  int refPos = -1;  // the layout position of the ring's last reference
  // Without a trace, the walk passes over a stretch where the ring is
  // neither named nor live when a definition of the ring that it is not
  // live before ends it: the push points found in the stretch are all
  // forgotten there, before any is used, and nothing else the stretch
  // does depends on the ring. After the last entry that touches the ring
  // there is nothing left to find.
  const WalkIndex& walk = st.walk;
  int next = -1;        // the first entry at or after this one that touches the ring
  bool clears = false;  // it defines the ring, not live before it
  auto touching = [&](int x) {
    int first = std::numeric_limits<int>::max();
    for (int m : st.members) {
      const std::vector<int>& t = walk.touched[m];
      const auto it = std::lower_bound(t.begin(), t.end(), x);
      if (it != t.end()) first = std::min(first, *it);
    }
    return first;
  };
  auto locate = [&](int x, int& p, int& j) {
    p = static_cast<int>(std::upper_bound(walk.start.begin(), walk.start.end(), x) -
                         walk.start.begin()) -
        1;
    j = x - walk.start[p];
  };
  while (AtEntry(blocks, layout, pos, k)) {
    if (!trace) {
      const int x = walk.start[pos] + k;
      if (next < x) {
        next = touching(x);
        clears = false;
        if (next > x && next != std::numeric_limits<int>::max()) {
          int p, j;
          locate(next, p, j);
          const int nb = layout[p];
          clears = NamesWhich(blocks[nb].entries[j], st.member, holders).definesA &&
                   !st.live.before[nb][j].Intersects(st.member);
        }
      }
      if (next == std::numeric_limits<int>::max()) break;
      if (next > x && clears) {
        locate(next, pos, k);
        level = walk.level[next];
        hidden = walk.hidden[next];
        points.clear();
        continue;
      }
    }
    const int b = layout[pos];
    const CodeEntry& e = blocks[b].entries[k];
    const StackFacts& ef = st.facts[b][k];
    const VarSet& before = st.live.before[b][k];
    const VarSet& after = st.live.after[b][k];
    const int tag = st.flow.tag[pos];
    ++entryNumber;
    bool same = false;
    for (const PushPoint& p : points) same |= p.tag == tag && p.level == level;
    if (hidden == 0 && !same && points.size() < 10 && !before.Intersects(holders)) {
      points.push_back({pos, k, level, tag, order++});
      if (trace)
        Format(*trace, "[inspupo] pus[%d] = %d\n",
               {static_cast<std::uint32_t>(points.size() - 1),
                static_cast<std::uint32_t>(entryNumber)});
    }
    const Named named = NamesWhich(e, st.member, holders);
    const bool ringRef = named.inA, holderRef = named.inB;
    const bool ringIn = before.Intersects(st.member), ringOut = after.Intersects(st.member);
    // The ring and another value in the register at once, where no
    // bracket can help: both named by one entry, the ring written over a
    // live value, both live on entry to the function.
    if (ringRef &&
        ((ringIn && before.Intersects(holders)) || (ringOut && after.Intersects(holders)) ||
         (named.definesA && after.Intersects(holders)) || (ringOut && named.definesB)))
      return kImpossible;
    if (pos == 0 && k == 0 && ringIn && before.Intersects(holders)) return kImpossible;
    // A line without an instruction that defines a value is a register
    // parameter's arrival: the value is in its register from the start of
    // the function, before any push point.
    if (e.text.empty() && named.definesB && ringOut) return kImpossible;
    if (holderRef && !ringRef && ringIn && ringOut) {
      std::vector<PushPoint> pts = points;
      const std::optional<PopPoint> best =
          FindPopPoint(st, holders, pts, pos, k, level, hidden, refPos);
      if (!best) return kImpossible;
      ++pairs;
      if (!trace && pairs >= bound) return kImpossible;
      if (out) {
        const int pb = layout[best->push.pos], qb = layout[best->pos];
        out->push_back(
            {pb, best->push.entry, true, liveMember(st.live.before[pb][best->push.entry])});
        out->push_back({qb, best->entry, false, liveMember(st.live.before[qb][best->entry])});
      }
      // On from the pop point, with the push points before the one used.
      std::vector<PushPoint> kept;
      for (const PushPoint& q : pts)
        if (q.order < best->push.order) kept.push_back(q);
      points = kept;
      pos = best->pos;
      k = best->entry;
      level = best->level;
      hidden = 0;
      if (trace) Format(*trace, "[inspupo] lev = %d\n", {level});
      continue;
    }
    if (ef.touchesSp) ForgetAbove(points, level - 1, trace);
    if (named.definesA) {
      points.clear();
    } else if (ringRef) {
      std::erase_if(points, [&](const PushPoint& p) { return p.tag != tag; });
    }
    if (ringRef) refPos = pos;
    StepPast(ef, points, level, hidden, trace);
    ++k;
  }
  return pairs;
}

// Puts the inserted entries into the blocks, those of one place in the
// order they were made.
void ApplyInsertions(std::vector<Block>& blocks, const std::vector<Insertion>& ins) {
  std::map<int, std::vector<const Insertion*>> byBlock;
  for (const Insertion& i : ins) byBlock[i.block].push_back(&i);
  for (auto& [b, list] : byBlock) {
    std::vector<CodeEntry> entries;
    entries.reserve(blocks[b].entries.size() + list.size());
    auto& old = blocks[b].entries;  // moved from, then replaced
    for (std::size_t k = 0; k <= old.size(); ++k) {
      for (const Insertion* i : list)
        if (i->entry == static_cast<int>(k)) {
          CodeEntry e;
          e.marks.push_back({i->push ? MarkKind::kUse : MarkKind::kDef, i->var, 0});
          e.text = std::string(i->push ? kPushText : kPopText) + RefText(kRegRef, i->var);
          entries.push_back(std::move(e));
        }
      if (k < old.size()) entries.push_back(std::move(old[k]));
    }
    blocks[b].entries = std::move(entries);
  }
}

// ------------------------------------------------------------- colouring

struct Colouring {
  std::vector<int> colour;  // per variable
  // The code list with the saves inserted; none when no save was (the
  // blocks of the code list as they stand then).
  std::optional<std::vector<Block>> blocks;
  int spillCost = 0;
  bool tempSpilled = false;
  bool sourceSpilled = false;
};

struct Context {
  const Coke& coke;
  const Flow& flow;
  const Graph& graph;
  const Names& names;
  Sink* traceC;
  Sink* traceU;
  const std::vector<std::uint8_t>& masks;  // per variable, the registers it may take
  // The liveness and stack facts of the code list as it stands, for every
  // colouring until it inserts a save (the facts made when first needed).
  const Live& live;
  std::optional<EntryFacts>& facts;
  std::optional<WalkIndex>& walk;  // of the same, made when first needed
};

// The copies of the code list, those whose ends may share the most
// registers first.
std::vector<std::pair<int, int>> SortedCopies(const Graph& g,
                                              const std::vector<std::uint8_t>& mask) {
  std::vector<std::pair<int, int>> copies = g.copies;
  std::stable_sort(copies.begin(), copies.end(), [&](auto x, auto y) {
    return std::popcount(static_cast<unsigned>(mask[x.first] & mask[x.second])) >
           std::popcount(static_cast<unsigned>(mask[y.first] & mask[y.second]));
  });
  return copies;
}

// The order of the webs: fewest neighbours that do not list the web in
// turn first (none, once the relation is symmetric), then those that may
// take the most registers.
std::vector<int> WebOrder(const std::vector<Variable>& vars, const Graph& g) {
  std::vector<int> order(vars.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> oneSided(vars.size(), 0);
  for (std::size_t v = 0; v < vars.size(); ++v)
    g.adj[v].ForEach([&](int w) { oneSided[v] += !g.adj[w].Has(static_cast<int>(v)); });
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    if (oneSided[x] != oneSided[y]) return oneSided[x] < oneSided[y];
    return std::popcount(UsableRegisters(vars[x].allowed)) >
           std::popcount(UsableRegisters(vars[y].allowed));
  });
  return order;
}

// The rings of one iteration: webs coalesced along copies, each ring
// named by its root web.
struct Rings {
  std::vector<int> roots;                 // in web order
  std::vector<std::uint8_t> mask;         // per root: the registers all its members may take
  std::vector<std::vector<int>> members;  // per root, in web order
  std::vector<std::vector<int>> nbr;      // per root: the neighbouring rings, ascending
};

// Coalesce: the rings of the copies (coalesced webs share one register:
// they do not interfere and their masks meet), and their neighbours.
Rings Coalesce(const Context& cx, const std::vector<int>& order,
               const std::vector<std::pair<int, int>>& copies, const std::vector<bool>& alone) {
  const Graph& g = cx.graph;
  const int n = static_cast<int>(cx.coke.variables().size());
  std::vector<int> ring(n);
  std::iota(ring.begin(), ring.end(), 0);
  std::function<int(int)> find = [&](int v) { return ring[v] == v ? v : ring[v] = find(ring[v]); };
  Rings rs;
  std::vector<std::uint8_t>& mask = rs.mask;
  mask = cx.masks;  // per ring, once coalesced
  // The graph's rows, each copied when a coalescing first changes it.
  std::deque<VarSet> changed;
  std::vector<int> copy(n, -1);
  auto adj = [&](int v) -> const VarSet& { return copy[v] < 0 ? g.adj[v] : changed[copy[v]]; };
  auto edit = [&](int v) -> VarSet& {
    if (copy[v] < 0) {
      copy[v] = static_cast<int>(changed.size());
      changed.push_back(g.adj[v]);
    }
    return changed[copy[v]];
  };
  for (auto [s, d] : copies) {
    if (alone[s] || alone[d]) continue;
    int a = find(s), b = find(d);
    if (a == b || adj(a).Has(b) || !(mask[a] & mask[b])) continue;
    ring[b] = a;
    mask[a] &= mask[b];
    edit(a).Union(adj(b));
    adj(b).ForEach([&](int v) { edit(v).Add(a); });
  }
  // Rings (in web order) and their neighbouring rings.
  for (int i : order)
    if (find(i) == i) rs.roots.push_back(i);
  rs.nbr.resize(n);
  rs.members.resize(n);
  for (int i : order) rs.members[find(i)].push_back(i);
  for (int r : rs.roots) {
    std::vector<int>& nbr = rs.nbr[r];
    adj(r).ForEach([&](int v) {
      int rv = find(v);
      if (rv != r) nbr.push_back(rv);
    });
    std::sort(nbr.begin(), nbr.end());  // ascending, each ring once
    nbr.erase(std::unique(nbr.begin(), nbr.end()), nbr.end());
  }
  return rs;
}

// Simplify: a ring with fewer neighbours than registers can always be
// coloured; when none is left the first remaining one is taken
// optimistically. Returns the rings in the order they were removed.
std::vector<int> Simplify(const Rings& rs) {
  const std::size_t n = rs.members.size();
  std::vector<int> degree(n, 0), registers(n, 0);
  for (int r : rs.roots) {
    degree[r] = static_cast<int>(rs.nbr[r].size());
    registers[r] = std::popcount(static_cast<unsigned>(rs.mask[r]));
  }
  // The rings left that can always be coloured, by their place in web
  // order, and the first ring left at all.
  std::vector<int> place(n, 0);
  for (std::size_t i = 0; i < rs.roots.size(); ++i) place[rs.roots[i]] = static_cast<int>(i);
  std::set<int> colourable;
  for (std::size_t i = 0; i < rs.roots.size(); ++i)
    if (degree[rs.roots[i]] < registers[rs.roots[i]]) colourable.insert(static_cast<int>(i));
  std::size_t first = 0;
  std::vector<char> removed(n, false);
  std::vector<int> stack;
  for (std::size_t left = rs.roots.size(); left > 0; --left) {
    while (removed[rs.roots[first]]) ++first;
    const int pick = colourable.empty() ? rs.roots[first] : rs.roots[*colourable.begin()];
    colourable.erase(place[pick]);
    removed[pick] = true;
    stack.push_back(pick);
    for (int v : rs.nbr[pick])
      if (--degree[v] < registers[v] && !removed[v]) colourable.insert(place[v]);
  }
  return stack;
}

// The code list, liveness and stack facts a ring's brackets are tried
// against: those of the code list as it stands until a save is inserted,
// then those of the colouring's own blocks (brought up to date when
// needed).
struct SelectState {
  Colouring c;
  std::optional<Live> live;         // of *c.blocks
  std::optional<EntryFacts> facts;  // the same
  std::optional<WalkIndex> walk;    // the same
};

// Ring `r` finds every register it may take held by a neighbour: it is
// saved around the neighbours' stretches, in the register that needs the
// fewest PUSH/POP pairs (the lower on a tie). Returns that register, -1
// when no register can be bracketed.
int BracketRing(const Context& cx, const Rings& rs, int r, SelectState& ss,
                std::vector<bool>& alone) {
  const std::uint8_t mask = rs.mask[r];
  const std::vector<int>& members = rs.members[r];
  if (!mask) return -1;
  const int n = static_cast<int>(cx.coke.variables().size());
  Colouring& c = ss.c;
  if (!c.blocks && !cx.facts) cx.facts = StackFactsOf(cx.coke.blocks());
  if (c.blocks && !ss.live) ss.live = Liveness(*c.blocks, cx.flow, n);
  if (c.blocks && !ss.facts) ss.facts = StackFactsOf(*c.blocks);
  if (!c.blocks && !cx.walk)
    cx.walk = MakeWalkIndex(cx.coke.blocks(), cx.flow, cx.live, *cx.facts, n);
  if (c.blocks && !ss.walk) ss.walk = MakeWalkIndex(*c.blocks, cx.flow, *ss.live, *ss.facts, n);
  for (int i : members)
    MakeTouched(c.blocks ? *ss.walk : *cx.walk, i, c.blocks ? *c.blocks : cx.coke.blocks(), cx.flow,
                c.blocks ? *ss.live : cx.live);
  RingState st{c.blocks ? *c.blocks : cx.coke.blocks(),
               cx.flow,
               c.blocks ? *ss.live : cx.live,
               c.blocks ? *ss.facts : *cx.facts,
               c.blocks ? *ss.walk : *cx.walk,
               c.colour,
               members,
               VarSet(n)};
  for (int i : members) st.member.Add(i);
  // The insertions of the best register are kept from its try; the
  // trace shows them made by a walk of their own.
  int bestReg = -1, bestPairs = kImpossible;
  std::vector<Insertion> ins, tried;
  for (int reg = 0; reg < 7; ++reg) {
    if (!(mask & (1 << reg))) continue;
    tried.clear();
    int pairs = Inspupo(st, reg, cx.traceU ? nullptr : &tried, cx.traceU, bestPairs);
    if (pairs < bestPairs) {
      bestPairs = pairs, bestReg = reg;
      ins.swap(tried);
    }
  }
  if (bestReg < 0) return -1;
  if (cx.traceU) Inspupo(st, bestReg, &ins, cx.traceU);
  if (!c.blocks) c.blocks = cx.coke.blocks();
  ApplyInsertions(*c.blocks, ins);
  ss.live.reset();
  ss.walk.reset();
  // The facts of the blocks without insertions stay as they were.
  if (!ss.facts) ss.facts = *cx.facts;
  RefreshStackFacts(*c.blocks, ins, *ss.facts);
  c.spillCost += bestPairs;
  // The next iteration tries the ring's members apart: a copy costs less
  // than a PUSH and POP.
  if (members.size() > 1)
    for (int i : members) alone[i] = true;
  return bestReg;
}

// Trace C, one ring: its members, the spill or bracket mark, the
// candidates with the chosen one in brackets, and the neighbouring rings.
void TraceRing(const Context& cx, const Rings& rs, int r, int colour, bool bracketed,
               std::uint8_t shown) {
  const auto& vars = cx.coke.variables();
  Sink& t = *cx.traceC;
  for (int i : rs.members[r]) t.PutText((cx.names(vars, i) + " ").c_str());
  Format(t, colour == kInMemory ? ":\t* " : bracketed ? ":\t$" : ":\t", {});
  for (int reg = 0; reg < 7; ++reg)
    if (shown & (1 << reg)) Format(t, reg == colour ? "[%s] " : "%s ", {kRegisterNames[reg]});
  Format(t, "->", {});
  for (int v : rs.nbr[r]) t.PutText((" " + cx.names(vars, v)).c_str());
  Format(t, "\n", {});
}

// Select: the rings in the reverse order of their removal, each the
// lowest register no neighbour holds, else a bracketed one, else memory.
Colouring Select(const Context& cx, const Rings& rs, const std::vector<int>& stack,
                 std::vector<bool>& alone) {
  const auto& vars = cx.coke.variables();
  const int n = static_cast<int>(vars.size());
  SelectState ss;
  Colouring& c = ss.c;
  c.colour.assign(n, kUncoloured);
  std::vector<int> ringColour(n, kUncoloured);
  for (std::size_t k = stack.size(); k-- > 0;) {
    int r = stack[k];
    const std::vector<int>& members = rs.members[r];
    std::uint8_t taken = 0;
    for (int v : rs.nbr[r])
      if (ringColour[v] < kUncoloured) taken |= 1 << ringColour[v];
    const std::uint8_t avail = rs.mask[r] & ~taken;
    bool temp = false;
    for (int i : members) temp |= vars[i].number < 0;
    bool bracketed = false;
    std::uint8_t shown = avail;
    if (avail) {
      ringColour[r] = std::countr_zero(static_cast<unsigned>(avail));
    } else {
      shown = rs.mask[r];
      const int reg = BracketRing(cx, rs, r, ss, alone);
      bracketed = reg >= 0;
      if (bracketed) {
        ringColour[r] = reg;
      } else {
        ringColour[r] = kInMemory;
        c.spillCost += temp ? 200 : 100 * static_cast<int>(members.size());
        c.tempSpilled |= temp;
        c.sourceSpilled |= !temp;
        if (members.size() > 1)
          for (int i : members) alone[i] = true;
      }
    }
    for (int i : members) c.colour[i] = ringColour[r];
    if (cx.traceC) TraceRing(cx, rs, r, ringColour[r], bracketed, shown);
  }
  return std::move(ss.c);
}

// One iteration: coalesce, simplify and select. The members of a ring
// left without a register are not coalesced again in the following
// iterations, so that no partner ties them to a register they cannot get.
Colouring Colour(const Context& cx, const std::vector<int>& order,
                 const std::vector<std::pair<int, int>>& copies, std::vector<bool>& alone) {
  const Rings rings = Coalesce(cx, order, copies, alone);
  return Select(cx, rings, Simplify(rings), alone);
}

// Trace R: the webs, the interference graph and the program.
void TraceR(Sink& s, const Coke& coke, const Flow& f, const Graph& g, const Colouring& c,
            const Names& names) {
  const auto& vars = coke.variables();
  Format(s, "\n\nVariables versus Webs:\n", {});
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (vars[i].number > 0)
      Format(s, "\t%s : E%d\n", {names(vars, static_cast<int>(i)).c_str(), vars[i].number});
  Format(s, "\n\nInterference Graph:\n", {});
  for (std::size_t i = 0; i < vars.size(); ++i) {
    s.PutText(names(vars, static_cast<int>(i)).c_str());
    for (int reg = 0; reg < 7; ++reg)
      if (UsableRegisters(vars[i].allowed) & (1 << reg)) Format(s, " %s", {kRegisterNames[reg]});
    Format(s, "\n\t->", {});
    g.adj[i].ForEach([&](int v) { s.PutText((" " + names(vars, v)).c_str()); });
    Format(s, "\n\t==", {});
    for (std::size_t j = 0; j < vars.size(); ++j)
      if (j != i && c.colour[j] == c.colour[i] && c.colour[i] < kUncoloured &&
          !g.adj[i].Has(static_cast<int>(j)))
        for (const auto& [a, b] : g.copies)
          if ((a == static_cast<int>(i) && b == static_cast<int>(j)) ||
              (b == static_cast<int>(i) && a == static_cast<int>(j))) {
            s.PutText((" " + names(vars, static_cast<int>(j))).c_str());
            break;
          }
    Format(s, "\n", {});
  }
  Format(s, "\nProgram:\n", {});
  const std::vector<Block>& blocks = c.blocks ? *c.blocks : coke.blocks();
  PrintProgram(s, blocks, f, BlockLiveness(blocks, f, vars.size()), vars, names);
}

// Ranges: every web of a source variable that got no register puts the
// statements of its references into the variable's memory statements, and
// so does every web that shares a statement with them, until no web is
// partly in memory. Returns whether the records changed.
bool UpdateRanges(const Coke& coke, const Colouring& c, Ranges& rg, Sink* trace,
                  std::set<int>& changed) {
  const auto& vars = coke.variables();
  const auto& blocks = coke.blocks();
  const auto& ends = rg.statementEnds;
  const int statements = static_cast<int>(ends.size()) + 1;
  std::map<int, std::set<int>> at;  // per web: its statements
  int seq = 0;
  for (int b : coke.layout())
    for (const CodeEntry& e : blocks[b].entries) {
      if (InsertedSave(e)) continue;
      const int st =
          static_cast<int>(std::upper_bound(ends.begin(), ends.end(), seq) - ends.begin());
      ++seq;
      ForEachRef(e, [&](int v) {
        if (vars[v].number > 0) at[v].insert(st);
      });
    }
  std::map<int, std::vector<int>> webs;  // per source variable
  for (const auto& [v, sts] : at) webs[vars[v].number].push_back(v);
  bool any = false;
  for (const auto& [number, list] : webs) {
    // Ranges::InMemory at every statement: each record of the variable
    // holds from its position on, a later record over an earlier one.
    std::vector<bool> old(statements, false);
    for (const RangeRecord& r : rg.records)
      if (r.number == number)
        for (int st = std::max(r.position, 0); st < statements; ++st) old[st] = r.memory;
    std::vector<bool> mem = old;
    std::vector<bool> out(list.size());
    bool spilled = false;
    for (std::size_t i = 0; i < list.size(); ++i)
      spilled |= out[i] = c.colour[list[i]] == kInMemory;
    if (!spilled) continue;
    for (bool more = true; more;) {
      more = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        bool touches = out[i];
        for (int st : at[list[i]]) touches |= mem[st];
        if (!touches) continue;
        for (int st : at[list[i]]) {
          more |= !mem[st];
          mem[st] = true;
        }
        out[i] = true;
      }
    }
    // A memory web in statements already in memory: the references were
    // not made memory operands; the whole function then.
    if (mem == old) mem.assign(statements, true);
    if (mem == old) continue;
    std::erase_if(rg.records, [n = number](const RangeRecord& r) { return r.number == n; });
    for (int st = 0; st < statements; ++st)
      if (mem[st] != (st > 0 && mem[st - 1])) rg.records.push_back({number, st, mem[st]});
    changed.insert(number);
    any = true;
  }
  std::stable_sort(rg.records.begin(), rg.records.end(),
                   [](const RangeRecord& x, const RangeRecord& y) { return x.number < y.number; });
  if (any && trace) {
    Format(*trace, "Varnum\n", {});
    for (const RangeRecord& r : rg.records)
      Format(*trace, "E%d %c%d\n", {r.number, r.memory ? '<' : '>', r.position});
  }
  return any;
}

}  // namespace

int InsertedSave(const CodeEntry& e) {
  if (e.marks.size() != 1) return 0;
  if (e.text.rfind(kPushText, 0) == 0) return 1;
  if (e.text.rfind(kPopText, 0) == 0) return -1;
  return 0;
}

bool Ranges::InMemory(int number, int statement) const {
  bool memory = false;
  for (const RangeRecord& r : records)
    if (r.number == number && r.position <= statement) memory = r.memory;
  return memory;
}

void Ranges::KeepInMemory(int number) {
  std::erase_if(records, [&](const RangeRecord& r) { return r.number == number; });
  records.push_back({number, 0, true});
  std::stable_sort(records.begin(), records.end(),
                   [](const RangeRecord& x, const RangeRecord& y) { return x.number < y.number; });
}

std::set<int> Ranges::Numbers() const {
  std::set<int> s;
  for (const RangeRecord& r : records) s.insert(r.number);
  return s;
}

namespace {

// Coalescing and colouring over the current code list, at most 10
// iterations: stop when nothing is spilled or saved, or from the third
// iteration on when the cost is not above either of the two before it; an
// iteration that spilled only temporaries always leads to another one. The
// cheapest colouring is kept (one that spills no temporary before any that
// does).
Colouring ColourBest(const Coke& coke, const Flow& flow, const Graph& g, const Names& names,
                     const AllocationTraces& traces, const Live& live, std::size_t n,
                     const std::function<void(char)>& mark) {
  const auto& variables = coke.variables();
  const std::vector<int> order = WebOrder(variables, g);
  std::vector<std::uint8_t> masks(n);
  for (std::size_t i = 0; i < n; ++i) masks[i] = UsableRegisters(variables[i].allowed);
  const std::vector<std::pair<int, int>> copies = SortedCopies(g, masks);
  std::optional<EntryFacts> facts;
  std::optional<WalkIndex> walk;
  const Context cx{coke, flow, g, names, traces.c, traces.u, masks, live, facts, walk};
  std::vector<bool> alone(n, false);
  Colouring best;
  bool haveBest = false;
  std::vector<int> costs;
  // Colour depends on `alone` alone of what changes between iterations:
  // an iteration that leaves it as it found it is repeated exactly by the
  // next, which then takes the last one's cost and flags (it cannot be
  // better than the best so far). The traces show each iteration's work.
  const bool traced = traces.c || traces.u;
  std::vector<bool> aloneBefore;
  bool repeats = false;
  Colouring last;  // its cost and flags, when `repeats`
  for (int iteration = 0; iteration < 10; ++iteration) {
    mark(':');
    Colouring c;
    if (repeats) {
      c.spillCost = last.spillCost;
      c.tempSpilled = last.tempSpilled;
      c.sourceSpilled = last.sourceSpilled;
    } else {
      if (!traced) aloneBefore = alone;
      c = Colour(cx, order, copies, alone);
      repeats = !traced && alone == aloneBefore;
      last.spillCost = c.spillCost;
      last.tempSpilled = c.tempSpilled;
      last.sourceSpilled = c.sourceSpilled;
    }
    costs.push_back(c.spillCost);
    const bool onlyTemporaries = c.tempSpilled && !c.sourceSpilled;
    auto worse = [](const Colouring& x, const Colouring& y) {
      return x.tempSpilled != y.tempSpilled ? x.tempSpilled : x.spillCost > y.spillCost;
    };
    if (!haveBest || worse(best, c)) {
      best = std::move(c);
      haveBest = true;
    }
    const int cost = costs.back();
    if (cost == 0) break;
    const std::size_t k = costs.size();
    if (!onlyTemporaries && k >= 3 && cost <= costs[k - 2] && cost <= costs[k - 3]) break;
  }
  // A temporary still without a register: the colouring without any
  // coalescing.
  if (best.tempSpilled) {
    mark(':');
    std::vector<bool> none(n, true);
    Colouring plain = Colour(cx, order, copies, none);
    if (!plain.tempSpilled || plain.spillCost < best.spillCost) best = std::move(plain);
  }
  return best;
}

// Rounds of spilling temporaries to the frame before the pass gives up.
constexpr int kSpillRounds = 8;

// Every temporary that `colour` leaves without a register gets a word of
// the frame: each entry that reads it loads it into a new temporary of its
// own just before, each entry that writes it stores the new temporary just
// after. The new temporaries live over one entry each and keep the old
// one's register mask (a fixed register stays fixed). Loads and stores are
// MOVs, which leave the flags of a compare before a conditional jump as
// they are, and address through BP, which no stack level moves.
void SpillTemporaries(Coke& coke, const std::vector<int>& colour) {
  std::vector<Variable>& vars = coke.mutableVariables();
  FunctionState& fn = coke.function();
  std::map<int, std::int32_t> slot;  // spilled temporary: its BP offset
  for (std::size_t i = 0; i < colour.size(); ++i)
    if (colour[i] == kInMemory && vars[i].number < 0) {
      fn.frameSize = (fn.frameSize - 2) & ~1;
      slot[static_cast<int>(i)] = fn.frameSize;
    }
  if (slot.empty()) return;
  fn.bpNeeded = true;
  auto fresh = [&](int like) {
    Variable v;
    v.number = -static_cast<int>(vars.size()) - 1;
    v.allowed = vars[like].allowed;
    vars.push_back(v);
    return static_cast<int>(vars.size()) - 1;
  };
  auto address = [&](int var) { return FormatString("[BP%d]", {slot.at(var)}); };
  for (Block& block : coke.mutableBlocks()) {
    std::vector<CodeEntry> entries;
    for (CodeEntry& e : block.entries) {
      std::map<int, bool> used, defined;  // spilled temporaries the entry names
      for (const Mark& m : e.marks) {
        if (!IsRefMark(m)) continue;
        if (Uses(m) && slot.count(m.a)) used[m.a] = true;
        if (Defines(m) && slot.count(DefinedVar(m))) defined[DefinedVar(m)] = true;
      }
      // A reference in the text with no mark of its own is read.
      for (std::size_t i = 0; i < e.text.size(); ++i) {
        if (!IsRefAt(e.text, i)) continue;
        const int index = RefIndexAt(e.text, i);
        if (e.text[i] == kRegRef && slot.count(index) && !defined.count(index)) used[index] = true;
        i += 2;
      }
      std::map<int, int> rename;
      for (auto& [v, u] : used) rename[v] = fresh(v);
      for (auto& [v, d] : defined)
        if (!rename.count(v)) rename[v] = fresh(v);
      for (auto& [v, u] : used) {
        CodeEntry load;
        load.marks.push_back({MarkKind::kDef, rename[v], 0});
        load.text = std::string(1, kMovCode) + RefText(kRegRef, rename[v]) + "," + address(v);
        entries.push_back(std::move(load));
      }
      if (!rename.empty()) RenameVariables(e, rename);
      entries.push_back(std::move(e));
      for (auto& [v, d] : defined) {
        CodeEntry store;
        store.marks.push_back({MarkKind::kUse, rename[v], 0});
        store.text = std::string(1, kMovCode) + address(v) + "," + RefText(kRegRef, rename[v]);
        entries.push_back(std::move(store));
      }
    }
    block.entries = std::move(entries);
  }
}

}  // namespace

AllocationResult AllocateRegisters(Coke& coke, const AllocationTraces& traces,
                                   std::string* progress, Ranges* ranges, bool spillTemporaries) {
  AllocationResult result;
  const std::function<void(char)> mark = [&](char c) {
    if (progress) progress->push_back(c);
  };
  const Flow flow = MakeFlow(coke);
  Names names;
  names.web = BuildWebs(coke, flow, traces.w);
  std::function<void(int, const Live&)> printL;
  if (traces.l)
    printL = [&](int pass, const Live& l) {
      Format(*traces.l, "\n-----live ana pass #%d\n", {pass});
      PrintProgram(*traces.l, coke.blocks(), flow, l, coke.variables(), names);
    };
  std::size_t n = coke.variables().size();
  Live live = Liveness(coke.blocks(), flow, n, printL);
  Graph g = BuildInterference(coke.blocks(), live, n);
  mark('.');
  Colouring best = ColourBest(coke, flow, g, names, traces, live, n, mark);
  // Temporaries left without a register once the variables are all in
  // memory: spilled to the frame, and the code list coloured again.
  for (int round = 0;
       spillTemporaries && best.tempSpilled && !best.sourceSpilled && round < kSpillRounds;
       ++round) {
    SpillTemporaries(coke, best.colour);
    n = coke.variables().size();
    live = Liveness(coke.blocks(), flow, n);
    g = BuildInterference(coke.blocks(), live, n);
    best = ColourBest(coke, flow, g, names, traces, live, n, mark);
  }
  mark('.');
  if (traces.r) TraceR(*traces.r, coke, flow, g, best, names);
  std::vector<Variable>& vars = coke.mutableVariables();
  for (std::size_t i = 0; i < vars.size(); ++i) {
    vars[i].colour = best.colour[i];
    if (best.colour[i] == kInMemory && vars[i].number > 0) result.toMemory.insert(vars[i].number);
  }
  if (ranges && UpdateRanges(coke, best, *ranges, traces.m, result.changed)) result.settled = false;
  if (best.blocks) coke.mutableBlocks() = std::move(*best.blocks);
  result.temporariesSpilled = best.tempSpilled;
  if (!result.toMemory.empty()) {
    result.settled = false;
    return result;
  }
  if (best.tempSpilled) {
    if (!ranges) GenError("spill");
    result.temporariesSpilled = true;
    result.settled = false;
    return result;
  }
  // The registers the code writes: a copy within one register writes
  // none, and neither does a line without an instruction (the arrival of
  // a register parameter).
  std::uint8_t written = 0;
  for (const Block& b : coke.blocks())
    for (const CodeEntry& e : b.entries)
      for (const Mark& m : e.marks) {
        if (e.text.empty()) break;
        if (!IsRefMark(m) || !Defines(m)) continue;
        if (m.kind == MarkKind::kCopy && vars[m.a].colour == vars[m.b].colour) continue;
        int col = vars[DefinedVar(m)].colour;
        if (col < kUncoloured) written |= 1 << col;
      }
  coke.function().registersWritten = written;
  return result;
}

}  // namespace gen86
