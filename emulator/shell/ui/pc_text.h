// Text of the PC side (source files, their annotations in the disassembly)
// as the windows draw it: one byte, one character of the PC's code page.
#pragma once
#include <QString>
#include <string_view>

#include "common/chrconv.h"

inline QString PcText(std::string_view bytes) {
  return QString::fromStdString(common::Cp1252ToUtf8(bytes));
}
