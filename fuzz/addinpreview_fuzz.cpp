// The add-in open dialog's preview of any file: the check, the title
// through the code page, the BCD time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/addin_cmd.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchDir("addinpreview_fuzz") + "/addin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  (void)PreviewAddinFile(path);
  return 0;
}
