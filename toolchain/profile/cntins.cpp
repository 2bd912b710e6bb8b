#include "cntins.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <tuple>

#include "platform/base/runfiles.h"

namespace cntins {
namespace {

// The table's name in tas86 syntax: a quote inside is doubled, so that a
// source name holding one still assembles.
std::string Quoted(const std::string& s) {
  std::string q;
  for (char c : s) {
    q += c;
    if (c == '\'') q += c;
  }
  return q;
}

}  // namespace

std::string MapNameOf(const std::string& source) {
  std::size_t slash = source.rfind('/');
  std::size_t dot = source.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return source + ".sl";
  return source.substr(0, dot) + ".sl";
}

Result Instrument(const std::string& input, const std::string& source, bool keepMarkers) {
  Result r;
  std::ostringstream out, map;
  std::string codeSegment, pending;
  bool inCode = false, counting = false, markerSeen = false, blockWanted = false;
  long sourceLine = 0;
  std::istringstream in(input);
  for (std::string raw; std::getline(in, raw);) {
    if (raw == "\tEND") break;
    const std::string line = raw + "\n";
    // 1. Segments: code opens counting's chance, any data segment ends it.
    if (line.find("\tCSEG\n") != std::string::npos) {
      inCode = true;
      if (codeSegment.empty()) codeSegment = line;
    } else if (line.find("\tDSEG") != std::string::npos) {
      inCode = counting = false;
    }
    // 2. A function label: C names end in '_'.
    if (inCode) {
      std::size_t at = line.find("_:");
      if (at != std::string::npos) {
        if (at > 0) pending = line.substr(0, at);
        counting = false;
      }
    }
    // 3. Block starts after a label or jump, where a marker came first.
    if (counting && line != "\n") {
      if (markerSeen && blockWanted) {
        if (!pending.empty()) {
          map << "{" << pending << "\t" << r.counters << "\n";
          pending.clear();
        }
        map << "#" << sourceLine << "\t" << r.counters << "\n";
        out << "\tADD\tCS:[XXX" << r.counters << "].W,1\n"
            << "\tADC\tCS:[XXX" << r.counters << "+2].W,0\n";
        ++r.counters;
        blockWanted = markerSeen = false;
      }
      if (raw.size() > 0 && raw.back() == ':')
        blockWanted = true;
      else
        markerSeen = raw[0] == '%';
      std::size_t tab = raw.find('\t');
      if (tab != std::string::npos && tab + 1 < raw.size() && raw[tab + 1] == 'J')
        blockWanted = true;
    }
    // 4. Line markers: the current source line, and the file they name.
    if (!raw.empty() && raw[0] == '%') {
      sourceLine = std::atol(raw.c_str() + 1);
      std::size_t q = raw.find('"');
      if (q != std::string::npos) {
        std::size_t e = raw.find('"', q + 1);
        map << "!" << raw.substr(q + 1, e == std::string::npos ? e : e - q - 1) << "\n";
      }
    }
    // 5. The copy.
    if (raw.rfind("DGROUP\tGROUP\t", 0) == 0)
      out << "DGROUP\tGROUP\tDATA,COUNT,BSS\n";
    else if (raw.empty() || raw[0] != '%' || keepMarkers)
      out << line;
    // 6. The first line after a function label gets a counter.
    if (!pending.empty()) blockWanted = counting = markerSeen = true;
  }
  unsigned size = static_cast<unsigned>(source.size() + 1 + 2 + 4 * r.counters);
  out << "\n;Counters\n"
      << codeSegment << "XXXcounters:\n"
      << "\tDB\t'" << Quoted(source) << "',0\n"
      << "\tDW\t" << r.counters << "\n";
  for (unsigned i = 0; i < r.counters; ++i) out << "XXX" << i << ":\tDW\t0,0\n";
  out << "COUNT\tDSEG\tBYTE\n"
      << "\tDW\t" << size << ",XXXcounters,SEG XXXcounters\n"
      << "END\n";
  r.text = out.str();
  r.map = map.str();
  return r;
}

int CntinsMain(const std::vector<std::string>& args, std::ostream& err) {
  bool keep = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "-g" || a == "-G") {
      keep = true;
    } else if (!a.empty() && a[0] == '-') {
      files.clear();
      break;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 3) {
    err << "Usage: cntins inputfile outputfile sourcefile\n";
    return 2;
  }
  const std::string& output = files[1];
  const std::string mapName = MapNameOf(files[2]);
  // Neither output may replace an input (the C source included), nor the
  // text the counter map; a directory is no input.
  RunFiles run("cntins");
  for (const std::string& in : {files[0], files[2]}) {
    if (!run.Input(in)) {
      err << run.Error() << "\n";
      return 1;
    }
  }
  if (!run.Output(output)) {
    err << run.Error() << "\n";
    return 1;
  }
  if (!run.Output(mapName)) {
    if (run.LastRefusal() == RunFiles::Refusal::kOutput)
      err << "cntins: " << output << ": output would overwrite the counter map\n";
    else
      err << run.Error() << "\n";
    return 1;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    err << "cntins: " << files[0] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::stringstream s;
  s << in.rdbuf();
  Result r = Instrument(s.str(), files[2], keep);
  // Both files are written beside their targets first; only when both are
  // complete do they replace what was there.
  OutputFile text("cntins", output), map("cntins", mapName);
  for (const auto& [file, bytes] : {std::pair{&text, &r.text}, std::pair{&map, &r.map}}) {
    if (!file->Open() || !file->Write(*bytes)) {
      err << file->Error() << "\n";
      return 1;
    }
  }
  for (OutputFile* file : {&text, &map}) {
    if (!file->Commit()) {
      err << file->Error() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace cntins
