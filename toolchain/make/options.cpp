// The command line, the start-up order, and the helpers every stage shares.
#include <new>

#include "toolchain/make/make.h"
#include "toolchain/make/messages.h"

namespace buildx {
namespace {

// Read only when MAKEDEFAULT is unset or names a file that does not exist.
constexpr const char* kSystemDefaults = "/usr/local/lib/makedef";

}  // namespace

Make::Make(Host& host, FILE* out, FILE* err) : host_(host), out_(out), err_(err) {
  for (const char* special : {".SUFFIXES", ".IGNORE", ".SILENT", ".UNCASE", ".MACRO"})
    Intern(special);
  // Has to follow the loop above: Find returns null for a name not yet interned.
  suffixes_ = symbols_.Find(".SUFFIXES");
}

Symbol* Make::Intern(const std::string& name) {
  Symbol* s = symbols_.Find(name);
  return s ? s : symbols_.Insert(name);
}

// An existing symbol wins over the environment, even one without a value, and a name starting with
// a dot is never looked up there. An environment value is copied into a new symbol, so later
// lookups and += find it like a makefile macro.
Symbol* Make::LookupMacro(const std::string& name) {
  Symbol* s = symbols_.Find(name);
  if (s || name.starts_with('.')) return s;
  const char* env = host_.GetEnv(name);
  if (!env) return nullptr;
  s = symbols_.Insert(name);
  s->value = env;
  s->hasValue = true;
  return s;
}

// Prints and counts but returns, so reading goes on and can report further errors; Run turns a
// nonzero count into a fatal stop. Standard output is flushed first to keep the two streams in
// order.
void Make::Error(const std::string& message) {
  std::fflush(out_);
  if (placeFile_) {
    std::fprintf(err_, msg::kPlacedMessage, placeFile_->c_str(), placeLine_, message.c_str());
  } else {
    std::fprintf(err_, msg::kMakeMessage, message.c_str());
  }
  ++errors_;
}

// Does not return: the exception unwinds to Run, which cleans up and returns 1.
void Make::Fatal(const std::string& message) {
  std::fflush(out_);
  std::fprintf(err_, msg::kMakeMessage, message.c_str());
  throw FatalStop{};
}

int Make::Usage() {
  for (const char* line : msg::kUsage) std::fprintf(err_, "%s\n", line);
  return 1;
}

// Has to run before the first makefile is read, because commandLine is what makes later
// assignments leave these values alone.
void Make::Predefine(const std::vector<std::string>& macroArgs, const std::string& makeText,
                     const std::string& makeFlags) {
  for (const std::string& arg : macroArgs) {
    // Splits at the first '=', so D=A=1 gives the name D and the value A=1.
    size_t eq = arg.find('=');
    Symbol* s = Intern(arg.substr(0, eq));
    s->value = arg.substr(eq + 1);
    s->hasValue = true;
    s->commandLine = true;
    s->kind = SymbolKind::kMacro;
  }
  makeMacro_ = Intern("MAKE");
  if (!makeMacro_->commandLine) {
    makeMacro_->value = makeText;
    makeMacro_->hasValue = true;
    makeMacro_->kind = SymbolKind::kMacro;
  }
  Symbol* flags = Intern("MAKEFLAGS");
  if (!flags->commandLine) {
    flags->value = makeFlags;
    flags->hasValue = true;
    flags->kind = SymbolKind::kMacro;
  }
}

void Make::ReadMakefile(const std::string& name) {
  std::string text, error;
  if (!host_.ReadFile(name, text, error)) Fatal(msg::FileError(name, error));
  const std::string* stored = FileName(name);
  ReadTop(stored, std::move(text));
  // Each top-level read appends its own list, so back() holds what this file and its includes
  // defined.
  if (trace_) Dump(defined_.back());
}

int Make::Run(const std::vector<std::string>& args) {
  std::string program = args.empty() ? "buildx" : args[0];
  std::vector<std::string> optionArgs, macroArgs, targets;
  std::string makefile;
  bool haveMakefile = false;
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is too short to be an option and ends the scan; after -f it is taken as the file
    // name instead.
    if (a.size() < 2 || a[0] != '-') break;
    optionArgs.push_back(a);
    for (size_t k = 1; k < a.size(); ++k) {
      switch (a[k]) {
        case 'd': trace_ = true; break;
        case 'i': ignore_ = true; break;
        case 'k': keepGoing_ = true; break;
        case 'n': printOnly_ = true; break;
        case 'r': noDefaults_ = true; break;
        case 's': silent_ = true; break;
        case 't': touch_ = true; break;
        case 'f':
          if (i + 1 >= args.size()) return Usage();
          // Moves the outer index past the file name while `a` still refers to the option word, so
          // letters after the 'f' are still scanned.
          makefile = args[++i];
          haveMakefile = true;
          optionArgs.push_back(makefile);
          break;
        default: return Usage();
      }
    }
  }
  for (; i < args.size(); ++i) {
    if (args[i].find('=') != std::string::npos) {
      macroArgs.push_back(args[i]);
    } else {
      targets.push_back(args[i]);
    }
  }
  std::string flags;
  for (const std::string& a : optionArgs) flags += (flags.empty() ? "" : " ") + a;
  for (const std::string& a : macroArgs) flags += (flags.empty() ? "" : " ") + a;

  int status = 0;
  try {
    Predefine(macroArgs, flags.empty() ? program : program + " " + flags, flags);
    if (!noDefaults_) {
      const char* env = host_.GetEnv("MAKEDEFAULT");
      if (env && host_.FileExists(env)) {
        ReadMakefile(env);
      } else if (host_.FileExists(kSystemDefaults)) {
        ReadMakefile(kSystemDefaults);
      }
    }
    if (!haveMakefile) {
      if (host_.FileExists("makefile.win")) {
        makefile = "makefile.win";
        haveMakefile = true;
      } else if (host_.FileExists("makefile")) {
        makefile = "makefile";
        haveMakefile = true;
      }
    }
    int makefileRead = -1;
    if (haveMakefile) {
      ReadMakefile(makefile);
      makefileRead = readIndex_;
    }
    if (errors_ > 0) Fatal(msg::kFatalErrorDetected);

    if (targets.empty() && makefileRead >= 0) {
      bool made = false;
      for (Symbol* s : defined_[size_t(makefileRead)]) {
        bool special =
            s->name.starts_with('.') && s->name.find_first_of("/\\") == std::string::npos;
        if (special) continue;
        // `made` is set by a '::' rule too, so with a:, b::, c:, d:: this makes a, b and d, while
        // x:: followed by y: makes only x.
        if (s->kind == SymbolKind::kDefaultRule || (s->kind == SymbolKind::kRule && !made)) {
          status |= MakeTopLevel(s->name);
          made = true;
        }
      }
      if (!made) Fatal(msg::NoTargetIn(makefile));
    } else if (targets.empty()) {
      Fatal(msg::kNoMakefileFound);
    }
    for (const std::string& t : targets) status |= MakeTopLevel(t);
  } catch (const FatalStop&) {
    host_.RemoveMakeI();
    std::fflush(out_);
    return 1;
  } catch (const std::bad_alloc&) {
    host_.RemoveMakeI();
    std::fflush(out_);
    std::fprintf(err_, "%s", msg::kOutOfMemory);
    return 1;
  }
  host_.RemoveMakeI();
  std::fflush(out_);
  // The exit code sits in the second byte: 0x100 | 0x200 gives 0x300, so 3. A nonzero status whose
  // second byte is zero still has to report failure, as 1.
  int code = (status >> 8) & 0xFF;
  return status != 0 && code == 0 ? 1 : code;
}

}  // namespace buildx
