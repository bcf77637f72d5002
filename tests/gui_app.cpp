// The application object: start-up with the terms window, activation following the Brixel
// editor, shutdown, unhandled exceptions, and the menu bar with its enabling rules and the
// application's own commands.
#include "gui_support.h"

#include "gui/MenuBar1.h"
#include "gui/WndAbout.h"
#include "gui/WndCompress.h"
#include "gui/WndFileErr.h"
#include "gui/WndLicenseTerms.h"

#include "gui/GuiFileList.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <stdexcept>

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Throws from its event handler for a QEvent::User event, so an exception escapes event delivery
// and reaches the application's unhandled-exception hook.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("boom");
    return QObject::event(e);
  }
};

// Runs the enabling rules first, so the answer reflects the current front window, focus and
// folders, not an earlier update.
bool Enabled(App& app, const char* item) {
  app.MenuBar().UpdateEnabling();
  return app.MenuBar().Item(item)->isEnabled();
}

}  // namespace

class GuiAppTest : public QObject {
  Q_OBJECT

 private slots:
  void versionTextHasItsForm() {
    // Five numbers give three dotted ones and two more in parentheses: (2, 1, 0, 3, 4) becomes
    // "2.1.0 (3.4)". The running version must match the same pattern.
    QCOMPARE(App::BuildVersionStr(2, 1, 0, 3, 4), QStringLiteral("2.1.0 (3.4)"));
    QVERIFY(QRegularExpression(R"(^\d+\.\d+\.\d+ \(\d+\.\d+\)$)")
                .match(App::RunningVersionStr())
                .hasMatch());
  }

  void startupWaitsTwoSecondsWithNoWindow() {
    Harness h;
    AppConfig c = h.Config();
    // Takes the delay of a plain AppConfig, which the test expects to be 2000 ms.
    c.startupDelayMs = AppConfig().startupDelayMs;
    App app(h.platform, h.gui, c);
    app.Event_Open();
    QCOMPARE(app.mGlobals.AppNameStr, QStringLiteral("Trimora"));
    QVERIFY(app.TimerOpenAPP.isActive());
    QVERIFY(app.TimerOpenAPP.isSingleShot());
    QCOMPARE(app.TimerOpenAPP.interval(), 2000);
    QVERIFY(!app.MainWindow());
    QVERIFY(fs::is_directory(h.Support()));  // made by the preferences at start-up
    QVERIFY(!app.MenuBar().Item("FilePreferences")->isEnabled());
    // Stopped before the test ends, so the start-up does not go on running after the checks.
    app.TimerOpenAPP.stop();
  }

  void firstStartShowsTermsThenMainWindowAndAgreeStoresVersion() {
    Harness h;
    App& app = h.Make();
    bool termsShown = false;
    // While the terms window is modal, the handler checks that no main window exists yet and then
    // clicks Agree.
    AnswerModal<WndLicenseTerms>([&](WndLicenseTerms* w) {
      termsShown = true;
      QVERIFY(!app.MainWindow());  // the terms come before the main window
      w->PushButton1->click();
    });
    app.Event_Open();
    QVERIFY(app.isNewInstallation);
    // QTRY_VERIFY keeps the event loop running, since the main window appears only after the terms
    // window has closed.
    QTRY_VERIFY(app.MainWindow() && app.MainWindow()->isVisible());
    QVERIFY(termsShown);
    // Agree stores exactly the running version text in version.txt, and no quit is requested.
    QCOMPARE(QString::fromStdString(h.Pref("version.txt")), app.mGlobals.VersionStr);
    QCOMPARE(h.quits, 0);

    // The next start of the same version goes straight to the main window.
    QVERIFY(h.Start());
    // The support folder now holds the running version, so the second start is not a new
    // installation.
    QVERIFY(!h.app->isNewInstallation);

    // A deleted "version.txt", or another version, brings the terms back.
    fs::remove(h.Support() / "version.txt");
    // A missing version.txt counts as a new installation, and so does a stored version that
    // differs from the running one, here "0.9.0 (3.0)".
    QVERIFY(mPrefs::IsNewInstallation(h.app->mPrefs, App::RunningVersionStr().toStdString()));
    h.SetPref("version.txt", "0.9.0 (3.0)");
    QVERIFY(mPrefs::IsNewInstallation(h.app->mPrefs, App::RunningVersionStr().toStdString()));
  }

  void disagreeQuitsWithoutWriting() {
    Harness h;
    App& app = h.Make();
    AnswerModal<WndLicenseTerms>([](WndLicenseTerms* w) { w->PushButton2->click(); });
    app.Event_Open();
    QTRY_COMPARE(h.quits, 1);
    QVERIFY(!app.MainWindow());
    // The test takes "*" from Pref as no version.txt written, after Disagree requested exactly one
    // quit and no main window opened.
    QCOMPARE(h.Pref("version.txt"), std::string("*"));
  }

  void quitEmptiesTmpAndRemembersTheSite() {
    Harness h;
    h.MarkInstalled();
    const fs::path site = h.platform.DocumentsFolder() / "shop";
    fs::create_directories(site);
    WndCompress* w = h.Start();
    QVERIFY(w);
    h.gui.folderAnswers.push_back(site);
    // SelectTheFolder takes the folder answer queued just before, and the label then shows the
    // site path.
    w->SelectTheFolder();
    QCOMPARE(w->Label1->text(), gui::ToQString(site));
    // A leftover file in Tmp must be gone after Quit.
    WriteFile(h.Support() / "Tmp" / "left.txt", "x");
    h.app->Quit();
    QCOMPARE(h.quits, 1);
    QVERIFY(fs::is_empty(h.Support() / "Tmp"));
    // Quit also records the chosen site in Lastused.txt as a folder reference; a second Quit adds
    // no quit.
    QCOMPARE(h.Pref("Lastused.txt"), mFile::FolderReference(site));
    h.app->Quit();  // once only
    QCOMPARE(h.quits, 1);

    // Closing the main window by other means quits the application too.
    w = h.Start();
    QVERIFY(w);
    // Closing the main window directly, without Quit, must also bring one more quit; QTRY allows
    // for it to happen on a later event-loop turn.
    w->close();
    QTRY_COMPARE(h.quits, 2);
  }

  void unhandledExceptionIsLoggedAndTheApplicationGoesOn() {
    Harness h;
    App& app = h.Make();
    // The hook is installed as main installs it, then cleared afterwards so later tests do not
    // report into this application object.
    auto* qapp = static_cast<TrimoraApplication*>(qApp);
    qapp->onUnhandledException = [&app](const std::exception* e) {
      return app.Event_UnhandledException(e);
    };
    Thrower t;
    QEvent ev(QEvent::User);
    // sendEvent delivers at once, so the throw happens inside this call; the test reaching the
    // next line shows the hook handled it and the application went on.
    QCoreApplication::sendEvent(&t, &ev);
    qapp->onUnhandledException = {};
    const std::string log = ReadFile(h.Desktop() / "Trimora.error");
    // The log is written to the Desktop and uses carriage returns as line ends. It starts with the
    // exception type, holds the message before the stack section, and its last 19 characters are
    // the closing marker.
    QVERIFY2(log.find("std::runtime_error\r") == 0, log.c_str());
    QVERIFY(log.find("\rMesage: boom\r< stack Info >\r") != std::string::npos);
    QVERIFY(log.size() >= 2 && log.substr(log.size() - 19) == "< stack Info End >\r");
  }

  void activationFollowsTheBrixelProject() {
    Harness h;
    h.MarkInstalled();
    const fs::path a = h.platform.DocumentsFolder() / "siteA";
    const fs::path b = h.platform.DocumentsFolder() / "siteB";
    fs::create_directories(a);
    fs::create_directories(b);
    const fs::path project =
        h.platform.ApplicationDataFolder() / "Brixel Editor" / "Settings" / "ProjectFolder";
    // The editor's ProjectFolder file names site A, and Allwaysopen.txt set to 2 selects
    // RadioButton2 at start.
    WriteFile(project, a.string());
    h.SetPref("Allwaysopen.txt", "2");
    WndCompress* w = h.Start();
    QVERIFY(w);
    App& app = *h.app;
    QVERIFY(w->RadioButton2->isChecked());
    QCOMPARE(w->Label1->text(), gui::ToQString(a));
    app.mPrefs.WndTrimoraIsOpened = true;

    // No change: no message, but the list is emptied since the project file was read.
    w->Rows->AddRow({"∼/index.html", "3 bytes"});
    // Activation with the same project shows no message but still empties the list, so the row
    // just added is gone.
    app.Event_Activate();
    QVERIFY(h.gui.messages.empty());
    QCOMPARE(w->Rows->RowCount(), 0);

    WriteFile(project, b.string());
    // The project now names site B, so one message appears with the folder's last name after a
    // carriage return, and TheOriginalFolder becomes B.
    app.Event_Activate();
    QCOMPARE(h.gui.messages.size(), size_t(1));
    QCOMPARE(h.gui.messages[0], QStringLiteral("Site Changed to Original Folder:\rsiteB"));
    QCOMPARE(app.mGlobals.TheOriginalFolder, b);

    // With the Trimora option, activation leaves everything alone.
    w->RadioButton1->setChecked(true);
    // With RadioButton1 chosen, activation ignores the project's change back to A: there is no new
    // message and the folder stays B.
    WriteFile(project, a.string());
    app.Event_Activate();
    QCOMPARE(h.gui.messages.size(), size_t(1));
    QCOMPARE(app.mGlobals.TheOriginalFolder, b);
  }

  void mainWindowChecksForANewerVersionAsItOpens() {
    // A local server whose version file names a later release.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Each connection's request is read and answered with one fixed plain-text body, then closed.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        s->readAll();
        // The version after "#" is far above any running one, so the test expects the download
        // page to open.
        const QByteArray body = "#99.0.0 (3.0)";
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
      });
    });
    Harness h;
    h.MarkInstalled();
    AppConfig c = h.Config();
    // The update check is turned on for this test and pointed at the local server's chosen port.
    c.updateCheck = true;
    c.versionFileUrl =
        QUrl(QStringLiteral("http://127.0.0.1:%1/trimora/version.txt").arg(server.serverPort()));
    App app(h.platform, h.gui, c);
    app.Event_Open();
    // Allows up to ten seconds for the network round trip. The download page must open, with no
    // message shown.
    QTRY_VERIFY_WITH_TIMEOUT(!h.gui.openedUrls.empty(), 10000);
    QCOMPARE(h.gui.openedUrls[0].path(), QStringLiteral("/trimora/download.html"));
    QVERIFY(h.gui.messages.empty());
  }

  void menuEnablingFollowsTheFrontWindow() {
    Harness h;
    h.MarkInstalled();
    WndCompress* w = h.Start();
    QVERIFY(w);
    App& app = *h.app;
    w->activateWindow();
    // Enabling follows the active window, so the test waits until the main window really is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(w));

    QVERIFY(!Enabled(app, "FileCloseWindow"));  // the main window cannot be closed
    QVERIFY(!Enabled(app, "FilePreferences"));
    QVERIFY(!Enabled(app, "ToolsShowTodaysModifiedFiles"));
    for (const char* item : {"ToolsShowInspector", "ToolsValidatorSAC", "FileQuit", "FileAboutApp",
                             "HelpTrimoraHelp", "HelpSendBugreport", "ToolsInsertMacroTool"})
      QVERIFY2(Enabled(app, item), item);

    // "Show Todays Modified Files..." follows the compressed copy on the Desktop.
    const fs::path copy = h.Desktop() / "shop Compressed";
    // Show Todays Modified Files is enabled only while the compressed copy exists on disk;
    // removing the folder disables the item at the next update.
    fs::create_directories(copy);
    app.mGlobals.TheOptimizedFolder = copy;
    QVERIFY(Enabled(app, "ToolsShowTodaysModifiedFiles"));
    fs::remove_all(copy);
    QVERIFY(!Enabled(app, "ToolsShowTodaysModifiedFiles"));

    // The errors window in front: Close Window and the validator, but not the inspector.
    WndFileErr* err = app.ErrorsWindow(true);
    // With the errors window in front, Close Window and the validator are enabled, but the
    // inspector and Preferences are not.
    err->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(err));
    QVERIFY(Enabled(app, "FileCloseWindow"));
    QVERIFY(Enabled(app, "ToolsValidatorSAC"));
    QVERIFY(!Enabled(app, "ToolsShowInspector"));
    QVERIFY(!Enabled(app, "FilePreferences"));
    QVERIFY(app.MenuBar().Trigger("FileCloseWindow"));
    // ErrorsWindow(false) returning null after Close Window shows the window was destroyed, and
    // isWndErrActive is reset.
    QTRY_VERIFY(!app.ErrorsWindow(false));
    QVERIFY(!app.mGlobals.isWndErrActive);

    // The about window closes with Close Window too.
    QVERIFY(app.MenuBar().Trigger("FileAboutApp"));
    WndAbout* about = app.AboutWindow();
    QVERIFY(about);
    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QVERIFY(Enabled(app, "FileCloseWindow"));
    QVERIFY(app.MenuBar().Trigger("FileCloseWindow"));
    QTRY_VERIFY(!app.AboutWindow());

    // The edit items act on the focused text control.
    QLineEdit edit;
    // A plain line edit in its own window shows that the edit items act on whichever text control
    // has focus.
    edit.setText("abc");
    edit.show();
    edit.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    edit.deselect();
    QTRY_COMPARE(QApplication::focusWidget(), &edit);
    // With nothing selected, Copy is off and Select All is on. After Select All, Cut is on, and
    // Clear leaves an empty text that can be undone.
    QVERIFY(!Enabled(app, "EditCopy"));
    QVERIFY(Enabled(app, "EditSelectAll"));
    QVERIFY(app.MenuBar().Trigger("EditSelectAll"));
    QCOMPARE(edit.selectedText(), QStringLiteral("abc"));
    QVERIFY(Enabled(app, "EditCut"));
    QVERIFY(app.MenuBar().Trigger("EditClear"));
    QCOMPARE(edit.text(), QString());
    QVERIFY(Enabled(app, "EditUndo"));
  }

  void applicationMenuItemsTakeThePlatformRoles() {
    // These roles let the platform move About, Preferences and Quit into its application menu;
    // Help keeps no role, and its menu title has a leading space.
    MenuBar1 bar;
    QCOMPARE(bar.Item("FileAboutApp")->menuRole(), QAction::AboutRole);
    QCOMPARE(bar.Item("FilePreferences")->menuRole(), QAction::PreferencesRole);
    QCOMPARE(bar.Item("FileQuit")->menuRole(), QAction::QuitRole);
    QCOMPARE(bar.Item("HelpTrimoraHelp")->menuRole(), QAction::NoRole);
    QCOMPARE(bar.Menu("HelpMenu")->title(), QStringLiteral(" Help"));
    QVERIFY(bar.Item("UntitledSeparator")->isSeparator());
    QCOMPARE(bar.ItemText("ToolsValidatorSAC"), QStringLiteral("Validator S.A.C..."));
  }

  void helpItemsOpenTheProductPages() {
    Harness h;
    App& app = h.Make();
    // Each item must open exactly one URL with the given path and fragment; an empty fragment
    // means none.
    const struct {
      const char* item;
      const char* path;
      const char* fragment;
    } cases[] = {
        {"HelpTrimoraHelp", "/trimora/hlp.html", ""},
        {"HelpTrimoraDownloadPage", "/trimora.html", ""},
        {"HelpTrimoraVersionInfo", "/trimora.html", "versioninfo"},
    };
    for (const auto& c : cases) {
      h.gui.openedUrls.clear();
      QVERIFY(app.MenuBar().Trigger(c.item));
      QCOMPARE(h.gui.openedUrls.size(), size_t(1));
      QCOMPARE(h.gui.openedUrls[0].path(), QString::fromLatin1(c.path));
      QCOMPARE(h.gui.openedUrls[0].fragment(), QString::fromLatin1(c.fragment));
    }
  }

  void bugReportMailIsAValidAddressWithTheSubjectAndBody() {
    Harness h;
    App& app = h.Make();
    app.mGlobals.VersionStr = QStringLiteral("2.1.0 (3.4)");
    QVERIFY(app.MenuBar().Trigger("HelpSendBugreport"));
    QCOMPARE(h.gui.openedUrls.size(), size_t(1));
    const QUrl url = h.gui.openedUrls[0];
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    const QByteArray encoded = url.toEncoded();
    // The encoded mailto URL must carry no raw spaces, line breaks or brackets, while the decoded
    // subject and body still contain them.
    for (char c : {' ', '\r', '\n', '[', ']'}) QVERIFY2(!encoded.contains(c), encoded.constData());
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue("subject", QUrl::FullyDecoded),
             QStringLiteral("[*Trimora Bug Report*]"));
    QCOMPARE(q.queryItemValue("body", QUrl::FullyDecoded),
             QStringLiteral("Trimora 2.1.0 (3.4)\r\nCompiler: 2012r1\r\n"));
  }
};

TRIMORA_GUI_TEST_MAIN(GuiAppTest)
#include "gui_app.moc"
