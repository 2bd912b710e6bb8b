// The port-bit strip's cells, hit test and clicks, without a widget.
#include "core/iodisplay_core.h"

#include <gtest/gtest.h>

namespace {

IODisplayModel Strip(int items, int width, int height) {
  IODisplayModel m;
  m.Resize(width, height);
  for (int i = 0; i < items; ++i) m.AddPortItem(10 + i, {});
  return m;
}

TEST(IODisplayLayout, CellsForTheItemCounts) {
  struct Case {
    int items;
    std::vector<int> lefts;  // upper cells; the last ends at width - 3
    std::vector<int> rights;
  };
  const Case cases[] = {
      {4, {1, 37, 73, 109}, {35, 71, 107, 142}},
      {8, {1, 19, 37, 55, 73, 91, 109, 127}, {17, 35, 53, 71, 89, 107, 125, 142}},
      // step 2057: 0, 20.57, 41.14, ... truncated
      {7, {1, 21, 42, 62, 83, 103, 124}, {19, 40, 60, 81, 101, 122, 142}},
  };
  for (const Case& c : cases) {
    const IODisplayModel m = Strip(c.items, 145, 25);
    SCOPED_TRACE(c.items);
    ASSERT_EQ(m.Items().size(), static_cast<size_t>(c.items));
    for (int i = 0; i < c.items; ++i) {
      const TIODisplayItem& it = m.Items()[static_cast<size_t>(i)];
      EXPECT_EQ(it.UpperRect.left, c.lefts[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(it.UpperRect.right, c.rights[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(it.LowerRect.left, it.UpperRect.left);
      EXPECT_EQ(it.LowerRect.right, it.UpperRect.right);
      // height 25: half 11; upper 1-11, lower 13-22
      EXPECT_EQ(it.UpperRect.top, 1);
      EXPECT_EQ(it.UpperRect.bottom, 11);
      EXPECT_EQ(it.LowerRect.top, 13);
      EXPECT_EQ(it.LowerRect.bottom, 22);
    }
  }
}

TEST(IODisplayLayout, HitTest) {
  IODisplayModel m = Strip(4, 145, 25);
  bool hi = false;
  EXPECT_EQ(m.PortAtPos(1, 1, hi), 10);
  EXPECT_TRUE(hi);
  EXPECT_EQ(m.PortAtPos(40, 13, hi), 11);  // the lower cell's top row counts as upper
  EXPECT_TRUE(hi);
  EXPECT_EQ(m.PortAtPos(40, 14, hi), 11);
  EXPECT_FALSE(hi);
  EXPECT_EQ(m.PortAtPos(142, 22, hi), 13);
  hi = true;
  EXPECT_EQ(m.PortAtPos(36, 5, hi), -1);  // the grid line between two cells
  EXPECT_EQ(m.PortAtPos(143, 5, hi), -1);
  EXPECT_EQ(m.PortAtPos(5, 23, hi), -1);
  EXPECT_TRUE(hi);  // untouched on a miss
  m.Single = true;
  EXPECT_EQ(m.PortAtPos(40, 20, hi = false), 11);
  EXPECT_TRUE(hi);

  IODisplayModel empty = Strip(0, 145, 25);
  EXPECT_EQ(empty.PortAtPos(1, 1, hi), -1);
}

TEST(IODisplayLayout, ItemsByPort) {
  IODisplayModel m = Strip(3, 145, 25);
  TIODisplayItem state;
  state.Enabled = 1;
  state.Direction = 1;
  state.Level = 1;
  state.Port = 99;  // ignored: only the state bytes are copied
  m.SetPortState(11, state);
  m.SetPortState(55, state);  // unknown: nothing
  const TIODisplayItem got = m.GetPortItem(11);
  EXPECT_EQ(got.Port, 11);
  EXPECT_EQ(got.Enabled + got.Direction + got.Level, 3);
  EXPECT_EQ(m.IndexOfPort(12), 2);
  EXPECT_EQ(m.IndexOfPort(55), -1);
  const TIODisplayItem none = m.GetPortItem(55);
  EXPECT_EQ(none.Port, -1);
  EXPECT_EQ(none.Enabled + none.Direction + none.Level, 0);
  EXPECT_EQ(m.AddPortItem(11, {}), 3);  // a second item for a port: the first is found
  EXPECT_EQ(m.IndexOfPort(11), 1);
}

TEST(IODisplayClicks, PressAndReleaseOnTheSameHalf) {
  IODisplayModel m = Strip(4, 145, 25);
  struct Case {
    int downX, downY, upX, upY;
    int32_t port;  // -1: no click
    bool hiLow;
  };
  const Case cases[] = {
      {5, 5, 30, 8, 10, true},    // anywhere in the same upper cell
      {5, 18, 6, 20, 10, false},  // lower cell
      {5, 5, 40, 5, -1, false},   // released on another cell
      {5, 5, 5, 18, -1, false},   // on the other half
      {5, 5, 144, 5, -1, false},  // outside every cell
      {36, 5, 36, 5, -1, false},  // pressed and released on a grid line
  };
  for (const Case& c : cases) {
    m.MouseDown(c.downX, c.downY);
    const std::optional<IODisplayClick> click = m.MouseUp(c.upX, c.upY);
    SCOPED_TRACE(testing::Message()
                 << c.downX << "," << c.downY << " -> " << c.upX << "," << c.upY);
    ASSERT_EQ(click.has_value(), c.port >= 0);
    if (click) {
      EXPECT_EQ(click->port, c.port);
      EXPECT_EQ(click->hiLow, c.hiLow);
    }
  }
  // A release without a press (the press ended on the last release) fires nothing.
  EXPECT_FALSE(m.MouseUp(5, 5).has_value());
}

}  // namespace
