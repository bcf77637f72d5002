// The main window: the options, the "Always Open" choice, Select Site, Compress, the help
// button and the striped result list with one row per rewritten file and a totals row.
//
// A compression: Compress shows the progress sheet and starts the compression job beside the
// event loop. The copy timer on the main thread takes what the job reported since its last
// tick: it shows the copy's progress text on the sheet, closes the sheet when the copy has
// ended, and appends the rows that arrived in one insertion, selecting and showing the last.
// When the job has ended the totals row ends the list, and the tag-check findings (and any
// item the copy could not copy) go to the errors window. The window stays responsive
// meanwhile; its controls are disabled until the job has ended.
#pragma once

#include "core/CompressionJob.h"
#include "gui/StartInfoWnd.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class UpdateFetch;
namespace gui {
class FileListModel;
class FileListView;
}  // namespace gui

class WndCompress : public QMainWindow {
  Q_OBJECT

 public:
  explicit WndCompress(AppContext& app);
  ~WndCompress() override;

  // ---- Controls
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* CheckBox6 = nullptr;  // "Remove All Linebreaks in  HTML"
  QCheckBox* CheckBox7 = nullptr;  // "Remove All Linebreaks in CSS"
  QFrame* Separator5 = nullptr;
  QGroupBox* GroupBox5 = nullptr;        // "Always Open"
  QRadioButton* RadioButton1 = nullptr;  // "Last Trimora Site/Project"
  QRadioButton* RadioButton2 = nullptr;  // "Last Brixel Site/Project"
  QFrame* Separator6 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  gui::FileListView* Listbox1 = nullptr;
  gui::FileListModel* Rows = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QPushButton* PushButton1 = nullptr;  // "Select Site"
  QFrame* Separator4 = nullptr;
  QPushButton* PushButton2 = nullptr;  // "Compress"
  QToolButton* PushButton3 = nullptr;  // help
  QLabel* Label1 = nullptr;            // the site folder's path
  QCheckBox* CheckBox4 = nullptr;      // "Remove Brixel Comments"
  QCheckBox* CheckBox1 = nullptr;      // "Remove TAB"
  QCheckBox* CheckBox2 = nullptr;      // "Remove Double Space"
  QCheckBox* CheckBox3 = nullptr;      // "Remove Empty Lines"
  QCheckBox* CheckBox5 = nullptr;      // "Remove Comments"
  QTimer Timer1;                       // Select Site's delay
  QTimer TimerCopyThread;              // follows the compression job
  UpdateFetch* UpdateCheck = nullptr;  // the background update check, once opened

  // ---- State
  std::optional<std::filesystem::path> SelectedFileItem;
  bool isListboxLoading = false;
  std::filesystem::path FolderToOptimize;

  // The progress sheet while a copy runs, else null.
  StartInfoWnd* Sheet() const { return sheet_; }
  // A copy or a run is under way.
  bool IsBusy() const { return busy_; }
  // Cancels a compression that is under way and waits for it, for the shutdown.
  void FinishWork();

  // ---- Operations
  void Event_Open();
  void SelectTheFolder();
  void OpenLastTrimora();
  void OpenLastBrixel();
  std::optional<std::filesystem::path> GetSelectedFileItem() const { return SelectedFileItem; }
  // Remembers the site in "Lastused.txt" as the window closes at quit.
  bool Event_CancelClose();

  // ---- Handlers
  void PushButton1_Action();
  void Timer1_Action();
  void PushButton2_Action();  // Compress
  void PushButton3_Action();
  void RadioButton1_Action();
  void RadioButton2_Action();
  void Listbox1_Change(int row);
  void Listbox1_DoubleClick();
  void TimerCopyThread_Action();
  void Event_Activate();
  bool _ToolsShowInspector_Action();
  bool _ToolsValidatorSAC_Action();

 signals:
  // A compression has ended: run and hand-over done, cancelled, or refused by the copy.
  void compressionFinished();
  void rowAdded(int row);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  // Makes `folder` the site shown; or shows no site (the global keeps its value).
  void ShowSite(const std::filesystem::path& folder);
  void ShowNoSite();
  // Resolves a stored folder reference and shows it, or shows no site.
  void ReopenFrom(const std::string& reference);
  void SetBusy(bool busy);
  void CloseSheet();
  void AddResultRows(std::vector<trimora::ResultRow>&& rows);
  void CompressionEnded(const trimora::CompressionOutcome& outcome);
  void HandOver(const trimora::CompressionOutcome& outcome);
  void Tell(const std::string& message);

  AppContext& app_;
  QPointer<StartInfoWnd> sheet_;
  bool busy_ = false;
  // The compression under way; the mailbox it reports to outlives it.
  std::unique_ptr<trimora::CompressionMailbox> mailbox_;
  std::unique_ptr<trimora::CompressionJob> job_;
};
