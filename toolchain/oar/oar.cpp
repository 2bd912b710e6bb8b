#include "oar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>

#include "omflib.h"
#include "platform/base/runfiles.h"

namespace oar {
namespace {

const char kBanner[] = "oar library manager 1.0 " __DATE__ "\n";
const char kUsage[] = "Usage: oar [-]d|q|r|t|x[cuv][g N] library member-file...\n";
// The messages more than one step gives.
const char kBadOption[] = "bad option";
const char kInconsistentLibrary[] = "inconsistent library";
const char kNotInArchive[] = "not in archive";
const char kAlreadyExists[] = "already exists (not added)";
constexpr std::size_t kMaxResponseWord = 254;
constexpr std::size_t kMaxArguments = 1024;
constexpr char kCtrlZ = 26;

struct FatalError {};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the last path component, with its dot; empty if none.
std::string Extension(const std::string& path) {
  std::string base = BaseName(path);
  std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : Lower(base.substr(dot));
}

// Reads a whole file; false with errno set (a directory reads as EISDIR).
bool ReadWhole(const std::string& name, Bytes* bytes) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      errno = e;
      return n == 0;
    }
    bytes->insert(bytes->end(), buf, buf + n);
  }
}

// A member argument names a module when its base name without an
// extension (none, or ".obj") is the module name up to its '!'.
bool Matches(const std::string& member, const std::string& moduleName) {
  std::string ext = Extension(member);
  if (!ext.empty() && ext != ".obj") return false;
  std::string base = BaseName(member);
  return CompareNoCase(base.substr(0, base.size() - ext.size()) + "!", moduleName) == 0;
}

class Librarian {
 public:
  Librarian(std::istream& in, std::ostream& out, std::ostream& err)
      : in_(in), out_(out), err_(err) {}

  int Main(const std::vector<std::string>& rawArgs) {
    try {
      std::vector<std::string> args = Expand(rawArgs);
      if (args.size() < 2) return Usage();
      if (!Parse(args)) return status_;
      if (library_.empty()) return Usage();
      if (Extension(library_).empty()) library_ += ".lib";
      switch (command_) {
        case 'd':
        case 'r': DeleteReplace(); break;
        case 'q': QuickAppend(); break;
        default: ListExtract(); break;
      }
    } catch (const FatalError&) {
      status_ = 1;
    }
    return status_;
  }

 private:
  int Usage() {
    err_ << kBanner << kUsage;
    return 1;
  }

  void Message(const std::string& file, const std::string& text) {
    err_ << "oar: " << (file.empty() ? "" : file + ": ") << text << "\n";
    status_ = 1;
  }
  [[noreturn]] void Fatal(const std::string& file, const std::string& text) {
    Message(file, text);
    throw FatalError{};
  }

  // ---- command line ----

  std::vector<std::string> Expand(const std::vector<std::string>& raw) {
    std::vector<std::string> args;
    for (const std::string& a : raw) {
      if (a.empty() || a[0] != '@') {
        args.push_back(a);
        continue;
      }
      std::string name = a.substr(1), text;
      if (name == "-") {
        std::stringstream s;
        s << in_.rdbuf();
        text = s.str();
      } else {
        std::ifstream f(name, std::ios::binary);
        if (!f) Fatal(name, std::strerror(errno));
        std::stringstream s;
        s << f.rdbuf();
        text = s.str();
      }
      std::size_t z = text.find(kCtrlZ);
      if (z != std::string::npos) text.resize(z);
      std::istringstream words(text);
      for (std::string w; words >> w;) {
        if (w.size() > kMaxResponseWord) w.resize(kMaxResponseWord);
        args.push_back(w);
      }
    }
    // More arguments than the librarian keeps would drop members silently.
    if (args.size() > kMaxArguments) Fatal("", "too many arguments");
    return args;
  }

  bool Letters(const std::string& word, std::size_t from, const std::vector<std::string>& args,
               std::size_t* next) {
    for (std::size_t i = from; i < word.size(); ++i) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
      if (std::strchr("dqrtx", c)) {
        if (command_) Fatal("", "2 or more commands");
        command_ = c;
      } else if (c == 'c') {
        noCreated_ = true;
      } else if (c == 'u') {
        update_ = true;
      } else if (c == 'v') {
        verbose_ = true;
      } else if (c == 'g') {
        if (*next >= args.size()) Fatal("", kBadOption);
        const std::string& n = args[(*next)++];
        char* end = nullptr;
        unsigned long size = std::strtoul(n.c_str(), &end, 0);
        if (n.empty() || *end || size < kMinPageSize || size > kMaxPageSize ||
            (size & (size - 1)) != 0)
          Fatal("", kBadOption);
        pageSize_ = static_cast<unsigned>(size);
      } else {
        Fatal("", kBadOption);
      }
    }
    return true;
  }

  bool Parse(const std::vector<std::string>& args) {
    std::size_t next = 1;
    Letters(args[0], args[0][0] == '-' ? 1 : 0, args, &next);
    while (next < args.size()) {
      const std::string& a = args[next++];
      if (a.size() > 1 && a[0] == '-')
        Letters(a, 1, args, &next);
      else if (library_.empty())
        library_ = a;
      else
        members_.push_back(a);
    }
    if (!command_) Fatal("", "missing command");
    return true;
  }

  // ---- adding and copying ----

  void CheckRoom(LibraryWriter& w, const std::string& file) {
    if (w.NextPage() > kMaxPage) Fatal(file, "Library too big, please change pagesize");
  }

  // Adds an object file; a file that cannot be read, or that is not a
  // whole module up to its MODEND record, is a warning and adds nothing.
  bool AddMember(LibraryWriter& w, const std::string& file) {
    Bytes bytes;
    if (!ReadWhole(file, &bytes)) {
      Message(file, std::strerror(errno));
      return false;
    }
    std::size_t end = 0;
    std::vector<std::string> names;
    bool ended = false;
    if (!ScanObjectModule(bytes, 0, &end, &names, &ended) || !ended) {
      Message(file, "not an object module");
      return false;
    }
    // A module the linker would refuse never goes into the library.
    std::string bad = CheckObjectRecords(bytes, 0, end);
    if (!bad.empty()) {
      Message(file, bad);
      return false;
    }
    CheckRoom(w, file);
    w.AddModule(bytes.data(), end, ModuleNameOf(file), names);
    return true;
  }

  struct Module {
    std::size_t start = 0, end = 0;
    DictionaryEntry entry;
    std::vector<std::string> publics;
  };

  // The modules of a library in file order, each checked against the
  // module names of its index; an inconsistency is fatal.
  std::vector<Module> Modules(const std::string& name, const Bytes& lib, const Index& index) {
    std::vector<Module> modules;
    std::size_t at = index.pageSize, next = 0;
    std::size_t limit = std::min<std::size_t>(lib.size(), index.dictionaryOffset);
    while (true) {
      while (at < limit && lib[at] == 0) ++at;
      if (at >= limit || lib[at] == kLibraryEnd) break;
      unsigned page = static_cast<unsigned>(at / index.pageSize);
      char buf[300];
      if (next >= index.entries.size()) {
        std::snprintf(buf, sizeof buf, "at 0x%04x, no member left", page);
        Message(name, buf);
        Fatal(name, kInconsistentLibrary);
      }
      const DictionaryEntry& e = index.entries[next];
      if (at % index.pageSize != 0 || page != e.page) {
        std::snprintf(buf, sizeof buf, "at 0x%04x, position unmatch(%s:0x%04x)", page,
                      e.name.c_str(), e.page);
        Message(name, buf);
        Fatal(name, kInconsistentLibrary);
      }
      Module m;
      m.start = at;
      m.entry = e;
      if (!ScanObjectModule(lib, at, &m.end, &m.publics)) Fatal(name, kInconsistentLibrary);
      modules.push_back(m);
      at = m.end;
      ++next;
    }
    if (next < index.entries.size()) {
      char buf[300];
      std::snprintf(buf, sizeof buf, "at 0x%04lx, member left (%s:0x%04x)",
                    static_cast<unsigned long>(at / index.pageSize),
                    index.entries[next].name.c_str(), index.entries[next].page);
      Message(name, buf);
      Fatal(name, kInconsistentLibrary);
    }
    return modules;
  }

  // A member of a library whose records a linker would refuse ("bad
  // checksum") is named with what is wrong: it is never listed as good,
  // extracted or written into a library again.
  bool Sound(const std::string& libName, const Bytes& lib, std::size_t start, std::size_t end,
             const std::string& moduleName) {
    std::string bad = CheckObjectRecords(lib, start, end);
    if (bad.empty()) return true;
    Message(libName, MemberFileOf(moduleName) + ": " + bad);
    return false;
  }

  // Where the module at `offset` of the library ends; npos (the member
  // named) when its records are bad.
  std::size_t MemberEnd(const Bytes& lib, std::size_t offset, const std::string& moduleName) {
    std::size_t end = 0;
    if (offset >= lib.size() || !ScanObjectModule(lib, offset, &end, nullptr))
      Fatal(library_, kInconsistentLibrary);
    return Sound(library_, lib, offset, end, moduleName) ? end : std::string::npos;
  }

  void Copy(LibraryWriter& w, const Bytes& lib, const Module& m) {
    CheckRoom(w, m.entry.name);
    w.AddModule(lib.data() + m.start, m.end - m.start, m.entry.name, m.publics);
  }

  // Reads a library and its index; false when it does not exist.
  bool Open(const std::string& name, bool modulesOnly, Bytes* bytes, Index* index) {
    if (!ReadWhole(name, bytes)) {
      if (errno == ENOENT) return false;
      Fatal(name, std::strerror(errno));
    }
    std::string error;
    if (!ReadLibraryIndex(*bytes, modulesOnly, index, &error)) Fatal(name, error);
    return true;
  }

  // End record and dictionary, then the library replaced in one step.
  void Save(LibraryWriter& w) {
    DictionaryReport report;
    bool ok = w.Finish(&report);
    for (const std::string& name : report.redefined) Message(name, "redefined (ignored)");
    if (report.tooManyEntries) Fatal("", "Too many entries");
    if (report.noRoom || !ok) Fatal("writeIndex", "assertion failed");
    // The library is edited in place: the new one is written beside it and
    // renamed over it, so that a failure leaves it as it was.
    OutputFile file("oar", library_);
    if (!file.Open()) Fatal(library_, std::strerror(errno));
    if (!file.Write({reinterpret_cast<const char*>(w.Data().data()), w.Data().size()}) ||
        !file.Commit())
      Fatal(library_, "Device full");
  }

  void Verbose(const char* what, const std::string& name) { out_ << what << " - " << name << "\n"; }

  // ---- commands ----

  void DeleteReplace() {
    Bytes lib;
    Index index;
    bool exists = Open(library_, true, &lib, &index);
    if (!exists && command_ == 'd') Fatal(library_, std::strerror(ENOENT));
    if (exists && index.entries.empty()) Fatal(library_, kInconsistentLibrary);
    struct stat st {};
    if (exists) stat(library_.c_str(), &st);
    LibraryWriter w(exists ? index.pageSize : pageSize_);
    std::vector<bool> used(members_.size(), false);
    // A member that cannot be added fails the whole command: the library
    // stays as it was rather than losing the module it was to replace.
    bool failed = false;
    if (exists) {
      for (const Module& m : Modules(library_, lib, index)) {
        bool replaced = false;
        for (std::size_t i = 0; i < members_.size(); ++i) {
          if (used[i] || !Matches(members_[i], m.entry.name)) continue;
          used[i] = true;
          if (command_ == 'd') {
            if (verbose_) Verbose("deleting", members_[i]);
            replaced = true;
          } else if (!update_ || NotOlder(WithObj(members_[i]), st)) {
            if (verbose_) Verbose("replacing", members_[i]);
            failed |= !AddMember(w, WithObj(members_[i]));
            replaced = true;
          }
          break;
        }
        if (replaced) continue;
        // The library is written again whole: a bad member fails the
        // command rather than being copied into it.
        if (Sound(library_, lib, m.start, m.end, m.entry.name))
          Copy(w, lib, m);
        else
          failed = true;
      }
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (used[i]) continue;
      if (command_ == 'd') {
        Message(members_[i], kNotInArchive);
        continue;
      }
      std::string file = WithObj(members_[i]);
      if (verbose_) Verbose("adding", file);
      failed |= !AddMember(w, file);
    }
    if (failed) return;
    if (!exists && !noCreated_) Message(library_, "created");
    Save(w);
  }

  static std::string WithObj(const std::string& member) {
    return Extension(member).empty() ? member + ".obj" : member;
  }

  static bool NotOlder(const std::string& file, const struct stat& library) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return true;  // the add reports it
    if (st.st_mtim.tv_sec != library.st_mtim.tv_sec)
      return st.st_mtim.tv_sec > library.st_mtim.tv_sec;
    return st.st_mtim.tv_nsec >= library.st_mtim.tv_nsec;
  }

  void QuickAppend() {
    Bytes lib;
    Index index;
    bool exists = Open(library_, false, &lib, &index);
    std::unique_ptr<LibraryWriter> w;
    // As with r, the modules already there are written again.
    bool failed = false;
    if (exists) {
      for (const DictionaryEntry& e : index.entries)
        if (IsModuleName(e.name) &&
            MemberEnd(lib, std::size_t{e.page} * index.pageSize, e.name) == std::string::npos)
          failed = true;
      if (failed) return;
      std::size_t end = FindEndRecord(lib, index);
      if (end == std::string::npos) Fatal(library_, kInconsistentLibrary);
      w = std::make_unique<LibraryWriter>(lib, end, index.pageSize, index.entries);
    } else {
      w = std::make_unique<LibraryWriter>(pageSize_);
    }
    // As with r, a member that cannot be added fails the whole command and
    // the library stays as it was (or is not created).
    for (const std::string& m : members_) {
      if (Extension(m) == ".lib") {
        Bytes other;
        Index otherIndex;
        if (!Open(m, true, &other, &otherIndex)) {
          Message(m, std::strerror(ENOENT));
          failed = true;
          continue;
        }
        for (const Module& mod : Modules(m, other, otherIndex)) {
          if (w->HasModule(mod.entry.name)) {
            Message(MemberFileOf(mod.entry.name), kAlreadyExists);
            continue;
          }
          if (!Sound(m, other, mod.start, mod.end, mod.entry.name)) {
            failed = true;
            continue;
          }
          if (verbose_) Verbose("adding", MemberFileOf(mod.entry.name));
          Copy(*w, other, mod);
        }
        continue;
      }
      if (w->HasModule(ModuleNameOf(m))) {
        Message(m, kAlreadyExists);
        continue;
      }
      if (verbose_) Verbose("adding", m);
      failed |= !AddMember(*w, m);
    }
    if (failed) return;
    if (!exists && !noCreated_) Message(library_, "created");
    Save(*w);
  }

  void ListExtract() {
    Bytes lib;
    Index index;
    extracted_.Input(library_);
    if (!Open(library_, false, &lib, &index)) Fatal(library_, std::strerror(ENOENT));
    std::vector<bool> used(members_.size(), false);
    for (std::size_t k = 0; k < index.entries.size(); ++k) {
      const DictionaryEntry& e = index.entries[k];
      if (!IsModuleName(e.name)) continue;
      if (!members_.empty()) {
        bool wanted = false;
        for (std::size_t i = 0; i < members_.size(); ++i)
          if (Matches(members_[i], e.name)) wanted = used[i] = true;
        if (!wanted) continue;
      }
      std::string file = MemberFileOf(e.name);
      std::size_t offset = std::size_t{e.page} * index.pageSize;
      // Each member listed or extracted is checked as a linker reads it.
      std::size_t end = MemberEnd(lib, offset, e.name);
      if (command_ == 't') {
        if (verbose_) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "0x%08lX: ", static_cast<unsigned long>(offset));
          out_ << buf;
        }
        out_ << file << "\n";
        for (std::size_t j = k + 1;
             verbose_ && j < index.entries.size() && index.entries[j].page == e.page &&
             !IsModuleName(index.entries[j].name);
             ++j)
          out_ << "\t" << index.entries[j].name << "\n";
        continue;
      }
      if (end != std::string::npos) Extract(lib, offset, end, file);
    }
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (!used[i]) Message(members_[i], kNotInArchive);
  }

  // A library from elsewhere may hold any module name: only a plain name
  // in the current directory is written.
  void Extract(const Bytes& lib, std::size_t offset, std::size_t end, const std::string& file) {
    if (file.empty() || file.find('/') != std::string::npos ||
        file.find('\\') != std::string::npos || file.rfind("..", 0) == 0) {
      Message(file, "name with a directory part (not extracted)");
      return;
    }
    // Never over the library itself, nor twice into one file.
    if (!extracted_.Output(file)) {
      err_ << extracted_.Error() << "\n";
      status_ = 1;
      return;
    }
    if (verbose_) Verbose("extracting", file);
    OutputFile out("oar", file);
    if (!out.Open() ||
        !out.Write({reinterpret_cast<const char*>(lib.data() + offset), end - offset}) ||
        !out.Commit())
      Message(file, std::strerror(errno));
  }

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  int status_ = 0;
  char command_ = 0;
  bool noCreated_ = false, update_ = false, verbose_ = false;
  unsigned pageSize_ = kMinPageSize;
  std::string library_;
  std::vector<std::string> members_;
  RunFiles extracted_{"oar"};  // the library and the files x writes
};

}  // namespace

int OarMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err) {
  return Librarian(in, out, err).Main(args);
}

int LibMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err) {
  std::string a = args.size() == 1 ? args[0] : "";
  // A name in double quotes keeps a '+' or ';' of its own.
  std::vector<std::string> names(1);
  bool quoted = false, ended = false;
  for (char c : a) {
    if (ended) {
      names.clear();
      break;
    }
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == '+')
      names.emplace_back();
    else if (!quoted && c == ';')
      ended = true;
    else
      names.back() += c;
  }
  if (!ended || names.size() != 2 || names[0].empty() || names[1].empty()) {
    err << "Usage: lib library+object;\n";
    return 1;
  }
  // Both are file names: one that begins with '-' or '@' is not oar's
  // option or response file.
  for (std::string& n : names)
    if (n[0] == '-' || n[0] == '@') n = "./" + n;
  return OarMain({"qc", names[0], names[1]}, in, out, err);
}

}  // namespace oar
