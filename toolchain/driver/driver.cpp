#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <set>
#include <sstream>

#include "messages.h"
#include "platform/base/runfiles.h"
#include "platform/process/process.h"

namespace nvc86 {
namespace {

// Names of temporaries and of derived files keep at most this many
// characters.
constexpr std::size_t kMaxFileName = 99;

// Ends the run at once with status 1 (after the message was written).
struct Fatal {};

std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// The extension is the text after the last '.' of the last path component.
std::size_t ExtensionDot(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExtensionOf(const std::string& name) {
  std::size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
}

std::string BaseOf(const std::string& name) {
  return name.substr(0, ExtensionDot(name));
}

bool EndsWithIgnoringCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

// A directory with '/' appended unless it is empty or ends in one.
std::string DirectoryPrefix(const std::string& dir) {
  return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

bool ReadFile(const std::string& name, std::string* text) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  *text = s.str();
  return true;
}

// One word of the link step: the bindr response file takes them all in
// order; link.i sorts them into objects, libraries and link options.
struct LinkItem {
  std::string text;
  bool linkOption = false;  // given with -k
};

// Two names of one existing file, by any path or link.
bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// What a run would read and write, gathered before any pass starts.
struct Plan {
  struct Output {
    std::string name;
    int source = 0;      // the source whose chain writes it; 0 for the link
    bool named = false;  // the -o name
  };
  std::vector<std::string> inputs;
  std::vector<Output> outputs;
};

class Driver {
 public:
  explicit Driver(const Host& host, Plan* plan = nullptr)
      : host_(host), err_(*host.err), plan_(plan) {}

  int Main(const std::vector<std::string>& args) {
    return Guarded([&] {
      if (args.empty()) {
        err_ << msg::kBanner;
        Usage();
        throw Fatal{};
      }
      std::vector<std::string> words = ArgumentList(args);
      CheckOutputs(words);
      Steps(words);
    });
  }

 private:
  template <typename Work>
  int Guarded(Work work) {
    try {
      work();
    } catch (const Fatal&) {
      error_ = fatal_ = true;
    } catch (const std::bad_alloc&) {
      err_ << Format(msg::kOutOfMemory, msg::kProgram);
      error_ = fatal_ = true;
    }
    // Whatever a way out skipped, no temporary stays behind.
    // Only files this run created are listed (a -z run creates none).
    for (const std::string& t : temporaries_) unlink(t.c_str());
    return error_ ? 1 : 0;
  }

  void Steps(const std::vector<std::string>& words) {
    Process(words);
    if (sources_ == 0) {
      err_ << Format(msg::kNoSource, msg::kProgram);
      throw Fatal{};
    }
    if (!error_ && !noLink()) Link();
  }

  // Walks the whole command line once without starting a pass, so that
  // nothing is written when an output would replace an input (by any path
  // or link) or when one -o name would take the output of several
  // sources, and so that a bad option stops the run before its first pass.
  void CheckOutputs(const std::vector<std::string>& words) {
    Plan plan;
    std::ostringstream said;
    Host quiet = host_;
    quiet.err = &said;
    Driver walk(quiet, &plan);
    walk.Guarded([&] { walk.Steps(words); });
    if (walk.fatal_) {
      err_ << said.str();
      throw Fatal{};
    }
    for (const Plan::Output& out : plan.outputs) {
      for (const std::string& in : plan.inputs) {
        if (SameExistingFile(out.name, in)) {
          err_ << Format(msg::kOverwritesInput, msg::kProgram, out.name.c_str());
          throw Fatal{};
        }
      }
    }
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      const Plan::Output& a = plan.outputs[i];
      for (std::size_t j = i + 1; j < plan.outputs.size(); ++j) {
        const Plan::Output& b = plan.outputs[j];
        if (a.source == b.source || a.name != b.name) continue;
        if (a.named && b.named) {
          err_ << Format(msg::kOneOutputForSeveral, msg::kProgram);
          throw Fatal{};
        }
        // Two sources of one base name (m.c and m.a86, or a.c and sub/a.c)
        // would leave one object where the link needs two.
        err_ << Format(msg::kOneOutputOfTwoSources, msg::kProgram, a.name.c_str());
        throw Fatal{};
      }
    }
  }

  // Notes a file a pass reads or writes while the run is being planned;
  // gives the name back.
  const std::string& Reads(const std::string& name) {
    if (plan_) plan_->inputs.push_back(name);
    return name;
  }
  const std::string& Writes(const std::string& name) {
    if (plan_) plan_->outputs.push_back({name, sources_, !output_.empty() && name == output_});
    return name;
  }
  // ---- argument list ----

  std::vector<std::string> ArgumentList(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    std::size_t first = 0;
    bool readConfig = true;
    if (args[0] == "-noconf") {
      readConfig = false;
      first = 1;
    }
    for (std::size_t i = first; i < args.size(); ++i) {
      if (!args[i].empty() && args[i][0] == '@') {
        std::string text;
        std::string name = args[i].substr(1);
        if (!ReadFile(name, &text)) FileError(name);
        for (std::string& w : ReadConfigWords(text, host_.getenv, false).words)
          rest.push_back(std::move(w));
      } else {
        rest.push_back(args[i]);
      }
    }
    if (!readConfig) return rest;
    std::string config = FindConfigFile("_nvc86");
    if (config.empty()) config = FindConfigFile("_nvc");
    if (config.empty()) return rest;
    std::string text;
    if (!ReadFile(config, &text)) FileError(config);
    WordList conf = ReadConfigWords(text, host_.getenv, true);
    if (conf.restAt.empty()) {
      conf.words.insert(conf.words.end(), rest.begin(), rest.end());
    } else {
      conf.words.insert(conf.words.begin() + static_cast<long>(conf.restAt.front()), rest.begin(),
                        rest.end());
    }
    return conf.words;
  }

  // The current directory first, then each directory of PATH.
  std::string FindConfigFile(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
    const char* path = host_.getenv("PATH");
    std::string p = path ? path : "";
    std::size_t at = 0;
    while (at <= p.size()) {
      std::size_t colon = p.find(':', at);
      if (colon == std::string::npos) colon = p.size();
      std::string dir = p.substr(at, colon - at);
      at = colon + 1;
      if (dir.empty()) continue;
      std::string candidate = DirectoryPrefix(dir) + name;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return "";
  }

  [[noreturn]] void FileError(const std::string& name) {
    err_ << msg::kProgram << ": " << name << ": " << std::strerror(errno) << "\n";
    throw Fatal{};
  }

  void Usage() { err_ << Format(msg::kUsage, msg::kProgram); }

  [[noreturn]] void BadOption(const std::string& word) {
    err_ << Format(msg::kBadOption, msg::kProgram, word.c_str());
    Usage();
    throw Fatal{};
  }

  // Old option letters still work, in the other case, with a warning.
  std::string FixObsoleteOption(const std::string& word) {
    if (word.size() < 2) return word;
    char c = word[1];
    if (c == 'q' || c == 'Q') {
      err_ << Format(msg::kObsoleteQ, msg::kProgram);
      throw Fatal{};
    }
    char to = 0;
    if (c == 'b') {
      to = 'L';
    } else if (std::strchr("ACGHJKMNVWYdistx", c)) {
      to = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                         : std::toupper(c));
    }
    if (!to) return word;
    err_ << Format(msg::kObsolete, msg::kProgram, word.c_str(), to);
    std::string fixed = word;
    fixed[1] = to;
    return fixed;
  }

  // ---- options ----

  // The number that follows an option letter; `none` when no digit does
  // (so -vx, -Ox and -gx give the level of the bare option).
  static int DigitsOr(const std::string& s, std::size_t at, int none) {
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return none;
    return std::atoi(s.c_str() + at);
  }

  void Process(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& raw = words[i];
      if (raw.empty() || raw[0] != '-') {
        Source(raw);
        continue;
      }
      if (raw == "-mslink") {
        msLink_ = true;
        continue;
      }
      if (raw == "-nomslink") {
        msLink_ = false;
        continue;
      }
      std::string w = FixObsoleteOption(raw);
      if (w.size() < 2) BadOption(raw);
      std::string rest = w.substr(2);
      auto next = [&]() -> std::string {
        if (i + 1 >= words.size()) BadOption(raw);
        return words[++i];
      };
      switch (w[1]) {
        case 'a': startup_ = rest.empty() ? "" : "-l" + rest; break;
        case 'c':
          if (rest.empty())
            compileOnly_ = true;
          else if (rest == "n" || rest == "N")
            cppC_ = true;
          else
            fendArgs_.push_back(w);
          break;
        case 'B':
        case 'D':
        case 'I': cppArgs_.push_back(w); break;
        case 'y':
          fendArgs_.push_back(w);
          cppArgs_.push_back(w);
          break;
        case 'n': fendArgs_.push_back(w); break;
        case 'E': preprocess_ = true; break;
        case 'P': preprocessToFile_ = true; break;
        case 'S':
          if (rest.empty())
            asmOnly_ = true;
          else if (rest == "C" || rest == "c")
            asmOnly_ = merge_ = true;
          else if (rest == "T" || rest == "t")
            treeOnly_ = true;
          else
            BadOption(raw);
          break;
        case 'T': tempDir_ = DirectoryPrefix(rest); break;
        case 'X': passDir_ = DirectoryPrefix(rest); break;
        case 'g':
          debug_ = DigitsOr(w, 2, 1);
          linkItems_.push_back({w});
          break;
        case 'L':
          libDir_ = rest;
          linkItems_.push_back({w});
          break;
        case 'l': linkItems_.push_back({w}); break;
        case 'h': gen86Args_.push_back("-s"); break;
        case 'j': jump_ = DigitsOr(w, 2, 1) != 0; break;
        case 'k': linkItems_.push_back({rest.empty() ? next() : rest, true}); break;
        case 'm':
          if (rest.empty() || rest == "a") {
            linkItems_.push_back({"-M"});
          } else if (rest == "s" || rest == "p") {
            model_ = rest[0];
            fendArgs_.push_back(w);
            gen86Args_.push_back(w);
            if (model_ == 'p') cppArgs_.push_back("-D_P_FAR");
          } else {
            BadOption(raw);
          }
          break;
        case 'o':
          linkItems_.push_back({w});
          if (rest.empty()) {
            output_ = next();
            linkItems_.push_back({output_});
          } else {
            output_ = rest;
          }
          CheckLength(output_);
          break;
        case 'O': optimise_ = DigitsOr(w, 2, 1); break;
        case 'p':
          if (!rest.empty()) BadOption(raw);
          profile_ = true;
          startup_ = "-lcpro.obj";
          break;
        case 'v': {
          int v = DigitsOr(w, 2, 1);
          verbose_ = v >= 0 && v <= 2 ? v : 1;
          break;
        }
        case 'w':
          if (rest == "i") {
            fendWi_ = true;
          } else if (rest == "x") {
            fendWi_ = false;
          } else if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
            warn_ = std::min(DigitsOr(w, 2, 0), 2);
          } else {
            warn_ = 0;
          }
          break;
        case 'z': echoOnly_ = true; break;
        default: BadOption(raw);
      }
    }
  }

  bool noLink() const {
    return compileOnly_ || preprocess_ || preprocessToFile_ || asmOnly_ || treeOnly_;
  }

  // ---- names ----

  void CheckLength(const std::string& name) {
    if (name.size() > kMaxFileName) {
      err_ << msg::kTooLong;
      throw Fatal{};
    }
  }

  std::string Derived(const std::string& base, const char* extension) {
    std::string name = base + extension;
    CheckLength(name);
    return name;
  }

  // A fresh temporary: "nv" with the low 24 bits of the process id and a
  // counter. The name is created here, exclusively and private, so that a
  // file or link planted under a name we would use is never written
  // through; the counter moves past names that exist.
  std::string MakeTempName() {
    for (;;) {
      std::string name =
          tempDir_ + Format("nv%06X.%d", host_.processId & 0xFFFFFFu, tempCounter_++);
      CheckLength(name);
      // -z only shows the commands: the name a real run would take is
      // shown, and no file is made.
      if (echoOnly_ || plan_) {
        struct stat st;
        if (lstat(name.c_str(), &st) == 0) continue;
        return name;
      }
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        temporaries_.insert(name);
        return name;
      }
      if (errno != EEXIST) FileError(name);
    }
  }

  // Deletes one of the run's own temporaries. A name the user gave (the -o
  // name of -S or -ST) is never deleted: a failing pass leaves it as it
  // was, and it may be a link or a device.
  void Delete(const std::string& name) {
    if (echoOnly_ || plan_ || name.empty() || temporaries_.erase(name) == 0) return;
    unlink(name.c_str());
  }

  // Deletes the object a pass of this run made for the link; only a
  // regular file is removed, never a link, a device or a pipe.
  void DeleteObject(const std::string& name) {
    struct stat st;
    if (echoOnly_ || plan_ || name.empty() || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return;
    unlink(name.c_str());
  }

  // ---- passes ----

  // What a pass that reads one of our temporaries says about it is said
  // about the user's source instead: the temporary is gone when the
  // message is read. Where the temporary carries line markers (gen86's
  // "%N" before the code of source line N, cpp's "# N" before line N), a
  // "<temporary> <line>:" position becomes "<source> <source line>:";
  // without a marker the position is the source alone.
  struct TempInput {
    std::string temporary, source;
    bool markers = false;  // it may carry markers (gen86's text, cpp's output)
  };

  // The source position of line `line` (from 1) of a temporary: the line
  // of the last marker before it, counted on for cpp's, and the file the
  // markers last named (`file` unchanged when none did); 0 when no marker
  // stands before it.
  static long SourceLineOf(const std::string& temporary, long line, std::string& file) {
    std::ifstream in(temporary, std::ios::binary);
    std::string text;
    long base = 0, since = 0;
    bool counting = false;  // cpp's marker counts the lines after it
    auto quoted = [&](std::size_t from) {
      std::size_t open = text.find('"', from);
      std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
      if (close != std::string::npos) file = text.substr(open + 1, close - open - 1);
    };
    for (long n = 1; n < line && std::getline(in, text); ++n) {
      if (text.size() > 1 && text[0] == '%' && std::isdigit(static_cast<unsigned char>(text[1]))) {
        base = std::atol(text.c_str() + 1);
        counting = false;
        quoted(1);
      } else if (text.size() > 2 && text[0] == '#' && text[1] == ' ' &&
                 std::isdigit(static_cast<unsigned char>(text[2]))) {
        base = std::atol(text.c_str() + 2);
        since = 0;
        counting = true;
        quoted(2);
      } else if (counting) {
        ++since;
      }
    }
    return base + (counting ? since : 0);
  }

  static std::string RenameTemporary(const std::string& output, const TempInput& t) {
    std::string out;
    std::size_t at = 0;
    while (at < output.size()) {
      std::size_t end = output.find('\n', at);
      end = end == std::string::npos ? output.size() : end + 1;
      std::string line = output.substr(at, end - at);
      at = end;
      if (line.compare(0, t.temporary.size(), t.temporary) == 0) {
        // "<temporary> <digits>:" or "<temporary>:" at the start.
        std::size_t p = t.temporary.size();
        std::size_t digits = p < line.size() && line[p] == ' ' ? p + 1 : p;
        std::size_t q = digits;
        while (q < line.size() && std::isdigit(static_cast<unsigned char>(line[q]))) ++q;
        std::size_t marker = q + 2;  // tas86's " (<file> <line>):" after its own position
        if (q > digits && line.compare(q, 2, " (") == 0 &&
            (marker = line.find("):", marker)) != std::string::npos) {
          // Where the line markers put it: the source position alone.
          line = line.substr(q + 2, marker - q - 2) + line.substr(marker + 1);
        } else if (q > digits && q < line.size() && line[q] == ':') {
          std::string file = t.source;
          long source =
              t.markers ? SourceLineOf(t.temporary, std::atol(line.c_str() + digits), file) : 0;
          line = (source > 0 ? file + " " + std::to_string(source) : t.source) + line.substr(q);
        } else if (p < line.size() && line[p] == ':') {
          line = t.source + line.substr(p);
        }
      }
      for (std::size_t k = 0; (k = line.find(t.temporary, k)) != std::string::npos;
           k += t.source.size())
        line.replace(k, t.temporary.size(), t.source);
      out += line;
    }
    return out;
  }

  // Runs one pass; false when it failed (an exit status of 2 is only
  // warnings, a success below warning level 2).
  bool RunPass(const std::vector<std::string>& argv) { return RunPass(argv, TempInput()); }
  bool RunPass(const std::vector<std::string>& argv, const TempInput& input) {
    if (plan_) return true;
    if (verbose_ > 0 || echoOnly_) {
      std::string line = argv[0];
      for (std::size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
      err_ << line << "\n";
      err_.flush();
    }
    if (echoOnly_) return true;
    std::cout.flush();
    std::fflush(stdout);
    std::vector<std::string> call = argv;
    call[0] = passDir_ + argv[0];
    int status;
    if (!input.temporary.empty() && host_.runCaptured) {
      std::string output;
      status = host_.runCaptured(call, argv[0], output);
      const int runError = errno;  // why a pass could not start, said below
      output = RenameTemporary(output, input);
      // What the pass printed (its text through -o /dev/stdout as well)
      // must arrive.
      std::fwrite(output.data(), 1, output.size(), stdout);
      std::string lost;
      if (!FlushStandardOutput(msg::kProgram, lost)) {
        err_ << lost << "\n";
        error_ = true;
        return false;
      }
      errno = runError;
    } else {
      status = host_.run(call, argv[0]);
    }
    if (status < 0) {
      err_ << Format(msg::kCantExec, msg::kProgram, call[0].c_str(), std::strerror(errno));
      error_ = true;
      return false;
    }
    if (status == 0 || (status == 2 && warn_ < 2)) return true;
    error_ = true;
    return false;
  }

  void Source(const std::string& name) {
    std::string ext = ExtensionOf(name);
    if (ext == "lib") {
      linkItems_.push_back({Reads(name)});
      return;
    }
    if (ext != "c" && !ext.empty() && ext != "a86" && ext != "p86" && ext != "asm" &&
        ext != "obj") {
      err_ << Format(msg::kCantHandle, msg::kProgram, name.c_str());
      error_ = true;
      return;
    }
    std::string base = BaseOf(name);
    std::string linkObject = Derived(base, ".obj");
    linkItems_.push_back({linkObject});
    ++sources_;
    if (sources_ == 1) {
      firstBase_ = base;
      firstSourceIsObject_ = ext == "obj";
      firstObject_ = linkObject;
    }
    object_ = !output_.empty() && (compileOnly_ || preprocess_ || preprocessToFile_ || asmOnly_)
                  ? output_
                  : linkObject;
    if (ext == "c" || ext.empty()) {
      CompileC(Reads(ext.empty() ? Derived(name, ".c") : name), base);
      return;
    }
    Reads(name);
    if (ext == "a86" || ext == "p86") {
      if (!asmOnly_) Assemble(name);
    } else if (ext == "asm") {
      if (!asmOnly_)
        RunPass({"masm", "/mx", MasmName(name) + "," + MasmName(Writes(object_)) + ";"});
    }
  }

  std::string OutputOr(const std::string& base, const char* extension) {
    return output_.empty() ? Derived(base, extension) : output_;
  }

  void CompileC(const std::string& source, const std::string& base) {
    std::vector<std::string> cpp = cppArgs_;
    if (warn_ == 0) cpp.push_back("-w");
    if (jump_) cpp.push_back("-j");
    if (cppC_) cpp.push_back("-c");
    std::string t0;
    if (preprocessToFile_) {
      cpp.insert(cpp.end(), {"-s", "-o", Writes(Derived(base, ".i"))});
    } else if (preprocess_) {
      if (!output_.empty()) cpp.insert(cpp.end(), {"-o", Writes(output_)});
    } else {
      t0 = MakeTempName();
      cpp.insert(cpp.end(), {"-o", t0});
    }
    cpp.push_back(source);
    if (!RunPass(cpp)) {
      Delete(t0);
      return;
    }
    if (preprocess_ || preprocessToFile_) return;

    std::string t1 = treeOnly_ ? Writes(OutputOr(base, ".t")) : MakeTempName();
    std::string t2 = MakeTempName();
    std::vector<std::string> fend = fendArgs_;
    fend.push_back("-chct");
    if (warn_ == 0)
      fend.push_back("-w");
    else if (fendWi_)
      fend.push_back("-wi");
    if (jump_) fend.push_back("-j");
    if (debug_ >= 2) fend.push_back("-g4");
    fend.insert(fend.end(), {t0, t1, t2});
    bool ok = RunPass(fend, {t0, source, true});
    Delete(t0);
    Delete(t2);
    if (!ok) {
      Delete(t1);
      return;
    }
    if (treeOnly_) return;

    // With -SC gen86 writes a temporary and only srcmerge writes the
    // result: it reads gen86's text while it writes its own.
    std::string t3 = asmOnly_ && !merge_ ? Writes(OutputOr(base, ".a86")) : MakeTempName();
    std::vector<std::string> gen86 = gen86Args_;
    if (verbose_ == 2) gen86.push_back("-v");
    if (debug_ > 0 || profile_ || merge_) gen86.push_back(debug_ >= 2 ? "-g3" : "-g");
    // The far code segment is named after the C file, not after a header
    // whose function comes first.
    if (model_ == 'p') gen86.push_back("-n" + source);
    gen86.insert(gen86.end(), {t1, t3});
    ok = RunPass(gen86, {t1, source});
    Delete(t1);
    if (!ok) {
      Delete(t3);
      return;
    }
    if (merge_) {
      RunPass({"srcmerge", "-o", Writes(OutputOr(base, ".a86")), t3}, {t3, source, true});
      Delete(t3);
    }
    if (asmOnly_) return;

    if (profile_) {
      std::string t4 = MakeTempName();
      Writes(Derived(BaseOf(source), ".sl"));  // cntins's counter map
      std::vector<std::string> cntins = {"cntins"};
      if (debug_ > 0) cntins.push_back("-g");
      cntins.insert(cntins.end(), {t3, t4, source});
      ok = RunPass(cntins, {t3, source, true});
      Delete(t3);
      t3 = t4;
      if (!ok) {
        Delete(t3);
        return;
      }
    }
    std::vector<std::string> tas86 = tas86Args_;
    if (debug_ >= 2) tas86.push_back("-g");
    tas86.insert(tas86.end(), {"-o", Writes(object_), "-m", source});
    if (optimise_ == 0) tas86.push_back("-q");
    tas86.push_back(t3);
    RunPass(tas86, {t3, source, true});
    Delete(t3);
  }

  void Assemble(const std::string& source) {
    std::string t = MakeTempName();
    std::vector<std::string> cpp = cppArgs_;
    if (jump_) cpp.push_back("-j");
    cpp.insert(cpp.end(), {"-o", t, source});
    if (RunPass(cpp)) {
      std::vector<std::string> tas86 = tas86Args_;
      tas86.insert(tas86.end(), {"-o", Writes(object_), "-m", source});
      if (optimise_ == 0) tas86.push_back("-q");
      if (debug_ >= 2) tas86.push_back("-g");
      tas86.push_back(t);
      RunPass(tas86, {t, source, true});
    }
    Delete(t);
  }

  // ---- link ----

  std::vector<LinkItem> AllLinkItems() const {
    std::vector<LinkItem> items;
    if (!startup_.empty()) items.push_back({startup_});
    items.insert(items.end(), linkItems_.begin(), linkItems_.end());
    return items;
  }

  void Link() {
    // The image the linker writes: the -o name, or the first object's
    // name with ".HEX" (also where the -o name has no extension).
    std::string image = output_.empty() ? firstBase_ : output_;
    Writes(ExtensionOf(image).empty() ? image + ".HEX" : image);
    bool ok = msLink_ ? LinkWithLink() : LinkWithBindr();
    if (ok && sources_ == 1 && !firstSourceIsObject_) DeleteObject(firstObject_);
  }

  bool LinkWithBindr() {
    std::string response = MakeTempName();
    std::string text;
    for (const LinkItem& item : AllLinkItems()) {
      if (item.text.rfind("-l", 0) == 0)
        text += ResponseWord("-l" + std::string(1, model_) + "/" + item.text.substr(2)) + " ";
      else
        text += ResponseWord(item.text) + " ";
    }
    text += "\n";
    WriteNew(response, text, false);
    bool ok = RunPass({"bindr", "@" + response});
    Delete(response);
    return ok;
  }

  // A word of bindr's response file: bindr splits the file at white
  // space, and a double or single quote keeps everything up to the same
  // quote, the quotes dropped. A word with blanks or quotes in it is
  // quoted, in runs: a double quote inside single ones, the rest inside
  // double ones.
  static std::string ResponseWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\r\n\v\f\"'") == std::string::npos) return word;
    std::string out;
    char open = 0;
    for (char c : word) {
      char quote = c == '"' ? '\'' : '"';
      if (quote != open) {
        if (open) out += open;
        out += quote;
        open = quote;
      }
      out += c;
    }
    if (open) out += open;
    return word.empty() ? "\"\"" : out;
  }

  // A name on masm's command line, or in link.i, where ',' '+' ';' and
  // white space separate names: such a name goes in double quotes.
  static std::string QuotedName(const std::string& name) {
    return name.find_first_of(" \t\r\n\v\f,+;") == std::string::npos ? name : "\"" + name + "\"";
  }
  static std::string MasmName(const std::string& name) { return QuotedName(name); }

  // link wants Windows names: '\' between directories.
  static std::string Backslashed(std::string s) {
    for (char& c : s)
      if (c == '/') c = '\\';
    return QuotedName(s);
  }

  bool LinkWithLink() {
    // Without -L the model's directory stays relative, and link looks for
    // it in the kit's library directory, as bindr does with its -l items.
    std::string libDir = (libDir_.empty() ? "" : libDir_ + "\\") + std::string(1, model_) + "\\";
    std::string options, objects, libraries;
    bool map = false;
    for (const LinkItem& item : AllLinkItems()) {
      const std::string& t = item.text;
      std::string name = t.rfind("-l", 0) == 0 ? libDir + t.substr(2) : t;
      if (item.linkOption) {
        options += t + " ";
      } else if (t == "-M") {
        map = true;
      } else if (EndsWithIgnoringCase(t, ".obj")) {
        objects += (objects.empty() ? "" : "+\n") + Backslashed(name);
      } else if (t.rfind("-l", 0) == 0 || EndsWithIgnoringCase(t, ".lib")) {
        libraries += (libraries.empty() ? "" : "+\n") + Backslashed(name);
      }
    }
    std::string out = output_.empty() ? firstBase_ : output_;
    std::string text =
        (debug_ > 0 ? "/li " : "") + options + "/noi " + objects + "\n" + Backslashed(out) + "\n";
    if (map || debug_ > 0) text += Backslashed(BaseOf(out)) + "/map";
    text += "\n" + libraries + ";\n";
    if (!WriteNew("link.i", text, true)) return false;
    bool ok = RunPass({"link", "@link.i"});
    Delete("link.i");
    return ok;
  }

  // Writes a file that must not exist yet (it may be a temporary that
  // MakeTempName reserved, which is then rewritten).
  bool WriteNew(const std::string& name, const std::string& text, bool exclusive) {
    if (echoOnly_ || plan_) return true;
    int flags = O_WRONLY | O_CLOEXEC | (exclusive ? O_CREAT | O_EXCL : O_TRUNC | O_NOFOLLOW);
    int fd = open(name.c_str(), flags, 0600);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int e = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
      ok = false;
      e = errno;
    }
    if (!ok) {
      errno = e;
      err_ << msg::kProgram << ": " << name << ": " << std::strerror(e) << "\n";
      error_ = true;
      if (fd >= 0 && exclusive) unlink(name.c_str());
      return false;
    }
    if (exclusive) temporaries_.insert(name);
    return true;
  }

  const Host& host_;
  std::ostream& err_;
  Plan* plan_;  // set while the run is only being planned
  bool fatal_ = false;

  std::vector<std::string> cppArgs_{"cpp"}, fendArgs_{"fend"}, gen86Args_{"gen86"},
      tas86Args_{"tas86"};
  std::vector<LinkItem> linkItems_;
  std::string startup_ = "-lcdos.obj";
  std::string tempDir_, passDir_, libDir_, output_, object_;
  char model_ = 's';
  int debug_ = 0, optimise_ = 0, verbose_ = 0, warn_ = 1;
  bool msLink_ = false, compileOnly_ = false, cppC_ = false, preprocess_ = false,
       preprocessToFile_ = false, asmOnly_ = false, merge_ = false, treeOnly_ = false,
       jump_ = false, profile_ = false, fendWi_ = false, echoOnly_ = false;
  bool error_ = false;
  int tempCounter_ = 0;
  std::set<std::string> temporaries_;
  int sources_ = 0;
  std::string firstBase_, firstObject_;
  bool firstSourceIsObject_ = false;
};

}  // namespace

Host SystemHost() {
  Host h;
  h.getenv = [](const std::string& name) { return std::getenv(name.c_str()); };
  h.run = [](const std::vector<std::string>& argv, const std::string& name) {
    platform::ProcessOptions options;
    options.joinStderr = true;
    platform::ProcessResult r = platform::RunProcess(argv, options);
    if (!r.started && r.error == ENOENT && argv[0] != name) {
      std::vector<std::string> again = argv;
      again[0] = name;
      r = platform::RunProcess(again, options);
    }
    if (!r.started) {
      errno = r.error;
      return -1;
    }
    return r.exitCode;
  };
  h.runCaptured = [](const std::vector<std::string>& argv, const std::string& name,
                     std::string& output) {
    platform::ProcessOptions options;
    options.joinStderr = true;
    options.captureOutput = true;
    platform::ProcessResult r = platform::RunProcess(argv, options);
    if (!r.started && r.error == ENOENT && argv[0] != name) {
      std::vector<std::string> again = argv;
      again[0] = name;
      r = platform::RunProcess(again, options);
    }
    output = std::move(r.output);
    if (!r.started) {
      errno = r.error;
      return -1;
    }
    return r.exitCode;
  };
  h.err = &std::cerr;
  h.processId = static_cast<unsigned>(getpid());
  return h;
}

int DriverMain(const std::vector<std::string>& args, const Host& host) {
  return Driver(host).Main(args);
}

}  // namespace nvc86
