/*
 * Keeps a table of watched expressions on screen and runs two dialogs that supply it: one asks for
 * an expression, its display type and a dump length, the other offers the local variables of the
 * function at a given address. A WatchList holds the rows and the tree mirrors it by position, so
 * ShowRows has to run after the list changes. Add and Edit go through the edit dialog, which tests
 * that the expression evaluates, then through the list's own check, and only then write a row.
 * DebuggerSymbols is a shared global that is handed to the list again before work that may depend
 * on symbols.
 */
#include "ui/watch_forms.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/chrconv.h"
#include "core/shared_state.h"
#include "machine/register_names.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/prompts.h"
#include "ui/debugger_forms.h"
#include "ui/local_shortcuts.h"

namespace {

// Serves both as the menu label and as the key in actions_, so adding and looking up the action
// must use this same constant. The gaps are U+3000, the wide ideographic space, and an ordinary
// space would not match.
constexpr const char* kJumpDumpViewText = "&Jump\u3000Dump\u3000View";
constexpr const char* kDumpCountLabel = "Dump Display Bytes(1-255)";

// Watch texts are PC text; the expressions typed are kept as typed.
QString Shown(const std::string& pc) {
  // QString::fromStdString expects UTF-8, so bytes above 0x7F must be converted first: 0xE9
  // becomes C3 A9 and shows as é.
  return QString::fromStdString(common::Cp1252ToUtf8(pc));
}

}  // namespace

// ---------------------------------------------------------------------------
// TWatchEditDlg

TWatchEditDlg::TWatchEditDlg(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("WatchEditDlg");
  setWindowTitle("Watch Edit");
  setModal(true);
  expression_ = new QComboBox(this);
  expression_->setEditable(true);
  expression_->setInsertPolicy(QComboBox::NoInsert);
  // The history is offered in the drop-down only: an entry completed inline
  // would turn "count" into "count[2]" when that was entered before.
  expression_->setCompleter(nullptr);
  expression_->setMinimumWidth(260);
  auto* group = new QGroupBox("Display Type", this);
  auto* grid = new QGridLayout(group);
  type_ = new QButtonGroup(this);
  // The button id is the display type itself, which lets checkedId() be used as the type without a
  // table. Four buttons go on a row, so type 5 lands in row 1, column 1.
  for (int t = 0; t < kDisplayTypeCount; ++t) {
    auto* b = new QRadioButton(DisplayTypeName(t), group);
    type_->addButton(b, t);
    grid->addWidget(b, t / 4, t % 4);
  }
  countLabel_ = new QLabel(kDumpCountLabel, this);
  count_ = new QLineEdit(this);
  // Only the length is limited here; the number itself is judged by WatchList::Check once the
  // dialog has closed.
  count_->setMaxLength(3);
  count_->setMaximumWidth(60);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(countLabel_);
  countRow->addWidget(count_);
  countRow->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(expression_);
  layout->addWidget(group);
  layout->addLayout(countRow);
  layout->addWidget(buttons);
  // idClicked comes from user clicks and not from setChecked, so SetType can check a button
  // without calling itself again.
  connect(type_, &QButtonGroup::idClicked, this, &TWatchEditDlg::SetType);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (OkBtnClick()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Leaves one button checked from the start, so checkedId() does not return -1.
  SetType(kDtByte);
}

// Every call puts the count back to 8, so a caller with its own count must set it afterwards. The
// field is hidden for types other than dump but still holds text, and Execute returns that text
// for them too.
void TWatchEditDlg::SetType(int type) {
  if (QAbstractButton* b = type_->button(type)) b->setChecked(true);
  count_->setText("8");
  const bool dump = type == kDtDump;
  count_->setVisible(dump);
  countLabel_->setVisible(dump);
}

// Clearing and refilling an editable combo box also changes its edit text, so what was typed is
// saved first and put back last. Signals are blocked so that listeners don't see the states in
// between.
void TWatchEditDlg::ShowHistory() {
  const QString text = expression_->currentText();
  const QSignalBlocker block(expression_);
  expression_->clear();
  for (const std::string& item : history_.Items()) expression_->addItem(Shown(item));
  expression_->setEditText(text);
}

void TWatchEditDlg::LoadHistory(const IniFile& file) {
  history_.LoadHistory(file);
  ShowHistory();
}

// An empty expression closes the dialog without evaluation, and the callers of Execute take it as
// nothing entered. Other text enters the history before it is evaluated, so a rejected expression
// can still be picked from the list and corrected. Characters that Windows-1252 lacks become '?'.
bool TWatchEditDlg::OkBtnClick() {
  const std::string text =
      common::Utf8ToCp1252(expression_->currentText().toStdString(), nullptr, '?');
  if (text.empty()) return true;
  history_.AddHistory(text);
  ShowHistory();
  const OperandResult r = OperandEvaluation(text, DebuggerSymbols, Processor());
  if (!r.ok) {
    prompts_.Error(r.error);
    return false;
  }
  if (r.isValue && type_->checkedId() == kDtString) {
    prompts_.Error(kStringValueText);
    return false;
  }
  return true;
}

// The parameters are read as the starting values and written only after OK, so Cancel leaves them
// untouched.
bool TWatchEditDlg::Execute(std::string& expression, int& type, std::string& dumpBytes) {
  ShowHistory();
  expression_->setEditText(Shown(expression));
  // A type outside the table falls back to byte. This must precede the count below, because
  // SetType resets the count to 8.
  SetType(type >= 0 && type < kDisplayTypeCount ? type : kDtByte);
  if (!dumpBytes.empty()) count_->setText(QString::fromStdString(dumpBytes));
  // RunModal bypasses the OK button, so the check is called here; with exec() the accepted handler
  // has already made it.
  const bool ok = RunModal ? RunModal(*this) && OkBtnClick() : exec() == QDialog::Accepted;
  if (!ok) return false;
  expression = common::Utf8ToCp1252(expression_->currentText().toStdString(), nullptr, '?');
  type = type_->checkedId();
  dumpBytes = count_->text().toStdString();
  return true;
}

// ---------------------------------------------------------------------------
// TWatchForm

TWatchForm::TWatchForm(Prompts& prompts, QWidget* parent)
    : TProjectWindow(kWtWatch, "Watch", parent), prompts_(prompts), list_(Processor()) {
  setObjectName("WatchForm");
  list_.SetSymbols(DebuggerSymbols);
  view_ = new QTreeWidget(this);
  view_->setObjectName("WatchList");
  view_->setColumnCount(4);
  view_->setHeaderLabels({"Reference Method", "Format", "Value", "Dump Bytes"});
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->header()->resizeSection(0, 130);
  view_->header()->resizeSection(1, 70);
  view_->header()->resizeSection(2, 170);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  popup_ = new QMenu(this);
  auto* shortcuts = new LocalShortcuts(this);
  shortcuts->InstallOn(view_);
  // Registers one command under its exact label, ampersand included. Commands without a key get no
  // shortcut and are reached through the menu.
  auto add = [this, shortcuts](const char* text, const QKeySequence& key,
                               std::function<void()> handler) {
    auto* a = new QAction(QString::fromUtf8(text), this);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      shortcuts->Add(a);
    }
    connect(a, &QAction::triggered, this, std::move(handler));
    popup_->addAction(a);
    actions_[text] = a;
  };
  add("&Add", QKeySequence(Qt::CTRL | Qt::Key_F7), [this] { Add1Click(); });
  add("&Delete", QKeySequence(Qt::Key_Delete), [this] { Delete1Click(); });
  add("&Edit", {}, [this] { Edit1Click(); });
  add("E&valuate", QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { Evaluate1Click(); });
  add(kJumpDumpViewText, {}, [this] { JumpDumpViewClick(); });
  // Makes the row under the mouse current before the menu opens, so the commands act on the row
  // that was clicked. A click on the empty area keeps the current row.
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* item = view_->itemAt(at)) view_->setCurrentItem(item);
    PreparePopup()->popup(view_->viewport()->mapToGlobal(at));
  });
  // Keeps the actions' enabled state in step with the selection even when the menu is not opened,
  // since shortcuts trigger the same actions.
  connect(view_, &QTreeWidget::currentItemChanged, this, [this] { PreparePopup(); });
  PreparePopup();
}

TWatchForm::~TWatchForm() = default;

QAction* TWatchForm::Action(const std::string& text) const {
  auto it = actions_.find(text);
  return it == actions_.end() ? nullptr : it->second;
}

// The result is also an index into list_.Rows(), because ShowRows fills the tree in list order; -1
// means no current row.
int TWatchForm::SelectedRow() const {
  QTreeWidgetItem* item = view_->currentItem();
  return item ? view_->indexOfTopLevelItem(item) : -1;
}

QMenu* TWatchForm::PreparePopup() {
  const int row = SelectedRow();
  list_.SetSymbols(DebuggerSymbols);
  Action("&Delete")->setEnabled(row >= 0);
  Action("&Edit")->setEnabled(row >= 0);
  Action(kJumpDumpViewText)->setEnabled(row >= 0 && list_.JumpEnabled(row));
  return popup_;
}

// Reuses the tree items: surplus ones are deleted from the end, missing ones appended, then every
// row is rewritten. With 5 items and 3 rows, items 4 and 3 go. The selection is read first because
// deleting items can move it.
void TWatchForm::ShowRows() {
  const int selected = SelectedRow();
  view_->setUpdatesEnabled(false);
  const auto& rows = list_.Rows();
  while (view_->topLevelItemCount() > static_cast<int>(rows.size()))
    delete view_->takeTopLevelItem(view_->topLevelItemCount() - 1);
  while (view_->topLevelItemCount() < static_cast<int>(rows.size()))
    view_->addTopLevelItem(new QTreeWidgetItem);
  for (size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = view_->topLevelItem(static_cast<int>(i));
    item->setText(0, Shown(rows[i].Method));
    item->setText(1, DisplayTypeName(rows[i].Type));
    item->setText(2, Shown(rows[i].Value));
    item->setText(3, QString::fromStdString(rows[i].DumpBytes));
    item->setData(0, Qt::UserRole, rows[i].Type);
  }
  view_->setUpdatesEnabled(true);
  if (selected >= 0 && selected < view_->topLevelItemCount())
    view_->setCurrentItem(view_->topLevelItem(selected));
  // Needed even if the selection stayed put: the current row's contents may have changed without a
  // currentItemChanged signal.
  PreparePopup();
}

void TWatchForm::RefreshWatchView() {
  list_.SetSymbols(DebuggerSymbols);
  list_.RefreshWatchView();
  ShowRows();
}

void TWatchForm::LoadWatchList(const IniFile& file) {
  list_.SetSymbols(DebuggerSymbols);
  list_.LoadWatchList(file);
  ShowRows();
}

// edited is the row being rewritten, or -1 when adding. A duplicate gives a warning and a bad
// number an error, and both stop the caller before it touches the list.
bool TWatchForm::Checked(const std::string& expression, int type, const std::string& dumpBytes,
                         int edited) {
  switch (list_.Check(expression, type, dumpBytes, edited)) {
    case WatchCheck::kDuplicate:
      prompts_.Warning(std::string(kAlreadyExistingText) + "\n\n" + expression);
      return false;
    case WatchCheck::kIllegalNumber: prompts_.Error(kIllegalNumberText); return false;
    case WatchCheck::kOk: break;
  }
  return true;
}

void TWatchForm::Add1Click(const std::string& expression) {
  TWatchEditDlg* dialog = EditDialog;
  if (!dialog) return;
  std::string text = expression, count;
  int type = kDtByte;
  if (!dialog->Execute(text, type, count) || text.empty()) return;
  list_.SetSymbols(DebuggerSymbols);
  if (!Checked(text, type, count, -1)) return;
  list_.Append(text, type, count);
  ShowRows();
}

// Works on copies of the row's fields, which Execute overwrites on OK, so the stored row stays as
// it was until Rewrite.
void TWatchForm::Edit1Click() {
  const int row = SelectedRow();
  TWatchEditDlg* dialog = EditDialog;
  if (row < 0 || !dialog) return;
  const TWatchRow& old = list_.Rows()[static_cast<size_t>(row)];
  std::string text = old.Method, count = old.DumpBytes;
  int type = old.Type;
  if (!dialog->Execute(text, type, count) || text.empty()) return;
  list_.SetSymbols(DebuggerSymbols);
  if (!Checked(text, type, count, row)) return;
  list_.Rewrite(row, text, type, count);
  ShowRows();
}

void TWatchForm::Delete1Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  list_.Delete(row);
  ShowRows();
  const int count = view_->topLevelItemCount();
  // Selects the row that moved up into the gap, or the new last row. Deleting row 4 of 5 leaves a
  // count of 4, so min(4, 3) selects row 3.
  if (count > 0) view_->setCurrentItem(view_->topLevelItem(std::min(row, count - 1)));
}

void TWatchForm::JumpDumpViewClick() {
  const int row = SelectedRow();
  uint16_t segment = 0, offset = 0;
  list_.SetSymbols(DebuggerSymbols);
  // The test order matters: the row must be valid before the list is asked about it, and
  // JumpTarget fills in the address used below.
  if (row < 0 || !list_.JumpEnabled(row) || !list_.JumpTarget(row, segment, offset)) return;
  if (Views().HasDumpView()) Views().ShowDump(segment, offset);
}

void TWatchForm::AddLocalWatches(const std::vector<std::string>& keys) {
  list_.SetSymbols(DebuggerSymbols);
  // The :: is required, since the member of the same name would otherwise hide the free function.
  // The tree is updated before the warning appears, so rows that were added show even if others
  // were refused.
  const std::string warning = ::AddLocalWatches(list_, keys);
  ShowRows();
  if (!warning.empty()) prompts_.Warning(warning);
}

// ---------------------------------------------------------------------------
// TLocalVarDlg

TLocalVarDlg::TLocalVarDlg(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
  setObjectName("LocalVarDlg");
  setWindowTitle("Local Variable");
  setModal(true);
  caption_ = new QLabel(this);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  list_ = new QListWidget(this);
  auto* ok = new QPushButton("Add Watch", this);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  auto* all = new QPushButton("All Check", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption_);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(all, &QPushButton::clicked, this, &TLocalVarDlg::AllCheckClick);
  connect(list_, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  resize(260, 240);
}

void TLocalVarDlg::AllCheckClick() {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
}

// Answers false while the program runs, when CursorAddress is unset, or when that window has no
// cursor address; only then are the symbols consulted.
bool TLocalVarDlg::LocalVarJudge(int view) {
  if (IsRunning) return false;
  uint16_t segment = 0, offset = 0;
  const bool cursor = CursorAddress && CursorAddress(view, segment, offset);
  return cursor && ::LocalVarJudge(DebuggerSymbols, segment, offset);
}

// Does nothing without symbols or an enclosing function, and opens no dialog when the function has
// no variables to list. The dialog object is reused, so its list is filled for each call and
// emptied at the end.
void TLocalVarDlg::LocalVarToWatch(uint16_t segment, uint16_t offset) {
  if (!DebuggerSymbols) return;
  std::string function;
  const std::vector<std::string> keys = LocalVarList(*DebuggerSymbols, segment, offset, function);
  if (function.empty()) return;
  if (!keys.empty()) {
    caption_->setText(QString::fromStdString(function));
    for (const std::string& key : keys) {
      auto* item = new QListWidgetItem(QString::fromStdString(key), list_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Setting a state is what makes the check box appear; the user-checkable flag alone does not
      // draw one.
      item->setCheckState(Qt::Unchecked);
    }
    const bool ok = RunModal ? RunModal(*this) : exec() == QDialog::Accepted;
    std::vector<std::string> checked;
    // The names are copied out while the items still exist, as the list is cleared below.
    for (int i = 0; i < list_->count(); ++i)
      if (list_->item(i)->checkState() == Qt::Checked)
        checked.push_back(list_->item(i)->text().toStdString());
    if (ok && !checked.empty() && AddWatches) AddWatches(checked);
  }
  list_->clear();
}
