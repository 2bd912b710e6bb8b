/*
 * Edits the emulated hardware's settings through a main form with tab pages and a smaller dialog
 * for one chip. Most controls of the main form write to MachineSettings or ProjectSettings as they
 * change, while the project name and tab width are stored on OK. The chip tree mirrors
 * MemConfig.Groups: a command finds the selected group and index, lets the chip dialog work on a
 * ChipDialogFields copy, passes the accepted copy on and rebuilds the tree. FormShow has to run
 * before the form is used, since the constructor leaves the tree empty.
 */
#include "ui/memconfig_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "config/memconfig.h"
#include "core/helpers.h"
#include "core/shared_state.h"
#include "io/io.h"
#include "io/settings.h"
#include "memif.h"
#include "plugin_abi.h"
#include "ui/hexedit.h"

namespace {

// One less than the array size, which leaves room for the terminating zero.
constexpr int kNameMax = 1023;  // the project's texts are 1,024-byte arrays
constexpr int kPluginInfoSize = 2048;
// The position in this table is the radio button's id and so the chip kind stored in
// ChipDialogFields. The order must agree with the kCk constants.
const char* const kKindNames[6] = {"RAM", "ROM", "NOR FLASH", "NAND FLASH", "EEPROM", "MEMORY I/O"};
// The position is the number that SetFlashIntKind receives, so entries cannot be reordered freely.
const char* const kFlashIntNames[4] = {"INT0(Active)", "INT1(Active)", "INT0(Neg.)", "INT1(Neg.)"};
// The tree's node roles, kept in each item.
constexpr int kGroupRole = Qt::UserRole;
// Position of the chip within its group, or -1 on a group node.
constexpr int kIndexRole = Qt::UserRole + 1;

QSpinBox* Spin(int lo, int hi, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  return s;
}

// A spin edit without a range of its own.
QSpinBox* FreeSpin(QWidget* parent) {
  // QSpinBox would otherwise limit values to 0 to 99. The range given here is that of a signed
  // 16-bit number.
  return Spin(-32768, 32767, parent);
}

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

// The limit counts UTF-8 bytes, not characters: 400 characters of three bytes each make 1200
// bytes, of which 1023 are kept.
std::string Truncated(const QString& text) {
  std::string s = text.toStdString();
  if (s.size() > kNameMax) s.resize(kNameMax);
  return s;
}

// RebuildTree uses 0 for the root and 1 for the groups; a chip's number comes from ChipImageIndex.
// Numbers without a case get the plain file icon.
QIcon TreeImage(int index) {
  const QStyle* st = QApplication::style();
  switch (index) {
    case 0: return st->standardIcon(QStyle::SP_ComputerIcon);
    case 1: return st->standardIcon(QStyle::SP_DirIcon);
    case 3: return st->standardIcon(QStyle::SP_DriveHDIcon);
    case 4: return st->standardIcon(QStyle::SP_DriveNetIcon);
    default: return st->standardIcon(QStyle::SP_FileIcon);
  }
}

// A plug-in's information text, line by line.
void FillMemo(QPlainTextEdit* memo, void (*info)(char*, int32_t)) {
  // Zero-filled, so a plug-in that writes nothing leaves an empty memo.
  char buffer[kPluginInfoSize] = {};
  info(buffer, kPluginInfoSize);
  QString text = QString::fromLocal8Bit(buffer);
  // The pairs are replaced first. Doing single carriage returns first would turn each "\r\n" into
  // two line breaks.
  text.replace("\r\n", "\n").replace('\r', '\n');
  memo->setPlainText(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Chip File Propaties

TChipProparty::TChipProparty(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("TChipProparty");
  setWindowTitle("Chip File Propaties");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  CaptionEdit = new QLineEdit(this);
  form->addRow("Chip Caption", CaptionEdit);
  ChipFileEdit = new QLineEdit(this);
  Button1 = new QPushButton("&Browse", this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(ChipFileEdit);
  fileRow->addWidget(Button1);
  form->addRow("Chip Filename", fileRow);
  LoadOfsEdit = new HexEdit(this);
  form->addRow("Load Offset Address", LoadOfsEdit);
  FileSizeEdit = new QLineEdit(this);
  // For display: the text comes from SetFields, or from KindChosen for memory I/O.
  FileSizeEdit->setEnabled(false);
  form->addRow("Chip Size", FileSizeEdit);
  layout->addLayout(form);

  auto* kindBox = new QGroupBox("Chip Kind", this);
  auto* kindGrid = new QGridLayout(kindBox);
  RadioGroup1 = new QButtonGroup(this);
  for (int i = 0; i < 6; ++i) {
    auto* b = new QRadioButton(kKindNames[i], kindBox);
    // The id is the chip kind, which lets KindChosen and Fields use it without a translation
    // table.
    RadioGroup1->addButton(b, i);
    kindGrid->addWidget(b, i / 2, i % 2);
  }
  layout->addWidget(kindBox);

  auto* form2 = new QFormLayout;
  ComboBox1 = new QComboBox(this);
  form2->addRow("Program Chip Name", ComboBox1);
  ProgAreaEdit = new HexEdit(this);
  form2->addRow("Program Area Size", ProgAreaEdit);
  layout->addLayout(form2);

  auto* busBox = new QGroupBox("Connection", this);
  auto* busGrid = new QGridLayout(busBox);
  RadioGroup2 = new QButtonGroup(this);
  const char* const buses[2] = {"8Bit", "16bit"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(buses[i], busBox);
    RadioGroup2->addButton(b, i);
    busGrid->addWidget(b, 0, i);
  }
  layout->addWidget(busBox);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // OK goes to the check in BitBtn1Click instead of straight to accept, so wrong input keeps the
  // dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { BitBtn1Click(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // idClicked reacts to the user's clicks and not to setChecked, so KindChosen can check a button
  // itself without being called again.
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int id) { KindChosen(id); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  AskFile = [this] {
    return QFileDialog::getOpenFileName(this, "Chip File Select", QString(),
                                        "Binary File (*.BIN *.bin);;All Files (*)");
  };
  CaptionEdit->setFocus();
  // Needs the widgets built above, as it sets their enabled states. ROM is the kind shown until
  // SetFields chooses another.
  KindChosen(kCkROM);
}

void TChipProparty::ChangePluginList(int kind) {
  ComboBox1->clear();
  // Only the kinds from NOR flash to EEPROM have program procedures. The test also keeps the index
  // below in range: kCkNorFlash reads list 0, the next kind list 1. Other kinds leave the box
  // empty.
  if (kind < kCkNorFlash || kind > kCkEEPROM) return;
  for (const ProcedureEntry& e : MemConfig.ProcedureList[kind - kCkNorFlash])
    ComboBox1->addItem(QString::fromStdString(e.LongName));  // the list is sorted
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
}

// Brings the whole dialog in line with a kind; used for clicks, by SetFields and by the
// constructor. Programming part, area size and bus width are open to the flash and EEPROM kinds
// alone.
void TChipProparty::KindChosen(int kind) {
  if (QAbstractButton* b = RadioGroup1->button(kind)) b->setChecked(true);
  const bool io = kind == kCkMemIO;
  // Memory I/O has no chip file, so the size and load offset get fixed texts and the file controls
  // are disabled.
  if (io) {
    FileSizeEdit->setText("----");
    LoadOfsEdit->setText("0");
  }
  LoadOfsEdit->setEnabled(!io);
  ChipFileEdit->setEnabled(!io);
  Button1->setEnabled(!io);
  ChangePluginList(kind);
  const bool flash = kind >= kCkNorFlash && kind <= kCkEEPROM;
  for (QAbstractButton* b : RadioGroup2->buttons()) b->setEnabled(flash);
  ComboBox1->setEnabled(flash);
  ProgAreaEdit->setEnabled(flash);
}

void TChipProparty::SetFields(const ChipDialogFields& f) {
  CaptionEdit->setText(QString::fromStdString(f.Caption));
  ChipFileEdit->setText(QString::fromStdString(f.FileName));
  LoadOfsEdit->setText(QString::fromStdString(f.LoadOffset));
  ProgAreaEdit->setText(QString::fromStdString(f.ProgramArea));
  // Has to come before the size and the part: it refills the part list and, for memory I/O,
  // overwrites the size text. For that kind it also replaces the load offset set above with 0.
  KindChosen(f.Kind);
  FileSizeEdit->setText(QString::fromStdString(f.SizeText));
  // A part that is not in the list leaves the first entry chosen by ChangePluginList.
  const int part = ComboBox1->findText(QString::fromStdString(f.Part));
  if (part >= 0) ComboBox1->setCurrentIndex(part);
  // A negative bus number leaves the radio buttons as they are.
  if (f.Bus >= 0 && RadioGroup2->button(f.Bus)) RadioGroup2->button(f.Bus)->setChecked(true);
}

ChipDialogFields TChipProparty::Fields() const {
  ChipDialogFields f;
  f.Caption = CaptionEdit->text().toStdString();
  f.FileName = ChipFileEdit->text().toStdString();
  f.LoadOffset = LoadOfsEdit->text().toStdString();
  f.SizeText = FileSizeEdit->text().toStdString();
  // checkedId is -1 when no button is checked; the maximum turns that into kind 0 instead of
  // letting it wrap to 255 in the byte.
  f.Kind = static_cast<uint8_t>(std::max(0, RadioGroup1->checkedId()));
  f.Part = ComboBox1->currentText().toStdString();
  f.ProgramArea = ProgAreaEdit->text().toStdString();
  // Stays -1 when no bus width is checked, a value that SetFields accepts as "no choice".
  f.Bus = RadioGroup2->checkedId();
  return f;
}

void TChipProparty::Button1Click() {
  // A file dialog may move the process's directory: keep it.
  const QString noted = QDir::currentPath();
  const QString chosen = AskFile ? AskFile() : QString();
  if (chosen.isEmpty()) return;
  QDir::setCurrent(noted);
  std::error_code ec;
  if (!std::filesystem::is_directory(ProjectSettings.CurrentDir, ec))
    std::filesystem::current_path(ProjectSettings.CurrentDir, ec);
  // Made absolute and tidied first, so that the name and the project directory can be compared as
  // paths.
  std::string name = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()).toStdString();
  // Trailing slashes are removed in the loop below, so "/work/prj/" becomes "/work/prj"; a lone
  // "/" is kept.
  std::string base = ProjectSettings.CurrentDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Changes name in place; the edit then shows the result.
  MakeRelativePath(base, name);
  ChipFileEdit->setText(QString::fromStdString(name));
}

void TChipProparty::BitBtn1Click() {
  ChipDialogFields f = Fields();
  // The check may rewrite the two hexadecimal texts in f. They go back into the edits even when
  // the check fails, so the user sees the values that were judged.
  const ChipDialogCheck check = validateChipDialog(f, MemConfig);
  ProgAreaEdit->setText(QString::fromStdString(f.ProgramArea));
  LoadOfsEdit->setText(QString::fromStdString(f.LoadOffset));
  if (check.result == ChipDialogCheck::kError) prompts_.Error(check.text);
  // Nothing but kOk closes the dialog, and the caller reads Fields only after that.
  if (check.result == ChipDialogCheck::kOk) accept();
}

// ---------------------------------------------------------------------------
// Hardware Configration

TMemConfigForm::TMemConfigForm(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("TMemConfig");
  setWindowTitle("Hardware Configration");
  setModal(true);
  // No border icons: only OK closes it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  layout->addWidget(PageControl1);
  // The order of these calls fixes the page numbers tested below: General is 0, Chips 1, Display
  // 2, Tablet 3 and Keyboard 4. A page inserted before Keyboard would shift them.
  BuildGeneral();
  BuildChips();
  BuildDisplay();
  BuildTablet();
  BuildKeyboard();
  BuildSource();
  BuildAddin();
  auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  ok->setObjectName("BitBtn1");
  ok->setDefault(true);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch();
  okRow->addWidget(ok);
  okRow->addStretch();
  layout->addLayout(okRow);
  connect(ok, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // The plug-in texts are fetched when their page is shown, not when the form is built. The
  // connection is made after the pages are added, so adding them does not set it off.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == 2) TabSheet2Show();
    if (page == 4) TabSheet4Show();
  });
  // Filled before the signals are bound, so that this first pass cannot write back into the
  // settings or restart the timing.
  SettingsToControls();
  BindSettings();

  // These functions are the form's replaceable contacts with the user: running a dialog, showing
  // the menu and asking for a file.
  ExecDialog = [](QDialog& d) { return d.exec(); };
  ExecMenu = [](QMenu& m, const QPoint& p) { m.exec(p); };
  AskFile = [this](const QString& title, const QString& filter, const QString& start) {
    return QFileDialog::getOpenFileName(this, title, start, filter);
  };
}

void TMemConfigForm::BuildGeneral() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  ProjectNameEdit = new QLineEdit(page);
  ProjectNameEdit->setMaxLength(kNameMax);
  form->addRow("Project Name", ProjectNameEdit);
  // The range comes from the settings class, and the box holds a value outside it to the nearest
  // limit.
  CCpuClock = Spin(HardwareSettings::kClockMin, HardwareSettings::kClockMax, page);
  form->addRow("TIME BASE CLOCK(MHz)", CCpuClock);
  CVsync = Spin(HardwareSettings::kFrameMin, HardwareSettings::kFrameMax, page);
  form->addRow("LCDC V-SYNC Freqency(Hz)", CVsync);
  v->addLayout(form);
  auto* logic = new QGroupBox("INT,I/O Logic Setting", page);
  auto* grid = new QGridLayout(logic);
  const char* const names[6] = {"INT0 Negative", "INT1 Negative ", "SW Negative",
                                "BLD1 Negative", "BLD2 Negative",  "BLD3 Negative"};
  // The boxes follow the same order as the flag arrays in SettingsToControls and BindSettings; all
  // three must be changed together.
  for (int i = 0; i < 6; ++i) {
    LogicBoxes[i] = new QCheckBox(names[i], logic);
    grid->addWidget(LogicBoxes[i], i / 2, i % 2);
  }
  v->addWidget(logic);
  auto* button = new QPushButton("I/O Default Status Setting", page);
  button->setObjectName("Button1");
  // ShowIOConfig is tested on the click, so it may be assigned after the form is built. Until then
  // the button does nothing.
  connect(button, &QPushButton::clicked, this, [this] {
    if (ShowIOConfig) ShowIOConfig();
  });
  v->addWidget(button, 0, Qt::AlignLeft);
  v->addStretch();
  PageControl1->addTab(page, "General");
}

void TMemConfigForm::BuildChips() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  TreeView1 = new QTreeWidget(page);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  // A tree widget receives its mouse events on the viewport, so the filter is installed there and
  // not on the tree itself.
  TreeView1->viewport()->installEventFilter(this);
  v->addWidget(TreeView1, 1);
  ProgIntEn = new QCheckBox("Use Write Program Memory Complete Interupt Function", page);
  v->addWidget(ProgIntEn);
  FlashIntBox = new QGroupBox("Program Memory Interrupt Channel", page);
  auto* grid = new QGridLayout(FlashIntBox);
  FlashInt = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(kFlashIntNames[i], FlashIntBox);
    // The id is the interrupt kind that FlashIntClick stores.
    FlashInt->addButton(b, i);
    grid->addWidget(b, 0, i);
  }
  v->addWidget(FlashIntBox);
  PopupMenu1 = new QMenu(this);
  // The actions are made once. TreeView1MouseUp enables those that fit the clicked node just
  // before the menu opens.
  Add1 = PopupMenu1->addAction("&Add", this, [this] { Add1Click(); });
  Del1 = PopupMenu1->addAction("&Del", this, [this] { Del1Click(); });
  PopupMenu1->addSeparator();
  Proparties1 = PopupMenu1->addAction("&Proparties", this, [this] { Proparties1Click(); });
  PageControl1->addTab(page, "Chips");
}

void TMemConfigForm::BuildDisplay() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* drivers = new QGroupBox("Display Drivers", page);
  auto* dv = new QVBoxLayout(drivers);
  dv->addWidget(new QLabel("CORVIUM Inside Driver", drivers));
  Memo1 = new QPlainTextEdit(drivers);
  Memo1->setReadOnly(true);
  dv->addWidget(Memo1);
  auto* row = new QHBoxLayout;
  DDConfigEdit = ReadOnlyEdit(drivers);
  auto* change = new QPushButton("&Change Config File", drivers);
  row->addWidget(DDConfigEdit);
  row->addWidget(change);
  dv->addLayout(row);
  v->addWidget(drivers);
  connect(change, &QPushButton::clicked, this, [this] {
    // Passes the setting itself by reference, so ChooseFile updates the project and the read-only
    // edit in one go.
    ChooseFile("Select Display-Configration File", ProjectSettings.DispConfig, DDConfigEdit, false);
  });
  auto* grid = new QGridLayout;
  CWindowWidth = FreeSpin(page);
  CWindowHeight = FreeSpin(page);
  CDispMult = Spin(HardwareSettings::kMultMin, HardwareSettings::kMultMax, page);
  CBitmapXofs = FreeSpin(page);
  CBitmapYofs = FreeSpin(page);
  grid->addWidget(new QLabel("Window Width", page), 0, 0);
  grid->addWidget(CWindowWidth, 0, 1);
  grid->addWidget(new QLabel("Window Height", page), 1, 0);
  grid->addWidget(CWindowHeight, 1, 1);
  grid->addWidget(new QLabel("Mult Ratio", page), 2, 0);
  grid->addWidget(CDispMult, 2, 1);
  auto* settings = new QGroupBox("Display Settings", page);
  auto* sf = new QFormLayout(settings);
  CDispHeight = Spin(HardwareSettings::kDispMin, HardwareSettings::kDispMax, settings);
  CDispWidth = Spin(HardwareSettings::kDispMin, HardwareSettings::kDispMax, settings);
  sf->addRow("Display Height", CDispHeight);
  sf->addRow("Display Width", CDispWidth);
  // Takes column 2 beside the first three rows, which is why the offsets continue in rows 3 and 4.
  grid->addWidget(settings, 0, 2, 3, 1);
  grid->addWidget(new QLabel("Display X offset", page), 3, 0);
  grid->addWidget(CBitmapXofs, 3, 1);
  grid->addWidget(new QLabel("Display Y Offset", page), 4, 0);
  grid->addWidget(CBitmapYofs, 4, 1);
  v->addLayout(grid);
  PageControl1->addTab(page, "Display");
}

void TMemConfigForm::BuildTablet() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  UseTablet = new QCheckBox("Use Analog Tablet", page);
  v->addWidget(UseTablet);
  auto* grid = new QGridLayout;
  CLeftSpace = Spin(HardwareSettings::kSpaceMin, HardwareSettings::kSpaceMax, page);
  CRightSpace = Spin(HardwareSettings::kSpaceMin, HardwareSettings::kSpaceMax, page);
  CTopSpace = Spin(HardwareSettings::kSpaceMin, HardwareSettings::kSpaceMax, page);
  CBottomSpace = Spin(HardwareSettings::kSpaceMin, HardwareSettings::kSpaceMax, page);
  grid->addWidget(new QLabel("Left Space", page), 0, 0);
  grid->addWidget(CLeftSpace, 0, 1);
  grid->addWidget(new QLabel("Right Space", page), 0, 2);
  grid->addWidget(CRightSpace, 0, 3);
  grid->addWidget(new QLabel("Top Space", page), 1, 0);
  grid->addWidget(CTopSpace, 1, 1);
  grid->addWidget(new QLabel("Bottom Space", page), 1, 2);
  grid->addWidget(CBottomSpace, 1, 3);
  v->addLayout(grid);
  UseBack = new QCheckBox("Use Back Picture", page);
  v->addWidget(UseBack);
  auto* row = new QHBoxLayout;
  HardKeyPic = ReadOnlyEdit(page);
  auto* select = new QPushButton("&Select", page);
  row->addWidget(HardKeyPic);
  row->addWidget(select);
  v->addLayout(row);
  connect(select, &QPushButton::clicked, this, [this] {
    // The setting is looked up on the click, not while the page is built, so the picture goes to
    // the entry that is current then.
    ChooseFile("Select BackGround File", BackgroundFileSetting(), HardKeyPic, true);
  });
  auto* offsets = new QGridLayout;
  CBackXofs = FreeSpin(page);
  CBackYofs = FreeSpin(page);
  offsets->addWidget(new QLabel("Background X offset", page), 0, 0);
  offsets->addWidget(CBackXofs, 0, 1);
  offsets->addWidget(new QLabel("Background Y offset", page), 1, 0);
  offsets->addWidget(CBackYofs, 1, 1);
  v->addLayout(offsets);
  v->addStretch();
  PageControl1->addTab(page, "Tablet");
}

void TMemConfigForm::BuildKeyboard() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(new QLabel("Using Keyboard Plug-In Information", page));
  Memo2 = new QPlainTextEdit(page);
  Memo2->setReadOnly(true);
  v->addWidget(Memo2);
  auto* row = new QHBoxLayout;
  auto* props = new QPushButton("&Proparties", page);
  auto* config = new QPushButton("&Configration", page);
  KeyConfigEdit = ReadOnlyEdit(page);
  row->addWidget(props);
  row->addWidget(config);
  row->addWidget(KeyConfigEdit);
  v->addLayout(row);
  connect(props, &QPushButton::clicked, this, [] { keySetPluginProparties(); });
  connect(config, &QPushButton::clicked, this, [this] {
    // Stores the chosen name in the project; this handler does not pass it to the keyboard
    // plug-in.
    ChooseFile("Select Key-Configration File", ProjectSettings.KeyConfig, KeyConfigEdit, false);
  });
  PageControl1->addTab(page, "Keyboard");
}

void TMemConfigForm::BuildSource() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  // Limits the tab width to 1 to 16 columns, so a width of 0 cannot be chosen.
  CTabEdit = Spin(1, 16, page);
  form->addRow("TAB Columns", CTabEdit);
  v->addLayout(form);
  auto* group = new QGroupBox("Un-Assember Symbol Analizing Setting", page);
  auto* gv = new QVBoxLayout(group);
  MemRef = new QCheckBox("Memory reference is searched matching symbol on System Ram", group);
  ESOverride =
      new QCheckBox("ES Overrided Memory Refference is treated as System Ram Refference", group);
  gv->addWidget(MemRef);
  gv->addWidget(ESOverride);
  auto* row = new QHBoxLayout;
  SystemRamLabel = new QLabel("C Common System RAM Segment", group);
  SystemRamSeg = new HexEdit(group);
  row->addWidget(SystemRamLabel);
  row->addWidget(SystemRamSeg);
  gv->addLayout(row);
  v->addWidget(group);
  DisableBrkDlg = new QCheckBox("Disable output information Dialog when simulation Stopped", page);
  v->addWidget(DisableBrkDlg);
  v->addStretch();
  PageControl1->addTab(page, "Source");
}

void TMemConfigForm::BuildAddin() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  // Kept as text. The add-in import and boot commands of the main window parse it when they are
  // used.
  AddinSeg = new HexEdit(page);
  form->addRow("Addin Import Segment", AddinSeg);
  v->addLayout(form);
  v->addStretch();
  PageControl1->addTab(page, "ADD-in");
}

// Returns a reference into MemConfig, since ChooseFile assigns the new name through it.
std::string& TMemConfigForm::BackgroundFileSetting() {
  return MemConfig.BackgroundFile();
}

// Runs once unbound, from the constructor, and again from FormShow with the signals bound. In the
// second case a control whose value changes writes it back at once, after the box has fitted it to
// its range.
void TMemConfigForm::SettingsToControls() {
  const HardwareSettings& s = MachineSettings;
  CCpuClock->setValue(ProjectSettings.CLOCK);
  CVsync->setValue(ProjectSettings.LCDC_FREQ);
  const bool logic[6] = {s.Int0Negative, s.Int1Negative, s.SwNegative,
                         s.Bld1Negative, s.Bld2Negative, s.Bld3Negative};
  for (int i = 0; i < 6; ++i) LogicBoxes[i]->setChecked(logic[i]);
  ProgIntEn->setChecked(s.ProgIntEn);
  // A kind without a button leaves the choice as it is.
  if (QAbstractButton* b = FlashInt->button(s.FlashIntKind())) b->setChecked(true);
  CWindowWidth->setValue(s.WindowWidth());
  CWindowHeight->setValue(s.WindowHeight());
  CDispMult->setValue(s.DispMult());
  CDispHeight->setValue(s.DispHeight());
  CDispWidth->setValue(s.DispWidth());
  CBitmapXofs->setValue(s.BitmapXofs);
  CBitmapYofs->setValue(s.BitmapYofs);
  UseTablet->setChecked(s.UseTablet);
  CLeftSpace->setValue(s.LeftSpace());
  CRightSpace->setValue(s.RightSpace());
  CTopSpace->setValue(s.TopSpace());
  CBottomSpace->setValue(s.BottomSpace());
  UseBack->setChecked(s.UseBack);
  HardKeyPic->setText(QString::fromStdString(MemConfig.BackgroundFile()));
  CBackXofs->setValue(s.BackXofs);
  CBackYofs->setValue(s.BackYofs);
  CTabEdit->setValue(ProjectSettings.TABCOLUMNS);
  MemRef->setChecked(s.MemRef);
  ESOverride->setChecked(s.ESOverride);
  SystemRamSeg->setText(QString::fromStdString(s.SystemRamSeg));
  DisableBrkDlg->setChecked(s.DisableBrkDlg);
  AddinSeg->setText(QString::fromStdString(s.AddinSeg));
}

// The controls write the settings as they change, so that the machine and
// the other windows read them at once, as they read the controls.
void TMemConfigForm::BindSettings() {
  // Refers to the global settings object, so the lambdas below may keep using it after this method
  // has returned.
  HardwareSettings& s = MachineSettings;
  auto onSpin = [this](QSpinBox* box, std::function<void(int)> set) {
    connect(box, &QSpinBox::valueChanged, this, std::move(set));
  };
  onSpin(CCpuClock, [&s](int v) {
    // The same clock value is kept in ProjectSettings and MachineSettings. SetupTiming is called
    // last, when both hold the new one; the V-sync handler below keeps the same order.
    ProjectSettings.CLOCK = v;
    PortsChanged();
    s.SetClock(v);
    SetupTiming();
  });
  onSpin(CVsync, [&s](int v) {
    ProjectSettings.LCDC_FREQ = v;
    PortsChanged();
    s.SetLcdcFreq(v);
    SetupTiming();
  });
  // Each lambda copies its pointer out of this array, because the array ends with the method while
  // the flags themselves live on in the settings.
  bool* logic[6] = {&s.Int0Negative, &s.Int1Negative, &s.SwNegative,
                    &s.Bld1Negative, &s.Bld2Negative, &s.Bld3Negative};
  for (int i = 0; i < 6; ++i)
    connect(LogicBoxes[i], &QCheckBox::toggled, this, [flag = logic[i]](bool on) { *flag = on; });
  // These named handlers are also called by FormShow, because they set enabled states or apply
  // values that a silent signal would leave undone.
  connect(ProgIntEn, &QCheckBox::toggled, this, [this] { ProgIntEnClick(); });
  connect(FlashInt, &QButtonGroup::idClicked, this, [this] { FlashIntClick(); });
  // The window size and the four spaces also call UpdateTabletSize, after the new value is stored.
  // The display size, ratio and offsets do not.
  onSpin(CWindowWidth, [&s](int v) { s.SetWindowWidth(v), UpdateTabletSize(); });
  onSpin(CWindowHeight, [&s](int v) { s.SetWindowHeight(v), UpdateTabletSize(); });
  onSpin(CDispMult, [&s](int v) { s.SetDispMult(v); });
  onSpin(CDispHeight, [&s](int v) { s.SetDispHeight(v); });
  onSpin(CDispWidth, [&s](int v) { s.SetDispWidth(v); });
  onSpin(CBitmapXofs, [&s](int v) { s.BitmapXofs = v; });
  onSpin(CBitmapYofs, [&s](int v) { s.BitmapYofs = v; });
  connect(UseTablet, &QCheckBox::toggled, this, [&s](bool on) { s.UseTablet = on; });
  onSpin(CLeftSpace, [&s](int v) { s.SetLeftSpace(v), UpdateTabletSize(); });
  onSpin(CRightSpace, [&s](int v) { s.SetRightSpace(v), UpdateTabletSize(); });
  onSpin(CTopSpace, [&s](int v) { s.SetTopSpace(v), UpdateTabletSize(); });
  onSpin(CBottomSpace, [&s](int v) { s.SetBottomSpace(v), UpdateTabletSize(); });
  connect(UseBack, &QCheckBox::toggled, this, [&s](bool on) { s.UseBack = on; });
  onSpin(CBackXofs, [&s](int v) { s.BackXofs = v; });
  onSpin(CBackYofs, [&s](int v) { s.BackYofs = v; });
  connect(MemRef, &QCheckBox::toggled, this, [this] { MemRefClick(); });
  connect(ESOverride, &QCheckBox::toggled, this, [&s](bool on) { s.ESOverride = on; });
  // Stored as typed, even when half entered; BitBtn1Click puts 0 in place of a text that is not
  // hexadecimal.
  connect(SystemRamSeg, &QLineEdit::textChanged, this,
          [&s](const QString& t) { s.SystemRamSeg = t.toStdString(); });
  connect(DisableBrkDlg, &QCheckBox::toggled, this, [&s](bool on) { s.DisableBrkDlg = on; });
  connect(AddinSeg, &QLineEdit::textChanged, this,
          [&s](const QString& t) { s.AddinSeg = t.toStdString(); });
}

void TMemConfigForm::FormShow() {
  SettingsToControls();
  PageControl1->setCurrentIndex(0);
  // Reads the groups again, since the chips may have changed while the form was closed.
  RebuildTree();
  // This name and the two file names below are not covered by SettingsToControls, so they are
  // filled in here.
  ProjectNameEdit->setText(QString::fromStdString(ProjectSettings.ProjectName));
  DDConfigEdit->setText(QString::fromStdString(ProjectSettings.DispConfig));
  KeyConfigEdit->setText(QString::fromStdString(ProjectSettings.KeyConfig));
  // Remembered so that OK can tell whether the source window needs a redraw.
  shownTabColumns_ = ProjectSettings.TABCOLUMNS;
  // Called directly because a checkbox emits no signal when its state stays the same, and
  // setChecked never emits idClicked. Without these calls the dependent controls could keep stale
  // enabled states.
  ProgIntEnClick();
  FlashIntClick();
  MemRefClick();
}

void TMemConfigForm::RebuildTree() {
  // Deletes all items, the old root included, so root_ must be set again before anything compares
  // with it.
  TreeView1->clear();
  root_ = new QTreeWidgetItem(TreeView1, QStringList{"TK5502"});
  root_->setIcon(0, TreeImage(0));
  // Group -1 marks the root as belonging to no group.
  root_->setData(0, kGroupRole, -1);
  for (int g = 0; g < kGroupCount; ++g) {
    auto* node = new QTreeWidgetItem(root_, QStringList{QString::fromStdString(GroupNodeText(g))});
    node->setIcon(0, TreeImage(1));
    node->setData(0, kGroupRole, g);
    // Tells a group node from a chip; Add works on the former, Del and Proparties on the latter.
    node->setData(0, kIndexRole, -1);
    const auto& entries = MemConfig.Groups[g];
    for (size_t i = 0; i < entries.size(); ++i) {
      auto* leaf =
          new QTreeWidgetItem(node, QStringList{QString::fromStdString(entries[i].Caption)});
      leaf->setIcon(0, TreeImage(ChipImageIndex(entries[i].Kind)));
      leaf->setData(0, kGroupRole, g);
      // The tree stores positions, not pointers, so it must be rebuilt after a change to the
      // groups or an index could mean another chip.
      leaf->setData(0, kIndexRole, static_cast<int>(i));
    }
  }
  TreeView1->expandAll();
}

// Gives the group and chip position of the current node, with index -1 for a group node. With no
// node or the root selected it returns false and leaves both arguments alone.
bool TMemConfigForm::Selected(int& group, int& index) const {
  QTreeWidgetItem* item = TreeView1->currentItem();
  if (!item || item == root_) return false;
  group = item->data(0, kGroupRole).toInt();
  index = item->data(0, kIndexRole).toInt();
  return group >= 0 && group < kGroupCount;
}

bool TMemConfigForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == TreeView1->viewport() && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::RightButton) TreeView1MouseUp(m->position().toPoint());
  }
  // The event is passed on in either case, so the tree still does its own mouse handling.
  return QDialog::eventFilter(watched, e);
}

bool TMemConfigForm::TreeView1MouseUp(const QPoint& pos) {
  QTreeWidgetItem* item = TreeView1->itemAt(pos);
  if (!item || item == root_) return false;
  // A right click must select the node first: Selected reads the current item, and so do the
  // menu's commands later.
  TreeView1->setCurrentItem(item);
  int group = 0, index = -1;
  Selected(group, index);
  // A chip can be added to a group node only; deleting and editing need a chip node.
  Add1->setEnabled(index < 0);
  Del1->setEnabled(index >= 0);
  Proparties1->setEnabled(index >= 0);
  // The position is relative to the viewport and the menu wants screen coordinates.
  ExecMenu(*PopupMenu1, TreeView1->viewport()->mapToGlobal(pos));
  return true;
}

ChipCommandHooks TMemConfigForm::Hooks() const {
  // With no project open, or no way to ask, the chip commands get empty hooks and change just the
  // configuration.
  if (!ProjectOpen || !ProjectOpen()) return {};
  return MemoryManagerHooks();
}

int TMemConfigForm::RunChipDialog(TChipProparty& dialog) {
  return ExecDialog(dialog);
}

void TMemConfigForm::Add1Click() {
  int group = 0, index = -1;
  // Repeats the menu's rule, so the command is also harmless when it is called without the menu.
  if (!Selected(group, index) || index >= 0) return;
  TChipProparty dialog(prompts_, this);
  dialog.setWindowTitle(QString("Add Chip File - ") + QString::fromStdString(GroupNodeText(group)));
  ChipDialogFields f;
  f.Kind = kCkROM;
  dialog.SetFields(f);
  if (RunChipDialog(dialog) != QDialog::Accepted) return;
  // The tree is rebuilt only if the chip was really added.
  if (addChip(MemConfig, group, dialog.Fields(), Hooks())) RebuildTree();
}

void TMemConfigForm::Proparties1Click() {
  int group = 0, index = -1;
  if (!Selected(group, index) || index < 0) return;
  ChipDialogFields f;
  // The dialog gets a copy of the chip's data, so Cancel leaves the configuration unchanged.
  if (!chipDialogFieldsOf(MemConfig, MemConfig.Groups[group][index], f)) return;
  TChipProparty dialog(prompts_, this);
  dialog.setWindowTitle("Chip File Proparty");
  dialog.SetFields(f);
  if (RunChipDialog(dialog) != QDialog::Accepted) return;
  editChip(MemConfig, group, static_cast<size_t>(index), dialog.Fields(), Hooks());
  RebuildTree();
}

void TMemConfigForm::Del1Click() {
  int group = 0, index = -1;
  if (!Selected(group, index) || index < 0) return;
  // After a deletion the positions stored in the tree may no longer match, hence the rebuild.
  if (deleteChip(MemConfig, group, static_cast<size_t>(index), Hooks())) RebuildTree();
}

void TMemConfigForm::ProgIntEnClick() {
  FlashIntBox->setEnabled(ProgIntEn->isChecked());
  // The setting is stored before ApplyFlashIntSettings is called; FlashIntClick does the same with
  // the channel.
  MachineSettings.ProgIntEn = ProgIntEn->isChecked();
  ApplyFlashIntSettings();
}

void TMemConfigForm::FlashIntClick() {
  // With no button checked the id is -1, and kind 0, "INT0(Active)", is stored.
  MachineSettings.SetFlashIntKind(std::max(0, FlashInt->checkedId()));
  ApplyFlashIntSettings();
}

void TMemConfigForm::MemRefClick() {
  const bool on = MemRef->isChecked();
  MachineSettings.MemRef = on;
  // The ES option and the RAM segment matter only together with the memory search, so they follow
  // its state. Their values are kept while disabled.
  ESOverride->setEnabled(on);
  SystemRamLabel->setEnabled(on);
  SystemRamSeg->setEnabled(on);
}

void TMemConfigForm::TabSheet2Show() {
  FillMemo(Memo1, viewGetPluginInformation);
}

void TMemConfigForm::TabSheet4Show() {
  FillMemo(Memo2, keyGetPluginInformation);
}

void TMemConfigForm::ChooseFile(const QString& title, std::string& setting, QLineEdit* edit,
                                bool picture) {
  const QString filter = picture ? "Bitmap File (*.bmp *.BMP);;All Files (*)"
                                 : "Configration Files (*.ini *.INI);;All Files (*)";
  // The dialog starts at the current setting, and cancelling leaves both the setting and the edit
  // unchanged.
  const QString chosen = AskFile(title, filter, QString::fromStdString(setting));
  if (chosen.isEmpty()) return;
  // The chosen path is reworked against the program's own directory, unlike a chip file, which is
  // made relative to the project's.
  std::string name = MemConfig.fixCurrentDir(QCoreApplication::applicationDirPath().toStdString(),
                                             chosen.toStdString());
  // Cut before it is stored, so the setting and the edit hold the same text.
  if (name.size() > kNameMax) name.resize(kNameMax);
  setting = name;
  edit->setText(QString::fromStdString(name));
}

void TMemConfigForm::BitBtn1Click() {
  // The edit limits the number of characters, while Truncated limits the bytes, which can be more.
  ProjectSettings.ProjectName = Truncated(ProjectNameEdit->text());
  ProjectSettings.TABCOLUMNS = CTabEdit->value();
  // A missing hook counts as no child windows, and the redraws are then skipped.
  const bool children = HasChildWindows && HasChildWindows();
  // The source window is redrawn only for a changed tab width, whereas the disassembly is
  // refreshed on each OK because its symbol options may have changed.
  if (CTabEdit->value() != shownTabColumns_ && children && RedrawSource) RedrawSource();
  if (children && RefreshDisassembly) RefreshDisassembly();
  // An unreadable segment becomes 0 in the edit first, so the setting stored on the next line is a
  // number that can be parsed.
  if (!ParseHex(SystemRamSeg->text().toStdString())) SystemRamSeg->setText("0");
  MachineSettings.SystemRamSeg = SystemRamSeg->text().toStdString();
  accept();
}
