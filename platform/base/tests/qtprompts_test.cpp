/*
 * Opens real Qt message boxes and checks what a user would see and what the caller gets back.
 * Since showing a box blocks, a helper queues a callback first; it runs inside the box's own event
 * loop, copies the visible state into a record and clicks a button. The last test checks which
 * implementation the environment selects.
 */
#include "platform/base/qtprompts.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

namespace {

// QApplication keeps references to argc and argv, so they are static and outlive the call. The
// first call constructs the one application object the process may have, and later calls reuse it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "platform_qt_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

struct Seen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  bool modal = false;
};

// Shows the box, looks at it while it is up and presses `press` (a standard
// button), like a user would.
PromptAnswer ShowAndPress(PromptKind kind, const std::string& caption, const std::string& text,
                          PromptButtons buttons, QMessageBox::StandardButton press, Seen& seen) {
  App();
  // The zero timer fires only once an event loop runs, which is the one Show starts. Capturing
  // locals by reference works because this function does not return before Show does.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      ADD_FAILURE() << "no modal message box";
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.modal = box->windowModality() == Qt::ApplicationModal;
    // Qt marks keyboard mnemonics with '&' in the label; removing them leaves the plain words to
    // compare.
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text().remove('&');
    // Button order varies with platform and style, so labels are compared sorted, and the expected
    // lists are alphabetical, as in "Cancel", "No", "OK".
    seen.buttons.sort();
    // The click closes the box, so everything must be read from it before this point.
    box->button(press)->click();
  });
  QtPrompts prompts;
  return prompts.Show(kind, caption, text, buttons);
}

TEST(QtPrompts, BoxesShowTheirKindAndReturnThePressedButton) {
  using K = PromptKind;
  using B = PromptButtons;
  using A = PromptAnswer;
  struct {
    K kind;
    const char* caption;
    B buttons;
    QMessageBox::StandardButton press;
    A answer;
    QMessageBox::Icon icon;
    QStringList labels;
  } cases[] = {
      {K::kError, "Error", B::kOk, QMessageBox::Ok, A::kOk, QMessageBox::Critical, {"OK"}},
      {K::kWarning, "Warning", B::kOk, QMessageBox::Ok, A::kOk, QMessageBox::Warning, {"OK"}},
      {K::kInformation,
       "Information",
       B::kOk,
       QMessageBox::Ok,
       A::kOk,
       QMessageBox::Information,
       {"OK"}},
      {K::kConfirm,
       "Confirm",
       B::kOkCancel,
       QMessageBox::Cancel,
       A::kCancel,
       QMessageBox::Question,
       {"Cancel", "OK"}},
      {K::kConfirm,
       "Confirm",
       B::kYesNo,
       QMessageBox::No,
       A::kNo,
       QMessageBox::Question,
       {"No", "Yes"}},
      {K::kConfirm,
       "Confirm",
       B::kYesNoCancel,
       QMessageBox::Yes,
       A::kYes,
       QMessageBox::Question,
       {"Cancel", "No", "Yes"}},
      {K::kConfirm,
       "Confirm",
       B::kOkNoCancel,
       QMessageBox::No,
       A::kNo,
       QMessageBox::Question,
       {"Cancel", "No", "OK"}},
      {K::kError, "CORVIUM", B::kOk, QMessageBox::Ok, A::kOk, QMessageBox::Critical, {"OK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " " + AnswerName(c.answer));
    // A new record for each row, because the callback appends to the button list.
    Seen seen;
    EXPECT_EQ(ShowAndPress(c.kind, c.caption, "No Directory setting.\rSET BEFORE\r\nend", c.buttons,
                           c.press, seen),
              c.answer);
    EXPECT_EQ(seen.title, c.caption);
    EXPECT_EQ(seen.text, "No Directory setting.\nSET BEFORE\nend");
    // The icon follows the kind and not the caption: the last row has its own caption but still
    // expects the critical icon.
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.labels);
    EXPECT_TRUE(seen.modal);
  }
}

TEST(QtPrompts, EnvironmentChoosesTheNonInteractiveForm) {
  App();
  {
    ScopedEnv env("KIT_NONINTERACTIVE", "1");
    EXPECT_NE(dynamic_cast<NonInteractivePrompts*>(MakePrompts().get()), nullptr);
  }
  // Clears the variable even if the test run itself was started with it set.
  ScopedEnv env("KIT_NONINTERACTIVE", nullptr);
  EXPECT_NE(dynamic_cast<QtPrompts*>(MakePrompts().get()), nullptr);
}

}  // namespace
