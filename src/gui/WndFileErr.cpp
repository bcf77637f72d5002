/*
 * Builds the errors window as a one-column list whose rows each carry an optional page path. It
 * hooks the window's close and validator commands into the shared menu bar, and keeps the global
 * isWndErrActive flag true from construction until the window closes or is destroyed. A row
 * selection hands the row's tag and SelectedFileItem to the application context. Activation gives
 * the list focus and sends the remembered page back to the validator caption.
 */
#include "gui/WndFileErr.h"

#include "gui/AppContext.h"
#include "gui/GuiFileList.h"
#include "gui/GuiPlatform.h"
#include "gui/MenuBar1.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHeaderView>

// No parent makes this a top-level window, and WA_DeleteOnClose frees it once it closes, so
// nothing else should keep a raw pointer to it past that point.
WndFileErr::WndFileErr(AppContext& app) : QMainWindow(nullptr), app_(app) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  setWindowTitle(QStringLiteral("Errors"));
  app_.MenuBar().InstallOn(this);

  Rows = new gui::FileListModel({QStringLiteral("Error in file")}, this);
  Listbox1 = new gui::FileListView(this);
  Listbox1->setObjectName("Listbox1");
  Listbox1->setModel(Rows);
  Listbox1->setFont(gui::SmallSystemFont());
  Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Listbox1->setDragEnabled(false);
  setCentralWidget(Listbox1);
  setMinimumSize(400, 64);
  resize(400, 400);

  connect(Listbox1, &gui::FileListView::selectionChangedTo, this, &WndFileErr::Listbox1_Change);

  MenuBar1& bar = app_.MenuBar();
  bar.SetHandler(this, "FileCloseWindow", [this] { return _FileCloseWindow_Action(); });
  bar.SetHandler(this, "ToolsValidatorSAC", [this] { return _ToolsValidatorSAC_Action(); });
  // The flag is raised only after the list and the menu handlers exist.
  app_.mGlobals.isWndErrActive = true;
}

// Clearing the flag here as well covers a deletion that never passed through closeEvent.
WndFileErr::~WndFileErr() { app_.mGlobals.isWndErrActive = false; }

void WndFileErr::AddRow(const QString& message, std::optional<std::filesystem::path> file) {
  Rows->AddRow({message}, std::move(file));
}

// A negative row means the selection was cleared, and SelectedFileItem then keeps its last value.
void WndFileErr::Listbox1_Change(int row) {
  // A page removed after the run leaves the validator acting on the last good one.
  if (row >= 0) app_.FollowSelection(Listbox1, Rows->Tag(row), SelectedFileItem, true);
}

void WndFileErr::Event_Activate() {
  Listbox1->setFocus();
  // The caption is re-sent only when a row is still selected and a page was remembered, so a
  // window opened with no selection leaves the caption alone.
  if (Listbox1->SelectedRow() >= 0 && SelectedFileItem) app_.SetValidatorCaption(SelectedFileItem);
}

bool WndFileErr::_FileCloseWindow_Action() {
  close();
  return true;
}

bool WndFileErr::_ToolsValidatorSAC_Action() {
  app_.OpenInValidator(this, SelectedFileItem);
  return true;
}

// WindowActivate runs Event_Activate before the base handler, and every event still reaches
// QMainWindow.
bool WndFileErr::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Event_Activate();
  return QMainWindow::event(event);
}

void WndFileErr::closeEvent(QCloseEvent* event) {
  app_.mGlobals.isWndErrActive = false;
  QMainWindow::closeEvent(event);
}
