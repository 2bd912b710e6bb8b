#include "peephole.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "diag.h"
#include "grammar/actions.h"

namespace gen86 {

namespace {

// Pattern bytes (see the rule tables below).
#define CAP "\xFF"    // capture a run without a newline, shortest first
#define NOTAT "\x7E"  // the next character is not '@' (consumes nothing)
#define FWD "\xFE"    // a forward label reference: go on after its definition
#define BACK "\xFD"   // back to the place after that reference
#define C0 "\xF0"     // capture k again (pattern) or its text (replacement)
#define C1 "\xF1"
#define C2 "\xF2"
#define C3 "\xF3"
#define C4 "\xF4"
// Replacement: emission actions (their number - 2 after 0x01).
#define E_PROLOGUE "\x01\x20"
#define E_EPILOGUE "\x01\x21"
#define E_CALL "\x01\x22"
#define E_LABEL "\x01\x23"
#define E_NEXT_LABEL "\x01\x24"
// Mnemonic codes.
#define P_ "\x80"
#define EPI "\x81"
#define RET "\x82"
#define JMP "\x83"
#define RTCALL "\x84"
#define CMP "\x85"
#define CMPSL "\x86"
#define CMPR "\x87"
#define TEST "\x88"
#define MOV "\x89"
#define INC "\x8B"
#define SHL "\x8E"
#define MOVR "\x8F"
#define ADD "\x90"
#define SUB "\x91"
#define PUSH "\x92"
#define XOR "\x96"
#define ADC "\x9D"
#define SHR "\x9F"
#define SAR "\xA0"
#define CALL "\xA1"
#define DEC "\xA6"
#define SBB "\xA7"
#define RCL "\xA8"
#define RCR "\xA9"
#define JCXZ "\xAA"
#define LOOP "\xAB"

struct Rule {
  const char* pattern;
  const char* replacement;
};

// Table 1, in the order the rules are tried.
const Rule kTable1[] = {
    // 1: a displacement marker moves behind a segment override
    {"2ES:[", "ES:2["},
    // 2: a reference to a label whose first instruction is a jump
    {FWD JMP "@" CAP "\n" BACK, "@" C0},
    // 3: a jump to a jump
    {JMP FWD JMP CAP "\n" BACK "\n", JMP C0 "\n"},
    // 4: a jump to the next line's label
    {"\n" JMP CAP "\n" C0 ":", "\n" C0 ":"},
    // 5: ... or to the label after it
    {"\n" JMP CAP "\n" CAP ":\n" C0 ":", "\n" C1 ":\n" C0 ":"},
    // 6: a line after a jump that no label leads to
    {"\n" JMP CAP "\n" NOTAT CAP "\n", "\n" JMP C0 "\n"},
    // 7: an inverted condition over a jump is the condition itself
    {"\n\tJ-N" CAP "\t" CAP "\n" JMP "@" CAP "\n" C1 ":", "\n\tJ-" C0 "\t@" C2 "\n" C1 ":"},
    // 8: a jump with two targets
    {"\n\tJ-" CAP "\t" CAP "," CAP "\n", "\n\tJ-" C0 "\t" C1 "\n" JMP C2 "\n"},
    // 9: a condition over a jump to the next label, inverted
    {"\n\tJ-" CAP "\t" CAP "\n" JMP "@" CAP "\n" C1 ":", "\n\tJ-N" C0 "\t@" C2 "\n" C1 ":"},
    // 10: a jump to a return
    {"\n" NOTAT CAP "\n" JMP FWD RET CAP "\n" BACK "\n", "\n" C0 "\n" RET C1 "\n"},
    // 11, 12: a line after a return that no label leads to
    {"\n" RET "\n" NOTAT CAP "\n", "\n" RET "\n"},
    {"\n" RET "F\n" NOTAT CAP "\n", "\n" RET "F\n"},
    // 13: a call and a return
    {"\n" CALL CAP "\n" RET "\n", "\n" JMP C0 "\n"},
    // 14 to 18: additions of 0 and 1, moves and compares of 0
    {"\n" ADD CAP ",0\n", "\n"},
    {"\n" ADD CAP ",1\n", "\n" INC C0 "\n"},
    {"\n" SUB CAP ",1\n", "\n" DEC C0 "\n"},
    {"\n" MOVR CAP ",0\n", "\n" XOR C0 "," C0 "\n"},
    {"\n" CMPR CAP ",0\n", "\n" TEST C0 "," C0 "\n"},
    // 19, 20: a TEST after DEC or INC of its operand, only before a jump
    // that reads ZF or SF alone: TEST clears CF and OF, DEC and INC do not
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-E\t", "\n" DEC C0 "\n\tJ-E\t"},
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-NE\t", "\n" DEC C0 "\n\tJ-NE\t"},
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-Z\t", "\n" DEC C0 "\n\tJ-Z\t"},
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-NZ\t", "\n" DEC C0 "\n\tJ-NZ\t"},
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-S\t", "\n" DEC C0 "\n\tJ-S\t"},
    {"\n" DEC CAP "\n" TEST C0 "," C0 "\n\tJ-NS\t", "\n" DEC C0 "\n\tJ-NS\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-E\t", "\n" INC C0 "\n\tJ-E\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-NE\t", "\n" INC C0 "\n\tJ-NE\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-Z\t", "\n" INC C0 "\n\tJ-Z\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-NZ\t", "\n" INC C0 "\n\tJ-NZ\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-S\t", "\n" INC C0 "\n\tJ-S\t"},
    {"\n" INC CAP "\n" TEST C0 "," C0 "\n\tJ-NS\t", "\n" INC C0 "\n\tJ-NS\t"},
    // 21 to 23: prologue, epilogue, run-time calls
    {P_ "\n", E_PROLOGUE},
    {EPI "\n", E_EPILOGUE},
    {RTCALL, E_CALL},
};

// Table 2: long operand pairs "/a,b,c,d/" (low and high words of the
// first operand, then of the second) and the final spelling.
const Rule kTable2[] = {
    // 1: a long compare: high words, then low words when they are equal
    {"\n" CMP "/" CAP "," CAP "," CAP "," CAP "/\n",
     "\n" CMP C1 "," C3 "\n\tJNE\t" E_LABEL "\n" CMP C0 "," C2 "\n" E_NEXT_LABEL ":\n"},
    // 2: a signed long compare by subtraction
    {"\n" CMPSL CAP "," CAP "," CAP "," CAP "\n", "\n" SUB C0 "," C2 "\n" SBB C1 "," C3 "\n"},
    // 3, 4: long addition and subtraction
    {"\n" ADD "/" CAP "," CAP "," CAP "," CAP "/\n", "\n" ADD C0 "," C2 "\n" ADC C1 "," C3 "\n"},
    {"\n" SUB "/" CAP "," CAP "," CAP "," CAP "/\n", "\n" SUB C0 "," C2 "\n" SBB C1 "," C3 "\n"},
    // 5 to 10: long shifts by 1 and by CX
    {"\n" SHL "/" CAP "," CAP ",1/\n", "\n" SHL C0 ",1\n" RCL C1 ",1\n"},
    {"\n" SHL "/" CAP "," CAP ",CX/\n", "\n" JCXZ "\n" SHL C0 ",1\n" RCL C1 ",1\n" LOOP "\n"},
    {"\n" SHR "/" CAP "," CAP ",1/\n", "\n" SHR C1 ",1\n" RCR C0 ",1\n"},
    {"\n" SHR "/" CAP "," CAP ",CX/\n", "\n" JCXZ "\n" SHR C1 ",1\n" RCR C0 ",1\n" LOOP "\n"},
    {"\n" SAR "/" CAP "," CAP ",1/\n", "\n" SAR C1 ",1\n" RCR C0 ",1\n"},
    {"\n" SAR "/" CAP "," CAP ",CX/\n", "\n" JCXZ "\n" SAR C1 ",1\n" RCR C0 ",1\n" LOOP "\n"},
    // 11: a long pushed high word first
    {"\n" PUSH "/" CAP "," CAP "/\n", "\n" PUSH C1 "\n" PUSH C0 "\n"},
    // 12: any other instruction on a pair, word by word
    {"\n" CAP "/" CAP "," CAP "," CAP "," CAP "/\n", "\n" C0 C1 "," C3 "\n" C0 C2 "," C4 "\n"},
    // 13 to 16: spelling
    {"+-", "-"},
    {"J-", "J"},
    {MOVR, MOV},
    {CMPR, CMP},
    // 17: register names composed of a pair's name and a part
    {"X&l", "L"},
    {"X&h", "H"},
    {"L&x", "X"},
    {"L&h", "H"},
    {"W&d", "D"},
};

constexpr std::size_t kCodeBuffer = 102400;  // bytes of text a function may have

// Labels of the text: where each is defined.
struct LabelIndex {
  std::vector<long> definedAt;  // position of the definition's '@', -1 none
  std::vector<int> references;

  static int IdAt(const std::string& t, std::size_t p, std::size_t* end) {
    if (p >= t.size() || t[p] != '@') return -1;
    std::size_t q = p + 1;
    int id = 0;
    while (q < t.size() && t[q] >= '0' && t[q] <= '9' && id < 1000000)
      id = id * 10 + (t[q++] - '0');
    if (q == p + 1) return -1;
    *end = q;
    return id;
  }
  static bool IsDefinition(const std::string& t, std::size_t p, std::size_t end) {
    return (p == 0 || t[p - 1] == '\n') && end < t.size() && t[end] == ':';
  }
  explicit LabelIndex(const std::string& t) {
    for (std::size_t p = 0; p < t.size(); ++p) {
      std::size_t end;
      int id = IdAt(t, p, &end);
      if (id < 0) continue;
      if (static_cast<std::size_t>(id) >= definedAt.size()) {
        definedAt.resize(id + 1, -1);
        references.resize(id + 1, 0);
      }
      if (IsDefinition(t, p, end))
        definedAt[id] = static_cast<long>(p);
      else
        ++references[id];
      p = end - 1;
    }
  }
};

// A pattern byte that matches itself alone.
bool Plain(std::uint8_t b) {
  return b != 0 && b != 0xFF && b != 0x7E && b != 0xFE && b != 0xFD && !(b >= 0xF0 && b <= 0xF4);
}

class Matcher {
 public:
  Matcher(const std::string& text, const LabelIndex& labels) : t_(text), labels_(labels) {}

  // Matches `pattern` at `pos`; the end of the match in *end.
  bool Match(const std::uint8_t* pattern, std::size_t pos, std::size_t* end) {
    count_ = 0;
    steps_ = 0;
    return Step(pattern, pos, 0, end);
  }
  std::string Capture(int k) const { return t_.substr(cap_[k].first, cap_[k].second); }

 private:
  bool Step(const std::uint8_t* p, std::size_t pos, std::size_t back, std::size_t* end) {
    for (;; ++p) {
      const std::uint8_t b = *p;
      if (b == 0) {
        *end = pos;
        return true;
      }
      if (b == 0xFF) {
        const int k = count_++;
        if (k >= 5) return false;
        // Where the capture is followed by a plain byte, the lengths that
        // do not end before that byte fail at once: they are passed over
        // without trying them (still counted as tries).
        const int next = Plain(p[1]) ? p[1] : -1;
        for (std::size_t len = 0; pos + len <= t_.size(); ++len) {
          // Captures nest: a line full of the separators of a pattern
          // (an inline assembler string) could make the search grow
          // with a power of its length. No instruction line needs this
          // many tries; such a line is left as it is.
          if (++steps_ > kMaxCaptureSteps) return false;
          if (next >= 0 && pos + len < t_.size()) {
            const std::uint8_t c = static_cast<std::uint8_t>(t_[pos + len]);
            if (c != next) {
              if (c == '\n') break;
              continue;
            }
          }
          cap_[k] = {pos, len};
          if (Step(p + 1, pos + len, back, end)) return true;
          if (pos + len < t_.size() && t_[pos + len] == '\n') break;
        }
        count_ = k;
        return false;
      }
      if (b >= 0xF0 && b <= 0xF4) {
        const int k = b - 0xF0;
        if (k >= count_) return false;
        if (t_.compare(pos, cap_[k].second, t_, cap_[k].first, cap_[k].second) != 0) return false;
        pos += cap_[k].second;
        continue;
      }
      if (b == 0x7E) {
        if (pos < t_.size() && t_[pos] == '@') return false;
        continue;
      }
      if (b == 0xFE) {
        std::size_t refEnd;
        int id = LabelIndex::IdAt(t_, pos, &refEnd);
        if (id < 0 || LabelIndex::IsDefinition(t_, pos, refEnd)) return false;
        if (static_cast<std::size_t>(id) >= labels_.definedAt.size()) return false;
        long def = labels_.definedAt[id];
        if (def < 0 || static_cast<std::size_t>(def) <= pos) return false;  // forward only
        // The first line after the definition that is no definition itself.
        std::size_t q = static_cast<std::size_t>(def);
        for (;;) {
          std::size_t nl = t_.find('\n', q);
          if (nl == std::string::npos) return false;
          q = nl + 1;
          std::size_t e;
          if (LabelIndex::IdAt(t_, q, &e) < 0 || !LabelIndex::IsDefinition(t_, q, e)) break;
        }
        back = refEnd;
        pos = q;
        continue;
      }
      if (b == 0xFD) {
        pos = back;
        continue;
      }
      if (pos >= t_.size() || static_cast<std::uint8_t>(t_[pos]) != b) return false;
      ++pos;
    }
  }

  const std::string& t_;
  const LabelIndex& labels_;
  static constexpr long kMaxCaptureSteps = 1 << 20;
  std::pair<std::size_t, std::size_t> cap_[5];
  int count_ = 0;
  long steps_ = 0;
};

std::string Replacement(const Rule& r, const Matcher& m, const PeepholeContext& c) {
  std::string out;
  for (const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(r.replacement); *p; ++p) {
    if (*p >= 0xF0 && *p <= 0xF4) {
      out += m.Capture(*p - 0xF0);
    } else if (*p == 0x01 && p[1]) {
      switch (*++p + 2) {
        case kPrologue: out += c.prologue; break;
        case kEpilogue: out += c.epilogue; break;
        case kCallMnemonic: out += static_cast<char>(c.far ? 0xA2 : 0xA1); break;
        case kLabel: out += FormatString("_%u", {*c.labelCounter}); break;
        case kNextLabel: out += FormatString("_%u", {(*c.labelCounter)++}); break;
        default: GenError("null");
      }
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

// The rules of a table that may match at a place of the text, in the
// table's order: a pattern that starts with a plain byte matches only
// where the text has that byte (and one that starts with two only where
// it has both), one that starts with a forward reference only at an '@';
// the others are tried everywhere.
class RulesByFirstBytes {
 public:
  template <std::size_t N>
  explicit RulesByFirstBytes(const Rule (&rules)[N]) {
    struct Candidate {
      const Rule* rule;
      int second;  // the byte the text must have after the first, -1 any
    };
    std::vector<Candidate> at[256];
    for (std::size_t r = 0; r < N; ++r) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(rules[r].pattern);
      const bool anywhere = !Plain(p[0]) && p[0] != 0xFE;
      const int second = Plain(p[0]) && Plain(p[1]) ? p[1] : -1;
      for (int c = 0; c < 256; ++c)
        if (anywhere || c == (p[0] == 0xFE ? '@' : p[0])) at[c].push_back({&rules[r], second});
    }
    // Per first byte, and where a rule names the second, per second byte
    // as well (256: the end of the text).
    for (int c = 0; c < 256; ++c) {
      interesting_[c] = c == '@' || !at[c].empty();
      bool seconds = false;
      for (const Candidate& k : at[c]) seconds |= k.second >= 0;
      if (!seconds) {
        for (const Candidate& k : at[c]) any_[c].push_back(k.rule);
        continue;
      }
      byNext_[c] = std::make_unique<std::array<std::vector<const Rule*>, 257>>();
      for (int d = 0; d <= 256; ++d)
        for (const Candidate& k : at[c])
          if (k.second < 0 || k.second == d) (*byNext_[c])[d].push_back(k.rule);
    }
  }
  // The rules that may match at text[pos], in the table's order.
  const std::vector<const Rule*>& At(const std::string& text, std::size_t pos) const {
    const std::uint8_t c = static_cast<std::uint8_t>(text[pos]);
    if (!byNext_[c]) return any_[c];
    return (*byNext_[c])[pos + 1 < text.size() ? static_cast<std::uint8_t>(text[pos + 1]) : 256];
  }
  // Whether a rule may start at c, or c may start a label.
  bool Interesting(char c) const { return interesting_[static_cast<std::uint8_t>(c)]; }

 private:
  std::vector<const Rule*> any_[256];
  std::unique_ptr<std::array<std::vector<const Rule*>, 257>> byNext_[256];
  bool interesting_[256] = {};
};

}  // namespace

std::string PeepholePass(const std::string& text, int table, const PeepholeContext& context,
                         int* changes) {
  const LabelIndex labels(text);
  Matcher m(text, labels);
  static const RulesByFirstBytes kByte1(kTable1), kByte2(kTable2);
  const RulesByFirstBytes& rules = table == 1 ? kByte1 : kByte2;
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    bool matched = false;
    for (const Rule* rule : rules.At(text, pos)) {
      std::size_t end;
      if (!m.Match(reinterpret_cast<const std::uint8_t*>(rule->pattern), pos, &end)) continue;
      if (end == pos) continue;
      std::string rep = Replacement(*rule, m, context);
      if (text.compare(pos, end - pos, rep) != 0) ++*changes;
      out += rep;
      pos = end;
      matched = true;
      break;
    }
    if (matched) continue;
    std::size_t end;
    int id = LabelIndex::IdAt(text, pos, &end);
    if (id >= 0 && LabelIndex::IsDefinition(text, pos, end) && labels.references[id] == 0) {
      // an unreferenced label's definition line
      std::size_t nl = text.find('\n', end);
      pos = nl == std::string::npos ? text.size() : nl + 1;
      ++*changes;
      continue;
    }
    // On to the next place where a rule or a label may start.
    std::size_t next = pos + 1;
    while (next < text.size() && !rules.Interesting(text[next])) ++next;
    out.append(text, pos, next - pos);
    pos = next;
  }
  return out;
}

std::string Peephole(std::string text, const PeepholeContext& context, Sink* traceF) {
  for (int table : {1, 2}) {
    for (int guard = 0;; ++guard) {
      if (text.size() > kCodeBuffer) Fatal("out of memory");
      if (traceF) Format(*traceF, "\n----\n%s----\n", {text.c_str()});
      int changes = 0;
      text = PeepholePass(text, table, context, &changes);
      if (changes == 0) break;
      if (guard > 100000) GenError("null");
    }
  }
  return text;
}

std::string CodeListText(const Coke& coke) {
  const std::vector<Block>& blocks = coke.blocks();
  const std::vector<Variable>& vars = coke.variables();
  std::string out = "\n";
  for (int b : coke.layout()) {
    if (b != 0) out += FormatString("@%d:\n", {static_cast<std::uint32_t>(blocks[b].id)});
    for (const CodeEntry& e : blocks[b].entries) {
      const std::string& t = e.text;
      if (t.empty()) continue;
      bool sameRegisterCopy = false;
      for (const Mark& m : e.marks)
        if (m.kind == MarkKind::kCopy && vars[m.a].colour == vars[m.b].colour)
          sameRegisterCopy = true;
      if (sameRegisterCopy) continue;
      for (std::size_t i = 0; i < t.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (IsRefAt(t, i)) {
          int index = RefIndexAt(t, i);
          i += 2;
          if (c == kBlockRef) {
            if (index < 0 || index >= static_cast<int>(blocks.size())) GenError("labnum");
            out += FormatString("@%d", {static_cast<std::uint32_t>(blocks[index].id)});
          } else {
            int colour = index < static_cast<int>(vars.size()) ? vars[index].colour : kUncoloured;
            if (colour >= kUncoloured) GenError("variable left");
            out += kRegisterNames[colour];
          }
        } else {
          out.push_back(static_cast<char>(c));
        }
      }
      out += "\n";
    }
  }
  return out;
}

std::string OutputText(const std::string& text, std::uint32_t base, std::size_t blockCount) {
  std::string out;
  for (std::size_t p = text.empty() || text[0] != '\n' ? 0 : 1; p < text.size(); ++p) {
    unsigned char c = static_cast<unsigned char>(text[p]);
    std::size_t end;
    int id = c == '@' ? LabelIndex::IdAt(text, p, &end) : -1;
    if (id >= 0) {
      if (static_cast<std::size_t>(id) > blockCount) GenError("labnum");
      out += FormatString("_%u", {base + static_cast<std::uint32_t>(id)});
      p = end - 1;
    } else if (c >= 0x80 && c <= 0xAB) {
      out += kMnemonicText[c - 0x80];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace gen86
