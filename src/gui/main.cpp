// The trimora executable: the desktop application.
#include "core/Platform.h"
#include "gui/App.h"
#include "gui/GuiPlatform.h"

int main(int argc, char** argv) {
  TrimoraApplication qapp(argc, argv);
  // The operating system and the desktop, handed to everything that needs them.
  platform::Platform system;
  gui::GuiPlatform desktop;
  App app(system, desktop);
  qapp.onUnhandledException = [&app](const std::exception* e) {
    return app.Event_UnhandledException(e);
  };
  app.Event_Open();
  return qapp.exec();
}
