// The message boxes of a run without a window: on standard output, one line
// each, after the kind of box.
#pragma once
#include <cstdio>
#include <string>

#include "platform/base/prompts.h"

struct PrintedPrompts : Prompts {
  PromptAnswer Show(PromptKind kind, const std::string&, const std::string& text,
                    PromptButtons) override {
    std::printf("corvium: %s: %s\n",
                kind == PromptKind::kInformation ? "information"
                : kind == PromptKind::kError     ? "error"
                                                 : "stop",
                OneLine(text).c_str());
    return PromptAnswer::kOk;
  }
};
