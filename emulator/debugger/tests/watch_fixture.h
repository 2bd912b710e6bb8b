// What the watch and source tests share: registers and memory of a fake
// machine, and the symbol tables of the fixture under fixtures/prog (a map,
// .DBG and .LIN written by hand for prog.c and other.c, whose texts are kept
// as .txt and copied into a temporary directory).
//
// prog.c: f (0000:0000, automatics a at BP+4 and t at BP-2, the block local
// u at BP-4 declared on line 6 at level 2, block ending before line 8), the
// static function s (0000:0020, v), main (0000:0030, its own t), n without
// locals (0000:0050), the globals g at 0013:0000, pt (point: x, y) at
// 0013:0004 and tbl at 0800:0100. other.c: a static f (0000:0040) with w.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "symbols.h"
#include "watches.h"

namespace watch_fixture {

namespace fs = std::filesystem;

// A fresh directory below the temporary directory (TMPDIR when set).
inline fs::path MakeTempDir(const char* prefix) {
  std::string path = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
  if (!mkdtemp(path.data())) throw std::runtime_error("mkdtemp " + path);
  return path;
}

class FakeMachine : public WatchMachine {
 public:
  // AX CX DX BX SP BP SI DI ES CS SS DS IP FG
  std::map<std::string, uint16_t> regs = {{"AX", 0}, {"CX", 0}, {"DX", 0}, {"BX", 0}, {"SP", 0},
                                          {"BP", 0}, {"SI", 0}, {"DI", 0}, {"ES", 0}, {"CS", 0},
                                          {"SS", 0}, {"DS", 0}, {"IP", 0}, {"FG", 0}};
  std::map<uint32_t, uint8_t> memory;  // by linear address; 0 elsewhere

  bool RegisterValue(std::string_view name, int32_t& value) const override {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto it = regs.find(upper); it != regs.end()) {
      value = it->second;
      return true;
    }
    static const char* const kBytes[] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
    static const char* const kWords[] = {"AX", "CX", "DX", "BX"};
    for (int i = 0; i < 8; ++i)
      if (upper == kBytes[i]) {
        const uint16_t w = regs.at(kWords[i % 4]);
        value = i < 4 ? (w & 0xFF) : (w >> 8);
        return true;
      }
    return false;
  }
  uint8_t ReadByte(uint16_t offset, uint16_t segment) const override {
    auto it = memory.find(uint32_t{segment} * 16u + offset);
    return it == memory.end() ? 0 : it->second;
  }
  void Word(uint16_t segment, uint16_t offset, uint16_t value) {
    memory[uint32_t{segment} * 16u + offset] = static_cast<uint8_t>(value);
    memory[uint32_t{segment} * 16u + static_cast<uint16_t>(offset + 1)] =
        static_cast<uint8_t>(value >> 8);
  }
  void Bytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      memory[uint32_t{segment} * 16u + static_cast<uint16_t>(offset + i)] =
          static_cast<uint8_t>(bytes[i]);
  }
};

struct QuietPrompts : Prompts {
  std::vector<std::string> shown;
  PromptAnswer Show(PromptKind, const std::string&, const std::string& text,
                    PromptButtons) override {
    shown.push_back(text);
    return PromptAnswer::kOk;
  }
};

struct DirEvents : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

// The fixture copied into a fresh temporary directory and loaded.
class ProgTables {
 public:
  explicit ProgTables(bool withLin = true) {
    dir_ = MakeTempDir("watchfix");
    const fs::path from = fs::path(KIT_TEST_SOURCE_DIR) / "tests/fixtures/prog";
    fs::copy_file(from / "prog.map", dir_ / "prog.map");
    fs::copy_file(from / "prog.dbg", dir_ / "prog.dbg");
    if (withLin) fs::copy_file(from / "prog.lin", dir_ / "prog.lin");
    fs::copy_file(from / "prog.c.txt", dir_ / "prog.c");
    fs::copy_file(from / "other.c.txt", dir_ / "other.c");
    events_.dir = dir_.string();
    tables = std::make_unique<SymbolTables>(prompts, events_);
    loaded = tables->LoadSymbol((dir_ / "prog.map").string()) && tables->LoadSources();
  }
  ~ProgTables() {
    tables.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }

  QuietPrompts prompts;
  std::unique_ptr<SymbolTables> tables;
  bool loaded = false;

 private:
  fs::path dir_;
  DirEvents events_;
};

}  // namespace watch_fixture
