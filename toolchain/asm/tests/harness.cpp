/*
 * Turns source text into an object module in memory and reads it back, so that tests can compare
 * records and bytes, and runs outside tools for a second opinion. Nasm and Objdump share one path:
 * input goes into a TempDir, Shell runs the tool, and the result comes from a file or the captured
 * output before the directory is removed on return.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tastest {

Outcome Assemble(const std::string& source, bool noOpt, bool debug, bool listing) {
  tas86::AsmOptions o;
  o.sourceName = "t.a86";
  o.moduleName = "t";
  o.noJumpOptimisation = noOpt;
  o.debugRecords = debug;
  o.listing = listing;
  Outcome r;
  r.result = tas86::Assemble(source, o);
  r.module = omftest::ReadModule(r.result.object);
  // Every module written, in every test, must frame and index correctly.
  if (r.result.status == 0) {
    // The module is read back even after a failed assembly, but must be well formed only at status
    // 0. EXPECT is used because ASSERT cannot return from a non-void function.
    EXPECT_EQ(r.module.error, "") << source;
  }
  return r;
}

// Drops status and diagnostics; tests that need them call Assemble.
Bytes Code(const std::string& lines, bool noOpt) {
  Outcome r = Assemble("\tcseg\n" + lines, noOpt);
  return r.module.SegmentBytes(1);
}

std::string HexOf(const Bytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}

Bytes FromHex(const std::string& hex) {
  Bytes b;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) b.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return b;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tas86test.XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  // An empty path means creation failed, leaving nothing to remove.
  if (!path_.empty()) Shell("rm -rf '" + path_ + "'");
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

// A missing file reads as empty, the same as an empty one.
Bytes TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0;
}

int Shell(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  // The pipe is drained first; a child blocked on a full pipe would never exit.
  int st = pclose(p);
  if (out) *out = text;
  // -1 also covers death by signal.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool HaveTool(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null") == 0;
}

Bytes Nasm(const std::string& text, std::string* diagnostics) {
  TempDir d;
  // The added line shifts nasm's reported line numbers by one.
  d.Write("n.asm", "bits 16\n" + text);
  std::string out;
  int st = Shell("nasm -O0 -f bin -o '" + d.File("n.bin") + "' '" + d.File("n.asm") + "'", &out);
  if (diagnostics) *diagnostics = out;
  if (st != 0) return {};
  return d.Read("n.bin");
}

std::vector<std::string> Objdump(const Bytes& code) {
  TempDir d;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // objdump runs.
  std::ofstream(d.File("c.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
  std::string out;
  Shell("objdump -D -b binary -m i8086 -M intel '" + d.File("c.bin") + "'", &out);
  // Lines look like "   0:\t05 05 00             \tadd    ax,0x5".
  std::vector<std::string> insns;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos || line.find(':') > t1) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;  // continuation of a long byte list
    std::string text = line.substr(t2 + 1);
    // Collapse the column spaces after the mnemonic.
    std::string norm;
    bool space = false;
    for (char c : text) {
      if (c == ' ') {
        space = true;
        continue;
      }
      // A space is written only once another character follows, so "add    ax,0x5" becomes "add
      // ax,0x5" and trailing padding disappears.
      if (space && !norm.empty()) norm += ' ';
      space = false;
      norm += c;
    }
    insns.push_back(norm);
  }
  return insns;
}

std::string Tas86Path() {
  return std::string(KIT_BIN_DIR) + "/tas86";
}

}  // namespace tastest
