// Reads the input as a makefile. The input is also the file "inc.mk", so an
// include of it nests; the host is in memory, so nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "toolchain/make/host.h"
#include "toolchain/make/make.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  std::string text(reinterpret_cast<const char*>(data), size);
  buildx::MemoryHost host;
  host.files["inc.mk"] = text;
  host.files["x.c"] = "";
  host.env["ENVONLY"] = "from-env";
  host.env["VPATH"] = "a:b";
  buildx::Make make(host, sink, sink);
  try {
    make.ReadText("makefile", text);
  } catch (const buildx::FatalStop&) {
  }
  return 0;
}
