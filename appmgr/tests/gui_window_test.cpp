// The main window's own rules offscreen: the hidden key sequence in the
// main window and the About box, the port and speed menus only while the
// port is closed, and drops on the lists against the simulated device.
#include "appmgr/gui/aboutbox.h"
#include "appmgr/gui/forms.h"
#include "appmgr/tests/guiapp.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"
#include "tools/devicesim/ptydevice.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

namespace {

using managertest::App;

constexpr auto kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

void Type(QObject* to, const std::string& keys, Qt::KeyboardModifiers mods) {
  static quint64 time = 1;
  for (char c : keys) {
    QKeyEvent e(QEvent::KeyPress, c, mods, QString(QChar(c)));
    e.setTimestamp(++time);  // as the window system stamps each key
    QCoreApplication::sendEvent(to, &e);
  }
}

TEST(KeySequence, TheFiveLettersWithCtrlAndAltOnly) {
  struct Case {
    std::string keys;
    Qt::KeyboardModifiers mods;
    bool completes;
  } cases[] = {
      {"KEMLO", kCtrlAlt, true},         {"KEMXKEMLO", kCtrlAlt, true},
      {"KEMX", kCtrlAlt, false},         {"KEMLO", Qt::ControlModifier, false},
      {"KEMLO", Qt::AltModifier, false}, {"KEMLO", Qt::NoModifier, false},
      {"KKEMLO", kCtrlAlt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    appmgr::KeySequence s;
    bool done = false;
    for (char k : c.keys) done = s.Feed(k, c.mods);
    EXPECT_EQ(done, c.completes);
  }
  // A letter without Ctrl and Alt in the middle starts over.
  appmgr::KeySequence s;
  for (char k : std::string("KEM")) s.Feed(k, kCtrlAlt);
  s.Feed('L', Qt::AltModifier);
  EXPECT_FALSE(s.Feed('O', kCtrlAlt));
  EXPECT_EQ(s.matched(), 0);
}

TEST(TAboutBox, ShowsItsWebButtonAfterTheSequence) {
  App();
  appmgr::TAboutBox box(nullptr);
  EXPECT_TRUE(box.webButton()->isHidden());
  EXPECT_FALSE(box.webButton()->isEnabled());
  Type(&box, "KEMX", kCtrlAlt);
  EXPECT_TRUE(box.webButton()->isHidden());
  Type(&box, "KEMLO", kCtrlAlt);
  EXPECT_FALSE(box.webButton()->isHidden());
  EXPECT_TRUE(box.webButton()->isEnabled());
  EXPECT_TRUE(box.firstPictureShown());
}

// The sequence in the main window opens the About box with its web
// button; the port and speed menus follow the port; the session end and
// the close are refused while connected; dropped files go in.
TEST(TForm1, KeysMenusAndDrops) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.Start();
  const auto addin = managertest::MakeAddin({.size = 0x3000, .mainMode = 6, .name = "DROP"});
  testutil::WriteFile(dir / "drop.adi", testutil::Bytes(addin));
  testutil::WriteFile(dir / "addin.txt", testutil::Bytes(addin));  // a known type, another name
  testutil::WriteFile(dir / "note.adi", "not an add-in");
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  ScriptedPrompts* shown = window.shown;

  bool webShown = false;
  QTimer::singleShot(0, [&] {
    webShown = form.aboutBox() && !form.aboutBox()->webButton()->isHidden();
    if (form.aboutBox()) form.aboutBox()->reject();
  });
  Type(form.programList(), "KEMLO", kCtrlAlt);
  EXPECT_TRUE(webShown);

  auto portMenusEnabled = [&] {
    emit form.commMenu()->aboutToShow();
    std::string e;
    for (QAction* a : form.commMenu()->actions())
      if (a->text() == "Comm &Port" || a->text() == "&Speed") e += a->isEnabled() ? '1' : '0';
    return e;
  };
  EXPECT_EQ(portMenusEnabled(), "11");
  EXPECT_FALSE(form.RefuseSessionEnd());
  form.SyncroButtonClick();
  ASSERT_TRUE(form.manager().Connected());
  EXPECT_EQ(portMenusEnabled(), "00");
  // A session end and a close are refused while connected.
  EXPECT_TRUE(form.RefuseSessionEnd());
  EXPECT_EQ(shown->texts().back(), "After aborting a transfer, be sure to restart Windows.");
  EXPECT_FALSE(form.close());
  EXPECT_EQ(shown->texts().back(),
            "You must terminate the data communication operation before you can quit the "
            "application.");

  const QString drop = QString::fromStdString(dir / "drop.adi");
  const QString txt = QString::fromStdString(dir / "addin.txt");
  const QString bad = QString::fromStdString(dir / "note.adi");
  const QString gone = QString::fromStdString(dir / "gone.adi");
  struct Case {
    QStringList files;
    bool accepted;
    QStringList added;
  } cases[] = {
      {{drop}, true, {drop}},
      {{bad, drop}, false, {drop}},  // a drag with an unknown file is refused whole
      {{gone}, false, {}},
      {{txt, drop}, true, {drop}},  // known, but not one of the three extensions
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appmgr::TForm1::AcceptsDrag(c.files), c.accepted) << c.files.join(",").toStdString();
    EXPECT_EQ(appmgr::TForm1::DroppedFiles(c.files), c.added);
  }
  // A real drop on the data list: the add-in joins once the drop is over.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(bad), QUrl::fromLocalFile(drop)});
  QWidget* target = form.dataList()->viewport();
  QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  EXPECT_FALSE(enter.isAccepted());
  mime.setUrls({QUrl::fromLocalFile(drop)});
  QDragEnterEvent enter2({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter2);
  EXPECT_TRUE(enter2.isAccepted());
  QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &dropped);
  EXPECT_TRUE(form.manager().WorkingAddins().empty());  // not yet: posted
  QCoreApplication::processEvents();
  ASSERT_EQ(form.manager().WorkingAddins().size(), 1u);
  EXPECT_EQ(form.manager().WorkingAddins()[0].header.Name(), "DROP");
  form.SyncroButtonClick();
  EXPECT_FALSE(form.manager().Connected());
  EXPECT_EQ(shown->texts().back(), appmgr::text::kUpdateComplete);
  device.Stop();
  device.With([](devicesim::DeviceSim& s) { EXPECT_EQ(s.installs(), 1); });
}

// The program list's width over several starts and exits: what is saved is
// what was restored, and a width the user chose is kept the same way.
TEST(TForm1, TheProgramListKeepsItsWidthFromStartToStart) {
  App();
  MemorySettingsStore store;
  store.WriteString(appmgr::kSettingsSection, "ProgramListWidth", "277");
  auto start = [&](const std::function<void(appmgr::TForm1&)>& use) {
    appmgr::TForm1 form(store, std::make_unique<ScriptedPrompts>());
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.programList()->parentWidget()->width(),
              store.ReadInteger(appmgr::kSettingsSection, "ProgramListWidth", -1));
    use(form);
    EXPECT_TRUE(form.close());
    return store.ReadInteger(appmgr::kSettingsSection, "ProgramListWidth", -1);
  };
  for (int run = 0; run < 4; ++run) EXPECT_EQ(start([](appmgr::TForm1&) {}), 277) << run;
  // The user drags the splitter: its new place is saved and comes back.
  EXPECT_EQ(start([](appmgr::TForm1& form) {
              auto* splitter = qobject_cast<QSplitter*>(form.centralWidget());
              ASSERT_TRUE(splitter);
              QSplitterHandle* handle = splitter->handle(1);
              const QPointF grip = QRectF(handle->rect()).center();
              auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
                QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
                QCoreApplication::sendEvent(handle, &e);
              };
              mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
              mouse(QEvent::MouseMove, grip + QPointF(40, 0), Qt::LeftButton);
              mouse(QEvent::MouseButtonRelease, grip + QPointF(40, 0), Qt::NoButton);
            }),
            317);
  EXPECT_EQ(start([](appmgr::TForm1&) {}), 317);
}

// A second start of the program shows the already-running box and ends;
// the first goes on.
TEST(Appmgr, ASecondInstanceEndsWithItsMessage) {
  testutil::TempDir dir;
  const std::string program = std::string(KIT_BIN_DIR) + "/appmgr";
  const std::string env = "cd " + testutil::Quote(dir.path()) +
                          " && export HOME=" + testutil::Quote(dir.path()) +
                          " XDG_RUNTIME_DIR=" + testutil::Quote(dir.path()) +
                          " XDG_CONFIG_HOME=" + testutil::Quote(dir / "config") + "; ";
  // The first holds its lock within 60 s (2000 looks 0.03 s apart); asked
  // to end, it gets 10 s before it is killed.
  auto r = testutil::Run(
      env + "(" + testutil::Quote(program) + " > first.txt 2>&1 & pid=$!; deadline=2000; " +
      "until ls | grep -qi lock || [ $deadline -le 0 ]; do sleep 0.03; " +
      "deadline=$((deadline-1)); done; [ $deadline -gt 0 ] || echo no lock within 60 s; " +
      "timeout 20 " + testutil::Quote(program) + " > second.txt 2>&1; echo second $?; " +
      "kill -0 $pid && echo first running; kill $pid; deadline=1000; " +
      "while kill -0 $pid 2>/dev/null && [ $deadline -gt 0 ]; do sleep 0.01; " +
      "deadline=$((deadline-1)); done; kill -KILL $pid 2>/dev/null; wait $pid)");
  EXPECT_NE(r.output.find("second 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("first running"), std::string::npos) << r.output;
  EXPECT_NE(
      testutil::ReadFile(dir / "second.txt").find("DU Vuvezoviroru Devuduv is already running!"),
      std::string::npos)
      << testutil::ReadFile(dir / "second.txt");
}

// `appmgr FILE...` as examples/run-example runs it (offscreen, no user to
// answer) against the simulated device: what it says, its exit status and
// what the device holds afterwards. A run that wrote nothing never says
// "complete" and fails; one that left out a file it was given fails too.
TEST(Appmgr, CommandLineInstallEndsWithWhatItWrote) {
  const std::string program = std::string(KIT_BIN_DIR) + "/appmgr";
  const auto good = managertest::MakeAddin({.size = 0x3000, .mainMode = 5, .name = "GOOD"});
  const auto modeZero = managertest::MakeAddin({.size = 0x3000, .mainMode = 0, .name = "ZERO"});
  // The image as the linker leaves it, before imgtag wrote its header.
  std::vector<uint8_t> untagged(good);
  std::fill_n(untagged.begin(), 256, 0xFF);
  struct Case {
    const char* what;
    std::string args;
    bool noPort = false;
    int refuseInstall = -1;
    int status;
    std::vector<std::string> said;  // in this order on its standard error
    bool installed;                 // GOOD is on the device
  };
  const std::string complete = std::string("Information: ") + appmgr::text::kUpdateComplete;
  const Case cases[] = {
      {"one add-in", "good.adi", false, -1, 0, {complete}, true},
      {"a port that cannot be opened",
       "good.adi",
       true,
       -1,
       1,
       {std::string("Error: ") + appmgr::text::kComPortCannotBeOpened},
       false},
      {"main mode 0",
       "zero.adi",
       false,
       -1,
       1,
       {std::string("Error: ") + appmgr::text::kIllegalProgram},
       false},
      {"refused by the device",
       "good.adi",
       false,
       0,
       1,
       {std::string("Warning: ") + appmgr::text::kSkipIllegal + "GOOD"},
       false},
      {"an image without its header",
       "untagged.adi",
       false,
       -1,
       1,
       {"Warning: Unknown file type. : untagged.adi"},
       false},
      {"a text file",
       "notes.txt",
       false,
       -1,
       1,
       {"Warning: Unknown file type. : notes.txt"},
       false},
      {"a missing file",
       "gone.adi",
       false,
       -1,
       1,
       {std::string("Warning: ") + appmgr::text::kFileCannotBeOpened + "gone.adi"},
       false},
      {"a text file beside an add-in",
       "notes.txt good.adi",
       false,
       -1,
       1,
       {"Warning: Unknown file type. : notes.txt", complete},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    testutil::WriteFile(dir / "good.adi", testutil::Bytes(good));
    testutil::WriteFile(dir / "zero.adi", testutil::Bytes(modeZero));
    testutil::WriteFile(dir / "untagged.adi", testutil::Bytes(untagged));
    testutil::WriteFile(dir / "notes.txt", "not an add-in\n");
    devicesim::PtyDevice device;
    ASSERT_TRUE(device.ok());
    device.With([&](devicesim::DeviceSim& s) { s.knobs.refuseInstall = c.refuseInstall; });
    device.Start();
    std::filesystem::create_directories(dir / "config/TAVRO");
    testutil::WriteFile(dir / "config/TAVRO/Pendrel.conf",
                        "[ADDINEXPLORE]\nPortDevice=" +
                            (c.noPort ? dir / "no-such-tty" : device.SlavePath()) + "\n");
    const std::string env = "cd " + testutil::Quote(dir.path()) +
                            " && HOME=" + testutil::Quote(dir.path()) +
                            " XDG_RUNTIME_DIR=" + testutil::Quote(dir.path()) +
                            " XDG_CONFIG_HOME=" + testutil::Quote(dir / "config") +
                            " QT_QPA_PLATFORM=offscreen KIT_NONINTERACTIVE=1 timeout 60 ";
    const auto r = testutil::Run(env + testutil::Quote(program) + " " + c.args);
    device.Stop();
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    size_t at = 0;
    for (const std::string& line : c.said) {
      const size_t found = r.output.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << r.output;
      if (found != std::string::npos) at = found + line.size();
    }
    if (!c.installed) {
      EXPECT_EQ(r.output.find(appmgr::text::kUpdateComplete), std::string::npos) << r.output;
    }
    EXPECT_EQ(testutil::ReadFile(dir / "good.adi"), testutil::Bytes(good));
    device.With([&](devicesim::DeviceSim& s) {
      EXPECT_TRUE(s.violations().empty()) << s.violations().front();
      const std::vector<uint8_t> want = managertest::AsInstalled(good);
      const std::vector<uint8_t>& flash = s.FlashBytes();
      bool holds = false;
      for (size_t bank = 0; bank + want.size() <= flash.size(); bank += 0x10000)
        holds |= std::equal(want.begin(), want.end(), flash.begin() + static_cast<long>(bank));
      EXPECT_EQ(holds, c.installed);
    });
  }
}

}  // namespace
