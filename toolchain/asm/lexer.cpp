/*
 * Turns one source line at a time into tokens. Next skips blanks and comments, then the first
 * character decides whether Number, String or Name takes over or an operator is returned; all of
 * them advance the same position in the line. Name tells keywords and registers from other
 * identifiers by looking them up in the symbol table, so EnterBuiltins has to fill that table
 * before the first line is read. Malformed input is reported through the error callback and still
 * yields a token.
 */
#include "lexer.h"
#include "messages.h"

namespace tas86 {

namespace {

struct Builtin {
  const char* name;
  int token;
  int reg;
};

// Names here must be lower case, because Lexer::Name looks up the lowered spelling first. The
// dotted entries work because a dot may start a name: in [bx].b the bracket ends the token before
// it, while x.b is one identifier.
constexpr Builtin kKeywords[] = {
    {"cseg", kKCseg, 0},     {"dseg", kKDseg, 0}, {"sseg", kKSseg, 0},   {"eseg", kKEseg, 0},
    {"db", kKDb, 0},         {"dw", kKDw, 0},     {"dd", kKDd, 0},       {".debug", kKDebug, 0},
    {"rs", kKRs, 0},         {"equ", kKEqu, 0},   {"group", kKGroup, 0}, {"extrn", kKExtrn, 0},
    {"public", kKPublic, 0}, {"even", kKEven, 0}, {"cnop", kKCnop, 0},   {"end", kKEnd, 0},
    {"seg", kKSeg, 0},       {"high", kKHigh, 0}, {"low", kKLow, 0},     {"rep", kKRep, 0},
    {"repe", kKRepe, 0},     {"repz", kKRepz, 0}, {"repne", kKRepne, 0}, {"repnz", kKRepnz, 0},
    {"lock", kKLock, 0},     {".b", kKSizeB, 0},  {".w", kKSizeW, 0},    {".d", kKSizeD, 0},
    {".q", kKSizeQ, 0},      {".t", kKSizeT, 0},
};

// The order is that of enum Reg, whose numbers start at 1: al at index 0 becomes 1, ax at index 8
// becomes 9, st at index 20 becomes 21.
constexpr const char* kRegisters[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh",
                                      "bh", "ax", "cx", "dx", "bx", "sp", "bp",
                                      "si", "di", "es", "cs", "ss", "ds", "st"};

}  // namespace

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

void EnterBuiltins(SymbolTable& table) {
  for (const Builtin& k : kKeywords) {
    Symbol* s = table.Intern(k.name);
    s->state = SymState::kKeyword;
    s->token = k.token;
    s->builtin = true;
  }
  for (int i = 0; i < 21; ++i) {
    Symbol* s = table.Intern(kRegisters[i]);
    s->state = SymState::kRegister;
    s->value = i + 1;
    s->builtin = true;
  }
}

Token Lexer::Next() {
  while (pos_ < line_.size()) {
    char c = line_[pos_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == ';') {
      pos_ = line_.size();
    } else {
      break;
    }
  }
  Token t;
  if (pos_ >= line_.size()) return t;
  // Unsigned, so a byte above 127 gives a kind from 128 to 255 instead of a negative one and stays
  // below kTEol.
  const unsigned char c = static_cast<unsigned char>(line_[pos_]);
  if (c >= '0' && c <= '9') return Number();
  if (c == '"' || c == '\'') return String(static_cast<char>(c));
  if (IsNameStart(c)) return Name();
  ++pos_;
  const char n = pos_ < line_.size() ? line_[pos_] : '\0';
  struct Pair {
    char a, b;
    int tok;
  };
  static constexpr Pair kPairs[] = {{'<', '<', kTShl},    {'>', '>', kTShr}, {'<', '=', kTLe},
                                    {'>', '=', kTGe},     {'!', '=', kTNe},  {'=', '=', kTEq},
                                    {'&', '&', kTAndand}, {'|', '|', kTOror}};
  for (const Pair& p : kPairs) {
    if (c == static_cast<unsigned char>(p.a) && n == p.b) {
      ++pos_;
      t.kind = p.tok;
      return t;
    }
  }
  t.kind = c;
  return t;
}

Token Lexer::Number() {
  std::string digits;
  while (pos_ < line_.size() && IsNameChar(static_cast<unsigned char>(line_[pos_]))) {
    char c = line_[pos_++];
    if (c == '_') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    digits.push_back(c);
  }
  unsigned base = 10;
  std::string_view d = digits;
  // Tested before the suffixes, since b is also a hex digit: 0x1b is 27, not binary.
  if (d.size() >= 2 && d[0] == '0' && d[1] == 'x') {
    base = 16;
    d.remove_prefix(2);
  } else {
    // A suffix overrides the leading zero: 017 is 15, but 017h is 23 and 010b is 2.
    if (!d.empty() && d[0] == '0') base = 8;
    const char last = d.empty() ? '\0' : d.back();
    if (last == 'b') {
      base = 2;
      d.remove_suffix(1);
    } else if (last == 'h') {
      base = 16;
      d.remove_suffix(1);
    } else if (last == 'o' || last == 'q') {
      base = 8;
      d.remove_suffix(1);
    }
  }
  uint32_t v = 0;
  bool bad = false;
  for (char c : d) {
    unsigned digit = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                     : (c >= 'a' && c <= 'z') ? static_cast<unsigned>(c - 'a' + 10)
                                              : 99;
    if (digit >= base) {
      bad = true;
      break;
    }
    v = v * base + digit;
  }
  Token t;
  t.kind = kTNumber;
  if (bad) {
    err_(msg::kBadNumber, "");
    v = 0;
  }
  t.num = v;
  return t;
}

Token Lexer::String(char quote) {
  ++pos_;
  Token t;
  t.kind = kTString;
  bool tooLong = false;
  for (;;) {
    if (pos_ >= line_.size()) {
      err_(msg::kMissingQuote, "");
      break;
    }
    char c = line_[pos_++];
    if (c == quote) {
      // A doubled quote stands for one quote character and does not end the string.
      if (pos_ < line_.size() && line_[pos_] == quote) {
        ++pos_;
      } else {
        break;
      }
    }
    // Scanning goes on past the limit, so the next token starts after the closing quote and not
    // inside the string.
    if (t.text.size() < kMaxString) {
      t.text.push_back(c);
    } else {
      tooLong = true;
    }
  }
  if (tooLong) err_(msg::kTooLongString, "");
  return t;
}

Token Lexer::Name() {
  size_t start = pos_;
  while (pos_ < line_.size() && IsNameChar(static_cast<unsigned char>(line_[pos_]))) ++pos_;
  Token t;
  t.text = std::string(line_.substr(start, pos_ - start));
  if (t.text.size() > kMaxName) {
    // A name must fit the length byte of the object module's name fields.
    err_(msg::kTooLongName, t.text.substr(0, 32));
    t.text.resize(kMaxName);
  }
  lower_.assign(t.text);
  bool hadUpper = false;
  for (char& c : lower_) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      hadUpper = true;
    }
  }
  Symbol* s = table_.Find(lower_);
  const bool special = s && (s->state == SymState::kKeyword || s->state == SymState::kRegister);
  // Without this second search, Foo would be given the symbol of foo. A name with no capitals
  // equals its lowered form, so the first result already holds.
  if (!special && hadUpper) {
    // Names keep their case; a register alias is found as it was written.
    s = table_.Find(t.text);
  }
  if (s && s->state == SymState::kKeyword) {
    t.kind = s->token;
  } else if (s && s->state == SymState::kRegister) {
    t.kind = kTRegister;
    t.num = static_cast<uint32_t>(s->value);
    t.sym = s;
  } else {
    t.kind = kTIdent;
    // Null when the name was never entered; the table is const here, so entering it is left to the
    // caller.
    t.sym = s;
  }
  return t;
}

}  // namespace tas86
