/*
 * Builds a fixed-size notification sheet with a bold heading, a wrapped message and an OK button,
 * and delays its closing. OK and Escape (through reject) only start the 400 ms single-shot Timer1.
 * When it fires, Timer1_Action calls accept, and the dialog closes and deletes itself. ShowMessage
 * stops a pending timer, so a message shown during the delay is not closed by an earlier OK.
 */
#include "gui/WndNotiFication.h"

#include "gui/GuiPlatform.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace CocoaDecalares {

void SetAlphaValue(QWidget* window, float alpha) {
  if (!window) return;
  // Values outside 0..1 are clamped; 1.5 gives a fully opaque window, and -0.2 an invisible one.
  window->setWindowOpacity(std::clamp(alpha, 0.0f, 1.0f));
}

}  // namespace CocoaDecalares

WndNotiFication::WndNotiFication(QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(gui::SheetFlags());
  setFixedSize(387, 133);

  Label1 = new QLabel(this);
  Label1->setGeometry(20, 14, 347, 20);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);

  Label2 = new QLabel(this);
  Label2->setGeometry(20, 40, 347, 50);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  PushButton1 = new QPushButton(QStringLiteral("OK"), this);
  PushButton1->setGeometry(287, 98, 80, 24);
  PushButton1->setDefault(true);
  PushButton1->setAutoDefault(true);
  connect(PushButton1, &QPushButton::clicked, this, &WndNotiFication::PushButton1_Action);

  Timer1.setSingleShot(true);
  Timer1.setInterval(400);
  connect(&Timer1, &QTimer::timeout, this, &WndNotiFication::Timer1_Action);
}

void WndNotiFication::ShowMessage(QWidget* owner, const QString& heading, const QString& message) {
  Timer1.stop();  // a new message waits for its own OK
  // Without an owner, the sheet blocks every window of the application.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  // The texts are set after showing, and repaint draws them at once rather than on a later
  // event-loop turn.
  SetNotificationMessage(heading, message);
}

void WndNotiFication::SetNotificationMessage(const QString& heading, const QString& message) {
  Label1->setText(heading);
  Label2->setText(message);
  repaint();
}

void WndNotiFication::showEvent(QShowEvent* event) {
  // The opacity is set again on each show, before the base class handles the event.
  CocoaDecalares::SetAlphaValue(this, 0.9f);
  QDialog::showEvent(event);
}

// Escape takes the same delayed path as OK, so the dialog always ends through accept.
void WndNotiFication::reject() { PushButton1_Action(); }

void WndNotiFication::PushButton1_Action() {
  // A second OK during the delay does not restart the timer, so the close still comes 400 ms after
  // the first.
  if (!Timer1.isActive()) Timer1.start();
}

void WndNotiFication::Timer1_Action() {
  Timer1.stop();
  accept();
}
