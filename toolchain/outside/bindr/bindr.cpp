/*
 * Turns a linker command line into a request, feeds the named objects and libraries to a Linker,
 * and writes the image and its companion files. RunBindr parses the words and hands the request to
 * LinkRequest, which also takes a request built elsewhere. The order of the words is kept through
 * path lookup and loading. Parse problems travel back as text, empty for success, while file
 * reading reports through errno. Outputs are committed only after a link without errors and after
 * each one has been written.
 */
#include "bindr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "bindr_texts.h"
#include "linker.h"
#include "platform/base/runfiles.h"

namespace outside {

namespace {

constexpr const char* kUsage =
    "Usage: bindr [@file] [-M] [-g[N]] [-o output] [-Ldir] [-lm/name] [-bSEG] object... "
    "[library...]\n";

// The run-time library of a memory model, <dir>/<model>/clib.lib, searched
// after every library the command line names.
constexpr const char* kRuntimeLibrary = "clib.lib";

// Eight levels of files are opened and a ninth is refused, which also ends the recursion when a
// response file names itself.
constexpr int kMaxResponseDepth = 8;

// Index of the first character after the last slash, or 0 without one. A dot before this index
// belongs to a directory.
size_t BaseStart(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? 0 : p + 1;
}

// Gives the extension with its dot in lower case, so X.OBJ compares equal to ".obj". For
// "a.b/prog" the dot at 1 lies before the base name at 4, and the result is empty.
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < BaseStart(path)) return "";
  std::string e = path.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string StripExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < BaseStart(path)) return path;
  return path.substr(0, dot);
}

// Follows symbolic links; a directory, device or pipe does not count.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Words of a response file: white space separates, a double or single quote
// keeps blanks up to the same quote.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  // True once a word has begun, even if it is still empty, so that a quoted "" yields an empty
  // word.
  bool in = false;
  char quote = 0;
  for (char c : text) {
    // Inside quotes the other quote character is plain text, and there is no escape character.
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        w += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A quote may open in the middle of a word: -L"my dir" becomes the single word -Lmy dir.
      quote = c;
      in = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (in) words.push_back(w);
      w.clear();
      in = false;
    } else {
      w += c;
      in = true;
    }
  }
  // The last word needs no white space after it, and an unclosed quote simply ends with the text.
  if (in) words.push_back(w);
  return words;
}

// Appends to `out` in place, so the words of a response file land where its @ word stood. After an
// error `out` keeps the words gathered so far.
std::string Expand(const std::vector<std::string>& args, int depth, std::vector<std::string>& out) {
  for (const std::string& a : args) {
    // A lone "@" is passed on as an ordinary word.
    if (a.size() > 1 && a[0] == '@') {
      if (depth >= kMaxResponseDepth) return a.substr(1) + ": response files nested too deep";
      std::vector<uint8_t> bytes;
      // The name is opened as written, so a nested relative name counts from the working
      // directory, not from the file that holds it.
      if (!ReadWholeFile(a.substr(1), bytes)) return a.substr(1) + ": " + std::strerror(errno);
      const std::string e =
          Expand(SplitWords(std::string(bytes.begin(), bytes.end())), depth + 1, out);
      if (!e.empty()) return e;
    } else {
      out.push_back(a);
    }
  }
  return {};
}

// Reads one to four hexadecimal digits with an optional h: "2000h" and "2000" both give 0x2000.
// `out` is left alone on failure.
bool ParseSegment(const std::string& text, uint16_t& out) {
  std::string t = text;
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  // Four digits reach at most FFFFh, so the cast to 16 bits below loses nothing.
  if (t.empty() || t.size() > 4) return false;
  unsigned v = 0;
  for (char c : t) {
    const int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                  : std::isxdigit(static_cast<unsigned char>(c)) ? (std::tolower(c) - 'a' + 10)
                                                                 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

// Finds an -l item: <dir>/<item> for each -L directory, then the kit's.
std::string FindInLibDirs(const std::string& item, const BindrRequest& r,
                          const std::string& kitLibDir) {
  // The kit's directory is added last, so a file in an -L directory hides one of the same name in
  // the kit.
  std::vector<std::string> dirs = r.libDirs;
  if (!kitLibDir.empty()) dirs.push_back(kitLibDir);
  for (const std::string& d : dirs) {
    const std::string p = d.empty() ? item : d + "/" + item;
    if (IsFile(p)) return p;
  }
  return {};
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  if (!IsFile(path)) {
    struct stat st;
    // Anything that exists but is not a regular file is reported as EISDIR; otherwise the errno of
    // this stat stands.
    errno = stat(path.c_str(), &st) == 0 ? EISDIR : errno;
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Cleared only after the open succeeds, so a file that cannot be opened leaves the caller's
  // bytes untouched.
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  // fclose may change errno, so the value of a failed read is kept across it for the caller's
  // message.
  const int saved = errno;
  std::fclose(f);
  errno = saved;
  return !failed;
}

// Adds to `out` as it goes, so a request that comes back with an error may be partly filled.
std::string ParseBindrArgs(const std::vector<std::string>& args, BindrRequest& out) {
  std::vector<std::string> words;
  const std::string e = Expand(args, 0, words);
  if (!e.empty()) return e;
  bool modelSeen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    if (w.empty()) continue;
    // An option of our own handed on by the driver's -k.
    if (w.rfind("-k", 0) == 0) {
      // "-k -M", "-k-M" and "-kM" all become -M: a bare -k takes the next word, and a missing dash
      // is put in front.
      if (w.size() == 2) {
        if (++i == words.size()) return "-k needs an option";
        w = words[i];
      } else {
        w = w.substr(2);
      }
      if (w.empty() || w[0] != '-') w = "-" + w;
    }
    // A lone "-" counts as an input name, not as an option.
    if (w[0] != '-' || w.size() == 1) {
      BindrRequest::Input in;
      in.name = w;
      // Only .obj makes an object. A name without an extension gets .lib, and any other extension
      // is kept and read as a library.
      in.object = Extension(w) == ".obj";
      if (!in.object && Extension(w).empty()) in.name += ".lib";
      out.inputs.push_back(in);
      continue;
    }
    const char letter = w[1];
    const std::string rest = w.substr(2);
    // Takes the value attached to the option or else the next word. It moves the loop's index on,
    // so each option may call it only once.
    auto value = [&](std::string& v) -> bool {
      if (!rest.empty()) {
        v = rest;
        return true;
      }
      if (i + 1 >= words.size()) return false;
      v = words[++i];
      return true;
    };
    switch (letter) {
      case 'g':
        // Digits after -g are accepted but their value is not used; -g2 does the same as -g.
        if (!rest.empty() && rest.find_first_not_of("0123456789") != std::string::npos)
          return text::kBadOption + w;
        out.debug = true;
        break;
      case 'M':
        if (!rest.empty()) return text::kBadOption + w;
        out.map = true;
        break;
      case 'o':
        if (!value(out.output)) return "-o needs a file name";
        break;
      case 'L': {
        std::string d;
        if (!value(d)) return "-L needs a directory";
        out.libDirs.push_back(d);
        break;
      }
      case 'l': {
        // Unlike -L and -o, -l needs its name attached and does not take the next word.
        if (rest.empty()) return text::kBadOption + w;
        BindrRequest::Input in;
        in.name = rest;
        in.fromL = true;
        in.object = Extension(rest) == ".obj";
        if (!in.object && Extension(rest).empty()) in.name += ".lib";
        const size_t slash = rest.find('/');
        // Only a one-letter directory sets the model, and the first one wins: -ls/clib gives model
        // 's' and the name s/clib.lib.
        if (!modelSeen && slash == 1) {
          out.model = rest[0];
          modelSeen = true;
        }
        out.inputs.push_back(in);
        break;
      }
      case 'b': {
        std::string v;
        if (!value(v) || !ParseSegment(v, out.loadSegment)) return "bad load segment: " + w;
        break;
      }
      default: return text::kBadOption + w;
    }
  }
  bool anyObject = false;
  // Objects named through -l count as well, so a request that parses has at least one input.
  for (const auto& in : out.inputs) anyObject |= in.object;
  if (!anyObject) return text::kNoObjectFile;
  return {};
}

BindrOutputs OutputNames(const BindrRequest& r) {
  std::string given = r.output;
  // A device, a pipe or a descriptor of ours (/dev/null, /dev/stdout) takes
  // the image as it is named; the map and the debug files, which are files
  // of their own, are named as without -o.
  struct stat st;
  // A name that does not exist yet, or that names a directory, is not in place and goes through
  // the usual naming.
  const bool inPlace =
      !given.empty() &&
      (DescriptorNamedBy(given) >= 0 ||
       (stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)));
  if (inPlace) given.clear();
  if (given.empty()) {
    for (const auto& in : r.inputs) {
      if (in.object && !in.fromL) {
        given = StripExtension(in.name);
        break;
      }
    }
    // With no object outside -l, the first input's base name is used, which puts the outputs in
    // the working directory. front() needs at least one input, which parsing ensures.
    if (given.empty())
      given = StripExtension(r.inputs.front().name.substr(BaseStart(r.inputs.front().name)));
  }
  // With -o out/prog.bin the base is out/prog: the image keeps the given name and the map becomes
  // out/prog.MAP.
  const std::string base = StripExtension(given);
  BindrOutputs o;
  o.hex = Extension(given).empty() ? base + ".HEX" : given;
  o.map = r.mapName.empty() ? base + ".MAP" : r.mapName;
  o.dbg = base + ".DBG";
  o.lin = base + ".LIN";
  if (inPlace) o.hex = r.output;
  return o;
}

std::string SelfDir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string self(buf, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

std::string KitLibDirOfSelf() {
  const std::string dir = SelfDir();
  // An empty result stands for no kit directory, and FindInLibDirs then searches the -L
  // directories alone.
  return dir.empty() ? dir : dir + "/../lib";
}

int RunBindr(const std::vector<std::string>& args, const std::string& kitLibDir,
             std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 1;
  }
  BindrRequest req;
  std::string e = ParseBindrArgs(args, req);
  if (!e.empty()) {
    err << "bindr: " << e << "\n" << kUsage;
    return 1;
  }
  return LinkRequest(req, kitLibDir, "bindr", err);
}

int LinkRequest(const BindrRequest& req, const std::string& kitLibDir, const std::string& program,
                std::ostream& err) {
  // Every input is found and named, and every output checked against them,
  // before the first is read.
  RunFiles files(program);
  bool ok = true;
  // Runs parallel to req.inputs. An item not found leaves an empty path, so that the indexes still
  // match in the loading loop.
  std::vector<std::string> paths;
  for (const auto& in : req.inputs) {
    std::string path = in.name;
    if (in.fromL) {
      path = FindInLibDirs(in.name, req, kitLibDir);
      if (path.empty()) {
        err << program << ": cannot find -l" << in.name << "\n";
        // The loop goes on, so one run names every missing -l item before it fails.
        ok = false;
      }
    }
    paths.push_back(path);
    if (!path.empty() && !files.Input(path)) {
      err << files.Error() << "\n";
      return 1;
    }
  }
  // The model's run-time library comes last, when the kit has one.
  const std::string runtime =
      FindInLibDirs(std::string(1, req.model) + "/" + kRuntimeLibrary, req, kitLibDir);
  if (!runtime.empty() && !files.Input(runtime)) {
    err << files.Error() << "\n";
    return 1;
  }
  const BindrOutputs names = OutputNames(req);
  // Holds pointers into `out`, whose texts are filled only by Link, so `out` must stay in place
  // until the outputs are written.
  std::vector<std::pair<std::string, const std::string*>> wanted;
  LinkOutput out;
  wanted.emplace_back(names.hex, &out.hex);
  // Debug output brings the map along even without -M.
  if (req.map || req.debug) wanted.emplace_back(names.map, &out.map);
  if (req.debug) {
    wanted.emplace_back(names.dbg, &out.dbg);
    wanted.emplace_back(names.lin, &out.lin);
  }
  for (const auto& w : wanted) {
    if (!files.Output(w.first)) {
      err << files.Error() << "\n";
      return 1;
    }
  }

  Linker linker(LinkOptions{req.loadSegment});
  std::vector<std::string> libraries;
  for (size_t i = 0; i < req.inputs.size(); ++i) {
    const auto& in = req.inputs[i];
    const std::string& path = paths[i];
    if (path.empty()) continue;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
      err << program << ": " << path << ": " << std::strerror(errno) << "\n";
      // Reading goes on with the next input, so that further problems are reported in the same
      // run.
      ok = false;
      continue;
    }
    if (in.object)
      ok &= linker.AddObject(path, std::move(bytes));
    else
      libraries.push_back(path), ok &= linker.AddLibrary(path, std::move(bytes));
  }
  if (ok && !runtime.empty()) {
    bool named = false;
    // Compares paths as spelled, so a run-time library already loaded under the same path is not
    // added a second time.
    for (const auto& l : libraries) named |= l == runtime;
    std::vector<uint8_t> bytes;
    if (!named) {
      if (!ReadWholeFile(runtime, bytes)) {
        err << program << ": " << runtime << ": " << std::strerror(errno) << "\n";
        ok = false;
      } else {
        // Libraries are searched in the order they were added, so adding this one last lets those
        // on the command line go first.
        ok &= linker.AddLibrary(runtime, std::move(bytes));
      }
    }
  }
  if (ok) ok = linker.Link(out);
  // Printed even when Link was not reached, because loading objects and libraries records errors
  // too.
  for (const std::string& m : linker.Errors()) err << program << ": " << m << "\n";
  // A failed link writes nothing: an image there before stays as it was.
  if (!ok) return 1;

  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (const auto& [name, text] : wanted) {
    outputs.push_back(std::make_unique<OutputFile>(program, name));
    if (!outputs.back()->Open() || !outputs.back()->Write(*text)) {
      err << outputs.back()->Error() << "\n";
      return 1;  // every output not committed is abandoned
    }
  }
  // Commits start only once every output has been opened and written, so a failed write leaves all
  // of them uncommitted.
  for (auto& o : outputs) {
    if (!o->Commit()) {
      err << o->Error() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace outside
