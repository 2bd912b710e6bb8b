// The main window's image list of marks for the scrolling views, painted in
// code: 0 an enabled breakpoint, 1 a disabled breakpoint, 5 the current
// instruction (in the stack window the word at SP), 6 a source line whose
// preceding line's code holds the current instruction. Other numbers give
// an empty image.
#pragma once
#include <QPixmap>

inline constexpr int kMarkEnabledBreak = 0, kMarkDisabledBreak = 1, kMarkCurrent = 5,
                     kMarkAfterCurrent = 6;
inline constexpr int kMarkSize = 16;

const QPixmap& MarkImage(int index);
