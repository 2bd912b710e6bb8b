// The main window's memory commands (Memory Import and Export, Copy, Paste,
// Paste To File and the Edit menu's rules), the Add-in menu and the trace
// log's menu item, over memcmd.h, addin_cmd.h and tracelog.h.
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QTime>
#include <cstdio>

#include "core/addin_cmd.h"
#include "core/codepage.h"
#include "core/memcmd.h"
#include "emulator/texts.h"
#include "io/settings.h"
#include "machine/memif_memory.h"
#include "ui/addin_dialog.h"
#include "ui/dumpview.h"
#include "ui/mainform.h"

namespace {

// FilterExtension looks for the "(*." in this text, so a filter written in another form would give
// saved files no default extension.
constexpr const char* kBinaryFilter = "Binary File(*.bin)";

TDumpView* Dump(const TMainForm& form) {
  return qobject_cast<TDumpView*>(form.Windows().DumpView);
}

// The extension of a filter's first pattern: "bin" for "Binary File(*.bin)".
std::string FilterExtension(const std::string& filter) {
  // For "Binary File(*.bin)" the "(*." is found at 11, the extension starts at 14 and the ")" is
  // at 17, so 17 - 11 - 3 = 3 characters, "bin", are taken. A filter without "(*." gives an empty
  // extension.
  const size_t star = filter.find("(*.");
  if (star == std::string::npos) return {};
  // Stops at ";" as well, so a filter with several patterns yields the first one. With no closing
  // character the rest of the text is taken.
  const size_t end = filter.find_first_of(");", star + 3);
  return filter.substr(star + 3, end == std::string::npos ? std::string::npos : end - star - 3);
}

// The format must hold exactly one conversion for the value. "%.04x" pads to four digits, so 0x1A
// appears as 001a. A longer text is cut to fit the buffer.
std::string Hex4(const char* format, uint16_t v) {
  char buf[80];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

void TMainForm::WireMemoryCommands() {
  Wire("Import1", [this] { Import1Click(); });
  Wire("Export1", [this] { Export1Click(); });
  Wire("CopyItem", [this] { CopyItemClick(); });
  Wire("PasteItem", [this] { PasteItemClick(); });
  Wire("PasteToFile", [this] { PasteToFileClick(); });
  Wire("OpenLogFile1", [this] { OpenLogFile1Click(); });
  Wire("ImportADIFile1", [this] { ImportADIFile1Click(); });
  Wire("BootUpAddin1", [this] { BootUpAddin1Click(); });
  // The edit items are worked out whenever the menu is about to open, since the selection, the
  // active window and the clipboard change without telling this class.
  connect(Control("EditMenu")->menu(), &QMenu::aboutToShow, this, [this] { EditClick(); });
  AskFile = [this](FileAsk kind, const std::string& title, const std::string& filter) {
    const QString t = QString::fromStdString(title), f = QString::fromStdString(filter);
    // Opening can use Qt's static function, but saving needs a dialog object because the default
    // suffix can be set only on one.
    if (kind == FileAsk::kOpen)
      return QFileDialog::getOpenFileName(this, t, QString(), f).toStdString();
    QFileDialog dialog(this, t, QString(), f);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the filter's, so that the
    // file is one the same filter shows.
    dialog.setDefaultSuffix(QString::fromStdString(FilterExtension(filter)));
    // Cancel gives an empty string, as the open branch does; the commands take an empty path as
    // "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  // The open dialog's language is the system's at start-up.
  AddinDialogJapanese();
  // Follows the same convention as AskFile: an empty string stands for cancel.
  AskAddinFile = [this] {
    TOpenAddinDialog dialog(this);
    return ExecDialog(dialog) == QDialog::Accepted ? dialog.SelectedFile() : std::string();
  };
  // The system's short date and a 24-hour time.
  LogDateText = [] {
    const QLocale l = QLocale::system();
    return (l.toString(QDate::currentDate(), QLocale::ShortFormat) + " " +
            QTime::currentTime().toString("HH:mm:ss"))
        .toStdString();
  };
}

// Between chunks the program handles its messages, with the running state
// held: run commands and Close Project wait, and quitting stops the command
// after its chunk (and closes once it returned).
bool TMainForm::PumpMemoryCommand() {
  // Handles the pending events, including clicks that may set AbortRequested, before that flag is
  // read. A false result tells the memory command to stop.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !AbortRequested;
}

void TMainForm::Import1Click() {
  // Also keeps the command from being entered a second time, because PumpMemoryCommand handles
  // events while an import or export is under way.
  if (IsRunning) return;
  const std::string path = AskFile(FileAsk::kOpen, "Open Import Memory File", kBinaryFilter);
  if (path.empty() || !QFileInfo::exists(QString::fromStdString(path))) return;
  // The dump view's segment is the proposed one, or 0 without a dump view.
  const uint16_t current = Dump(*this) ? Dump(*this)->Model().DumpSegment : 0;
  uint16_t segment = current, offset = 0;
  // segment and offset carry the proposed values in and the user's values out. Cancelling leaves
  // before any running state is set, so nothing has to be undone.
  if (!asker_ ||
      !asker_->GetInputHexData(
          {"Import Offset Address", Hex4("Import Address (CurrentSeg=%.04x)", current), ""},
          segment, offset, false, false, true, corvium::text::kIllegalAddress))
    return;
  // Set before the first chunk, since the callback already lets events in. Clearing AbortRequested
  // keeps an earlier stop request from ending this import at once.
  IsRunning = 1;
  AbortRequested = 0;
  DisableButtons();
  const MemoryFileResult r = ImportMemoryFile(MachineDebugMemory(), path, segment, offset,
                                              [this] { return PumpMemoryCommand(); });
  // The running state ends before the windows are refreshed and before a message box is shown.
  IsRunning = 0;
  EnableButtons();
  RefreshAllWindows();
  // Results other than these two end without a message.
  if (r == MemoryFileResult::kDone) prompts_->Information("Import Complete.");
  if (r == MemoryFileResult::kFailOpen)
    prompts_->Error(corvium::text::kFailOpenFile + FileNameOnly(path));
  // Comes last, after the messages, so that whatever had to wait for the command proceeds when the
  // command has nothing left to do.
  RunFinished();
}

void TMainForm::Export1Click() {
  if (IsRunning) return;
  const std::string path = AskFile(FileAsk::kSave, "Create Export Memory File", kBinaryFilter);
  // The questions for file, address and size all come before IsRunning is set, so each early
  // return leaves the state untouched.
  if (path.empty() || !asker_) return;
  const uint16_t current = Dump(*this) ? Dump(*this)->Model().DumpSegment : 0;
  uint16_t segment = current, offset = 0;
  if (!asker_->GetInputHexData(
          {"Export Offset Address", Hex4("Export Address (CurrentSeg=%.04x)", current), ""},
          segment, offset, false, false, true, corvium::text::kIllegalAddress))
    return;
  uint32_t size = 0;
  if (!asker_->GetInputHex({"Export Size", "Export Size(HEX)", ""}, size, false,
                           corvium::text::kIllegalParameter))
    return;
  IsRunning = 1;
  AbortRequested = 0;
  DisableButtons();
  const MemoryFileResult r = ExportMemoryFile(MachineDebugMemory(), path, segment, offset, size,
                                              [this] { return PumpMemoryCommand(); });
  IsRunning = 0;
  EnableButtons();
  // An export with nothing to do skips the refresh and also shows no message.
  if (r != MemoryFileResult::kNothingToDo) RefreshAllWindows();
  if (r == MemoryFileResult::kDone) prompts_->Information("Export Complete.");
  if (r == MemoryFileResult::kFailCreate)
    prompts_->Error(corvium::text::kFailCreateFile + FileNameOnly(path));
  RunFinished();
}

void TMainForm::CopyItemClick() {
  TDumpView* d = Dump(*this);
  // A negative start or end means no selection, and the clipboard then keeps its contents.
  if (!d || d->Model().SelStart < 0 || d->Model().SelEnd < 0) return;
  const DumpModel& m = d->Model();
  const std::vector<uint8_t> block =
      EncodeMemoryClip(CopyMemory(MachineDebugMemory(), m.DumpSegment, m.SelStart, m.SelEnd));
  // The clipboard takes ownership of this object, so it is not deleted here. QByteArray copies the
  // bytes, which lets the local block go at the end of the method.
  auto* mime = new QMimeData;
  mime->setData(kMemoryClipMime, QByteArray(reinterpret_cast<const char*>(block.data()),
                                            static_cast<qsizetype>(block.size())));
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TMainForm::PasteItemClick() {
  TDumpView* d = Dump(*this);
  if (!d) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return;
  std::vector<uint8_t> bytes;
  // The program's own format is tried first because it holds the exact bytes; text is a fallback
  // that has to be interpreted.
  if (mime->hasFormat(kMemoryClipMime)) {
    const QByteArray block = mime->data(kMemoryClipMime);
    bytes = DecodeMemoryClip(
        {reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())});
  } else if (mime->hasText()) {
    // Clipboard text arrives as Unicode and is converted to the program's code page before it is
    // turned into bytes.
    bytes = TextPasteBytes(codepage::FromUtf8(mime->text().toStdString()));
  } else {
    return;
  }
  // Writing starts at the edit position in the segment shown by the dump view, not at the start of
  // a selection.
  PasteMemory(MachineDebugMemory(), d->Model().DumpSegment, d->Model().EditOffset, bytes);
  RefreshAllWindows();
}

void TMainForm::PasteToFileClick() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime || !mime->hasFormat(kMemoryClipMime)) return;
  const QByteArray block = mime->data(kMemoryClipMime);
  // Decoded before the file dialog opens, so a clipboard that changes while the dialog is up does
  // not alter what is written.
  const std::vector<uint8_t> bytes = DecodeMemoryClip(
      {reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())});
  const std::string path = AskFile(FileAsk::kSave, "Set creating paste-file", kBinaryFilter);
  if (path.empty()) return;
  if (!WritePasteFile(path, bytes)) prompts_->Error("Fail Paste File");
}

void TMainForm::EditClick() {
  QMdiSubWindow* active = mdi_->activeSubWindow();
  TDumpView* d = Dump(*this);
  // Having a dump view is not enough: it must be the widget of the active child window.
  const bool dumpActive = d && active && active->widget() == d;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // Without a dump view the selection is passed as -1, the value that also stands for no
  // selection.
  const EditMenuState s =
      EditMenuRules(dumpActive, mime && mime->hasText(), mime && mime->hasFormat(kMemoryClipMime),
                    d ? d->Model().SelStart : -1, d ? d->Model().SelEnd : -1);
  Control("CopyItem")->setEnabled(s.copy);
  Control("PasteItem")->setEnabled(s.paste);
  Control("PasteToFile")->setEnabled(s.pasteToFile);
}

// ---------------------------------------------------------------------------
// Add-in

void TMainForm::ImportADIFile1Click() {
  const auto segment = ParseAddinSegment(MachineSettings.AddinSeg);
  // A bad segment setting is reported before the user is asked for a file.
  if (!segment) return prompts_->Error(kIllegalAddinSegmentImport);
  const std::string path = AskAddinFile();
  if (path.empty()) return;
  // One read gives the check and the bytes that are loaded, so the file
  // cannot change between the two.
  const common::LoadableAddinFile file = common::ReadLoadableAddin(path);
  if (file.status != common::LoadableAddinStatus::kOk) return prompts_->Error(kIllegalAddinFile);
  // Reached only with a valid segment and a file that passed the check, so a refused add-in leaves
  // memory as it was.
  LoadAddinBody(MachineDebugMemory(), *segment, file.body);
  prompts_->Information(kAddinLoaded);
}

void TMainForm::BootUpAddin1Click() {
  if (IsRunning) return;
  if (prompts_->Confirm(kAddinBootQuestion, PromptButtons::kOkCancel) != PromptAnswer::kOk)
    return prompts_->Information(kAddinBootCanceled);
  const auto segment = ParseAddinSegment(MachineSettings.AddinSeg);
  if (!segment) return prompts_->Error(kIllegalAddinSegmentBoot);
  // The boot registers are set before the run is queued, so the queued run starts from them. Both
  // the question and the segment check come earlier, which leaves the registers alone on a
  // refusal.
  SetAddinBootRegisters(*segment);
  Queue([this] { Run1Click(RunMode::kPlain); });
}

// ---------------------------------------------------------------------------
// Trace log

void TMainForm::OpenLogFile1Click() {
  // One menu item serves for opening and closing: with an open log it offers to close it, and
  // cancelling that question keeps the log going.
  if (traceLog_.IsOpen()) {
    if (prompts_->Confirm(kCloseLogQuestion, PromptButtons::kOkCancel) == PromptAnswer::kOk)
      CloseTraceLog();
    return;
  }
  const std::string path = AskFile(FileAsk::kSave, kLogDialogTitle, kLogFilter);
  if (path.empty()) return;
  if (!traceLog_.Open(path, ProjectSettings.ProjectName, LogDateText()))
    return prompts_->Error(kFailCreateLogText);
  // The caption is derived from the log object, so it is set after Open has succeeded.
  Control("OpenLogFile1")->setText(QString::fromStdString(LogMenuCaption(traceLog_)));
}

// Puts the menu caption back together with the close, so code that ends the log should come
// through here to keep the two in step.
void TMainForm::CloseTraceLog() {
  traceLog_.Close();
  Control("OpenLogFile1")->setText(corvium::text::kOpenLogFile);
}
