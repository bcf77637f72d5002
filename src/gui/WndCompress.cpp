/*
 * The main window: it picks a site folder, binds the trim options to the application's
 * preferences, and runs a compression whose progress it polls. Select Site starts Timer1, whose
 * timeout shows the folder dialog; a chosen site enables Compress. Compress builds a
 * CompressionJob from a snapshot of the options, shows a StartInfoWnd sheet and starts the job,
 * which posts news into a mailbox. TimerCopyThread drains the mailbox on each tick: progress goes
 * to the sheet, "copied" closes it, rows fill the list, and the end clears the job and hands
 * findings to the errors window. busy_ keeps a second run out; FinishWork stops a running job on
 * close or destruction.
 */
#include "gui/WndCompress.h"

#include "core/Platform.h"
#include "core/mError.h"
#include "core/mFile.h"
#include "core/mPrefs.h"
#include "gui/AppContext.h"
#include "gui/GuiFileList.h"
#include "gui/GuiPlatform.h"
#include "gui/GuiUpdateFetch.h"
#include "gui/MenuBar1.h"
#include "gui/StartInfoWnd.h"
#include "gui/WndFileErr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include <memory>

namespace fs = std::filesystem;

namespace {

// Shown when "Last Brixel Site/Project" is chosen but no Brixel settings folder is found.
constexpr char kBrixelMissingMessage[] = "Can\u00B4t find Brixel Preferences!";

// The line's direction follows the rectangle's shape: {30, 117, 204, 9} is wider than tall and
// gives a horizontal line; {261, 30, 2, 337} gives a vertical one.
QFrame* Separator(QWidget* parent, const char* name, QRect r) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(r.width() >= r.height() ? QFrame::HLine : QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  f->setGeometry(r);
  return f;
}

// Each helper names the control, places it in parent coordinates and gives it the small system
// font; the parent owns it.
QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text, QRect r) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setGeometry(r);
  c->setFont(gui::SmallSystemFont());
  return c;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title, QRect r) {
  auto* g = new QGroupBox(title, parent);
  g->setObjectName(name);
  g->setGeometry(r);
  g->setFont(gui::SmallSystemFont());
  return g;
}

}  // namespace

// The menu bar is installed before BuildControls, which measures the bar's height from its actions
// to size the window; where the bar is native or empty it counts as zero.
WndCompress::WndCompress(AppContext& app) : QMainWindow(nullptr), app_(app) {
  // A minimise box, no close box and no zoom box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint);
  setWindowTitle(QString());
  app_.MenuBar().InstallOn(this);
  BuildControls();

  // A one-shot delay from the configuration between pressing Select Site and showing the folder
  // dialog.
  Timer1.setSingleShot(true);
  Timer1.setInterval(app_.Config().selectSiteDelayMs);
  connect(&Timer1, &QTimer::timeout, this, &WndCompress::Timer1_Action);
  // Repeating poll of the compression mailbox; it runs only while a job is under way.
  TimerCopyThread.setInterval(app_.Config().copyTimerMs);
  connect(&TimerCopyThread, &QTimer::timeout, this, &WndCompress::TimerCopyThread_Action);

  MenuBar1& bar = app_.MenuBar();
  // Registered for this window only: the inspector and validator commands are enabled while it is
  // in front, and MenuBar1 drops them when the window is destroyed.
  bar.SetHandler(this, "ToolsShowInspector", [this] { return _ToolsShowInspector_Action(); });
  bar.SetHandler(this, "ToolsValidatorSAC", [this] { return _ToolsValidatorSAC_Action(); });
}

WndCompress::~WndCompress() {
  // UpdateCheck is a child of this window; deleting it first ends its request while the window and
  // its app_ reference are still whole. Nulling the pointer keeps the ended and failed handlers
  // from using a deleted object.
  delete UpdateCheck;  // drops a request still waiting, before the window goes
  UpdateCheck = nullptr;
  // Stops a running job before the members it reports into are destroyed.
  FinishWork();
}

void WndCompress::BuildControls() {
  auto* content = new QWidget(this);
  content->setObjectName("content");
  content->setAutoFillBackground(true);
  QPalette pal = content->palette();
  pal.setColor(QPalette::Window, QColor(225, 225, 225));
  content->setPalette(pal);
  setCentralWidget(content);
  const QFont small = gui::SmallSystemFont();

  GroupBox1 = Group(content, "GroupBox1", QString(), {20, 14, 226, 366});
  // Children of the frame are placed in window coordinates, so they sit beside it.
  CheckBox6 = CheckBox(content, "CheckBox6", QStringLiteral("Remove All Linebreaks in  HTML"),
                       {30, 28, 204, 20});
  CheckBox7 = CheckBox(content, "CheckBox7", QStringLiteral("Remove All Linebreaks in CSS"),
                       {30, 51, 204, 20});
  Separator5 = Separator(content, "Separator5", {30, 117, 204, 9});
  // GroupBox5 holds the radio buttons, so unlike the check boxes they are placed relative to it.
  GroupBox5 = Group(content, "GroupBox5", QStringLiteral("Always Open"), {30, 134, 204, 91});
  RadioButton1 = new QRadioButton(QStringLiteral("Last Trimora Site/Project"), GroupBox5);
  RadioButton1->setObjectName("RadioButton1");
  // Window coordinates minus the group's origin (30, 134): (40, 160) becomes (10, 26) inside the
  // group.
  RadioButton1->setGeometry(40 - 30, 160 - 134, 185, 20);
  RadioButton1->setFont(small);
  RadioButton2 = new QRadioButton(QStringLiteral("Last Brixel Site/Project"), GroupBox5);
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setGeometry(40 - 30, 188 - 134, 183, 20);
  RadioButton2->setFont(small);
  Separator6 = Separator(content, "Separator6", {30, 243, 204, 3});

  GroupBox4 = Group(content, "GroupBox4", QString(), {253, 14, 372, 366});
  Separator(content, "Separator1", {261, 30, 2, 337});
  Separator(content, "Separator2", {616, 30, 1, 337});
  Separator(content, "Separator3", {262, 367, 354, 2});
  // Two columns, Files and Removed; the Removed column is right-aligned.
  Rows = new gui::FileListModel({QStringLiteral("Files"), QStringLiteral("Removed")}, this);
  Rows->SetRightAligned(1);
  Listbox1 = new gui::FileListView(content);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setModel(Rows);
  Listbox1->setGeometry(262, 30, 354, 339);
  Listbox1->setFrameShape(QFrame::NoFrame);
  Listbox1->setFont(small);
  Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Listbox1->SetColumnFractions({0.75, 0.25});
  // Rows can be dragged out as copies, but nothing can be dropped in.
  Listbox1->setDragEnabled(true);
  Listbox1->setDragDropMode(QAbstractItemView::DragOnly);
  Listbox1->setDefaultDropAction(Qt::CopyAction);

  GroupBox3 = Group(content, "GroupBox3", QString(), {631, 14, 149, 366});
  PushButton1 = new QPushButton(QStringLiteral("Select Site"), content);
  PushButton1->setObjectName("PushButton1");
  PushButton1->setGeometry(640, 30, 128, 19);
  PushButton1->setFont(small);
  PushButton1->setToolTip(QStringLiteral("Select Original Site."));
  PushButton1->setAutoDefault(false);
  Separator4 = Separator(content, "Separator4", {640, 65, 128, 10});
  PushButton2 = new QPushButton(QStringLiteral("Compress"), content);
  PushButton2->setObjectName("PushButton2");
  PushButton2->setGeometry(640, 87, 128, 19);
  PushButton2->setFont(small);
  PushButton2->setToolTip(QStringLiteral("Create an optimized site on the desktop."));
  PushButton2->setAutoDefault(false);
  // Compress stays disabled until a site is shown.
  PushButton2->setEnabled(false);
  PushButton3 = new QToolButton(content);
  PushButton3->setObjectName("PushButton3");
  PushButton3->setGeometry(748, 347, 20, 20);
  PushButton3->setText(QStringLiteral("?"));
  PushButton3->setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid #8c8c8c; border-radius: 10px; background: #fdfdfd; }"
      "QToolButton:pressed { background: #d0d0d0; }"));

  Label1 = new QLabel(content);
  Label1->setObjectName("Label1");
  Label1->setGeometry(19, 382, 761, 16);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(small);

  // These lie below the content at its default height and show when the window grows.
  CheckBox4 =
      CheckBox(content, "CheckBox4", QStringLiteral("Remove Brixel Comments"), {146, 458, 208, 20});
  CheckBox1 = CheckBox(content, "CheckBox1", QStringLiteral("Remove TAB"), {377, 458, 197, 20});
  CheckBox2 =
      CheckBox(content, "CheckBox2", QStringLiteral("Remove Double Space"), {146, 489, 197, 20});
  CheckBox3 =
      CheckBox(content, "CheckBox3", QStringLiteral("Remove Empty Lines"), {593, 457, 197, 20});
  CheckBox5 =
      CheckBox(content, "CheckBox5", QStringLiteral("Remove Comments"), {377, 489, 197, 20});

  // Frames first, so that the controls they hold are drawn over them.
  for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox4),
                     static_cast<QWidget*>(GroupBox3)})
    w->lower();

  // Check boxes and radio buttons run their handlers whenever their value changes, also when
  // the program sets it.
  trimora::Options& o = app_.mPrefs.opts;
  // Each option box writes straight into app_.mPrefs.opts, so the options a later Compress
  // snapshots are always the boxes' current values.
  connect(CheckBox1, &QCheckBox::toggled, this, [&o](bool on) { o.TrimTAB = on; });
  connect(CheckBox2, &QCheckBox::toggled, this, [&o](bool on) { o.TrimDoubleSpace = on; });
  connect(CheckBox3, &QCheckBox::toggled, this, [&o](bool on) { o.TrimEmptyLines = on; });
  connect(CheckBox4, &QCheckBox::toggled, this, [&o](bool on) { o.TrimBrixelComments = on; });
  connect(CheckBox5, &QCheckBox::toggled, this, [&o](bool on) { o.TrimAllComments = on; });
  // The line-break options go through mPrefs setters instead of direct field writes.
  connect(CheckBox6, &QCheckBox::toggled, this,
          [this](bool on) { mPrefs::SetTrimLineBreaksHTML(app_.mPrefs, on); });
  connect(CheckBox7, &QCheckBox::toggled, this,
          [this](bool on) { mPrefs::SetTrimLineBreaksCSS(app_.mPrefs, on); });
  // A radio button emits toggled both when it turns off and when it turns on; only turning on
  // acts. The two buttons share GroupBox5, so checking one unchecks the other.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1_Action();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2_Action();
  });
  connect(PushButton1, &QPushButton::clicked, this, &WndCompress::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &WndCompress::PushButton2_Action);
  connect(PushButton3, &QToolButton::clicked, this, &WndCompress::PushButton3_Action);
  connect(Listbox1, &gui::FileListView::selectionChangedTo, this, &WndCompress::Listbox1_Change);
  connect(Listbox1, &gui::FileListView::rowDoubleClicked, this, [this] { Listbox1_DoubleClick(); });

  // Content 800 by 400, at least 800 by 300, centred on the main screen.
  const int bar =
      menuBar() && menuBar()->isNativeMenuBar() == false && !menuBar()->actions().isEmpty()
          ? menuBar()->sizeHint().height()
          : 0;
  // Example: a 22-pixel bar gives a minimum of 800 by 322 and a size of 800 by 422, so the content
  // keeps its 800 by 400.
  setMinimumSize(800, 300 + bar);
  resize(800, 400 + bar);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect avail = s->availableGeometry();
    // Centres the frame: the screen's available centre minus half the window's size.
    move(avail.center() - QPoint(width() / 2, height() / 2));
  }
}

// ---- Opening ------------------------------------------------------------------------------------

void WndCompress::Event_Open() {
  // A copy, because each setChecked below writes back into app_.mPrefs.opts through the toggled
  // handlers.
  const trimora::Options o = app_.mPrefs.opts;
  CheckBox1->setChecked(o.TrimTAB);
  CheckBox2->setChecked(o.TrimDoubleSpace);
  CheckBox3->setChecked(o.TrimEmptyLines);
  CheckBox4->setChecked(o.TrimBrixelComments);
  CheckBox5->setChecked(o.TrimAllComments);

  // The line-break options are loaded into opts first and then read back from there.
  mPrefs::LoadLineBreakOptions(app_.mPrefs);
  const bool html = app_.mPrefs.opts.TrimLineBreaksHTML;
  const bool css = app_.mPrefs.opts.TrimLineBreaksCSS;
  CheckBox6->setChecked(html);
  CheckBox7->setChecked(css);

  // 1 reopens Trimora's own last site, 2 Brixel's last project; any other value opens nothing.
  // setChecked emits toggled only when the state actually changes.
  if (app_.mPrefs.AlwaysOpenLastSite == 1) {
    RadioButton1->setChecked(true);
    OpenLastTrimora();
  } else if (app_.mPrefs.AlwaysOpenLastSite == 2) {
    RadioButton2->setChecked(true);
    OpenLastBrixel();
  }

  // Runs only when the configuration asks for an update check.
  if (app_.Config().updateCheck) {
    UpdateCheck = new UpdateFetch(app_.Platform(), app_.mGlobals.VersionStr, this);
    // The version file URL is overridden only when the configuration names one.
    if (!app_.Config().versionFileUrl.isEmpty())
      UpdateCheck->setVersionFileUrl(app_.Config().versionFileUrl);
    // The check only decides; the page is opened here, once the check has ended.
    UpdateCheck->setOpenUrl([](const QUrl&) {});
    // Only a Newer verdict opens the download page; equal versions and unusable answers show
    // nothing.
    connect(UpdateCheck, &UpdateFetch::ended, this, [this] {
      if (UpdateCheck->verdict() == updatecheck::Verdict::Newer)
        app_.Gui().OpenUrl(QUrl(QString::fromStdString(updatecheck::DownloadPageUrl())));
    });
    connect(UpdateCheck, &UpdateFetch::failed, this,
            [this] { app_.Gui().MessageBox(this, QString::fromUtf8(kUpdateThreadErrorMessage)); });
    // start returns at once; the verdict arrives later through ended or failed.
    UpdateCheck->start();
  }
}

// ---- Site selection -----------------------------------------------------------------------------

void WndCompress::PushButton1_Action() { Timer1.start(); }

void WndCompress::Timer1_Action() {
  // The list is cleared before the dialog, so it is empty whatever the choice.
  Timer1.stop();
  Rows->Clear();
  SelectTheFolder();
}

// Four outcomes: an already compressed folder is reported and nothing else changes; any other
// folder is shown as the site; a chosen path that is not a folder clears the site; a cancelled
// dialog clears it only when no site was chosen before, otherwise the previous site stays.
void WndCompress::SelectTheFolder() {
  // Choosing a site means following Trimora's own last site from now on.
  RadioButton1->setChecked(true);

  gui::FolderDialog dialog;
  dialog.acceptCaption = QStringLiteral("Select Site Folder");
  dialog.title = QStringLiteral(" ");
  dialog.prompt = QStringLiteral(" ");
  dialog.startIn = app_.Platform().DocumentsFolder();
  const std::optional<fs::path> chosen = app_.Gui().ChooseFolder(this, dialog);

  std::error_code ec;
  if (chosen && fs::is_directory(*chosen, ec)) {
    // isAlreadyCompressed reports through Tell; when it answers true the previous site stays.
    if (mFile::isAlreadyCompressed(*chosen, [this](const std::string& m) { Tell(m); })) return;
    ShowSite(*chosen);
  } else if (chosen) {
    ShowNoSite();
  } else if (app_.mGlobals.TheOriginalFolder.empty()) {
    ShowNoSite();
  }
}

void WndCompress::ShowSite(const fs::path& folder) {
  std::error_code ec;
  const fs::path abs = fs::absolute(folder, ec);
  // Falls back to the path as given when the absolute path cannot be formed.
  app_.mGlobals.TheOriginalFolder = abs.empty() ? folder : abs;
  gui::SetElidedText(Label1, gui::ToQString(app_.mGlobals.TheOriginalFolder));
  // During a run Compress stays disabled; SetBusy(false) enables it later because Label1 then
  // shows the site.
  PushButton2->setEnabled(!busy_);
  // Default, so Return presses Compress (see keyPressEvent).
  PushButton2->setDefault(true);
}

void WndCompress::ShowNoSite() {
  PushButton2->setEnabled(false);
  gui::SetElidedText(Label1, QString());
  // An empty Label1 is what SetBusy reads as no site.
  Rows->Clear();
}

void WndCompress::RadioButton1_Action() {
  // Stores the choice first, so Event_CancelClose saves the last site on quitting.
  mPrefs::SetAlwaysOpenLastSite(app_.mPrefs, 1);
  OpenLastTrimora();
}

void WndCompress::RadioButton2_Action() {
  // The Brixel choice is kept only when Brixel's settings folder exists.
  if (!mFile::GetBrixelSettingsFolder(app_.Platform()).empty()) {
    mPrefs::SetAlwaysOpenLastSite(app_.mPrefs, 2);
    OpenLastBrixel();
    return;
  }
  app_.ShowNotification(this, QStringLiteral("Error!"), QString::fromUtf8(kBrixelMissingMessage));
  // Rechecking the first button runs its toggled handler, which stores choice 1 and reopens
  // Trimora's last site.
  RadioButton1->setChecked(true);
}

void WndCompress::ReopenFrom(const std::string& reference) {
  // A reference that no longer resolves clears the site instead of keeping a stale one.
  if (const auto folder = mFile::ResolveFolderReference(reference)) {
    Rows->Clear();
    ShowSite(*folder);
  } else {
    ShowNoSite();
  }
}

void WndCompress::OpenLastTrimora() {
  const std::string text = mPrefs::Read(app_.mPrefs, mPrefs::kLastUsedFile);
  // The marker means the preference could not be read; the window then stays as it is.
  if (text == mFile::kFailureMarker) return;
  ReopenFrom(text);
}

void WndCompress::OpenLastBrixel() {
  const fs::path settings = mFile::GetBrixelSettingsFolder(app_.Platform());
  if (settings.empty()) return;
  // Brixel's last project is read from the ProjectFolder file in its settings folder; a missing
  // folder, a missing file or a failed read leaves the window unchanged.
  const fs::path file = settings / "ProjectFolder";
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  const std::string text = mFile::ReadRawTextFile(file);
  if (text == mFile::kFailureMarker) return;
  ReopenFrom(text);
}

bool WndCompress::Event_CancelClose() {
  // Saved only under choice 1 and only while the site is still a folder. Returns false in every
  // case.
  if (app_.mPrefs.AlwaysOpenLastSite == 1) {
    const fs::path last = app_.mGlobals.TheOriginalFolder;
    std::error_code ec;
    if (!last.empty() && fs::is_directory(last, ec))
      mPrefs::Write(app_.mPrefs, mPrefs::kLastUsedFile, mFile::FolderReference(last));
  }
  return false;
}

void WndCompress::PushButton3_Action() { app_.Gui().OpenUrl(trimora_urls::HelpPage()); }

// ---- Result list ------------------------------------------------------------------------------

void WndCompress::Listbox1_Change(int row) {
  // A negative row means nothing is selected.
  if (row < 0) return;
  // While the list fills, the tools do not follow each new row.
  app_.FollowSelection(Listbox1, Rows->Tag(row), SelectedFileItem, !isListboxLoading);
}

void WndCompress::Listbox1_DoubleClick() {
  std::error_code ec;
  // Opens the selected file with the desktop's default handler while it still exists; otherwise,
  // or with nothing selected, it beeps.
  if (SelectedFileItem && fs::exists(*SelectedFileItem, ec)) {
    app_.Gui().OpenUrl(QUrl::fromLocalFile(gui::ToQString(fs::absolute(*SelectedFileItem, ec))));
  } else {
    app_.Gui().Beep();
  }
}

void WndCompress::Event_Activate() {
  app_.mPrefs.WndTrimoraIsOpened = true;
  // The list takes focus, and the validator caption is refreshed only when a row is selected and
  // it refers to a file.
  Listbox1->setFocus();
  if (Listbox1->SelectedRow() >= 0 && SelectedFileItem) app_.SetValidatorCaption(SelectedFileItem);
}

bool WndCompress::_ToolsShowInspector_Action() {
  // Returning true tells MenuBar1 the command was handled, so the application's handler is not
  // tried.
  app_.ToggleInspector();
  return true;
}

bool WndCompress::_ToolsValidatorSAC_Action() {
  app_.OpenInValidator(this, SelectedFileItem);
  return true;
}

// ---- Compress -----------------------------------------------------------------------------------

void WndCompress::Tell(const std::string& message) {
  // Every message of the selection and compression flow is shown as a message box over this
  // window.
  app_.Gui().MessageBox(this, QString::fromStdString(message));
}

void WndCompress::SetBusy(bool busy) {
  // While busy, site selection, every option box and the Always Open group are disabled, so the
  // options cannot change under a running job.
  busy_ = busy;
  for (QWidget* w : {static_cast<QWidget*>(PushButton1), static_cast<QWidget*>(CheckBox1),
                     static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(CheckBox3),
                     static_cast<QWidget*>(CheckBox4), static_cast<QWidget*>(CheckBox5),
                     static_cast<QWidget*>(CheckBox6), static_cast<QWidget*>(CheckBox7),
                     static_cast<QWidget*>(GroupBox5)})
    w->setEnabled(!busy);
  // Compress comes back only when Label1 shows a site.
  PushButton2->setEnabled(!busy && !Label1->text().isEmpty());
}

void WndCompress::PushButton2_Action() {
  // A second press during a run does nothing.
  if (busy_) return;
  if (app_.mGlobals.isWndErrActive) {
    // The previous run's errors window and today's file list are closed before a new run fills
    // them again.
    if (WndFileErr* w = app_.ErrorsWindow(false)) w->close();
  }
  app_.CloseTodaysFiles();
  Globals& g = app_.mGlobals;
  // The options in force when Compress is pressed hold for the whole compression.
  trimora::CompressionRequest request;
  request.site = g.TheOriginalFolder;
  request.opts = app_.mPrefs.opts;
  request.dicts = &app_.Dictionaries();
  request.jobs = app_.Config().runJobs;
  request.support = app_.mPrefs.support;
  auto job = std::make_unique<trimora::CompressionJob>(std::move(request), app_.Platform());
  // A refused request is reported and the window is left exactly as it was; the job is discarded.
  if (const std::optional<std::string> refusal = job->Refusal()) return Tell(*refusal);

  Rows->Clear();
  // Only the copy this compression makes may be rewritten: never an earlier one.
  FolderToOptimize.clear();
  SelectedFileItem.reset();
  SetBusy(true);
  // The mailbox exists before the job starts writing into it and before the timer starts reading
  // it.
  mailbox_ = std::make_unique<trimora::CompressionMailbox>();
  job_ = std::move(job);
  g.isUserCancelled.store(false, std::memory_order_release);
  // The sheet's Cancel raises the job's own cancel flag.
  sheet_ = new StartInfoWnd(this, job_->CancelFlag());
  // Lets Quit's shortcut work while the modal sheet covers this window.
  app_.MenuBar().ServeQuitIn(sheet_);
  sheet_->show();
  job_->Start(mailbox_->Events());
  TimerCopyThread.start();
}

void WndCompress::TimerCopyThread_Action() {
  // With no mailbox there is no run to poll, so the timer stops itself.
  if (!mailbox_) {
    TimerCopyThread.stop();
    return;
  }
  // Take returns everything posted since the last tick, so a tick may hold progress, rows and the
  // end all at once.
  trimora::CompressionMailbox::News news = mailbox_->Take();
  Globals& g = app_.mGlobals;
  if (news.progress) g.isCopyDirectoryStr.set(*news.progress);
  // The sheet's label follows the copy only until copying is done or the run has ended.
  if (sheet_ && !news.copied && !news.ended)
    gui::SetElidedText(sheet_->Label1, QString::fromStdString(g.isCopyDirectoryStr.get()));
  if (news.copied) {
    // Copying is over: the sheet goes, and while results stream in the selection no longer drives
    // the tools.
    CloseSheet();
    isListboxLoading = true;
  }
  // Rows are added before the end is handled, so the end's total row comes last.
  AddResultRows(std::move(news.rows));
  if (news.ended) CompressionEnded(*news.ended);
}

void WndCompress::CloseSheet() {
  // A second call does nothing, because the pointer is nulled below.
  if (!sheet_) return;
  sheet_->CloseSheet();
  // deleteLater, because this may run while the sheet is still handling an event.
  sheet_->deleteLater();
  sheet_ = nullptr;
}

void WndCompress::AddResultRows(std::vector<trimora::ResultRow>&& rows) {
  if (rows.empty()) return;
  std::vector<gui::FileListModel::Row> list;
  list.reserve(rows.size());
  for (trimora::ResultRow& row : rows)
    list.push_back({{QString::fromStdString(row.path), QString::fromStdString(row.bytes)},
                    std::move(row.file)});
  // One insertion per tick, and the last row selected and shown once.
  const int last = Rows->AddRows(std::move(list));
  Listbox1->SelectRow(last);
  emit rowAdded(last);
}

void WndCompress::CompressionEnded(const trimora::CompressionOutcome& outcome) {
  // The timer stops first, so no tick can see the mailbox that is reset below.
  TimerCopyThread.stop();
  // Wait lets the job finish before it is destroyed.
  if (job_) job_->Wait();
  job_.reset();
  mailbox_.reset();
  CloseSheet();
  // The optimized folder is recorded only when a copy was made.
  if (!outcome.copy.empty()) {
    FolderToOptimize = outcome.copy;
    app_.mGlobals.TheOptimizedFolder = outcome.copy;
  }
  if (outcome.runDone) {
    // A finished run adds its total as the last row, then selects it.
    const int n = Rows->AddRow({QString::fromStdString(outcome.report.totalLabel),
                                QString::fromStdString(outcome.report.totalBytes)});
    Listbox1->SelectRow(n);
    emit rowAdded(n);
  }
  // Loading ends before the message or the handover, so a later selection drives the tools again.
  isListboxLoading = false;
  if (!outcome.ok()) {
    Tell(outcome.error);
  } else {
    // After a cancel the list stays as it is; what could not be copied is still listed.
    HandOver(outcome);
  }
  // SetBusy(false) re-enables the controls, and Compress only if a site is shown.
  SetBusy(false);
  emit compressionFinished();
}

void WndCompress::HandOver(const trimora::CompressionOutcome& outcome) {
  // Each finding becomes an errors-window row with its file; each item that was not copied becomes
  // a row without a file.
  for (const trimora::Finding& f : outcome.report.findings)
    app_.ErrorsWindow(true)->AddRow(QString::fromStdString(f.message), f.file);
  for (const trimora::NotCopied& f : outcome.notCopied)
    app_.ErrorsWindow(true)->AddRow(
        QString::fromStdString("Not copied: " + f.path + " (" + f.reason + ")"), std::nullopt);
  if (app_.mGlobals.isWndErrActive) {
    WndFileErr* w = app_.ErrorsWindow(false);
    // The first row is selected only when the errors window is active and holds rows.
    if (w && w->Rows->RowCount() > 0) w->Listbox1->SelectRow(0);
  }
}

// Used by the destructor and by closing. A second call finds nothing to stop. It emits nothing and
// does not re-enable the controls.
void WndCompress::FinishWork() {
  TimerCopyThread.stop();
  if (job_) {
    // The copy stops before its next item and the run before its next file; what was rewritten
    // stays so, for the application must end at once.
    job_->Abandon();
    job_->Wait();
    job_.reset();
  }
  mailbox_.reset();
  // Quit's shortcut may have come through the sheet: it goes once that key press is done.
  CloseSheet();
  isListboxLoading = false;
  busy_ = false;
}

// ---- Window events ------------------------------------------------------------------------------

bool WndCompress::event(QEvent* event) {
  // The activation work runs before Qt's own handling of the event.
  if (event->type() == QEvent::WindowActivate) Event_Activate();
  return QMainWindow::event(event);
}

void WndCompress::changeEvent(QEvent* event) {
  // Back from the Dock or the task bar: the window takes the keyboard focus.
  if (event->type() == QEvent::WindowStateChange) {
    auto* e = static_cast<QWindowStateChangeEvent*>(event);
    // Acts only on the change from minimised to not minimised.
    if ((e->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) {
      activateWindow();
      setFocus();
    }
  }
  QMainWindow::changeEvent(event);
}

void WndCompress::keyPressEvent(QKeyEvent* event) {
  // Compress is the default button once a site is chosen: Return presses it.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      PushButton2->isEnabled() && PushButton2->isDefault()) {
    // Only while Compress is enabled and default, that is once a site is shown and no run is under
    // way.
    PushButton2->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void WndCompress::closeEvent(QCloseEvent* event) {
  // The window has no close box; closing it otherwise means quitting the application.
  if (!app_.IsQuitting()) {
    // The close is refused, and Quit is queued so it runs after this event has returned; Quit's
    // own close then finds IsQuitting true.
    event->ignore();
    QMetaObject::invokeMethod(
        &app_, [a = &app_] { a->Quit(); }, Qt::QueuedConnection);
    return;
  }
  // A running job is stopped before the last site is saved and the window closes.
  FinishWork();
  Event_CancelClose();
  event->accept();
}
