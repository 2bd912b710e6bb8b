/*
 * Turns configuration text into lookup tables that place VRAM lines and byte columns on the panel.
 * ReadFile feeds lines to ParseLine, which sets a bit in flags for a setting it has taken. A
 * DRIVERS line passes through ParseDrivers, Validate and BuildMaps in that order, since the maps
 * need the widths and directions that Validate fills in. Success sets driversValid_, which DRV_CS
 * parsing and both Map methods require. The clock directions are applied at lookup time, so they
 * may come before or after DRIVERS.
 */
#include "display_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace lcd {

bool DisplayConfig::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Whole lines, however long: a long line is dropped as a whole, never
  // split into pieces that could parse as settings of their own.
  std::string line;
  // Reading stops once all eight bits are set, so later lines have no effect; before that point, a
  // repeated DRV_CS or direction line replaces the earlier value.
  while (flags != 0xFF && std::getline(in, line)) {
    // The file is opened in binary mode, so a CR LF line end leaves its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ParseLine(line);
  }
  return Complete();
}

namespace {

// Reads a decimal number of at most kMaxOutput at s[*pos]; false on no digit
// or too large a value.
bool ReadNumber(std::string_view s, size_t* pos, int limit, int* value) {
  size_t p = *pos;
  long v = 0;
  if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
  // The limit is tested after each digit, so a long run of digits is refused before v can
  // overflow. On failure, *pos and *value keep their old values.
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
    v = v * 10 + (s[p] - '0');
    if (v > limit) return false;
    ++p;
  }
  *pos = p;
  *value = static_cast<int>(v);
  return true;
}

bool Contains(std::string_view s, std::string_view word) {
  return s.find(word) != std::string_view::npos;
}

}  // namespace

void DisplayConfig::ParseLine(std::string_view raw) {
  // The length is measured before stripping, so blanks and comment text count towards the limit.
  if (raw.size() > kMaxLineLength) return;
  std::string line;
  for (char c : raw) {
    if (c == ';') break;
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (line.empty()) return;

  // Order matters: CLKDIR is a substring of CCLKDIR, so the longer word must be tried first or a
  // CCLKDIR line would set the segment clock.
  static const char* const kKeywords[] = {"DRIVERS", "DRV_CS", "CCLKDIR",
                                          "CLKDIR",  "BUS",    "PALETTE_"};
  int keyword = -1;
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    at = line.find(kKeywords[i]);
    if (at != std::string::npos) {
      keyword = i;
      at += std::char_traits<char>::length(kKeywords[i]);
      break;
    }
  }
  if (keyword < 0) return;
  char which = 0;  // PALETTE_ W or B
  if (keyword == 5) {
    if (at >= line.size() || (line[at] != 'W' && line[at] != 'B')) return;
    which = line[at++];
  }
  if (at >= line.size() || line[at] != '=') return;
  const std::string_view value = std::string_view(line).substr(at + 1);

  switch (keyword) {
    case 0: ParseDrivers(value); break;
    case 1: {
      // The chip select is dropped unless a valid DRIVERS line came earlier, so the order of these
      // two lines in the file matters.
      if (!driversValid_) return;
      size_t p = 0;
      int v = 0;
      if (!ReadNumber(value, &p, 7, &v) || v < 1) return;
      drvCs = v;
      flags |= kDrvCs;
      break;
    }
    case 2:
      if (Contains(value, "DOWN"))
        cclkUp = false;
      else if (Contains(value, "UP"))
        cclkUp = true;
      else
        return;
      flags |= kCclkDir;
      break;
    case 3:
      if (Contains(value, "LEFT"))
        clkRight = false;
      else if (Contains(value, "RIGHT"))
        clkRight = true;
      else
        return;
      flags |= kClkDir;
      break;
    case 4:
      if (Contains(value, "NORMAL"))
        busNormal = true;
      else if (Contains(value, "REVERSE"))
        busNormal = false;
      else
        return;
      flags |= kBus;
      break;
    default: {
      Rgb& c = which == 'W' ? paletteW : paletteB;
      uint8_t* parts[3] = {&c.r, &c.g, &c.b};
      size_t p = 0;
      for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (!ReadNumber(value, &p, 255, &v)) break;
        *parts[i] = static_cast<uint8_t>(v);
        if (p >= value.size() || value[p] != ',') break;
        ++p;
      }
      flags |= which == 'W' ? kPaletteW : kPaletteB;
      break;
    }
  }
}

// Collects the entries into the two tables, then validates them as a set. For example,
// C5[0,15],S5[0,31] gives one common driver of 16 rows and one segment driver of 32 pixels, or 4
// byte columns.
void DisplayConfig::ParseDrivers(std::string_view v) {
  bool firstEntry = true;
  bool syntaxError = false;
  for (size_t p = 0; p < v.size() && !syntaxError;) {
    const char kind = v[p];
    if (kind != 'C' && kind != 'S') {
      ++p;  // separators and anything else between entries
      continue;
    }
    ++p;
    int outputs = 0;
    if (p < v.size() && v[p] == '5')
      outputs = 160;
    else if (p < v.size() && v[p] == '6')
      outputs = 120;
    else {
      syntaxError = true;
      break;
    }
    ++p;
    int first = 0, last = 0;
    // The operands run left to right and move p along as they match; each bounds test must stay
    // ahead of the v[p++] it protects.
    if (p >= v.size() || v[p++] != '[' || !ReadNumber(v, &p, kMaxOutput, &first) || p >= v.size() ||
        v[p++] != ',' || !ReadNumber(v, &p, kMaxOutput, &last) || p >= v.size() || v[p++] != ']') {
      syntaxError = true;
      break;
    }
    DriverEntry* table = kind == 'C' ? common : segment;
    int& count = kind == 'C' ? commonCount : segmentCount;
    // The count test has to come first, as it keeps table[count] inside the array.
    if (count >= kMaxDrivers || (kind == 'C' && table[count].used())) {
      syntaxError = true;
      break;
    }
    table[count] = DriverEntry{first, last, outputs, 0, false};
    ++count;
    if (firstEntry) commonFirst = kind == 'C';
    firstEntry = false;
    flags |= kind == 'C' ? kCommon : kSegment;
  }
  if (syntaxError) return;
  if (commonCount == 0 || segmentCount == 0) return;
  if (!Validate()) {
    // A rejected DRIVERS line leaves nothing behind: its entries would
    // otherwise count against a corrected line later in the file.
    flags &= static_cast<uint8_t>(~(kCommon | kSegment));
    ClearDrivers();
    return;
  }
  BuildMaps();
  driversValid_ = true;
}

void DisplayConfig::ClearDrivers() {
  for (int i = 0; i < kMaxDrivers; ++i) {
    common[i] = DriverEntry{};
    segment[i] = DriverEntry{};
    rowMap_[i].clear();
    columnMap_[i].clear();
  }
  commonCount = segmentCount = 0;
  totalRows = totalWidth = 0;
  driversValid_ = false;
}

// Fills in width, direction and totals while checking. A failure can leave some of them set, which
// is why the caller clears the drivers afterwards.
bool DisplayConfig::Validate() {
  auto check = [](DriverEntry* table, int count, bool isSegment, int* total) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
      DriverEntry& d = table[i];
      const bool last = i == count - 1;
      if (!last) {
        // Inner drivers hand the clock on from an end output.
        const bool endOutput =
            d.first == 0 || d.last == 0 || d.first == d.outputs - 1 || d.last == d.outputs - 1;
        if (!endOutput || d.first == d.last) return false;
        // The next driver's pixels must start on a whole byte, because columns are mapped by byte:
        // [0,159] passes as 159 % 8 is 7, [0,100] fails with 4.
        if (isSegment && (std::max(d.first, d.last) % 8) != 7) return false;
      }
      const int width = (d.first > d.last ? d.first - d.last : d.last - d.first) + 1;
      if (last && width > d.outputs) return false;
      d.width = width;
      d.ascending = d.first < d.last;
      sum += width;
    }
    *total = sum;
    return true;
  };
  return check(segment, segmentCount, true, &totalWidth) &&
         check(common, commonCount, false, &totalRows);
}

// q is the display position where the current driver starts. With commons [0,159] and [159,0], the
// first maps position 0 to row 0; the second starts at q = 160 and runs backwards, so its position
// 0 maps to row 319.
void DisplayConfig::BuildMaps() {
  int q = 0;
  for (int i = 0; i < commonCount; ++i) {
    rowMap_[i].clear();
    const DriverEntry& d = common[i];
    // Validate allows a single-output driver only in last place, so stopping here skips no later
    // driver. Its map stays empty and MapLine returns false for it.
    if (d.first == d.last) break;
    for (int k = 0; k < d.width; ++k)
      rowMap_[i].push_back(d.ascending ? q + k : q + d.width - 1 - k);
    q += d.width;
  }
  q = 0;
  for (int i = 0; i < segmentCount; ++i) {
    columnMap_[i].clear();
    const DriverEntry& d = segment[i];
    if (d.first == d.last) break;
    // Pixels beyond the last whole byte get no column: a width of 36 gives 4 entries.
    const int bytes = d.width / 8;
    for (int k = 0; k < bytes; ++k)
      columnMap_[i].push_back(d.ascending ? q + k : q + bytes - 1 - k);
    q += bytes;
  }
}

bool DisplayConfig::MapLine(int line, int* row) const {
  if (!driversValid_ || line < 0) return false;
  int rest = line;
  for (int n = 0; n < commonCount; ++n) {
    const int i = cclkUp ? commonCount - 1 - n : n;
    if (rest < common[i].width) {
      if (rest >= static_cast<int>(rowMap_[i].size())) return false;
      *row = rowMap_[i][rest];
      return true;
    }
    rest -= common[i].width;
  }
  return false;
}

bool DisplayConfig::MapByteColumn(int column, int* displayColumn, bool* reverse) const {
  if (!driversValid_ || column < 0) return false;
  // Widths are in pixels, so the byte column is converted before drivers are subtracted from it.
  long rest = 8L * column;
  for (int n = 0; n < segmentCount; ++n) {
    const int i = clkRight ? segmentCount - 1 - n : n;
    if (rest < segment[i].width) {
      const size_t k = static_cast<size_t>(rest / 8);
      // Catches a column in the partial byte at a driver's end: with width 36, column 4 gives rest
      // 32, which is below 36, but k = 4 has no entry.
      if (k >= columnMap_[i].size()) return false;
      *displayColumn = columnMap_[i][k];
      *reverse = segment[i].ascending;
      return true;
    }
    rest -= segment[i].width;
  }
  return false;
}

}  // namespace lcd
