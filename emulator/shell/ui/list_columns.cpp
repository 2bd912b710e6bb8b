/*
 * Saves and restores the column widths of the project lists, one integer per column. Reading and
 * writing go through the same table of prefixes and views, so their keys match: column 0 of the
 * symbol list is SYMLVWIDTH0.
 */
#include "ui/list_columns.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/base/inifile.h"

namespace {

constexpr const char* kSection = "GENERAL";

struct ListKeys {
  const char* prefix;
  QTreeWidget* ProjectLists::*view;
};
constexpr ListKeys kLists[] = {{"SYMLVWIDTH", &ProjectLists::symbols},
                               {"BPLVWIDTH", &ProjectLists::breaks},
                               {"WATCHLVWIDTH", &ProjectLists::watches}};

}  // namespace

void ReadColumnWidths(const IniFile& ini, const std::string& prefix, QTreeWidget* view) {
  if (!view) return;
  for (int n = 0; n < view->columnCount(); ++n) {
    // A missing key gives -1, and a width of zero or less leaves the column unchanged.
    const int32_t width = ini.ReadInteger(kSection, prefix + std::to_string(n), -1);
    if (width > 0) view->header()->resizeSection(n, width);
  }
}

// A hidden column has section size 0, which is written but skipped on reading.
void WriteColumnWidths(IniFile& ini, const std::string& prefix, const QTreeWidget* view) {
  if (!view) return;
  for (int n = 0; n < view->columnCount(); ++n)
    ini.WriteInteger(kSection, prefix + std::to_string(n), view->header()->sectionSize(n));
}

void ReadListColumnWidths(const IniFile& ini, const ProjectLists& lists) {
  for (const ListKeys& list : kLists) ReadColumnWidths(ini, list.prefix, lists.*list.view);
}

void WriteListColumnWidths(IniFile& ini, const ProjectLists& lists) {
  for (const ListKeys& list : kLists) WriteColumnWidths(ini, list.prefix, lists.*list.view);
}
