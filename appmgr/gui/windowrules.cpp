// The main window's own rules: the About box and the hidden key sequence,
// the port and speed menus only while the port is closed, the session end
// refused during a connection, and the two lists as drop targets for
// add-in and data files.
#include "appmgr/core/intake.h"
#include "appmgr/gui/aboutbox.h"
#include "appmgr/gui/forms.h"
#include "appmgr/texts.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSessionManager>

namespace appmgr {
namespace {

QStringList LocalFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime) return files;
  for (const QUrl& u : mime->urls()) files << (u.isLocalFile() ? u.toLocalFile() : QString());
  return files;
}

bool KnownFile(const QString& f) {
  return !f.isEmpty() && QFileInfo(f).isFile() &&
         DetectFileTypeOf(f.toStdString()) != FileType::kUnknown;
}

}  // namespace

void TForm1::SetUpWindowRules() {
  hiddenKeys_ = std::make_unique<KeySequence>();
  installEventFilter(this);
  for (QListWidget* list : {programList_, dataList_}) {
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->viewport()->setAcceptDrops(true);
  }
  // The desktop's session end is refused while the port is open, where
  // the desktop asks at all.
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
    if (RefuseSessionEnd()) session.cancel();
  });
  // "Comm Port" and "Speed" only while the port is closed.
  connect(commMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : commMenu_->actions())
      if (a->text() == text::kCommPort || a->text() == "&Speed")
        a->setEnabled(comm_->Handle() == 0);
  });
}

bool TForm1::RefuseSessionEnd() {
  if (comm_->Handle() == 0) return false;
  prompts_->Error("After aborting a transfer, be sure to restart Windows.");
  return true;
}

void TForm1::AboutClick(bool withWebButton) {
  TAboutBox box(this);
  if (withWebButton) box.ShowWebButton();
  aboutBox_ = &box;
  box.exec();
  aboutBox_ = nullptr;
}

bool TForm1::AcceptsDrag(const QStringList& files) {
  return !files.isEmpty() && std::all_of(files.begin(), files.end(), KnownFile);
}

QStringList TForm1::DroppedFiles(const QStringList& files) {
  QStringList taken;
  for (const QString& f : files)
    if (KnownFile(f) && HasManagerExtension(f.toStdString())) taken << f;
  return taken;
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  const bool onList = watched == programList_->viewport() || watched == dataList_->viewport();
  switch (e->type()) {
    case QEvent::KeyPress: {
      // A key a list leaves goes on to the window: it counts once.
      auto* k = static_cast<QKeyEvent*>(e);
      if (k == lastKey_ && k->timestamp() == lastKeyTime_) break;
      lastKey_ = k;
      lastKeyTime_ = k->timestamp();
      if (hiddenKeys_->Feed(*k)) {
        AboutClick(true);
        return true;
      }
      break;
    }
    case QEvent::DragEnter:
      if (onList) {
        auto* d = static_cast<QDragEnterEvent*>(e);
        if (AcceptsDrag(LocalFiles(d->mimeData()))) {
          d->setDropAction(Qt::CopyAction);
          d->accept();
          raise();
          activateWindow();
        } else {
          d->ignore();
        }
        return true;
      }
      break;
    case QEvent::DragMove:
      if (onList) {
        auto* d = static_cast<QDragMoveEvent*>(e);
        d->setDropAction(Qt::CopyAction);
        d->accept();
        return true;
      }
      break;
    case QEvent::Drop:
      if (onList) {
        auto* d = static_cast<QDropEvent*>(e);
        const QStringList files = DroppedFiles(LocalFiles(d->mimeData()));
        d->acceptProposedAction();
        // As the message 0x600 would: added once the drop is over.
        if (!files.isEmpty())
          QMetaObject::invokeMethod(
              this, [this, files] { AddFiles(files, false); }, Qt::QueuedConnection);
        return true;
      }
      break;
    default: break;
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace appmgr
