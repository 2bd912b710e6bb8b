// gen86: the code generator pass, tree file in, assembler text out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "options.h"
#include "pass.h"

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return false;
  *out = s.str();
  return true;
}

// Where the text goes. A link is followed, so that it stays a link to the
// new text; a device or pipe (such as /dev/stdout) is written in place,
// never renamed over; a directory cannot take it.
enum class Target { kFile, kInPlace, kNone };

Target ResolveOutput(std::string* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(*path);
  for (int links = 0; fs::is_symlink(fs::symlink_status(p, ec)) && links < 40; ++links) {
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return Target::kNone;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  *path = p.string();
  fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st)) return Target::kFile;
  if (fs::is_regular_file(st)) return Target::kFile;
  if (fs::is_directory(st)) return Target::kNone;
  return Target::kInPlace;
}

// A file gets the text through a temporary beside it that replaces it only
// when complete, so a failed pass never leaves a half-written file behind.
bool WriteOutput(const std::string& path, Target target, const std::string& text) {
  std::string tmp = target == Target::kFile ? path + ".tmp" + std::to_string(::getpid()) : path;
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (target == Target::kInPlace) return ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  gen86::Options options;
  if (!gen86::ParseCommandLine(args, &options)) {
    std::printf("%s\n%s\n", gen86::kBanner, gen86::kUsage);
    return 1;
  }
  std::string input;
  if (!ReadFile(options.input, &input)) {
    std::printf("\ngen: can't open: %s\n", options.input.c_str());
    return 1;
  }
  // The output must be creatable before any work is done.
  std::string output = options.output;
  Target target = ResolveOutput(&output);
  if (target == Target::kFile) {
    std::string probe = output + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (f) std::fclose(f);
    std::remove(probe.c_str());
    if (!f) target = Target::kNone;
  }
  if (target == Target::kNone) {
    std::printf("\ngen: can't open: %s\n", options.output.c_str());
    return 1;
  }
  gen86::PassResult r = gen86::RunPass(options, std::move(input));
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  if (r.fatal) return 1;
  if (!WriteOutput(output, target, r.text)) {
    std::printf("\ngen: can't write\n");
    return 1;
  }
  std::fflush(stdout);
  return r.status;
}
