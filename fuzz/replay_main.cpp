// A fuzz target's entry outside the fuzzer: it is called on an empty input,
// then on every file named or found below the directories named, in name
// order. The ordinary builds link the fuzz targets with this, so that their
// seeds (and any input a fuzzer kept) run with the test suite.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool Collect(const fs::path& p, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) {
    files.push_back(p);
    return true;
  }
  if (!fs::is_directory(p, ec)) {
    std::fprintf(stderr, "replay: %s: no such file or directory\n", p.c_str());
    return false;
  }
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) std::fprintf(stderr, "replay: %s: %s\n", p.c_str(), ec.message().c_str());
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok &= Collect(argv[i], files);
  if (!ok) return 1;
  std::sort(files.begin(), files.end());

  static const uint8_t kEmpty[1] = {0};
  LLVMFuzzerTestOneInput(kEmpty, 0);
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: %s: cannot be opened\n", f.c_str());
      return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.empty() ? kEmpty : bytes.data(), bytes.size());
  }
  std::printf("replay: %zu input(s) and the empty one\n", files.size());
  return 0;
}
