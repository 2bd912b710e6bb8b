// Message boxes. Programs show them through this interface: the Qt boxes in
// the programs (platform_qt), a scripted fake in tests, and a non-interactive
// form for whole-program runs without a user (KIT_NONINTERACTIVE set), which
// writes each text to standard error and takes the box's default button.
#pragma once
#include <deque>
#include <string>
#include <vector>

enum class PromptKind { kError, kWarning, kInformation, kConfirm };
enum class PromptButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kOkNoCancel };
enum class PromptAnswer { kOk, kCancel, kYes, kNo };

// "Error", "Warning", "Information", "Confirm".
const char* DefaultCaption(PromptKind kind);
// The buttons in the order they are shown, the default one first.
std::vector<PromptAnswer> ButtonsOf(PromptButtons buttons);
const char* AnswerName(PromptAnswer answer);  // "OK", "Cancel", "Yes", "No"
// Texts written for Windows break lines with "\r" or "\r\n"; this gives "\n".
std::string UnixLineBreaks(const std::string& text);
// The text on one line, for a log or a console: each line break a space.
std::string OneLine(const std::string& text);

class Prompts {
 public:
  virtual ~Prompts() = default;

  // Shows one box and returns the button pressed (Ok for a box with OK only).
  virtual PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                            PromptButtons buttons) = 0;

  void Error(const std::string& text) { Box(PromptKind::kError, text); }
  void Warning(const std::string& text) { Box(PromptKind::kWarning, text); }
  void Information(const std::string& text) { Box(PromptKind::kInformation, text); }
  PromptAnswer Confirm(const std::string& text, PromptButtons buttons) {
    return Show(PromptKind::kConfirm, DefaultCaption(PromptKind::kConfirm), text, buttons);
  }

 private:
  void Box(PromptKind kind, const std::string& text) {
    Show(kind, DefaultCaption(kind), text, PromptButtons::kOk);
  }
};

// True when KIT_NONINTERACTIVE is set to anything but "" or "0".
bool NonInteractiveRequested();

// Writes "Caption: text" (and for a choice, the buttons and the answer) to
// standard error and answers with the default button.
class NonInteractivePrompts : public Prompts {
 public:
  PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                    PromptButtons buttons) override;
};

// For tests: records every box and answers the boxes that offer a choice from
// a script; with the script used up it takes the default button. A scripted answer the box does not
// offer is a fault of the code under test and throws std::logic_error.
class ScriptedPrompts : public Prompts {
 public:
  struct Shown {
    PromptKind kind;
    std::string caption;
    std::string text;
    PromptButtons buttons;
    PromptAnswer answer;
  };

  explicit ScriptedPrompts(std::deque<PromptAnswer> answers = {}) : answers_(std::move(answers)) {}
  void Answer(PromptAnswer a) { answers_.push_back(a); }

  PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                    PromptButtons buttons) override;

  const std::vector<Shown>& shown() const { return shown_; }
  std::vector<std::string> texts() const;  // the texts in order, for short assertions
  size_t unusedAnswers() const { return answers_.size(); }

 private:
  std::deque<PromptAnswer> answers_;
  std::vector<Shown> shown_;
};
