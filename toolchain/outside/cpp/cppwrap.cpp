/*
 * Turns the driver's command line into one for the system's cpp, runs it and reshapes the text
 * that comes back. RunCpp leads: MapCppArgs builds the argument list or an error, the paths are
 * checked, and the child's output is captured in memory and passed through RewriteLineMarkers. The
 * result goes to standard output, or to the -o file once MarkedFiles has named the sources it must
 * not replace. Since -o is kept from the child, a failed run ends before any output is written.
 */
#include "cppwrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bindr_texts.h"
#include "platform/base/runfiles.h"
#include "platform/process/process.h"

namespace outside {

namespace {

// The last dot must lie in the last path component: "dir.a86/x" has a '/' after it and counts as
// C. Case is folded, so "x.A86" is assembler text too.
bool IsAssemblerSource(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string e = path.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".a86" || e == ".p86";
}

// The file names the line markers ("# 12 \"inc.h\"") of preprocessed text
// carry, each once.
std::vector<std::string> MarkedFiles(const std::string& text) {
  std::vector<std::string> names;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.size() < 4 || line[0] != '#' || line[1] != ' ') continue;
    // In `# 12 "inc.h"` open is 4 and close is 11, so the name is the 5 characters from 6 on,
    // without its quotes.
    const size_t open = line.find(" \"");
    const size_t close = open == std::string_view::npos ? open : line.find('"', open + 2);
    if (close == std::string_view::npos) continue;
    std::string name(line.substr(open + 2, close - open - 2));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Defines and includes are gathered apart and joined only after the loop, because the dialect
// words come before them and depend on the source name, which may be the last word.
CppCommand MapCppArgs(const std::vector<std::string>& args, const std::string& kitInclude) {
  CppCommand c;
  std::vector<std::string> defines, includes;
  bool quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the rest of the word ("-oout.i") or else the next one ("-o", "t0"), stepping i past it
    // so that the loop does not read it as a source. With neither, it sets the error and the loop
    // goes on.
    auto value = [&](const char* what) -> std::string {
      if (a.size() > 2) return a.substr(2);
      if (i + 1 < args.size()) return args[++i];
      c.error = std::string(a) + " needs " + what;
      return {};
    };
    // A lone "-" is too short for an option and lands here as a source name.
    if (a.size() < 2 || a[0] != '-') {
      if (!c.input.empty()) c.error = "more than one source: " + a;
      c.input = a;
      continue;
    }
    // Only the letter after the dash decides, so "-Bx" and "-y1" are dropped whole, and the word
    // after them is still read on its own.
    switch (a[1]) {
      case 'D': defines.push_back("-D" + value("a name")); break;
      case 'I': includes.push_back("-I" + value("a directory")); break;
      case 'o': c.output = value("a file name"); break;
      case 'w': quiet = true; break;
      case 'c': c.dropped.push_back(a + ": comments are never kept in the output here"); break;
      case 's':
        c.dropped.push_back(a + ": the output keeps its line markers, which tas86 and fend read");
        break;
      case 'j':
        c.dropped.push_back(a + ": double-byte text passes through byte for byte anyway");
        break;
      case 'B': c.dropped.push_back(a + ": GNU cpp finds no program of its own through it"); break;
      case 'y':
        c.dropped.push_back(a + ": a front-end setting, nothing for the preprocessor");
        break;
      default: c.error = text::kBadOption + a;
    }
  }
  // An error found earlier is kept, as it tells more. The argument list is built even then, so a
  // caller must look at error before using argv.
  if (c.input.empty() && c.error.empty()) c.error = "no source file";
  c.argv = {kSystemCpp, "-undef", "-nostdinc"};
  if (IsAssemblerSource(c.input)) {
    c.argv.insert(c.argv.end(), {"-traditional-cpp", "-x", "assembler-with-cpp"});
  } else {
    c.argv.push_back("-std=c89");
  }
  if (quiet) c.argv.push_back("-w");
  c.argv.insert(c.argv.end(), defines.begin(), defines.end());
  c.argv.insert(c.argv.end(), includes.begin(), includes.end());
  // Directories are searched in the order given, so a header in one of the user's wins over the
  // kit's header of the same name.
  if (!kitInclude.empty()) c.argv.push_back("-I" + kitInclude);
  c.argv.push_back(c.input);
  return c;
}

std::string RewriteLineMarkers(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = next;
    // GNU's marker: '#', blank, line number, blank, quoted name, flags.
    if (line.size() > 2 && line[0] == '#' && line[1] == ' ' &&
        std::isdigit(static_cast<unsigned char>(line[2]))) {
      // For `# 12 "t.c" 2 3` the digits end at i = 4 and the closing quote is at 9, so name is the
      // 5 characters from 5 on, quotes included; the flags after it are never copied.
      size_t i = 2;
      unsigned long number = 0;
      while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        number = number * 10 + static_cast<unsigned long>(line[i++] - '0');
      std::string_view name;
      if (i + 1 < line.size() && line[i] == ' ' && line[i + 1] == '"') {
        const size_t close = line.find('"', i + 2);
        if (close != std::string_view::npos) name = line.substr(i + 1, close - i);
      }
      // The name still has its opening quote, so a '<' is looked for at index 1. The whole line
      // goes, newline included. A marker without a name, such as `# 20`, passes this test and is
      // kept.
      if (number == 0 || (name.size() > 2 && name[1] == '<')) continue;
      out += "# " + std::to_string(number);
      if (!name.empty()) {
        out += ' ';
        out += name;
      }
      out += '\n';
      continue;
    }
    out += line;
    // next is past end only where a newline was found, so a last line without one does not gain
    // one.
    if (next > end) out += '\n';
  }
  return out;
}

int RunCpp(const std::vector<std::string>& args, const std::string& selfDir, std::ostream& err) {
  const std::string include = selfDir.empty() ? "" : selfDir + "/../include";
  // A kit directory that does not exist is passed as empty, which leaves its -I out.
  CppCommand c = MapCppArgs(args, IsDirectory(include) ? include : "");
  if (!c.error.empty()) {
    err << "cpp: " << c.error << "\n"
        << "Usage: cpp [-Dname[=value]] [-Idir] [-o output] [-w] source\n";
    return 1;
  }
  // Before any work: the output must be neither the source nor a directory.
  RunFiles files("cpp");
  if (!files.Input(c.input) || (!c.output.empty() && !files.Output(c.output))) {
    err << files.Error() << "\n";
    return 1;
  }
  // A source that cannot be read is ours to report: the system's cpp would
  // name a program of its own that the kit does not have.
  const int fd = open(c.input.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is saved at once, before another call can change it.
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) close(fd);
  if (error != 0) {
    err << "cpp: " << c.input << ": " << std::strerror(error) << "\n";
    return 1;
  }
  // Never start ourselves again when the wrapper stands in the system's place.
  char real[PATH_MAX], self[PATH_MAX];
  // Both paths are resolved first, so a symbolic link from the system's name to this program is
  // noticed as well. If either cannot be resolved, the check is passed over.
  if (realpath(kSystemCpp, real) && realpath("/proc/self/exe", self) &&
      std::strcmp(real, self) == 0) {
    err << "cpp: " << kSystemCpp << " is this wrapper; the system's cpp is missing\n";
    return 1;
  }
  platform::ProcessOptions options;
  options.captureOutput = true;
  const platform::ProcessResult r = platform::RunProcess(c.argv, options);
  if (!r.started) {
    err << "cpp: can't run " << kSystemCpp << ": " << std::strerror(r.error) << "\n";
    return 1;
  }
  // Returning here, before anything is written, leaves an existing output file as it was.
  if (r.exitCode != 0) return r.exitCode;
  const std::string text = RewriteLineMarkers(r.output);
  std::string why;
  if (c.output.empty()) {
    std::cout << text;
    // The status is 0 only if the flush succeeds, so text lost on a full disk or closed pipe does
    // not pass for success.
    if (FlushStandardOutput("cpp", why)) return 0;
    err << why << "\n";
    return 1;
  }
  // Every file the text came from (the line markers name each included
  // file) is an input too: "-o inc.h h.c" must not replace the header.
  for (const std::string& source : MarkedFiles(text)) {
    // This can only be checked now, as the included files are known from cpp's output alone; files
    // already holds the output path from the check above.
    if (!files.Input(source)) {
      err << files.Error() << "\n";
      return 1;
    }
  }
  if (!WriteOutputFile("cpp", c.output, text, why)) {
    err << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace outside
