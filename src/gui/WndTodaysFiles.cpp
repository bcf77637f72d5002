/*
 * Builds the drag-only list window of today's modified files and keeps prefs.WndTodaysFilesActive
 * in step with the window's life. The flag is set true once the view is built, then set false both
 * on close and in the destructor. Rows are read once, in the constructor, from
 * TodaysFiles::TodaysFileRows. Each row's text and path go to the model, and the same path goes,
 * in the same order, into the TodaysFiles vector.
 */
#include "gui/WndTodaysFiles.h"

#include "core/TodaysFiles.h"
#include "core/mPrefs.h"
#include "gui/GuiFileList.h"
#include "gui/GuiPlatform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

WndTodaysFiles::WndTodaysFiles(platform::Platform& platform, mPrefs::Prefs& prefs,
                               const std::filesystem::path& optimizedFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowStaysOnTopHint),
      prefs_(prefs) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Files Modified Today"));
  setMinimumSize(400, 300);
  resize(400, 400);

  Rows = new gui::FileListModel({}, this);
  Listbox1 = new gui::FileListView(this);
  Listbox1->setObjectName(QStringLiteral("Listbox1"));
  static_cast<QAbstractItemView*>(Listbox1)->setModel(
      Rows);  // virtual: the view hooks its selection
  Listbox1->setHeaderHidden(true);
  Listbox1->setFont(gui::SmallSystemFont());
  Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Listbox1->setDragEnabled(true);
  Listbox1->setDragDropMode(QAbstractItemView::DragOnly);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Listbox1);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }

  prefs_.WndTodaysFilesActive = true;
  // row.file goes to the model before it is moved into TodaysFiles; swapping the two lines would
  // hand the model a moved-from path.
  for (TodaysFiles::Row& row : TodaysFiles::TodaysFileRows(optimizedFolder, platform)) {
    Rows->AddRow({QString::fromStdString(row.text)}, row.file);
    TodaysFiles.push_back(std::move(row.file));
  }
  // With no rows, nothing is selected and focus is left alone.
  if (Rows->RowCount() > 0) {
    Listbox1->SelectRow(0);
    Listbox1->setFocus();
  }
}

// Also clears the flag when the window is destroyed without a close event, for example with its
// parent.
WndTodaysFiles::~WndTodaysFiles() { prefs_.WndTodaysFilesActive = false; }

void WndTodaysFiles::closeEvent(QCloseEvent* event) {
  prefs_.WndTodaysFilesActive = false;
  QWidget::closeEvent(event);
}
