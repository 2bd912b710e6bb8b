/*
 * Checks the text helpers and the two prompt implementations that need no window. The scripted
 * form takes its answers from a queue and records each box, so a test can drive a dialogue and
 * then inspect it. The non-interactive form writes the text to standard error and returns a
 * default answer, and an environment variable decides whether that form is requested.
 */
#include "platform/base/prompts.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using A = PromptAnswer;
using B = PromptButtons;

TEST(Prompts, LineBreaks) {
  EXPECT_EQ(UnixLineBreaks("Run HERE Success.\rBreak"), "Run HERE Success.\nBreak");
  // A CR LF pair counts as one break and a lone CR as one, so "c\r\rd" keeps its blank line while
  // "a\r\nb" gains none.
  EXPECT_EQ(UnixLineBreaks("a\r\nb\nc\r\rd\r"), "a\nb\nc\n\nd\n");
  EXPECT_EQ(UnixLineBreaks(""), "");
  EXPECT_EQ(OneLine("Run HERE Success.\rBreak at 1000:0115"),
            "Run HERE Success. Break at 1000:0115");
  // Each break becomes one space, including a trailing one, so the result is not trimmed.
  EXPECT_EQ(OneLine("a\r\nb\nc\r"), "a b c ");
}

TEST(Prompts, ScriptedAnswersAndRecords) {
  // Two answers serve the first two Confirm calls in order; the third finds the queue empty and
  // gets Yes, the default for its buttons.
  ScriptedPrompts p({A::kNo, A::kCancel});
  p.Error("File Not Found : key.ini");  // boxes with OK alone use no answer
  EXPECT_EQ(p.Confirm("Save Current Project OK?", B::kOkNoCancel), A::kNo);
  p.Warning("Fail Setting child Window pos");
  EXPECT_EQ(p.Confirm("Save Current Project OK?", B::kYesNoCancel), A::kCancel);
  p.Information("Done");
  EXPECT_EQ(p.Confirm("Do you want to make new SRAM File?", B::kYesNo), A::kYes);  // script used up
  EXPECT_EQ(p.Show(PromptKind::kError, "CORVIUM", "CORVIUM Already running!", B::kOk), A::kOk);

  // Boxes with OK alone are recorded too, so three messages, three confirmations and the direct
  // Show make seven. The assertion stops the test before the loop could index past the end.
  ASSERT_EQ(p.shown().size(), 7u);
  const char* captions[] = {"Error",       "Confirm", "Warning", "Confirm",
                            "Information", "Confirm", "CORVIUM"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p.shown()[i].caption, captions[i]);
  EXPECT_EQ(p.shown()[0].kind, PromptKind::kError);
  EXPECT_EQ(p.shown()[1].buttons, B::kOkNoCancel);
  EXPECT_EQ(p.shown()[3].answer, A::kCancel);
  EXPECT_EQ(p.texts()[2], "Fail Setting child Window pos");
  EXPECT_EQ(p.unusedAnswers(), 0u);

  // A scripted answer must be one of the buttons on the box: Yes is not among OK, No and Cancel,
  // so the call throws instead of returning an impossible answer.
  ScriptedPrompts wrong({A::kYes});
  EXPECT_THROW(wrong.Confirm("Save Current Project OK?", B::kOkNoCancel), std::logic_error);
}

TEST(Prompts, NonInteractiveWritesTextsAndTakesTheDefault) {
  struct {
    B buttons;
    A answer;
    const char* suffix;
  } cases[] = {
      {B::kOk, A::kOk, ""},
      {B::kOkCancel, A::kOk, " [OK/Cancel] -> OK"},
      {B::kYesNo, A::kYes, " [Yes/No] -> Yes"},
      {B::kYesNoCancel, A::kYes, " [Yes/No/Cancel] -> Yes"},
      {B::kOkNoCancel, A::kOk, " [OK/No/Cancel] -> OK"},
  };
  NonInteractivePrompts p;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.Confirm("Save?\rReally", c.buttons), c.answer);
    // The lone CR reaches the stream as a newline, and the choices are appended only when there is
    // more than one button.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Confirm: Save?\nReally") + c.suffix + "\n");
  }
  testing::internal::CaptureStderr();
  p.Error("Fail Loading Project file.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Fail Loading Project file.\n");
}

TEST(Prompts, NonInteractiveRequestedByEnvironment) {
  struct {
    const char* value;
    bool requested;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    // The guard restores the variable at the end of each pass, so no row sees the value of the one
    // before; nullptr stands for an unset variable.
    ScopedEnv env("KIT_NONINTERACTIVE", c.value);
    EXPECT_EQ(NonInteractiveRequested(), c.requested) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
