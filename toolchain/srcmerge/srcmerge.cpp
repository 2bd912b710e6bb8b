#include "srcmerge.h"

#include "platform/base/paths.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>

#include "platform/base/runfiles.h"

namespace srcmerge {
namespace {

const char kBadOption[] = "srcmerge: Bad option: ";
const char kUsage[] = "Usage: srcmerge [-o outputfile] [-aAssembler-header] [-cC-header] file...\n";
const char kProgram[] = "srcmerge: ";

// C source lines are handed on in pieces of this many bytes at most; a piece
// cut from a longer line gets a newline of its own.
constexpr std::size_t kSourcePiece = 999;

struct OpenSource {
  std::string name;
  std::unique_ptr<std::ifstream> file;
  long nextLine = 1;
};

class Merger {
 public:
  Merger(std::string asmPrefix, std::string cPrefix, RunFiles& files, std::ostream& out,
         std::ostream& err)
      : asmPrefix_(std::move(asmPrefix)),
        cPrefix_(std::move(cPrefix)),
        files_(files),
        out_(out),
        err_(err) {}

  // Merges one assembler text; false after a source could not be opened.
  bool MergeText(std::istream& text) {
    std::string current;  // the file name of the last marker naming one
    std::string line;
    while (std::getline(text, line)) {
      std::size_t pct = line.find('%');
      if (pct != std::string::npos && pct + 1 < line.size() &&
          std::isdigit(static_cast<unsigned char>(line[pct + 1]))) {
        long n = 0;
        std::size_t i = pct + 1;
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
          n = n > 100000000 ? n : n * 10 + (line[i] - '0');
        std::size_t q = line.find('"', i);
        if (q != std::string::npos) {
          std::size_t end = line.find('"', q + 1);
          current = line.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
        }
        if (!CopySourceUpTo(current, n)) return false;
        continue;
      }
      out_ << asmPrefix_ << line << '\n';
    }
    return true;
  }

 private:
  OpenSource* Find(const std::string& name) {
    for (OpenSource& s : sources_)
      if (SameNameIgnoringCase(s.name, name)) return &s;
    // A C file the markers name is an input as well: never the output.
    if (!name.empty() && !files_.Input(name)) {
      err_ << files_.Error() << "\n";
      return nullptr;
    }
    auto file = std::make_unique<std::ifstream>(name, std::ios::binary);
    if (name.empty() || !*file) {
      int e = name.empty() ? ENOENT : errno;
      err_ << kProgram << name << ": " << std::strerror(e) << "\n";
      return nullptr;
    }
    sources_.push_back({name, std::move(file), 1});
    return &sources_.back();
  }

  // Copies the source's lines from its next line up to line n. A marker
  // past the end of the file copies what is left and no more.
  bool CopySourceUpTo(const std::string& name, long n) {
    OpenSource* s = Find(name);
    if (!s) return false;
    std::string line;
    while (s->nextLine <= n && std::getline(*s->file, line)) {
      for (std::size_t at = 0; at == 0 || at < line.size(); at += kSourcePiece)
        out_ << cPrefix_ << line.substr(at, kSourcePiece) << '\n';
      ++s->nextLine;
    }
    return true;
  }

  std::string asmPrefix_, cPrefix_;
  RunFiles& files_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<OpenSource> sources_;
};

bool Usage(const std::string& arg, std::ostream& err) {
  err << kBadOption << arg << "\n" << kUsage;
  return false;
}

}  // namespace

int SrcmergeMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  std::string asmPrefix, cPrefix = ";", output;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case 'a': asmPrefix = a.substr(2); break;
      case 'c': cPrefix = a.substr(2); break;
      case 'o':
        if (a.size() > 2) {
          output = a.substr(2);
        } else if (i + 1 < args.size()) {
          output = args[++i];
        } else {
          Usage(a, err);
          return 1;
        }
        break;
      default: Usage(a, err); return 1;
    }
  }

  // Before any work: no output over an input, no directory as an input.
  RunFiles run("srcmerge");
  for (const std::string& f : files) {
    if (!run.Input(f)) {
      err << run.Error() << "\n";
      return 1;
    }
  }
  if (!output.empty() && !run.Output(output)) {
    err << run.Error() << "\n";
    return 1;
  }
  // The merged text is collected first, so that a failure leaves no
  // half-written output file behind.
  std::ostringstream merged;
  std::ostream& sink = output.empty() ? out : merged;
  Merger merger(asmPrefix, cPrefix, run, sink, err);
  if (files.empty()) {
    if (!merger.MergeText(in)) return 1;
  }
  for (const std::string& f : files) {
    std::ifstream text(f, std::ios::binary);
    if (!text) {
      err << kProgram << f << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    if (!merger.MergeText(text)) return 1;
  }
  if (output.empty()) {
    out.flush();
    return out ? 0 : 1;
  }
  std::string why;
  if (!WriteOutputFile("srcmerge", output, merged.str(), why)) {
    err << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace srcmerge
