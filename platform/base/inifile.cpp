#include "platform/base/inifile.h"

#include "platform/base/atomicfile.h"
#include "platform/base/intparse.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Blanks and tabs; also a stray carriage return, which is part of a line end
// whichever convention a file uses, never of a name or value.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Windows compares profile names without regard to case (ASCII letters).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    return v.substr(1, v.size() - 2);
  return v;
}

// A line break in a value would end the line early and turn the rest into
// lines of their own (a forged key or section); the format cannot hold one,
// so a value keeps only its first line, which is all a reader would get.
std::string FirstLine(const std::string& v) {
  return v.substr(0, v.find_first_of("\r\n"));
}

// Reads the whole file; 0, or the errno of a file that exists but cannot be read.
int ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      out.clear();
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return 0;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string data;
  loadError_ = ReadFile(path_, data);
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bom_ = data.substr(0, 3);
    data.erase(0, 3);
  }
  size_t firstBreak = data.find('\n');
  if (firstBreak != std::string::npos) crlf_ = firstBreak > 0 && data[firstBreak - 1] == '\r';

  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string_view raw(data.data() + pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line;
    line.text = std::string(raw);
    std::string t = Trim(raw);
    size_t close = t.rfind(']');
    size_t eq = t.find('=');
    if (!t.empty() && t[0] == '[' && close != std::string::npos) {
      line.kind = Line::kSection;
      line.name = Trim(std::string_view(t).substr(1, close - 1));
    } else if (!t.empty() && t[0] != ';' && eq != std::string::npos && eq > 0) {
      line.kind = Line::kKey;
      line.name = Trim(std::string_view(t).substr(0, eq));
      line.value = Trim(std::string_view(t).substr(eq + 1));
    }
    lines_.push_back(std::move(line));
  }
}

IniFile::~IniFile() = default;

bool IniFile::FindSection(const std::string& section, Span& span) const {
  const std::string name = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection || !SameName(lines_[i].name, name)) continue;
    span.header = i;
    span.end = i + 1;
    while (span.end < lines_.size() && lines_[span.end].kind != Line::kSection) ++span.end;
    return true;
  }
  return false;
}

const IniFile::Line* IniFile::FindKey(const std::string& section, const std::string& key) const {
  Span s;
  if (!FindSection(section, s)) return nullptr;
  const std::string name = Trim(key);
  for (size_t i = s.header + 1; i < s.end; ++i)
    if (lines_[i].kind == Line::kKey && SameName(lines_[i].name, name)) return &lines_[i];
  return nullptr;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const Line* line = FindKey(section, key);
  return line ? Unquote(line->value) : def;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
  const Line* line = FindKey(section, key);
  if (!line) return def;
  return ParseInt32(Unquote(line->value)).value_or(def);
}

// As the class library reads it: an integer, true when not 0.
bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Line line;
  line.kind = Line::kKey;
  line.name = Trim(key);
  line.value = Trim(FirstLine(value));
  line.text = line.name + "=" + FirstLine(value);

  Span s;
  if (!FindSection(section, s)) {
    Line header;
    header.kind = Line::kSection;
    header.name = Trim(section);
    header.text = "[" + header.name + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    modified_ = true;
    return;
  }
  size_t insertAt = s.header + 1;
  for (size_t i = s.header + 1; i < s.end; ++i) {
    if (lines_[i].kind != Line::kKey) continue;
    if (SameName(lines_[i].name, line.name)) {
      line.name = lines_[i].name;  // keep the spelling the file uses
      line.text = line.name + "=" + FirstLine(value);
      if (lines_[i].text != line.text) {
        lines_[i] = std::move(line);
        modified_ = true;
      }
      return;
    }
    insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(insertAt), std::move(line));
  modified_ = true;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  Span s;
  if (!FindSection(section, s)) return names;
  for (size_t i = s.header + 1; i < s.end; ++i) {
    if (lines_[i].kind != Line::kKey) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameName(n, lines_[i].name);
    if (!seen) names.push_back(lines_[i].name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Line::kSection) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameName(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Every section of that name goes, with all its lines (comments included).
void IniFile::EraseSection(const std::string& section) {
  Span s;
  while (FindSection(section, s)) {
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(s.header),
                 lines_.begin() + static_cast<ptrdiff_t>(s.end));
    modified_ = true;
  }
}

// Removes every line of the key in the section that readers use, so that a
// duplicate further down does not come to light.
void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Span s;
  if (!FindSection(section, s)) return;
  const std::string name = Trim(key);
  for (size_t i = s.end; i-- > s.header + 1;) {
    if (lines_[i].kind == Line::kKey && SameName(lines_[i].name, name)) {
      lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
      modified_ = true;
    }
  }
}

bool IniFile::SectionExists(const std::string& section) const {
  return !ReadSection(section).empty();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(section, key) != nullptr;
}

bool IniFile::UpdateFile() {
  if (!modified_) return true;
  // A file that exists but could not be read is never replaced: its
  // contents would be lost.
  if (loadError_ != 0) {
    errno = loadError_;
    return false;
  }
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += eol;
  }
  if (!AtomicWriteFile(path_, out)) return false;
  modified_ = false;
  return true;
}
