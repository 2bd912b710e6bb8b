/*
 * Gives a test a scratch directory that lives as long as its TempDir object, and runs shell
 * commands whose status and output the test can judge. HexToBinary joins the two: srec_cat, run
 * through Shell, leaves its result in the directory, and Read brings it back as bytes.
 */
#include "outside_harness.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace outsidetest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/outside-test.XXXXXX";
  // mkdtemp overwrites the six X in place, so tmpl names the real directory only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which matters in a destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream(File(name), std::ios::binary) << text;
}

void TempDir::WriteBytes(const std::string& name, const Bytes& bytes) const {
  std::ofstream f(File(name), std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes TempDir::Read(const std::string& name) const {
  std::ifstream f(File(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string TempDir::Text(const std::string& name) const {
  const Bytes b = Read(name);
  return std::string(b.begin(), b.end());
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0;
}

int Shell(const std::string& command, std::string* out, const std::string& dir) {
  // The parentheses make 2>&1 cover the whole of a compound command such as "a; b", not just its
  // last part.
  const std::string full = (dir.empty() ? "" : "cd '" + dir + "' && ") + "(" + command + ") 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  // A command ended by a signal has no exit status and gives -1, the same as a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null") == 0;
}

std::string Program(const std::string& name) {
  return std::string("'") + KIT_BIN_DIR + "/" + name + "'";
}

Bytes HexToBinary(const TempDir& d, const std::string& hexName, uint32_t origin) {
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%X", origin);
  // The negative offset moves origin to byte 0 of the output: with origin 0x400, the byte at 0x410
  // lands at index 0x10.
  const std::string cmd = "srec_cat '" + d.File(hexName) + "' -intel -offset -" + offset + " -o '" +
                          d.File(hexName + ".bin") + "' -binary";
  std::string out;
  if (Shell(cmd, &out) != 0) return {};
  return d.Read(hexName + ".bin");
}

}  // namespace outsidetest
