// An arbitrary library searched by bindr for names its dictionary might hold
// (the archiver's reader underneath, and bindr's object reader for what the
// dictionary points at).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linker.h"

namespace {

// A module that wants the names "main", "_LMUL##" and "a!".
std::vector<uint8_t> Wanting() {
  std::vector<uint8_t> c;
  auto rec = [&](uint8_t type, std::vector<uint8_t> body) {
    const size_t len = body.size() + 1;
    std::vector<uint8_t> r = {type, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(-sum));
    c.insert(c.end(), r.begin(), r.end());
  };
  rec(0x80, {0});
  rec(0x8C, {4, 'm', 'a', 'i', 'n', 0, 7, '_', 'L', 'M', 'U', 'L', '#', '#', 0, 2, 'a', '!', 0});
  rec(0x8A, {0});
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  outside::Linker linker;
  if (linker.AddObject("want.obj", Wanting()) &&
      linker.AddLibrary("fuzz.lib", std::vector<uint8_t>(data, data + size))) {
    outside::LinkOutput out;
    (void)linker.Link(out);
  }
  return 0;
}
