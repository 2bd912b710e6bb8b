// Qt key codes to the PC virtual-key codes that key map files are written
// in (US keyboard positions). Pure: no widgets needed.
#pragma once

namespace key {

// key: a Qt::Key value; keypad: the key came from the numeric keypad.
// 0 when the key has no virtual-key code.
int QtKeyToVk(int key, bool keypad);

}  // namespace key
