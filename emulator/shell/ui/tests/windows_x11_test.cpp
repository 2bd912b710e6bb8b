// corvium's project windows as a user drives them: the real program on a
// virtual X server, clicked and typed at with xdotool, judged by what it
// leaves behind (the RAM image written back when the project closes, the
// project file it saves) and by screenshots of its windows.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/inifile.h"
#include "platform/base/tests/tempdir.h"
#include "x_session.h"

namespace {

using namespace xtest;

// Reset enters the boot ROM at FFFF:0000, its offset FFF0.
constexpr size_t kResetOffset = 0xFFF0;
constexpr int kRomSize = 0x10000, kRamSize = 0x8000;

// The windows' places in the workspace (their frames), by key prefix.
const std::pair<const char*, Rect> kLayout[] = {
    {"UNASM", {10, 10, 400, 250}},   {"DUMP", {420, 10, 600, 250}},
    {"REGS", {1030, 10, 200, 250}},  {"STACK", {10, 270, 300, 200}},
    {"BREAK", {320, 270, 300, 200}}, {"EMSBANK", {630, 270, 300, 200}},
    {"SYMBOL", {10, 480, 300, 200}}, {"SOURCE", {320, 480, 300, 200}},
    {"WATCH", {630, 480, 300, 200}},
};

Rect LayoutOf(const std::string& prefix) {
  for (const auto& [p, r] : kLayout)
    if (prefix == p) return r;
  ADD_FAILURE() << prefix;
  return {};
}

// The project's font, as the test measures it: the views lay their lines
// out in its character cells.
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr int kFontPixels = 13;

QGuiApplication& Gui() {
  static int argc = 1;
  static char name[] = "shell_windows_x11_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

struct Cell {
  int w, h;
};
Cell FontCell() {
  Gui();
  QFont f(kFontFamily);
  f.setPixelSize(kFontPixels);
  const QFontMetrics m(f);
  return {m.horizontalAdvance('A'), m.height()};
}

// One run of the program over a project of its own.
class Session {
 public:
  Session() {
    rom.assign(kRomSize, '\x90');
    ram.assign(kRamSize, '\0');
    for (const auto& [prefix, r] : kLayout) states[prefix] = 0;
  }

  void Program(size_t offset, const std::string& bytes) {
    rom.replace(offset, bytes.size(), bytes);
  }
  void Poke(size_t offset, const std::string& bytes) { ram.replace(offset, bytes.size(), bytes); }

  std::string ProjectText() const {
    std::string keys = "[GENERAL]\nProjectName=demo\nCurrentDir=" + dir.path() +
                       "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\nCLOCK=10\nLCDC_FREQ=60\n"
                       "FONTNAME=" +
                       kFontFamily + "\nFONTSIZE=10\nFONTHEIGHT=-" + std::to_string(kFontPixels) +
                       "\nMAINFORMPOSX=0\nMAINFORMPOSY=0\nMAINFORMSTATE=0\nMAINFORMWIDTH=1300\n"
                       "MAINFORMHEIGHT=900\n";
    for (const auto& [prefix, r] : kLayout) {
      const std::string p = prefix;
      keys += p + "POSX=" + std::to_string(r.x) + "\n" + p + "POSY=" + std::to_string(r.y) + "\n" +
              p + "STATE=" + std::to_string(states.at(p)) + "\n" + p +
              "WIDTH=" + std::to_string(r.width) + "\n" + p + "HEIGHT=" + std::to_string(r.height) +
              "\n";
    }
    return keys + "KEYPOSX=1350\nKEYPOSY=60\nVIEWPOSX=1350\nVIEWPOSY=420\n" + extraSections +
           "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=" + ramFile +
           "\nCHIPKIND0=0\nCHIPOFFSET0=0\n"
           "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n";
  }

  // Starts the program without a project; true once its window is up.
  bool Start() {
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    if (!x.StartServer()) return false;
    // corvium inherits the test's leak suppressions (the system libraries').
    x.StartProgram(KIT_BIN_DIR "/corvium",
                   {{"XDG_CONFIG_HOME", QString::fromStdString(dir / "config")},
                    {"XDG_RUNTIME_DIR", QString::fromStdString(dir / "runtime")},
                    {"KIT_PROMPT_LOG", "1"}});
    if (Eventually([&] { return !x.Window("CORVIUM").isEmpty(); })) return true;
    ADD_FAILURE() << "no main window: " << x.App().readAll().toStdString();
    return false;
  }

  // Writes the project and its files, starts the program and opens the
  // project from the recent list; true once its nine windows are up.
  bool Open() {
    project = dir / "demo.tpx";
    WriteText(dir / "boot.rom", rom);
    std::filesystem::create_directories(std::filesystem::path(dir / ramFile).parent_path());
    WriteText(dir / ramFile, ram);
    WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
    WriteText(dir / "lcd.cfg",
              "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
              "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n");
    WriteText(project, ProjectText());
    std::filesystem::create_directories(dir / "config/TAVRO");
    WriteText(dir / "config/TAVRO/CORVIUM.conf",
              "[%General]\nWinLeft=0\nWinTop=0\nWinWidth=1300\nWinHeight=900\n\n"
              "[RecentFiles]\n0=" +
                  project + "\n");
    if (!Start()) return false;
    if (!x.Menu(x.Window("CORVIUM"), {"alt+f", "r", "0"})) return false;
    const bool open = Eventually([&] {
      main = x.WindowStartingWith(QString::fromStdString("CORVIUM - " + project));
      if (main.isEmpty()) return false;
      const auto children = Children();
      if (children.size() != 9) return false;
      // and each window in the normal state has gone to its stored place
      for (const auto& [prefix, r] : kLayout) {
        if (states.at(prefix) != 0) continue;
        bool placed = false;
        for (const auto& n : children) placed = placed || (n.rect.x == r.x && n.rect.y == r.y);
        if (!placed) return false;
      }
      return true;
    });
    if (!open) {
      ADD_FAILURE() << "the project did not open; windows: "
                    << x.Tool("xwininfo", {"-root", "-children"}).toStdString();
      Keep("open_failed");
    }
    return open;
  }

  // The workspace's windows (the MDI frames): the children of the window
  // that has the most children.
  std::vector<XSession::Node> Children() {
    const auto tree = x.Tree(main);
    std::map<QString, int> count;
    for (const auto& n : tree) ++count[n.parent];
    QString area;
    int most = 0;
    for (const auto& [id, c] : count)
      if (c > most) most = c, area = id;
    std::vector<XSession::Node> out;
    for (const auto& n : tree)
      if (n.parent == area) out.push_back(n);
    return out;
  }
  std::vector<XSession::Node> Below(const QString& id) {
    std::vector<XSession::Node> out;
    for (const auto& n : x.Tree(id))
      if (n.parent == id) out.push_back(n);
    return out;
  }
  // The frame of a window in the normal state at its stored place.
  XSession::Node Frame(const std::string& prefix) {
    const Rect r = LayoutOf(prefix);
    for (const auto& n : Children())
      if (n.rect.x == r.x && n.rect.y == r.y) return n;
    ADD_FAILURE() << "no window at the place of " << prefix;
    return {};
  }
  // The view inside a frame (the form's client area).
  XSession::Node Client(const std::string& prefix) {
    const auto below = Below(Frame(prefix).id);
    if (below.empty()) ADD_FAILURE() << prefix << " has no client";
    return below.empty() ? XSession::Node{} : below.front();
  }
  // The drawing area of a scrolling view: the largest window inside its
  // scrolling control.
  XSession::Node Surface(const std::string& prefix) { return SurfaceIn(Frame(prefix)); }
  XSession::Node SurfaceIn(const XSession::Node& frame) {
    const auto client = Below(frame.id);
    if (client.empty()) return {};
    const auto control = Below(client.front().id);
    if (control.empty()) return {};
    XSession::Node best{};
    for (const auto& n : Below(control.front().id))
      if (n.rect.width * n.rect.height > best.rect.width * best.rect.height) best = n;
    return best;
  }

  // The number of visible top-level windows (a popup menu is one).
  size_t TopLevels() { return x.TopLevels(); }
  // Keys to whatever holds the keyboard (an open popup menu grabs it).
  void Press(const QStringList& keys) {
    x.Tool("xdotool", QStringList{"key", "--delay", "50"} + keys);
  }
  // The dialog titled `title` once it is up, "" when it never comes.
  QString Dialog(const QString& title) {
    QString id;
    Eventually([&] { return !(id = x.Window(title)).isEmpty(); }, 30000);
    return id;
  }

  // What the clipboard holds, "" when nothing.
  std::string Clipboard() {
    return x.Tool("xclip", {"-o", "-selection", "clipboard"}).toStdString();
  }
  // What the program wrote so far (its boxes among it, KIT_PROMPT_LOG).
  const std::string& Output() {
    x.App().waitForReadyRead(100);
    output += x.App().readAll().toStdString();
    return output;
  }
  // The caption, text and buttons of the last box shown, as the program
  // writes them ("box: Error: text [Yes No]"); "" when it wrote none.
  std::string LastBox() {
    std::string line;
    Eventually(
        [&] {
          const std::string& out = Output();
          const size_t at = out.rfind("box: ");
          if (at == std::string::npos) return false;
          line = out.substr(at, out.find('\n', at) - at);
          return true;
        },
        30000);
    return line;
  }
  // The text standing in a dialog's entry field, which has the focus.
  std::string EntryText(const QString& dialog) {
    x.Tool("xclip", {"-i", "-selection", "clipboard", "/dev/null"});
    x.Keys(dialog, {"ctrl+a", "ctrl+c", "End"});
    std::string text;
    Eventually([&] { return !(text = Clipboard()).empty(); }, 30000);
    return text;
  }

  // Close Project, answering the save question; true once it closed.
  bool Close(bool save) {
    if (!x.Menu(main, {"alt+f", "c"})) return false;
    const QString confirm = Dialog("Confirm");
    if (confirm.isEmpty()) return false;
    x.Keys(confirm, {save ? "y" : "n"});
    return Eventually([&] { return !x.Window("CORVIUM").isEmpty(); });
  }
  std::string Ram() const { return ReadText(dir / ramFile); }

  // The RAM image in a directory of its own, "images": the project opened,
  // 5A typed into the dump at 0000:0000, then the directory moved to
  // "moved", so that the image cannot be written.
  bool OpenStoreAndMoveTheRamImage() {
    ramFile = "images/main.ram";
    if (!Open()) return false;
    const Cell c = FontCell();
    const XSession::Node dump = Surface("DUMP");
    x.Click(dump.id, 4 + 12 * c.w + c.w, 1 + c.h / 2);
    x.Keys(main, {"5", "a"});
    std::filesystem::rename(dir / "images", dir / "moved");
    return true;
  }
  // The box that names the image and asks whether to go on without it,
  // answered No; false when none came or it stayed.
  bool KeepTheUnwrittenImage(const char* shot) {
    const QString failed = Dialog("Error");
    if (failed.isEmpty()) return false;
    Keep(shot);
    x.Keys(failed, {"n"});
    return Eventually([&] { return x.Window("Error").isEmpty(); }, 30000);
  }

  QImage Screen() {
    const std::string path = dir / "screen.png";
    x.Shoot(QString::fromStdString(path));
    return QImage(QString::fromStdString(path));
  }
  QImage ShotOf(const XSession::Node& n) {
    return Screen().copy(n.screenX, n.screenY, n.rect.width, n.rect.height);
  }
  // The main window's status bar: its bottom rows.
  QImage StatusBar() {
    const Rect r = x.Geometry(main);
    return Screen().copy(r.x, r.y + r.height - 24, r.width, 24);
  }
  // Waits until the picture of `n` differs from `before` and then looks the
  // same twice in a row (the view drew what it was asked to, all of it);
  // false when it never changes.
  bool Redrawn(const XSession::Node& n, const QImage& before) {
    QImage last = before;
    return Eventually(
        [&] {
          const QImage now = ShotOf(n);
          const bool settled = now != before && now == last;
          last = now;
          return settled;
        },
        30000);
  }

  // Keeps a screenshot of the screen for the eye, where the caller says.
  void Keep(const char* name) {
    const QString shots = qEnvironmentVariable("KIT_SHOT_DIR");
    if (shots.isEmpty()) return;
    x.Shoot(shots + "/" + name + ".png");
  }

  TempDir dir;
  XSession x;
  std::string rom, ram, project, extraSections, output;
  std::string ramFile = "main.ram";  // the RAM image, in the project directory
  std::map<std::string, int> states;
  QString main;
};

class CorviumWindows : public ::testing::Test, public Session {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
      if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
};

uint8_t At(const std::string& image, size_t offset) {
  return static_cast<uint8_t>(image[offset]);
}

// A pixel that is not the view's background (the ink of a character).
bool Ink(QRgb p) {
  return qGray(p) < 160;
}

// The first inked x of each band of `h` rows, -1 for an empty band.
std::vector<int> FirstInk(const QImage& img, int h, int from) {
  std::vector<int> out;
  for (int top = 0; top + h <= img.height(); top += h) {
    int first = -1;
    for (int x0 = from; x0 < img.width() && first < 0; ++x0)
      for (int y = top; y < top + h && first < 0; ++y)
        if (Ink(img.pixel(x0, y))) first = x0;
    out.push_back(first);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The register window

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// mov [0000],ax; mov [0002],bx; jmp $
const std::string kStoreAxBx = Bytes({0xA3, 0x00, 0x00, 0x89, 0x1E, 0x02, 0x00, 0xEB, 0xFE});

TEST_F(CorviumWindows, RegisterEditTakesTheDialogEntry) {
  Program(kResetOffset, kStoreAxBx);
  ASSERT_TRUE(Open()) << x.App().readAll().toStdString();
  const Cell c = FontCell();
  const auto lists = Below(Below(Client("REGS").id).front().id);
  XSession::Node registers{};
  for (const auto& n : lists)
    if (n.rect.x == 0 && n.rect.height > 3 * c.h) registers = n;
  ASSERT_FALSE(registers.id.isEmpty());
  const auto row = [&](int r) { return 1 + r * c.h + c.h / 2; };

  // A double click on BX: the current value, selected, gives way to the entry.
  x.Click(registers.id, 20, row(1), 1, 2);
  QString dialog = Dialog("Register Setting");
  ASSERT_FALSE(dialog.isEmpty()) << "no dialog on a double click";
  x.Keys(dialog, {"b", "e", "e", "f", "Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Register Setting").isEmpty(); }));

  // A digit typed on AX opens the dialog with that digit, the caret after it.
  x.Click(registers.id, 20, row(0));
  x.Keys(main, {"1"});
  dialog = Dialog("Register Setting");
  ASSERT_FALSE(dialog.isEmpty()) << "no dialog on a typed digit";
  Keep("register_dialog");
  x.Keys(dialog, {"2", "3", "4", "Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Register Setting").isEmpty(); }));
  Keep("register_window");

  // Two traced instructions store AX and BX where the RAM image shows them.
  x.Keys(main, {"F7", "F7"});
  ASSERT_TRUE(Close(false));
  const std::string after = Ram();
  EXPECT_EQ(At(after, 0), 0x34);
  EXPECT_EQ(At(after, 1), 0x12);
  EXPECT_EQ(At(after, 2), 0xEF);
  EXPECT_EQ(At(after, 3), 0xBE);
}

// The register window keeps its client area, 18 widths of "A" + 4 by 13
// rows + 4, through a tiling of the workspace and a double click on its
// caption (it has no maximise button); the stack window is 23 widths wide.
TEST_F(CorviumWindows, RegisterAndStackWindowsKeepTheirSizes) {
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  const Rect regs = Client("REGS").rect;
  EXPECT_EQ(regs.width, 18 * c.w + 4);
  EXPECT_EQ(regs.height, 13 * c.h + 4);
  EXPECT_EQ(Client("STACK").rect.width, 23 * c.w);

  const XSession::Node frame = Frame("REGS");
  x.Click(frame.id, frame.rect.width / 3, 8, 1, 2);  // on the caption
  const auto places = [&] {
    std::vector<Rect> out;
    for (const auto& n : Children()) out.push_back(n.rect);
    return out;
  };
  const std::vector<Rect> stored = places();
  ASSERT_TRUE(x.Menu(main, {"alt+w", "t"}));
  // Tiled once the frames have moved and then stay where they went.
  std::vector<Rect> last = stored;
  ASSERT_TRUE(Eventually(
      [&] {
        const std::vector<Rect> now = places();
        const bool settled = now != stored && now == last;
        last = now;
        return settled;
      },
      30000))
      << "the windows were not tiled";
  Keep("register_stack_after_tile");
  bool found = false;
  for (const auto& n : Children()) {
    const auto below = Below(n.id);
    if (below.empty()) continue;
    const Rect r = below.front().rect;
    if (r.width == regs.width && r.height == regs.height) found = true;
    EXPECT_LT(n.rect.width * n.rect.height, 1000 * 700) << "a window was maximised";
  }
  EXPECT_TRUE(found) << "the register window lost its size";
  ASSERT_TRUE(Close(false));
}

// ---------------------------------------------------------------------------
// Jump in the three scrolling views

TEST_F(CorviumWindows, JumpMovesEachView) {
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  struct Case {
    const char* view;
    const char* caption;
    const char* entry;
    QStringList then;  // typed into the view after the jump
  };
  const Case cases[] = {
      // the word at SS:0100 (SS is 0)
      {"STACK", "Jump Selected Address", "100", {"a", "b", "c", "d"}},
      {"DUMP", "Jump Selected Address", "0:40", {"5", "a"}},  // the byte at 0000:0040
      {"UNASM", "Unasm Selected Address", "F000:1234", {}},   // a breakpoint on the new top line
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.view);
    const XSession::Node surface = Surface(k.view);
    ASSERT_TRUE(x.Popup(surface.id, surface.rect.width / 2, 1 + c.h * 2 + c.h / 2));
    Press({"j"});
    const QString dialog = Dialog(k.caption);
    ASSERT_FALSE(dialog.isEmpty()) << "Jump opened no dialog";
    x.Keys(dialog, {"ctrl+a"});
    QStringList keys;
    for (QChar ch : QString(k.entry)) keys << (ch == ':' ? QString("colon") : QString(ch));
    x.Keys(dialog, keys + QStringList{"Return"});
    ASSERT_TRUE(Eventually([&] { return x.Window(k.caption).isEmpty(); }));
    if (!k.then.isEmpty()) x.Keys(main, k.then);
  }
  // The unasm view's cursor went to the top line: its popup adds the breakpoint.
  const size_t base = TopLevels();
  ASSERT_TRUE(x.Popup(Surface("UNASM").id, 200, 1 + c.h / 2));
  Press({"a"});
  ASSERT_TRUE(Eventually([&] { return TopLevels() == base; }, 30000)) << "the popup stayed";
  Keep("jumped_views");
  ASSERT_TRUE(Close(true));
  const std::string after = Ram();
  EXPECT_EQ(At(after, 0x100), 0xCD);
  EXPECT_EQ(At(after, 0x101), 0xAB);
  EXPECT_EQ(At(after, 0x40), 0x5A);
  EXPECT_NE(ReadText(project).find("LOGICALADR=f0001234"), std::string::npos) << ReadText(project);
}

// The history box completes nothing inline: "4" stays "4" although the
// history holds "40:10".
TEST_F(CorviumWindows, AddressHistoryCompletesNothing) {
  extraSections = "[HISTORY]\nITEM0=40:10\n";
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  ASSERT_TRUE(x.Popup(Surface("DUMP").id, 200, 1 + c.h / 2));
  Press({"j"});
  const QString dialog = Dialog("Jump Selected Address");
  ASSERT_FALSE(dialog.isEmpty());
  x.Keys(dialog, {"4"});
  Keep("address_dialog_history");
  x.Keys(dialog, {"Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Jump Selected Address").isEmpty(); }));
  x.Keys(main, {"5", "a"});
  ASSERT_TRUE(Close(false));
  const std::string after = Ram();
  EXPECT_EQ(At(after, 0x4), 0x5A);
  EXPECT_EQ(At(after, 0x410), 0x00);
}

// ---------------------------------------------------------------------------
// The interrupt buttons

TEST_F(CorviumWindows, RightClickLatchesNmiWithoutAMenu) {
  Program(kResetOffset, Bytes({0xEB, 0xFE}));  // jmp $
  // The NMI vector points to 0000:0100, which marks 0000:0200 and waits.
  Poke(0x08, Bytes({0x00, 0x01, 0x00, 0x00}));
  Poke(0x100, Bytes({0xC6, 0x06, 0x00, 0x02, 0x77, 0xEB, 0xFE}));
  ASSERT_TRUE(Open());
  // The third tool bar holds the interrupt buttons, NMI first.
  std::vector<XSession::Node> bars;
  for (const auto& n : Below(main))
    if (n.rect.y < 60 && n.rect.height > 20 && n.rect.height < 40) bars.push_back(n);
  ASSERT_GE(bars.size(), 3u);
  std::sort(bars.begin(), bars.end(), [](auto& a, auto& b) { return a.rect.x < b.rect.x; });
  auto buttons = Below(bars[2].id);
  ASSERT_FALSE(buttons.empty());
  std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.rect.x < b.rect.x; });
  const size_t before = TopLevels();
  const QImage up = ShotOf(buttons[0]);
  x.Click(buttons[0].id, buttons[0].rect.width / 2, buttons[0].rect.height / 2, 3);
  // The release drew the button held down; a menu would be up by then.
  ASSERT_TRUE(Redrawn(buttons[0], up)) << "the button does not show the latch";
  EXPECT_EQ(TopLevels(), before) << "a menu opened";
  Keep("nmi_latched");
  x.Keys(main, {"Escape"});  // a menu, if one opened
  // The run shows "Running..." in the status bar; Escape then stops it.
  const QImage idle = StatusBar();
  x.Keys(main, {"F9"});
  ASSERT_TRUE(Eventually([&] { return StatusBar() != idle; }, 30000)) << "the run did not start";
  x.Keys(main, {"Escape"});
  // The stop: "User Abort at ..." in an information box.
  const QString stopped = Dialog("Information");
  ASSERT_FALSE(stopped.isEmpty()) << "the run did not stop";
  x.Keys(stopped, {"Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Information").isEmpty(); }));
  ASSERT_TRUE(Close(false));
  EXPECT_EQ(At(Ram(), 0x200), 0x77) << "the run saw no NMI";
}

// ---------------------------------------------------------------------------
// The memory dump

TEST_F(CorviumWindows, MaximisedDumpDrawsToItsBottomAndPagesByIt) {
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  const XSession::Node frame = Frame("DUMP");
  x.Click(frame.id, frame.rect.width / 3, 8, 1, 2);  // the caption: maximised
  XSession::Node surface;
  const auto maximised = [&] {
    for (const auto& n : Children())
      if (n.rect.width > 1200) return n;
    return XSession::Node{};
  };
  ASSERT_TRUE(Eventually(
      [&] {
        surface = SurfaceIn(maximised());
        return surface.rect.height > 500;
      },
      30000))
      << "the dump was not maximised";
  x.Click(surface.id, 4 + 12 * c.w + c.w, 1 + c.h / 2);  // the first byte: 0000:0000
  ASSERT_TRUE(Redrawn(surface, QImage())) << "the dump never held still";
  Keep("dump_maximised");
  surface = SurfaceIn(maximised());
  const QImage img = ShotOf(surface);
  int last = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x0 = 0; x0 < 12 * c.w; ++x0)
      if (Ink(img.pixel(x0, y))) last = y;
  const int lines = surface.rect.height / c.h;
  EXPECT_GT(last, surface.rect.height - 2 * c.h) << "rows stop short of the bottom";
  EXPECT_GT(lines, 20);
  // Page Down moves by the page shown: a digit then lands on its first line.
  x.Keys(main, {"Next", "7", "e"});
  ASSERT_TRUE(Close(false));
  EXPECT_EQ(At(Ram(), static_cast<size_t>(16 * lines)), 0x7E) << lines << " lines";
}

// Shortcuts with Ctrl or Alt are no edit keys, in the dump or the stack.
TEST_F(CorviumWindows, ShortcutsChangeNoMemory) {
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  for (const char* view : {"DUMP", "STACK"}) {
    const XSession::Node surface = Surface(view);
    x.Click(surface.id, surface.rect.width / 2, 1 + c.h / 2);
    x.Keys(main, {"ctrl+c", "ctrl+a", "ctrl+d", "ctrl+1", "alt+2"});
    x.Keys(main, {"Escape", "Escape"});  // any menu the Alt key opened
  }
  ASSERT_TRUE(Close(false));
  const std::string after = Ram();
  ASSERT_EQ(after.size(), ram.size());
  std::string changed;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != ram[i]) changed += " " + std::to_string(i);
  EXPECT_EQ(changed, "") << "bytes changed at these offsets";
}

// A RAM image whose directory went away while the project ran: the close
// names it and asks; No keeps the project open with its data, and once the
// directory is back the next close writes the byte typed into the dump.
TEST_F(CorviumWindows, ARamImageThatCannotBeWrittenKeepsTheProjectOpen) {
  ASSERT_TRUE(OpenStoreAndMoveTheRamImage());
  ASSERT_TRUE(x.Menu(main, {"alt+f", "c"}));
  const QString confirm = Dialog("Confirm");
  ASSERT_FALSE(confirm.isEmpty());
  x.Keys(confirm, {"n"});
  ASSERT_TRUE(KeepTheUnwrittenImage("ram_image_cannot_be_written")) << "the close asked nothing";
  // A close that went on would take the project's title within a moment.
  EXPECT_FALSE(Eventually(
      [&] {
        return x.WindowStartingWith(QString::fromStdString("CORVIUM - " + project)).isEmpty();
      },
      2000))
      << "the project closed";
  EXPECT_EQ(Children().size(), 9u);
  std::filesystem::rename(dir / "moved", dir / "images");
  ASSERT_TRUE(Close(false));
  EXPECT_EQ(At(Ram(), 0), 0x5A);
}

// The same at Reset: the image is named once with the reason, No keeps the
// machine as it was, and once the directory is back the next Reset writes
// the byte typed into the dump (a reset that had dropped the memory would
// write the image's own zeros back).
TEST_F(CorviumWindows, ARamImageThatCannotBeWrittenKeepsTheMachineAtReset) {
  ASSERT_TRUE(OpenStoreAndMoveTheRamImage());
  x.Keys(main, {"ctrl+Delete"});
  ASSERT_TRUE(KeepTheUnwrittenImage("reset_ram_image_cannot_be_written"))
      << "the reset asked nothing";
  std::filesystem::rename(dir / "moved", dir / "images");
  x.Keys(main, {"ctrl+Delete"});
  EXPECT_TRUE(Eventually([&] { return At(Ram(), 0) == 0x5A; }, 30000))
      << "the byte did not reach the image";
  EXPECT_TRUE(x.Window("Error").isEmpty()) << "the second reset asked";
  ASSERT_TRUE(Close(false));
  EXPECT_EQ(At(Ram(), 0), 0x5A);
}

// The image's directory away at Reset, and the unsaved byte let go ("Yes"
// to the question that names the image): the machine's start cannot read
// the image. One box names it, not one per page; and with the directory
// back the close, without saving, leaves the image as it was (a reset that
// took the unread pages for the image's bytes would write 0xFF over it).
TEST_F(CorviumWindows, ARamImageThatCannotBeReadAfterResetIsLeftAsItWas) {
  ram.resize(0x20000);  // eight pages
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<char>(i * 13 + i / 0x4000);
  const QByteArray sha1 =
      QCryptographicHash::hash(QByteArray::fromStdString(ram), QCryptographicHash::Sha1).toHex();
  ASSERT_TRUE(OpenStoreAndMoveTheRamImage());
  x.Keys(main, {"ctrl+Delete"});
  QString box = Dialog("Error");
  ASSERT_FALSE(box.isEmpty()) << "the reset asked nothing";
  Keep("reset_let_go_question");
  x.Keys(box, {"y"});
  // Every box that follows is counted and answered, until the main window
  // takes a command again (F4's dialog comes up).
  int unread = 0;
  for (;;) {
    const QString answered = box;
    ASSERT_TRUE(Eventually([&] { return x.Window("Error") != answered; }, 30000));
    box = x.Window("Error");
    if (box.isEmpty()) {
      x.Keys(main, {"F4"});
      ASSERT_TRUE(Eventually(
          [&] { return !(box = x.Window("Error")).isEmpty() || !x.Window("Run Here").isEmpty(); },
          30000))
          << "neither a box nor the main window's dialog";
    }
    if (box.isEmpty()) break;
    if (++unread == 1) Keep("reset_ram_image_cannot_be_read");
    ASSERT_LT(unread, 64);
    x.Keys(box, {"Return"});
  }
  Keep("reset_run_here_after_the_box");
  x.Keys(x.Window("Run Here"), {"Escape"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Run Here").isEmpty(); }, 30000));
  EXPECT_EQ(unread, 1) << "boxes after the reset";

  std::filesystem::rename(dir / "moved", dir / "images");
  ASSERT_TRUE(Close(false));
  const std::string after = Ram();
  EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(after), QCryptographicHash::Sha1)
                .toHex()
                .toStdString(),
            sha1.toStdString());
  EXPECT_TRUE(after == ram) << "the image changed";
}

// ---------------------------------------------------------------------------
// The disassembly under horizontal scroll

TEST_F(CorviumWindows, UnasmColumnsStayAlignedUnderScroll) {
  // nop; mov word [1234],5678 (six bytes); nop; mov ax,1234; nop ...
  Program(kResetOffset, Bytes({0x90, 0xC7, 0x06, 0x34, 0x12, 0x78, 0x56, 0x90, 0xB8, 0x34, 0x12}));
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  XSession::Node surface = Surface("UNASM");
  x.Click(surface.id, 200, 1 + 8 * c.h + c.h / 2);  // the focus, the cursor low
  const QImage unscrolled = ShotOf(surface);
  x.Keys(main, {"Right", "Right", "Right"});
  ASSERT_TRUE(Redrawn(surface, unscrolled)) << "the view did not scroll";
  Keep("unasm_scrolled");
  const QImage img = ShotOf(Surface("UNASM"));
  const int text = 20;  // the text starts after the mark column
  const std::vector<int> first = FirstInk(img, c.h, text);
  ASSERT_GE(first.size(), 4u);
  // Line 1 (the six-byte move) shows its last byte digits, a gap, then its
  // mnemonic at column 10 of the scrolled text; every nop's mnemonic starts
  // at the same pixel column.
  const int mnemonic = text + 10 * c.w;
  for (int line : {0, 2, 4, 5}) EXPECT_NEAR(first[static_cast<size_t>(line)], mnemonic, 2) << line;
  EXPECT_LT(first[1], mnemonic - 5 * c.w);
  ASSERT_TRUE(Close(false));
}

// ---------------------------------------------------------------------------
// The source window, and the source lines in the disassembly

// A C source as the PC keeps it, in its code page: "caf\xE9" is "café" in
// Windows-1252 (in UTF-8 the lone byte is no character at all). Its map gives
// the lines the code from 0000:0000 on, where the RAM holds zeros: two-byte
// instructions, so that every line starts on one.
const char* const kSourceLines[] = {
    "int main(void) {",      // 1, at 0000:0000
    "  puts(\"caf\xE9\");",  // 2, at 0000:0004
    "  return 0;",           // 3, at 0000:0008
    "}",                     // 4, at 0000:000A
};

const char* kSourceMap =
    "Link map of MAIN (hand-written)\n"
    "\n"
    " Start  Stop   Length Name                   Class\n"
    " 00000H 0000FH 00010H _TEXT                  CODE\n"
    "\n"
    "  Address         Publics by Value\n"
    "\n"
    " 0000:0000       main_\n"
    "\n"
    "Line numbers for main.obj(main.c) segment _TEXT\n"
    "\n"
    "     1 0000:0000\n     2 0000:0004\n     3 0000:0008\n     4 0000:000A\n";

// Ink as a mask, row by row.
struct InkMask {
  int width = 0, height = 0;
  std::vector<char> ink;
  explicit InkMask(const QImage& img) : width(img.width()), height(img.height()) {
    ink.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x0 = 0; x0 < width; ++x0) ink[size_t(y * width + x0)] = Ink(img.pixel(x0, y));
  }
  bool At(int x0, int y) const {
    return x0 >= 0 && y >= 0 && x0 < width && y < height && ink[size_t(y * width + x0)];
  }
};

// `text` as the views draw it in the project's font (bold for the
// disassembly's source lines), from each of four places a quarter pixel
// apart (a glyph lands between pixels as the text before it puts it): the
// judge of what a window drew is the test's own drawing of the same text.
std::vector<InkMask> Drawn(const QString& text, bool bold) {
  Gui();
  QFont f(kFontFamily);
  f.setPixelSize(kFontPixels);
  f.setBold(bold);
  const QFontMetrics m(f);
  std::vector<InkMask> out;
  for (double shift : {0.0, 0.25, 0.5, 0.75}) {
    QImage img(m.horizontalAdvance(text) + 3, m.height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QPointF(1 + shift, m.ascent()), text);
    p.end();
    out.emplace_back(img);
  }
  return out;
}

// The fewest pixels whose ink differs between one of `drawings` and a place
// of `shot` whose top lies on a line of `lineHeight` rows (or one row off).
int BestInkDistance(const InkMask& shot, int lineHeight, const std::vector<InkMask>& drawings) {
  int best = drawings.front().width * drawings.front().height;
  for (const InkMask& want : drawings)
    for (int line = 0; line * lineHeight < shot.height; ++line)
      for (int y = line * lineHeight - 1; y <= line * lineHeight + 1; ++y)
        for (int x0 = -1; x0 + want.width <= shot.width + 1; ++x0) {
          int differ = 0;
          for (int j = 0; j < want.height && differ < best; ++j)
            for (int i = 0; i < want.width; ++i)
              differ += shot.At(x0 + i, y + j) != bool(want.ink[size_t(j * want.width + i)]);
          best = std::min(best, differ);
        }
  return best;
}

// The scrolling control of a view (the largest window in its client) and
// its drawing area (the largest in the control).
struct ScrollingParts {
  XSession::Node control, surface;
};

class SourceWindows : public CorviumWindows {
 protected:
  // The project's sources in its directory, then Load Symbol File with the
  // map, as a user does it.
  bool OpenWithSymbols() {
    std::string text;
    for (const char* line : kSourceLines) text += std::string(line) + "\r\n";
    WriteText(dir / "main.c", text);
    WriteText(dir / "main.map", kSourceMap);
    extraSections = "SourceDir=" + dir.path() + "\n";
    if (!Open()) return false;
    if (!x.Menu(main, {"alt+s", "l"})) return false;
    const QString dialog = Dialog("Select Loading Map filename");
    if (dialog.isEmpty()) return false;
    x.Keys(dialog, {"ctrl+a"});
    x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(dir / "main.map")});
    x.Keys(dialog, {"Return"});
    return Eventually([&] { return x.Window("Select Loading Map filename").isEmpty(); }, 30000);
  }
  XSession::Node Largest(const QString& id) {
    XSession::Node best{};
    for (const auto& n : Below(id))
      if (n.rect.width * n.rect.height > best.rect.width * best.rect.height) best = n;
    return best;
  }
  ScrollingParts SourceParts() {
    const XSession::Node control = Largest(Client("SOURCE").id);
    return {control, Largest(control.id)};
  }
};

// The source window keeps both bars whether it has the focus or not, so its
// page never changes size under them.
TEST_F(SourceWindows, SourceWindowKeepsItsScrollBars) {
  ASSERT_TRUE(OpenWithSymbols());
  const Cell c = FontCell();
  const XSession::Node dump = Surface("DUMP");
  const QImage unclicked = ShotOf(dump);
  x.Click(dump.id, dump.rect.width / 2, 1 + c.h / 2);  // the focus in another window
  ASSERT_TRUE(Redrawn(dump, unclicked)) << "the dump's cursor did not move";
  Keep("source_bars_without_focus");
  const ScrollingParts away = SourceParts();
  ASSERT_FALSE(away.surface.id.isEmpty());
  EXPECT_LT(away.surface.rect.height, away.control.rect.height - 5) << "no horizontal bar";
  ASSERT_LT(away.surface.rect.width, away.control.rect.width - 5) << "no vertical bar";
  // The bars are drawn: the right-hand strip beside the text is not blank.
  const QImage strip =
      ShotOf(away.control)
          .copy(away.surface.rect.width, 0, away.control.rect.width - away.surface.rect.width,
                away.surface.rect.height);
  std::set<QRgb> colours;
  for (int y = 0; y < strip.height(); ++y)
    for (int x0 = 0; x0 < strip.width(); ++x0) colours.insert(strip.pixel(x0, y));
  EXPECT_GT(colours.size(), 2u) << "the vertical bar is not drawn";

  const QImage lineBefore = ShotOf(away.surface);
  x.Click(away.surface.id, away.surface.rect.width / 2, 1 + 2 * c.h + c.h / 2);
  ASSERT_TRUE(Redrawn(away.surface, lineBefore)) << "the source cursor did not move";
  Keep("source_bars_with_focus");
  const ScrollingParts here = SourceParts();
  EXPECT_EQ(here.surface.rect, away.surface.rect) << "the page changed with the focus";
  ASSERT_TRUE(Close(false));
}

// A source line in the PC's code page reads the same in the source window
// and as an annotation of the disassembly: "café", not "caf" and a
// replacement character.
TEST_F(SourceWindows, SourceTextReadsTheSameInBothWindows) {
  ASSERT_TRUE(OpenWithSymbols());
  const Cell c = FontCell();
  const QString cafe = QString::fromUtf8("caf\u00e9"), broken = QString::fromUtf8("caf\ufffd");
  // Each window's drawing against the word and against the word broken, in
  // the font it draws with: the word matches better.
  const auto judge = [&](const XSession::Node& surface, bool bold, const char* what) {
    const InkMask shot(ShotOf(surface));
    const int good = BestInkDistance(shot, c.h, Drawn(cafe, bold));
    const int bad = BestInkDistance(shot, c.h, Drawn(broken, bold));
    EXPECT_LT(good, bad) << what << " does not show \"café\"";
    EXPECT_LT(good, 10) << what << " shows no \"café\" " << good << " " << bad;
  };
  judge(SourceParts().surface, false, "the source window");

  // The disassembly from 0000:0000, with the source lines.
  const XSession::Node unasm = Surface("UNASM");
  const QImage fromReset = ShotOf(unasm);
  ASSERT_TRUE(x.Popup(unasm.id, unasm.rect.width / 2, 1 + c.h * 2 + c.h / 2));
  Press({"j"});
  const QString dialog = Dialog("Unasm Selected Address");
  ASSERT_FALSE(dialog.isEmpty());
  x.Keys(dialog, {"ctrl+a", "0", "colon", "0", "Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Unasm Selected Address").isEmpty(); }));
  ASSERT_TRUE(Redrawn(unasm, fromReset)) << "the disassembly did not move";
  Keep("source_text_in_both_windows");
  judge(Surface("UNASM"), true, "the disassembly");
  ASSERT_TRUE(Close(false));
}

// The source window's popup Step steps a source line also when another
// window was active before the right click: from the breakpoint on line 1
// (0000:0000) the step runs the two instructions of line 1 and stops on line
// 2 at 0000:0004, where one instruction would end at 0000:0002. The trace
// log, one line per instruction executed, is the judge.
TEST_F(SourceWindows, PopupStepStepsASourceLineFromAnotherWindow) {
  Program(kResetOffset, Bytes({0xEA, 0x00, 0x00, 0x00, 0x00}));  // jmp 0000:0000
  ASSERT_TRUE(OpenWithSymbols());
  ASSERT_TRUE(x.Menu(main, {"alt+r", "o"}));
  const QString logDialog = Dialog("Set creating log filename");
  ASSERT_FALSE(logDialog.isEmpty());
  x.Keys(logDialog, {"ctrl+a"});
  x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(dir / "steps.Log")});
  x.Keys(logDialog, {"Return"});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(dir / "steps.Log"); }, 30000));

  const Cell c = FontCell();
  const auto row = [&](int r) { return 1 + r * c.h + c.h / 2; };
  XSession::Node source = SourceParts().surface;
  ASSERT_FALSE(source.id.isEmpty());
  // A breakpoint on line 1 with the source window's key for Add Breakpoint.
  x.Click(source.id, source.rect.width / 2, row(0));
  x.Keys(main, {"ctrl+F2"});
  // The run from the watch window: the stop gives it the focus back.
  const XSession::Node watch = Client("WATCH");
  x.Click(watch.id, watch.rect.width / 2, watch.rect.height / 2);
  x.Keys(main, {"F9"});
  const QString stop = Dialog("Warning");
  ASSERT_FALSE(stop.isEmpty()) << "the run did not stop";
  x.Keys(stop, {"Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Warning").isEmpty(); }, 30000));
  const auto lastLogLine = [&] {
    const std::string log = ReadText(dir / "steps.Log");
    const size_t end = log.find_last_not_of("\r\n");
    if (end == std::string::npos) return std::string();
    const size_t start = log.find_last_of('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
  };
  // The breakpoint's address gets no line; the log may reach the file after the box.
  ASSERT_TRUE(Eventually([&] { return lastLogLine() == "[ffff:0000]"; }, 30000)) << lastLogLine();

  // The popup of the source window.
  source = SourceParts().surface;
  // The popup menu is a top-level window of its own: keys go to it once it
  // is up.
  ASSERT_TRUE(x.Popup(source.id, source.rect.width / 2, row(0))) << "no popup menu";
  // "&Search" comes first with the same letter.
  Press({"s", "s"});
  Keep("popup_step_menu");
  Press({"Return"});
  // The log is written at the stop, all of it at once.
  ASSERT_TRUE(Eventually([&] { return lastLogLine() != "[ffff:0000]"; }, 30000));
  Keep("popup_step_done");
  EXPECT_EQ(lastLogLine(), "[0000:0002]") << ReadText(dir / "steps.Log");
  ASSERT_TRUE(Close(false));
}

// ---------------------------------------------------------------------------
// Window layout in the project file

struct LayoutCase {
  const char* name;
  std::map<std::string, int> states;  // the others normal
};

TEST_F(CorviumWindows, MinimizedAndMaximizedWindowsKeepTheirLayout) {
  const LayoutCase cases[] = {
      {"all minimised",
       {{"UNASM", 1},
        {"DUMP", 1},
        {"REGS", 1},
        {"STACK", 1},
        {"BREAK", 1},
        {"EMSBANK", 1},
        {"SYMBOL", 1},
        {"SOURCE", 1},
        {"WATCH", 1}}},
      {"unasm maximised, the dump normal",
       {{"UNASM", 2},
        {"REGS", 1},
        {"STACK", 1},
        {"BREAK", 1},
        {"EMSBANK", 1},
        {"SYMBOL", 1},
        {"SOURCE", 1},
        {"WATCH", 1}}},
      {"the dump maximised", {{"DUMP", 2}}},
  };
  for (const LayoutCase& k : cases) {
    SCOPED_TRACE(k.name);
    Session run;
    for (const auto& [p, s] : k.states) run.states[p] = s;
    ASSERT_TRUE(run.Open());
    // Each window in its state: a maximised one fills the workspace, a
    // minimised one is a caption, a normal one stands at its place and size.
    std::vector<XSession::Node> frames;
    ASSERT_TRUE(Eventually(
        [&] {
          frames = run.Children();
          int maximised = 0, minimised = 0, normal = 0;
          for (const auto& n : frames) {
            if (n.rect.width > 1200)
              ++maximised;
            else if (n.rect.height < 40)
              ++minimised;
            else
              ++normal;
          }
          int wantMax = 0, wantMin = 0;
          for (const auto& [p, s] : run.states) wantMax += s == 2, wantMin += s == 1;
          return maximised == wantMax && minimised == wantMin && normal == 9 - wantMax - wantMin;
        },
        30000))
        << "the windows are not in their saved states";
    for (const auto& [p, s] : run.states) {
      if (s != 0) continue;
      const Rect want = LayoutOf(p);
      bool at = false;
      for (const auto& n : frames)
        at = at || (p == "REGS" ? n.rect.x == want.x && n.rect.y == want.y
                    : p == "STACK"
                        ? n.rect.x == want.x && n.rect.y == want.y && n.rect.height == want.height
                        : n.rect == want);
      EXPECT_TRUE(at) << p << " is not at " << want;
    }
    run.Keep((std::string("layout_") + std::to_string(&k - cases)).c_str());
    ASSERT_TRUE(run.Close(true));
    // Saved again: the same states, and the restored sizes of every window.
    IniFile saved(run.project);
    for (const auto& [p, s] : run.states) {
      EXPECT_EQ(saved.ReadInteger("GENERAL", p + "STATE", -1), s) << p;
      if (p == "REGS") continue;  // its size is its own
      if (p != "STACK") {         // its width is its own
        EXPECT_EQ(saved.ReadInteger("GENERAL", p + "WIDTH", -1), LayoutOf(p).width) << p;
      }
      EXPECT_EQ(saved.ReadInteger("GENERAL", p + "HEIGHT", -1), LayoutOf(p).height) << p;
    }
  }
}

// Window > Minimize, then the project saved: the normal sizes go to the file.
TEST_F(CorviumWindows, MinimizeAllThenSaveKeepsTheSizes) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(x.Menu(main, {"alt+w", "m"}));
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& n : Children())
          if (n.rect.height >= 40) return false;
        return true;
      },
      30000));
  ASSERT_TRUE(Close(true));
  IniFile saved(project);
  for (const auto& [p, r] : kLayout) {
    EXPECT_EQ(saved.ReadInteger("GENERAL", std::string(p) + "STATE", -1), 1) << p;
    if (std::string(p) == "REGS") continue;  // its size is its own
    if (std::string(p) != "STACK") {         // its width is its own
      EXPECT_EQ(saved.ReadInteger("GENERAL", std::string(p) + "WIDTH", -1), r.width) << p;
    }
    EXPECT_EQ(saved.ReadInteger("GENERAL", std::string(p) + "HEIGHT", -1), r.height) << p;
  }
}

// ---------------------------------------------------------------------------
// The file and font dialogs

TEST_F(CorviumWindows, SavedProjectNameGetsItsExtension) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(x.Menu(main, {"alt+f", "s"}));
  const QString dialog = Dialog("Set save project filename");
  ASSERT_FALSE(dialog.isEmpty());
  x.Keys(dialog, {"ctrl+a"});
  x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(dir / "other")});
  x.Keys(dialog, {"Return"});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(dir / "other.tpx"); }, 30000))
      << "no other.tpx";
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
  // The caption names the file the save wrote, which the next save writes.
  const QString caption = QString::fromStdString("CORVIUM - " + (dir / "other.tpx"));
  EXPECT_TRUE(Eventually([&] { return !x.WindowStartingWith(caption).isEmpty(); }, 30000))
      << "the caption still names " << project;
  Keep("caption_after_save_as");
  ASSERT_TRUE(Close(false));
}

// New Project with no project open chooses a name and writes nothing; the
// File menu's Save Project then writes the project under that name.
TEST_F(CorviumWindows, SaveProjectWritesTheNameNewProjectChose) {
  ASSERT_TRUE(Start());
  main = x.Window("CORVIUM");
  ASSERT_TRUE(x.Menu(main, {"alt+f", "n"}));
  QString dialog = Dialog("Set Creating New Project Filename");
  ASSERT_FALSE(dialog.isEmpty());
  const std::string fresh = dir / "fresh.tpx";
  x.Keys(dialog, {"ctrl+a"});
  x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(fresh)});
  x.Keys(dialog, {"Return"});
  ASSERT_TRUE(Eventually(
      [&] { return !x.WindowStartingWith(QString::fromStdString("CORVIUM - " + fresh)).isEmpty(); },
      30000));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_TRUE(x.Menu(main, {"alt+f", "s"}));
  dialog = Dialog("Set save project filename");
  ASSERT_FALSE(dialog.isEmpty()) << "Save Project did nothing";
  Keep("save_after_new_project");
  x.Keys(dialog, {"Return"});
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(fresh); }, 30000)) << "no " << fresh;
}

// The other save dialogs add their filter's extension to a name typed
// without one, so that the same filter shows the file afterwards: Memory
// Export of 16 bytes from 0000:0000, and Open Log File.
TEST_F(CorviumWindows, SaveDialogsGiveTypedNamesTheirExtension) {
  struct Case {
    const char* what;
    QStringList menu;
    const char* title;
    const char* typed;
    const char* written;
    // The dialogs that follow the file dialog, each with the keys it gets.
    std::vector<std::pair<const char*, QStringList>> then;
  };
  const Case cases[] = {
      {"Memory Export",
       {"alt+f", "e"},
       "Create Export Memory File",
       "dumpout",
       "dumpout.bin",
       {{"Export Offset Address", {"ctrl+a", "0", "colon", "0", "Return"}},
        {"Export Size", {"1", "0", "Return"}},
        {"Information", {"Return"}}}},
      {"Open Log File", {"alt+r", "o"}, "Set creating log filename", "trace", "trace.Log", {}},
  };
  ASSERT_TRUE(Open());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(x.Menu(main, k.menu));
    const QString dialog = Dialog(k.title);
    ASSERT_FALSE(dialog.isEmpty());
    x.Keys(dialog, {"ctrl+a"});
    x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(dir / k.typed)});
    Keep((std::string("save_dialog_") + k.typed).c_str());
    x.Keys(dialog, {"Return"});
    ASSERT_TRUE(Eventually([&] { return x.Window(k.title).isEmpty(); }, 30000));
    for (const auto& [title, keys] : k.then) {
      const QString next = Dialog(title);
      ASSERT_FALSE(next.isEmpty()) << title;
      x.Keys(next, keys);
      ASSERT_TRUE(Eventually([&] { return x.Window(title).isEmpty(); }, 30000)) << title;
    }
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(dir / k.written); }, 30000))
        << "no " << k.written;
    EXPECT_FALSE(std::filesystem::exists(dir / k.typed));
  }
  if (std::filesystem::exists(dir / "dumpout.bin")) {
    EXPECT_EQ(std::filesystem::file_size(dir / "dumpout.bin"), 16u);
  }
  ASSERT_TRUE(Close(false));  // which closes the log
  if (std::filesystem::exists(dir / "trace.Log")) {
    EXPECT_EQ(ReadText(dir / "trace.Log").rfind("Project demo / Logfile : Created Date ", 0), 0u);
  }
}

TEST_F(CorviumWindows, FontDialogOffersFixedPitchFamiliesOnly) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(x.Menu(main, {"alt+f", "f"}));
  const QString dialog = Dialog("Select Font");
  ASSERT_FALSE(dialog.isEmpty());
  Keep("font_dialog");
  // Typed in the family list, "DejaVu Sans" finds the first family so named.
  x.Tool("xdotool", {"windowfocus", "--sync", dialog});
  x.Tool("xdotool", {"type", "--delay", "30", "DejaVu Sans"});
  x.Keys(dialog, {"Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Select Font").isEmpty(); }, 30000));
  ASSERT_TRUE(Close(true));
  Gui();
  const std::string family = IniFile(project).ReadString("GENERAL", "FONTNAME", "");
  EXPECT_TRUE(QFontDatabase::isFixedPitch(QString::fromStdString(family))) << family;
}

// ---------------------------------------------------------------------------
// The entry fields of the dialogs, typed at

// The watch box's history offers its entries in the drop-down only: "1"
// typed stays "1" although the history holds "10", and the watch added is
// "1" (completed inline it would be "10").
TEST_F(CorviumWindows, WatchEditAddsWhatIsTyped) {
  if (!Installed("xclip")) GTEST_SKIP() << "xclip is not installed";
  extraSections = "[WATCH_HISTORY]\nITEM0=10\n";
  ASSERT_TRUE(Open());
  const XSession::Node watch = Client("WATCH");
  x.Click(watch.id, watch.rect.width / 2, watch.rect.height / 2);
  x.Keys(main, {"ctrl+F7"});
  const QString dialog = Dialog("Watch Edit");
  ASSERT_FALSE(dialog.isEmpty());
  x.Keys(dialog, {"1"});
  Keep("watch_edit_typed");
  EXPECT_EQ(EntryText(dialog), "1");
  x.Keys(dialog, {"Return"});
  ASSERT_TRUE(Eventually([&] { return x.Window("Watch Edit").isEmpty(); }, 30000));
  Keep("watch_edit_added");
  ASSERT_TRUE(Close(true));
  EXPECT_EQ(IniFile(project).ReadString("WATCH", "WATCH_METHOD0", ""), "1");
  EXPECT_EQ(IniFile(project).ReadString("WATCH", "WATCH_METHOD1", ""), "");
}

// The number dialogs take only the keys their entry allows: hexadecimal
// digits and register letters, ':' where a segment may come and a sign
// where one must. Read Byte's port, the register window's value (a double
// click on DX) and Memory Export's size, each as the user reaches it.
TEST_F(CorviumWindows, NumberEntriesTakeOnlyTheirKeys) {
  if (!Installed("xclip")) GTEST_SKIP() << "xclip is not installed";
  ASSERT_TRUE(Open());
  const Cell c = FontCell();
  struct Case {
    const char* what;
    std::function<bool()> reach;  // brings up the dialog titled `title`
    const char* title;
    QStringList typed;
    const char* stands;
    const char* after;  // the box that follows OK, "" for none
  };
  const auto menu = [&](QStringList keys) { return [this, keys] { return x.Menu(main, keys); }; };
  const Case cases[] = {
      {"I/O Read Byte",
       menu({"alt+i", "r"}),
       "Read I/O Port",
       {"z", "E", "2"},
       "E2",
       "Information"},
      {"the register DX",
       [&] {
         const auto lists = Below(Below(Client("REGS").id).front().id);
         for (const auto& n : lists)
           if (n.rect.x == 0 && n.rect.height > 3 * c.h) {
             x.Click(n.id, 20, 1 + 3 * c.h + c.h / 2, 1, 2);
             return true;
           }
         return false;
       },
       "Register Setting",
       {"1", "colon", "2", "plus", "g", "minus", "Q"},
       "12",
       ""},
      {"Memory Export's size",
       [&] {
         if (!x.Menu(main, {"alt+f", "e"})) return false;
         const QString file = Dialog("Create Export Memory File");
         if (file.isEmpty()) return false;
         x.Keys(file, {"ctrl+a"});
         x.Tool("xdotool", {"type", "--delay", "20", QString::fromStdString(dir / "out.bin")});
         x.Keys(file, {"Return"});
         const QString start = Dialog("Export Offset Address");
         if (start.isEmpty()) return false;
         x.Keys(start, {"ctrl+a", "0", "colon", "0", "Return"});
         return true;
       },
       "Export Size",
       {"1", "colon", "0", "plus", "z"},
       "10",
       "Information"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(k.reach());
    const QString dialog = Dialog(k.title);
    ASSERT_FALSE(dialog.isEmpty());
    x.Keys(dialog, k.typed);
    Keep((std::string("entry_") + QString(k.title).replace(' ', '_').toStdString()).c_str());
    EXPECT_EQ(EntryText(dialog), k.stands);
    x.Keys(dialog, {"Return"});
    ASSERT_TRUE(Eventually([&] { return x.Window(k.title).isEmpty(); }, 30000));
    if (*k.after) {
      const QString box = Dialog(k.after);
      EXPECT_FALSE(box.isEmpty()) << "no " << k.after << " box";
      EXPECT_TRUE(x.Window("Error").isEmpty()) << "the entry was refused";
      if (!box.isEmpty()) x.Keys(box, {"Return"});
      ASSERT_TRUE(Eventually([&] { return x.Window(k.after).isEmpty(); }, 30000));
    }
  }
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(dir / "out.bin"); }, 30000));
  if (std::filesystem::exists(dir / "out.bin")) {
    EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 16u);
  }
  ASSERT_TRUE(Close(false));
}

// An image that cannot be written at Reset, RAM or flash alike: the box
// names it with the reason and asks, in the words of a reset, Yes or No;
// No keeps the project and its machine.
TEST_F(CorviumWindows, ResetAsksAboutAnUnwrittenImageInItsOwnWords) {
  struct Case {
    const char* what;
    const char* image;
  };
  const Case cases[] = {{"RAM", "images/main.ram"}, {"flash", "images/flash.bin"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Session s;
    if (std::string(k.what) == "RAM") {
      ASSERT_TRUE(s.OpenStoreAndMoveTheRamImage());
    } else {
      std::filesystem::create_directories(s.dir / "images");
      WriteText(s.dir / "images/flash.bin", std::string(0x100000, '\xFF'));
      s.extraSections =
          "[CSGROUP_FLASH]\nCHIPNAME0=Flash\nCHIPFILE0=images/flash.bin\nCHIPKIND0=2\n"
          "CHIPCODE0=MBM29LV800B\nCHIPBUS0=16\nCHIPOFFSET0=0\n";
      ASSERT_TRUE(s.Open());
      std::filesystem::rename(s.dir / "images", s.dir / "moved");
    }
    s.x.Keys(s.main, {"ctrl+Delete"});
    const QString box = s.Dialog("Error");
    ASSERT_FALSE(box.isEmpty()) << "the reset asked nothing";
    s.Keep((std::string("reset_question_") + k.what).c_str());
    EXPECT_EQ(s.LastBox(), "box: Error: Fail Writing!! " + (s.dir / k.image) +
                               " : No such file or directory Reset without saving it? [Yes No]");
    s.x.Keys(box, {"n"});
    ASSERT_TRUE(Eventually([&] { return s.x.Window("Error").isEmpty(); }, 30000))
        << "the box stayed: it has no No";
    EXPECT_EQ(s.Children().size(), 9u);
    std::filesystem::rename(s.dir / "moved", s.dir / "images");
    ASSERT_TRUE(s.Close(false));
  }
}

}  // namespace
