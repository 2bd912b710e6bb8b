/*
 * Keeps a strip of port items and turns mouse positions into clicks on them. Resize and
 * AddPortItem both lay all the cells out again, so the rectangles that PortAtPos tests follow the
 * current size and item count. MouseDown stores the cell half it hit, and MouseUp compares its own
 * hit with that.
 */
#include "core/iodisplay_core.h"

void IODisplayModel::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  LayoutItems();
}

// Columns of equal width in hundredths of a pixel; the upper row ends at
// `half`, the lower starts two pixels below it; one pixel between columns.
void IODisplayModel::LayoutItems() {
  const int n = static_cast<int>(items_.size());
  if (n == 0) return;
  // Hundredths keep the rounding from adding up: width 101 with 3 items gives step 3333 and x = 0,
  // 33, 66, so the left edges are 1, 34 and 67.
  const int step = (width_ - 1) * 100 / n;
  const int half = (height_ - 3) / 2;
  for (int i = 0; i < n; ++i) {
    const int x = step * i / 100;
    TIODisplayItem& it = items_[static_cast<size_t>(i)];
    it.UpperRect = {x + 1, 1, 0, half};
    it.LowerRect = {x + 1, half + 2, 0, height_ - 3};
    if (i > 0) {
      TIODisplayItem& prev = items_[static_cast<size_t>(i - 1)];
      prev.UpperRect.right = prev.LowerRect.right = x - 1;
    }
  }
  items_.back().UpperRect.right = items_.back().LowerRect.right = width_ - 3;
}

int IODisplayModel::AddPortItem(int32_t port, TIODisplayItem item) {
  item.Port = port;
  items_.push_back(item);
  LayoutItems();
  return static_cast<int>(items_.size()) - 1;
}

int IODisplayModel::IndexOfPort(int32_t port) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Port == port) return static_cast<int>(i);
  return -1;
}

TIODisplayItem IODisplayModel::GetPortItem(int32_t port) const {
  const int i = IndexOfPort(port);
  if (i >= 0) return items_[static_cast<size_t>(i)];
  TIODisplayItem none;
  none.Port = -1;
  return none;
}

void IODisplayModel::SetPortState(int32_t port, const TIODisplayItem& item) {
  const int i = IndexOfPort(port);
  if (i < 0) return;
  TIODisplayItem& it = items_[static_cast<size_t>(i)];
  it.Enabled = item.Enabled;
  it.Direction = item.Direction;
  it.Level = item.Level;
}

int32_t IODisplayModel::PortAtPos(int x, int y, bool& hiLow) const {
  for (const TIODisplayItem& it : items_) {
    if (x < it.UpperRect.left || x > it.UpperRect.right) continue;
    if (y < it.UpperRect.top || y > it.LowerRect.bottom) continue;
    // The spacer row between the two cells also counts as upper; with Single the whole height
    // does.
    hiLow = Single || y <= it.LowerRect.top;
    return it.Port;
  }
  return -1;
}

void IODisplayModel::MouseDown(int x, int y) {
  downPort_ = PortAtPos(x, y, downHalf_);
}

std::optional<IODisplayClick> IODisplayModel::MouseUp(int x, int y) {
  bool h = false;
  const int32_t p = PortAtPos(x, y, h);
  const int32_t pressedPort = downPort_;
  const bool pressedHalf = downHalf_;
  // The press is used up here, so a second release without a new press gives no click.
  downPort_ = -1;
  downHalf_ = false;
  // A press and a release that both miss give -1 twice, hence the test for p >= 0.
  if (p >= 0 && p == pressedPort && h == pressedHalf) return IODisplayClick{p, h};
  return std::nullopt;
}
