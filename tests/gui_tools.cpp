// The tool windows offscreen: the macro editor, the files modified today, the inspector and the
// validator command's messages. The application object shows each and keeps it to one.
#include "gui_support.h"

#include "core/mPrefs.h"
#include "gui/GuiPlatform.h"
#include "gui/GuiValidator.h"
#include "gui/MenuBar1.h"
#include "gui/WndInspector.h"
#include "gui/WndMacro.h"
#include "gui/WndTodaysFiles.h"

#include "gui/GuiFileList.h"

#include "TestPlatform.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace fs = std::filesystem;
using testing_support::TestPlatform;
using testing_support::WriteFile;

namespace {

// The markup ends its lines with carriage returns, while the editor's plain text holds line feeds;
// e.g. "<p>\r</p>\r" becomes "<p>\n</p>\n".
QString Shown(QString markup) { return markup.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// Writes a one-byte file and sets both its access and modification times to noon of the given
// March 2012 day at UTC+1.
void WriteModified(const fs::path& file, int day) {
  WriteFile(file, "x");
  const QDateTime when(QDate(2012, 3, day), QTime(12, 0), QTimeZone(3600));
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // utimensat with flag 0 follows a symbolic link and changes the target's times; a nonzero result
  // fails the current test.
  QCOMPARE(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace

class GuiTools : public QObject {
  Q_OBJECT

 private slots:
  // Every test gets a new platform and recording desktop, so temporary folders, clipboard, beeps
  // and messages never carry over between tests.
  void init() {
    platform = std::make_unique<TestPlatform>();
    gui = std::make_unique<gui::RecordingGuiPlatform>();
  }
  void cleanup() {
    // Windows a test left open (one deletion may take others with it).
    QList<QPointer<QWidget>> open;
    // QPointer entries become null when an earlier deletion has already removed that widget, and
    // deleting null does nothing.
    for (QWidget* w : QApplication::topLevelWidgets()) open << w;
    for (const QPointer<QWidget>& w : open) delete w.data();
  }

  // ---- Macro editor ---------------------------------------------------------------------------

  void macroExpandingKeys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
  }
  // Each key expands the abbreviation before the caret into markup, fills both the editor and the
  // clipboard, and starts a 5 s single-shot timer that clears the editor.
  void macroExpandingKeys() {
    QFETCH(int, key);
    mMacro::ShortCuts shortCuts;
    WndMacro w(*platform, *gui, shortCuts);
    w.show();
    QTest::keyClicks(w.TextArea1, "ul,li*3");
    QTest::keyClick(w.TextArea1, Qt::Key(key));
    const QString markup = QStringLiteral("<ul>\r<li></li>\r<li></li>\r<li></li>\r</ul>\r");
    QCOMPARE(w.TextArea1->toPlainText(), Shown(markup));
    QCOMPARE(gui->clipboard, std::vector<QString>{markup});
    QCOMPARE(gui->beeps, 0);
    QVERIFY(w.Timer1->isActive());
    QVERIFY(w.Timer1->isSingleShot());
    QCOMPARE(w.Timer1->interval(), 5000);
    // The clearing, with the clock sped up: the window empties, the clipboard keeps the markup.
    w.Timer1->start(1);
    QTRY_VERIFY(w.TextArea1->toPlainText().isEmpty());
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(gui->clipboard.size(), size_t(1));
  }

  // The whole editor text is replaced by the result, so lines before the abbreviation vanish; on a
  // beep the editor ends up empty.
  void macroAbbreviationBeforeCaret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");       // -1: at the end
    QTest::addColumn<QString>("markup");  // empty: beep, nothing copied
    QTest::newRow("word before") << "see div.a" << -1
                                 << "<div class=\"a\">\r</div><!-- End a -->\r";
    QTest::newRow("leading <") << "<div" << -1 << "<div>\r</div>\r";
    QTest::newRow("previous line") << "first line\nbr*2" << -1 << "<br />\r<br />\r";
    // Caret 1 stands after "p", so only "p" is expanded and the rest of the line is not read.
    QTest::newRow("caret inside") << "p span" << 1 << "<p>\r</p>\r";
    QTest::newRow("after a space") << "text " << -1 << "";
    QTest::newRow("tag first") << "<p>div" << -1 << "";
    QTest::newRow("empty") << "" << -1 << "";
  }
  void macroAbbreviationBeforeCaret() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, markup);
    mMacro::ShortCuts shortCuts;
    WndMacro w(*platform, *gui, shortCuts);
    w.TextArea1->setPlainText(text);
    QTextCursor c = w.TextArea1->textCursor();
    c.setPosition(caret < 0 ? int(text.size()) : caret);
    w.TextArea1->setTextCursor(c);
    QTest::keyClick(w.TextArea1, Qt::Key_Return);
    QCOMPARE(w.TextArea1->toPlainText(), Shown(markup));
    if (markup.isEmpty()) {
      QCOMPARE(gui->beeps, 1);
      QVERIFY(gui->clipboard.empty());
    } else {
      QCOMPARE(gui->beeps, 0);
      QCOMPARE(gui->clipboard, std::vector<QString>{markup});
    }
    // The clearing timer starts even when the expansion beeped.
    QVERIFY(w.Timer1->isActive());
  }

  // Plain typing neither expands nor starts the timer; expansions that beep differ in what happens
  // to the clipboard.
  void macroOtherKeysAndBeepingExpansions() {
    mMacro::ShortCuts shortCuts;
    WndMacro w(*platform, *gui, shortCuts);
    QTest::keyClicks(w.TextArea1, "ab c");
    QCOMPARE(w.TextArea1->toPlainText(), QStringLiteral("ab c"));
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(gui->clipboard.empty());

    // A repeat item without a name beeps, and the empty result still replaces the clipboard.
    w.TextArea1->setPlainText("*3");
    w.TextArea1->moveCursor(QTextCursor::End);
    QTest::keyClick(w.TextArea1, Qt::Key_Return);
    QCOMPARE(gui->beeps, 1);
    QCOMPARE(gui->clipboard, std::vector<QString>{QString()});

    // An expansion too large to build is abandoned and the clipboard keeps its text.
    w.TextArea1->setPlainText("!*900000000");
    w.TextArea1->moveCursor(QTextCursor::End);
    QTest::keyClick(w.TextArea1, Qt::Key_Tab);
    QCOMPARE(gui->beeps, 2);
    // Still the one entry from the "*3" case: the failed build left the clipboard alone.
    QCOMPARE(gui->clipboard.size(), size_t(1));
    QVERIFY(w.TextArea1->toPlainText().isEmpty());
  }

  // Entries in the shortcuts file end with ';', and "-" gives a separator; the list is kept in the
  // ShortCuts object shared across windows.
  void macroContextualMenuFromShortcutsFile() {
    const fs::path file = platform->DocumentsFolder() / "Trimora" / "trimoramacro.txt";
    mMacro::ShortCuts shortCuts;
    {
      WndMacro w(*platform, *gui, shortCuts);
      w.Event_Open();  // no file yet: no menu
      // With no file, no menu is built and nullptr comes back.
      QVERIFY(w.Event_ConstructContextualMenu(&w) == nullptr);
    }
    WriteFile(file, "ul,li*3;\ndiv.main;\n-;\n!.nav*4;\na&b;;");
    WndMacro w(*platform, *gui, shortCuts);
    w.Event_Open();
    // The test owns the returned menu and deletes it.
    std::unique_ptr<QMenu> menu(w.Event_ConstructContextualMenu(nullptr));
    QVERIFY(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
      texts << (a->isSeparator() ? QStringLiteral("---") : a->data().toString());
    QCOMPARE(texts, (QStringList{"ul,li*3", "div.main", "---", "!.nav*4", "a&b"}));

    w.TextArea1->setPlainText("old text");
    // Choosing an entry replaces the editor's text with the entry itself, here "div.main".
    menu->actions().at(1)->trigger();
    QCOMPARE(w.TextArea1->toPlainText(), QStringLiteral("div.main"));
    QTest::keyClick(w.TextArea1, Qt::Key_Return);  // the caret stands after the inserted entry
    QCOMPARE(gui->clipboard.back(),
             QStringLiteral("<div class=\"main\">\r</div><!-- End main -->\r"));

    // The list outlives the window and survives a file that has gone in the meantime.
    fs::remove(file);
    // The same ShortCuts object is passed again, so its five entries remain though the file is
    // gone.
    WndMacro again(*platform, *gui, shortCuts);
    again.Event_Open();
    std::unique_ptr<QMenu> kept(again.Event_ConstructContextualMenu(nullptr));
    QVERIFY(kept);
    QCOMPARE(kept->actions().size(), 5);
  }

  // The application keeps one macro editor, titled, floating above other windows and 450 by 250,
  // and drops it when it closes.
  void macroShowWindowIsSingleAndFloats() {
    Harness h;
    App& app = h.Make();
    WriteFile(h.platform.DocumentsFolder() / "Trimora" / "trimoramacro.txt", "ul,li*3;");
    QVERIFY(app.MenuBar().Trigger("ToolsInsertMacroTool"));
    WndMacro* w = app.MacroWindow();
    QVERIFY(w);
    QCOMPARE(app.ShowMacroEditor(), w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Trimora Macro Editor"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w->size(), QSize(450, 250));
    std::unique_ptr<QMenu> menu(w->Event_ConstructContextualMenu(nullptr));  // the file was read
    QVERIFY(menu);
    w->close();
    // QTRY because the window is forgotten only once its deferred deletion has run.
    QTRY_VERIFY(app.MacroWindow() == nullptr);

    // The application keeps the shortcuts while the editor is closed.
    fs::remove(h.platform.DocumentsFolder() / "Trimora" / "trimoramacro.txt");
    // A new editor with the file removed still builds a one-entry menu from the shortcuts the
    // application kept.
    w = app.ShowMacroEditor();
    menu.reset(w->Event_ConstructContextualMenu(nullptr));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
  }

  // ---- Files modified today -------------------------------------------------------------------

  void todaysFilesListSelectsAndDrags() {
    // Only files written on day 7 are listed, shown relative to the compressed copy; old.html from
    // day 6 is left out.
    Harness h;
    App& app = h.Make();
    const mPrefs::Prefs& prefs = app.mPrefs;
    const fs::path copy = h.platform.DesktopFolder() / "shop Compressed";
    app.mGlobals.TheOptimizedFolder = copy;
    WriteModified(copy / "index.html", 7);
    WriteModified(copy / "old.html", 6);
    WriteModified(copy / "sub" / "a.css", 7);
    WndTodaysFiles* w = app.ShowTodaysFiles();
    // Showing the list sets the WndTodaysFilesActive preference.
    QVERIFY(prefs.WndTodaysFilesActive);
    QCOMPARE(w->windowTitle(), QStringLiteral("Files Modified Today"));
    QCOMPARE(w->Rows->RowCount(), 2);
    QCOMPARE(w->Rows->Text(0, 0), QStringLiteral("\u223C/index.html"));
    QCOMPARE(w->Rows->Text(1, 0), QStringLiteral("\u223C/sub/a.css"));
    QCOMPARE(w->Listbox1->SelectedRow(), 0);

    // Showing the open window does not search again.
    WriteModified(copy / "new.html", 7);
    QCOMPARE(app.ShowTodaysFiles(), w);
    QCOMPARE(w->Rows->RowCount(), 2);

    // A row drags as its file; a row whose file has gone starts no drag.
    std::unique_ptr<QMimeData> mime(w->Rows->mimeData({w->Rows->index(0, 0)}));
    QVERIFY(mime);
    QCOMPARE(mime->urls().value(0).toLocalFile().toStdString(), (copy / "index.html").string());
    fs::remove(copy / "sub" / "a.css");
    // The file behind row 1 was removed, so no drag data is built for that row.
    QVERIFY(w->Rows->mimeData({w->Rows->index(1, 0)}) == nullptr);

    // Closing clears the preference; the window itself goes away later, hence the QTRY.
    app.CloseTodaysFiles();
    QVERIFY(!prefs.WndTodaysFilesActive);
    QTRY_VERIFY(app.TodaysFilesWindow() == nullptr);
    // Opening afresh searches again.
    w = app.ShowTodaysFiles();
    QCOMPARE(w->Rows->RowCount(), 2);
    QCOMPARE(w->Rows->Text(0, 0), QStringLiteral("\u223C/index.html"));
    // The reopened list holds new.html and no longer a.css, which was deleted.
    QCOMPARE(w->Rows->Text(1, 0), QStringLiteral("\u223C/new.html"));
  }

  void todaysFilesWithoutCopyIsEmpty() {
    mPrefs::Prefs prefs;
    // The copy folder does not exist: the list is empty, no row is selected, and the preference is
    // still set.
    WndTodaysFiles w(*platform, prefs, platform->DesktopFolder() / "gone Compressed");
    QCOMPARE(w.Rows->RowCount(), 0);
    QCOMPARE(w.Listbox1->SelectedRow(), -1);
    QVERIFY(prefs.WndTodaysFilesActive);
  }

  // ---- Inspector ------------------------------------------------------------------------------

  void inspectorShowsTheSelectedFile() {
    // The inspector is built from a context of platform, preferences, menu bar and a getter for
    // the main window's selected file.
    mPrefs::Prefs prefs;
    MenuBar1 bar;
    std::optional<fs::path> selected;
    const WndInspector::Context ctx{*platform, prefs, bar, [&] { return selected; }};

    // A QPointer, because the window deletes itself when closed.
    QPointer<WndInspector> w = new WndInspector(ctx);
    w->show();
    QVERIFY(prefs.isInspectorActive);
    QCOMPARE(bar.ItemText("ToolsShowInspector"), QStringLiteral("Hide Inspector"));
    QVERIFY(w->TextArea1->toPlainText().isEmpty());
    QVERIFY(w->windowTitle().isEmpty());
    QVERIFY(w->TextArea1->isReadOnly());
    QVERIFY(bar.HasHandler(w, "FileCloseWindow"));

    const fs::path western = platform->root() / "site" / "caf\xC3\xA9.html";
    // The file declares windows-1252, and the expected text shows its bytes decoded with that
    // charset.
    WriteFile(western, "<meta charset=\"windows-1252\">\r\n<p>Caf\xE9 \x80");
    w->UpdateInspector(western);
    QCOMPARE(w->TextArea1->toPlainText(),
             QStringLiteral("<meta charset=\"windows-1252\">\n<p>Caf\u00E9 \u20AC"));
    QCOMPARE(w->windowTitle(), QStringLiteral("caf\u00E9.html"));

    const fs::path japanese = platform->root() / "site" / "ja.html";
    // The charset here is named in a content attribute, and the expected text shows the bytes
    // decoded as Shift_JIS.
    WriteFile(japanese, "<meta content=\"text/html; charset=shift_jis\">\x93\xFA\x96\x7B");
    w->UpdateInspector(japanese);
    QCOMPARE(w->TextArea1->toPlainText(),
             QStringLiteral("<meta content=\"text/html; charset=shift_jis\">\u65E5\u672C"));
    QCOMPARE(w->windowTitle(), QStringLiteral("ja.html"));

    // A file deleted since it was selected leaves the inspector as it is.
    w->UpdateInspector(platform->root() / "site" / "gone.html");
    QCOMPARE(w->windowTitle(), QStringLiteral("ja.html"));

    // Closing clears the preference and resets the menu text to "Show Inspector".
    QVERIFY(w->_FileCloseWindow_Action());
    QVERIFY(!prefs.isInspectorActive);
    QCOMPARE(bar.ItemText("ToolsShowInspector"), QStringLiteral("Show Inspector"));
    QTRY_VERIFY(w.isNull());

    // Made again, it shows the main window's selected file at once.
    selected = western;
    w = new WndInspector(ctx);
    w->show();
    QCOMPARE(w->windowTitle(), QStringLiteral("caf\u00E9.html"));
    // The toggle action, used while the inspector is open, also closes it.
    QVERIFY(w->_ToolsShowInspector_Action());
    QVERIFY(!prefs.isInspectorActive);
  }

  // Through the application, UpdateInspector only refreshes an open inspector and never opens one;
  // ToggleInspector opens it and, used again, closes it.
  void inspectorTogglesThroughTheApplication() {
    Harness h;
    App& app = h.Make();
    const fs::path page = h.platform.root() / "site" / "a.html";
    WriteFile(page, "<p>a</p>");
    app.UpdateInspector(page);  // closed: nothing opens
    QVERIFY(!app.InspectorWindow());

    app.ToggleInspector();
    WndInspector* w = app.InspectorWindow();
    QVERIFY(w && w->isVisible());
    QVERIFY(app.mPrefs.isInspectorActive);
    QCOMPARE(app.MenuBar().ItemText("ToolsShowInspector"), QStringLiteral("Hide Inspector"));
    app.UpdateInspector(page);
    QCOMPARE(w->windowTitle(), QStringLiteral("a.html"));
    QCOMPARE(app.ShowInspector(), w);  // one inspector

    app.ToggleInspector();
    QVERIFY(!app.mPrefs.isInspectorActive);
    QCOMPARE(app.MenuBar().ItemText("ToolsShowInspector"), QStringLiteral("Show Inspector"));
    QTRY_VERIFY(!app.InspectorWindow());
    app.UpdateInspector(page);
    QVERIFY(!app.InspectorWindow());
  }

  // ---- Validator ------------------------------------------------------------------------------

  void validatorMessages() {
    // RunValidatorCommand returns one outcome per call, and each call is checked against the
    // messages and URLs the recording desktop collects.
    const fs::path page = platform->DesktopFolder() / "my site Compressed" / "index.html";
    WriteFile(page, "<html>");
    using O = mBundleID::ValidatorOutcome;

    // Without the validator's preferences file, the command reports NotInstalled, shows one
    // message and opens the download page.
    QCOMPARE(gui::RunValidatorCommand(*platform, *gui, nullptr, page), O::NotInstalled);
    QCOMPARE(gui->messages.size(), size_t(1));
    QCOMPARE(gui->messages[0],
             QStringLiteral("Validator S.A.C\rValidator S.A.C application need to be "
                            "downloaded from https://habilis.net/validator-sac/"));
    QCOMPARE(gui->openedUrls.size(), size_t(1));
    QCOMPARE(gui->openedUrls[0], QUrl("https://habilis.net/validator-sac/"));

    // An empty preferences file counts as installed; with no selected file the outcome is
    // NotMarkup.
    WriteFile(platform->PreferencesFolder() / "net.habilis.validator-sac.plist", "");
    QCOMPARE(gui::RunValidatorCommand(*platform, *gui, nullptr, std::nullopt), O::NotMarkup);
    QCOMPARE(gui->messages.back(),
             QStringLiteral("Validator S.A.C\rThis is not an html or xml file!"));

    // A launch that exits with status 1 gives OpenFailed, and the message names only the file.
    platform->programExitStatus = 1;
    QCOMPARE(gui::RunValidatorCommand(*platform, *gui, nullptr, page), O::OpenFailed);
    QCOMPARE(gui->messages.back(), QStringLiteral("Error! Open File: index.html"));

    platform->programExitStatus = 0;
    QCOMPARE(gui::RunValidatorCommand(*platform, *gui, nullptr, page), O::Opened);
    QCOMPARE(gui->messages.size(), size_t(3));
    QCOMPARE(gui->openedUrls.size(), size_t(1));
    // Both launches, the failed one and this one, were recorded, and the fourth argument of the
    // last is the page's file URL.
    QCOMPARE(platform->programs.size(), size_t(2));
    QCOMPARE(platform->programs.back().at(3), mBundleID::FileUrl(page));
  }

 private:
  // Replaced in init before each test, so every test starts with empty records and its own
  // folders.
  std::unique_ptr<TestPlatform> platform;
  std::unique_ptr<gui::RecordingGuiPlatform> gui;
};

QTEST_MAIN(GuiTools)
#include "gui_tools.moc"
