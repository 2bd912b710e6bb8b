#include "libgen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/base/paths.h"
#include "platform/base/runfiles.h"
#include "platform/process/process.h"

namespace libgen {
namespace {

const char kUsage[] = "Usage: libgen [-o outputfile] [-s] [-l] [-n] [-x nvcname] input.l\n";
constexpr std::size_t kMaxHeader = 10000;

struct Stop {
  int status;
};

class Generator {
 public:
  Generator(const Runner& run, std::ostream& out, std::ostream& err)
      : run_(run), out_(out), err_(err) {}

  ~Generator() {
    // Whatever way out was taken, the member and object files this run
    // made are gone afterwards, and so is the library being built.
    for (const std::string& f : created_) unlink(f.c_str());
    if (!building_.empty()) {
      unlink(building_.c_str());
      rmdir(DirectoryOf(building_).c_str());
    }
  }

  int Main(const std::vector<std::string>& args) {
    try {
      std::size_t i = 0;
      for (; i < args.size() && args[i].size() > 0 && args[i][0] == '-'; ++i) {
        const std::string& a = args[i];
        if (a.rfind("-o", 0) == 0 || a.rfind("-x", 0) == 0) {
          std::string value = a.substr(2);
          if (value.empty()) {
            if (i + 1 >= args.size()) {
              err_ << "libgen: missing filename after " << a << "\n";
              return 1;
            }
            value = args[++i];
          }
          (a[1] == 'o' ? library_ : compiler_) = value;
        } else if (a == "-s") {
          silent_ = true;
        } else if (a == "-l") {
          useLib_ = true;
        } else if (a == "-n") {
          dryRun_ = true;
        } else if (a == "-X") {
          show_ = true;
        } else {
          passed_.push_back(a);
        }
      }
      if (args.size() - i != 1) {
        err_ << kUsage;
        return 1;
      }
      input_ = args[i];
      // The library must be neither the library source nor a directory.
      RunFiles files("libgen");
      if (!files.Input(input_) || !files.Output(library_)) {
        err_ << files.Error() << "\n";
        return 1;
      }
      std::ifstream in(input_, std::ios::binary);
      if (!in) {
        err_ << "can't open: " << input_ << "\n";
        return 1;
      }
      // The library is built beside its final name and replaces it at the
      // end: a library there before is not lost to a failing run.
      if (!dryRun_) StartLibrary();
      try {
        Read(in);
      } catch (const Stop&) {
        // The members added before the failure are kept, where no library
        // of the user's was there before.
        if (!existed_) FinishLibrary();
        throw;
      }
      if (members_ == 0) {
        err_ << "libgen: " << input_ << ": no member (a line \"- name.c\")\n";
        return 1;
      }
      return FinishLibrary() ? 0 : 1;
    } catch (const Stop& s) {
      return s.status;
    }
  }

 private:
  enum class Part { kNone, kHeader, kMember };

  void Read(std::istream& in) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("--", 0) == 0) {
        FinishMember();
        part_ = Part::kHeader;
        header_.clear();
        headerLine_ = number + 1;
        haveHeader_ = true;
      } else if (line.rfind("-", 0) == 0) {
        FinishMember();
        std::size_t from = line.find_first_not_of(" \t", 1);
        std::size_t to = from == std::string::npos ? from : line.find_first_of(" \t", from);
        member_ = from == std::string::npos ? "" : line.substr(from, to - from);
        // A '-' line without a name ends the part before it and starts none.
        part_ = member_.empty() ? Part::kNone : Part::kMember;
        if (part_ == Part::kMember) StartMember(number + 1);
      } else if (part_ == Part::kHeader) {
        header_ += line + "\n";
        if (header_.size() > kMaxHeader) {
          err_ << "too long header\n";
          throw Stop{1};
        }
      } else if (part_ == Part::kMember) {
        text_ += line + "\n";
      }
    }
    FinishMember();
  }

  // A directory of our own beside the library takes the library while the
  // librarian builds it up.
  void StartLibrary() {
    struct stat st;
    existed_ = lstat(library_.c_str(), &st) == 0;
    const std::string base = library_.substr(library_.rfind('/') + 1);
    std::string dir = DirectoryOf(ReplacedFileOf(library_)) + "/.libgen-XXXXXX";
    if (!mkdtemp(dir.data())) {
      err_ << "libgen: " << library_ << ": " << std::strerror(errno) << "\n";
      throw Stop{1};
    }
    building_ = dir + "/" + (base.empty() || base == "." || base == ".." ? "lib" : base);
  }

  // The library built replaces the one named; true when it did, or when
  // there is nothing to write (-n).
  bool FinishLibrary() {
    if (building_.empty()) return true;
    std::ifstream in(building_, std::ios::binary);
    if (!in) return true;  // no member was archived
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string why;
    if (!WriteOutputFile("libgen", library_, bytes.str(), why)) {
      err_ << why << "\n";
      return false;
    }
    return true;
  }

  // A file of the user's that happens to bear a member's name is never
  // overwritten (nor deleted afterwards).
  void Reserve(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      err_ << "libgen: " << name << ": " << std::strerror(errno) << "\n";
      throw Stop{1};
    }
    close(fd);
    created_.insert(name);
  }

  void Remove(const std::string& name) {
    if (created_.erase(name)) unlink(name.c_str());
  }

  void StartMember(int bodyLine) {
    text_.clear();
    if (haveHeader_)
      text_ = "#line " + std::to_string(headerLine_) + " \"" + input_ + "\"\n" + header_;
    text_ += "#line " + std::to_string(bodyLine) + " \"" + input_ + "\"\n";
  }

  void FinishMember() {
    if (part_ != Part::kMember) return;
    part_ = Part::kNone;
    ++members_;
    std::string source = member_;
    std::size_t slash = source.rfind('/');
    std::size_t dot = source.rfind('.');
    std::string object = (dot == std::string::npos || (slash != std::string::npos && dot < slash)
                              ? source
                              : source.substr(0, dot)) +
                         ".obj";
    Reserve(source);
    if (object != source && access(object.c_str(), F_OK) == 0) {
      err_ << "libgen: " << object << ": " << std::strerror(EEXIST) << "\n";
      throw Stop{1};
    }
    std::ofstream f(source, std::ios::binary | std::ios::trunc);
    f << text_;
    f.close();
    if (!f) {
      err_ << "libgen: " << source << ": " << std::strerror(errno) << "\n";
      throw Stop{1};
    }
    if (show_) out_ << ":::: " << source << " ::::\n" << text_;
    std::vector<std::string> compile = {compiler_};
    compile.insert(compile.end(), passed_.begin(), passed_.end());
    compile.insert(compile.end(), {"-c", source});
    created_.insert(object);  // from here on the object is the compiler's, made for us
    RunTool(compile);
    Remove(source);
    // The commands are shown with the library's own name.
    const std::string& library = building_.empty() ? library_ : building_;
    if (useLib_)
      RunTool({"lib", library + "+" + object + ";"}, {"lib", library_ + "+" + object + ";"});
    else
      RunTool({"oar", "qc", library, object}, {"oar", "qc", library_, object});
    Remove(object);
  }

  void RunTool(const std::vector<std::string>& argv) { RunTool(argv, argv); }
  void RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& shown) {
    if (!silent_) {
      std::string line = shown[0];
      for (std::size_t i = 1; i < shown.size(); ++i) line += " " + shown[i];
      out_ << line << "\n";
    }
    if (dryRun_) return;
    // The commands shown must arrive before the first is run.
    out_.flush();
    if (!out_) {
      err_ << "libgen: " << kStandardOutputName << ": " << std::strerror(errno ? errno : EIO)
           << "\n";
      throw Stop{1};
    }
    int status = run_(argv);
    if (status < 0) {
      err_ << "libgen: Can't exec: " << argv[0] << ": " << std::strerror(errno) << "\n";
      throw Stop{2};
    }
    if (status != 0) {
      err_ << "libgen: " << argv[0] << " error: code = " << status << "\n";
      throw Stop{status};
    }
  }

  const Runner& run_;
  std::ostream& out_;
  std::ostream& err_;
  std::string library_ = "libgen.out", compiler_ = "nvc86", input_;
  std::vector<std::string> passed_;
  bool silent_ = false, useLib_ = false, dryRun_ = false, show_ = false;
  Part part_ = Part::kNone;
  std::string header_, member_, text_;
  int headerLine_ = 0;
  bool haveHeader_ = false;
  std::set<std::string> created_;
  std::string building_;  // the library while it is built, beside the named one
  bool existed_ = false;  // a file was there under the library's name
  int members_ = 0;
};

}  // namespace

Runner SystemRunner() {
  return [](const std::vector<std::string>& argv) {
    platform::ProcessResult r = platform::RunProcess(argv);
    if (!r.started) {
      errno = r.error;
      return -1;
    }
    return r.exitCode;
  };
}

int LibgenMain(const std::vector<std::string>& args, const Runner& run, std::ostream& out,
               std::ostream& err) {
  return Generator(run, out, err).Main(args);
}

}  // namespace libgen
