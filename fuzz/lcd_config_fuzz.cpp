// A display configuration file (up to the first NUL byte), then a program of
// register and VRAM writes (3 bytes each: selector, index, value) drawn
// through it. Whatever the file says, drawing stays inside the bitmap and
// the mirror, and every map lookup lands inside the display.
#include "display_config.h"
#include "lcd_controller.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textSize = nul ? size_t(nul - data) : size;
  const std::string_view text(reinterpret_cast<const char*>(data), textSize);

  lcd::LcdController c;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    c.Config().ParseLine(text.substr(start, end - start));
    start = end + 1;
  }
  const lcd::DisplayConfig& cfg = c.Config();
  for (int l = 0; l < 600; ++l) {
    int row = -1;
    if (cfg.MapLine(l, &row) && (row < 0 || row >= cfg.totalRows)) std::abort();
  }
  for (int k = 0; k < 80; ++k) {
    int col = -1;
    bool rev = false;
    if (cfg.MapByteColumn(k, &col, &rev) && (col < 0 || col >= (cfg.totalWidth + 7) / 8))
      std::abort();
  }

  c.SetDisplaySize(1 + (textSize % 200), 1 + (textSize % 97));
  c.WriteVram(0, 1);
  c.WritePort(0x72, 0x08);
  for (size_t p = nul ? textSize + 1 : size; p + 3 <= size; p += 3) {
    const uint8_t sel = data[p], a = data[p + 1], v = data[p + 2];
    static const uint8_t kPorts[] = {0x02, 0x03, 0x06, 0x07, 0x72, 0x74, 0x75, 0xE2};
    if (sel < 0x40)
      c.WritePort(kPorts[sel % 8], v);
    else if (sel < 0xC0)
      c.WriteVram(uint32_t(a) * 97 + sel, v);
    else if (sel < 0xE0)
      c.WriteVramEx(uint32_t(a) * 31 + sel, v);
    else if (sel < 0xF0)
      c.ReWriteDisp();
    else
      c.ClearDisp();
  }
  return 0;
}
