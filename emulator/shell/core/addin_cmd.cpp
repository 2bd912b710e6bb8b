/*
 * Parses segment text, copies add-in bodies into emulated memory and builds preview text, keeping
 * no state between calls; the preview reads its file afresh each time and formats the header's
 * time with FormatAddinTime.
 */
#include "core/addin_cmd.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "core/codepage.h"

std::optional<uint16_t> ParseAddinSegment(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  // Eight digits fill 32 bits exactly, so the shifts below never push a digit out.
  if (e == b || e - b > 8) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = b; i < e; ++i) {
    // The ctype functions are undefined for negative values, which a plain char may hold for
    // non-ASCII text.
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return std::nullopt;
    value =
        value << 4 | static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return static_cast<uint16_t>(value);
}

void LoadAddinBody(DebugMemory& memory, uint16_t segment, std::span<const uint8_t> body) {
  // A 16-bit offset stays in the segment: past 0xFFFF it wraps to 0.
  uint16_t offset = 0;
  for (uint8_t b : body) memory.WriteByte(segment, offset++, b);
}

std::string FormatAddinTime(const std::array<uint8_t, 7>& bcd) {
  int v[7];
  // 0x19 gives 1 * 10 + 9 = 19; digits above 9 are not rejected, so 0xFF gives 165.
  for (int i = 0; i < 7; ++i) v[i] = (bcd[i] >> 4) * 10 + (bcd[i] & 15);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%d:%d", v[0] * 100 + v[1], v[2], v[3], v[4], v[5],
                v[6]);
  return buf;
}

std::optional<AddinPreview> PreviewAddinFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  AddinPreview p;
  const common::LoadableAddinFile file = common::ReadLoadableAddin(path);
  if (file.status != common::LoadableAddinStatus::kOk) {
    p.caption = kNotAddinText;
    return p;
  }
  p.valid = true;
  p.caption = codepage::ToUtf8(file.header.Title());
  p.size = std::to_string(file.header.TotalLength()) + " Bytes";
  p.time = FormatAddinTime(file.header.Created());
  return p;
}

bool IsJapaneseLanguage(const std::string& code) {
  // The length test comes first so that code[1] exists.
  return code.size() >= 2 && std::toupper(static_cast<unsigned char>(code[0])) == 'J' &&
         std::toupper(static_cast<unsigned char>(code[1])) == 'P';
}

AddinDialogLabels AddinLabels(bool japanese) {
  if (japanese) return {"タイトル", "サイズ(byte)", "作成時間"};
  return {"Title", "Size(byte)", "Create"};
}
