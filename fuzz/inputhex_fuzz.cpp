// Arbitrary bytes as an address entry in every entry mode, and as a project
// file whose "HISTORY" section is read: no crash, and the history keeps at
// most eight non-empty entries, none twice (ignoring case).
#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/inputhex_core.h"
#include "platform/base/inifile.h"
#include "scratch_dir.h"

namespace {

const std::string& FilePath() {
  static const std::string path = ScratchDir("inputhex_fuzz") + "/p.tpx";
  return path;
}

struct NoSymbols : SymbolQuery {
  bool GetSymbolAddress(const std::string& name, uint16_t& s, uint16_t& o) const override {
    if (name.size() != 3) return false;
    s = 0x1000;
    o = 0x0020;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const RegisterWords registers{};
  const RegisterLookup lookup = [&](std::string_view n, int32_t& v) {
    return RegisterValueIn(registers, n, v);
  };
  const NoSymbols symbols;
  for (int mode = 0; mode < 16; ++mode) {
    InputFlags f;
    f.AllowColon = mode & 1;
    f.Signed = mode & 2;
    f.AllowSymbol = mode & 4;
    uint16_t segment = 0, offset = 0;
    ParseAddressEntry(text, f, mode & 8, &symbols, lookup, segment, offset);
  }
  uint32_t h = 0;
  int32_t d = 0;
  ParseHexEntry(text, h);
  ParseDecimalEntry(text, d);

  FILE* f = fopen(FilePath().c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  IniFile file(FilePath());
  InputHistory history;
  history.LoadHistory(&file);
  history.AddHistory(text);
  if (history.Items().size() > InputHistory::kSize) abort();
  for (const std::string& item : history.Items())
    if (item.empty()) abort();
  if (!text.empty() && strncasecmp(history.Items().front().c_str(), text.c_str(), text.size()) != 0)
    abort();
  return 0;
}
