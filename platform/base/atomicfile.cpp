#include "platform/base/atomicfile.h"

#include "platform/base/replacefile.h"

bool AtomicWriteFile(const std::string& path, std::string_view bytes) {
  ReplacementFile file;
  if (!file.Open(path) || !file.Write(bytes)) return false;
  return file.Commit();
}
