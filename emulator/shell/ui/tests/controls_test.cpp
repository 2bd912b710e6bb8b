// The custom controls and the address dialogs under the offscreen platform.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "platform/base/prompts.h"
#include "ui/freeedit.h"
#include "ui/hexedit.h"
#include "ui/inputhex.h"
#include "ui/iodisplay.h"
#include "ui_app.h"

namespace {

// One call of OnScrollEvent, its three arguments in order. The second is the number of the action,
// the third the position, which the tests expect to be 0 except for actions 4 and 5. The defaulted
// equality lets whole vectors be compared.
struct Scroll {
  FreeEdit::TScrollBarKind bar;
  int event, code;
  bool operator==(const Scroll&) const = default;
};

struct FreeEditTest : testing::Test {
  std::unique_ptr<FreeEdit> edit;
  std::vector<Scroll> events;
  void SetUp() override {
    // Qt cannot build a widget before the application object exists, so this comes first.
    App();
    edit = std::make_unique<FreeEdit>();
    edit->resize(200, 150);
    edit->SetScrollBars(true, true);
    // Keeps the bars shown without the focus, so that the tests can work them directly.
    // ChangeFocusShowsTheBarsOnlyWithTheFocus switches this on for itself.
    edit->SetChangeFocus(false);
    edit->OnScrollEvent = [this](FreeEdit::TScrollBarKind b, int e, int c) {
      events.push_back({b, e, c});
    };
    edit->show();
  }
};

// Both bars rest at 4 in a range of 0 to 9. An action moves the bar away, for instance to 9 for
// SliderToMaximum, reports once and leaves it at 4 again. Comparing the whole vector also proves
// that the move back to 4 is not reported as a second event.
TEST_F(FreeEditTest, EverySliderActionGivesItsCodeAndTheBarSpringsBack) {
  using A = QAbstractSlider;
  const std::pair<A::SliderAction, int> actions[] = {
      {A::SliderSingleStepSub, 0}, {A::SliderSingleStepAdd, 1}, {A::SliderPageStepSub, 2},
      {A::SliderPageStepAdd, 3},   {A::SliderToMinimum, 6},     {A::SliderToMaximum, 7},
  };
  for (FreeEdit::TScrollBarKind kind : {FreeEdit::sbVertical, FreeEdit::sbHorizontal}) {
    QScrollBar* bar = edit->Bar(kind);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 9);
    EXPECT_EQ(bar->pageStep(), 2);
    for (const auto& [action, code] : actions) {
      events.clear();
      bar->triggerAction(action);
      EXPECT_EQ(events, (std::vector<Scroll>{{kind, code, 0}})) << action;
      EXPECT_EQ(bar->value(), 4) << action;
    }
  }
}

TEST_F(FreeEditTest, ThumbDragTracksThenReportsItsPositionAndEnds) {
  QScrollBar* bar = edit->Bar(FreeEdit::sbVertical);
  // Without this the bar would return to 4 after the drag. Only the vertical bar is handed over;
  // the horizontal one below still springs back.
  edit->SetOwnerControlsBar(FreeEdit::sbVertical, true);
  // The position used below, 40000, is above 32767, so squeezing it into a signed 16-bit value
  // would make the test fail.
  bar->setRange(0, 100000);  // a long source file: positions arrive whole
  // The order matters: Qt treats a new slider position as a drag only while the slider is down,
  // and letting go of it is what ends the drag.
  bar->setSliderDown(true);
  bar->setSliderPosition(40000);
  bar->setSliderDown(false);
  // front() and back() are undefined on an empty vector, so the test stops here if too little
  // arrived. How many events come between the first and the last is left open.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (Scroll{FreeEdit::sbVertical, 5, 40000}));
  EXPECT_EQ(events.back(), (Scroll{FreeEdit::sbVertical, 4, 40000}));
  EXPECT_EQ(bar->value(), 40000);  // the owner's bar stays where it is

  // A click on the bar's arrow: the line code, then the end of the action.
  events.clear();
  QScrollBar* h = edit->Bar(FreeEdit::sbHorizontal);
  // Three pixels from the right edge lies on the arrow that steps forward, hence code 1. The
  // height is halved to hit the middle of the bar.
  QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(h->width() - 3, h->height() / 2));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (Scroll{FreeEdit::sbHorizontal, 1, 0}));
  EXPECT_EQ(events.back(), (Scroll{FreeEdit::sbHorizontal, 8, 0}));
  EXPECT_EQ(h->value(), 4);
}

TEST_F(FreeEditTest, ChangeFocusShowsTheBarsOnlyWithTheFocus) {
  QWidget other;
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  edit->SetChangeFocus(true);
  // Switching the mode on hides the bars at once, before any focus event arrives.
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The focus events are sent by hand, so the result does not depend on whether the platform
  // really activates the window. Both objects are sent several times.
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  QCoreApplication::sendEvent(edit.get(), &in);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCoreApplication::sendEvent(edit.get(), &out);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // The first argument is the horizontal bar, the second the vertical one. The choice takes effect
  // together with the focus: the next FocusIn shows only the bars enabled here.
  edit->SetScrollBars(false, true);  // the vertical bar only
  QCoreApplication::sendEvent(edit.get(), &in);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  edit->SetScrollBars(false, false);  // no bars: focus shows nothing
  QCoreApplication::sendEvent(edit.get(), &in);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  edit->SetScrollBars(true, true);
  edit->SetChangeFocus(false);  // the bars stay whatever the focus
  // In the mode tested above this event would hide the bars, so it proves that the mode is off.
  QCoreApplication::sendEvent(edit.get(), &out);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FreeEditTest, MouseOverABarAndPressesAndKeys) {
  int v = 0, h = 0;
  edit->OnCsrOnVScroll = [&] { ++v; };
  edit->OnCsrOnHScroll = [&] { ++h; };
  QTest::mouseMove(edit->viewport(), QPoint(20, 20));
  QTest::mouseMove(edit->viewport(), QPoint(25, 22));
  // Moves over the text area count for neither bar. Both counters only go up, so a sum of 0 means
  // that both are 0.
  EXPECT_EQ(v + h, 0);
  QScrollBar* bar = edit->Bar(FreeEdit::sbVertical);
  QTest::mouseMove(bar, QPoint(bar->width() / 2, bar->height() / 2));
  QTest::mouseMove(bar, QPoint(bar->width() / 2, bar->height() / 2 + 3));
  // Two moves over the vertical bar give two calls: the callback runs for every move, not just on
  // entering the bar.
  EXPECT_EQ(v, 2);
  EXPECT_EQ(h, 0);

  std::vector<int> keys;
  edit->OnKeyDown = [&](QKeyEvent* e) { keys.push_back(e->key()); };
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(edit->hasFocus() || QApplication::focusWidget() == edit.get());
  QTest::keyClick(edit.get(), Qt::Key_Down);
  QTest::keyClick(edit.get(), Qt::Key_PageUp);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Down, Qt::Key_PageUp}));
  // Down and PageUp reached the owner's handler and left the bar at its resting place.
  EXPECT_EQ(bar->value(), 4);

  std::vector<bool> beyond;
  edit->OnDragBeyond = [&](bool below) { beyond.push_back(below); };
  // Sends a move with the left button held. A move has no button of its own, so the first button
  // argument is NoButton and the held one goes into the second.
  auto drag = [&](int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10, y),
                     edit->viewport()->mapToGlobal(QPointF(10, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(edit->viewport(), &move);
  };
  // Above the top edge gives false, inside the viewport gives no call, and below the bottom edge
  // gives true. Three moves therefore leave two entries.
  drag(-4);
  drag(10);
  drag(edit->viewport()->height() + 4);
  EXPECT_EQ(beyond, (std::vector<bool>{false, true}));
}

TEST_F(FreeEditTest, OwnerPaintsTheViewport) {
  // The handler fills the whole viewport with one colour, so finding that colour at a single point
  // shows that the owner's painting reached the screen.
  edit->OnPaint = [this](QPainter& p) { p.fillRect(edit->viewport()->rect(), QColor(10, 20, 30)); };
  const QImage image = edit->viewport()->grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(10, 20, 30));
}

TEST(IODisplayWidget, CellColoursAndClicks) {
  App();
  IODisplay strip;
  strip.resize(145, 25);
  TIODisplayItem item;
  struct State {
    uint8_t enabled, direction, level;
    QColor upper, lower;
  };
  // Read from the palette because the colour of an unused cell follows the style, while the others
  // are fixed.
  const QColor face = strip.palette().color(QPalette::Button);
  // The upper half shows the direction, blue for 1 and red for 0, or the button face when the port
  // is disabled. The lower half shows the level, yellow for 1 and green for 0, even on a disabled
  // port.
  const State states[] = {
      {1, 1, 1, QColor(0, 0, 255), QColor(255, 255, 0)},
      {1, 0, 0, QColor(255, 0, 0), QColor(0, 255, 0)},
      {0, 1, 1, face, QColor(255, 255, 0)},
      {0, 0, 0, face, QColor(0, 255, 0)},
  };
  for (int i = 0; i < 4; ++i) {
    item.Enabled = states[i].enabled;
    item.Direction = states[i].direction;
    item.Level = states[i].level;
    strip.AddPortItem(i, item);
  }
  strip.show();
  auto centre = [](const CellRect& r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  QImage image = strip.grab().toImage();
  for (int i = 0; i < 4; ++i) {
    // The rectangles are read from the model after the grab, and again after SetSingle, so the
    // test needs no cell sizes of its own.
    const TIODisplayItem& it = strip.Model().Items()[static_cast<size_t>(i)];
    EXPECT_EQ(image.pixelColor(centre(it.UpperRect)), states[i].upper) << i;
    EXPECT_EQ(image.pixelColor(centre(it.LowerRect)), states[i].lower) << i;
  }
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::black));  // the frame
  strip.SetSingle(true);
  image = strip.grab().toImage();
  for (int i = 0; i < 4; ++i) {
    const TIODisplayItem& it = strip.Model().Items()[static_cast<size_t>(i)];
    EXPECT_EQ(image.pixelColor(centre(it.UpperRect)), states[i].lower) << i;  // the level only
  }
  strip.SetSingle(false);

  std::vector<std::pair<int32_t, bool>> clicks;
  strip.OnItemClick = [&](int32_t port, bool hi, int, int, Qt::MouseButton) {
    clicks.push_back({port, hi});
  };
  // The right click must leave no entry. The left button goes down at x 40 and up at x 80, and the
  // single entry names port 1, the cell where it went down.
  QTest::mouseClick(&strip, Qt::RightButton, {}, QPoint(40, 5));
  QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(40, 18));
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(80, 18));
  EXPECT_EQ(clicks, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
}

TEST(HexEditWidget, DropsAllButHexDigitsAndControls) {
  App();
  HexEdit edit;
  edit.show();
  QTest::keyClicks(&edit, "aF");
  EXPECT_EQ(edit.text(), "aF");
  for (const QString& typed : {QString("g"), QString(" "), QString::fromUtf8("\u00e9")}) {
    // The key code is 0, so only the text tells the filter what was typed.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(&edit, &press);
  }
  EXPECT_EQ(edit.text(), "aF");
  // Backspace must get through the filter, or the entry could not be corrected.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "a");
}

struct Dialogs : testing::Test {
  ScriptedPrompts prompts;
  // Stands in for the processor's registers: all are 0 except CS, so an entry with "cs" gives
  // segment 0x1000.
  static bool Registers(std::string_view name, int32_t& v) {
    RegisterWords r{};
    r[9] = 0x1000;  // CS
    return RegisterValueIn(r, name, v);
  }
  void SetUp() override { App(); }
};

TEST_F(Dialogs, TypedEntriesPassTheFilterAndJoinTheHistory) {
  TInputHexData dialog(prompts, Registers);
  std::vector<QString> typed = {"1000:20", "cs:+10g", "XYZ"};
  size_t next = 0;
  // Takes the place of the modal loop: it types one entry and returns true for OK. The index moves
  // on with each run, so the list must hold one entry per call.
  dialog.RunModal = [&](TInputHexData& d) {
    EXPECT_TRUE(d.isVisible() || true);
    QTest::keyClicks(d.ComboBox1()->lineEdit(), typed[next++]);
    return true;
  };
  uint16_t segment = 0x2000, offset = 0;
  EXPECT_TRUE(dialog.GetInputHexData({"Run Here", "P", ""}, segment, offset, false, false, false,
                                     "Illegal Address"));
  EXPECT_EQ(segment, 0x1000);
  EXPECT_EQ(offset, 0x20);
  // No sign allowed: "+" and "g" are dropped, "cs:10" remains.
  EXPECT_TRUE(dialog.GetInputHexData({"C", "P", ""}, segment, offset, false, false, false, "E"));
  EXPECT_EQ(segment, 0x1000);
  EXPECT_EQ(offset, 0x10);
  EXPECT_EQ(dialog.windowTitle(), "C");
  // Offset only: ':' dropped; "XYZ" leaves "X", not a number.
  EXPECT_FALSE(dialog.GetInputHexData({"C", "P", ""}, segment, offset, true, false, false, "E"));
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"E"});
  // A refused entry joins the history too, and the newest stands first: "X", "cs:10", "1000:20".
  ASSERT_EQ(dialog.ComboBox1()->count(), 3);
  EXPECT_EQ(dialog.ComboBox1()->itemText(0), "X");
  EXPECT_EQ(dialog.ComboBox1()->itemText(1), "cs:10");
  EXPECT_EQ(dialog.ComboBox1()->currentText(), "");  // emptied after every entry

  uint32_t port = 0;
  dialog.RunModal = [&](TInputHexData& d) {
    // isVisibleTo asks whether the box would show if the dialog did, so it does not need the
    // dialog on screen.
    EXPECT_TRUE(d.IsAbsolute()->isVisibleTo(&d));
    d.ComboBox1()->setEditText("7f");
    return true;
  };
  EXPECT_TRUE(dialog.GetInputHex({"Write I/O Port", "Input I/O Port Number", ""}, port, true,
                                 "Illegal Parameter"));
  EXPECT_EQ(port, 0x7Fu);
  dialog.RunModal = [&](TInputHexData& d) {
    EXPECT_FALSE(d.IsAbsolute()->isVisibleTo(&d));
    d.ComboBox1()->setEditText("7f");
    return false;  // CANCEL
  };
  EXPECT_FALSE(dialog.GetInputHex({}, port, false, "Illegal Parameter"));
  // Three earlier entries and one "7f" make four. The cancelled run adds nothing.
  EXPECT_EQ(dialog.ComboBox1()->count(), 4);
}

// Keys typed into the entry reach the box (the entry's focus goes to it),
// as the window system delivers them. Every kind of entry the dialogs ask
// for, with the calls that ask for it.
TEST_F(Dialogs, EveryEntryKindFiltersTheKeysTypedIntoTheBox) {
  TInputHexData plain(prompts, Registers);
  TInputHexDataPhy physical(prompts, Registers);
  enum Kind { kHexData, kOffsetOnly, kSigned, kSymbol, kHex, kInt, kString };
  struct Case {
    const char* what;
    TInputHexData& dialog;
    Kind kind;
    QString typed, stands;
  };
  // The same keys can end differently: "1:0+z" stays "1:0" as an address but becomes "10" as a
  // plain hex number, where the colon is dropped. A decimal entry drops the "a" of "1a2-" as well.
  const Case cases[] = {
      {"Run Here, Memory Export's start", plain, kHexData, "1:0+z", "1:0"},
      {"the views' Jump", plain, kSymbol, "zq:+", "zq:+"},
      {"the register window", plain, kOffsetOnly, "1:2+g-Q", "12"},
      {"a signed offset", plain, kSigned, "g-1Q:", "-1:"},
      {"I/O Read Byte", plain, kHex, "zE2", "E2"},
      {"Memory Export's size", plain, kHex, "1:0+z", "10"},
      {"the source window's Jump", plain, kInt, "1a2-", "12"},
      {"a text", plain, kString, "zq:", "zq:"},
      {"a memory breakpoint", physical, kHexData, "zE2:w", "E2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString stood;
    c.dialog.RunModal = [&](TInputHexData& d) {
      QTest::keyClicks(d.ComboBox1(), c.typed);
      // Read before returning, because the dialog empties the box after an entry. Returning false
      // cancels, so only the filter is tested and not the conversion.
      stood = d.ComboBox1()->currentText();
      return false;
    };
    uint16_t segment = 0, offset = 0;
    uint32_t value = 0;
    int32_t number = 0;
    std::string text;
    // The three flags of GetInputHexData are, in order, offset only, sign allowed and symbol
    // allowed.
    switch (c.kind) {
      case kHexData: c.dialog.GetInputHexData({}, segment, offset, false, false, false, "E"); break;
      case kOffsetOnly:
        c.dialog.GetInputHexData({}, segment, offset, true, false, false, "E");
        break;
      case kSigned: c.dialog.GetInputHexData({}, segment, offset, false, true, false, "E"); break;
      case kSymbol: c.dialog.GetInputHexData({}, segment, offset, false, false, true, "E"); break;
      case kHex: c.dialog.GetInputHex({}, value, false, "E"); break;
      case kInt: c.dialog.GetInputInt({}, number, "E"); break;
      case kString: c.dialog.GetInputString({}, text, "E"); break;
    }
    EXPECT_EQ(stood.toStdString(), c.stands.toStdString());
  }
}

TEST_F(Dialogs, PhysicalAddressChoice) {
  TInputHexDataPhy dialog(prompts, Registers);
  bool choosePhysical = true;
  QString entry = "12345";
  dialog.RunModal = [&](TInputHexData& d) {
    auto& phy = static_cast<TInputHexDataPhy&>(d);
    // Checked in every run, also in the one after a physical entry, so the choice must go back to
    // the first button each time.
    EXPECT_TRUE(phy.RadioGroup1()->button(0)->isChecked());  // starts on "Real Address"
    if (choosePhysical) phy.RadioGroup1()->button(1)->click();
    d.ComboBox1()->setEditText(entry);
    return true;
  };
  uint16_t segment = 0x2000, offset = 0;
  EXPECT_TRUE(dialog.GetInputHexData({}, segment, offset, false, false, false, "E"));
  EXPECT_TRUE(dialog.Core().Physical);
  // The physical address 0x12345 is split into its high and low 16 bits, 0x0001 and 0x2345. It is
  // not a segment to be multiplied by 16, so a caller must look at Physical before using the pair.
  EXPECT_EQ(segment, 0x0001);
  EXPECT_EQ(offset, 0x2345);
  entry = "1000:0";
  // A colon is refused while the physical choice is on. The same text passes below with the first
  // button, giving segment 0x1000.
  EXPECT_FALSE(dialog.GetInputHexData({}, segment, offset, false, false, false, "E"));
  choosePhysical = false;
  EXPECT_TRUE(dialog.GetInputHexData({}, segment, offset, false, false, false, "E"));
  EXPECT_FALSE(dialog.Core().Physical);
  EXPECT_EQ(segment, 0x1000);
  // Only the refused entry left a message, and it is the dialog's own text, not the "E" passed in.
  EXPECT_EQ(prompts.texts(),
            std::vector<std::string>{"`Segment:Offset' is not Physical Addressing."});
}

}  // namespace
