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
#include "ui/forms.h"
#include "ui/inputhex.h"
#include "ui/mainform.h"

namespace {

// The configuration's folder browser until the directories dialog brings
// its own.
class QtDirectoryChooser : public DirectoryChooser {
 public:
  std::optional<std::string> BrowseForDirectory(const std::string& title,
                                                const std::string& start) override {
    const QString dir = QFileDialog::getExistingDirectory(MainForm, QString::fromStdString(title),
                                                          QString::fromStdString(start));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SingleInstanceGuard guard("corvium");
  if (!guard.acquired()) {
    MakePrompts()->Show(PromptKind::Error, "CORVIUM", "CORVIUM Already running!",
                        PromptButtons::Ok);
    return 1;
  }
  QApplication::setApplicationName("CORVIUM");
  CreateForms();
  QtDirectoryChooser chooser;
  const std::unique_ptr<HexInput> hexInput = MakeAskerHexInput(*InputHexData);
  InstallMachineConfig(&MainForm->GetPrompts(), &chooser, hexInput.get());
  // The buzzer plays on the default audio output (silent without one).
  const std::unique_ptr<BuzzerSink> buzzer = CreateBuzzerSink();
  SetBuzzerSink(buzzer.get());
  MainForm->ShutdownMachine = [] {
    keyClosePlugin();
    StopProjectMachine();
  };
  MainForm->show();
  app.exec();
  SetBuzzerSink(nullptr);
  InstallMachineConfig(nullptr, nullptr, nullptr);
  DestroyForms();
  return 0;
}
