// Per-user program settings, where the Windows programs used the registry
// key "Software\<maker>\<program>": an ini-like store of sections (subkeys)
// holding named text values; integers are kept as decimal text. Programs use
// QtSettingsStore, tests MemorySettingsStore.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSettings;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual std::string ReadString(const std::string& section, const std::string& name,
                                 const std::string& def) const = 0;
  virtual void WriteString(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
  virtual std::vector<std::string> ReadSection(const std::string& section) const = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& name) = 0;
  // Writes pending changes to their storage; false when that failed.
  virtual bool Flush() = 0;

  // Decimal, "$" or "0x" text as IniFile reads it; the default otherwise.
  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& name, int32_t value);
  bool ReadBool(const std::string& section, const std::string& name, bool def) const;
  void WriteBool(const std::string& section, const std::string& name, bool value);
};

// "Software\TAVRO\CORVIUM" -> organisation "TAVRO", application "CORVIUM"
// (a leading "Software" is dropped; further levels stay in the application
// name, joined by "/").
void SplitRegistryKey(const std::string& key, std::string& organisation, std::string& application);

// QSettings(organisation, application) in the native format: on Linux
// $XDG_CONFIG_HOME/<organisation>/<application>.conf (~/.config by default).
// A section named "General" is stored as "[%General]" there; it reads back
// the same.
class QtSettingsStore : public SettingsStore {
 public:
  explicit QtSettingsStore(const std::string& registryKey);
  ~QtSettingsStore() override;

  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;
  std::vector<std::string> ReadSection(const std::string& section) const override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& name) override;
  bool Flush() override;
  std::string FileName() const;

 private:
  std::unique_ptr<QSettings> settings_;
};

// In memory, for tests. Like QSettings on Linux, names are case-sensitive
// and a section lists its names in sorted order.
class MemorySettingsStore : public SettingsStore {
 public:
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;
  std::vector<std::string> ReadSection(const std::string& section) const override;
  void EraseSection(const std::string& section) override { sections_.erase(section); }
  void DeleteKey(const std::string& section, const std::string& name) override;
  bool Flush() override { return true; }

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};
