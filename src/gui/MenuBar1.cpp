/*
 * Builds the application's menus and items from one static table and keeps them by name, then
 * routes each item's command by that name. Handlers live in a map keyed by window, with the null
 * key for the application; Trigger tries the front window's handler, then the application's. Edit
 * items skip the handler map and act on the focused QLineEdit, QTextEdit or QPlainTextEdit.
 * Enabling is recomputed on every focus change and before a menu opens, with the same lookups
 * Trigger makes. The menus have no Qt parent and are deleted here; on macOS a parentless bar holds
 * them, elsewhere each window's own bar does (InstallOn).
 */
#include "gui/MenuBar1.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Entry::role is a plain int, so roles are stored as ints and cast back to QAction::MenuRole in
// Build.
constexpr int kNoRole = QAction::NoRole;

// Name-prefix routing: every item whose name starts with "Edit" is served by EditCommand and never
// by registered handlers.
bool IsEditItem(const QString& item) { return item.startsWith(QLatin1String("Edit")); }

}  // namespace

// Order matters: a menu's title entry must come before its items, because Build finds the menu
// with menus_.value(e.menu) and would get null otherwise. Names must be unique even for
// separators: items_ is keyed by name, so a duplicate would replace the earlier action in the map
// while both stay in the menu. The Quit, About and Preferences roles let Qt place those items in
// the macOS application menu.
const std::vector<MenuBar1::Entry>& MenuBar1::Table() {
  // Menu title entries have an empty item name. "Cmd" is the platform's command key: Qt maps
  // Ctrl to Command on macOS.
  static const std::vector<Entry> table = {
      {"FileMenu", "", "&File", "", kNoRole},
      {"FileMenu", "FileCloseWindow", "Close Window", "Ctrl+W", kNoRole},
      {"FileMenu", "FileQuit", "&Quit", "Ctrl+Q", QAction::QuitRole},
      {"FileMenu", "FileAboutApp", "About Trimora", "", QAction::AboutRole},
      {"FileMenu", "FilePreferences", "Preferences", "Ctrl+,", QAction::PreferencesRole},
      {"FileMenu", "UntitledSeparator", "-", "", kNoRole},
      {"EditMenu", "", "&Edit", "", kNoRole},
      {"EditMenu", "EditUndo", "&Undo", "Ctrl+Z", kNoRole},
      {"EditMenu", "UntitledMenu1", "-", "", kNoRole},
      {"EditMenu", "EditCut", "Cu&t", "Ctrl+X", kNoRole},
      {"EditMenu", "EditCopy", "&Copy", "Ctrl+C", kNoRole},
      {"EditMenu", "EditPaste", "&Paste", "Ctrl+V", kNoRole},
      {"EditMenu", "EditClear", "&Delete", "", kNoRole},
      {"EditMenu", "UntitledMenu0", "-", "", kNoRole},
      {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A", kNoRole},
      {"ToolsMenu", "", "Tools", "", kNoRole},
      {"ToolsMenu", "ToolsShowInspector", "Show Inspector...", "Ctrl+I", kNoRole},
      {"ToolsMenu", "ToolsValidatorSAC", "Validator S.A.C...", "Ctrl+Alt+I", kNoRole},
      {"ToolsMenu", "UntitledSeparator2", "-", "", kNoRole},
      {"ToolsMenu", "ToolsShowTodaysModifiedFiles", "Show Todays Modified Files...", "", kNoRole},
      {"ToolsMenu", "UntitledSeparator3", "-", "", kNoRole},
      {"ToolsMenu", "ToolsInsertMacroTool", "Macro Editor Tool", "", kNoRole},
      {"HelpMenu", "", " Help", "", kNoRole},
      {"HelpMenu", "HelpTrimoraHelp", "Trimora Help", "", kNoRole},
      {"HelpMenu", "UntitledSeparator0", "-", "", kNoRole},
      {"HelpMenu", "HelpTrimoraDownloadPage", "Trimora Download Page", "", kNoRole},
      {"HelpMenu", "HelpTrimoraVersionInfo", "Trimora Version Info", "", kNoRole},
      {"HelpMenu", "UntitledSeparator1", "-", "", kNoRole},
      {"HelpMenu", "HelpSendBugreport", "Send Bug Report...", "", kNoRole},
  };
  return table;
}

MenuBar1::MenuBar1(QObject* parent) : QObject(parent) {
  // Build must come first: the macOS bar below and InstallOn read menus_ and menuOrder_.
  Build();
  // Item states follow the front window and the focused control.
  if (qApp) {
    // Without an application object there is no focus tracking; states then follow only menu
    // openings and handler changes.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEnabling(); });
  }
#ifdef Q_OS_MACOS
  // On macOS a QMenuBar without a parent serves as the menu bar of every window; nothing parents
  // it, so the destructor deletes it.
  appBar_ = new QMenuBar(nullptr);
  for (const QString& m : menuOrder_) appBar_->addMenu(menus_.value(m));
#endif
}

// QMenuBar::addMenu does not take ownership of a QMenu, and the menus have no parent, so each is
// deleted here explicitly.
MenuBar1::~MenuBar1() {
  delete appBar_;
  for (QMenu* m : menus_) delete m;
}

// A title entry (empty name) creates a menu and records its place in menuOrder_. Every other entry
// adds a separator or an action to the menu named by its menu field and registers it in items_ and
// itemOrder_. Separators get no trigger connection but are still registered, so Item finds them.
void MenuBar1::Build() {
  for (const Entry& e : Table()) {
    if (e.name.isEmpty()) {
      auto* menu = new QMenu(e.text);
      menu->setObjectName(e.menu);
      // Keeps every separator drawn, even where Qt would collapse it as adjacent to another one or
      // at the menu's edge.
      menu->setSeparatorsCollapsible(false);
      // Refreshing just before a menu opens means the states the user sees are current, even if
      // nothing changed focus.
      connect(menu, &QMenu::aboutToShow, this, [this] { UpdateEnabling(); });
      menus_.insert(e.menu, menu);
      menuOrder_ << e.menu;
      continue;
    }
    QMenu* menu = menus_.value(e.menu);
    QAction* a = nullptr;
    if (e.text == QLatin1String("-")) {
      a = menu->addSeparator();
    } else {
      a = menu->addAction(e.text);
      if (!e.shortcut.isEmpty()) {
        a->setShortcut(QKeySequence(e.shortcut));
        // Shortcuts work in every window, also in those that show no menu bar of their own.
        a->setShortcutContext(Qt::ApplicationShortcut);
      }
      const QString name = e.name;
      // The lambda carries the item name, not the action, so choosing an item goes through the
      // same name-based routing as any other Trigger call.
      connect(a, &QAction::triggered, this, [this, name] { Trigger(name); });
    }
    a->setObjectName(e.name);
    a->setMenuRole(static_cast<QAction::MenuRole>(e.role));
    items_.insert(e.name, a);
    itemOrder_ << e.name;
  }
}

// value(name, nullptr) yields null for an unknown name rather than inserting one.
QAction* MenuBar1::Item(const QString& name) const { return items_.value(name, nullptr); }
QMenu* MenuBar1::Menu(const QString& name) const { return menus_.value(name, nullptr); }
QStringList MenuBar1::ItemNames() const { return itemOrder_; }

void MenuBar1::InstallOn(QMainWindow* window) {
#ifdef Q_OS_MACOS
  (void)window;
#else
  // Only a window whose bar has no actions yet receives the menus, so a second call for the same
  // window adds nothing; a null window is ignored.
  if (!window) return;
  QMenuBar* bar = window->menuBar();
  if (!bar->actions().isEmpty()) return;
  for (const QString& m : menuOrder_) bar->addMenu(menus_.value(m));
#endif
}

void MenuBar1::ServeQuitIn(QWidget* dialog) {
  // Adding the shared Quit action to the dialog lets its shortcut reach the dialog; nothing
  // happens when the dialog or the action is null.
  if (QAction* quit = Item(QStringLiteral("FileQuit")); quit && dialog) dialog->addAction(quit);
}

void MenuBar1::SetHandler(QObject* window, const QString& item, Handler handler) {
  // The destroyed connection is made only on a window's first registration, so repeated SetHandler
  // calls do not pile up connections; the null application key never gets one.
  if (window && !handlers_.contains(window)) {
    connect(window, &QObject::destroyed, this, [this, window] { RemoveHandlers(window); });
  }
  // A second handler for the same window and item replaces the first.
  handlers_[window].insert(item, std::move(handler));
  UpdateEnabling();
}

void MenuBar1::RemoveHandlers(QObject* window) {
  // States are refreshed only when a window's handlers were actually removed.
  if (handlers_.remove(window)) UpdateEnabling();
}

bool MenuBar1::HasHandler(QObject* window, const QString& item) const {
  auto it = handlers_.constFind(window);
  // Counts presence only: a stored empty std::function still reports true here, which is why
  // Trigger checks the handler before calling it.
  return it != handlers_.constEnd() && it->contains(item);
}

QWidget* MenuBar1::FrontWindow() const {
  QWidget* w = QApplication::activeWindow();
  // Handlers are registered on top-level windows, so the active widget is mapped to its top-level
  // window() before any lookup.
  return w ? w->window() : nullptr;
}

// Edit items query EditCommand with run false, so nothing is executed. Example: window A
// registered FileCloseWindow and the application did not; Close Window is enabled while A is
// active and disabled once a window without that handler is in front.
void MenuBar1::UpdateEnabling() {
  QWidget* front = FrontWindow();
  for (auto it = items_.constBegin(); it != items_.constEnd(); ++it) {
    QAction* a = it.value();
    // Separators are never enabled or disabled here.
    if (a->isSeparator()) continue;
    const QString& name = it.key();
    bool on;
    if (IsEditItem(name)) {
      on = EditCommand(name, false);
    } else {
      on = (front && HasHandler(front, name)) || HasHandler(nullptr, name);
    }
    a->setEnabled(on);
  }
  // The hook runs last, so whatever it sets wins over the automatic states.
  if (enableHook_) enableHook_();
}

// Returns true only when a handler returned true or an edit command applied. A front-window
// handler that returns false falls through to the application's handler.
bool MenuBar1::Trigger(const QString& item) {
  if (IsEditItem(item)) return EditCommand(item, true);
  QWidget* front = FrontWindow();
  if (front && HasHandler(front, item)) {
    // Copy: the handler may close its window and so remove itself.
    Handler h = handlers_.value(front).value(item);
    if (h && h()) return true;
  }
  if (HasHandler(nullptr, item)) {
    // Copied for the same reason as the front window's handler.
    Handler h = handlers_.value(nullptr).value(item);
    return h && h();
  }
  return false;
}

// With run false it only answers whether the command applies; with run true it also carries the
// command out and gives the same answer. Any focus other than the three text controls, or none,
// gives false for every edit item. Example: a read-only line edit with selected text answers true
// for EditCopy and EditSelectAll, false for Undo, Cut, Paste and Delete.
bool MenuBar1::EditCommand(const QString& item, bool run) {
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    const bool editable = !line->isReadOnly();
    const bool sel = line->hasSelectedText();
    if (item == "EditUndo") {
      if (!editable || !line->isUndoAvailable()) return false;
      if (run) line->undo();
      return true;
    }
    if (item == "EditCut") {
      if (!editable || !sel) return false;
      if (run) line->cut();
      return true;
    }
    if (item == "EditCopy") {
      if (!sel) return false;
      if (run) line->copy();
      return true;
    }
    if (item == "EditPaste") {
      if (!editable) return false;
      if (run) line->paste();
      return true;
    }
    if (item == "EditClear") {
      if (!editable || !sel) return false;
      // del() removes the selected text; Delete is therefore disabled without a selection.
      if (run) line->del();
      return true;
    }
    if (item == "EditSelectAll") {
      // Select All applies whenever a line edit has focus, even an empty or read-only one.
      if (run) line->selectAll();
      return true;
    }
    return false;
  }
  // QTextEdit and QPlainTextEdit offer the same commands under the same names.
  auto textCommands = [&](auto* edit) {
    const bool editable = !edit->isReadOnly();
    const bool sel = edit->textCursor().hasSelection();
    if (item == "EditUndo") {
      // A text control's undo availability is read from its document.
      if (!editable || !edit->document()->isUndoAvailable()) return false;
      if (run) edit->undo();
      return true;
    }
    if (item == "EditCut") {
      if (!editable || !sel) return false;
      if (run) edit->cut();
      return true;
    }
    if (item == "EditCopy") {
      if (!sel) return false;
      if (run) edit->copy();
      return true;
    }
    if (item == "EditPaste") {
      if (!editable) return false;
      if (run) edit->paste();
      return true;
    }
    if (item == "EditClear") {
      if (!editable || !sel) return false;
      // textCursor() returns a copy, but removing text through it still edits the control's
      // document.
      if (run) edit->textCursor().removeSelectedText();
      return true;
    }
    if (item == "EditSelectAll") {
      if (run) edit->selectAll();
      return true;
    }
    return false;
  };
  if (auto* te = qobject_cast<QTextEdit*>(focus)) return textCommands(te);
  if (auto* pe = qobject_cast<QPlainTextEdit*>(focus)) return textCommands(pe);
  return false;
}

void MenuBar1::SetItemText(const QString& item, const QString& text) {
  // An unknown item name is ignored.
  if (QAction* a = Item(item)) a->setText(text);
}

QString MenuBar1::ItemText(const QString& item) const {
  QAction* a = Item(item);
  // An unknown item name gives an empty string.
  return a ? a->text() : QString();
}
