// Arbitrary bytes as an ini file: every section and key is read, a key is
// written and an existing section erased, the file is saved and read again.
// Besides not crashing, the save must keep every value it did not touch.
#include "platform/base/inifile.h"
#include "scratch_dir.h"

#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// The static is built on the first call, so the scratch directory is asked for once and each later
// input overwrites the same f.ini.
const std::string& FilePath() {
  static const std::string path = ScratchDir("inifile_fuzz") + "/f.ini";
  return path;
}

bool Same(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Calls abort directly instead of using assert, so the checks also hold in builds with NDEBUG.
void Check(bool ok) {
  if (!ok) abort();
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Maps each (section, key) pair to its text. The integer and boolean results are dropped; those
// calls only make the converters face arbitrary text.
Values ReadAll(const IniFile& ini, const std::string& skipSection) {
  Values v;
  for (const std::string& s : ini.ReadSections()) {
    std::vector<std::string> keys = ini.ReadSection(s);
    // A section counts as existing exactly when it lists at least one key.
    Check(ini.SectionExists(s) == !keys.empty());
    if (s == skipSection) continue;
    for (const std::string& k : keys) {
      Check(ini.ValueExists(s, k));
      ini.ReadInteger(s, k, 0);
      ini.ReadBool(s, k, true);
      v[{s, k}] = ini.ReadString(s, k, "\x01missing");
    }
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);

  IniFile ini(path);
  std::vector<std::string> sections = ini.ReadSections();
  // Taking the second section leaves the first one in place for the FuzzNumber write.
  const std::string erased = sections.size() > 1 ? sections[1] : "";
  Values before = ReadAll(ini, erased);

  if (!erased.empty()) ini.EraseSection(erased);
  // Written after the erase, so FuzzSection exists again even if it was the section erased. The
  // read-back must give "value": leading blank gone, text cut at the line break.
  ini.WriteString("FuzzSection", "FuzzKey", " value\r\n[Injected]\nk=v");
  if (!sections.empty()) ini.WriteInteger(sections[0], "FuzzNumber", -65536);
  Check(ini.UpdateFile());

  IniFile again(path);
  Check(again.ReadString("FuzzSection", "FuzzKey", "") == "value");
  Check(!again.SectionExists("Injected") || ini.SectionExists("Injected"));
  if (!sections.empty()) Check(again.ReadInteger(sections[0], "FuzzNumber", 0) == -65536);
  if (!erased.empty() && !Same(erased, "FuzzSection")) Check(!again.SectionExists(erased));
  Values after = ReadAll(again, erased);
  for (const auto& [where, value] : before) {
    // The index is valid here: an entry in before means that sections is not empty.
    if (Same(where.first, sections[0]) && Same(where.second, "FuzzNumber")) continue;
    if (Same(where.first, "FuzzSection") && Same(where.second, "FuzzKey")) continue;
    // Counting first keeps operator[] from inserting a missing key.
    Check(after.count(where) && after[where] == value);
  }
  return 0;
}
