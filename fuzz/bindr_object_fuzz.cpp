// bindr on one arbitrary object file: the reader must refuse what is wrong,
// and whatever it accepts must link (or be refused) without a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "linker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  outside::ObjModule m;
  (void)outside::ReadObjModule({data, size}, m);
  outside::Linker linker;
  if (linker.AddObject("fuzz.obj", std::vector<uint8_t>(data, data + size))) {
    outside::LinkOutput out;
    (void)linker.Link(out);
  }
  return 0;
}
