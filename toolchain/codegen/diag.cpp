/*
 * Builds diagnostic text in memory: warnings and errors are appended to a Diagnostics object's
 * console, while fatal conditions leave through a GenFatal exception.
 */
#include "diag.h"

#include "format.h"

namespace gen86 {

namespace {
Diagnostics passDiagnostics;
}

Diagnostics& Diag() {
  return passDiagnostics;
}

void Fatal(const std::string& message) {
  throw GenFatal(message);
}

void GenError(const char* tag) {
  throw GenFatal(std::string("gen error (") + tag + ")");
}

std::string Diagnostics::Prefix() const {
  if (line == 0) return {};
  std::string out;
  StringSink sink(out);
  // Unsigned like the line markers: a line beyond 32767 is not negative.
  Format(sink, "%s %u: ", {file.c_str(), static_cast<std::uint32_t>(line)});
  return out;
}

void Diagnostics::Warning(const std::string& message) {
  console += Prefix() + message + "\n";
  ++messages;
  // An earlier error's 1 is kept, so the order of warnings and errors does not affect the final
  // status.
  if (status != 1) status = 2;
}

void Diagnostics::Error(const std::string& message) {
  console += Prefix() + message + "\n";
  ++messages;
  status = 1;
}

}  // namespace gen86
