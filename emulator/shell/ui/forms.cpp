#include "ui/forms.h"

#include <QCloseEvent>

#include "machine/register_names.h"
#include "machine/shell_debugger.h"
#include "ui/inputhex.h"
#include "ui/mainform.h"
#include "ui/memconfig_dialog.h"
#include "ui/source_form.h"
#include "ui/views.h"
#include "ui/watch_forms.h"

namespace {

// Symbol names in the address dialogs: those of the loaded map file, while
// the symbol window holds one.
struct LoadedSymbols : SymbolQuery {
  bool GetSymbolAddress(const std::string& name, uint16_t& segment,
                        uint16_t& offset) const override {
    return DebuggerSymbols && DebuggerSymbols->GetSymbolAddress(name, segment, offset);
  }
};
const LoadedSymbols kLoadedSymbols;

}  // namespace

TMainForm* MainForm = nullptr;

QWidget* BPForm = nullptr;
QWidget* SymbolForm = nullptr;
QWidget* WatchForm = nullptr;
QWidget* UnasmView = nullptr;
QWidget* SourceForm = nullptr;
QWidget* DumpView = nullptr;
QWidget* RegisterView = nullptr;
QWidget* StackView = nullptr;
QWidget* EmsBank = nullptr;

TInputHexData* InputHexData = nullptr;
QDialog* MemConfigDialog = nullptr;
QDialog* WatchEditDlg = nullptr;
QDialog* SearchForm = nullptr;
TInputHexDataPhy* InputHexDataPhy = nullptr;
QDialog* LocalVarDlg = nullptr;

TProjectWindow::TProjectWindow(int tag, const QString& caption, QWidget* parent)
    : QWidget(parent), tag_(tag) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
}

void TProjectWindow::closeEvent(QCloseEvent* e) {
  if (released_) {
    e->accept();
    return;
  }
  e->ignore();
  // Inside the MDI area the frame around this widget is what minimises.
  QWidget* frame = parentWidget() ? parentWidget() : this;
  frame->showMinimized();
}

TStartupDialog::TStartupDialog(const char* className, const QString& caption, QWidget* parent)
    : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  setModal(true);
}

void CreateForms() {
  MainForm = new TMainForm();
  InputHexData = new TInputHexData(MainForm->GetPrompts(), RegisterValueByName, MainForm);
  MemConfigDialog = new TMemConfigForm(MainForm->GetPrompts(), MainForm);
  WatchEditDlg = new TWatchEditDlg(MainForm->GetPrompts(), MainForm);
  SearchForm = new TSearchForm(MainForm);
  InputHexDataPhy = new TInputHexDataPhy(MainForm->GetPrompts(), RegisterValueByName, MainForm);
  LocalVarDlg = new TLocalVarDlg(MainForm->GetPrompts(), MainForm);
  InputHexData->Core().SetSymbols(&kLoadedSymbols);
  InputHexDataPhy->Core().SetSymbols(&kLoadedSymbols);
  MainForm->SetAddressAsker(InputHexData);
  // The register edit and the views' Jump ask through the same dialog.
  TheViewCommands().asker = InputHexData;
  TheViewCommands().askerCore = &InputHexData->Core();
}

void DestroyForms() {
  TheViewCommands().asker = nullptr;
  TheViewCommands().askerCore = nullptr;
  delete MainForm;  // owns the dialogs
  MainForm = nullptr;
  InputHexData = nullptr;
  InputHexDataPhy = nullptr;
  MemConfigDialog = WatchEditDlg = SearchForm = LocalVarDlg = nullptr;
}
