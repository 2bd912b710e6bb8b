// Linked into every test with windows in the sanitizer build: the leak
// checker reads system_leaks.supp even when the test binary is started by
// hand, without the environment ctest gives it.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" KIT_SYSTEM_LEAKS;
}
