/*
 * Shows a file dialog with a panel of its own beneath the controls, and fills that panel from the
 * file under the selection. The language of the panel's captions is settled once and cached, then
 * read while the dialog is built. Each change of selection runs through DoSelectionChange, which
 * asks PreviewAddinFile for the caption, size and time to display.
 */
#include "ui/addin_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QToolTip>
#include <optional>

#include "core/addin_cmd.h"

namespace {
// Empty until the language has been decided; a value set by SetAddinDialogJapanese keeps the
// locale from being consulted.
std::optional<bool> japanese;
}

bool AddinDialogJapanese() {
  if (!japanese) {
    // ISO 639-2 codes have three letters, such as jpn for Japanese.
    const QString code =
        QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part2);
    japanese = IsJapaneseLanguage(code.toStdString());
  }
  return *japanese;
}

void SetAddinDialogJapanese(bool value) {
  japanese = value;
}

TOpenAddinDialog::TOpenAddinDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName("OpenAddinDialog1");
  setOption(QFileDialog::DontUseNativeDialog, true);
  setWindowTitle(kAddinDialogTitle);
  setNameFilter(kAddinFilter);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);

  InfoPanel = new QWidget(this);
  InfoPanel->setObjectName("InfoPanel");
  auto* grid = new QGridLayout(InfoPanel);
  grid->setContentsMargins(6, 6, 6, 6);
  auto* bevel = new QFrame(InfoPanel);
  bevel->setObjectName("LocalBevel");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  grid->addWidget(bevel, 0, 0, 1, 2);
  // Read once per dialog, so a later change of language does not reach a dialog already built.
  const AddinDialogLabels labels = AddinLabels(AddinDialogJapanese());
  const auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, InfoPanel);
    l->setObjectName(name);
    return l;
  };
  CaptionLabel = label("CaptionLabel", QString::fromUtf8(labels.title));
  SizeLabel = label("SizeLabel", QString::fromUtf8(labels.size));
  TimeLabel = label("TimeLabel", QString::fromUtf8(labels.time));
  CaptionCode = label("CaptionCode", "");
  SizeCode = label("SizeCode", "");
  TimeCode = label("TimeCode", "");
  grid->addWidget(CaptionLabel, 1, 0);
  grid->addWidget(CaptionCode, 1, 1);
  grid->addWidget(SizeLabel, 2, 0);
  grid->addWidget(SizeCode, 2, 1);
  grid->addWidget(TimeLabel, 3, 0);
  grid->addWidget(TimeCode, 3, 1);
  grid->setColumnMinimumWidth(0, 80);
  grid->setColumnStretch(1, 1);
  // The non-native dialog lays its controls out in a grid: the panel takes
  // a row of its own below them.
  if (auto* dialogGrid = qobject_cast<QGridLayout*>(layout()))
    dialogGrid->addWidget(InfoPanel, dialogGrid->rowCount(), 0, 1, dialogGrid->columnCount());
  else if (layout())
    layout()->addWidget(InfoPanel);
  connect(this, &QFileDialog::currentChanged, this, &TOpenAddinDialog::DoSelectionChange);
}

TOpenAddinDialog::~TOpenAddinDialog() = default;

void TOpenAddinDialog::DoSelectionChange(const QString& path) {
  const auto p = PreviewAddinFile(path.toStdString());
  // Without a preview the panel keeps the texts of the previous file.
  if (!p) return;
  CaptionCode->setText(QString::fromStdString(p->caption));
  SizeCode->setText(QString::fromStdString(p->size));
  TimeCode->setText(QString::fromStdString(p->time));
}

std::string TOpenAddinDialog::SelectedFile() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : files.front().toStdString();
}

void TOpenAddinDialog::done(int result) {
  // The base class closes the dialog first; a tooltip still showing is then removed, so it does
  // not outlive the dialog.
  QFileDialog::done(result);
  QToolTip::hideText();
}
