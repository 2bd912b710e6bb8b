#include "ui/list_columns.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/base/inifile.h"
#include "ui/debugger_forms.h"
#include "ui/forms.h"
#include "ui/watch_forms.h"

namespace {

constexpr const char* kSection = "GENERAL";

struct ListKeys {
  const char* prefix;
  QTreeWidget* (*view)();
};

QTreeWidget* SymbolList() {
  auto* form = qobject_cast<TSymbolForm*>(SymbolForm);
  return form ? form->ListView() : nullptr;
}
QTreeWidget* BreakList() {
  auto* form = qobject_cast<TBPForm*>(BPForm);
  return form ? form->ListView() : nullptr;
}
QTreeWidget* WatchList() {
  TWatchForm* form = WatchWindow();
  return form ? form->WatchListView() : nullptr;
}

constexpr ListKeys kLists[] = {
    {"SYMLVWIDTH", SymbolList}, {"BPLVWIDTH", BreakList}, {"WATCHLVWIDTH", WatchList}};

}  // namespace

void ReadColumnWidths(const IniFile& ini, const std::string& prefix, QTreeWidget* view) {
  if (!view) return;
  for (int n = 0; n < view->columnCount(); ++n) {
    const int32_t width = ini.ReadInteger(kSection, prefix + std::to_string(n), -1);
    if (width > 0) view->header()->resizeSection(n, width);
  }
}

void WriteColumnWidths(IniFile& ini, const std::string& prefix, const QTreeWidget* view) {
  if (!view) return;
  for (int n = 0; n < view->columnCount(); ++n)
    ini.WriteInteger(kSection, prefix + std::to_string(n), view->header()->sectionSize(n));
}

void ReadListColumnWidths(const IniFile& ini) {
  for (const ListKeys& list : kLists) ReadColumnWidths(ini, list.prefix, list.view());
}

void WriteListColumnWidths(IniFile& ini) {
  for (const ListKeys& list : kLists) WriteColumnWidths(ini, list.prefix, list.view());
}
