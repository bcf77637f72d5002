// The small windows (notification, about, preferences, terms), shown through the application
// object that keeps each to one, and the update check against a version file served from a
// local HTTP server on the loopback address.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "gui_support.h"

#include "TestPlatform.h"
#include "core/mFile.h"
#include "gui/GuiUpdateFetch.h"
#include "gui/WndAbout.h"
#include "gui/WndLicenseTerms.h"
#include "gui/WndNotiFication.h"
#include "gui/WndPreferences.h"

namespace {

constexpr char kRunning[] = "1.9.0 (3.0)";

// Answers every request with one fixed HTTP response, or, when `silent`, takes the connection
// and never answers.
class LocalHttpServer : public QObject {
 public:
  // The server object must outlive every check that uses it, since its sockets are answered only
  // on this thread's event loop. QVERIFY inside a constructor only records the failure and returns
  // early, so a failed listen shows up in the test's result.
  LocalHttpServer(int status, QByteArray body, bool silent = false)
      : status_(status), body_(std::move(body)), silent_(silent) {
    // Accept runs on the main thread, so requests are read and answered only while a test spins
    // the event loop, for example inside QSignalSpy::wait or QTRY_COMPARE.
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::Accept);
    QVERIFY(server_.listen(QHostAddress::LocalHost));
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // The request lines received so far ("GET /trimora/version.txt HTTP/1.1").
  QList<QByteArray> requests;
  // Counts accepted connections, including silent ones that never get an answer.
  int connections = 0;

 private:
  // Drains every pending connection in one call, because one newConnection signal can stand for
  // several queued sockets.
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections;
      // The buffer is shared by the lambda's copies and keeps one socket's bytes across readyRead
      // calls until a whole header block has arrived.
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // Waits for the blank line that ends the headers; any request body is not read.
        if (end < 0) return;
        // Records only the request line, i.e. the text before the first CRLF.
        requests << buffer->left(buffer->indexOf("\r\n"));
        buffer->clear();
        // A silent server records the request but leaves the socket open and unanswered, so the
        // client can only end by its own timeout or by being stopped.
        if (silent_) return;
        // Any status other than 200 is sent with the reason "Not Found".
        const QByteArray reason = status_ == 200 ? "OK" : "Not Found";
        socket->write("HTTP/1.1 " + QByteArray::number(status_) + " " + reason +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
        // Closing after the reply, together with "Connection: close", ends each exchange after one
        // response.
        socket->disconnectFromHost();
      });
      // Each socket deletes itself once the peer or this side has disconnected.
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QTcpServer server_;
  int status_;
  QByteArray body_;
  bool silent_;
};

// True once a window that deletes itself on closing is gone. A close outside any event loop
// leaves its deferred deletion pending; deliver it.
bool IsGone(const QPointer<QWidget>& w) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return w.isNull();
}

// The download pages the check asked to open; written from the check's thread.
struct OpenedPages {
  std::mutex mutex;
  std::vector<QUrl> urls;
  UpdateFetch::OpenUrl recorder() {
    return [this](const QUrl& u) {
      std::lock_guard lock(mutex);
      urls.push_back(u);
    };
  }
  // Returns a copy taken under the lock, so the caller never reads the vector while the check's
  // thread appends.
  std::vector<QUrl> taken() {
    std::lock_guard lock(mutex);
    return urls;
  }
};

}  // namespace

class SmallWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Loopback only, whatever the environment's proxy settings say.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  }

  // ---- Update check -----------------------------------------------------------------------

  void updateCheck_data() {
    // The verdict is kept as an int so the data column needs no metatype for the enum.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("opensDownloadPage");
    QTest::addColumn<int>("verdict");
    const int newer = int(updatecheck::Verdict::Newer);
    const int notNewer = int(updatecheck::Verdict::NotNewer);
    const int none = int(updatecheck::Verdict::NotAVersionFile);
    // Compared as text, "1.10.0" would sort before the running "1.9.0" because '1' < '9'; the
    // expected Newer verdict shows that the numbers are compared.
    QTest::newRow("newer by number, older by text")
        << 200 << QByteArray("#1.10.0 (3.0)") << true << newer;
    QTest::newRow("newer with a line break")
        << 200 << QByteArray("#2.0.0 (3.0)\n") << true << newer;
    QTest::newRow("equal") << 200 << QByteArray("#1.9.0 (3.0)") << false << notNewer;
    QTest::newRow("equal with a line break")
        << 200 << QByteArray("#1.9.0 (3.0)\r\n") << false << notNewer;
    QTest::newRow("older") << 200 << QByteArray("#1.8.12 (3.0)") << false << notNewer;
    QTest::newRow("garbage") << 200 << QByteArray("\x01\xff garbage") << false << none;
    QTest::newRow("html page") << 200 << QByteArray("<html><body>moved</body></html>") << false
                               << none;
    QTest::newRow("no hash") << 200 << QByteArray("1.10.0 (3.0)") << false << none;
    QTest::newRow("empty") << 200 << QByteArray() << false << none;
    // The status code is judged before the content: a 404 whose body names a newer version still
    // counts as no version file.
    QTest::newRow("error page naming a newer version")
        << 404 << QByteArray("#9.0.0 (3.0)") << false << none;
    // About 200 kB of padding after a valid line; the expected verdict is NotAVersionFile.
    QTest::newRow("endless answer")
        << 200 << QByteArray("#9.0.0 (3.0)") + QByteArray(200000, ' ') << false << none;
  }

  // Runs each row once: a fresh platform, server and check, then waits for the end and compares
  // verdict, requests and opened pages.
  void updateCheck() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, opensDownloadPage);
    QFETCH(int, verdict);
    testing_support::TestPlatform platform;
    LocalHttpServer server(status, body);
    OpenedPages opened;
    // Uses the same running version as kRunning, which every row's version is compared with.
    UpdateFetch check(platform, kRunning);
    check.setVersionFileUrl(server.url("/trimora/version.txt"));
    check.setDownloadPageUrl(server.url("/trimora/download.html"));
    check.setOpenUrl(opened.recorder());
    QSignalSpy ended(&check, &UpdateFetch::ended);
    QSignalSpy failed(&check, &UpdateFetch::failed);

    // The check runs on its own thread, so right after start it has not ended yet.
    check.start();
    QVERIFY(!check.ThreadEnded());
    // Waiting also runs the main event loop, which the local server needs to answer at all.
    QVERIFY(ended.wait(10000));
    QCOMPARE(failed.count(), 0);
    QVERIFY(check.ThreadEnded());
    QVERIFY(!check.ThreadError());
    QCOMPARE(int(check.verdict()), verdict);
    // Exactly one request, and only for the version file: the download page is never fetched, only
    // handed to the open callback.
    QCOMPARE(server.requests, QList<QByteArray>{"GET /trimora/version.txt HTTP/1.1"});
    const std::vector<QUrl> expected = opensDownloadPage
                                           ? std::vector<QUrl>{server.url("/trimora/download.html")}
                                           : std::vector<QUrl>{};
    QCOMPARE(opened.taken(), expected);
    // A normal end writes no error log to the desktop.
    QVERIFY(!std::filesystem::exists(platform.DesktopFolder() / "Trimora.error"));
  }

  // A server that accepts but never answers: a 300 ms timeout ends the check with NotAVersionFile,
  // and that end is not counted as a thread error.
  void updateCheckWithoutAnswerEndsAtTheTimeout() {
    testing_support::TestPlatform platform;
    LocalHttpServer server(200, "#9.0.0 (3.0)", /*silent=*/true);
    OpenedPages opened;
    UpdateFetch check(platform, kRunning);
    check.setVersionFileUrl(server.url("/trimora/version.txt"));
    check.setTimeout(std::chrono::milliseconds(300));
    check.setOpenUrl(opened.recorder());
    QSignalSpy ended(&check, &UpdateFetch::ended);
    check.start();
    QVERIFY(ended.wait(10000));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!check.ThreadError());
    QCOMPARE(int(check.verdict()), int(updatecheck::Verdict::NotAVersionFile));
    QVERIFY(opened.taken().empty());
  }

  // The port of a destroyed server is used, so connecting fails; the check must still emit ended
  // and open nothing.
  void updateCheckWithNoServerEndsQuietly() {
    testing_support::TestPlatform platform;
    QUrl unused;
    {
      LocalHttpServer server(200, "");
      unused = server.url("/trimora/version.txt");
    }  // nobody listens on that port any more
    OpenedPages opened;
    UpdateFetch check(platform, kRunning);
    check.setVersionFileUrl(unused);
    check.setOpenUrl(opened.recorder());
    QSignalSpy ended(&check, &UpdateFetch::ended);
    check.start();
    QVERIFY(ended.wait(10000));
    QVERIFY(opened.taken().empty());
  }

  // An exception thrown by the open callback on the check's thread is reported through failed
  // instead of ended, and written to the desktop error log.
  void updateCheckFailureIsLoggedAndReported() {
    testing_support::TestPlatform platform;
    LocalHttpServer server(200, "#2.0.0 (3.0)");
    UpdateFetch check(platform, kRunning);
    check.setVersionFileUrl(server.url("/trimora/version.txt"));
    check.setOpenUrl([](const QUrl&) { throw std::runtime_error("no browser"); });
    QSignalSpy ended(&check, &UpdateFetch::ended);
    QSignalSpy failed(&check, &UpdateFetch::failed);
    check.start();
    QVERIFY(failed.wait(10000));
    QCOMPARE(ended.count(), 0);
    QVERIFY(check.ThreadError());
    QVERIFY(!check.ThreadEnded());
    const std::string log = testing_support::ReadFile(platform.DesktopFolder() / "Trimora.error");
    // The log starts with the exception type, then the message, then the start of the stack
    // section, each followed by a carriage return.
    QVERIFY2(log.starts_with("std::runtime_error\rMesage: no browser\r< stack Info >\r"),
             log.c_str());
    QVERIFY(log.ends_with("< stack Info End >\r"));
  }

  // Destroying a check that waits on a silent server must stop it promptly rather than wait out
  // its own timeout.
  void updateCheckStoppedWhileWaitingDoesNotWaitForTheTimeout() {
    testing_support::TestPlatform platform;
    LocalHttpServer server(200, "", /*silent=*/true);
    OpenedPages opened;
    auto check = std::make_unique<UpdateFetch>(platform, kRunning);
    check->setVersionFileUrl(server.url("/trimora/version.txt"));
    check->setOpenUrl(opened.recorder());
    check->start();
    // Spins the event loop until the request has arrived, so the check is surely blocked waiting
    // for the answer when it is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 10000);
    QElapsedTimer clock;
    clock.start();
    check.reset();
    QVERIFY(clock.elapsed() < 10000);  // far below the 15 s the check would otherwise wait
    QVERIFY(opened.taken().empty());
  }

  // A check that has ended can be started again and makes a second full round: one more request
  // and one more opened page.
  void updateCheckRunsAgainAfterItEnded() {
    testing_support::TestPlatform platform;
    LocalHttpServer server(200, "#2.0.0 (3.0)");
    OpenedPages opened;
    UpdateFetch check(platform, kRunning);
    check.setVersionFileUrl(server.url("/trimora/version.txt"));
    check.setOpenUrl(opened.recorder());
    QSignalSpy ended(&check, &UpdateFetch::ended);
    check.start();
    QVERIFY(ended.wait(10000));
    check.start();
    QVERIFY(ended.wait(10000));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(opened.taken().size(), size_t(2));
  }

  // ---- Notification -----------------------------------------------------------------------

  void notificationClosesShortlyAfterOk_data() {
    // Each row closes the notification in one way: a click on OK, or a key sent to the window.
    QTest::addColumn<int>("key");  // 0: click OK
    QTest::newRow("OK") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }

  void notificationClosesShortlyAfterOk() {
    QFETCH(int, key);
    Harness h;
    App& app = h.Make();
    QWidget owner;
    owner.show();
    // The application owns the notification; the owner widget makes it window-modal to that
    // window.
    WndNotiFication* w = app.ShowNotification(&owner, "Error!", "Settings missing.");
    QVERIFY(w->isVisible());
    QCOMPARE(w->size(), QSize(387, 133));
    QVERIFY(qAbs(w->windowOpacity() - 0.9) < 0.01);
    QCOMPARE(w->Label1->text(), QString("Error!"));
    QCOMPARE(w->Label2->text(), QString("Settings missing."));
    QCOMPARE(w->PushButton1->text(), QString("OK"));
    QVERIFY(w->PushButton1->isDefault());
    QCOMPARE(w->windowModality(), Qt::WindowModal);

    QSignalSpy gone(w, &QObject::destroyed);
    if (key == 0)
      QTest::mouseClick(w->PushButton1, Qt::LeftButton);
    else
      QTest::keyClick(w, Qt::Key(key));
    // Closing is delayed by Timer1, not by a fade: the opacity stays at 0.9 until the window is
    // deleted.
    QVERIFY(w->isVisible());  // still showing: it closes 400 ms later
    QVERIFY(w->Timer1.isActive());
    QVERIFY(qAbs(w->windowOpacity() - 0.9) < 0.01);  // no fading
    // The window deletes itself when the timer fires, after which the application forgets it.
    QVERIFY(gone.wait(5000));
    QCOMPARE(app.NotificationWindow(), nullptr);
  }

  // A second message while the first notification is closing reuses the same window: the texts are
  // replaced and the pending close is cancelled.
  void notificationExistsOnce() {
    Harness h;
    App& app = h.Make();
    QWidget owner;
    owner.show();
    WndNotiFication* first = app.ShowNotification(&owner, "Error!", "One.");
    first->PushButton1->click();  // closing, 400 ms from now ...
    WndNotiFication* second = app.ShowNotification(&owner, "Note", "Two.");
    QCOMPARE(second, first);
    QCOMPARE(second->Label1->text(), QString("Note"));
    QCOMPARE(second->Label2->text(), QString("Two."));
    QVERIFY(!second->Timer1.isActive());  // ... until the new message came
    QCOMPARE(app.NotificationWindow(), first);
    QSignalSpy gone(first, &QObject::destroyed);
    first->close();  // a close request, like Escape, closes it shortly afterwards
    QVERIFY(gone.wait(5000));
    QCOMPARE(app.NotificationWindow(), nullptr);
    // The next message makes a new sheet.
    QVERIFY(app.ShowNotification(&owner, "Error!", "Three.")->isVisible());
  }

  // ---- About ------------------------------------------------------------------------------

  void aboutShowsNameAndVersion() {
    Harness h;
    App& app = h.Make();
    app.mGlobals.AppNameStr = "Trimora";
    app.mGlobals.VersionStr = kRunning;
    // Opens the about window through the menu item, the way a user would.
    QVERIFY(app.MenuBar().Trigger("FileAboutApp"));
    WndAbout* w = app.AboutWindow();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(app.ShowAbout(), w);  // one about window
    QCOMPARE(w->size(), QSize(292, 222));
    QCOMPARE(w->windowTitle(), QString());
    QCOMPARE(w->palette().color(QPalette::Window), QColor(0xdf, 0xdf, 0xdf));
    QCOMPARE(w->Label1->text(), QString("Trimora"));
    QCOMPARE(w->Label2->text(), QString("HTML, XML, CSS and JavaScript File Optimizing"));
    QCOMPARE(w->TextField1->text(), QString("Version: 1.9.0 (3.0)"));
    QVERIFY(w->TextField1->isReadOnly());
    QCOMPARE(w->Label3->text().count('\n'), 2);
    // The application's own icon, drawn at its 64-pixel size rather than scaled from another.
    QCOMPARE(w->Canvas1->geometry(), QRect(111, 12, 64, 64));
    // Both images are brought to one format so the comparison is of pixels, not of how each image
    // was stored.
    const auto format = QImage::Format_ARGB32_Premultiplied;
    const QImage shown = w->Canvas1->pixmap().toImage().convertToFormat(format);
    const QImage icon64 = QImage(":/icons/trimora-64.png").convertToFormat(format);
    QVERIFY(!icon64.isNull());
    QCOMPARE(shown, icon64);
    QVERIFY(!QApplication::windowIcon().isNull());
    // TextField2 sits below the window's visible area; the next test shows it holds the focus and
    // takes the typing.
    QVERIFY(w->TextField2->geometry().top() >= w->height());  // out of sight
    QPointer<QWidget> guard(w);
    // The close action returns true when handled; the window then deletes itself, and IsGone
    // delivers that deferred deletion.
    QVERIFY(w->_FileCloseWindow_Action());
    QVERIFY(IsGone(guard));
    QCOMPARE(app.AboutWindow(), nullptr);
    QVERIFY(app.ShowAbout() != nullptr);  // made afresh
  }

  // Typed keys change neither field: the version field is read-only and the hidden field stays
  // empty, while Escape still closes the window.
  void aboutSwallowsTypingAndClosesOnEscape() {
    Harness h;
    App& app = h.Make();
    app.mGlobals.VersionStr = kRunning;
    WndAbout* w = app.ShowAbout();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // On showing, the focus goes to the hidden field, not the version text.
    QCOMPARE(QApplication::focusWidget(), w->TextField2);
    QTest::keyClicks(w->TextField2, "abc");
    w->TextField1->setFocus();
    QTest::keyClicks(w->TextField1, "xyz");
    QTest::keyClick(w->TextField1, Qt::Key_Backspace);
    QTest::keyClicks(w, "q");
    QCOMPARE(w->TextField1->text(), QString("Version: 1.9.0 (3.0)"));
    QCOMPARE(w->TextField2->text(), QString());
    QVERIFY(w->isVisible());

    QPointer<QWidget> guard(w);
    QTest::keyClick(w->TextField2, Qt::Key_Escape);
    QVERIFY(IsGone(guard));
  }

  // ---- Preferences ------------------------------------------------------------------------

  void preferencesWindowIsEmpty() {
    // The preferences window is a single empty window of 600 by 400 with no child widgets, kept to
    // one by the application and forgotten when closed.
    Harness h;
    App& app = h.Make();
    WndPreferences* w = app.ShowPreferences();
    QCOMPARE(app.ShowPreferences(), w);
    QCOMPARE(w->windowTitle(), QString("Preferences"));
    QCOMPARE(w->size(), QSize(600, 400));
    QVERIFY(w->findChildren<QWidget*>().isEmpty());
    QPointer<QWidget> guard(w);
    w->close();
    QVERIFY(IsGone(guard));
    QCOMPARE(app.PreferencesWindow(), nullptr);
  }

  // ---- Terms ------------------------------------------------------------------------------

  void termsWindowLayout() {
    // Built directly, without the application, with only the running version.
    WndLicenseTerms w(kRunning);
    QCOMPARE(w.windowTitle(), QString("Trimora License"));
    QCOMPARE(w.size(), QSize(600, 400));
    // The window offers no close button; leaving goes only through its two buttons, as the last
    // terms test checks.
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(w.PushButton1->text(), QString("Agree"));
    QCOMPARE(w.PushButton1->geometry(), QRect(485, 360, 80, 20));
    QVERIFY(w.PushButton1->isDefault());
    QCOMPARE(w.PushButton2->text(), QString("Disagree"));
    QCOMPARE(w.PushButton2->geometry(), QRect(374, 360, 99, 20));
    // One sentence wrapped to its column, as many lines as the face needs.
    QCOMPARE(
        w.StaticText1->text(),
        QString("If you agree with the terms of this license, press \"Agree\" to use the software. "
                "If you do not agree, press \"Disagree\"."));
    QVERIFY(w.StaticText1->wordWrap());
    QCOMPARE(w.StaticText1->pos(), QPoint(8, 21));
    QCOMPARE(w.StaticText1->width(), 155);
    // Only a lower bound, because the wrapped height depends on the font in use.
    QVERIFY(w.StaticText1->height() >= 78);
    QCOMPARE(w.EditField1->geometry(), QRect(175, 49, 390, 299));
    QVERIFY(w.EditField1->isReadOnly());
    QVERIFY(!w.EditField1->toPlainText().isEmpty());
  }

  // ShowModal runs its own event loop; the zero-delay timer queued beforehand fires inside that
  // loop, where the terms window is the active modal widget.
  void termsAgreeWritesVersionFile() {
    testing_support::TempDir support;
    mFile::SupportFolder folder(support.path());
    // The entry point the start-up calls; Return presses the default button, Agree.
    QTimer::singleShot(0, [] {
      QWidget* modal = QApplication::activeModalWidget();
      QVERIFY(modal);
      QTest::keyClick(modal, Qt::Key_Return);
    });
    // Returns true on agreement; the writer callback stores the version file through the support
    // folder.
    QVERIFY(WndLicenseTerms::ShowModal(kRunning, [&](const QString& name, const QString& value) {
      folder.WritePrefsFile(name.toStdString(), value.toStdString());
    }));
    // The written version file holds exactly the running version.
    QCOMPARE(testing_support::ReadFile(support.path() / "version.txt"), std::string(kRunning));
  }

  // Disagree rejects the dialog, calls the quit callback once, emits disagreed, and writes
  // nothing.
  void termsDisagreeQuitsWithoutWriting() {
    std::vector<std::pair<QString, QString>> written;
    int quits = 0;
    WndLicenseTerms w(kRunning);
    w.setWritePrefsFile([&](const QString& n, const QString& v) { written.emplace_back(n, v); });
    w.setQuit([&] { ++quits; });
    QSignalSpy agreed(&w, &WndLicenseTerms::agreed);
    QSignalSpy disagreed(&w, &WndLicenseTerms::disagreed);
    // Queued with the dialog as context, so the click runs inside exec's event loop.
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.PushButton2, Qt::LeftButton); });
    QCOMPARE(w.exec(), int(QDialog::Rejected));
    QCOMPARE(quits, 1);
    QCOMPARE(disagreed.count(), 1);
    QCOMPARE(agreed.count(), 0);
    QVERIFY(written.empty());
  }

  void termsWindowLeavesOnlyByItsButtons() {
    std::vector<std::pair<QString, QString>> written;
    WndLicenseTerms w(kRunning);
    w.setWritePrefsFile([&](const QString& n, const QString& v) { written.emplace_back(n, v); });
    // Escape and close must not quit; a call to the quit callback fails the test.
    w.setQuit([] { QFAIL("quit"); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Escape, which would reject a plain dialog, is ignored here and the window stays shown.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    // A close request is refused, and close() reports that by returning false.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // Agree hides the window, accepts the dialog and writes the version file with the running
    // version.
    QTest::mouseClick(w.PushButton1, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(written, (std::vector<std::pair<QString, QString>>{{"version.txt", kRunning}}));
  }
};

int main(int argc, char** argv) {
  // The plain event dispatcher instead of glib's: glib is not built with ThreadSanitizer, and its
  // cross-thread wake-ups show up as false races between the check and Qt's network thread.
  qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  SmallWindowsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "gui_smallwnd.moc"
