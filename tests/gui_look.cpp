// Every window as a user sees it at the desktop's own fonts: no text of a label, button or check
// box is cut off, no title names the executable, message boxes give their sentences room, the
// progress sheet and the notification are dialogs of the main window, and Quit's shortcut works
// while the sheet is up.
#include "gui_support.h"

#include "gui/GuiFileList.h"
#include "gui/GuiPlatform.h"
#include "gui/StartInfoWnd.h"
#include "gui/WndAbout.h"
#include "gui/WndFileErr.h"
#include "gui/WndInspector.h"
#include "gui/WndLicenseTerms.h"
#include "gui/WndMacro.h"
#include "gui/WndNotiFication.h"
#include "gui/WndPreferences.h"
#include "gui/WndTodaysFiles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QWindow>

#include <chrono>
#include <thread>

using testing_support::WriteFile;

namespace {

constexpr char kRunning[] = "1.9.0 (3.0)";

// A site whose second page leaves a <div> open, so the errors window has a row.
fs::path MakeSite(const fs::path& parent) {
  const fs::path site = parent / "shop";
  WriteFile(site / "index.html",
            "<!DOCTYPE html>\n<html>\n<body>\n\t<p>Hello   world</p>\n</body>\n</html>\n");
  WriteFile(site / "about/team.html",
            "<!DOCTYPE html>\n<html>\n<body>\n<div>\n<p>x</p>\n</body>\n</html>\n");
  WriteFile(site / "css/site.css", "body {\n\tcolor: red;\n}\n");
  return site;
}

// The room a control gives its text.
QRect TextRoom(QAbstractButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  if (qobject_cast<QCheckBox*>(b))
    return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
  if (qobject_cast<QRadioButton*>(b))
    return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
  if (qobject_cast<QPushButton*>(b)) {
    // Width inside the bevel; the whole height, as the bevel's frame is thin.
    const QRect inner = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    return QRect(inner.left(), 0, inner.width(), b->height());
  }
  return b->rect();
}

// The texts of `window` that do not fit their control, each as "Class 'text' needs WxH in WxH".
QStringList Clipped(QWidget* window) {
  QStringList out;
  auto check = [&](QWidget* w, QString text, QRect room, int flags) {
    if (text.isEmpty()) return;
    text.remove(QLatin1Char('&'));  // mnemonic marks take no room
    const QRect need = w->fontMetrics().boundingRect(room, flags, text);
    if (need.width() > room.width() || need.height() > room.height()) {
      out << QStringLiteral("%1 '%2' needs %3x%4 in %5x%6")
                 .arg(QString::fromLatin1(w->metaObject()->className()), text)
                 .arg(need.width())
                 .arg(need.height())
                 .arg(room.width())
                 .arg(room.height());
    }
  };
  for (QLabel* l : window->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(window) || l->textFormat() == Qt::RichText) continue;
    const int m = l->margin();
    check(l, l->text(), l->contentsRect().adjusted(m, m, -m, -m),
          int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0));
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(window)) check(b, b->text(), TextRoom(b), Qt::AlignLeft | Qt::AlignVCenter);
  }
  for (QLineEdit* e : window->findChildren<QLineEdit*>()) {
    if (e->isVisibleTo(window) && e->geometry().intersects(window->rect()))
      check(e, e->text(), e->contentsRect(), Qt::AlignLeft | Qt::AlignVCenter);
  }
  return out;
}

// What keeps `window` from showing every text whole ("" when nothing does).
QString Unfit(QWidget* window, const char* name) {
  if (!window) return QStringLiteral("%1: no window").arg(name);
  if (!QTest::qWaitForWindowExposed(window)) return QStringLiteral("%1: not shown").arg(name);
  const QStringList clipped = Clipped(window);
  return clipped.isEmpty() ? QString() : QString::fromLatin1(name) + ": " + clipped.join("; ");
}

// What keeps `dialog` from being a dialog of `main` ("" when nothing does): its own title bar
// without minimise, maximise or close boxes, modal to the main window alone, kept above it and
// centred over it.
QString NotADialogOf(QWidget* dialog, QWidget* main) {
  if (dialog->windowType() != Qt::Dialog)
    return QStringLiteral("window type %1").arg(int(dialog->windowType()));
  if (dialog->windowFlags() &
      (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint))
    return QStringLiteral("window buttons");
  if (dialog->windowModality() != Qt::WindowModal) return QStringLiteral("not window-modal");
  if (!dialog->windowHandle() || dialog->windowHandle()->transientParent() != main->windowHandle())
    return QStringLiteral("not transient for the main window");
  const QPoint offset = dialog->geometry().center() - main->geometry().center();
  if (offset.manhattanLength() > 4)
    return QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y());
  return {};
}

// Lets a held copy go on when the test leaves, also after a failed check.
struct ReleaseAtExit {
  GatedPlatform& platform;
  ~ReleaseAtExit() { platform.Release(); }
};

#define EXPECT_NONE(problem)                \
  do {                                      \
    const QString p_ = (problem);           \
    QVERIFY2(p_.isEmpty(), qPrintable(p_)); \
  } while (0)

}  // namespace

class GuiLookTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets()) open << w;
    for (const QPointer<QWidget>& w : open) delete w.data();
  }

  void everyWindowShowsItsTextsWhole() {
    {
      WndLicenseTerms terms(kRunning);
      terms.show();
      EXPECT_NONE(Unfit(&terms, "terms"));
      QVERIFY(terms.StaticText1->geometry().bottom() < terms.PushButton1->geometry().top());
      QVERIFY(terms.StaticText1->geometry().right() < terms.EditField1->geometry().left());
    }

    Harness h;
    h.MarkInstalled();
    const fs::path site = MakeSite(h.platform.DocumentsFolder());
    WndCompress* w = h.Start();
    QVERIFY(w);
    h.gui.folderAnswers.push_back(site);
    w->SelectTheFolder();
    // The option check boxes below the default height come into view in a taller window.
    w->resize(w->width(), 520);
    QSignalSpy done(w, &WndCompress::compressionFinished);
    h.platform.Arm();
    ReleaseAtExit release{h.platform};
    w->PushButton2->click();
    QTRY_VERIFY(h.platform.Reached());
    EXPECT_NONE(Unfit(w->Sheet(), "progress sheet"));
    h.platform.Release();
    QVERIFY(done.wait(10000));
    QVERIFY(w->Rows->RowCount() > 1);
    EXPECT_NONE(Unfit(w, "main window"));
    EXPECT_NONE(Unfit(h.app->ErrorsWindow(false), "errors"));
    EXPECT_NONE(Unfit(h.app->ShowInspector(), "inspector"));
    EXPECT_NONE(Unfit(h.app->ShowPreferences(), "preferences"));
    EXPECT_NONE(Unfit(h.app->ShowMacroEditor(), "macro editor"));
    EXPECT_NONE(Unfit(h.app->ShowTodaysFiles(), "files modified today"));
    EXPECT_NONE(Unfit(h.app->ShowAbout(), "about"));
    EXPECT_NONE(Unfit(h.app->ShowNotification(
                          w, "Error!", QString::fromUtf8("Can\u00B4t find Brixel Preferences!")),
                      "notification"));
    std::unique_ptr<QMessageBox> box =
        gui::MakeMessageBox(w, QStringLiteral("Error!\rThis Directory is alreday compressed."));
    box->show();
    EXPECT_NONE(Unfit(box.get(), "message box"));
  }

  void longPathsAreShortenedInTheMiddle() {
    Harness h;
    h.MarkInstalled();
    fs::path site = h.platform.DocumentsFolder();
    for (char c : std::string("abcdef")) site /= std::string(40, c);
    site /= "shop";
    WriteFile(site / "index.html", "<p>x</p>\n");
    WndCompress* w = h.Start();
    QVERIFY(w);
    h.gui.folderAnswers.push_back(site);
    w->SelectTheFolder();
    EXPECT_NONE(Unfit(w, "main window"));
    QVERIFY(w->Label1->text().startsWith(gui::ToQString(h.platform.DocumentsFolder()).left(8)));
    QVERIFY(w->Label1->text().endsWith(QStringLiteral("/shop")));
    QVERIFY(w->Label1->text().contains(QChar(0x2026)));
    QCOMPARE(w->Label1->toolTip(), gui::ToQString(site));

    std::atomic<bool> cancel{false};
    StartInfoWnd sheet(w, cancel);
    const QString progress = QStringLiteral("Copying Directory: ") + QString(150, QLatin1Char('m'));
    gui::SetElidedText(sheet.Label1, progress);
    sheet.show();
    EXPECT_NONE(Unfit(&sheet, "progress sheet"));
    QCOMPARE(sheet.Label1->toolTip(), progress);
    // A text that fits is shown as it is, without a tooltip.
    gui::SetElidedText(sheet.Label1, QStringLiteral("Copying Directory: css"));
    QCOMPARE(sheet.Label1->text(), QStringLiteral("Copying Directory: css"));
    QVERIFY(sheet.Label1->toolTip().isEmpty());
  }

  void windowsNameTheApplicationTrimora() {
    Harness h;
    h.MarkInstalled();
    WndCompress* w = h.Start();
    QVERIFY(w);
    // An empty title shows the display name; without one it would show the executable's name.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Trimora"));
    h.app->ShowAbout();
    h.app->ShowInspector();
    h.app->ShowMacroEditor();
    h.app->ShowTodaysFiles();
    h.app->ShowPreferences();
    h.app->ShowNotification(w, "Error!", "x");
    WndLicenseTerms terms(kRunning);
    terms.show();
    std::unique_ptr<QMessageBox> box = gui::MakeMessageBox(w, QStringLiteral("Error in Thread!"));
    box->show();
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      ++windows;
      QVERIFY2(!top->windowTitle().contains(QStringLiteral("trimora")),
               qPrintable(top->windowTitle()));
    }
    QCOMPARE(windows, 9);
  }

  void messageBoxesPutTheHeadingFirstAndGiveSentencesRoom_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<int>("minWidth");
    QTest::newRow("error and sentence") << "Error!\rThis Directory is alreday compressed."
                                        << "Error!"
                                        << "This Directory is alreday compressed." << 400;
    QTest::newRow("heading and name") << "Site Changed to Original Folder:\rHarbour Bakery"
                                      << "Site Changed to Original Folder:"
                                      << "Harbour Bakery" << 400;
    QTest::newRow("three lines") << "Error!\rFirst line.\rSecond line."
                                 << "Error!"
                                 << "First line.\nSecond line." << 400;
    QTest::newRow("one short line") << "Error in Thread!"
                                    << "Error in Thread!"
                                    << "" << 0;
    QTest::newRow("one long line") << "The validator could not be started because its application "
                                      "was not found on this computer."
                                   << "The validator could not be started because its application "
                                      "was not found on this computer."
                                   << "" << 400;
  }

  void messageBoxesPutTheHeadingFirstAndGiveSentencesRoom() {
    QFETCH(QString, text);
    QFETCH(QString, main);
    QFETCH(QString, informative);
    QFETCH(int, minWidth);
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    std::unique_ptr<QMessageBox> box = gui::MakeMessageBox(&owner, text);
    QCOMPARE(box->text(), main);
    QCOMPARE(box->informativeText(), informative);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box->findChild<QDialogButtonBox*>());  // the platform's button order
    QVERIFY(!box->windowTitle().contains(QStringLiteral("trimora")));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QVERIFY2(box->width() >= minWidth, qPrintable(QString::number(box->width())));
    const QStringList clipped = Clipped(box.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
    // Return dismisses it.
    QTest::keyClick(box.get(), Qt::Key_Return);
    QVERIFY(!box->isVisible());
  }

  void notificationIsADialogOfTheMainWindow() {
    Harness h;
    h.MarkInstalled();
    WndCompress* w = h.Start();
    QVERIFY(w);
    w->RadioButton2->click();  // no Brixel settings here: the notification says so
    WndNotiFication* n = h.app->NotificationWindow();
    QVERIFY(n && n->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(n));
    EXPECT_NONE(NotADialogOf(n, w));
  }

  void ctrlQDuringACopyCancelsItAndQuits() {
    Harness h;
    h.MarkInstalled();
    const fs::path site = MakeSite(h.platform.DocumentsFolder());
    for (int i = 0; i < 4; ++i)
      WriteFile(site / ("media" + std::to_string(i)) / "clip.bin", std::string(4 << 20, 'v'));
    WndCompress* w = h.Start();
    QVERIFY(w);
    h.gui.folderAnswers.push_back(site);
    w->SelectTheFolder();
    h.platform.Arm();  // the copy waits at its first folder
    ReleaseAtExit releaseAtExit{h.platform};
    w->PushButton2->click();
    QTRY_VERIFY(h.platform.Reached());
    StartInfoWnd* sheet = w->Sheet();
    QVERIFY(sheet && sheet->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    EXPECT_NONE(NotADialogOf(sheet, w));
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet));

    // The copy goes on a moment after the shortcut has asked it to stop.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      h.platform.Release();
    });
    QTest::keyClick(sheet->PushButton1, Qt::Key_Q, Qt::ControlModifier);
    release.join();
    QCOMPARE(h.quits, 1);
    QVERIFY(!w->IsBusy());
    QVERIFY(!w->Sheet());
    // Whatever the copy holds stands whole under its name.
    const fs::path copy = h.Desktop() / "shop Compressed";
    for (const auto& e : fs::recursive_directory_iterator(copy)) {
      if (!e.is_regular_file()) continue;
      const fs::path source = site / fs::relative(e.path(), copy);
      QVERIFY2(fs::exists(source), e.path().c_str());
      if (source.extension() == ".bin") QCOMPARE(fs::file_size(e.path()), fs::file_size(source));
    }
  }
};

TRIMORA_GUI_TEST_MAIN(GuiLookTest)
#include "gui_look.moc"
