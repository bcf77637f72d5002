// What the windows see of the application object: the application-wide values, the option
// flags, the services and the few application commands a window asks for. The windows are
// made with an AppContext& and never include App.h; App implements this interface and owns
// every window, so each exists at most once.
//
//   class WndX : public QMainWindow {
//     explicit WndX(AppContext& app);   // app.MenuBar(), app.mGlobals, app.UpdateInspector(...)
//   };
#pragma once

#include "core/mPrefs.h"
#include "engine/SyntaxCheck.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class MenuBar1;
class QWidget;
class WndFileErr;
class WndNotiFication;
namespace gui {
class GuiPlatform;
}
namespace platform {
class Platform;
}

// A text one thread writes and another reads.
class SharedText {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The application-wide values. Everything but the two shared fields is used on the main
// thread only.
struct Globals {
  QString AppNameStr;                        // "Trimora"
  QString VersionStr;                        // "1.0.0 (3.0)"
  std::filesystem::path TheOriginalFolder;   // the selected site folder
  std::filesystem::path TheOptimizedFolder;  // the compressed copy of this run of the application
  SharedText isCopyDirectoryStr;             // written by the copy worker: "Copying Directory: img"
  std::atomic<bool> isUserCancelled{false};  // set by the progress sheet's Cancel
  bool isBrixelProject = false;
  bool isXHTMLType = true;
  bool isWndErrActive = false;  // the errors window is open
};

struct AppConfig {
  int startupDelayMs = 2000;    // the start-up timer
  int selectSiteDelayMs = 600;  // "Select Site" waits this long before the dialog
  int copyTimerMs = 60;         // the copy timer's period
  bool updateCheck = true;      // the main window checks for a newer version as it opens
  QUrl versionFileUrl;          // empty: the product's server
  int runJobs = 0;              // files rewritten in parallel; 0: one per processor
  // Ends the application once the shutdown is done; by default QCoreApplication::quit.
  std::function<void()> quit;
};

// The product's pages and the bug-report mail.
namespace trimora_urls {
QUrl HelpPage();         // .../trimora/hlp.html
QUrl DownloadPage();     // .../trimora.html
QUrl VersionInfoPage();  // .../trimora.html#versioninfo
// "mailto:" + address + "?subject=[*Trimora Bug Report*]&body=Trimora <version>\r\nCompiler:
// 2012r1\r\n", with the subject and the body percent-encoded so the address is valid.
QUrl BugReportMail(const QString& version);
}  // namespace trimora_urls

class AppContext : public QObject {
  Q_OBJECT

 public:
  ~AppContext() override = default;

  Globals mGlobals;
  mPrefs::Prefs mPrefs;

  // ---- Services
  virtual platform::Platform& Platform() = 0;
  virtual gui::GuiPlatform& Gui() = 0;
  virtual MenuBar1& MenuBar() = 0;
  virtual const AppConfig& Config() const = 0;
  virtual const SyntaxCheck::Dictionaries& Dictionaries() const = 0;

  // ---- Windows
  // The errors window; made (and shown) when `make` and it is not open.
  virtual WndFileErr* ErrorsWindow(bool make) = 0;
  // Closes the inspector when it is open, shows it otherwise.
  virtual void ToggleInspector() = 0;
  // Hands `file` to the inspector when it is open.
  virtual void UpdateInspector(const std::filesystem::path& file) = 0;
  // Closes the window of files modified today when it is open.
  virtual void CloseTodaysFiles() = 0;
  // Shows the notification sheet over `parent` with its two texts; an open one is reused and
  // brought to the front.
  virtual WndNotiFication* ShowNotification(QWidget* parent, const QString& heading,
                                            const QString& message) = 0;
  // Opens `file` in the outside validator, from the window `from`.
  virtual void OpenInValidator(QWidget* from, const std::optional<std::filesystem::path>& file) = 0;
  // The validator item's caption: "Validator S.A.C \"index.html\"", or "Validator S.A.C"
  // for no file.
  virtual void SetValidatorCaption(const std::optional<std::filesystem::path>& file) = 0;

  // A file list's selection moved to `row` (-1: none). A row whose file exists becomes
  // `selected`, its path the list's help tag, and, with `tools`, the file of the inspector and
  // of the validator item. A row without such a file resets the validator item and the help
  // tag; `selected` keeps the last good file.
  void FollowSelection(QWidget* list, const std::optional<std::filesystem::path>& rowFile,
                       std::optional<std::filesystem::path>& selected, bool tools);

  // ---- Shutdown
  virtual bool IsQuitting() const = 0;
  // The whole shutdown; runs once.
  virtual void Quit() = 0;

 protected:
  AppContext() = default;
};
