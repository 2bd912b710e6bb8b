// The OS update's file readers: an update HEX file and its identification
// file. The input is the identification text, a NUL, then the HEX text
// (no NUL: no identification file); after a load the image keeps its size
// and the flags agree with its bytes.
#include "appmgr/os/osimage.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct QuietUi : appmgr::ManagerUi {
  void Error(const std::string&) override {}
  void Warning(const std::string&) override {}
  void Information(const std::string&) override {}
  bool Confirm(const std::string&) override { return true; }
  void Status(int, const std::string&) override {}
  void Progress(int) override {}
  void SelectProgramLine(int, bool) override {}
  void Beep() override {}
  void SetButtons(Buttons) override {}
  bool Properties(appmgr::AddinEntry&, const std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietUi ui;
  static appmgr::OsImage image(ui, nullptr);
  if (!image.Allocated() && !image.Allocate()) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  std::optional<std::string> id;
  size_t hexAt = 0;
  if (nul) {
    hexAt = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
    id.emplace(text, hexAt - 1);
  }
  std::FILE* f = fmemopen(const_cast<char*>(text + hexAt), size - hexAt, "rb");
  if (!f) return 0;
  image.Clear();
  const bool loaded = image.Hex2MemStream(f, size - hexAt, id);
  std::fclose(f);
  if (image.Bytes().size() != appmgr::kOsImageSize) __builtin_trap();
  if (loaded && image.CheckID()) {
    // A sector holding data is marked used.
    for (uint32_t a = 0; a < appmgr::kOsImageSize; a += 0x1000)
      if (image.Bytes()[a] != 0xFF && !image.SectorUsed(appmgr::OsSectorOf(a))) __builtin_trap();
    (void)image.GetChecksum();
  }
  return 0;
}
