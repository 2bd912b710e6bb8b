/*
 * Turns a masm command line into one run of tas86. The arguments are joined into a single string,
 * cut into a source and an object field, and the object name is completed before both go to tas86.
 * Parsing starts no process; when it returns a message, the run ends with the usage text and
 * status 1 before tas86 is looked for.
 */
#include "masmcmd.h"

#include <cstring>

#include "cmdwords.h"
#include "platform/process/process.h"

namespace outside {

namespace {

constexpr const char* kMasmUsage = "Usage: masm [/options] source[,object][;]\n";

}  // namespace

using namespace cmdwords;

std::string ParseMasmCommand(const std::vector<std::string>& args, std::string& source,
                             std::string& object) {
  std::string fields;
  for (const std::string& a : args) {
    // /mx and the like (tas86 keeps case anyway); a path such as
    // "/home/me/m.asm,m.obj;" is a field.
    if (IsOptionWord(a) && !NamesAFile(a)) continue;
    // Joined without a space, so "m.asm," and "m.obj" given as two arguments read as
    // "m.asm,m.obj".
    fields += a;
  }
  // Fields at ',' up to ';', a name in double quotes keeping both.
  const size_t semi = FindUnquoted(fields, ";");
  if (semi != std::string::npos) fields.resize(semi);
  const size_t comma = FindUnquoted(fields, ",");
  // Without a comma the count is npos, and the whole string is the source.
  source = Slashes(Unquoted(Trim(fields.substr(0, comma))));
  object.clear();
  if (comma != std::string::npos) {
    object = fields.substr(comma + 1);
    const size_t next = FindUnquoted(object, ",");
    if (next != std::string::npos) object.resize(next);
    object = Slashes(Unquoted(Trim(object)));
  }
  if (source.empty()) return "no source file";
  if (object.empty()) {
    const size_t slash = source.rfind('/');
    const size_t dot = source.rfind('.');
    // A dot counts only after the last slash: "src/m.asm" gives "m.obj", in the current directory,
    // and "v1.2/m" also gives "m.obj".
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? source.substr(0, dot)
                                 : source;
    object = base.substr(slash == std::string::npos ? 0 : slash + 1) + ".obj";
  } else if (!IsDeviceOrDescriptor(object) && (object.back() == '/' || !HasExtension(object))) {
    object += object.back() == '/' ? "" : ".obj";
  }
  return {};
}

int RunMasm(const std::vector<std::string>& args, const std::string& selfDir, std::ostream& err) {
  // Without this, "--help" would be a source name and tas86 would answer.
  if (IsHelp(args)) {
    err << kMasmUsage;
    return 1;
  }
  std::string source, object;
  if (!ParseMasmCommand(args, source, object).empty()) {
    err << kMasmUsage;
    return 1;
  }
  std::string tas86 = selfDir + "/tas86";
  if (platform::FindProgram(tas86).empty()) tas86 = "tas86";
  const platform::ProcessResult r = platform::RunProcess({tas86, "-o", object, source});
  // A failed start has no exit status of tas86 to pass on, so it is reported here as 1.
  if (!r.started) {
    err << "masm: can't run tas86: " << std::strerror(r.error) << "\n";
    return 1;
  }
  return r.exitCode;
}

}  // namespace outside
