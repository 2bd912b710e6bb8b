/*
 * Typed settings kept as strings, over either QSettings or an in-memory map. The integer and
 * boolean methods go through ReadString and WriteString, so both stores share one text form for
 * them. QtSettingsStore turns a registry-style key into the organisation and application that
 * QSettings wants, and addresses each value as "section/name". MemorySettingsStore holds the same
 * two levels as nested maps.
 */
#include "platform/base/settingsstore.h"

#include "platform/base/intparse.h"

#include <QSettings>
#include <QString>

int32_t SettingsStore::ReadInteger(const std::string& section, const std::string& name,
                                   int32_t def) const {
  // Text that ParseInt32 cannot turn into a value gives def, so a damaged entry reads like an
  // unset one and raises no error.
  return ParseInt32(ReadString(section, name, "")).value_or(def);
}

void SettingsStore::WriteInteger(const std::string& section, const std::string& name,
                                 int32_t value) {
  WriteString(section, name, std::to_string(value));
}

bool SettingsStore::ReadBool(const std::string& section, const std::string& name, bool def) const {
  // The default travels as 1 or 0 through the integer reader. Any non-zero number counts as true,
  // so a stored "2" reads as true.
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void SettingsStore::WriteBool(const std::string& section, const std::string& name, bool value) {
  WriteString(section, name, value ? "1" : "0");
}

// Splits at backslashes, drops a leading "Software" in any letter case, takes the next part as the
// organisation and joins the rest with "/". For example, "Software\Acme\Tool\Main" gives "Acme"
// and "Tool/Main". A key with too few parts leaves the corresponding result empty.
void SplitRegistryKey(const std::string& key, std::string& organisation, std::string& application) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string::npos) end = key.size();
    // Empty parts are dropped, so a leading, trailing or doubled backslash does not shift the
    // organisation and application.
    if (end > pos) parts.push_back(key.substr(pos, end - pos));
    // Moving past the separator also ends the loop: after the last part end is key.size(), and pos
    // becomes one more than that.
    pos = end + 1;
  }
  size_t first = 0;
  if (!parts.empty() &&
      QString::fromStdString(parts[0]).compare("Software", Qt::CaseInsensitive) == 0)
    first = 1;
  organisation = first < parts.size() ? parts[first] : "";
  application.clear();
  for (size_t i = first + 1; i < parts.size(); ++i)
    application += (application.empty() ? "" : "/") + parts[i];
}

namespace {

QString KeyOf(const std::string& section, const std::string& name) {
  // An empty section puts the name at the top level; prefixing it anyway would give "/name".
  return QString::fromStdString(section.empty() ? name : section + "/" + name);
}

}  // namespace

QtSettingsStore::QtSettingsStore(const std::string& registryKey) {
  std::string organisation, application;
  SplitRegistryKey(registryKey, organisation, application);
  settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                          QString::fromStdString(organisation),
                                          QString::fromStdString(application));
}

QtSettingsStore::~QtSettingsStore() = default;

std::string QtSettingsStore::ReadString(const std::string& section, const std::string& name,
                                        const std::string& def) const {
  // Only a key that is absent falls back to def; a stored empty string is returned as it is.
  QVariant v = settings_->value(KeyOf(section, name));
  return v.isValid() ? v.toString().toStdString() : def;
}

void QtSettingsStore::WriteString(const std::string& section, const std::string& name,
                                  const std::string& value) {
  settings_->setValue(KeyOf(section, name), QString::fromStdString(value));
}

std::vector<std::string> QtSettingsStore::ReadSection(const std::string& section) const {
  // The group is state inside settings_ and prefixes every later key, so endGroup must run before
  // this returns. childKeys lists only the keys directly in the group, not those of nested groups.
  settings_->beginGroup(QString::fromStdString(section));
  const QStringList keys = settings_->childKeys();
  settings_->endGroup();
  std::vector<std::string> out;
  for (const QString& k : keys) out.push_back(k.toStdString());
  return out;
}

void QtSettingsStore::EraseSection(const std::string& section) {
  if (section.empty()) {  // remove("") would erase every section
    // ReadSection returns a separate list, so removing keys does not disturb the loop. Only
    // top-level keys go; named sections stay.
    for (const std::string& k : ReadSection("")) settings_->remove(QString::fromStdString(k));
    return;
  }
  // QSettings removes a key together with everything below it, so sections nested under this one,
  // such as "section/sub", go too.
  settings_->remove(QString::fromStdString(section));
}

void QtSettingsStore::DeleteKey(const std::string& section, const std::string& name) {
  settings_->remove(KeyOf(section, name));
}

bool QtSettingsStore::Flush() {
  // QSettings may hold writes back; sync pushes them out and also picks up changes made by other
  // processes. The status is read afterwards so that it covers this write.
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

std::string QtSettingsStore::FileName() const {
  return settings_->fileName().toStdString();
}

std::string MemorySettingsStore::ReadString(const std::string& section, const std::string& name,
                                            const std::string& def) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return def;
  auto v = s->second.find(name);
  return v == s->second.end() ? def : v->second;
}

void MemorySettingsStore::WriteString(const std::string& section, const std::string& name,
                                      const std::string& value) {
  // Creates the section on its first write and replaces any earlier value.
  sections_[section][name] = value;
}

std::vector<std::string> MemorySettingsStore::ReadSection(const std::string& section) const {
  std::vector<std::string> out;
  auto s = sections_.find(section);
  if (s != sections_.end())
    for (const auto& [name, value] : s->second) out.push_back(name);
  return out;
}

void MemorySettingsStore::DeleteKey(const std::string& section, const std::string& name) {
  auto s = sections_.find(section);
  if (s == sections_.end()) return;
  s->second.erase(name);
  // A section goes with its last key, so deletions leave no empty entry behind. The iterator s is
  // invalid after this and must not be used again.
  if (s->second.empty()) sections_.erase(s);
}
