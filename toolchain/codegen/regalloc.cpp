#include "regalloc.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <numeric>

#include "diag.h"

namespace gen86 {

namespace {

// A set of variable indices.
class VarSet {
 public:
  explicit VarSet(std::size_t n = 0) : w_((n + 63) / 64, 0) {}
  void Add(int i) { w_[i >> 6] |= 1ull << (i & 63); }
  void Remove(int i) { w_[i >> 6] &= ~(1ull << (i & 63)); }
  bool Has(int i) const { return (w_[i >> 6] >> (i & 63)) & 1; }
  // this |= other; true when something was added.
  bool Union(const VarSet& o) {
    bool changed = false;
    for (std::size_t k = 0; k < w_.size(); ++k) {
      std::uint64_t v = w_[k] | o.w_[k];
      changed |= v != w_[k];
      w_[k] = v;
    }
    return changed;
  }
  template <typename F>
  void ForEach(F f) const {
    for (std::size_t k = 0; k < w_.size(); ++k)
      for (std::uint64_t v = w_[k]; v; v &= v - 1)
        f(static_cast<int>(k * 64 + std::countr_zero(v)));
  }
  bool operator==(const VarSet&) const = default;

 private:
  std::vector<std::uint64_t> w_;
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

struct Graph {
  std::vector<VarSet> adj;
  std::vector<std::pair<int, int>> copies;  // source, destination
};

// The successors of every block: its references and its fall-through.
std::vector<std::vector<int>> Successors(const std::vector<Block>& blocks) {
  std::vector<std::vector<int>> succ(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    succ[b] = blocks[b].successors;
    if (blocks[b].fall_through >= 0) succ[b].push_back(blocks[b].fall_through);
  }
  return succ;
}

Graph BuildInterference(const Coke& coke) {
  const std::vector<Block>& blocks = coke.blocks();
  const std::size_t n = coke.variables().size();
  const std::size_t nb = blocks.size();
  std::vector<VarSet> use(nb, VarSet(n)), def(nb, VarSet(n)), in(nb, VarSet(n)), out(nb, VarSet(n));
  for (std::size_t b = 0; b < nb; ++b)
    for (const CodeEntry& e : blocks[b].entries) {
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Uses(m) && !def[b].Has(m.a)) use[b].Add(m.a);
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Defines(m) && m.kind != MarkKind::kUseDef && !use[b].Has(DefinedVar(m)))
          def[b].Add(DefinedVar(m));
    }
  const auto succ = Successors(blocks);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = nb; k-- > 0;) {
      for (int s : succ[k]) changed |= out[k].Union(in[s]);
      VarSet live = out[k];
      def[k].ForEach([&](int v) { live.Remove(v); });
      live.Union(use[k]);
      if (!(live == in[k])) {
        in[k] = live;
        changed = true;
      }
    }
  }
  Graph g;
  g.adj.assign(n, VarSet(n));
  auto interfere = [&](int a, int b) {
    if (a == b) return;
    g.adj[a].Add(b);
    g.adj[b].Add(a);
  };
  for (std::size_t b = 0; b < nb; ++b) {
    VarSet live = out[b];
    const auto& entries = blocks[b].entries;
    for (std::size_t k = entries.size(); k-- > 0;) {
      const CodeEntry& e = entries[k];
      for (const Mark& m : e.marks) {
        if (!IsRefMark(m) || !Defines(m)) continue;
        int d = DefinedVar(m);
        live.ForEach([&](int v) {
          if (!(m.kind == MarkKind::kCopy && v == m.a)) interfere(d, v);
        });
        if (m.kind == MarkKind::kCopy) g.copies.push_back({m.a, m.b});
      }
      // Two values defined by one instruction are both written.
      for (const Mark& m1 : e.marks)
        for (const Mark& m2 : e.marks)
          if (IsRefMark(m1) && IsRefMark(m2) && Defines(m1) && Defines(m2))
            interfere(DefinedVar(m1), DefinedVar(m2));
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Defines(m) && m.kind != MarkKind::kUseDef) live.Remove(DefinedVar(m));
      for (const Mark& m : e.marks)
        if (IsRefMark(m) && Uses(m)) live.Add(m.a);
    }
  }
  return g;
}

struct Colouring {
  std::vector<int> colour;  // per variable
  int spill_cost = 0;
  bool temp_spilled = false;
};

// Colours with copies coalesced when `coalesce`: the webs of a copy share
// one register when they do not interfere and may take a common one.
Colouring Colour(const Coke& coke, const Graph& g, bool coalesce, Sink* trace) {
  const auto& vars = coke.variables();
  const int n = static_cast<int>(vars.size());
  std::vector<int> ring(n);
  std::iota(ring.begin(), ring.end(), 0);
  std::function<int(int)> find = [&](int v) { return ring[v] == v ? v : ring[v] = find(ring[v]); };
  std::vector<std::uint8_t> mask(n);
  std::vector<VarSet> adj = g.adj;
  for (int i = 0; i < n; ++i) mask[i] = UsableRegisters(vars[i].allowed);
  if (coalesce) {
    std::vector<std::pair<int, int>> copies = g.copies;
    std::stable_sort(copies.begin(), copies.end(), [&](auto x, auto y) {
      return std::popcount(static_cast<unsigned>(mask[x.first] & mask[x.second])) >
             std::popcount(static_cast<unsigned>(mask[y.first] & mask[y.second]));
    });
    for (auto [s, d] : copies) {
      int a = find(s), b = find(d);
      if (a == b || adj[a].Has(b) || !(mask[a] & mask[b])) continue;
      ring[b] = a;
      mask[a] &= mask[b];
      adj[a].Union(adj[b]);
      adj[b].ForEach([&](int v) { adj[v].Add(a); });
    }
  }
  // Rings and their neighbouring rings.
  std::vector<int> roots;
  for (int i = 0; i < n; ++i)
    if (find(i) == i) roots.push_back(i);
  std::vector<std::vector<int>> nbr(n);
  for (int r : roots) {
    std::set<int> s;
    adj[r].ForEach([&](int v) {
      int rv = find(v);
      if (rv != r) s.insert(rv);
    });
    nbr[r].assign(s.begin(), s.end());
  }
  // Simplify: a ring with fewer neighbours than registers can always be
  // coloured; when none is left the first remaining one is taken
  // optimistically.
  std::vector<int> degree(n, 0);
  for (int r : roots) degree[r] = static_cast<int>(nbr[r].size());
  std::vector<bool> removed(n, false);
  std::vector<int> stack;
  for (std::size_t left = roots.size(); left > 0; --left) {
    int pick = -1;
    for (int r : roots)
      if (!removed[r] && degree[r] < std::popcount(static_cast<unsigned>(mask[r]))) {
        pick = r;
        break;
      }
    if (pick < 0)
      for (int r : roots)
        if (!removed[r]) {
          pick = r;
          break;
        }
    removed[pick] = true;
    stack.push_back(pick);
    for (int v : nbr[pick]) --degree[v];
  }
  Colouring c;
  c.colour.assign(n, kUncoloured);
  std::vector<int> ring_colour(n, kUncoloured);
  for (std::size_t k = stack.size(); k-- > 0;) {
    int r = stack[k];
    std::uint8_t taken = 0;
    for (int v : nbr[r])
      if (ring_colour[v] < kUncoloured) taken |= 1 << ring_colour[v];
    std::uint8_t avail = mask[r] & ~taken;
    int members = 0;
    bool temp = false;
    for (int i = 0; i < n; ++i)
      if (find(i) == r) {
        ++members;
        temp |= vars[i].number < 0;
      }
    if (avail) {
      ring_colour[r] = std::countr_zero(static_cast<unsigned>(avail));
    } else {
      ring_colour[r] = kInMemory;
      c.spill_cost += temp ? 200 : 100 * members;
      c.temp_spilled |= temp;
    }
    if (trace) {
      for (int i = 0; i < n; ++i)
        if (find(i) == r) {
          int num = vars[i].number;
          Format(*trace, num > 0 ? "v%d " : "t%d ",
                 {static_cast<std::uint32_t>(num > 0 ? num : -num)});
        }
      Format(*trace, ring_colour[r] == kInMemory ? ":\t* " : ":\t", {});
      if (ring_colour[r] < kUncoloured) Format(*trace, "[%s] ", {kRegisterNames[ring_colour[r]]});
      Format(*trace, "\n", {});
    }
  }
  for (int i = 0; i < n; ++i) c.colour[i] = ring_colour[find(i)];
  return c;
}

}  // namespace

AllocationResult AllocateRegisters(Coke& coke, Sink* trace_c) {
  AllocationResult result;
  Graph g = BuildInterference(coke);
  // Coalesced first; a coalescing that leaves a temporary without a
  // register or costs more than the plain colouring gives way to it.
  Colouring best = Colour(coke, g, true, trace_c);
  if (best.spill_cost > 0) {
    Colouring plain = Colour(coke, g, false, trace_c);
    if (plain.spill_cost < best.spill_cost) best = plain;
  }
  std::vector<Variable>& vars = coke.mutable_variables();
  for (std::size_t i = 0; i < vars.size(); ++i) {
    vars[i].colour = best.colour[i];
    if (best.colour[i] == kInMemory && vars[i].number > 0) result.to_memory.insert(vars[i].number);
  }
  if (!result.to_memory.empty()) {
    result.settled = false;
    return result;
  }
  if (best.temp_spilled) GenError("spill");
  // The registers the code writes (a copy within one register writes none).
  std::uint8_t written = 0;
  for (const Block& b : coke.blocks())
    for (const CodeEntry& e : b.entries)
      for (const Mark& m : e.marks) {
        if (!IsRefMark(m) || !Defines(m)) continue;
        if (m.kind == MarkKind::kCopy && vars[m.a].colour == vars[m.b].colour) continue;
        int col = vars[DefinedVar(m)].colour;
        if (col < kUncoloured) written |= 1 << col;
      }
  coke.function().registers_written = written;
  return result;
}

}  // namespace gen86
