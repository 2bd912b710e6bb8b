/*
 * Expands the dollar constructs of one line inside a single buffer. At drives the work: it moves
 * resolved_ forward, hands each construct to Construct, and scans whatever replaced it from the
 * same place, so a value's own constructs are expanded in turn. Replaced stretches are recorded as
 * regions, which Active searches, through parent expansions too, to stop a macro that reaches
 * itself. Automatic macros and text running over several command lines rely on the target and
 * command position held in Make.
 */
#include <cctype>

#include "toolchain/make/expansion.h"
#include "toolchain/make/make.h"
#include "toolchain/make/messages.h"

namespace buildx {
namespace {

// Bounds on work for one line: constructs expanded, and the nesting of
// computed macro names ($(A$(B))) and of $[ inside $[.
constexpr long kMaxSteps = 100000;
constexpr int kMaxDepth = 64;

}  // namespace

Expansion::Expansion(Make& make, std::string text, const Expansion* parent, size_t parentAt,
                     int depth)
    : m_(make), buf_(std::move(text)), parent_(parent), parentAt_(parentAt), depth_(depth) {}

void Expansion::PushRegion(const std::string& key, size_t start, size_t end) {
  // Regions that ended before this one starts can never hold a later
  // construct: dropped, so that the stack stays nested.
  while (!regions_.empty() && End(regions_.back()) <= start) PopRegion();
  regions_.push_back({key, buf_.size() - end});
  ++open_[key];
}

// The stack must not be empty. A key leaves open_ with its last region, so its mere presence there
// means a region is still on the stack.
void Expansion::PopRegion() {
  auto it = open_.find(regions_.back().key);
  if (--it->second == 0) open_.erase(it);
  regions_.pop_back();
}

int Expansion::At(size_t i) {
  while (resolved_ <= i && resolved_ < buf_.size()) {
    while (!regions_.empty() && End(regions_.back()) <= resolved_) PopRegion();
    if (buf_[resolved_] != '$') {
      ++resolved_;
    } else if (resolved_ + 1 < buf_.size() && buf_[resolved_ + 1] == '$') {
      Replace(resolved_, 2, "$");
      // Stepping over the remaining dollar keeps it from starting a construct: "$$(A)" ends as
      // "$(A)".
      ++resolved_;
    } else {
      // resolved_ stays put here, so the replacement is scanned next; if it is empty, the text
      // behind it moves up.
      Construct(resolved_);
    }
  }
  // Without the cast, a byte of 255 could be mistaken for the -1 that marks the end.
  return i < buf_.size() ? (unsigned char)buf_[i] : -1;
}

const std::string& Expansion::All() {
  // No text reaches this index, so the scan stops only at the end of the buffer.
  At(std::string::npos - 1);
  return buf_;
}

void Expansion::Construct(size_t at) {
  if (++steps_ > kMaxSteps) m_.Fatal(msg::kBufferOverflow);
  int c = at + 1 < buf_.size() ? (unsigned char)buf_[at + 1] : -1;
  switch (c) {
    case -1:
    case '\n':
      m_.Error(msg::kUnknownMacro);
      // Only the dollar goes; a line end behind it stays.
      Replace(at, 1, "");
      return;
    case '(': Macro(at, '(', ')'); return;
    case '{':
      if (m_.macroBraces_) {
        Macro(at, '{', '}');
      } else {
        Bracket(at, '{', '}');
      }
      return;
    case '[': Bracket(at, '[', ']'); return;
    case '@':
    case '*':
    case '<':
    case '>':
    case '^':
    case '#':
    case '&':
    case '?':
    case ':': Automatic(at, char(c)); return;
    default:
      if (!std::isalnum(c)) m_.Error(msg::kUnknownMacro + std::string(1, char(c)));
      MacroValue(at, 2, std::string(1, char(c)));
      return;
  }
}

void Expansion::Macro(size_t at, char open, char close) {
  // Counts nested pairs in the unexpanded text. For "$(A$(B))" at 0 the depth runs 1, 2, 1, 0, j
  // stops at 7 and the name is "A$(B)".
  int depth = 1;
  size_t j = at + 2;
  for (; j < buf_.size(); ++j) {
    if (buf_[j] == open) ++depth;
    if (buf_[j] == close && --depth == 0) break;
  }
  if (j >= buf_.size()) {
    m_.Error(msg::NotFound(open, close));
    size_t end = buf_.size();
    if (end > at && buf_[end - 1] == '\n') --end;
    Replace(at, end - at, "");
    return;
  }
  std::string name = buf_.substr(at + 2, j - at - 2);
  if (name.find('$') != std::string::npos) {
    if (depth_ >= kMaxDepth) m_.Fatal(msg::kBufferOverflow);
    Expansion inner(m_, name, this, at, depth_ + 1);
    // The name starts with the current list separator, but a $:c inside it changes only the inner
    // expansion.
    inner.separator_ = separator_;
    name = inner.All();
  }
  MacroValue(at, j + 1 - at, name);
}

void Expansion::MacroValue(size_t at, size_t len, const std::string& name) {
  if (Active(name, at)) m_.Fatal(msg::DefinedRecursively(name));
  Symbol* s = m_.LookupMacro(name);
  if (s && s == m_.makeMacro_) s->busy = true;
  // An unknown macro, or one without a value, becomes empty text without a message.
  Substitute(at, len, name, s && s->hasValue ? s->value : std::string());
}

std::string Expansion::Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator_;
    out += item;
    // Tested after each item, so a long dependency list stops early instead of being built whole
    // first.
    if (out.size() + buf_.size() > Make::kExpansionArea) m_.Fatal(msg::kTooBigMacro);
  }
  return out;
}

void Expansion::Automatic(size_t at, char c) {
  Symbol* t = m_.current_;
  std::string key = std::string("$") + c;
  if (!t) {
    m_.Error(msg::UsedOutsideCommand(key));
    size_t len = 2;
    if (c == ':' && at + 2 < buf_.size() && buf_[at + 2] != '\n') len = 3;
    Replace(at, len, "");
    return;
  }
  if (c == ':') {
    if (at + 2 >= buf_.size() || buf_[at + 2] == '\n') {
      m_.Error(msg::kMissingDelimiter);
      Replace(at, 2, "");
    } else {
      // Holds for the rest of this expansion: with dependencies a and b, "$:,$^" gives "a,b".
      separator_ = buf_[at + 2];
      Replace(at, 3, "");
    }
    return;
  }
  // File names are scanned again as well, so a target whose name contains "$@" would otherwise
  // expand without end.
  if (Active(key, at)) m_.Fatal(msg::DefinedRecursively(key));
  std::vector<std::string> items;
  switch (c) {
    case '@': items.push_back(t->name); break;
    case '*': items.push_back(WithoutExtension(t->name)); break;
    case '<':
    case '>':
      if (t->deps.empty()) {
        m_.Error(msg::UsedWithoutSource(key));
      } else {
        items.push_back(c == '<' ? t->deps[0]->name : WithoutExtension(t->deps[0]->name));
      }
      break;
    case '^':
    case '#':
      for (Symbol* d : t->deps) items.push_back(d->name);
      break;
    case '&':
      for (Symbol* d : t->deps) items.push_back(WithoutExtension(d->name));
      break;
    case '?': {
      int64_t own = m_.FileTime(t);
      for (Symbol* d : t->deps)
        if (m_.FileTime(d) > own) items.push_back(d->name);
      break;
    }
  }
  Substitute(at, 2, key, Join(items));
}

// $[text] (and ${text} without .MACRO): the text, its own constructs
// expanded, goes to make.i; the construct becomes the word make.i. In a
// command the text may run over the target's following command lines.
void Expansion::Bracket(size_t at, char open, char close) {
  if (++brackets_ > kMaxDepth) m_.Fatal(msg::kBufferOverflow);
  size_t outerRegions = regions_.size();
  resolved_ = at + 2;
  int depth = 1;
  size_t j = at + 2;
  for (;;) {
    // Reading through At means brackets that come from macro values count too, while an inner $[
    // has already become the word make.i.
    int ch = At(j);
    if (ch < 0) {
      std::string more;
      if (m_.NextCommandText(more)) {
        buf_ += more;
        if (buf_.size() > Make::kExpansionArea) m_.Fatal(msg::kBufferOverflow);
        // j is unchanged, so the scan resumes at the first added character.
        continue;
      }
      m_.Error(msg::NotFound(open, close));
      m_.Fatal(msg::kFatalErrorDetected);
    }
    if (ch == open) ++depth;
    if (ch == close && --depth == 0) break;
    ++j;
  }
  std::string text = buf_.substr(at + 2, j - at - 2);
  while (regions_.size() > outerRegions) PopRegion();
  std::string error;
  if (!m_.host_.WriteMakeI(text + "\n", error)) m_.Fatal(msg::FileError("make.i", error));
  // Must move back before the text shrinks, or resolved_ could lie beyond "make.i" and skip
  // constructs that follow.
  resolved_ = at;
  Replace(at, j + 1 - at, "make.i");
  --brackets_;
}

void Expansion::Replace(size_t at, size_t len, const std::string& with) {
  const size_t oldSize = buf_.size();
  buf_.replace(at, len, with);
  // From the top of the stack down, the ends that are not behind the
  // replaced stretch; every region below the first one that is keeps its
  // distance from the end.
  for (size_t i = regions_.size(); i-- > 0;) {
    Region& r = regions_[i];
    const size_t end = oldSize - r.tail;
    if (end >= at + len) break;
    // With A = "$(X", "$(A)Y)" becomes "$(XY)" and A's region ends at 3. Replacing all five
    // characters by "v" moves that end to 1, so A still counts as open while "v" is scanned.
    r.tail = buf_.size() - (end <= at ? end : at + with.size());
  }
  if (with.size() > len && buf_.size() > Make::kExpansionArea) m_.Fatal(msg::kBufferOverflow);
}

void Expansion::Substitute(size_t at, size_t len, const std::string& key, const std::string& with) {
  // Replace comes first because the region's tail is measured against the new length. Empty text
  // leaves nothing to scan and gets no region.
  Replace(at, len, with);
  if (!with.empty()) PushRegion(key, at, at + with.size());
}

bool Expansion::Active(const std::string& key, size_t at) const {
  // The count spares a walk of the stack for keys that are not open. End is still compared, since
  // regions already passed may wait there to be popped.
  if (open_.count(key)) {
    for (const Region& r : regions_)
      if (End(r) > at && r.key == key) return true;
  }
  return parent_ && parent_->Active(key, parentAt_);
}

std::string Make::ExpandText(const std::string& text) {
  Expansion ex(*this, text);
  return ex.All();
}

bool Make::NextCommandText(std::string& text) {
  // Each command is handed out once: moving nextCommand_ on marks it as used up by the construct
  // that asked.
  if (!current_ || nextCommand_ >= current_->commands.size()) return false;
  text = current_->commands[nextCommand_++].text;
  return true;
}

}  // namespace buildx
