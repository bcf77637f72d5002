// A two-line message sheet (a heading and a message) that a window attaches to itself, drawn
// slightly transparent; it closes 400 milliseconds after OK, Return or Escape, and then deletes
// itself. The application object keeps it to one (App::ShowNotification).
//
//   auto* sheet = new WndNotiFication(mainWindow);
//   sheet->ShowMessage(mainWindow, "Error!", "Brixel settings not found.");
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

namespace CocoaDecalares {
// Sets the window's opacity, clamped to 0..1.
void SetAlphaValue(QWidget* window, float alpha);
}  // namespace CocoaDecalares

class WndNotiFication : public QDialog {
  Q_OBJECT

 public:
  explicit WndNotiFication(QWidget* parent = nullptr);

  // Shows the sheet, or brings it to the front, and sets its texts; returns at once. It is
  // window-modal over `owner`, or application-modal without one. A new message waits for its
  // own OK.
  void ShowMessage(QWidget* owner, const QString& heading, const QString& message);

  // Puts the heading into Label1 and the message into Label2 and redraws at once.
  void SetNotificationMessage(const QString& heading, const QString& message);

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* PushButton1 = nullptr;
  QTimer Timer1;

 public slots:
  // Escape presses OK.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PushButton1_Action();
  void Timer1_Action();
};
