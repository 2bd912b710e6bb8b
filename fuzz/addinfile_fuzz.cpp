// A binary add-in file from outside: the validator, every header field,
// the icons it points at and the texts shown on the PC.
#include "common/addin.h"
#include "common/chrconv.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  bool ok = common::IsAddinFile(file);
  common::AddinHeader h(file);
  (void)h.ProgramStamp();
  (void)h.LibraryStamp();
  (void)common::DeviceToUtf8(h.Name());
  (void)common::DeviceToPcString(h.Comment());
  if (h.HasMessageReference()) (void)h.MessageNumber();
  if (ok) {
    (void)common::ComputeAddinBodyCrc(file);
    for (int32_t off : {h.IconOffset(), h.ListIconOffset()}) {
      if (off < 0 || static_cast<size_t>(off) >= size) continue;
      common::AddinIcon icon;
      if (common::ParseAddinIcon(file.subspan(static_cast<size_t>(off)), icon) && !icon.Empty())
        (void)icon.Pixel(icon.width - 1u, icon.height - 1u);
    }
  }
  return 0;
}
