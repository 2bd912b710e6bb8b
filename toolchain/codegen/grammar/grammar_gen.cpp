// The grammar generator: reads a tree grammar (rules with handles in prefix
// order, costs, flags, predicates, actions and templates) and writes the
// constant tables of grammar_tables.h as C++ source. It builds the LR
// automaton over terminals and reduced symbols, the chain-rule lists, and
// fails on a grammar fault: an unknown name, a rule without a cost, a
// rule that no state can reduce, a chain rule whose operand nothing
// produces, two chain rules between the same pair, a chain cycle, more
// than five operands or a bad template escape.
//
//   grammar_gen <grammar file> <output .cpp> <C++ table name>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actions.h"
#include "registers.h"

namespace {

constexpr const char* kUnknownNonterminal = "unknown nonterminal ";

constexpr int kAny = 254;
constexpr int kNtBase = 128;
constexpr int kStart = 1;  // the nonterminal of statements and data lines

struct Rule {
  int line = 0;
  int lhs = kAny;           // nonterminal number, or kAny (rewrite)
  std::vector<int> handle;  // terminal chars (< 128) or kNtBase + nt / kAny
  bool hasCost = false;
  int cost = 0;
  bool stop = false, pushAny = false, comm = false, rewrite = false;
  int pred = 0, act = 0, temps = 0;
  std::string value, code, tokens;  // encoded templates / rewrite tokens
  int offset = 0;
  bool chain = false;
  bool reduced = false;
};

std::string grammarFile;
std::vector<std::string> nonterminalNames;
std::map<std::string, int> nonterminalNumbers;
std::vector<Rule> rules;
int errorCount = 0;

void Error(int line, const std::string& msg) {
  std::fprintf(stderr, "%s:%d: %s\n", grammarFile.c_str(), line, msg.c_str());
  ++errorCount;
}

const char* const kMnemonics[] = {
    "p",    "e",     "RET", "JMP",  "call", "CMP",  "CMPSL", "CMPR", "TEST", "MOV",  "LEA",
    "INC",  "AND",   "OR",  "SHL",  "MOVR", "ADD",  "SUB",   "PUSH", "POP",  "CLD",  "REPMOVSB",
    "XOR",  "MUL",   "DIV", "CWD_", "IDIV", "CBW_", "NEG",   "ADC",  "NOT",  "SHR",  "SAR",
    "CALL", "CALLF", "CBW", "CWD",  "LES",  "DEC",  "SBB",   "RCL",  "RCR",  "JCXZ", "LOOP"};

int RegisterMask(const std::string& names, int line) {
  int mask = 0;
  std::stringstream s(names);
  for (std::string r; std::getline(s, r, '|');) {
    int found = -1;
    for (int i = 0; i < gen86::kRegisterCount; ++i)
      if (r == gen86::kRegisterNames[i]) found = i;
    if (found < 0)
      Error(line, "unknown register " + r);
    else
      mask |= 1 << found;
  }
  return mask;
}

// Template text: characters as they are, "\t" a tab, "\n" the end of an
// instruction line (0x0D), and {directives} for the template bytes.
std::string EncodeTemplate(const std::string& t, int line) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size()) {
      char n = t[++i];
      out.push_back(n == 't' ? '\t' : n == 'n' ? '\x0D' : n);
      continue;
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    std::size_t close = t.find('}', i);
    if (close == std::string::npos) {
      Error(line, "unclosed { in template");
      return out;
    }
    std::string d = t.substr(i + 1, close - i - 1);
    i = close;
    auto num = [&](std::size_t from) { return std::atoi(d.c_str() + from); };
    bool digits = !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    if (d == "v")
      out.push_back('\xF0');
    else if (digits && num(0) >= 1 && num(0) <= 15)
      out.push_back(static_cast<char>(0xF0 + num(0)));
    else if (d.size() == 2 && d[0] == 't' && isdigit(d[1]))
      out.push_back(static_cast<char>(0xE0 + (d[1] - '0')));
    else if (d == "reg")
      out.push_back('\xEA');
    else if (d.rfind("only:", 0) == 0) {
      out.push_back('\xEB');
      out.push_back(static_cast<char>(RegisterMask(d.substr(5), line)));
    } else if (d == "use")
      out.push_back('\x02');
    else if (d == "def")
      out.push_back('\x03');
    else if (d == "ud")
      out.push_back('\x04');
    else if (d == "copy")
      out.push_back('\x05');
    else if (d == "adj")
      out.push_back('\x08');
    else if (d == "all")
      out.push_back('\xD0');
    else if (d.size() == 4 && d.rfind("gen", 0) == 0 && d[3] >= '1' && d[3] <= '5')
      out.push_back(static_cast<char>(0xD0 + (d[3] - '0')));
    else if (d.size() == 4 && d.rfind("sel", 0) == 0 && d[3] >= '0' && d[3] <= '7')
      out.push_back(static_cast<char>(0xD8 + (d[3] - '0')));
    else if (d.rfind("e:", 0) == 0) {
      int n = gen86::ActionNumber(gen86::kEmissionNames, d.c_str() + 2);
      if (n < 0) Error(line, "unknown emission action " + d.substr(2));
      out.push_back('\x01');
      out.push_back(static_cast<char>(32 + std::max(n, 0)));
    } else {
      int code = -1;
      for (int k = 0; k < 44; ++k)
        if (d == kMnemonics[k]) code = 0x80 + k;
      if (code < 0)
        Error(line, "unknown template directive {" + d + "}");
      else
        out.push_back(static_cast<char>(code));
    }
  }
  if (out.find('\0') != std::string::npos) Error(line, "template holds a zero byte");
  return out;
}

// Rewrite tokens: 'c' a class, $k the k-th handle symbol from the top.
std::string EncodeRewrite(const std::string& t, int line) {
  std::string out;
  std::stringstream s(t);
  for (std::string w; s >> w;) {
    if (w.size() == 3 && w[0] == '\'' && w[2] == '\'')
      out.push_back(w[1]);
    else if (w[0] == '$' && std::atoi(w.c_str() + 1) >= 1 && std::atoi(w.c_str() + 1) < 15)
      out.push_back(static_cast<char>(240 + std::atoi(w.c_str() + 1)));
    else
      Error(line, "bad rewrite token " + w);
  }
  return out;
}

// ------------------------------------------------------------------ reader

struct Lexer {
  std::string text;
  std::size_t pos = 0;
  int line = 1;
  // Words, quoted terminals 'x' and strings "..." (escapes kept).
  bool Next(std::string* w) {
    for (;;) {
      while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos]))) {
        if (text[pos] == '\n') ++line;
        ++pos;
      }
      if (pos < text.size() && text[pos] == '#') {
        while (pos < text.size() && text[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    if (pos >= text.size()) return false;
    std::size_t start = pos;
    if (text[pos] == '"' || text[pos] == '\'') {
      char q = text[pos++];
      while (pos < text.size() && text[pos] != q) {
        if (text[pos] == '\\') ++pos;
        if (text[pos] == '\n') ++line;
        ++pos;
      }
      ++pos;
    } else {
      while (pos < text.size() && !isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    *w = text.substr(start, pos - start);
    return true;
  }
};

std::string Unquote(const std::string& w) {
  return w.substr(1, w.size() >= 2 ? w.size() - 2 : 0);
}

int Terminal(const std::string& w, int line) {
  std::string s = Unquote(w);
  if (s.size() == 2 && s[0] == '\\') s = s.substr(1);
  if (s.size() != 1 || static_cast<unsigned char>(s[0]) >= 128) {
    Error(line, "bad terminal " + w);
    return '?';
  }
  return static_cast<unsigned char>(s[0]);
}

bool IsKeyword(const std::string& w) {
  static const std::set<std::string> k = {"cost", "stop",  "any",   "comm", "pred",
                                          "act",  "temps", "value", "code", "rewrite"};
  return k.count(w) > 0;
}

void Read(const std::string& text) {
  Lexer lx{text};
  std::string w;
  if (!lx.Next(&w) || w != "nonterminals") {
    Error(1, "the grammar starts with the nonterminal list");
    return;
  }
  while (lx.Next(&w) && w != ";") {
    nonterminalNumbers[w] = static_cast<int>(nonterminalNames.size());
    nonterminalNames.push_back(w);
  }
  if (nonterminalNames.size() < 2 || nonterminalNames.size() > 126)
    Error(lx.line, "2 to 126 nonterminals");
  bool have = lx.Next(&w);
  while (have) {
    if (w != "rule") {
      Error(lx.line, "expected rule, found " + w);
      have = lx.Next(&w);
      continue;
    }
    Rule r;
    r.line = lx.line;
    lx.Next(&w);
    if (w == "_")
      r.lhs = kAny;
    else if (nonterminalNumbers.count(w))
      r.lhs = nonterminalNumbers[w];
    else
      Error(r.line, kUnknownNonterminal + w);
    lx.Next(&w);
    if (w != ":") Error(r.line, "expected ':'");
    while ((have = lx.Next(&w)) && w != "rule" && !IsKeyword(w)) {
      if (w[0] == '\'')
        r.handle.push_back(Terminal(w, r.line));
      else if (w == "_")
        r.handle.push_back(kAny);
      else if (nonterminalNumbers.count(w))
        r.handle.push_back(kNtBase + nonterminalNumbers[w]);
      else
        Error(r.line, kUnknownNonterminal + w);
    }
    while (have && w != "rule") {
      std::string arg;
      if (w == "stop")
        r.stop = true;
      else if (w == "any")
        r.pushAny = true;
      else if (w == "comm")
        r.comm = true;
      else if (lx.Next(&arg)) {
        if (w == "cost") {
          r.cost = std::atoi(arg.c_str());
          r.hasCost = true;
        } else if (w == "pred") {
          r.pred = gen86::ActionNumber(gen86::kPredicateNames, arg.c_str());
          if (r.pred < 0) Error(r.line, "unknown predicate " + arg);
        } else if (w == "act") {
          r.act = gen86::ActionNumber(gen86::kReductionNames, arg.c_str());
          if (r.act < 0) Error(r.line, "unknown reduction action " + arg);
        } else if (w == "temps")
          r.temps = std::atoi(arg.c_str());
        else if (w == "value")
          r.value = EncodeTemplate(Unquote(arg), r.line);
        else if (w == "code")
          r.code = EncodeTemplate(Unquote(arg), r.line);
        else if (w == "rewrite") {
          r.rewrite = true;
          r.tokens = EncodeRewrite(Unquote(arg), r.line);
        }
      } else {
        Error(lx.line, "option " + w + " without its value");
      }
      have = lx.Next(&w);
      if (have && !IsKeyword(w) && w != "rule") Error(lx.line, "unexpected " + w);
    }
    rules.push_back(r);
  }
}

// --------------------------------------------------------------- checking

int NtCount() {
  return static_cast<int>(nonterminalNames.size());
}
bool IsNtSym(int s) {
  return s >= kNtBase && s < kNtBase + 126;
}

std::vector<std::vector<int>> chainReach;  // per nonterminal: reachable via chains (incl. itself)

void Check() {
  for (Rule& r : rules) {
    int nts = 0, terms = 0;
    for (int s : r.handle) (s == kAny || IsNtSym(s)) ? ++nts : ++terms;
    if (!r.hasCost) Error(r.line, "rule without a cost");
    if (r.cost < 0 || r.cost > 255) Error(r.line, "cost out of 0..255");
    if (nts > 5) Error(r.line, "more than five operands");
    if (r.handle.empty() || r.handle.size() > 15) Error(r.line, "handle of 1 to 15 symbols");
    if (r.temps < 0 || r.temps > 10) Error(r.line, "0 to 10 temporaries");
    if (r.pred < 0 || r.pred > 255 || r.act < 0 || r.act > 255)
      Error(r.line, "predicate or action out of range");
    if (r.rewrite != (r.lhs == kAny))
      Error(r.line, "a rewrite rule, and only it, has no left side");
    r.chain = &r != &rules[0] && nts == 1 && terms == 0 && !r.rewrite;
    if (r.chain && r.handle[0] == kAny) Error(r.line, "a chain rule names its operand");
  }
  if (rules.empty() || rules[0].lhs != 0 || rules[0].handle.size() != 1)
    Error(1, "the first rule is the accepting rule of the first nonterminal");
  // Chain reachability, cycles and duplicates.
  int n = NtCount();
  std::set<std::pair<int, int>> pairs;
  for (const Rule& r : rules) {
    if (!r.chain) continue;
    auto p = std::make_pair(r.handle[0] - kNtBase, r.lhs);
    if (p.first == p.second) Error(r.line, "a chain rule from a nonterminal to itself");
    if (!pairs.insert(p).second) Error(r.line, "a second chain rule between the same nonterminals");
  }
  chainReach.assign(n, {});
  for (int a = 0; a < n; ++a) {
    std::vector<bool> seen(n, false);
    std::vector<int> work = {a};
    seen[a] = true;
    while (!work.empty()) {
      int x = work.back();
      work.pop_back();
      chainReach[a].push_back(x);
      for (const Rule& r : rules)
        if (r.chain && r.handle[0] - kNtBase == x && !seen[r.lhs]) {
          seen[r.lhs] = true;
          work.push_back(r.lhs);
        }
    }
  }
  for (const Rule& r : rules) {
    if (!r.chain) continue;
    const auto& back = chainReach[r.lhs];
    if (std::find(back.begin(), back.end(), r.handle[0] - kNtBase) != back.end())
      Error(r.line, "chain cycle through " + nonterminalNames[r.lhs]);
  }
  for (const Rule& r : rules) {
    if (!r.chain) continue;
    bool produced = false;
    for (const Rule& p : rules)
      if (!p.rewrite && &p != &r &&
          std::find(chainReach[p.lhs].begin(), chainReach[p.lhs].end(), r.handle[0] - kNtBase) !=
              chainReach[p.lhs].end() &&
          !p.chain)
        produced = true;
    if (!produced)
      Error(r.line, "chain rule from " + nonterminalNames[r.handle[0] - kNtBase] +
                        ", which no rule produces");
  }
}

// ---------------------------------------------------------------- automaton

// Can a reduced nonterminal `lhs` serve a position wanting `w` (through
// chain rules)?
bool Serves(int lhs, int w) {
  if (w == kAny) return true;
  const auto& r = chainReach[lhs];
  return std::find(r.begin(), r.end(), w - kNtBase) != r.end();
}

// Does rule `c` begin at a handle position wanting `w`? A rewrite begins
// at any operand but a statement; a rewrite's '_' operand is an operand
// too. A statement rule begun there ('I' _mb is an initialiser as well as
// a conversion) would be tried first, push the symbol start, and leave a
// slot that nothing reading the rewritten tokens takes.
bool Starts(const Rule& c, int w) {
  if (c.rewrite) return w != kNtBase + kStart;
  if (w == kAny) return c.lhs != kStart;
  return Serves(c.lhs, w);
}

// The symbol a rule pushes when it is reduced.
int Pushed(const Rule& r) {
  return r.pushAny ? kAny : kNtBase + r.lhs;
}

// Does a handle position accept the shifted symbol?
bool Accepts(int positionSymbol, int sym) {
  if (positionSymbol < kNtBase) return positionSymbol == sym;
  if (sym < kNtBase) return false;
  if (sym == kAny) return true;  // an '_' slot may hold any nonterminal
  if (positionSymbol == kAny) return sym != kNtBase + kStart;  // an operand, not a statement
  return Serves(sym - kNtBase, positionSymbol);
}

using Item = std::pair<int, int>;  // rule index, dot
using ItemSet = std::set<Item>;

ItemSet Closure(ItemSet s) {
  std::vector<Item> work(s.begin(), s.end());
  while (!work.empty()) {
    auto [ri, dot] = work.back();
    work.pop_back();
    const Rule& r = rules[ri];
    if (dot >= static_cast<int>(r.handle.size())) continue;
    int w = r.handle[dot];
    if (w < kNtBase) continue;
    for (int k = 1; k < static_cast<int>(rules.size()); ++k) {
      const Rule& c = rules[k];
      if (c.chain) continue;
      if (Starts(c, w) && s.insert({k, 0}).second) work.push_back({k, 0});
    }
  }
  return s;
}

struct State {
  ItemSet items;
  std::vector<std::pair<int, int>> shifts;  // symbol, state
  std::vector<int> reduces;                 // rule indices, in order
};

std::vector<State> states;

void BuildAutomaton() {
  std::map<ItemSet, int> index;
  states.push_back({Closure({{0, 0}}), {}, {}});
  index[states[0].items] = 0;
  for (std::size_t si = 0; si < states.size(); ++si) {
    // Every symbol that some item's next position accepts.
    std::set<int> symbols;
    for (auto [ri, dot] : states[si].items) {
      const Rule& r = rules[ri];
      if (dot >= static_cast<int>(r.handle.size())) continue;
      int w = r.handle[dot];
      if (w < kNtBase) {
        symbols.insert(w);
      } else {
        symbols.insert(kAny);
        for (const Rule& p : rules)
          if (!p.rewrite && !p.pushAny && Accepts(w, Pushed(p))) symbols.insert(Pushed(p));
      }
    }
    for (int sym : symbols) {
      ItemSet next;
      for (auto [ri, dot] : states[si].items) {
        const Rule& r = rules[ri];
        if (dot < static_cast<int>(r.handle.size()) && Accepts(r.handle[dot], sym))
          next.insert({ri, dot + 1});
      }
      if (next.empty()) continue;
      next = Closure(next);
      auto it = index.find(next);
      int target;
      if (it == index.end()) {
        target = static_cast<int>(states.size());
        index[next] = target;
        states.push_back({next, {}, {}});
      } else {
        target = it->second;
      }
      states[si].shifts.push_back({sym, target});
    }
    std::vector<int> done;
    for (auto [ri, dot] : states[si].items)
      if (dot == static_cast<int>(rules[ri].handle.size())) done.push_back(ri);
    std::stable_sort(done.begin(), done.end(), [](int a, int b) {
      if (rules[a].handle.size() != rules[b].handle.size())
        return rules[a].handle.size() > rules[b].handle.size();
      return a < b;
    });
    for (int ri : done) rules[ri].reduced = true;
    states[si].reduces = done;
  }
  for (const Rule& r : rules)
    if (!r.chain && !r.reduced) Error(r.line, "no state can reduce this rule (unreachable)");
}

// ------------------------------------------------------------------ output

std::string ruleBytes;

void LayOutRules() {
  for (Rule& r : rules) {
    r.offset = static_cast<int>(ruleBytes.size());
    std::string b;
    b.push_back(static_cast<char>(r.handle.size() | (r.rewrite ? 0x80 : 0) | (r.comm ? 0x40 : 0) |
                                  (r.stop ? 0x20 : 0) | (r.pushAny ? 0x10 : 0)));
    b.push_back(static_cast<char>(r.cost));
    b.push_back(static_cast<char>(r.lhs == kAny ? kAny : r.lhs));
    for (int s : r.handle)
      if (s >= kNtBase) b.push_back(static_cast<char>(s == kAny ? kAny : s - kNtBase));
    b.push_back('\xFF');
    b.push_back(static_cast<char>(r.pred));
    b.push_back(static_cast<char>(r.act));
    if (r.rewrite) {
      b += r.tokens;
      b.push_back('\xFF');
    } else {
      b.push_back(static_cast<char>(r.temps));
      if (r.value.empty())
        b.push_back('\0');
      else {
        b += r.value;
        b.push_back('\0');
      }
      b += r.code;
      b.push_back('\0');
    }
    ruleBytes += b;
  }
  if (ruleBytes.size() > 32767) Error(1, "the rule area exceeds 32767 bytes");
}

std::string Bytes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += std::to_string(static_cast<unsigned char>(s[i])) + ",";
    if (i % 24 == 23) out += "\n  ";
  }
  return out;
}

void Write(const std::string& path, const std::string& table) {
  // States as entry indices.
  std::vector<int> first(states.size());
  int entries = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    first[i] = entries;
    entries += static_cast<int>(states[i].shifts.size()) +
               std::max<int>(1, static_cast<int>(states[i].reduces.size())) + 1;
  }
  if (entries > 32767) Error(1, "the action table exceeds 32767 entries");
  std::ostringstream o;
  o << "// Generated by grammar_gen from " << grammarFile
    << "; do not edit.\n#include \"grammar/grammar_tables.h\"\n\nnamespace gen86 {\nnamespace {\n";
  o << "const std::uint8_t kRules[] = {\n  " << Bytes(ruleBytes) << "\n};\n";
  o << "const ActionEntry kActions[] = {\n";
  for (std::size_t i = 0; i < states.size(); ++i) {
    o << "  // state " << i << "\n";
    for (auto [sym, target] : states[i].shifts)
      o << "  {" << sym << ", 0, " << first[target] << "},\n";
    if (states[i].reduces.empty()) {
      o << "  {255, 0, -1},\n  {0, 0, -1},\n";
    } else {
      for (std::size_t k = 0; k < states[i].reduces.size(); ++k)
        o << "  {" << (k == 0 ? 255 : 0) << ", 0, " << rules[states[i].reduces[k]].offset << "},\n";
      o << "  {0, 0, -1},\n";
    }
  }
  o << "};\n";
  // Chain lists.
  std::string chains;
  std::vector<int> chainIndex;
  int chainRules = 0;
  // Each list in order of cost (then of the grammar), so that the first
  // rule whose set holds the target, which the parser takes, is the
  // cheapest first step.
  std::vector<const Rule*> byCost;
  for (const Rule& r : rules)
    if (r.chain) byCost.push_back(&r);
  std::stable_sort(byCost.begin(), byCost.end(),
                   [](const Rule* x, const Rule* y) { return x->cost < y->cost; });
  for (int a = 0; a < NtCount(); ++a) {
    chainIndex.push_back(static_cast<int>(chains.size()));
    for (const Rule* rp : byCost) {
      const Rule& r = *rp;
      if (r.handle[0] - kNtBase != a) continue;
      ++chainRules;
      chains.push_back(static_cast<char>(r.offset & 0xFF));
      chains.push_back(static_cast<char>(r.offset >> 8));
      for (int x : chainReach[r.lhs]) chains.push_back(static_cast<char>(x));
      chains.push_back('\xFF');
    }
    chains += "\xFF\xFF";
  }
  o << "const std::uint8_t kChains[] = {\n  " << Bytes(chains) << "\n};\n";
  o << "const std::uint16_t kChainIndex[] = {";
  for (int x : chainIndex) o << x << ",";
  o << "};\nconst char* const kNames[] = {";
  for (const auto& n : nonterminalNames) o << "\"" << n << "\",";
  o << "};\n}  // namespace\n\nextern const GrammarTables " << table << ";\nconst GrammarTables "
    << table << " = {\n"
    << "  kRules, sizeof kRules, kActions, sizeof kActions / sizeof kActions[0], kChains, "
       "kChainIndex, kNames,\n  "
    << NtCount() << ", " << states.size() << ", " << rules.size() << ", " << chainRules
    << "};\n\n}  // namespace gen86\n";
  if (errorCount) return;
  std::string tmp = path + ".tmp";
  std::ofstream(tmp) << o.str();
  std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: grammar_gen grammar output.cpp table-name\n");
    return 1;
  }
  grammarFile = argv[1];
  std::ifstream f(argv[1]);
  if (!f) {
    std::fprintf(stderr, "grammar_gen: can't open %s\n", argv[1]);
    return 1;
  }
  std::stringstream s;
  s << f.rdbuf();
  Read(s.str());
  if (!errorCount) Check();
  if (!errorCount) BuildAutomaton();
  if (!errorCount) LayOutRules();
  if (!errorCount) Write(argv[2], argv[3]);
  if (errorCount) {
    std::fprintf(stderr, "grammar_gen: %d error(s) in %s\n", errorCount, argv[1]);
    return 1;
  }
  std::printf("grammar_gen: %s: %zu states, %zu rules\n", argv[1], states.size(), rules.size());
  return 0;
}
