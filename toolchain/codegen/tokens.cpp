/*
 * Splits the characters of a tree file into tokens, and also serves callers that read a name, word
 * or number straight from the same input. TokenReader::Next hands out pushed-back tokens first,
 * the newest first, and reads a new one only when none is left. The first character settles how
 * the rest of a token is read: as a string, a literal, a name or a size. String and name text is
 * copied to the arena, so a token does not depend on the local buffers it was built in.
 */
#include "tokens.h"

#include <cctype>

#include "diag.h"
#include "texts.h"

namespace gen86 {

namespace {
bool IsNameChar(int c) {
  // The range test comes first because isalnum is undefined for negative values other than EOF.
  return c >= 0 && c < 128 && (std::isalnum(c) || c == '_');
}
bool IsWordEnd(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == kEndOfInput;
}
}  // namespace

TName read_t_name(TreeInput& in) {
  TName n;
  if (in.Peek() == '!') {
    in.Get();
    n.far = true;
  }
  std::string raw;
  while (IsNameChar(in.Peek())) {
    raw.push_back(static_cast<char>(in.Get()));
    // Tested after the push: 254 characters pass and the 255th is fatal.
    if (raw.size() > kMaxNameLength) Fatal(text::kBadTreeFile);
  }
  if (raw.empty()) Fatal(text::kBadTreeFile);
  if (std::isdigit(static_cast<unsigned char>(raw[0]))) {
    // "12" becomes "Z12", while a name spelled Z12 becomes "Z12_", so the two kinds cannot clash.
    n.numbered = true;
    n.label = "Z" + raw;
  } else {
    n.label = raw + "_";
  }
  return n;
}

std::string ReadWord(TreeInput& in) {
  in.SkipBlanks();
  std::string w;
  while (!IsWordEnd(in.Peek())) {
    w.push_back(static_cast<char>(in.Get()));
    if (w.size() > kMaxWordLength) Fatal(text::kBadTreeFile);
  }
  return w;
}

bool ReadDecimal(TreeInput& in, std::uint32_t* value) {
  if (!std::isdigit(in.Peek() < 0 ? 0 : in.Peek())) return false;
  std::uint32_t v = 0;
  int digits = 0;
  while (in.Peek() >= '0' && in.Peek() <= '9') {
    // Nine digits reach at most 999999999, which fits 32 bits, so the product below cannot
    // overflow. Leading zeros count as digits too.
    if (++digits > 9) Fatal(text::kBadTreeFile);
    v = v * 10 + static_cast<std::uint32_t>(in.Get() - '0');
  }
  *value = v;
  return true;
}

Token TokenReader::Next() {
  Token t;
  if (!pushback_.empty()) {
    t = pushback_.back();
    pushback_.pop_back();
  } else {
    t = read_tree_token();
  }
  // Set for pushed-back tokens as well, since the reading of 'R' depends on the token delivered
  // just before it.
  lastClass_ = t.cls;
  return t;
}

Token TokenReader::read_tree_token() {
  Token t;
  in_.SkipBlanks();
  int c = in_.Peek();
  if (c == kEndOfInput) return t;  // class 0: end of input
  if (c == '\n') {
    // As the newline stays in the input, further calls return this same class until someone else
    // consumes it.
    t.cls = kClassNewline;  // left for the line reader
    return t;
  }
  in_.Get();
  // Classes from 128 up are the grammar's nonterminals: such a byte can
  // only come from a damaged file.
  if (c >= 128) Fatal(text::kBadTreeFile);
  if (c == '"') {
    std::string s;
    for (;;) {
      int d = in_.Get();
      if (d == '\n' || d == kEndOfInput) Fatal(text::kBadTreeFile);
      if (d == '"') break;
      // Inline assembler is text: a control character other than a tab
      // can only come from a damaged file.
      if (d < 0x20 && d != '\t') Fatal(text::kBadTreeFile);
      if (d == '\\' && in_.Peek() == 'n') {
        in_.Get();
        d = '\n';
      }
      s.push_back(static_cast<char>(d));
      if (s.size() > kMaxAsmLength) Fatal("too long asm");
    }
    // One newline is dropped at each end: "\nnop\n" gives "nop". The second test for empty matters
    // when the string was a single newline.
    if (!s.empty() && s.front() == '\n') s.erase(0, 1);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    t.cls = '"';
    t.text = arena_.CopyString(s.data(), s.size());
    return t;
  }
  if (c == '#') {
    std::string w;
    while (!IsWordEnd(in_.Peek())) {
      w.push_back(static_cast<char>(in_.Get()));
      if (w.size() > kMaxWordLength) Fatal(text::kBadTreeFile);
    }
    // Digits and '-' alone make an integer; "1.5" or "1e-5" holds another character and goes to
    // ParseDecimal.
    bool integer = !w.empty() && w.find_first_not_of("0123456789-") == std::string::npos;
    if (integer) {
      // An optional '-' and digits; the value wraps to 32 bits, so that
      // "#4294967295" is 0xFFFFFFFF and "#-1" the same word.
      std::size_t i = w[0] == '-' ? 1 : 0;
      if (i == w.size() || w.find('-', i) != std::string::npos) Fatal(text::kBadTreeFile);
      std::uint32_t v = 0;
      for (; i < w.size(); ++i) v = v * 10 + static_cast<std::uint32_t>(w[i] - '0');
      t.cls = '#';
      t.value = w[0] == '-' ? 0u - v : v;
      return t;
    }
    switch (ParseDecimal(w, &t.constant)) {
      case ParseStatus::kOk: break;
      case ParseStatus::kBadLiteral: Fatal(text::kBadTreeFile);
      case ParseStatus::kExponentTooLarge: GenError("float exponent");
    }
    t.cls = '$';
    return t;
  }
  if (c == 'G' || c == 'X') {
    TName n = read_t_name(in_);
    t.cls = n.far ? 'Z' : 'G';
    t.text = arena_.CopyString(n.label.data(), n.label.size());
    return t;
  }
  // A bare 'Z' would read as a type letter of the class that far names
  // have; no tree writes it.
  if (c == 'Z') Fatal(text::kBadTreeFile);
  if (c >= 'A' && c <= 'Z') {
    std::uint32_t n = 0;
    bool hasNumber = ReadDecimal(in_, &n);
    if (!hasNumber) n = c == 'C' ? 1 : c == 'F' ? 4 : (c == 'I' || c == 'R') ? 2 : 0;
    int cls = c;
    // 'R' keeps its own class only right after a ' token. There R4 becomes 'Q' and R2 becomes 'I';
    // elsewhere R4 is taken as I4 and so becomes 'L'.
    if (cls == 'R' && lastClass_ != '\'') cls = 'I';
    if (cls == 'F')
      cls = n > 9 ? 'H' : n > 7 ? 'D' : 'F';
    else if (cls == 'I' && n > 2)
      cls = 'L';
    else if (cls == 'R')
      cls = n <= 2 ? 'I' : 'Q';
    else if (cls == 'S')
      cls = n == 1 ? 'C' : n == 2 ? 'I' : n == 4 ? 'L' : 'S';
    t.cls = static_cast<std::uint8_t>(cls);
    // The value keeps the number even where the class was changed by it: S4 gives class 'L' with
    // value 4.
    t.value = n;
    return t;
  }
  // Only the first character of these words counts; the rest is skipped so that it is not read as
  // further tokens.
  if (c == '?' || c == 'l' || c == 'r') {
    while (!IsWordEnd(in_.Peek())) in_.Get();
  }
  t.cls = static_cast<std::uint8_t>(c);
  return t;
}

}  // namespace gen86
