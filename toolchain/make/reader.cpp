// Reading makefiles: logical lines, conditionals, includes, rules and
// assignments, and the -d dump.
#include <algorithm>

#include "toolchain/make/expansion.h"
#include "toolchain/make/make.h"
#include "toolchain/make/messages.h"

namespace buildx {
namespace {

// Includes nest this deep at most; deeper means a file includes itself.
constexpr size_t kMaxIncludeDepth = 64;

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\f';
}
bool IsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The backslash at the end of `s` is the second byte of a double-byte
// character when, walking from the start, a byte of 0x80 or more takes it as
// its trail byte (a trail byte is one of 0x20 or more).
bool BackslashIsTrailByte(const std::string& s) {
  size_t i = 0, last = s.size() - 1;
  while (i < last) {
    if ((unsigned char)s[i] >= 0x80 && (unsigned char)s[i + 1] >= 0x20) {
      if (i + 1 == last) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

enum class Keyword { kNone, kIfdef, kIfndef, kElse, kEndif };

Keyword LineKeyword(const std::string& text, size_t& after) {
  size_t p = 0;
  while (p < text.size() && IsBlank(text[p])) ++p;
  static const struct {
    const char* word;
    Keyword kw;
  } kWords[] = {{"ifdef", Keyword::kIfdef},
                {"ifndef", Keyword::kIfndef},
                {"else", Keyword::kElse},
                {"endif", Keyword::kEndif}};
  for (const auto& w : kWords) {
    size_t n = std::char_traits<char>::length(w.word);
    if (text.compare(p, n, w.word) == 0 && (p + n >= text.size() || !IsNameChar(text[p + n]))) {
      after = p + n;
      return w.kw;
    }
  }
  return Keyword::kNone;
}

bool IsSpecialName(const std::string& name) {
  return name.starts_with('.') && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

// Tokens of a statement line, read from an Expansion so that dollar
// constructs are expanded just before the scan reaches them. (Make's
// statement stages take them, so they are not the file's alone.)
enum class Tok { kWord, kColon, kDoubleColon, kEquals, kPlusEquals, kSemicolon, kNewline };

class Scanner {
 public:
  explicit Scanner(Expansion& ex, size_t pos = 0) : ex_(ex), pos_(pos) {}

  Tok Next(std::string& word) {
    while (IsBlank(ex_.At(pos_))) ++pos_;
    int c = ex_.At(pos_);
    if (c < 0 || c == '\n' || c == '#') return Tok::kNewline;
    if (c == ':') {
      if (ex_.At(pos_ + 1) == ':') {
        pos_ += 2;
        return Tok::kDoubleColon;
      }
      ++pos_;
      return Tok::kColon;
    }
    if (c == '=') {
      ++pos_;
      return Tok::kEquals;
    }
    if (c == '+' && ex_.At(pos_ + 1) == '=') {
      pos_ += 2;
      return Tok::kPlusEquals;
    }
    if (c == ';') {
      ++pos_;
      return Tok::kSemicolon;
    }
    word.clear();
    while (!EndsWord()) word += char(ex_.At(pos_++));
    return Tok::kWord;
  }

  // The rest of the line as written, not expanded.
  std::string Rest() const { return ex_.Raw(pos_); }

 private:
  bool EndsWord() {
    int c = ex_.At(pos_);
    if (c < 0 || IsBlank(c) || c == '\n' || c == '#' || c == '=' || c == ';') return true;
    if (c == '+') return ex_.At(pos_ + 1) == '=';
    if (c == ':') {
      int d = ex_.At(pos_ + 1);
      return d < 0 || IsBlank(d) || d == '\n' || d == '#' || d == '=' || d == ':';
    }
    return false;
  }

  Expansion& ex_;
  size_t pos_;
};

namespace {

std::string TokenText(Tok t, const std::string& word) {
  switch (t) {
    case Tok::kWord: return "'" + word + "'";
    case Tok::kColon: return "':'";
    case Tok::kDoubleColon: return "'::'";
    case Tok::kEquals: return "'='";
    case Tok::kPlusEquals: return "'+='";
    case Tok::kSemicolon: return "';'";
    case Tok::kNewline: break;
  }
  return "newline";
}

std::string SyntaxError(Tok t, const std::string& word, const char* expected) {
  return msg::SyntaxNear(TokenText(t, word), expected);
}

bool IsEmptyOrComment(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && (IsBlank(text[p]) || text[p] == '\r')) ++p;
  return p >= text.size() || text[p] == '\n' || text[p] == '#';
}

}  // namespace

const std::string* Make::FileName(const std::string& name) {
  fileNames_.push_back(name);
  return &fileNames_.back();
}

void Make::ReadText(const std::string& name, std::string text) {
  ReadTop(FileName(name), std::move(text));
}

void Make::ReadTop(const std::string* name, std::string text) {
  defined_.emplace_back();
  readIndex_ = int(defined_.size()) - 1;
  baseDepth_ = files_.size();
  files_.push_back(OpenFile{name, std::move(text)});
  pending_.reset();
  Line line;
  while (NextLine(line)) Statement(line);
  CheckOpenConditionals();
  SetPlace(nullptr, 0);
}

bool Make::ReadLogical(Line& out) {
  for (;;) {
    if (files_.size() <= baseDepth_) return false;
    OpenFile& f = files_.back();
    if (f.pos >= f.text.size()) {
      files_.pop_back();
      continue;
    }
    out.text.clear();
    out.file = f.name;
    out.line = f.line + 1;
    for (;;) {
      size_t end = f.text.find('\n', f.pos);
      ++f.line;
      std::string phys;
      if (end == std::string::npos) {
        phys = f.text.substr(f.pos);
        f.pos = f.text.size();
        SetPlace(f.name, f.line);
        Error(msg::kMissingNewlineAtEof);
      } else {
        phys = f.text.substr(f.pos, end - f.pos);
        f.pos = end + 1;
      }
      // The same bound as the host's reader, for text read from elsewhere.
      if (phys.size() > Host::kMaxLineBytes) Fatal(msg::FileError(*f.name, msg::kBufferOverflow));
      if (!phys.empty() && phys.back() == '\r') phys.pop_back();
      if (!phys.empty() && phys.back() == '\\' && !BackslashIsTrailByte(phys) &&
          f.pos < f.text.size()) {
        phys.pop_back();
        out.text += phys;
        continue;
      }
      if (!phys.empty() && phys.back() == '\\' && !BackslashIsTrailByte(phys)) phys.pop_back();
      out.text += phys;
      out.text += '\n';
      SetPlace(out.file, out.line);
      return true;
    }
  }
}

// The next line that conditionals leave in use.
bool Make::NextLine(Line& out) {
  if (pending_) {
    out = std::move(*pending_);
    pending_.reset();
    SetPlace(out.file, out.line);
    return true;
  }
  while (ReadLogical(out)) {
    if (out.text[0] == '\t') return true;
    size_t after = 0;
    Keyword kw = LineKeyword(out.text, after);
    switch (kw) {
      case Keyword::kNone: return true;
      case Keyword::kIfdef:
      case Keyword::kIfndef: {
        const char* what = kw == Keyword::kIfdef ? "ifdef" : "ifndef";
        Expansion ex(*this, out.text);
        Scanner sc(ex, after);
        std::string name, extra;
        bool use = true;
        if (sc.Next(name) != Tok::kWord) {
          Error(msg::MissingOperand(what));
        } else {
          if (sc.Next(extra) != Tok::kNewline) Error(msg::kExtraWordAtEnd);
          Symbol* s = LookupMacro(name);
          bool defined = s && s->hasValue && !s->value.empty();
          use = kw == Keyword::kIfdef ? defined : !defined;
        }
        conditionals_.push_back({out.file, out.line});
        if (!use) SkipConditional(true);
        break;
      }
      case Keyword::kElse:
        if (conditionals_.empty()) {
          Error(msg::kUnexpectedElse);
        } else {
          SkipConditional(false);
        }
        break;
      case Keyword::kEndif:
        if (conditionals_.empty()) {
          Error(msg::kUnexpectedEndif);
        } else {
          conditionals_.pop_back();
        }
        break;
    }
  }
  return false;
}

// Skips lines of a conditional whose part is not used, up to its "endif"
// (which closes it) or, when `stopAtElse`, its "else" (whose part is used).
void Make::SkipConditional(bool stopAtElse) {
  int depth = 0;
  Line line;
  while (ReadLogical(line)) {
    if (line.text[0] == '\t') continue;
    size_t after = 0;
    switch (LineKeyword(line.text, after)) {
      case Keyword::kIfdef:
      case Keyword::kIfndef: ++depth; break;
      case Keyword::kElse:
        if (depth == 0 && stopAtElse) return;
        break;
      case Keyword::kEndif:
        if (depth == 0) {
          conditionals_.pop_back();
          return;
        }
        --depth;
        break;
      case Keyword::kNone: break;
    }
  }
}

void Make::CheckOpenConditionals() {
  for (const Conditional& c : conditionals_) {
    SetPlace(c.file, c.line);
    Error(msg::kMissingEndif);
  }
  conditionals_.clear();
}

void Make::Define(Symbol* s) {
  if (s->definedBy != readIndex_) {
    s->definedBy = readIndex_;
    defined_[size_t(readIndex_)].push_back(s);
  }
}

// A statement: an include, a macro assignment or a rule, told apart by
// the token after the names.
void Make::Statement(const Line& line) {
  if (line.text[0] == '\t') {
    if (!IsEmptyOrComment(line.text)) Error(msg::kCommandWithoutRule);
    return;
  }
  Expansion ex(*this, line.text);
  Scanner sc(ex);
  std::string word;
  Tok t = sc.Next(word);
  if (t == Tok::kNewline) return;

  std::vector<std::string> names;
  if (t == Tok::kWord && word == "include" && IncludeStatement(sc, t, word, names)) return;
  while (t == Tok::kWord) {
    names.push_back(word);
    t = sc.Next(word);
  }

  if (t == Tok::kEquals || t == Tok::kPlusEquals) {
    MacroStatement(sc, t, word, names);
    return;
  }
  if ((t == Tok::kColon || t == Tok::kDoubleColon) && !names.empty()) {
    RuleStatement(sc, line, t, word, names);
    return;
  }
  Error(SyntaxError(t, word, "= or :"));
}

// "include file": the file is read next, in place of the rest of this
// one. True when the line was an include (read, or refused); false when
// "include" is the first of a rule's or a macro's names, which is then in
// `names`, with the scan moved on to the token after it.
bool Make::IncludeStatement(Scanner& sc, Tok& t, std::string& word,
                            std::vector<std::string>& names) {
  std::string file;
  Tok t2 = sc.Next(file);
  if (t2 == Tok::kWord) {
    std::string extra;
    Tok t3 = sc.Next(extra);
    if (t3 != Tok::kNewline) {
      Error(SyntaxError(t3, extra, "newline"));
      return true;
    }
    if (files_.size() - baseDepth_ >= kMaxIncludeDepth) Fatal(msg::NestedTooDeeply(file));
    std::string text, error;
    if (!host_.ReadFile(file, text, error)) Fatal(msg::FileError(file, error));
    files_.push_back(OpenFile{FileName(file), std::move(text)});
    return true;
  }
  names.push_back(word);
  t = t2;
  word = file;
  return false;
}

// "names = value" or "names += value", `t` the operator.
void Make::MacroStatement(Scanner& sc, Tok t, const std::string& word,
                          const std::vector<std::string>& names) {
  if (names.empty()) {
    Error(SyntaxError(t, word, "= or :"));
    return;
  }
  std::string value = sc.Rest();
  size_t b = value.find_first_not_of(" \t\f");
  value = b == std::string::npos ? "" : value.substr(b);
  // A '#' ends the value as it ends any other statement, except where it
  // is the character of a dollar construct ($# is the dependency list;
  // in $$# the pair is a dollar sign and the '#' starts the comment).
  for (size_t k = 0; k < value.size(); ++k) {
    if (value[k] == '$') {
      ++k;
    } else if (value[k] == '#') {
      value.resize(k);
      break;
    }
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\f' ||
                            value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  for (const std::string& n : names) {
    Symbol* s = t == Tok::kPlusEquals ? LookupMacro(n) : Intern(n);
    if (!s) s = Intern(n);
    Define(s);
    s->kind = SymbolKind::kMacro;
    if (s->commandLine) continue;
    if (t == Tok::kPlusEquals && s->hasValue && !s->value.empty()) {
      s->value += " " + value;
    } else {
      s->value = value;
    }
    s->hasValue = true;
  }
}

// "targets : dependencies [; command]" (or "::"), `t` the colon, and the
// command lines that follow it.
void Make::RuleStatement(Scanner& sc, const Line& line, Tok t, std::string& word,
                         const std::vector<std::string>& names) {
  SymbolKind kind = t == Tok::kColon ? SymbolKind::kRule : SymbolKind::kDefaultRule;
  std::vector<std::string> deps;
  Tok e;
  while ((e = sc.Next(word)) == Tok::kWord) deps.push_back(word);
  if (e != Tok::kSemicolon && e != Tok::kNewline) {
    Error(SyntaxError(e, word, "; or newline"));
    return;
  }
  std::vector<CommandLine> commands;
  if (e == Tok::kSemicolon) {
    std::string first = sc.Rest();
    size_t b = first.find_first_not_of(" \t\f");
    first = b == std::string::npos ? "\n" : first.substr(b);
    commands.push_back({first, line.file, line.line});
  }
  CollectCommands(commands);
  SetPlace(line.file, line.line);
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& n = names[k];
    Symbol* target = Intern(n);
    Define(target);
    target->kind = kind;
    for (const std::string& d : deps) target->AddDependency(Intern(d));
    if (!commands.empty()) {
      if (!target->commands.empty() && !IsSpecialName(n)) Error(msg::CommandRedefined(n));
      // The last target takes the lines themselves, the others a copy.
      if (k + 1 == names.size()) {
        target->commands = std::move(commands);
      } else {
        target->commands = commands;
      }
    }
    if (n == ".SILENT") silent_ = true;
    if (n == ".IGNORE") ignore_ = true;
    if (n == ".MACRO") macroBraces_ = true;
  }
}

// The command lines that follow a rule: every line beginning with TAB, with
// empty and comment lines between them skipped.
void Make::CollectCommands(std::vector<CommandLine>& commands) {
  Line line;
  while (NextLine(line)) {
    if (line.text[0] == '\t') {
      commands.push_back({line.text.substr(1), line.file, line.line});
    } else if (!IsEmptyOrComment(line.text)) {
      pending_ = std::move(line);
      return;
    }
  }
}

void Make::Dump(const std::vector<Symbol*>& names) {
  for (Symbol* s : names) {
    if (s->kind == SymbolKind::kMacro) {
      std::fprintf(out_, "%s = %s\n", s->name.c_str(), s->value.c_str());
      continue;
    }
    std::fprintf(out_, "%s:", s->name.c_str());
    for (Symbol* d : s->deps) std::fprintf(out_, " %s", d->name.c_str());
    std::fputc('\n', out_);
    for (const CommandLine& c : s->commands) std::fprintf(out_, "\t%s", c.text.c_str());
  }
}

}  // namespace buildx
