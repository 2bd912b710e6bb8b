#include "linkcmd.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cmdwords.h"

namespace outside {

using namespace cmdwords;

namespace {

constexpr const char* kLinkUsage = "Usage: link [options] objects,output,map,libraries;\n";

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

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  if (out.inputs.empty()) return "no object file";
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

}  // namespace outside
