// The application object: the start-up sequence with its two-second timer, the first
// windows (terms on a new installation, then the main window), following the Brixel editor's
// project when the application becomes active, the shutdown that empties "Tmp", the handler
// of exceptions that nothing caught, and the menu commands that belong to no window.
//
// App owns what the windows share: the application-wide values `mGlobals`, the option flags
// and window state `mPrefs`, the tag dictionaries, the menu bar and the windows themselves.
// Every window is made the first time it is shown, exists at most once and is forgotten when
// it closes; showing an open one brings it to the front. Windows reach the application through
// the AppContext& they are made with; nothing here is a global, so a test makes an App with a
// TestPlatform and a RecordingGuiPlatform and short timers.
//
//   platform::Platform system;      // made by main()
//   gui::GuiPlatform desktop;
//   App app(system, desktop);
//   app.Event_Open();   // the main window follows two seconds later
#pragma once

#include "engine/mMacro.h"
#include "gui/AppContext.h"
#include "gui/GuiPlatform.h"
#include "gui/MenuBar1.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class WndAbout;
class WndCompress;
class WndFileErr;
class WndInspector;
class WndMacro;
class WndNotiFication;
class WndPreferences;
class WndTodaysFiles;

class App : public AppContext {
  Q_OBJECT

 public:
  App(platform::Platform& platform, gui::GuiPlatform& gui, AppConfig config = {});
  ~App() override;

  platform::Platform& Platform() override { return platform_; }
  gui::GuiPlatform& Gui() override { return gui_; }
  MenuBar1& MenuBar() override { return *menuBar_; }
  const AppConfig& Config() const override { return config_; }
  const SyntaxCheck::Dictionaries& Dictionaries() const override { return dicts_; }

  bool isNewInstallation = false;
  QTimer TimerOpenAPP;  // the start-up timer

  // "major.minor.bug (stage.build)": (2, 1, 0, 3, 4) -> "2.1.0 (3.4)".
  static QString BuildVersionStr(int major, int minor, int bug, int stage, int build);
  // The running version's text.
  static QString RunningVersionStr();
  // The application's icon in every size compiled into the program (":/icons/trimora-N.png");
  // the constructor makes it every window's icon.
  static QIcon ApplicationIcon();

  // ---- Application events
  void Event_Open();
  void TimerOpenTheAPP_Action();
  void DoOpenTheAPP();
  void Event_Activate();
  bool Event_CancelClose();
  void Event_Close();
  // Writes the exception report to the error log; true: the application keeps running.
  bool Event_UnhandledException(const std::exception* e);
  void Event_EnableMenuItems();
  void CleanUpTMP();

  // The whole shutdown: "Tmp" emptied, the windows closed (the main window remembers its
  // site), "Tmp" emptied again, then the application ends. Runs once.
  void Quit() override;
  bool IsQuitting() const override { return quitting_; }

  // ---- Menu commands of the application
  bool _FileAboutApp_Action();
  bool _FilePreferences_Action();
  bool _HelpTrimoraHelp_Action();
  bool _HelpTrimoraDownloadPage_Action();
  bool _HelpTrimoraVersionInfo_Action();
  bool _HelpSendBugreport_Action();
  bool _ToolsShowTodaysModifiedFiles_Action();
  bool _ToolsInsertMacroTool_Action();

  // ---- Windows
  // Each Show... makes its window on first use (or again after it closed) and otherwise brings
  // the open one to the front; the accessors give the open window, or null.
  WndCompress* MainWindow() const { return main_.get(); }
  WndFileErr* ErrorsWindow(bool make) override;
  // About: the application's name and version as they were when it was made.
  WndAbout* ShowAbout();
  WndAbout* AboutWindow() const;
  WndPreferences* ShowPreferences();
  WndPreferences* PreferencesWindow() const;
  // Files modified today in the compressed copy, searched when the window is made.
  WndTodaysFiles* ShowTodaysFiles();
  WndTodaysFiles* TodaysFilesWindow() const;
  void CloseTodaysFiles() override;
  // The macro editor, which reads the shortcuts file when it is made.
  WndMacro* ShowMacroEditor();
  WndMacro* MacroWindow() const;
  // The inspector, showing the main window's selected file when it is made.
  WndInspector* ShowInspector();
  WndInspector* InspectorWindow() const;
  void ToggleInspector() override;
  void UpdateInspector(const std::filesystem::path& file) override;
  WndNotiFication* ShowNotification(QWidget* parent, const QString& heading,
                                    const QString& message) override;
  WndNotiFication* NotificationWindow() const;
  void OpenInValidator(QWidget* from, const std::optional<std::filesystem::path>& file) override;
  void SetValidatorCaption(const std::optional<std::filesystem::path>& file) override;

 signals:
  void mainWindowShown();

 private:
  platform::Platform& platform_;
  gui::GuiPlatform& gui_;
  AppConfig config_;
  SyntaxCheck::Dictionaries dicts_;
  // The support folder with the preference files and "Tmp", found at start-up.
  mFile::SupportFolder support_;
  // The macro editor's shortcut list: empty at start, kept while the editor is closed.
  mMacro::ShortCuts shortCuts_;
  std::unique_ptr<MenuBar1> menuBar_;
  std::unique_ptr<WndCompress> main_;
  // The other windows delete themselves when they close; the pointers then turn null.
  QPointer<WndFileErr> errors_;
  QPointer<WndAbout> about_;
  QPointer<WndPreferences> preferences_;
  QPointer<WndTodaysFiles> todaysFiles_;
  QPointer<WndMacro> macro_;
  QPointer<WndInspector> inspector_;
  QPointer<WndNotiFication> notification_;
  bool quitting_ = false;
};

// The QApplication of the executable and of the window tests: an exception that escapes an
// event handler reaches the handler set here (App::Event_UnhandledException) instead of ending
// the application.
class TrimoraApplication : public QApplication {
 public:
  TrimoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  std::function<bool(const std::exception*)> onUnhandledException;
  bool notify(QObject* receiver, QEvent* event) override;
};
