/*
 * Shows one file's text in a read-only, non-wrapping view and ties the window's life to the shared
 * Context. Opening sets prefs.isInspectorActive and turns the menu item's caption into
 * kHideCaption. MarkClosed reverses both when the window closes or is destroyed. The text comes
 * from InspectorText::ForFile and the title from the platform's DisplayName. Both menu commands
 * simply close the window, and WA_DeleteOnClose then deletes it.
 */
#include "gui/WndInspector.h"

#include "core/InspectorText.h"
#include "core/Platform.h"
#include "core/mPrefs.h"
#include "gui/GuiPlatform.h"
#include "gui/MenuBar1.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

WndInspector::WndInspector(Context context, QWidget* parent)
    : QMainWindow(parent), ctx_(std::move(context)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  setWindowTitle(QString());
  setMinimumSize(300, 200);
  resize(500, 400);
  ctx_.menuBar.InstallOn(this);

  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 5, 6, 5);
  TextArea1 = new QPlainTextEdit(content);
  TextArea1->setObjectName(QStringLiteral("TextArea1"));
  TextArea1->setReadOnly(true);
  TextArea1->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TextArea1->setFrameShape(QFrame::NoFrame);
  TextArea1->setFont(gui::SmallSystemFont());
  QPalette pal = TextArea1->palette();
  // The view uses a fixed near-white base with black text, whatever the current style's palette.
  pal.setColor(QPalette::Base, QColor(251, 251, 251));
  pal.setColor(QPalette::Text, Qt::black);
  TextArea1->setPalette(pal);
  layout->addWidget(TextArea1);
  setCentralWidget(content);

  ctx_.menuBar.SetHandler(this, "FileCloseWindow", [this] { return _FileCloseWindow_Action(); });
  ctx_.menuBar.SetHandler(this, "ToolsShowInspector",
                          [this] { return _ToolsShowInspector_Action(); });
  Event_Open();
}

WndInspector::~WndInspector() { MarkClosed(); }

void WndInspector::Event_Open() {
  ctx_.prefs.isInspectorActive = true;
  // selectedFile is a std::function, so it is checked before the call. A nullopt result is passed
  // on and ignored by UpdateInspector.
  if (ctx_.selectedFile) UpdateInspector(ctx_.selectedFile());
  ctx_.menuBar.SetItemText("ToolsShowInspector", QString::fromLatin1(kHideCaption));
}

// This runs twice on a normal close: first from closeEvent, then from the destructor that
// WA_DeleteOnClose triggers. closed_ makes the second call do nothing.
void WndInspector::MarkClosed() {
  if (closed_) return;
  closed_ = true;
  ctx_.menuBar.SetItemText("ToolsShowInspector", QString::fromLatin1(kShowCaption));
  ctx_.prefs.isInspectorActive = false;
}

void WndInspector::UpdateInspector(const std::optional<std::filesystem::path>& file) {
  std::error_code ec;
  // The error_code overload of exists turns a failing filesystem query into a plain "missing"
  // instead of an exception. In that case the previous text and title stay as they were.
  if (!file || file->empty() || !std::filesystem::exists(*file, ec)) return;
  TextArea1->setPlainText(InspectorText::ForFile(*file));
  setWindowTitle(QString::fromStdString(ctx_.platform.DisplayName(*file)));
}

bool WndInspector::_FileCloseWindow_Action() {
  close();
  return true;
}

// Choosing the command while this window exists closes it, which makes the menu item act as a
// toggle.
bool WndInspector::_ToolsShowInspector_Action() {
  close();
  return true;
}

void WndInspector::closeEvent(QCloseEvent* event) {
  MarkClosed();
  QMainWindow::closeEvent(event);
}
