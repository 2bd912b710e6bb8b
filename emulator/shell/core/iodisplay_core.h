// The port-bit strip without its widget: the cells of each item, the hit
// test and the click detection (a press and a release on the same cell half).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// Inclusive pixel rectangle of one cell.
struct CellRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct TIODisplayItem {
  uint8_t Enabled = 0;    // the upper cell is in use (else the button-face colour)
  uint8_t Direction = 0;  // upper cell: blue when set, red when clear
  uint8_t Level = 0;      // lower cell: yellow when set, lime when clear
  int32_t Port = 0;       // the caller's key for the item (a port bit number)
  int32_t Reserved = 0;
  CellRect UpperRect, LowerRect;
};

struct IODisplayClick {
  int32_t port;
  bool hiLow;  // true for the upper half
};

class IODisplayModel {
 public:
  bool Single = false;  // one row of cells (level only)

  // The control's size; the cells are laid out again for it.
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Appends a copy with `Port` set to `port`, lays the cells out again and
  // returns its index.
  int AddPortItem(int32_t port, TIODisplayItem item);
  int IndexOfPort(int32_t port) const;
  // An all-zero item with Port -1 when no item carries the port.
  TIODisplayItem GetPortItem(int32_t port) const;
  // Copies the three state bytes; nothing for an unknown port.
  void SetPortState(int32_t port, const TIODisplayItem& item);
  const std::vector<TIODisplayItem>& Items() const { return items_; }

  // The port of the first item whose cells hold (x, y), -1 when none;
  // `hiLow` is written only on a hit (the lower cell's top row counts as upper).
  int32_t PortAtPos(int x, int y, bool& hiLow) const;

  // A button went down or up at (x, y); the release reports a click when it
  // is on the pressed port's pressed half.
  void MouseDown(int x, int y);
  std::optional<IODisplayClick> MouseUp(int x, int y);

 private:
  void LayoutItems();

  std::vector<TIODisplayItem> items_;
  int width_ = 0, height_ = 0;
  int32_t downPort_ = -1;
  bool downHalf_ = false;
};
