// The empty preferences window. Every option lives in the main window, and the "Preferences"
// menu command stays disabled, so in practice this window is never shown. It deletes itself
// when it closes; the application object keeps it to one (App::ShowPreferences).
#pragma once

#include <QWidget>

class WndPreferences : public QWidget {
  Q_OBJECT

 public:
  explicit WndPreferences(QWidget* parent = nullptr);
};
