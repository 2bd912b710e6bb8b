// appmgr_shots: drives the real main window through a data-file session
// against a devicesim on a pseudo-terminal and saves what the screen shows
// at each step (run it under Xvfb). Not installed; it serves the reviews
// of the windows.
//
//   appmgr_shots SLAVE OUTDIR BACKUP.ADT UPLOAD.ADT
//
// With --drag-source it is instead the other end of a drop: a small window
// at X,Y that starts dragging the files (as URLs, like a file manager) when
// the mouse is pressed on it, and ends when the drag does.
//
//   appmgr_shots --drag-source X Y FILE...
#include "appmgr/core/settings.h"
#include "appmgr/gui/aboutbox.h"
#include "appmgr/gui/forms.h"
#include "platform/base/qtprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

QString outDir;

void Shot(const QString& name) {
  // Lists lay their lines out from a timer: let them, and the repaints, run.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 150) QApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  screen->grabWindow(0).save(outDir + "/" + name + ".png");
  std::printf("shot %s\n", qPrintable(name));
  std::fflush(stdout);
}

class DragSource : public QLabel {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle("drag source");
    setText(QString("%1 file(s): press and drag").arg(urls_.size()));
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Box);
    resize(200, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls(urls_);
    drag->setMimeData(mime);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("drag ended: %s\n", done == Qt::CopyAction ? "copied" : "not taken");
    std::fflush(stdout);
    // The target asks for the data after the drop: serve it a while longer.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};

int DragSourceMain(QApplication& app, int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: appmgr_shots --drag-source X Y FILE...\n");
    return 2;
  }
  QList<QUrl> urls;
  for (int i = 4; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  DragSource source(urls);
  source.move(std::atoi(argv[2]), std::atoi(argv[3]));
  source.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--drag-source") return DragSourceMain(app, argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: appmgr_shots SLAVE OUTDIR BACKUP.ADT UPLOAD.ADT\n");
    return 2;
  }
  outDir = argv[2];
  MemorySettingsStore store;
  store.WriteString(appmgr::kSettingsSection, "PortDevice", argv[1]);
  store.WriteString(appmgr::kSettingsSection, "SPEED", "11");
  appmgr::TForm1 form(store, std::make_unique<QtPrompts>());
  form.move(0, 0);
  form.show();

  // Message boxes and the progress dialog are watched from a timer: each
  // box is saved and answered, the progress dialog saved once mid-way.
  std::set<QString> taken;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* about = qobject_cast<appmgr::TAboutBox*>(modal)) {
      Shot(about->webButton()->isHidden() ? "about" : "about-web");
      about->reject();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Shot("box-" + QString::number(taken.size()));
      taken.insert(box->text());
      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
      return;
    }
    QProgressBar* bar = form.progressForm()->findChild<QProgressBar*>();
    if (form.progressForm()->isVisible() && bar && bar->value() >= 40 && !taken.count("progress")) {
      taken.insert("progress");
      Shot("progress-mid-backup");
    }
  });
  watch.start(50);

  QTimer::singleShot(300, [&] {
    form.AboutClick(false);
    form.AboutClick(true);
    form.SyncroButtonClick();
    Shot("connected-data-list");
    form.close();  // refused while connected: its box is saved
    emit form.commMenu()->aboutToShow();
    form.commMenu()->popup(form.mapToGlobal(QPoint(100, 20)));
    Shot("comm-menu-connected");
    form.commMenu()->hide();
    QListWidget* data = form.dataList();
    const QPoint at = data->visualItemRect(data->item(0)).center();
    QMenu* menu = form.PreparePopup(data, at);
    menu->popup(data->viewport()->mapToGlobal(at));
    QTimer::singleShot(300, [&, menu] {
      Shot("popup-menu");
      menu->hide();
      form.BackupTo(argv[3]);
      Shot("after-backup");
      form.AddFiles({argv[4]}, false);
      Shot("data-file-added");
      form.SyncroButtonClick();  // apply: the upload
      Shot("after-apply");
      app.quit();
    });
  });
  return app.exec();
}
