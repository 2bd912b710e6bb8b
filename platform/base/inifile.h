// Private-profile (ini) files with the semantics Windows programs rely on:
// section and key names match case-insensitively and the first occurrence
// wins; keys and values are trimmed and one pair of surrounding quotes is
// dropped; a missing key gives the caller's default, a present empty key gives
// ""; ';' lines are comments, kept (with blank lines) when the file is
// rewritten; a new key goes after the last key of its section, a new section at
// the end of the file. CRLF and LF are read; the file's own line end is kept
// (CRLF for a new file). A missing file reads as empty. The model is held in
// memory and saved atomically by UpdateFile() (temporary file + rename); a file
// that exists but cannot be read is never replaced. A written value keeps only
// its first line (the format has no way to hold a line break).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IniFile {
 public:
  explicit IniFile(std::string path);
  ~IniFile();  // does not save: call UpdateFile()

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal, "$" or "0x" hexadecimal, optional sign, 32-bit; the default on anything else.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1"/"0"

  std::vector<std::string> ReadSection(const std::string& section) const;  // key names in order
  std::vector<std::string> ReadSections() const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);
  bool SectionExists(const std::string& section) const;  // true only when it has a key
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Writes the file atomically when it changed. False (and errno set) on failure;
  // the old file is then left as it was.
  bool UpdateFile();
  bool Modified() const { return modified_; }

 private:
  // One line of the file, without its line end. Lines that are neither a
  // section header nor a key (comments, blank lines, text without '=') are
  // kept as they stand.
  struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string text;   // written back as it stands
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, quotes still on
  };
  struct Span {  // a section's lines: [header, end)
    size_t header, end;
  };

  bool FindSection(const std::string& section, Span& span) const;
  const Line* FindKey(const std::string& section, const std::string& key) const;

  std::string path_;
  std::vector<Line> lines_;
  std::string bom_;    // a UTF-8 byte order mark the file started with
  int loadError_ = 0;  // errno of a file that exists but could not be read
  bool crlf_ = true;
  bool modified_ = false;
};
