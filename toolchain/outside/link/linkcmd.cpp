#include "linkcmd.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bindr_texts.h"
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

// Splits a field into its words at '+' and white space; a part in double
// quotes keeps them (the quotes stay in the word).
std::vector<std::string> Words(const std::string& field) {
  std::vector<std::string> out;
  std::string w;
  bool quoted = false;
  for (char c : field + " ") {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '+' || std::isspace(static_cast<unsigned char>(c)))) {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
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

// Anything there but a directory (a directory is never a word's file).
bool NamesAFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The positions of the '/' of a word that are not inside double quotes.
std::vector<size_t> UnquotedSlashes(const std::string& word) {
  std::vector<size_t> at;
  bool quoted = false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '"')
      quoted = !quoted;
    else if (!quoted && word[i] == '/')
      at.push_back(i);
  }
  return at;
}

// The options link acts on or knows: only these may follow a name without
// a blank between ("prog/map", as the driver writes the map field).
bool KnownLinkOption(const std::string& lower) {
  for (const char* o : {"li", "linenumbers", "co", "codeview", "map", "m", "noi", "noignorecase"})
    if (lower == o) return true;
  return false;
}

// An option word: '/' and letters, digits or ':' ("/noi", "/stack:4096").
bool IsOptionWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '/') return false;
  for (size_t i = 1; i < word.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != ':') return false;
  return true;
}

// A word of a command line: a name, options, or a name with options after
// it. '\' separates directories and a '/' opens an option, except that a
// word is a path when it names a file that is there, or when a '/' stands
// after its first character ("sub/x.hex", "/home/me/x.hex"); a known
// option may still follow such a name ("out\prog/map"). Else a word that
// begins with its only '/' is an option when it is one ('/' and letters,
// digits or ':'), and a path when it is not ("/x.hex"). "" or what is wrong.
struct Word {
  std::string name;                  // '\' turned into '/', quotes dropped; empty if none
  std::vector<std::string> options;  // without their '/', in lower case
};
std::string ReadWord(const std::string& raw, Word& out) {
  out = Word{};
  const std::string whole = Slashes(Unquoted(raw));
  if (NamesAFile(whole)) {
    out.name = whole;
    return {};
  }
  std::string rest = raw;
  std::vector<size_t> slashes = UnquotedSlashes(rest);
  // Known options at the end, the last first.
  while (!slashes.empty() && slashes.back() > 0) {
    const std::string opt = Lower(rest.substr(slashes.back() + 1));
    if (!KnownLinkOption(opt)) break;
    out.options.insert(out.options.begin(), opt);
    rest.resize(slashes.back());
    slashes.pop_back();
  }
  if (rest == "/") return "bad option at: " + raw.substr(0, 20);
  if (slashes.size() == 1 && IsOptionWord(rest)) {
    out.options.insert(out.options.begin(), Lower(rest.substr(1)));
    return {};
  }
  out.name = Slashes(Unquoted(rest));
  return {};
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
  // Fields at ',' or at a line end not after '+', up to ';'.
  std::vector<std::string> fields(1);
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
  // The words of each field: its names, and the options taken out.
  bool mapOption = false;
  std::vector<std::vector<std::string>> names;
  for (const std::string& field : fields) {
    names.emplace_back();
    for (const std::string& raw : Words(field)) {
      Word w;
      const std::string e = ReadWord(raw, w);
      if (!e.empty()) return e;
      for (const std::string& opt : w.options) {
        if (opt == "li" || opt == "linenumbers" || opt == "co" || opt == "codeview")
          out.debug = true;
        else if (opt == "map" || opt == "m")
          mapOption = true;
        // Other options of the command (/noi and the like) change nothing here.
      }
      if (!w.name.empty()) names.back().push_back(w.name);
    }
  }
  if (names.size() > 4) {
    // Trailing empty fields of a last line end are no fields.
    while (names.size() > 4 && names.back().empty()) names.pop_back();
    if (names.size() > 4) return "too many fields";
  }
  names.resize(4);
  for (const std::string& o : names[0]) {
    BindrRequest::Input in;
    in.name = HasExtension(o) ? o : o + ".obj";
    in.object = true;
    out.inputs.push_back(in);
  }
  if (out.inputs.empty()) return text::kNoObjectFile;
  if (names[1].size() > 1) return "more than one output name";
  if (!names[1].empty()) out.output = names[1][0];
  if (names[2].size() > 1) return "more than one map name";
  if (!names[2].empty()) {
    const std::string& map = names[2][0];
    out.mapName = HasExtension(map) ? map : map + ".MAP";
  }
  out.map = mapOption || !names[2].empty();
  for (const std::string& l : names[3]) {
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

std::string ParseMasmCommand(const std::vector<std::string>& args, std::string& source,
                             std::string& object) {
  std::string fields;
  for (const std::string& a : args) {
    // /mx and the like (tas86 keeps case anyway); a path such as
    // "/home/me/m.asm,m.obj;" is a field.
    if (IsOptionWord(a) && !NamesAFile(a)) continue;
    fields += a;
  }
  // Fields at ',' up to ';', a name in double quotes keeping both.
  const size_t semi = FindUnquoted(fields, ";");
  if (semi != std::string::npos) fields.resize(semi);
  const size_t comma = FindUnquoted(fields, ",");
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
  if (!r.started) {
    err << "masm: can't run tas86: " << std::strerror(r.error) << "\n";
    return 1;
  }
  return r.exitCode;
}

}  // namespace outside
