#include "gui/GuiPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace gui {

void GuiPlatform::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void GuiPlatform::SetClipboardText(const QString& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

void GuiPlatform::Beep() { QApplication::beep(); }

std::optional<fs::path> GuiPlatform::ChooseFolder(QWidget* parent, const FolderDialog& dialog) {
  QFileDialog d(parent, dialog.title, ToQString(dialog.startIn));
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  d.setLabelText(QFileDialog::Accept, dialog.acceptCaption);
  if (!dialog.prompt.trimmed().isEmpty()) d.setLabelText(QFileDialog::LookIn, dialog.prompt);
  if (parent) d.setWindowModality(Qt::WindowModal);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return ToPath(d.selectedFiles().front());
}

void GuiPlatform::MessageBox(QWidget* parent, const QString& text) {
  MakeMessageBox(parent, text)->exec();
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text) {
  // The heading line goes above, the rest below it, as the platform's alerts show them.
  const qsizetype cr = text.indexOf(QLatin1Char('\r'));
  const QString heading = cr < 0 ? text : text.left(cr);
  const QString rest =
      cr < 0 ? QString() : text.mid(cr + 1).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto box = std::make_unique<QMessageBox>(parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(heading);
  if (!rest.isEmpty()) box->setInformativeText(rest);
  // The application's icon, as the platform's alerts show it.
  const QIcon icon = QApplication::windowIcon();
  if (icon.isNull())
    box->setIcon(QMessageBox::NoIcon);
  else
    box->setIconPixmap(icon.pixmap(64, 64));
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  // A message of more than one short line gets room for lines of a readable length: the box
  // would otherwise wrap its sentences into a narrow column.
  const QFontMetrics fm(box->font());
  constexpr int kReadableWidth = 400;
  if (!rest.isEmpty() || fm.horizontalAdvance(heading) > kReadableWidth / 2) {
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      grid->addItem(new QSpacerItem(kReadableWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return box;
}

std::optional<fs::path> RecordingGuiPlatform::ChooseFolder(QWidget*, const FolderDialog& dialog) {
  folderDialogs.push_back(dialog);
  if (folderAnswers.empty()) return std::nullopt;
  auto answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

QFont SmallSystemFont() {
  // The platform's small control font is about 11/13 of its regular one.
  QFont f = QApplication::font();
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 11.0 / 13.0);
  return f;
}

QFont NamedFont(const QString& family, const QFont& base) {
  // QFont(family) alone would take a large default size (12 points) and, for a missing family,
  // whatever face the font matcher ranks first; the desktop's own face at the same size is the
  // nearer stand-in.
  QFont f = base;
  f.setFamily(family);
  return QFontInfo(f).family().compare(family, Qt::CaseInsensitive) == 0 ? f : base;
}

QFont NamedFont(const QString& family) { return NamedFont(family, QApplication::font()); }

void SetElidedText(QLabel* label, const QString& text) {
  const int room = label->contentsRect().width() - 2 * label->margin();
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

Qt::WindowFlags SheetFlags() {
#ifdef Q_OS_MACOS
  return Qt::Sheet;
#else
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
#endif
}

}  // namespace gui
