// Linked into every test with windows in the sanitizer build: the leak
// checker reads system_leaks.supp even when the test binary is started by
// hand, without the environment ctest gives it.
#include <cstdlib>
#include <string>

extern "C" const char* __lsan_default_options() {
  return "suppressions=" KIT_SYSTEM_LEAKS;
}

namespace {

// The programs a test starts on a display inherit the suppressions through
// LSAN_OPTIONS; started by hand, the test puts them there for its children.
// Options already given are kept, and a suppression file already named wins.
const bool kChildrenSuppress = [] {
  const char* given = std::getenv("LSAN_OPTIONS");
  std::string options = given ? given : "";
  if (options.find("suppressions=") != std::string::npos) return false;
  if (!options.empty()) options += ':';
  options += "suppressions=" KIT_SYSTEM_LEAKS;
  return ::setenv("LSAN_OPTIONS", options.c_str(), 1) == 0;
}();

}  // namespace
