// The message boxes of the programs: application-modal QMessageBoxes with the
// icon of their kind (critical, warning, information, question).
#pragma once
#include "platform/base/prompts.h"

#include <memory>

class QWidget;

class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                    PromptButtons buttons) override;

 private:
  QWidget* parent_;
};

// What a program uses: NonInteractivePrompts when KIT_NONINTERACTIVE asks for
// it, else QtPrompts.
std::unique_ptr<Prompts> MakePrompts(QWidget* parent = nullptr);
