// mktrans: writes the C++ source of the "TRANS" resource. With a loader
// file it embeds that file; without, the kit's stand-in loader.
//   mktrans OUT.cpp [LOADER]
#include "appmgr/os/trans.h"
#include "common/loadaddin.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A stand-in body length that is no multiple of the upload's 1024-byte
// blocks, so the last block is a short one.
constexpr size_t kStandInBody = 2900;

constexpr const char* kCannotWrite = "mktrans: cannot write %s\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: mktrans OUT.cpp [LOADER]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mktrans: cannot open %s\n", argv[2]);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // The update refuses a loader without a body; say so now, not on the
    // user's machine.
    if (bytes.size() <= 128) {
      std::fprintf(stderr, "mktrans: %s: %zu bytes, no loader body after the 128-byte header\n",
                   argv[2], bytes.size());
      return 1;
    }
    if (common::CheckLoadableAddin(bytes) != common::LoadableAddinStatus::kOk)
      std::fprintf(stderr, "mktrans: warning: %s: %s\n", argv[2],
                   common::LoadableAddinStatusName(common::CheckLoadableAddin(bytes)));
  } else {
    bytes = appmgr::MakeStandInLoader(kStandInBody);
  }
  const std::string out = argv[1], temp = out + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, kCannotWrite, temp.c_str());
    return 1;
  }
  std::fprintf(f, "// Made by mktrans.\n#include \"appmgr/os/trans.h\"\n\nnamespace appmgr {\n");
  std::fprintf(f, "namespace {\nconst uint8_t kTrans[] = {");
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(f, "%s0x%02X,", i % 16 ? "" : "\n", static_cast<unsigned>(bytes[i]));
  std::fprintf(f, "\n};\n}  // namespace\n\nstd::span<const uint8_t> TransResource() {\n");
  std::fprintf(f, "  return {kTrans, sizeof kTrans};\n}\n\n}  // namespace appmgr\n");
  const bool ok = std::fclose(f) == 0 && std::rename(temp.c_str(), out.c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    std::fprintf(stderr, kCannotWrite, out.c_str());
    return 1;
  }
  return 0;
}
