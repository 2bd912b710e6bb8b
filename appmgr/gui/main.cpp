// appmgr: the applications manager. One instance a user; the files named on
// the command line are added (connecting first) at the first paint.
#include "appmgr/core/settings.h"
#include "appmgr/gui/forms.h"
#include "appmgr/texts.h"
#include "platform/base/qtprompts.h"
#include "platform/base/singleinstance.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// With KIT_PROMPT_LOG set, each box's caption and text also go to standard
// error as it is shown: a run driven from outside reads them there.
class LoggedPrompts : public Prompts {
 public:
  explicit LoggedPrompts(std::unique_ptr<Prompts> shown) : shown_(std::move(shown)) {}
  PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                    PromptButtons buttons) override {
    std::fprintf(stderr, "box: %s: %s\n", caption.c_str(), OneLine(text).c_str());
    std::fflush(stderr);
    return shown_->Show(kind, caption, text, buttons);
  }

 private:
  std::unique_ptr<Prompts> shown_;
};

std::unique_ptr<Prompts> ProgramPrompts() {
  const char* log = std::getenv("KIT_PROMPT_LOG");
  if (log && *log && std::string(log) != "0") return std::make_unique<LoggedPrompts>(MakePrompts());
  return MakePrompts();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* title = appmgr::text::kTitle;
  SingleInstanceGuard guard(std::string(title) + " appmgr");
  if (!guard.acquired()) {
    MakePrompts()->Show(PromptKind::kError, title, std::string(title) + " is already running!",
                        PromptButtons::kOk);
    return 1;
  }
  QApplication::setApplicationName(title);
  QtSettingsStore store(appmgr::kSettingsKey);
  appmgr::TForm1 form(store, ProgramPrompts());
  form.show();
  const QStringList args = QApplication::arguments().mid(1);
  QTimer::singleShot(0, &form, [&form, args] { form.TakeCommandLine(args); });
  const int status = app.exec();
  return status != 0 ? status : form.exitStatus();
}
