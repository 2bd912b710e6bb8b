/*
 * Builds the main window with its progress and properties dialogs and its two-line list painter,
 * and ties them to the device link and the manager. Device work runs on the GUI thread: a command
 * hands a callable to the progress dialog, which runs it inside its own event loop, while a pump
 * given to the link keeps events flowing so that Cancel can reach the manager. The manager reports
 * back through the interface methods near the end, which pass texts, progress and list changes to
 * the widgets. Choosing another port replaces the link, manager and updater, so handlers look
 * these up when they run.
 */
#include "appmgr/gui/forms.h"

#include "appmgr/core/stamps.h"
#include "appmgr/gui/aboutbox.h"
#include "appmgr/gui/animation.h"
#include "appmgr/gui/statuspanel.h"
#include "appmgr/texts.h"
#include "common/chrconv.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValidator>

namespace appmgr {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Roles of a list line.
enum Role { kTitleRole = Qt::UserRole, kDetailRole, kIconRole };

// The built-in pictures, our own drawings: a blank program card ("NOICON",
// 45 x 28) and a data sheet ("NODATAICON").
QImage NoIcon(bool data) {
  QImage img(45, 28, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(Qt::black);
  if (data) {
    p.drawRect(12, 1, 20, 25);
    for (int y = 6; y < 24; y += 4) p.drawLine(15, y, 29, y);
  } else {
    p.drawRect(2, 2, 40, 23);
    p.drawLine(2, 8, 42, 8);
    p.drawText(QRect(2, 9, 41, 16), Qt::AlignCenter, "?");
  }
  return img;
}

// An add-in icon: rows MSB first, 1 = dark; unselected lines show it inverted.
QImage IconImage(const common::AddinIcon& icon) {
  // An empty icon gives a null image. Callers test for that, and the built-in picture is drawn in
  // its place.
  if (icon.Empty()) return {};
  QImage img(icon.width, icon.height, QImage::Format_Mono);
  img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const size_t row = common::AddinIcon::RowBytes(icon.width);
  // Copied line by line because QImage pads each line to a multiple of 4 bytes: 45 pixels need 6
  // bytes but occupy 8, so one copy of the whole block would slant the picture.
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(img.scanLine(y), icon.rows.data() + y * row, row);
  return img;
}

QIcon Glyph(bool apply) {
  // "SYNCBTN": two arrows between PC and device; "FIXBTN": a tick.
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(apply ? QColor(0, 120, 0) : QColor(0, 60, 160), 2.5));
  if (apply) {
    p.drawPolyline(QPolygon({{4, 13}, {10, 19}, {20, 5}}));
  } else {
    p.drawLine(4, 8, 20, 8);
    p.drawPolyline(QPolygon({{16, 4}, {20, 8}, {16, 12}}));
    p.drawLine(4, 16, 20, 16);
    p.drawPolyline(QPolygon({{8, 12}, {4, 16}, {8, 20}}));
  }
  return QIcon(pm);
}

QString DateText(const common::AddinStamp& s, const char* unknown) {
  if (!StampDateValid(s)) return unknown;
  return QLocale().toString(QDateTime(QDate(s.year, s.month, s.day), QTime(s.hour, s.minute)),
                            QLocale::ShortFormat);
}

QString StampText(const common::AddinHeader& h) {
  const common::AddinStamp s = h.ProgramStamp();
  return DateText(s, kListUnknownDate) + "," + Q(VersionText(s, kListUnknownVersion));
}

// Edits take only characters the device can show.
class DeviceCharValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    // Invalid refuses the keystroke or the whole paste at once if a single character has no device
    // code. Empty text is acceptable here; TPropartiesForm::Set is where an empty name is caught.
    for (QChar c : input)
      if (common::UnicodeToDevice(c.unicode()) == 0) return Invalid;
    return Acceptable;
  }
};

}  // namespace

// ---- Progress ------------------------------------------------------------

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Progress");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  animation_ = new TransferAnimation(this);
  line1_ = new QLabel(this);
  line2_ = new QLabel(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  cancelButton_ = new QPushButton("Cancel", this);
  v->addWidget(animation_, 0, Qt::AlignCenter);
  v->addWidget(line1_);
  v->addWidget(line2_);
  v->addWidget(bar_);
  v->addWidget(cancelButton_, 0, Qt::AlignCenter);
  setMinimumWidth(380);
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // Cancel only asks the operation to stop. The dialog stays open until the operation returns
    // and its result is passed to done().
    if (cancel_) cancel_();
  });
}

int TProgressForm::Run(Mode mode, std::function<int()> operation, std::function<void()> cancel) {
  mode_ = mode;
  // A backup and the OS update close with 1 or 2; connect and apply give
  // their own result.
  if (mode == kBackup || mode == kUpdate)
    operation = [op = std::move(operation)] { return op() == 1 ? 1 : 2; };
  operation_ = std::move(operation);
  cancel_ = std::move(cancel);
  // One dialog object serves run after run; clearing this flag is what lets the next show event
  // start the new operation.
  started_ = false;
  bar_->setValue(0);
  return exec();
}

int TProgressForm::RunOsUpdate(std::function<bool()> phase1, std::function<bool()> phase2,
                               std::function<void()> cancel) {
  // The second phase runs only when the first returned true. Success of both gives 1, which the
  // kUpdate wrapper in Run keeps as 1; a failure in either gives 2.
  return Run(
      kUpdate, [=] { return phase1() && phase2() ? 1 : 2; }, std::move(cancel));
}

void TProgressForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window can get further show events during one run, for example when it is restored after
  // being minimised; without this test the operation would start a second time inside itself.
  if (started_) return;
  started_ = true;
  animation_->SetClip(TransferAnimation::Clip::kCopy);
  animation_->Play();
  // After the first paint, once per showing.
  QTimer::singleShot(0, this, [this] {
    ++runs_;
    const int r = operation_ ? operation_() : 0;
    done(r);
  });
}

void TProgressForm::hideEvent(QHideEvent* e) {
  animation_->Stop();
  QDialog::hideEvent(e);
}

void TProgressForm::SetStatus(int line, const QString& text) {
  (line == 1 ? line1_ : line2_)->setText(text);
}

void TProgressForm::SetProgress(int percent) {
  // QProgressBar ignores a value outside its range, so 120 is brought down to 100 here instead of
  // leaving the bar where it stood.
  bar_->setValue(std::clamp(percent, 0, 100));
}

void TProgressForm::SetAnimation(ManagerUi::Animation a) {
  // A delete step shows the bin; after it the copy clip comes back.
  animation_->SetClip(a == ManagerUi::Animation::kDelete ? TransferAnimation::Clip::kDelete
                                                         : TransferAnimation::Clip::kCopy);
}

// ---- Properties ----------------------------------------------------------

TPropartiesForm::TPropartiesForm(QWidget* parent, AddinEntry& entry, const QString& path)
    : QDialog(parent), entry_(entry) {
  setWindowTitle("NM Applications Program Properties Setting - " + QFileInfo(path).fileName());
  auto* v = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  QImage icon = IconImage(entry.menuIcon);
  // A 45 x 28 picture is doubled to exactly 90 x 56; other shapes are fitted inside that box with
  // their proportions kept.
  picture->setPixmap(
      QPixmap::fromImage(icon.isNull() ? NoIcon(false) : icon).scaled(90, 56, Qt::KeepAspectRatio));
  v->addWidget(picture, 0, Qt::AlignCenter);
  name_ = new QLineEdit(Q(common::DeviceToUtf8(entry.header.Name())), this);
  name_->setMaxLength(15);
  name_->setValidator(new DeviceCharValidator(name_));
  // A name the file already has stays: the edit is greyed.
  nameFixed_ = !name_->text().isEmpty();
  // Decided once, from the name the header had on opening. Set tests this flag and not the edit's
  // text, so a newly typed name is written while an existing one is not rewritten from its
  // converted form.
  name_->setEnabled(!nameFixed_);
  // Greyed as a fixed field, not as a dead one: black text on the button
  // face, readable.
  QPalette fixed = name_->palette();
  fixed.setColor(QPalette::Disabled, QPalette::Base,
                 fixed.color(QPalette::Active, QPalette::Button));
  fixed.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  name_->setPalette(fixed);
  comment_ = new QLineEdit(Q(common::DeviceToUtf8(entry.header.Comment())), this);
  comment_->setMaxLength(63);
  comment_->setValidator(new DeviceCharValidator(comment_));
  v->addWidget(new QLabel("Program Name", this));
  v->addWidget(name_);
  v->addWidget(new QLabel("Comment", this));
  v->addWidget(comment_);
  v->addWidget(new QLabel(QString("Program Size: %1 Bytes").arg(entry.header.ImageSize()), this));
  const common::AddinStamp ps = entry.header.ProgramStamp(), ls = entry.header.LibraryStamp();
  v->addWidget(new QLabel("Program Creation Date: " + DateText(ps, kUnknownStamp), this));
  v->addWidget(new QLabel("Program Version: " + Q(VersionText(ps, kUnknownStamp)), this));
  v->addWidget(new QLabel("Library Creation Date: " + DateText(ls, kUnknownStamp), this));
  v->addWidget(new QLabel("Library Version: " + Q(VersionText(ls, kUnknownLibraryVersion)), this));
  auto* buttons = new QHBoxLayout;
  auto* set = new QPushButton("SET", this);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(set);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(set, &QPushButton::clicked, this, &TPropartiesForm::Set);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter moves on, from the name to the comment and from the comment to
  // SET; only Enter on SET (or a click) sets. The edits take the key
  // themselves, so that the dialog's default button never sees it there.
  next_ = {{name_, comment_}, {comment_, set}};
  // The filters bring both edits' events to eventFilter, which looks the edit up in next_. SET has
  // no filter, so Enter on it is handled by the button and dialog as usual.
  name_->installEventFilter(this);
  comment_->installEventFilter(this);
  // At the main window's left and top.
  if (parent) move(parent->window()->frameGeometry().topLeft());
}

bool TPropartiesForm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    auto it = next_.find(watched);
    // Key_Return is the main key and Key_Enter the one on the keypad; both move on.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && it != next_.end()) {
      it->second->setFocus(Qt::TabFocusReason);
      // Returning true ends the key press here, so neither the edit nor the dialog acts on it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TPropartiesForm::Set() {
  // A name is required: SET with an empty one keeps the dialog open.
  if (name_->text().isEmpty()) return;
  // The header is changed only from this point on, so a cancelled dialog, or SET with an empty
  // name, leaves the entry as it was.
  if (!nameFixed_)
    entry_.header.WriteNameText(common::Utf8ToDeviceDropping(name_->text().toStdString()));
  entry_.header.SetComment(common::Utf8ToDeviceDropping(comment_->text().toStdString()));
  accept();
}

bool TPropartiesForm::Ask() {
  if (NonInteractiveRequested()) {
    // With nobody to ask, an empty name would make Set return without accepting, so a fixed name
    // is filled in first. The dialog is not shown in this case.
    if (name_->text().isEmpty()) name_->setText("NONAME");
    Set();
    return true;
  }
  return exec() == QDialog::Accepted;
}

// ---- List lines ----------------------------------------------------------

void ProgramLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  p->save();
  p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
  QImage icon = index.data(kIconRole).value<QImage>();
  if (icon.isNull()) icon = NoIcon(dataList_);
  // The format test singles out add-in bitmaps: the built-in pictures are RGB32 and are drawn the
  // same whether the line is selected or not.
  if (!selected && icon.format() == QImage::Format_Mono) icon.invertPixels();
  // An icon taller than the line is cut at the bottom, not scaled, since source and target have
  // the same height. A 28-pixel icon in a 40-pixel line starts 6 pixels down.
  const int h = std::min(icon.height(), option.rect.height());
  const int y = option.rect.top() + (option.rect.height() - h) / 2;
  p->drawImage(QRect(option.rect.left() + 4, y, icon.width(), h), icon,
               QRect(0, 0, icon.width(), h));
  p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
  // The icon starts 4 pixels in, which leaves 8 between it and the text: beside a 45-pixel icon
  // the text begins at 57.
  const int x = option.rect.left() + icon.width() + 12;
  const QFontMetrics fm(option.font);
  const int top = option.rect.top() + (option.rect.height() - 2 * fm.height()) / 2;
  p->drawText(x, top + fm.ascent(), index.data(kTitleRole).toString());
  p->drawText(x, top + fm.height() + fm.ascent(), index.data(kDetailRole).toString());
  p->restore();
}

// ---- Main window ---------------------------------------------------------

TForm1::TForm1(SettingsStore& store, std::unique_ptr<Prompts> prompts)
    : store_(store),
      prompts_(std::move(prompts)),
      osImage_(*this, [] { QCoreApplication::processEvents(); }) {
  settings_.Read(store_);
  setWindowTitle(text::kTitle);
  progress_ = new TProgressForm(this);
  auto* splitter = new QSplitter(this);
  // The list is taken by reference, so each call sets the member itself. The program panel must be
  // made first: closeEvent and RestoreProgramListWidth take the splitter's first size as the
  // program list's width.
  auto panel = [&](const char* title, QListWidget*& list, bool data) {
    auto* w = new QWidget(splitter);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(title, w));
    list = new QListWidget(w);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setItemDelegate(new ProgramLineDelegate(list, data));
    list->setToolTip(data ? "" : "Addin Program Status");
    v->addWidget(list);
    w->setMinimumWidth(16);
    splitter->addWidget(w);
  };
  panel("  Program List", programList_, false);
  panel("  Data List", dataList_, true);
  // 752 is also the smallest width the window is opened with, so a stored list width of 300 leaves
  // 452 for the data list.
  splitter->setSizes({settings_.programListWidth, 752 - settings_.programListWidth});
  setCentralWidget(splitter);
  statusPanel_ = new StatusPanel(this);
  statusText_ = new QLabel(this);
  statusText_->setFixedWidth(100);
  statusBar()->addWidget(statusPanel_);
  statusBar()->addWidget(statusText_);
  keepAlive_ = new QTimer(this);
  keepAlive_->setInterval(static_cast<int>(AddinManager::kKeepAliveMs));
  // The manager is looked up on each tick and not captured, because OpenLink replaces it while
  // this timer lives on.
  connect(keepAlive_, &QTimer::timeout, this, [this] { manager_->KeepAlive(); });
  // Kept as a replaceable callable. A cancelled question gives an empty string, which
  // ChooseDeviceClick takes as no choice.
  AskDevicePath = [this](const QString& now) {
    bool ok = false;
    const QString path = QInputDialog::getText(this, text::kDeviceCaption, text::kDevicePrompt,
                                               QLineEdit::Normal, now, &ok);
    return ok ? path : QString();
  };
  BuildMenusAndTools();
  OpenLink();
  SetUpDataSide();
  SetUpWindowRules();
  move(settings_.windowLeft, settings_.windowTop);
  // A stored size below the minimum is raised to it: the default 640 x 400 opens as 752 x 531.
  resize(std::max(settings_.windowWidth, 752), std::max(settings_.windowHeight, 531));
  SetButtons(Buttons::kNormal);
}

TForm1::~TForm1() {
  // The lists lose the focus while the widgets below go: by then this is a
  // window no more, and the focus handler must not run on it.
  QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TForm1::OpenLink() {
  // Called at start and again after each change of port. The objects are built in the order they
  // depend on each other: the port, the link on top of it, the manager on both, and last the
  // updater, which uses all three.
  comm_ = std::make_unique<TCOMM>(PosixDeviceOpener(settings_.portDevice), clock_);
  comm_->SetPort(settings_.port);
  link_ = std::make_unique<DeviceLink>(*comm_, clock_);
  // Waits keep the window alive: operations run on this thread.
  auto pump = [this] {
    comm_->DispatchMessages();
    QCoreApplication::processEvents();
  };
  // Port and link both get the pump, so the window repaints and takes a click on Cancel while
  // either of them waits.
  link_->SetPump(pump);
  comm_->SetPump(pump);
  ManagerUi& ui = *this;
  manager_ = std::make_unique<AddinManager>(*comm_, *link_, clock_, ui);
  link_->SetCancelTransfer([this] { TransStopClick(); });
  // A new manager knows nothing of the speed chosen earlier, so it is handed over again here.
  manager_->speedIndex = settings_.speedIndex;
  // The update options live in the updater, so they are saved from the old one before it is
  // replaced and given to the new one. On the first call there is no old one, and osOptions_ is
  // used as it stands.
  if (updater_) osOptions_ = updater_->options;
  OsUpdateUi& osUi = *this;
  updater_ = std::make_unique<OsUpdater>(*comm_, *link_, clock_, ui, *manager_, osImage_, &osUi);
  updater_->options = osOptions_;
}

void TForm1::BuildMenusAndTools() {
  auto* tools = addToolBar("Tools");
  syncAction_ =
      tools->addAction(Glyph(false), text::kImportFromNm, this, &TForm1::SyncroButtonClick);
  syncAction_->setToolTip("Syncronize");
  abortAction_ = tools->addAction(style()->standardIcon(QStyle::SP_BrowserStop), "&Abort", this,
                                  &TForm1::TransStopClick);
  addAction_ = tools->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                "Add Addon Program", this, &TForm1::AddFileClick);
  deleteAction_ = tools->addAction(style()->standardIcon(QStyle::SP_TrashIcon), "Delete", this,
                                   &TForm1::DeleteClick);
  QMenu* file = fileMenu_ = menuBar()->addMenu("&File");
  menuAddAction_ = file->addAction("&Add file", this, &TForm1::AddFileClick);
  file->addAction("E&xit", this, &QWidget::close);
  QMenu* execute = menuBar()->addMenu("&Execute");
  // This is the same action as on the toolbar, so the text, icon and enabled state set in
  // SetButtons show in both places. Adding a file has a separate menu action, which is why
  // SetButtons handles two of those.
  execute->addAction(syncAction_);
  osUpdateAction_ = execute->addAction("&OS Update", this, &TForm1::ExecOsupdateClick);
  execute->addAction(abortAction_);
  QMenu* comm = commMenu_ = menuBar()->addMenu("&Comm Setup");
  // One port at a time: COM1 to COM5 (/dev/ttyS0 to /dev/ttyS4), or a
  // device named by its path.
  QMenu* ports = comm->addMenu(text::kCommPort);
  // An action group is exclusive by default. The device entry joins it below, so ticking a COM
  // port clears the device's tick and the other way round.
  auto* portGroup = new QActionGroup(ports);
  for (int i = 1; i <= 5; ++i) {
    QAction* a = portActions_[i - 1] = ports->addAction(QString("COM%1").arg(i));
    a->setCheckable(true);
    a->setActionGroup(portGroup);
    connect(a, &QAction::triggered, this, [this, i] {
      settings_.port = i;
      // A device path wins over the port number, so it has to be cleared before OpenLink, or the
      // old device would be opened again.
      settings_.portDevice.clear();
      ShowPort();
      OpenLink();
    });
  }
  ports->addSeparator();
  deviceAction_ = ports->addAction(text::kDeviceEntry);
  deviceAction_->setCheckable(true);
  deviceAction_->setActionGroup(portGroup);
  connect(deviceAction_, &QAction::triggered, this, &TForm1::ChooseDeviceClick);
  ShowPort();
  QMenu* speeds = comm->addMenu("&Speed");
  auto* speedGroup = new QActionGroup(speeds);
  const char* names[] = {"9600bps", "19200bps", "38400bps", "57600bps", "115200bps"};
  for (int i = 7; i <= 11; ++i) {
    // Speed indexes start at 7 and the names at 0: the default index 9 picks names[2], "38400bps".
    QAction* a = speeds->addAction(names[i - 7]);
    a->setCheckable(true);
    a->setActionGroup(speedGroup);
    a->setChecked(settings_.speedIndex == i);
    connect(a, &QAction::triggered, this, [this, i] {
      // A new speed does not rebuild the link. The settings keep it for the next start, and the
      // present manager gets it directly.
      settings_.speedIndex = i;
      manager_->speedIndex = i;
    });
  }
  BuildOsUpdateMenu(comm);
  menuBar()->addAction("&About", this, [this] { AboutClick(false); });
}

void TForm1::ShowPort() {
  const bool device = !settings_.portDevice.empty();
  // A "&" in a path is shown as itself, not as a mnemonic.
  deviceAction_->setText(device
                             ? text::kDeviceEntryChosen + Q(settings_.portDevice).replace("&", "&&")
                             : QString(text::kDeviceEntry));
  // Clicking an entry ticks it at once, even if the question that follows is cancelled. Setting
  // each tick again from the settings puts the old choice back.
  deviceAction_->setChecked(device);
  for (int i = 1; i <= 5; ++i) portActions_[i - 1]->setChecked(!device && settings_.port == i);
}

void TForm1::ChooseDeviceClick() {
  const QString now = Q(settings_.portDevice);
  const QString path = AskDevicePath(now.isEmpty() ? QString(text::kDeviceDefault) : now);
  if (!path.trimmed().isEmpty()) {
    // The port number is left alone, since a path that is not empty overrides it. Input of blanks
    // only counts as no choice.
    settings_.portDevice = path.trimmed().toStdString();
    OpenLink();
  }
  ShowPort();  // a cancelled question leaves the port as it was
}

void TForm1::SetButtons(Buttons mode) {
  buttons_ = mode;
  const bool connected = mode == Buttons::kConnected;
  // The one button connects while there is no connection and writes the changes back once there is
  // one; text and icon follow the same state that SyncroButtonClick acts on.
  syncAction_->setText(connected ? "&Update NM" : text::kImportFromNm);
  syncAction_->setIcon(Glyph(connected));
  syncAction_->setEnabled(mode != Buttons::kConnecting);
  abortAction_->setEnabled(mode != Buttons::kNormal);
  // Adding stays possible without a connection because AddFiles makes one itself. Deleting needs
  // the lists of a connected device, so it is enabled only then.
  addAction_->setEnabled(mode != Buttons::kConnecting);
  menuAddAction_->setEnabled(mode != Buttons::kConnecting);
  deleteAction_->setEnabled(connected);
  if (connected)
    keepAlive_->start();
  else
    keepAlive_->stop();
}

void TForm1::SyncroButtonClick() {
  // The connection is tested before the run, because the operation itself changes it: without one
  // AddinLink runs, with one SyncroClose. Each result goes to the Show method that belongs to that
  // operation.
  programList_->clearSelection();
  dataList_->clearSelection();
  // The outcome is shown once the progress dialog has closed.
  if (manager_->Connected())
    manager_->ShowUpdateResult(progress_->Run(
        TProgressForm::kApply, [this] { return manager_->SyncroClose(); },
        [this] { TransStopClick(); }));
  else
    manager_->ShowImportResult(progress_->Run(
        TProgressForm::kConnect, [this] { return manager_->AddinLink(); },
        [this] { TransStopClick(); }));
}

void TForm1::TransStopClick() {
  // Often reached from the event pump while the operation is still further up the call stack, so
  // the operation ends after this returns and not before.
  manager_->Abort();
}

// Adds the files over the current connection, or makes one for the purpose. A connection made here
// is also finished here with SyncroClose; one the user had made stays open, and the update waits
// for the user's own click.
void TForm1::AddFiles(const QStringList& files, bool closeAfter) {
  // A run from the command line succeeds only when every file it named
  // reached the device.
  auto finish = [this, closeAfter](bool allWritten) {
    if (!closeAfter) return;
    // Files that TakeCommandLine turned away never reach this method, so their count must be part
    // of the verdict.
    exitStatus_ = allWritten && droppedFiles_ == 0 ? 0 : 1;
    close();
  };
  bool connectedHere = false;
  if (!manager_->Connected()) {
    SyncroButtonClick();
    // The connection itself is tested, since SyncroButtonClick returns nothing. Without one no
    // file is tried, and a command-line run ends with status 1.
    if (!manager_->Connected()) {
      finish(false);
      return;
    }
    connectedHere = true;
  }
  for (const QString& f : files) {
    const FileType type = DetectFileTypeOf(f.toStdString());
    if (type == FileType::kAddin) {
      // A refused add ends the loop and skips the files after it, whereas an unknown type only
      // brings a warning and the next file is tried.
      if (!manager_->AddProgram(f.toStdString())) break;
    } else if (type == FileType::kData) {
      if (!manager_->AddData(f.toStdString())) break;
    } else {
      prompts_->Warning(text::kUnknownFileType);
    }
  }
  if (connectedHere) {
    programList_->clearSelection();
    dataList_->clearSelection();
    const int r = progress_->Run(
        TProgressForm::kApply, [this] { return manager_->SyncroClose(); },
        [this] { TransStopClick(); });
    // With nothing written (every file refused or cancelled) the
    // connection ends without an update's "complete".
    manager_->ShowInstallResult(r);
    // The count catches files that were skipped although the update went well: with three files
    // named and Installed() at 2, the status is 1 even when r is kResultOk.
    finish(r == kResultOk && manager_->Installed() == static_cast<size_t>(files.size()));
  }
}

void TForm1::TakeCommandLine(const QStringList& args) {
  QStringList files;
  for (QString a : args) {
    // The length test keeps a lone quote mark, which both starts and ends with a quote, from being
    // cut as if it were a pair.
    if (a.startsWith('"') && a.endsWith('"') && a.size() >= 2) a = a.mid(1, a.size() - 2);
    const std::string path = a.toStdString();
    if (!QFileInfo::exists(a)) {
      prompts_->Warning(text::kFileCannotBeOpened + path);
      ++droppedFiles_;
    } else if (!HasManagerExtension(path) || DetectFileTypeOf(path) == FileType::kUnknown) {
      prompts_->Warning(std::string(text::kUnknownFileType) + " : " + path);
      ++droppedFiles_;
    } else {
      files << a;
    }
  }
  // Both calls are queued, so dialogs and closing start from the event loop and not inside this
  // method. If every argument was turned away the window closes with status 1; with no arguments
  // neither branch runs and the window stays open.
  if (!files.isEmpty())
    QMetaObject::invokeMethod(
        this, [this, files] { AddFiles(files, true); }, Qt::QueuedConnection);
  else if (droppedFiles_ > 0)
    QMetaObject::invokeMethod(
        this,
        [this] {
          exitStatus_ = 1;
          close();
        },
        Qt::QueuedConnection);
}

void TForm1::AddFileClick() {
  // The data folder when the data list has a selection, or when neither
  // has one and the program list is not the focused one.
  const bool programSelected = !programList_->selectedItems().isEmpty();
  const bool dataSelected = !dataList_->selectedItems().isEmpty();
  const bool inData = dataSelected || (!programSelected && focusedList_ != programList_);
  QFileDialog dialog(this, "Open", Q(inData ? settings_.dataFolder : settings_.programFolder));
  dialog.setNameFilters(
      {"NM Application/Data Files(*.bin *.adi *.adt *.BIN *.ADI *.ADT)", "All Files(*)"});
  if (NonInteractiveRequested()) dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString f = dialog.selectedFiles().front();
  const FileType type = DetectFileTypeOf(f.toStdString());
  // The detected type, not the folder the dialog started in, decides which folder is remembered;
  // an unknown type changes neither.
  if (type == FileType::kAddin) settings_.programFolder = QFileInfo(f).absolutePath().toStdString();
  if (type == FileType::kData) settings_.dataFolder = QFileInfo(f).absolutePath().toStdString();
  AddFiles({f}, false);
}

void TForm1::DeleteClick() {
  if (focusedList_ == dataList_) {
    // The line numbers are collected in rising order, so front() is the topmost one and still
    // tells where to select once the lines are gone.
    std::vector<int> lines;
    for (int i = 0; i < dataList_->count(); ++i)
      if (dataList_->item(i)->isSelected()) lines.push_back(i);
    if (lines.empty() ||
        prompts_->Confirm(text::kDeleteDataQuestion, PromptButtons::kOkCancel) != PromptAnswer::kOk)
      return;
    manager_->DeleteDataLines(lines);
    if (dataList_->count() > 0)
      dataList_->item(std::min(lines.front(), dataList_->count() - 1))->setSelected(true);
    return;
  }
  // Reached whenever the data list is not the focused one, so the program list is the default
  // target of Delete.
  std::vector<int> lines;
  for (int i = 0; i < programList_->count(); ++i)
    if (programList_->item(i)->isSelected()) lines.push_back(i);
  if (lines.empty()) return;
  if (prompts_->Confirm(text::kDeleteProgramQuestion, PromptButtons::kOkCancel) !=
      PromptAnswer::kOk)
    return;
  manager_->DeleteProgramLines(lines);
  if (programList_->count() > 0)
    programList_->item(std::min(lines.front(), programList_->count() - 1))->setSelected(true);
}

void TForm1::RestoreProgramListWidth() {
  // The splitter shares out its real width in proportion to the sizes it
  // was given before it had one; once laid out, the program list gets its
  // stored width exactly and the data list the rest.
  auto* splitter = qobject_cast<QSplitter*>(centralWidget());
  if (!splitter) return;
  const QList<int> sizes = splitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  // A stored width beyond the space there is gets cut to it: 900 in a total of 740 asks for 740
  // and 0.
  const int width = std::min(settings_.programListWidth, total);
  splitter->setSizes({width, total - width});
}

void TForm1::closeEvent(QCloseEvent* e) {
  // An open port refuses the close before anything is saved or released. The close at the end of a
  // command-line run passes through the same test.
  if (comm_->Handle() != 0) {
    prompts_->Error(
        "You must terminate the data communication operation before you can quit the "
        "application.");
    e->ignore();
    return;
  }
  // x() and y() include the window frame, as move() does, while width() and height() leave it out,
  // as resize() does. Keeping these pairs stops the window from creeping or growing with each
  // start.
  settings_.windowLeft = x();
  settings_.windowTop = y();
  settings_.windowWidth = width();
  settings_.windowHeight = height();
  // Only a window that was shown has a width of its own to keep.
  if (auto* splitter = qobject_cast<QSplitter*>(centralWidget()); splitter && shownOnce_)
    settings_.programListWidth = splitter->sizes().value(0, settings_.programListWidth);
  settings_.Write(store_);
  store_.Flush();
  osImage_.Release();
  e->accept();
}

void TForm1::Error(const std::string& t) {
  prompts_->Error(t);
}
void TForm1::Warning(const std::string& t) {
  prompts_->Warning(t);
}
void TForm1::Information(const std::string& t) {
  prompts_->Information(t);
}
bool TForm1::Confirm(const std::string& t) {
  return prompts_->Confirm(t, PromptButtons::kOkCancel) == PromptAnswer::kOk;
}
void TForm1::Status(int line, const std::string& t) {
  progress_->SetStatus(line, Q(t));
}
void TForm1::Progress(int percent) {
  // Capping comes before the comparison, so 130 straight after 100 counts as a repeat and repaints
  // nothing.
  if (percent > 100) percent = 100;
  if (percent == progressValue_) return;
  progressValue_ = percent;
  progress_->SetProgress(percent);
  statusPanel_->SetValue(percent);
}
void TForm1::SelectProgramLine(int line, bool selected) {
  // A line number outside the list is ignored, so the caller need not check it against the list's
  // present length.
  if (line >= 0 && line < programList_->count()) programList_->item(line)->setSelected(selected);
}
void TForm1::Beep() {
  QApplication::beep();
}
void TForm1::ShowAnimation(Animation a) {
  progress_->SetAnimation(a);
}
void TForm1::PressCancel() {}

void TForm1::ListsChanged() {
  // Both lists are rebuilt from nothing, which drops their selections; DeleteClick therefore
  // selects a line only after the manager has returned.
  programList_->clear();
  // A row is a position in ShownAddins(), not in WorkingAddins(): if the shown indexes are 0, 3
  // and 5, row 2 stands for working entry 5.
  for (size_t i : manager_->ShownAddins()) {
    const AddinEntry& e = manager_->WorkingAddins()[i];
    auto* item = new QListWidgetItem(programList_);
    const std::string name = common::DeviceToUtf8(e.header.Name());
    const std::string comment = common::DeviceToUtf8(e.header.Comment());
    item->setData(kTitleRole, Q(name.empty() ? "[ No Name ]" : name) + " ," +
                                  Q(comment.empty() ? "[ No Comment ]" : comment));
    item->setData(kDetailRole,
                  QString("%1 Bytes, ").arg(e.header.ImageSize()) + StampText(e.header));
    QImage icon = IconImage(e.menuIcon);
    // The role stays unset for an entry without an icon, and the delegate then finds a null image
    // and draws the built-in card.
    if (!icon.isNull()) item->setData(kIconRole, icon);
  }
  dataList_->clear();
  // Data rows follow WorkingDataFiles() one for one, with no index list in between.
  for (const DataFileEntry& f : manager_->WorkingDataFiles()) {
    auto* item = new QListWidgetItem(dataList_);
    item->setData(kTitleRole, Q(common::DeviceToUtf8(f.name)));
    // A negative size means there is no byte count to show, so such a file with 12 records reads
    // just "12 Record(s)".
    item->setData(kDetailRole,
                  f.size < 0 ? QString("%1 Record(s)").arg(f.recordCount)
                             : QString("%1 Bytes, %2 Record(s)").arg(f.size).arg(f.recordCount));
  }
}

bool TForm1::Properties(AddinEntry& entry, const std::string& path) {
  // The dialog lives only for this call and edits the caller's entry in place; false means it was
  // cancelled and nothing was written.
  TPropartiesForm form(this, entry, Q(path));
  return form.Ask();
}

}  // namespace appmgr
