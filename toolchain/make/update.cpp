// Making targets: the depth-first walk, the source search through the
// suffix rules and VPATH, out-of-date decisions, running a target's
// commands, and touching.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "toolchain/make/make.h"
#include "toolchain/make/messages.h"

namespace buildx {
namespace {

// Dependencies nest this deep at most. Real makefiles stay far below; a
// generated chain deeper than this would run the walk out of stack.
constexpr int kMaxDepth = 10000;

std::string WithoutFolders(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string Extension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return name.substr(dot);
}

std::string WithoutExtension(const std::string& name) {
  return name.substr(0, name.size() - Extension(name).size());
}

// The read-ahead's blocks start at one name and double up to this many,
// from the start and again after every command: what a command makes stale
// is never more than was read since the one before, nor more than this.
constexpr size_t kReadAheadBlock = 4096;

int64_t Make::FileTime(Symbol* s) {
  if (s->time != 0) return s->time;
  if (s->prefetchRound != round_ && s->walkIndex >= 0 &&
      static_cast<size_t>(s->walkIndex) >= readAheadNext_)
    ReadAhead(static_cast<size_t>(s->walkIndex));
  s->time =
      s->prefetchRound == round_ && s->prefetched >= 0 ? s->prefetched : host_.FileTime(s->name);
  return s->time;
}

// The order in which MakeTarget asks for file times: depth first, each
// dependency's names before its target's, every name once.
void Make::PlanReadAhead(Symbol* top) {
  struct Visit {
    Symbol* s;
    size_t next;
  };
  std::vector<Visit> stack{{top, 0}};
  std::unordered_set<Symbol*> seen{top};
  while (!stack.empty()) {
    Visit& v = stack.back();
    if (v.next < v.s->deps.size()) {
      Symbol* d = v.s->deps[v.next++];
      if (seen.insert(d).second) stack.push_back({d, 0});
      continue;
    }
    v.s->walkIndex = static_cast<int32_t>(walkOrder_.size());
    walkOrder_.push_back(v.s);
    stack.pop_back();
  }
  readAheadBlock_ = 1;
}

// Reads the times of the next block of names in walk order, from `from` on,
// whose time is not known yet.
void Make::ReadAhead(size_t from) {
  std::vector<Symbol*> found;
  std::vector<const std::string*> names;
  size_t i = from;
  for (; i < walkOrder_.size() && found.size() < readAheadBlock_; ++i) {
    Symbol* s = walkOrder_[i];
    if (s->time != 0) continue;
    found.push_back(s);
    names.push_back(&s->name);
  }
  readAheadNext_ = i;
  readAheadBlock_ = std::min(kReadAheadBlock, readAheadBlock_ * 2);
  const std::vector<int64_t> times = host_.FileTimes(names);
  for (size_t k = 0; k < found.size(); ++k) {
    found[k]->prefetched = times[k];
    found[k]->prefetchRound = round_;
  }
}

// A command set or touch may have changed any file: what was read ahead is stale.
void Make::CommandsRun() {
  ++round_;
  readAheadBlock_ = 1;
}

int Make::MakeTopLevel(const std::string& name) {
  commandSets_ = 0;
  Symbol* top = Intern(name);
  if (!readAheadPlanned_) {
    readAheadPlanned_ = true;
    PlanReadAhead(top);
  }
  int status = MakeTarget(top, 0);
  std::fflush(out_);
  if (status != 0) {
    std::fprintf(err_, msg::kFailedToMake, name.c_str());
  } else if (commandSets_ == 0) {
    std::fprintf(out_, msg::kUpToDate, name.c_str());
  }
  return status;
}

int Make::MakeTarget(Symbol* t, int depth) {
  if (t->commands.empty()) SearchSource(t);
  if (trace_) {
    std::fprintf(out_, "%*s-%s\n", depth * 2, "", t->name.c_str());
    for (const CommandLine& c : t->commands) std::fprintf(out_, "\t%s", c.text.c_str());
  }
  if (t->busy) Fatal(msg::DefinedRecursively(t->name));
  if (depth >= kMaxDepth) Fatal(msg::DependenciesTooDeep(t->name));

  int result = 0;
  t->busy = true;
  for (size_t i = 0; i < t->deps.size(); ++i) {
    result |= MakeTarget(t->deps[i], depth + 1);
    if (result != 0 && !keepGoing_) break;
  }
  t->busy = false;
  if (result != 0) return result;

  bool outOfDate = !t->commands.empty() && t->deps.empty();
  int64_t own = FileTime(t);
  if (own == 0) outOfDate = true;
  for (size_t i = 0; i < t->deps.size() && !outOfDate; ++i)
    if (FileTime(t->deps[i]) > own) outOfDate = true;
  if (!outOfDate) return 0;

  if (!t->commands.empty()) {
    if (touch_) {
      TouchTarget(t);
      return 0;
    }
    ++commandSets_;
    CommandsRun();
    int status = RunCommands(t);
    t->time = printOnly_ ? host_.Now() : 0;
    return status;
  }
  if (t->deps.empty()) Fatal(msg::DontKnowHow(t->name));
  std::fprintf(out_, msg::kNoCommands, t->name.c_str());
  return 0;
}

void Make::SearchSource(Symbol* t) {
  if (!suffixes_ || suffixes_->deps.empty()) return;
  std::vector<std::string> folders{""};
  Symbol* vpath = LookupMacro("VPATH");
  if (vpath && vpath->hasValue && !vpath->value.empty()) {
    std::string list = ExpandText(vpath->value);
    Symbol* delimSym = LookupMacro("VPATHDELIM");
    std::string delimText = delimSym && delimSym->hasValue ? ExpandText(delimSym->value) : "";
    char delim = delimText.empty() ? ':' : delimText[0];
    size_t start = 0;
    for (;;) {
      size_t end = list.find(delim, start);
      std::string dir =
          list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty()) {
        char last = dir.back();
        if (last != '/' && last != ':' && last != '\\') dir += '/';
        folders.push_back(dir);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::string ext = Extension(t->name);
  for (size_t f = 0; f < folders.size(); ++f) {
    std::string stem =
        f == 0 ? WithoutExtension(t->name) : folders[f] + WithoutExtension(WithoutFolders(t->name));
    for (Symbol* suffix : suffixes_->deps) {
      Symbol* rule = symbols_.Find(suffix->name + ext);
      if (!rule || rule->commands.empty()) continue;
      std::string candidate = stem + suffix->name;
      if (trace_) std::fprintf(out_, msg::kSearching, candidate.c_str());
      Symbol* known = symbols_.Find(candidate);
      if (!known && !host_.FileExists(candidate)) continue;
      if (trace_) std::fprintf(out_, msg::kFound);
      t->SetFirstDependency(known ? known : Intern(candidate));
      if (t->commands.empty()) t->commands = rule->commands;
      return;
    }
  }
}

int Make::RunCommands(Symbol* t) {
  Symbol* previous = current_;
  size_t previousNext = nextCommand_;
  current_ = t;
  nextCommand_ = 0;
  int status = 0;
  while (nextCommand_ < t->commands.size()) {
    const CommandLine& command = t->commands[nextCommand_++];
    SetPlace(command.file, command.line);
    if (makeMacro_) makeMacro_->busy = false;
    int before = errors_;
    std::string line = ExpandText(command.text);
    if (errors_ != before) Fatal(msg::kFatalErrorDetected);
    SetPlace(nullptr, 0);

    size_t p = 0;
    bool ignoreThis = false, quiet = false;
    for (; p < line.size(); ++p) {
      if (line[p] == '-') {
        ignoreThis = true;
      } else if (line[p] == '@') {
        quiet = true;
      } else if (!IsBlank(line[p])) {
        break;
      }
    }
    std::string body = line.substr(p);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    if (body.empty() || body[0] == '#') {
      host_.RemoveMakeI();
      continue;
    }
    bool usedMake = makeMacro_ && makeMacro_->busy;
    if (!(silent_ || quiet) || printOnly_) {
      std::fflush(out_);
      std::fprintf(err_, "%s\n", body.c_str());
    }
    if (printOnly_ && !usedMake) {
      host_.RemoveMakeI();
      continue;
    }
    if (body.size() >= kCommandLimit) {
      std::fprintf(err_, msg::kTooLongCommand, body.c_str());
      // The target fails, and so must the run: status 1 reaches the exit code.
      status = 1 << 8;
      host_.RemoveMakeI();
      break;
    }
    int r = ExecuteLine(body);
    host_.RemoveMakeI();
    if (r == -1) Fatal(msg::FileError("system()", std::strerror(lastError_)));
    if (r == 0 || ignore_ || ignoreThis) continue;
    std::fprintf(err_, msg::kCommandError, r >> 8);
    if (host_.FileExists(t->name)) std::fprintf(err_, msg::kNotDeleted, t->name.c_str());
    status = r;
    break;
  }
  current_ = previous;
  nextCommand_ = previousNext;
  return status;
}

void Make::TouchTarget(Symbol* t) {
  CommandsRun();
  t->time = host_.Now();
  std::string error;
  if (!host_.Touch(t->name, t->time, error)) Fatal(msg::FileError(t->name, error));
}

}  // namespace buildx
