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
  bool source_spilled = false;
};

std::string VarName(const Variable& v) {
  return FormatString(v.number > 0 ? "v%d" : "t%d",
                      {static_cast<std::uint32_t>(v.number > 0 ? v.number : -v.number)});
}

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

// One iteration: the rings of the copies (coalesced webs share one
// register: they do not interfere and their masks meet), then simplify
// and select. The members of a ring left without a register are not
// coalesced again in the following iterations, so that no partner ties
// them to a register they cannot get.
Colouring Colour(const Coke& coke, const Graph& g, const std::vector<std::pair<int, int>>& copies,
                 std::vector<bool>& alone, Sink* trace) {
  const auto& vars = coke.variables();
  const int n = static_cast<int>(vars.size());
  std::vector<int> ring(n);
  std::iota(ring.begin(), ring.end(), 0);
  std::function<int(int)> find = [&](int v) { return ring[v] == v ? v : ring[v] = find(ring[v]); };
  std::vector<std::uint8_t> mask(n);
  for (int i = 0; i < n; ++i) mask[i] = UsableRegisters(vars[i].allowed);
  std::vector<VarSet> adj = g.adj;
  for (auto [s, d] : copies) {
    if (alone[s] || alone[d]) continue;
    int a = find(s), b = find(d);
    if (a == b || adj[a].Has(b) || !(mask[a] & mask[b])) continue;
    ring[b] = a;
    mask[a] &= mask[b];
    adj[a].Union(adj[b]);
    adj[b].ForEach([&](int v) { adj[v].Add(a); });
  }
  // Rings and their neighbouring rings.
  std::vector<int> roots;
  for (int i = 0; i < n; ++i)
    if (find(i) == i) roots.push_back(i);
  std::vector<std::vector<int>> nbr(n), members(n);
  for (int i = 0; i < n; ++i) members[find(i)].push_back(i);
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
    const std::uint8_t avail = mask[r] & ~taken;
    bool temp = false;
    for (int i : members[r]) temp |= vars[i].number < 0;
    if (avail) {
      ring_colour[r] = std::countr_zero(static_cast<unsigned>(avail));
    } else {
      ring_colour[r] = kInMemory;
      c.spill_cost += temp ? 200 : 100 * static_cast<int>(members[r].size());
      c.temp_spilled |= temp;
      c.source_spilled |= !temp;
      if (members[r].size() > 1)
        for (int i : members[r]) alone[i] = true;
    }
    if (trace) {
      // members, the spill mark, the candidates with the chosen one in
      // brackets, and the neighbouring rings
      for (int i : members[r]) trace->PutText((VarName(vars[i]) + " ").c_str());
      Format(*trace, ring_colour[r] == kInMemory ? ":\t* " : ":\t", {});
      for (int reg = 0; reg < 7; ++reg)
        if (avail & (1 << reg))
          Format(*trace, reg == ring_colour[r] ? "[%s] " : "%s ", {kRegisterNames[reg]});
      Format(*trace, "->", {});
      for (int v : nbr[r]) {
        trace->PutText(" ");
        trace->PutText(VarName(vars[v]).c_str());
      }
      Format(*trace, "\n", {});
    }
  }
  for (int i = 0; i < n; ++i) c.colour[i] = ring_colour[find(i)];
  return c;
}

}  // namespace

AllocationResult AllocateRegisters(Coke& coke, Sink* trace_c, std::string* progress) {
  AllocationResult result;
  auto mark = [&](char c) {
    if (progress) progress->push_back(c);
  };
  Graph g = BuildInterference(coke);
  mark('.');
  // Coalescing and colouring, at most 10 iterations: stop when nothing
  // is spilled, or from the third iteration on when the cost is not above
  // either of the two before it; an iteration that spilled only
  // temporaries always leads to another one. The cheapest colouring is
  // kept (one that spills no temporary before any that does).
  const auto& variables = coke.variables();
  std::vector<std::uint8_t> masks(variables.size());
  for (std::size_t i = 0; i < variables.size(); ++i)
    masks[i] = UsableRegisters(variables[i].allowed);
  const std::vector<std::pair<int, int>> copies = SortedCopies(g, masks);
  std::vector<bool> alone(variables.size(), false);
  Colouring best;
  bool have_best = false;
  std::vector<int> costs;
  for (int iteration = 0; iteration < 10; ++iteration) {
    mark(':');
    Colouring c = Colour(coke, g, copies, alone, trace_c);
    costs.push_back(c.spill_cost);
    auto worse = [](const Colouring& x, const Colouring& y) {
      return x.temp_spilled != y.temp_spilled ? x.temp_spilled : x.spill_cost > y.spill_cost;
    };
    if (!have_best || worse(best, c)) {
      best = c;
      have_best = true;
    }
    if (c.spill_cost == 0) break;
    const bool only_temporaries = c.temp_spilled && !c.source_spilled;
    const std::size_t k = costs.size();
    if (!only_temporaries && k >= 3 && c.spill_cost <= costs[k - 2] && c.spill_cost <= costs[k - 3])
      break;
  }
  // A temporary still without a register: the colouring without any
  // coalescing, before the pass gives up.
  if (best.temp_spilled) {
    mark(':');
    std::vector<bool> none(variables.size(), true);
    Colouring plain = Colour(coke, g, copies, none, trace_c);
    if (!plain.temp_spilled || plain.spill_cost < best.spill_cost) best = plain;
  }
  mark('.');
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
  coke.function().registers_written = written;
  return result;
}

}  // namespace gen86
