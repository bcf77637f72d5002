// The about window: the application's icon, name, purpose and version and the maker's notice.
// Typing is swallowed; Escape or File > "Close Window" closes it, which deletes it. The
// application object makes it and keeps it to one (App::ShowAbout).
//
//   auto* about = new WndAbout(app.mGlobals.AppNameStr, app.mGlobals.VersionStr);
//   about->show();
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

class WndAbout : public QWidget {
  Q_OBJECT

 public:
  WndAbout(const QString& appName, const QString& version, QWidget* parent = nullptr);

  // File > "Close Window": closes the window; the command is handled.
  bool _FileCloseWindow_Action();

  QLabel* Canvas1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* TextField1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* TextField2 = nullptr;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool KeyDown(QObject* target, QEvent* event);
};
