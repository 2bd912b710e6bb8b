// corvium: the Notebook Mate emulator and debugger. Takes no command-line
// parameters; one copy runs per user.
#include <QApplication>
#include <QFileDialog>

#include "config/memconfig.h"
#include "io/qt/qt_buzzer_sink.h"
#include "machine/machine_startup.h"
#include "memif.h"
#include "platform/base/qtprompts.h"
#include "platform/base/singleinstance.h"
#include "ui/inputhex.h"
#include "ui/mainform.h"

namespace {

// The configuration's folder browser until the directories dialog brings
// its own.
class QtDirectoryChooser : public DirectoryChooser {
 public:
  explicit QtDirectoryChooser(QWidget* parent) : parent_(parent) {}
  std::optional<std::string> BrowseForDirectory(const std::string& title,
                                                const std::string& start) override {
    const QString dir = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title),
                                                          QString::fromStdString(start));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }

 private:
  QWidget* parent_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SingleInstanceGuard guard("corvium");
  if (!guard.acquired()) {
    MakePrompts()->Show(PromptKind::kError, "CORVIUM", "CORVIUM Already running!",
                        PromptButtons::kOk);
    return 1;
  }
  QApplication::setApplicationName("CORVIUM");
  std::unique_ptr<TMainForm> form = CreateForms();
  QtDirectoryChooser chooser(form.get());
  const std::unique_ptr<HexInput> hexInput = MakeAskerHexInput(*form->Dialogs().InputHexData);
  InstallMachineConfig(&form->GetPrompts(), &chooser, hexInput.get());
  // The buzzer plays on the default audio output (silent without one).
  const std::unique_ptr<BuzzerSink> buzzer = CreateBuzzerSink();
  SetBuzzerSink(buzzer.get());
  form->ShutdownMachine = [] {
    keyClosePlugin();
    StopProjectMachine();
  };
  form->show();
  app.exec();
  SetBuzzerSink(nullptr);
  InstallMachineConfig(nullptr, nullptr, nullptr);
  form.reset();  // the main window owns the dialogs
  return 0;
}
