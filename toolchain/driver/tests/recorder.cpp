// The pass recorder: a stand-in for every program the driver starts. The
// tests link it under the names of the outside programs and of the kit's
// own passes in a scratch directory.
//
// Each call appends to the file named by NVREC_LOG one line with the name
// it was called by and its arguments, followed by the text of every
// "@file" argument. It then creates the files its command line names, as
// the real program would, and exits with the status in NVREC_STATUS_<name>
// (0 when unset; a list "0,1" gives one status per call). As fend it copies NVREC_FIXTURES/<source
// base>.t (the source named in the first line marker of its input) when that exists.
// With NVREC_ENV naming a variable, each call's line is followed by "  NAME=value"
// (or "  NAME unset").
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Put(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// The smallest object module a librarian accepts: THEADR naming the
// module, then MODEND.
std::string ObjectModule(const std::string& module) {
  std::string m = module.substr(0, 200);
  std::string r = {'\x80', static_cast<char>(m.size() + 2), '\0', static_cast<char>(m.size())};
  r += m;
  unsigned sum = 0;
  for (char c : r) sum += static_cast<unsigned char>(c);
  r += static_cast<char>(-sum);
  r += std::string{'\x8A', '\x02', '\0', '\0', '\x74'};
  return r;
}

std::string Base(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

std::string After(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return "";
}

std::vector<std::string> Files(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "-m") {
      ++i;
    } else if (args[i].empty() || (args[i][0] != '-' && args[i][0] != '/')) {
      files.push_back(args[i]);
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos)
    name = name.substr(slash + 1);
  std::vector<std::string> args(argv + 1, argv + argc);

  std::string entry = name;
  for (const std::string& a : args) entry += " " + a;
  entry += "\n";
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '@') entry += Slurp(a.substr(1));
  if (const char* shown = std::getenv("NVREC_ENV")) {
    const char* value = std::getenv(shown);
    entry += std::string("  ") + shown + (value ? std::string("=") + value : " unset") + "\n";
  }
  if (const char* log = std::getenv("NVREC_LOG")) {
    std::ofstream(log, std::ios::binary | std::ios::app) << entry;
  }

  std::vector<std::string> files = Files(args);
  std::string out = After(args, "-o");
  if (name == "cpp") {
    std::string source = files.empty() ? "" : files.back();
    std::string text = "# 1 \"" + source + "\"\n" + Slurp(source);
    if (out.empty())
      std::cout << text;
    else
      Put(out, text);
  } else if (name == "fend" && files.size() >= 3) {
    std::string t0 = Slurp(files[files.size() - 3]);
    std::string source;
    if (std::size_t q = t0.find('"'); q != std::string::npos)
      source = t0.substr(q + 1, t0.find('"', q + 1) - q - 1);
    std::string tree = "tree\n";
    if (const char* dir = std::getenv("NVREC_FIXTURES")) {
      std::string base = Base(source);
      if (std::size_t slash = base.rfind('/'); slash != std::string::npos)
        base = base.substr(slash + 1);
      std::ifstream fixture(std::string(dir) + "/" + base + ".t", std::ios::binary);
      if (fixture) tree = Slurp(std::string(dir) + "/" + base + ".t");
    }
    Put(files[files.size() - 2], tree);
    Put(files.back(), "");
  } else if (name == "gen86" && files.size() >= 2) {
    Put(files.back(), "%1 \"" + files[files.size() - 2] + "\"\n");
  } else if (name == "cntins" && files.size() >= 3) {
    Put(files[files.size() - 2], Slurp(files[files.size() - 3]));
    Put(Base(files.back()) + ".sl", "");
  } else if (name == "masm" && !args.empty()) {
    // "source,object;", a name with blanks in double quotes.
    std::string a;
    for (char c : args.back())
      if (c != '"') a += c;
    std::size_t comma = a.find(','), semi = a.find(';');
    if (comma != std::string::npos)
      Put(a.substr(comma + 1, semi - comma - 1), ObjectModule(a.substr(0, comma)));
  } else if (name == "nvc86" && !files.empty()) {
    Put(Base(files.back()) + ".obj", ObjectModule(files.back()));
  } else if (name == "tas86" && !out.empty()) {
    Put(out, ObjectModule(After(args, "-m")));
  } else if (!out.empty()) {
    Put(out, name + "\n");  // srcmerge: its output file
  }

  // The status may be a list "0,1,...": one per call of this name, the last
  // repeating.
  std::string statusVar = "NVREC_STATUS_" + name;
  const char* status = std::getenv(statusVar.c_str());
  if (!status) return 0;
  std::size_t calls = 0;
  if (const char* log = std::getenv("NVREC_LOG")) {
    std::istringstream lines(Slurp(log));
    for (std::string line; std::getline(lines, line);)
      if (line == name || line.rfind(name + " ", 0) == 0) ++calls;
  }
  std::vector<int> list;
  std::istringstream items(status);
  for (std::string item; std::getline(items, item, ',');) list.push_back(std::atoi(item.c_str()));
  if (list.empty()) return 0;
  // This call's own line is already in the log.
  std::size_t index = calls == 0 ? 0 : std::min(calls, list.size()) - 1;
  // A negative status: the pass is killed by that signal.
  if (list[index] < 0) {
    std::signal(-list[index], SIG_DFL);
    std::raise(-list[index]);
  }
  return list[index];
}
