// appmgr: the applications manager. One instance a user; the files named on
// the command line are added (connecting first) at the first paint.
#include "appmgr/core/settings.h"
#include "appmgr/gui/forms.h"
#include "platform/base/qtprompts.h"
#include "platform/base/singleinstance.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* title = "DU Vuvezoviroru Devuduv";
  SingleInstanceGuard guard(std::string(title) + " appmgr");
  if (!guard.acquired()) {
    MakePrompts()->Show(PromptKind::Error, title, std::string(title) + " is already running!",
                        PromptButtons::Ok);
    return 1;
  }
  QApplication::setApplicationName(title);
  QtSettingsStore store(appmgr::kSettingsKey);
  appmgr::TForm1 form(store, MakePrompts());
  form.show();
  const QStringList args = QApplication::arguments().mid(1);
  QTimer::singleShot(0, &form, [&form, args] { form.TakeCommandLine(args); });
  return app.exec();
}
