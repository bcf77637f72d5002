/*
 * Answers the folder, trash, clock, name and process questions with Qt's standard locations and
 * POSIX calls, falling back to fixed folders under the home folder when Qt gives no path. Every
 * fallback is built through the virtual HomeFolder or ApplicationDataFolder, so overriding those
 * moves the fallbacks too; on macOS the application-data, preferences and trash folders are fixed
 * paths under home.
 */
#include "core/Platform.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

namespace platform {
namespace {

fs::path FromQ(const QString& s) { return fs::path(s.toStdString()); }

fs::path StandardOr(QStandardPaths::StandardLocation loc, const fs::path& fallback) {
  const QString p = QStandardPaths::writableLocation(loc);
  // Qt gives an empty string when it knows no such location; only then is the fallback used.
  return p.isEmpty() ? fallback : FromQ(p);
}

}  // namespace

fs::path Platform::HomeFolder() const {
  // HOME wins whenever it is set, even to an empty string; Qt is asked only when it is unset.
  const char* home = std::getenv("HOME");
  return home ? fs::path(home)
              : FromQ(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

fs::path Platform::ApplicationDataFolder() const {
#ifdef __APPLE__
  return HomeFolder() / "Library" / "Application Support";
#else
  return StandardOr(QStandardPaths::GenericDataLocation, HomeFolder() / ".local" / "share");
#endif
}

fs::path Platform::DesktopFolder() const {
  return StandardOr(QStandardPaths::DesktopLocation, HomeFolder() / "Desktop");
}

fs::path Platform::RuntimeFolder() const {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is taken; an empty or relative one falls through to the
  // temporary folder, and to /tmp when even that cannot be found.
  if (runtime && *runtime == '/') return runtime;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

fs::path Platform::DocumentsFolder() const {
  return StandardOr(QStandardPaths::DocumentsLocation, HomeFolder() / "Documents");
}

fs::path Platform::PreferencesFolder() const {
#ifdef __APPLE__
  return HomeFolder() / "Library" / "Preferences";
#else
  return StandardOr(QStandardPaths::GenericConfigLocation, HomeFolder() / ".config");
#endif
}

fs::path Platform::TrashFolderFor(const fs::path& forItem) const {
#ifdef __APPLE__
  (void)forItem;
  return HomeFolder() / ".Trash";
#else
  // Items on the home volume go to the user's trash; others to the volume's own
  // ".Trash-UID/files" at the top of their mount point.
  struct stat home {
  }, item{};
  const fs::path userTrash = ApplicationDataFolder() / "Trash" / "files";
  if (::stat(HomeFolder().c_str(), &home) != 0) return userTrash;
  // Climbs to the nearest ancestor that exists, so an item that is not there is judged by the
  // volume it would be on; with no such ancestor, or on the home volume, the user's trash is used.
  fs::path probe = forItem;
  while (!probe.empty() && ::stat(probe.c_str(), &item) != 0) probe = probe.parent_path();
  if (probe.empty() || item.st_dev == home.st_dev) return userTrash;
  fs::path top = probe;
  // Climbs while the parent is on the item's device, so top ends at the volume's mount point; at
  // the root the parent equals the path and the loop stops. Example: /media/usb/docs/a.txt on its
  // own device gives /media/usb/.Trash-UID/files.
  for (fs::path up = top.parent_path(); up != top; up = top.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != item.st_dev) break;
    top = up;
  }
  return top / (".Trash-" + std::to_string(::getuid())) / "files";
#endif
}

std::vector<fs::path> Platform::TrashFolders() const {
#ifdef __APPLE__
  return {HomeFolder() / ".Trash"};
#else
  return {ApplicationDataFolder() / "Trash"};
#endif
}

TrashResult Platform::MoveToTrash(const fs::path& item) {
  // The volume's trash folder is looked up before the move, and Now() supplies the time the
  // stamped name is made from.
  return TrashFolderitem(item, TrashFolderFor(item), Now());
}

QDateTime Platform::Now() const { return QDateTime::currentDateTime(); }

bool Platform::IsHidden(const fs::path& item) const {
  const std::string name = item.filename().string();
  // Only a leading '.' counts here; an empty name, as for a path ending in '/', is not hidden.
  return !name.empty() && name[0] == '.';
}

std::string Platform::DisplayName(const fs::path& item) const { return item.filename().string(); }

int Platform::RunProgram(const std::string& program, const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  QProcess p;
  p.start(QString::fromStdString(program), list);
  // Gives -1 both when the program could not start and when it did not exit normally, such as
  // after a crash; waitForFinished(-1) waits with no time limit.
  if (!p.waitForStarted()) return -1;
  p.waitForFinished(-1);
  if (p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

}  // namespace platform
