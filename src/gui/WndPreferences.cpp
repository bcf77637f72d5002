/*
 * Builds an empty, fixed 600 by 400 window with a title and a close button only. The window is
 * centred on the primary screen's usable area and deletes itself on close.
 */
#include "gui/WndPreferences.h"

#include <QGuiApplication>
#include <QScreen>

WndPreferences::WndPreferences(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Preferences"));
  setFixedSize(600, 400);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}
