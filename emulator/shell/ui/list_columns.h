// Column widths of the symbol, breakpoint and watch lists, kept in a
// project's layout as prefix + column number ("SYMLVWIDTH0", ...).
#pragma once

#include <string>

class IniFile;
class QTreeWidget;

// Reads prefix + n (default -1) for every column n of `view`; only a value
// above 0 becomes the column's width, so 0 and -1 leave the column alone.
void ReadColumnWidths(const IniFile& ini, const std::string& prefix, QTreeWidget* view);
// Writes prefix + n for every column n of `view`, from 0.
void WriteColumnWidths(IniFile& ini, const std::string& prefix, const QTreeWidget* view);

// The three lists of the open project windows, in the layout's order:
// symbols, breakpoints, watches. A list whose window does not exist (null)
// is skipped.
struct ProjectLists {
  QTreeWidget* symbols;
  QTreeWidget* breaks;
  QTreeWidget* watches;
};
void ReadListColumnWidths(const IniFile& ini, const ProjectLists& lists);
void WriteListColumnWidths(IniFile& ini, const ProjectLists& lists);
