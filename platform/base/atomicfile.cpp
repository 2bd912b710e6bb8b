/*
 * Takes an OutputFile through open, write and commit, stopping at the first step that fails.
 */
#include "platform/base/atomicfile.h"

#include "platform/base/runfiles.h"

bool AtomicWriteFile(const std::string& path, std::string_view bytes) {
  OutputFile file("", path);
  return file.Open() && file.Write(bytes) && file.Commit();
}
