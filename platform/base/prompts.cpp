/*
 * Message boxes for runs without a screen, plus the tables and text helpers shared by every kind
 * of box. ButtonsOf fixes which answers a box offers, and both Show methods here take its first
 * entry as the default. One Show prints the box to standard error and takes that default; the
 * other takes answers from a queue and keeps a record of what was shown.
 */
#include "platform/base/prompts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

const char* DefaultCaption(PromptKind kind) {
  switch (kind) {
    case PromptKind::kError: return "Error";
    case PromptKind::kWarning: return "Warning";
    case PromptKind::kInformation: return "Information";
    case PromptKind::kConfirm: return "Confirm";
  }
  return "";
}

std::vector<PromptAnswer> ButtonsOf(PromptButtons buttons) {
  using A = PromptAnswer;
  switch (buttons) {
    case PromptButtons::kOk: return {A::kOk};
    case PromptButtons::kOkCancel: return {A::kOk, A::kCancel};
    case PromptButtons::kYesNo: return {A::kYes, A::kNo};
    case PromptButtons::kYesNoCancel: return {A::kYes, A::kNo, A::kCancel};
    case PromptButtons::kOkNoCancel: return {A::kOk, A::kNo, A::kCancel};
  }
  return {A::kOk};
}

const char* AnswerName(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::kOk: return "OK";
    case PromptAnswer::kCancel: return "Cancel";
    case PromptAnswer::kYes: return "Yes";
    case PromptAnswer::kNo: return "No";
  }
  return "";
}

std::string UnixLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Text already using "\n" passes through unchanged; only "\r" starts a conversion.
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the "\n" of a "\r\n" pair so it counts as one break: "a\r\n\rb" becomes "a\n\nb",
    // keeping the blank line.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string OneLine(const std::string& text) {
  std::string line = UnixLineBreaks(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

bool NonInteractiveRequested() {
  const char* v = std::getenv("KIT_NONINTERACTIVE");
  return v && *v && std::string(v) != "0";
}

PromptAnswer NonInteractivePrompts::Show(PromptKind kind, const std::string& caption,
                                         const std::string& text, PromptButtons buttons) {
  const std::vector<PromptAnswer> offered = ButtonsOf(buttons);
  std::string line = caption + ": " + UnixLineBreaks(text);
  // A choice also gets its buttons and the answer taken, as in "Confirm: Save? [Yes/No/Cancel] ->
  // Yes". A box with OK alone prints just the caption and text.
  if (offered.size() > 1) {
    line += " [";
    for (size_t i = 0; i < offered.size(); ++i)
      line += std::string(i ? "/" : "") + AnswerName(offered[i]);
    line += std::string("] -> ") + AnswerName(offered.front());
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return offered.front();
}

PromptAnswer ScriptedPrompts::Show(PromptKind kind, const std::string& caption,
                                   const std::string& text, PromptButtons buttons) {
  const std::vector<PromptAnswer> offered = ButtonsOf(buttons);
  PromptAnswer answer = offered.front();
  // A box with one button leaves the script alone, so an extra error or information box does not
  // shift the answers meant for later choices.
  if (offered.size() > 1 && !answers_.empty()) {
    answer = answers_.front();
    // The answer leaves the queue before it is checked. When the check throws, that answer is used
    // up and the box is not added to shown_.
    answers_.pop_front();
    if (std::find(offered.begin(), offered.end(), answer) == offered.end())
      throw std::logic_error(std::string("scripted answer ") + AnswerName(answer) +
                             " is not offered by the box \"" + text + "\"");
  }
  shown_.push_back({kind, caption, text, buttons, answer});
  return answer;
}

std::vector<std::string> ScriptedPrompts::texts() const {
  std::vector<std::string> out;
  for (const Shown& s : shown_) out.push_back(s.text);
  return out;
}
