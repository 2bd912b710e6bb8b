// The linker's text files as the symbol tables read them: arbitrary bytes as
// a map file, a structure (.DBG) file or a nest-level (.LIN) file (chosen by
// the build: FUZZ_READER), then every lookup over what was read. Besides not
// crashing, the line tables must stay in address order and every window row
// point at a symbol the tables own.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "scratch_dir.h"
#include "symbols.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// A source base directory with the names a fuzzed block header is likely to reach.
struct Sources : SymbolEvents {
  std::string dir;
  Sources() {
    dir = ScratchDir("symbols_fuzz");
    for (const char* name : {"a.c", "main.c", "src/a.c"}) {
      std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
      std::ofstream(dir + "/" + name) << "int a;\n\tint b;\n";
    }
  }
  std::string SourceDir() override { return dir; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sources events;
  static ScriptedPrompts prompts;
  SymbolTables t(prompts, events);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
#if FUZZ_READER == 1
  t.ReadMapText(text);
  t.LoadSources();
#elif FUZZ_READER == 2
  t.ReadDBGText(text);
  for (const auto& [key, s] : t.Structures) Check(s.Count >= 0 && key == s.Key);
  std::string members, key, offsets;
  int32_t count = 0;
  SymbolTables::GetDBGInfo(text, members, count, key, offsets);
#else
  t.ReadLINText(text);
  for (size_t i = 1; i < t.NestLevels.size(); ++i)
    Check(t.NestLevels[i - 1].Segment * 16u + t.NestLevels[i - 1].Offset <
          t.NestLevels[i].Segment * 16u + t.NestLevels[i].Offset);
#endif
  for (size_t i = 1; i < t.LinesByAddress.size(); ++i)
    Check(t.LinesByAddress[i - 1].Linear() <= t.LinesByAddress[i].Linear());
  // Lookups at the entries' own addresses and beside them.
  for (size_t i = 0; i < t.LinesByAddress.size() && i < 64; ++i) {
    const TLineEntry& e = t.LinesByAddress[i];
    int32_t count = 0, index = 0;
    std::string source;
    for (int d : {-1, 0, 1}) {
      const uint16_t off = static_cast<uint16_t>(e.Offset + d);
      t.GetLineNumber(e.Segment, off, count, source);
      t.GetSymbolSource(e.Segment, off, d + 1, count);
      t.GetFuncName(e.Segment, off);
      t.GetNestLevel(e.Segment, off, index);
      t.NestLevelRange(index, e.Line, 1);
    }
    uint16_t s = 0, o = 0;
    t.GetAddress(t.SourceOf(e), e.Line - 1, o, s);
    t.GetNearAddress(t.SourceOf(e), e.Line + 5, o, s);
  }
  for (const auto& n : t.NestLevels) {
    int32_t index = 0;
    t.GetNestLevel(n.Segment, n.Offset, index);
    t.NestLevelRange(index, 3, n.Level);
  }
  for (const TSymbolMap* row : t.Rows()) {
    uint16_t s = 0, o = 0;
    t.GetSymbolAddress(row->Name, s, o);
    t.SetSymbolState(row->Segment, row->Offset, 2);
  }
  return 0;
}
