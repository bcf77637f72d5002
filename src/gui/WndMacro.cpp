/*
 * Builds the macro editor window and runs one cycle. The window's event filter catches Return,
 * Enter or Tab in the text area. DoInsertMacro then expands the abbreviation before the caret
 * through mMacro, the text area is replaced by the result, and the single-shot Timer1 clears it
 * after kClearDelayMs. The right-click menu is rebuilt from shortCuts_ on every request, and
 * choosing an entry puts that abbreviation back in the text area, ready for the next key.
 * shortCuts_ is held by reference, so the list must outlive the window.
 */
#include "gui/WndMacro.h"

#include "core/SiteFiles.h"
#include "gui/GuiPlatform.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

WndMacro::WndMacro(platform::Platform& platform, gui::GuiPlatform& gui,
                   mMacro::ShortCuts& shortCuts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowStaysOnTopHint),
      platform_(platform),
      gui_(gui),
      shortCuts_(shortCuts) {
  // Closing destroys the window, so any pointer kept to it must be dropped when it closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Trimora Macro Editor"));
  setMinimumSize(400, 250);
  resize(450, 250);

  TextArea1 = new QPlainTextEdit(this);
  TextArea1->setObjectName(QStringLiteral("TextArea1"));
  TextArea1->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // CustomContextMenu replaces the text area's own edit menu with the menu built in the handler
  // connected below.
  TextArea1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter sees each key before QPlainTextEdit does, so Return and Tab can be taken before
  // they insert a line break or a tab character.
  TextArea1->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(TextArea1);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(kClearDelayMs);
  connect(Timer1, &QTimer::timeout, this, &WndMacro::Timer1_Action);

  connect(TextArea1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A null menu (no entries) means nothing appears. deleteLater frees the menu only after exec
    // has returned and a chosen item's slot has run.
    if (QMenu* menu = Event_ConstructContextualMenu(this)) {
      menu->exec(TextArea1->viewport()->mapToGlobal(pos));
      menu->deleteLater();
    }
  });

  // Centres the window on the primary screen's usable area. For example, a 450 by 250 window on an
  // area centred at (960, 520) gets its top-left at (735, 395). With no screen, it stays where Qt
  // puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

void WndMacro::Event_Open() { mMacro::UpdateShortCuts(shortCuts_, platform_); }

bool WndMacro::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the text area are intercepted; returning true from the key handler
  // consumes the key.
  if (watched == TextArea1 && event->type() == QEvent::KeyPress)
    return TextArea1_KeyDown(static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

bool WndMacro::TextArea1_KeyDown(QKeyEvent* event) {
  const int key = event->key();
  // Any other key returns false, so the text area types it as usual.
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Tab) return false;
  // The whole text is replaced, not just the abbreviation. An empty result after a beep blanks the
  // area, and the clear timer still starts.
  TextArea1->setPlainText(DoInsertMacro());
  TextArea1->moveCursor(QTextCursor::End);
  // Starting an active timer restarts it, so a second expansion within the delay gets its own full
  // five seconds before the clear.
  Timer1->start(Timer1->interval());
  return true;
}

void WndMacro::Timer1_Action() {
  Timer1->stop();
  TextArea1->clear();
}

QString WndMacro::DoInsertMacro() {
  // Only the text before the caret is searched. With "ab|cd", where | is the caret, only "ab" is
  // passed on.
  const int caret = TextArea1->textCursor().position();
  const QString before = TextArea1->toPlainText().left(caret);
  const std::optional<std::string> abbreviation =
      mMacro::AbbreviationBeforeCaret(before.toStdString());
  // Without an abbreviation there is nothing to copy, and the empty text is returned after the
  // beep.
  if (!abbreviation) {
    gui_.Beep();
    return {};
  }
  const mMacro::Expansion e = mMacro::Expand(*abbreviation);
  // The beep and the clipboard copy are separate flags of the expansion; the markup is returned
  // whether or not either is set.
  if (e.beep) gui_.Beep();
  const QString markup = QString::fromStdString(e.markup);
  if (e.copy) gui_.SetClipboardText(markup);
  return markup;
}

QMenu* WndMacro::Event_ConstructContextualMenu(QWidget* parent) {
  // The list is read on each request, so shortcuts reread by Event_Open show on the next right
  // click.
  const std::vector<mMacro::MenuEntry> entries = shortCuts_.Menu();
  if (entries.empty()) return nullptr;
  auto* menu = new QMenu(parent);
  for (const mMacro::MenuEntry& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    const QString abbreviation = QString::fromStdString(entry.text);
    // "&" in an abbreviation is text, not a mnemonic mark.
    QAction* item =
        menu->addAction(QString(abbreviation).replace(QLatin1Char('&'), QLatin1String("&&")));
    // The label doubles each ampersand, so "a&&b" displays as "a&b", while the data and the
    // captured copy keep the plain "a&b" that gets inserted.
    item->setData(abbreviation);
    // With the window as context, the connection is dropped if the window is destroyed before the
    // menu.
    connect(item, &QAction::triggered, this,
            [this, abbreviation] { Event_ContextualMenuAction(abbreviation); });
  }
  return menu;
}

void WndMacro::Event_ContextualMenuAction(const QString& abbreviation) {
  TextArea1->setPlainText(abbreviation);
  // The caret after the text, so that one key press expands it.
  TextArea1->moveCursor(QTextCursor::End);
  // Focus goes back to the text area so the next Return reaches the event filter.
  TextArea1->setFocus();
}
