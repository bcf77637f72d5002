/*
 * Shows a modal, fixed-size licence dialog centred on the primary screen that only closes once the
 * user has chosen. ShowModal builds it on the stack, installs the prefs writer, runs exec and
 * returns true only for Accepted. Agree writes the version to kVersionFile through that writer,
 * emits agreed and accepts. Disagree emits disagreed, ends the dialog as Rejected and then calls
 * quit_, which quits the application by default. decided_ lets only the first choice take effect
 * and decides whether a close request is honoured.
 */
#include "gui/WndLicenseTerms.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "core/mPrefs.h"
#include "gui/GuiPlatform.h"

#include <algorithm>

namespace {

// The preference file Agree writes; read at start-up to detect a new installation.
constexpr char kVersionFile[] = "version.txt";

}  // namespace

// CustomizeWindowHint with only WindowTitleHint leaves the title bar without a close button, so
// one of the two buttons is the way out.
WndLicenseTerms::WndLicenseTerms(QString version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      version_(std::move(version)),
      quit_([] { QCoreApplication::quit(); }) {
  setWindowTitle(QStringLiteral("Trimora License"));
  setModal(true);
  setFixedSize(600, 400);
  // With no primary screen the default position is kept. Otherwise a rectangle of the dialog's
  // size is centred on the available area: for a 1920x1040 area centred at (960,520), the 600x400
  // dialog's top-left lands at (660,320).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  // The field and the label share this one font, and the label's height below depends on it.
  const QFont verdana = gui::NamedFont(QStringLiteral("Verdana"));

  EditField1 = new QPlainTextEdit(this);
  EditField1->setGeometry(175, 49, 390, 299);
  EditField1->setFont(verdana);
  EditField1->setReadOnly(true);
  EditField1->setFrameShape(QFrame::StyledPanel);
  // The terms are longer than the field, so the bar stays visible from the start.
  EditField1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  EditField1->setPlainText(TermsText());

  // One sentence, wrapped to the column left of the terms; in a wider face than Verdana it
  // takes more lines, so the label grows downwards to hold them all.
  StaticText1 =
      new QLabel(QStringLiteral("If you agree with the terms of this license, press \"Agree\" "
                                "to use the software. If you do not agree, press \"Disagree\"."),
                 this);
  StaticText1->setFont(verdana);
  StaticText1->setWordWrap(true);
  StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  constexpr int kLeft = 8, kTop = 21, kWidth = 155, kHeight = 78;
  // The label is at least kHeight (78) tall and at most 360-21-8 = 331, so its bottom edge stays
  // at or above y=352, clear of the buttons at y=360. For example, heightForWidth 40 gives 78, and
  // 400 gives 331.
  StaticText1->setGeometry(
      kLeft, kTop, kWidth,
      std::clamp(StaticText1->heightForWidth(kWidth), kHeight, 360 - kTop - 8));

  PushButton1 = new QPushButton(QStringLiteral("Agree"), this);
  PushButton1->setGeometry(485, 360, 80, 20);
  // As the default button, Agree is what Enter presses.
  PushButton1->setDefault(true);
  PushButton1->setAutoDefault(true);
  connect(PushButton1, &QPushButton::clicked, this, &WndLicenseTerms::PushButton1_Action);

  PushButton2 = new QPushButton(QStringLiteral("Disagree"), this);
  PushButton2->setGeometry(374, 360, 99, 20);
  // Disagree never becomes the Enter target, even when it has focus.
  PushButton2->setAutoDefault(false);
  connect(PushButton2, &QPushButton::clicked, this, &WndLicenseTerms::PushButton2_Action);

  PushButton1->setFocus();
}

bool WndLicenseTerms::ShowModal(const QString& version, WritePrefsFile write, QWidget* parent) {
  WndLicenseTerms w(version, parent);
  w.setWritePrefsFile(std::move(write));
  return w.exec() == QDialog::Accepted;
}

void WndLicenseTerms::PushButton1_Action() {
  if (decided_) return;
  decided_ = true;
  // With no writer installed nothing is saved, but the dialog is still accepted.
  if (writePrefsFile_) writePrefsFile_(QString::fromLatin1(kVersionFile), version_);
  emit agreed();
  accept();
}

void WndLicenseTerms::PushButton2_Action() {
  if (decided_) return;
  decided_ = true;
  emit disagreed();
  // done(Rejected) makes exec return Rejected, so ShowModal yields false before quit_ asks the
  // application to stop.
  done(QDialog::Rejected);
  if (quit_) quit_();
}

void WndLicenseTerms::closeEvent(QCloseEvent* event) {
  // Close requests are honoured only after a choice; until then they are ignored and the dialog
  // stays open.
  if (decided_)
    QDialog::closeEvent(event);
  else
    event->ignore();
}

QString WndLicenseTerms::TermsText() {
  return QStringLiteral(
      "TRIMORA TERMS OF USE\n"
      "\n"
      "Please read these terms carefully before you use Trimora (\"the software\").\n"
      "\n"
      "1. Licence. You may install and use the software free of charge on any number of "
      "computers, for private and commercial work. You may pass on unchanged copies of the "
      "software, provided that no fee is charged for it.\n"
      "\n"
      "2. Restrictions. You may not sell, rent or lease the software, remove or alter its "
      "notices, or distribute modified copies of it.\n"
      "\n"
      "3. Your files. The software never changes the site folder you select; it writes a "
      "compressed copy to your Desktop. You remain responsible for checking the copy before "
      "you publish it and for keeping backups of your work.\n"
      "\n"
      "4. Network. Each time its main window opens, the software asks the product's web "
      "server for the number of the latest version.\n"
      "\n"
      "5. No warranty. The software is provided \"as is\", without warranty of any kind, "
      "express or implied, including the warranties of merchantability and fitness for a "
      "particular purpose.\n"
      "\n"
      "6. Limitation of liability. In no event shall the authors be liable for any damage, "
      "loss of data or loss of profit arising from the use of, or the inability to use, the "
      "software, even if they were advised of the possibility of such damage.\n"
      "\n"
      "7. Acceptance. By pressing \"Agree\" you accept these terms. If you do not accept "
      "them, press \"Disagree\"; the software will then quit.\n");
}
