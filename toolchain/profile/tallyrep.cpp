/*
 * Joins the counters of a profile data file with the counter maps that cntins wrote and prints
 * them per source line or per function. TallyrepMain loads the data file, ReadProfileData cuts it
 * into modules, and a Reporter uses the indexes in a module's map to pick its counters. Lines and
 * counters are matched by number alone, so map, source and data must come from the same build.
 */
#include "tallyrep.h"

#include "platform/base/paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "cntins.h"
#include "platform/base/runfiles.h"

namespace tallyrep {
namespace {

const char kDataFile[] = "tallyrep.out";

// Thrown once the reason is on err, so that an unreadable map or source ends the whole run with
// status 1.
struct Stop {};

// Opens a file tallyrep reads; a directory is refused as a file that cannot
// be read is ("tallyrep: name: reason").
bool OpenInput(std::ifstream& in, const std::string& name, std::ostream& err) {
  RunFiles files("tallyrep");
  if (!files.Input(name)) {
    err << files.Error() << "\n";
    return false;
  }
  in.open(name, std::ios::binary);
  if (!in) {
    err << "tallyrep: " << name << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

class Reporter {
 public:
  Reporter(bool functions, std::ostream& out, std::ostream& err)
      : functions_(functions), out_(out), err_(err) {}

  void Report(const Module& m) {
    std::ifstream map, source;
    if (!OpenInput(map, cntins::MapNameOf(m.source), err_)) throw Stop{};
    if (!functions_ && !OpenInput(source, m.source, err_)) throw Stop{};
    std::string line;
    long next = 1;
    uint32_t count = 0;
    bool shown = false;
    auto printUpTo = [&](long stop) {
      std::string text;
      while (next < stop && std::getline(source, text)) {
        ++next;
        if (shown) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%7lu ", static_cast<unsigned long>(count));
          out_ << buf;
        } else {
          out_ << "        ";
        }
        out_ << text << "\n";
        // A '}' in the first column ends a function; what follows has a blank margin until the
        // next '#' entry.
        if (!text.empty() && text[0] == '}') shown = false;
      }
    };
    while (std::getline(map, line)) {
      if (line.empty()) continue;
      std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      unsigned long k = std::strtoul(line.c_str() + tab + 1, nullptr, 10);
      // An index past the module's table counts as 0 instead of reading beyond it.
      uint32_t value = k < m.counters.size() ? m.counters[k] : 0;
      if (functions_ && line[0] == '{') {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8lu ", static_cast<unsigned long>(value));
        out_ << buf << line.substr(1, tab - 1) << "\n";
      } else if (!functions_ && line[0] == '#') {
        printUpTo(std::atol(line.c_str() + 1));
        count = value;
        shown = true;
      }
    }
    if (!functions_) {
      printUpTo(-1u >> 1);
      out_ << "\f";
    }
  }

 private:
  bool functions_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

std::vector<Module> ReadProfileData(const std::vector<uint8_t>& data) {
  std::vector<Module> modules;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t zero = at;
    while (zero < data.size() && data[zero] != 0) ++zero;
    if (zero >= data.size() || data.size() - zero - 1 < 2) break;
    std::size_t count = data[zero + 1] | (data[zero + 2] << 8);
    std::size_t first = zero + 3;
    // The check above keeps first within the data, so the subtraction cannot wrap. For "a.c" with
    // two counters in 14 bytes, first is 6 and (14 - 6) / 4 = 2 is just enough.
    if ((data.size() - first) / 4 < count) break;
    Module m;
    m.source.assign(reinterpret_cast<const char*>(&data[at]), zero - at);
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* p = &data[first + 4 * i];
      // The top byte is widened first, as shifting 0x80 or more by 24 would overflow a signed int.
      m.counters.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
    }
    modules.push_back(std::move(m));
    at = first + 4 * count;
  }
  return modules;
}

int TallyrepMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool functions = false;
  std::vector<std::string> wanted;
  for (const std::string& a : args) {
    if (a == "-f" || a == "-F") {
      functions = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "Usage: tallyrep [-f] [sourcefile...]\n";
      return 2;
    } else {
      wanted.push_back(a);
    }
  }
  std::ifstream f;
  if (!OpenInput(f, kDataFile, err)) return 1;
  std::vector<uint8_t> data;
  char buf[4096];
  // The last short read fails but still delivers bytes, which gcount() catches: 5000 bytes arrive
  // as 4096 and then 904.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    data.insert(data.end(), buf, buf + f.gcount());
    if (data.size() >= kMaxData) {
      err << "tallyrep: Too big: " << kDataFile;
      return 1;
    }
  }
  std::vector<Module> modules = ReadProfileData(data);
  Reporter reporter(functions, out, err);
  try {
    if (wanted.empty()) {
      for (const Module& m : modules) reporter.Report(m);
    }
    for (const std::string& w : wanted) {
      bool found = false;
      // Only the first module of that name is reported; a name without one gets a message but
      // leaves the status at 0.
      for (const Module& m : modules) {
        if (!SameNameIgnoringCase(m.source, w)) continue;
        reporter.Report(m);
        found = true;
        break;
      }
      if (!found) err << "tallyrep: No profile about " << w << "\n";
    }
  } catch (const Stop&) {
    return 1;
  }
  return 0;
}

}  // namespace tallyrep
