// The window "Files Modified Today": the files of the compressed copy whose modification date
// is today, as site-relative paths, searched once as the window opens. Rows can be dragged
// out as their files. The window floats above the others; closing it destroys it, so the next
// opening searches again. The application object makes it and keeps it to one
// (App::ShowTodaysFiles, App::CloseTodaysFiles).
//
//   auto* w = new WndTodaysFiles(app.Platform(), app.mPrefs, app.mGlobals.TheOptimizedFolder);
//   w->show();
#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

namespace gui {
class FileListModel;
class FileListView;
}  // namespace gui
namespace mPrefs {
struct Prefs;
}
namespace platform {
class Platform;
}

class WndTodaysFiles : public QWidget {
  Q_OBJECT

 public:
  // Sets prefs.WndTodaysFilesActive and fills the list from `optimizedFolder` (an empty or
  // vanished folder leaves it empty); the first row is selected.
  WndTodaysFiles(platform::Platform& platform, mPrefs::Prefs& prefs,
                 const std::filesystem::path& optimizedFolder, QWidget* parent = nullptr);
  ~WndTodaysFiles() override;

  gui::FileListView* Listbox1 = nullptr;
  gui::FileListModel* Rows = nullptr;
  // The files found, in list order.
  std::vector<std::filesystem::path> TodaysFiles;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  mPrefs::Prefs& prefs_;
};
