/*
 * Implements the application object declared in App.h. The constructor wires the application-wide
 * menu commands and hooks Qt's quit and activation signals. Event_Open prepares the globals,
 * support folder, preferences and dictionaries, then starts a single-shot timer whose timeout
 * shows the licence terms on a new installation and then makes the main window. Every window
 * except the main one is made on its first Show..., held by a QPointer and brought to the front on
 * later calls. Shutdown runs through Quit or Qt's aboutToQuit, guarded by quitting_.
 * TrimoraApplication::notify hands exceptions that escape event handlers to a callback.
 */
#include "gui/App.h"

#include "core/Platform.h"
#include "core/SiteFiles.h"
#include "core/mError.h"
#include "core/mFile.h"
#include "engine/mEncodings.h"
#include "gui/GuiValidator.h"
#include "gui/WndAbout.h"
#include "gui/WndCompress.h"
#include "gui/WndFileErr.h"
#include "gui/WndInspector.h"
#include "gui/WndLicenseTerms.h"
#include "gui/WndMacro.h"
#include "gui/WndNotiFication.h"
#include "gui/WndPreferences.h"
#include "gui/WndTodaysFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStringList>

namespace fs = std::filesystem;

namespace {

// The release stage of this build (3: final release) and its non-release build number; the
// three version numbers come from the build.
constexpr int kReleaseStage = 3;
constexpr int kNonReleaseVersion = 0;

// Shows `w` and brings it to the front.
template <class W>
W* ToFront(W* w) {
  // The window is shown before it is raised and activated, so a window that was hidden or just
  // made also comes to the front.
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

}  // namespace

App::App(platform::Platform& platform, gui::GuiPlatform& gui, AppConfig config)
    : platform_(platform),
      gui_(gui),
      config_(std::move(config)),
      menuBar_(std::make_unique<MenuBar1>()) {
  // Quit() always ends by calling config_.quit, so a function supplied in the config replaces
  // leaving the Qt event loop.
  if (!config_.quit) config_.quit = [] { QCoreApplication::quit(); };
  // The application ends through Quit() only: closing the terms window or the last tool
  // window must not end it.
  if (qApp) qApp->setQuitOnLastWindowClosed(false);
  if (qApp) qApp->setWindowIcon(ApplicationIcon());

  // Single-shot, so the timeout runs DoOpenTheAPP once per start.
  TimerOpenAPP.setSingleShot(true);
  connect(&TimerOpenAPP, &QTimer::timeout, this, &App::TimerOpenTheAPP_Action);

  MenuBar1& bar = *menuBar_;
  // These handlers are registered with a null first argument, unlike the About window's
  // FileCloseWindow handler, which is bound to that window.
  bar.SetHandler(nullptr, "FileQuit", [this] {
    Quit();
    return true;
  });
  bar.SetHandler(nullptr, "FileAboutApp", [this] { return _FileAboutApp_Action(); });
  bar.SetHandler(nullptr, "FilePreferences", [this] { return _FilePreferences_Action(); });
  bar.SetHandler(nullptr, "HelpTrimoraHelp", [this] { return _HelpTrimoraHelp_Action(); });
  bar.SetHandler(nullptr, "HelpTrimoraDownloadPage",
                 [this] { return _HelpTrimoraDownloadPage_Action(); });
  bar.SetHandler(nullptr, "HelpTrimoraVersionInfo",
                 [this] { return _HelpTrimoraVersionInfo_Action(); });
  bar.SetHandler(nullptr, "HelpSendBugreport", [this] { return _HelpSendBugreport_Action(); });
  bar.SetHandler(nullptr, "ToolsShowTodaysModifiedFiles",
                 [this] { return _ToolsShowTodaysModifiedFiles_Action(); });
  bar.SetHandler(nullptr, "ToolsInsertMacroTool",
                 [this] { return _ToolsInsertMacroTool_Action(); });
  bar.SetEnableHook([this] { Event_EnableMenuItems(); });

  // A quit that does not come through the menu (the session ends, the Dock's Quit) still
  // runs the shutdown.
  if (qApp) {
    // When Quit() already ran, quitting_ is set and this does nothing. Otherwise it runs the same
    // shutdown, but closes only the main window and does not call config_.quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
      if (!quitting_) {
        quitting_ = true;
        Event_CancelClose();
        if (main_) main_->close();
        Event_Close();
      }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) Event_Activate();
    });
  }
}

App::~App() {
  // Windows go before the menu bar and the values they use.
  delete notification_.data();
  // Deleting through data() is harmless for a window that already closed, because the QPointer is
  // then null.
  delete errors_.data();
  main_.reset();
  delete inspector_.data();
  delete todaysFiles_.data();
  delete macro_.data();
  delete about_.data();
  delete preferences_.data();
}

QString App::BuildVersionStr(int major, int minor, int bug, int stage, int build) {
  return QStringLiteral("%1.%2.%3 (%4.%5)").arg(major).arg(minor).arg(bug).arg(stage).arg(build);
}

QString App::RunningVersionStr() {
  // Missing or non-numeric parts read as 0, so a version "2.1" gives "2.1.0 (3.0)".
  const QStringList parts = QString::fromLatin1(TRIMORA_VERSION).split(QLatin1Char('.'));
  auto part = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
  return BuildVersionStr(part(0), part(1), part(2), kReleaseStage, kNonReleaseVersion);
}

QIcon App::ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
    icon.addFile(QStringLiteral(":/icons/trimora-%1.png").arg(size), QSize(size, size));
  return icon;
}

// ---- Start-up ---------------------------------------------------------------------------------

void App::Event_Open() {
  mGlobals.AppNameStr = QStringLiteral("Trimora");
  // Window titles and message boxes name the application by this, not by the executable.
  QGuiApplication::setApplicationDisplayName(mGlobals.AppNameStr);
  mGlobals.VersionStr = RunningVersionStr();
  // The support folder is found before mPrefs points at it and the preferences are initialised.
  // CleanUpTMP then empties that folder's "Tmp".
  support_.Reset(mFile::FindAppSupportFolder(platform_));
  mPrefs.support = &support_;
  mPrefs::InitAppPreferences(mPrefs);
  CleanUpTMP();
  isNewInstallation = mPrefs::IsNewInstallation(mPrefs, mGlobals.VersionStr.toStdString());
  dicts_ = SyntaxCheck::LoadDictionaries();
  // Event_EnableMenuItems disables this item again each time it runs.
  if (QAction* prefs = menuBar_->Item("FilePreferences")) prefs->setEnabled(false);
  (void)mEncodings::EncArrayStr();  // builds the encodings table
  // The delay comes from the config, so a test can use a short one.
  TimerOpenAPP.setInterval(config_.startupDelayMs);
  TimerOpenAPP.start();
}

void App::TimerOpenTheAPP_Action() {
  TimerOpenAPP.stop();
  DoOpenTheAPP();
}

void App::DoOpenTheAPP() {
  if (isNewInstallation) {
    // The terms dialog is modal. Either a result other than Accepted or its quit callback ends the
    // application before any main window exists.
    WndLicenseTerms terms(mGlobals.VersionStr);
    terms.setWritePrefsFile([this](const QString& name, const QString& value) {
      mPrefs::Write(mPrefs, name.toStdString(), value.toStdString());
    });
    bool disagreed = false;
    terms.setQuit([&disagreed] { disagreed = true; });
    const bool agreed = terms.exec() == QDialog::Accepted;
    if (!agreed || disagreed) {
      Quit();
      return;
    }
  }
  // The main window is made once; calling DoOpenTheAPP again only brings it to the front.
  if (!main_) {
    main_ = std::make_unique<WndCompress>(*this);
    main_->Event_Open();
  }
  ToFront(main_.get());
  emit mainWindowShown();
}

void App::Event_Activate() {
  // Acts only when the preference flag says the main window is open, AlwaysOpenLastSite is 2 and
  // the main window exists.
  if (!mPrefs.WndTrimoraIsOpened || mPrefs.AlwaysOpenLastSite != 2 || !main_) return;
  // A compression under way keeps its site and its list.
  if (main_->IsBusy()) return;
  const QString before = gui::ToQString(mGlobals.TheOriginalFolder);
  main_->OpenLastBrixel();
  const fs::path now = mGlobals.TheOriginalFolder;
  std::error_code ec;
  // The folder counts as changed only if it is non-empty, exists and differs ignoring case.
  // "/Sites/A" and "/sites/a" therefore give no message.
  if (!now.empty() && fs::exists(now, ec) &&
      gui::ToQString(now).compare(before, Qt::CaseInsensitive) != 0) {
    gui_.MessageBox(main_.get(), QStringLiteral("Site Changed to Original Folder:\r") +
                                     QString::fromStdString(platform_.DisplayName(now)));
  }
}

// ---- Shutdown ---------------------------------------------------------------------------------

bool App::Event_CancelClose() {
  // A run still writing would race with the emptying of "Tmp".
  if (main_) main_->FinishWork();
  // The false return is ignored by Quit and by the aboutToQuit handler.
  CleanUpTMP();
  return false;
}

void App::Event_Close() { CleanUpTMP(); }

void App::CleanUpTMP() { support_.CleanUpTMP(); }

void App::Quit() {
  if (quitting_) return;
  // Set before anything else, so a second Quit and the aboutToQuit handler return at once.
  quitting_ = true;
  Event_CancelClose();
  // Every window closes; the main window remembers its site as it does.
  if (errors_) errors_->close();
  if (about_) about_->close();
  if (preferences_) preferences_->close();
  if (inspector_) inspector_->close();
  if (todaysFiles_) todaysFiles_->close();
  if (macro_) macro_->close();
  if (main_) main_->close();
  Event_Close();
  // Runs last, after "Tmp" has been emptied twice.
  config_.quit();
}

bool App::Event_UnhandledException(const std::exception* e) {
  if (e) {
    // Always returns true, so TrimoraApplication::notify treats the event as handled instead of
    // rethrowing.
    mError::ReportException(platform_, *e);
  } else {
    mError::ReportUnknownException(platform_);
  }
  return true;
}

// ---- Menu -------------------------------------------------------------------------------------

void App::Event_EnableMenuItems() {
  if (QAction* prefs = menuBar_->Item("FilePreferences")) prefs->setEnabled(false);
  std::error_code ec;
  // The error_code keeps exists from throwing; a folder that cannot be checked counts as missing
  // and disables the item.
  const fs::path& copy = mGlobals.TheOptimizedFolder;
  if (QAction* today = menuBar_->Item("ToolsShowTodaysModifiedFiles"))
    today->setEnabled(!copy.empty() && fs::exists(copy, ec));
}

bool App::_FileAboutApp_Action() {
  ShowAbout();
  return true;
}

bool App::_FilePreferences_Action() {
  ShowPreferences();
  return true;
}

bool App::_HelpTrimoraHelp_Action() {
  gui_.OpenUrl(trimora_urls::HelpPage());
  return true;
}

bool App::_HelpTrimoraDownloadPage_Action() {
  gui_.OpenUrl(trimora_urls::DownloadPage());
  return true;
}

bool App::_HelpTrimoraVersionInfo_Action() {
  gui_.OpenUrl(trimora_urls::VersionInfoPage());
  return true;
}

bool App::_HelpSendBugreport_Action() {
  gui_.OpenUrl(trimora_urls::BugReportMail(mGlobals.VersionStr));
  return true;
}

bool App::_ToolsShowTodaysModifiedFiles_Action() {
  ShowTodaysFiles();
  return true;
}

bool App::_ToolsInsertMacroTool_Action() {
  ShowMacroEditor();
  return true;
}

// ---- Windows ----------------------------------------------------------------------------------

WndFileErr* App::ErrorsWindow(bool make) {
  // With make false a missing window stays missing and null is returned.
  if (!errors_ && make) {
    errors_ = new WndFileErr(*this);
    errors_->show();
  }
  return errors_.data();
}

WndAbout* App::AboutWindow() const { return about_; }
WndPreferences* App::PreferencesWindow() const { return preferences_; }
WndTodaysFiles* App::TodaysFilesWindow() const { return todaysFiles_; }
WndMacro* App::MacroWindow() const { return macro_; }
WndInspector* App::InspectorWindow() const { return inspector_; }
WndNotiFication* App::NotificationWindow() const { return notification_; }

WndAbout* App::ShowAbout() {
  if (!about_) {
    WndAbout* about = new WndAbout(mGlobals.AppNameStr, mGlobals.VersionStr);
    // The handler captures the window pointer and is registered for that window.
    menuBar_->SetHandler(about, "FileCloseWindow",
                         [about] { return about->_FileCloseWindow_Action(); });
    about_ = about;
  }
  return ToFront(about_.data());
}

WndPreferences* App::ShowPreferences() {
  if (!preferences_) preferences_ = new WndPreferences;
  return ToFront(preferences_.data());
}

WndTodaysFiles* App::ShowTodaysFiles() {
  if (!todaysFiles_)
    todaysFiles_ = new WndTodaysFiles(platform_, mPrefs, mGlobals.TheOptimizedFolder);
  return ToFront(todaysFiles_.data());
}

void App::CloseTodaysFiles() {
  if (mPrefs.WndTodaysFilesActive && todaysFiles_) todaysFiles_->close();
}

WndMacro* App::ShowMacroEditor() {
  if (!macro_) {
    // shortCuts_ belongs to App, so the list outlives the editor window and is handed to the next
    // one.
    macro_ = new WndMacro(platform_, gui_, shortCuts_);
    macro_->Event_Open();
  }
  ToFront(macro_.data());
  // Focus goes to the text area on every call, not only when the window is made.
  macro_->TextArea1->setFocus();
  return macro_.data();
}

WndInspector* App::ShowInspector() {
  if (!inspector_) {
    inspector_ = new WndInspector(WndInspector::Context{
        platform_, mPrefs, *menuBar_,
        [this] { return main_ ? main_->GetSelectedFileItem() : std::optional<fs::path>(); }});
  }
  return ToFront(inspector_.data());
}

void App::ToggleInspector() {
  // Closes the inspector when the active flag is set and the window exists; otherwise shows or
  // makes it.
  if (mPrefs.isInspectorActive && inspector_)
    inspector_->close();
  else
    ShowInspector();
}

void App::UpdateInspector(const fs::path& file) {
  if (mPrefs.isInspectorActive && inspector_) inspector_->UpdateInspector(file);
}

WndNotiFication* App::ShowNotification(QWidget* parent, const QString& heading,
                                       const QString& message) {
  if (!notification_) {
    // The window is made once, with the first caller's parent. Later calls pass their own parent
    // to ShowMessage.
    notification_ = new WndNotiFication(parent);
    menuBar_->ServeQuitIn(notification_);
  }
  notification_->ShowMessage(parent, heading, message);
  return notification_.data();
}

void App::OpenInValidator(QWidget* from, const std::optional<fs::path>& file) {
  gui::RunValidatorCommand(platform_, gui_, from, file);
}

void App::SetValidatorCaption(const std::optional<fs::path>& file) {
  if (file) {
    // Each "&" in the file name is doubled so the menu shows it literally: "A&B.html" appears as
    // Validator S.A.C "A&B.html".
    menuBar_->SetItemText("ToolsValidatorSAC",
                          QStringLiteral("Validator S.A.C \"") +
                              QString::fromStdString(platform_.DisplayName(*file))
                                  .replace(QLatin1Char('&'), QStringLiteral("&&")) +
                              QStringLiteral("\""));
  } else {
    menuBar_->SetItemText("ToolsValidatorSAC", QStringLiteral("Validator S.A.C"));
  }
}

// ---- Unhandled exceptions ----------------------------------------------------------------------

bool TrimoraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    // An exception is swallowed only when the callback exists and returns true; otherwise it
    // propagates as before.
    if (onUnhandledException && onUnhandledException(&e)) return true;
    throw;
  } catch (...) {
    // Exceptions not derived from std::exception reach the callback as a null pointer.
    if (onUnhandledException && onUnhandledException(nullptr)) return true;
    throw;
  }
}
