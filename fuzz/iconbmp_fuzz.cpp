// An icon bitmap from outside: the bitmap reader and the icon side files.
#include "common/intelhex.h"
#include "imagetools/imgtag/imgtag.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imgtag::BitmapIcon bi = imgtag::IconFromBitmap({data, size});
  if (bi.error != imgtag::BitmapIcon::kNone) return 0;
  auto record = bi.icon.Serialize();
  if (record.size() > 0x10000) __builtin_trap();  // must fit its HEX side file
  (void)common::HexFileFromBytes(record);
  common::AddinIcon back;
  if (!common::ParseAddinIcon(record, back) || back.rows != bi.icon.rows) __builtin_trap();
  return 0;
}
