#include "linkcmd.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/replacefile.h"
#include "platform/process/process.h"

namespace outside {

namespace {

constexpr const char* kLinkUsage = "Usage: link [options] objects,output,map,libraries;\n";
constexpr const char* kMasmUsage = "Usage: masm [/options] source[,object][;]\n";

// A lone "--help" asks for the usage text, as with the kit's other tools.
bool IsHelp(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--help";
}

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Splits a field at '+' and white space; a name in double quotes keeps
// them (the quotes are dropped).
std::vector<std::string> Names(const std::string& field) {
  std::vector<std::string> out;
  std::string w;
  bool quoted = false, any = false;
  for (char c : field + " ") {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == '+' || std::isspace(static_cast<unsigned char>(c)))) {
      if (any) out.push_back(Slashes(w));
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  return out;
}

// The first of `stops` outside double quotes, from `from` on; npos if none.
size_t FindUnquoted(const std::string& s, const char* stops, size_t from = 0) {
  bool quoted = false;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"')
      quoted = !quoted;
    else if (!quoted && std::strchr(stops, s[i]))
      return i;
  }
  return std::string::npos;
}

std::string Unquoted(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

bool HasExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && path.find('/', dot) == std::string::npos;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An output written in place as it is named (/dev/null, /dev/stdout, a
// pipe): no extension is added to its name.
bool IsDeviceOrDescriptor(const std::string& path) {
  struct stat st;
  return DescriptorNamedBy(path) >= 0 ||
         (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// A relative name that is not here is looked for in the kit's library
// directory, where bindr finds its -l items: the driver names the start-up
// object and the libraries of a model as "<model>\name" when no library
// directory was given. The first name found under a model's directory
// gives the model, whose run-time library comes last, as with bindr.
void ResolveInKitLibDir(BindrRequest& req, const std::string& kitLibDir) {
  if (kitLibDir.empty()) return;
  bool modelSeen = false;
  for (BindrRequest::Input& in : req.inputs) {
    if (in.name.empty() || in.name[0] == '/' || IsRegularFile(in.name)) continue;
    const std::string there = kitLibDir + "/" + in.name;
    if (!IsRegularFile(there)) continue;
    if (!modelSeen && in.name.size() > 2 && in.name[1] == '/') {
      req.model = in.name[0];
      modelSeen = true;
    }
    in.name = there;
  }
}

}  // namespace

std::string ParseLinkCommand(const std::string& text, BindrRequest& out) {
  // Options out first; then fields at ',' or at a line end not after '+'.
  std::vector<std::string> fields(1);
  bool mapOption = false;
  size_t i = 0;
  while (i < text.size() && text[i] != ';') {
    const char c = text[i];
    if (c == '"') {
      // A quoted name: separators and '/' inside it are its own.
      size_t close = text.find('"', i + 1);
      if (close == std::string::npos) return "missing quote at: " + text.substr(i, 20);
      fields.back() += text.substr(i, close + 1 - i);
      i = close + 1;
      continue;
    }
    if (c == '/') {
      // An option: a word of letters after '/' (directories are split by
      // '\' in this syntax, so every '/' opens an option).
      size_t j = i + 1;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == ':'))
        ++j;
      std::string opt = text.substr(i + 1, j - i - 1);
      for (char& ch : opt) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (opt == "li" || opt == "linenumbers" || opt == "co" || opt == "codeview") {
        out.debug = true;
      } else if (opt == "map" || opt == "m") {
        mapOption = true;
      } else if (opt.empty()) {
        return "bad option at: " + text.substr(i, 20);
      }
      // Other options of the command (/noi and the like) change nothing here.
      i = j;
      continue;
    }
    if (c == ',' || c == '\n') {
      const std::string sofar = Trim(fields.back());
      if (c == '\n' && !sofar.empty() && sofar.back() == '+') {
        fields.back() += ' ';
      } else {
        fields.emplace_back();
      }
      ++i;
      continue;
    }
    fields.back() += c;
    ++i;
  }
  if (fields.size() > 4) {
    // Trailing empty fields of a last line end are no fields.
    while (fields.size() > 4 && Trim(fields.back()).empty()) fields.pop_back();
    if (fields.size() > 4) return "too many fields";
  }
  fields.resize(4);
  for (const std::string& o : Names(fields[0])) {
    BindrRequest::Input in;
    in.name = HasExtension(o) ? o : o + ".obj";
    in.object = true;
    out.inputs.push_back(in);
  }
  if (out.inputs.empty()) return "no object file";
  const std::vector<std::string> output = Names(fields[1]);
  if (output.size() > 1) return "more than one output name";
  if (!output.empty()) out.output = output[0];
  const std::vector<std::string> map = Names(fields[2]);
  if (map.size() > 1) return "more than one map name";
  out.map = mapOption || !map.empty();
  for (const std::string& l : Names(fields[3])) {
    BindrRequest::Input in;
    in.name = HasExtension(l) ? l : l + ".lib";
    out.inputs.push_back(in);
  }
  return {};
}

int RunLink(const std::vector<std::string>& args, const std::string& kitLibDir, std::ostream& err) {
  if (args.empty() || IsHelp(args)) {
    err << kLinkUsage;
    return 1;
  }
  std::string text;
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '@') {
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(a.substr(1), bytes)) {
        err << "link: " << a.substr(1) << ": " << std::strerror(errno) << "\n";
        return 1;
      }
      text.append(bytes.begin(), bytes.end());
    } else {
      text += a + " ";
    }
  }
  BindrRequest req;
  const std::string e = ParseLinkCommand(text, req);
  if (!e.empty()) {
    err << "link: " << e << "\n" << kLinkUsage;
    return 1;
  }
  ResolveInKitLibDir(req, kitLibDir);
  return LinkRequest(req, kitLibDir, "link", err);
}

int RunMasm(const std::vector<std::string>& args, const std::string& selfDir, std::ostream& err) {
  // Without this, "--help" would be a source name and tas86 would answer.
  if (IsHelp(args)) {
    err << kMasmUsage;
    return 1;
  }
  std::string fields;
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '/') continue;  // /mx and the like: tas86 keeps case anyway
    fields += a;
  }
  // Fields at ',' up to ';', a name in double quotes keeping both.
  const size_t semi = FindUnquoted(fields, ";");
  if (semi != std::string::npos) fields.resize(semi);
  const size_t comma = FindUnquoted(fields, ",");
  const std::string source = Slashes(Unquoted(Trim(fields.substr(0, comma))));
  std::string object;
  if (comma != std::string::npos) {
    object = fields.substr(comma + 1);
    const size_t next = FindUnquoted(object, ",");
    if (next != std::string::npos) object.resize(next);
    object = Slashes(Unquoted(Trim(object)));
  }
  if (source.empty()) {
    err << kMasmUsage;
    return 1;
  }
  if (object.empty()) {
    const size_t slash = source.rfind('/');
    const size_t dot = source.rfind('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? source.substr(0, dot)
                                 : source;
    object = base.substr(slash == std::string::npos ? 0 : slash + 1) + ".obj";
  } else if (!IsDeviceOrDescriptor(object) && (object.back() == '/' || !HasExtension(object))) {
    object += object.back() == '/' ? "" : ".obj";
  }
  std::string tas86 = selfDir + "/tas86";
  if (platform::FindProgram(tas86).empty()) tas86 = "tas86";
  const platform::ProcessResult r = platform::RunProcess({tas86, "-o", object, source});
  if (!r.started) {
    err << "masm: can't run tas86: " << std::strerror(r.error) << "\n";
    return 1;
  }
  return r.exitCode;
}

}  // namespace outside
