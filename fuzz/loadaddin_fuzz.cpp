// A loadable add-in file from outside: the check and every header field the
// open dialog's preview shows.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/loadaddin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  auto status = common::CheckLoadableAddin(file);
  common::LoadableAddinHeader h(file);
  (void)h.Title();
  (void)h.Created();
  if (status == common::LoadableAddinStatus::kOk && size > common::kLoadableHeaderSize)
    (void)common::ComputeLoadableAddinSums(h, file.subspan(common::kLoadableHeaderSize));
  return 0;
}
