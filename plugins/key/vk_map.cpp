/*
 * Translates a Qt key code in two stages. Codes flagged as keypad go through a small table of
 * their own first, and those it doesn't know fall through to the main table. There, letters,
 * digits and function keys are handled as ranges and the rest by a switch. The function keeps no
 * state, so a press and its release give the same result as long as code and flag match.
 */
#include "vk_map.h"

#include <Qt>

namespace key {

int QtKeyToVk(int k, bool keypad) {
  if (keypad) {
    // The keypad test must come first because Qt uses one code for both places: 5 gives 0x65 here
    // but 0x35 below, and Plus gives 0x6B here but 0xBB below.
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return 0x60 + (k - Qt::Key_0);  // NUMPAD0-9
    switch (k) {
      case Qt::Key_Asterisk: return 0x6A;  // MULTIPLY
      case Qt::Key_Plus: return 0x6B;      // ADD
      case Qt::Key_Comma: return 0x6C;     // SEPARATOR
      case Qt::Key_Minus: return 0x6D;     // SUBTRACT
      case Qt::Key_Period: return 0x6E;    // DECIMAL
      case Qt::Key_Slash: return 0x6F;     // DIVIDE
      case Qt::Key_Enter: return 0x0D;
      default: break;  // keypad navigation keys: as the main keys below
    }
  }
  // Qt's letter codes equal upper-case ASCII, so Key_A returns 65 with or without Shift.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;  // 'A'-'Z'
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;  // '0'-'9'
  // Both ranges are contiguous, so an offset is enough: F11 gives 0x70 + 10 = 0x7A, which a map
  // file writes as 122.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
  switch (k) {
    // shifted digits: the digit's key
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    // punctuation keys, plain and shifted
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    // control and navigation
    case Qt::Key_Backspace: return 0x08;
    // Qt reports Shift+Tab as Backtab, so both codes must lead to the one physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    default: return 0;
  }
}

}  // namespace key
