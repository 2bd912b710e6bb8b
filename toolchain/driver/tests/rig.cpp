/*
 * Builds a scratch tree, runs the driver in it and returns the results as text that compares equal
 * from run to run. The constructor makes the tree and the destructor deletes it; in between, a
 * test swaps programs in bin/, writes sources into work/ and calls Run. A run starts with a new
 * log but does not clear work/ or tmp/, so files left by earlier runs show up in its list too.
 */
#include "rig.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/process/process.h"

extern char** environ;

namespace fs = std::filesystem;

namespace nvtest {

namespace {
const char* const kPrograms[] = {"cpp",   "fend", "gen86", "srcmerge", "cntins",
                                 "tas86", "masm", "bindr", "link"};
}

Rig::Rig() {
  std::string t = (fs::temp_directory_path() / "nvc86testXXXXXX").string();
  root_ = mkdtemp(t.data());
  for (const char* d : {"bin", "work", "tmp", "path"}) fs::create_directory(root_ / d);
  // The links share one executable, which picks its role from the name it is called by.
  for (const char* p : kPrograms) fs::create_symlink(NVREC, root_ / "bin" / p);
}

Rig::~Rig() {
  fs::remove_all(root_);
}

bool Rig::Real(const std::string& name) {
  fs::path real = fs::path(KIT_BIN_DIR) / name;
  if (!fs::exists(real)) return false;
  // A symlink cannot be created over an existing name, so the recorder's link goes first. When the
  // real program is missing, the early return leaves the recorder in place.
  Remove(name);
  fs::create_symlink(real, root_ / "bin" / name);
  return true;
}

void Rig::Remove(const std::string& name) {
  fs::remove(root_ / "bin" / name);
}

void Rig::Write(const std::string& name, const std::string& text) {
  std::ofstream(root_ / "work" / name, std::ios::binary) << text;
}

std::string Rig::Read(const std::string& name) const {
  std::ifstream f(root_ / "work" / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Rig::Normalise(std::string text, std::map<std::string, std::string>& temps) const {
  // Searching again from the start ends because "$R" never brings the root path back.
  for (std::size_t at; (at = text.find(root_.string())) != std::string::npos;)
    text.replace(at, root_.string().size(), "$R");
  static const std::regex kTemp("nv[0-9A-F]{6}\\.[0-9]+");
  std::string out;
  std::sregex_iterator it(text.begin(), text.end(), kTemp), end;
  std::size_t last = 0;
  for (; it != end; ++it) {
    out += text.substr(last, it->position() - last);
    // The label is built before the insertion, so the first new name gets T0. A name already in
    // the map keeps its label: A, B, A reads T0, T1, T0.
    auto [slot, fresh] = temps.try_emplace(it->str(), "T" + std::to_string(temps.size()));
    out += slot->second;
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

Outcome Rig::Run(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  fs::path log = root_ / "log";
  fs::remove(log);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Inherited recorder settings would change what the passes do, and an inherited PATH would
    // compete with the empty directory set below.
    if (v.rfind("PATH=", 0) != 0 && v.rfind("NVREC_", 0) != 0) environment.push_back(v);
  }
  environment.push_back("PATH=" + (root_ / "path").string());
  environment.push_back("NVREC_LOG=" + log.string());
  for (const auto& [k, v] : env) environment.push_back(k + "=" + v);

  std::vector<std::string> argv = {(fs::path(KIT_BIN_DIR) / "nvc86").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.workingDirectory = (root_ / "work").string();
  options.captureOutput = true;
  options.joinStderr = true;
  options.environment = environment;
  platform::ProcessResult r = platform::RunProcess(argv, options);

  Outcome o;
  o.status = r.started ? r.exitCode : -1;
  std::map<std::string, std::string> temps;
  std::ifstream f(log, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  // The log first: temporaries are numbered in the order the passes saw them.
  o.log = Normalise(s.str(), temps);
  // The same map is used as for the log, so one temporary has one label in the log, the output and
  // the file list.
  o.output = Normalise(r.output, temps);
  for (const char* d : {"work", "tmp"})
    for (const auto& e : fs::recursive_directory_iterator(root_ / d))
      o.files.push_back(
          Normalise(std::string(d) + "/" + fs::relative(e.path(), root_ / d).string(), temps));
  // Directory iteration has no fixed order.
  std::sort(o.files.begin(), o.files.end());
  return o;
}

}  // namespace nvtest
