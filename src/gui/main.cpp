// The trimora executable: the desktop application.
#include "gui/App.h"
#include "gui/GuiPlatform.h"
#include "core/Platform.h"

int main(int argc, char** argv) {
  TrimoraApplication qapp(argc, argv);
  App app(platform::System(), gui::SystemGui());
  qapp.onUnhandledException = [&app](const std::exception* e) {
    return app.Event_UnhandledException(e);
  };
  app.Event_Open();
  return qapp.exec();
}
