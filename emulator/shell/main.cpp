// corvium: the Notebook Mate emulator and debugger. Takes no command-line
// parameters; one copy runs per user.
#include <QApplication>

#include "forms.h"
#include "mainform.h"
#include "memif.h"
#include "platform/base/qtprompts.h"
#include "platform/base/singleinstance.h"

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
  MainForm->ShutdownMachine = [] {
    keyClosePlugin();
    viewClosePlugin();
    MemifShutdown();
  };
  MainForm->show();
  app.exec();
  DestroyForms();
  return 0;
}
