/*
 * Moves an item into a trash folder under a name that nothing there uses yet, and outside macOS
 * writes a .trashinfo record beside it. TrashFolderitem makes the folders, then tries the plain
 * name, then names built by StampedTrashName from TrashStamp, then numbered stamped names. Each
 * try claims its info file with an exclusive create before moving; a failed move removes that
 * claim again.
 */
#include "core/Trash.h"

#include "core/PosixFiles.h"

#include <QByteArray>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using trimora::posixfs::Exists;
using trimora::posixfs::Normal;
using trimora::posixfs::Reason;

// Creates the missing folders of `path` for the owner alone, as trash folders are made.
bool MakePrivateFolders(const fs::path& path) {
  fs::path partial;
  for (const auto& part : path) {
    partial /= part;
    // EEXIST is accepted for every prefix, even one that exists as a file; the stat below is what
    // confirms that the full path is a folder.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string TrashStamp(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyyMMdd hhmmss")).toStdString();
}

std::string StampedTrashName(const std::string& name, bool isFolder, const std::string& stamp) {
  const size_t lastDot = name.rfind('.');
  if (isFolder || lastDot == std::string::npos) return name + " " + stamp;
  // Example: "a.b.html" gives lastDot 3, prevDot 1 and start 2, so the result is "b" + " " + stamp
  // + ".html". ".htaccess" gives lastDot 0, start 0 and an empty base, so the result is " " +
  // stamp + ".htaccess".
  const size_t prevDot = lastDot == 0 ? std::string::npos : name.rfind('.', lastDot - 1);
  const size_t start = prevDot == std::string::npos ? 0 : prevDot + 1;
  return name.substr(start, lastDot - start) + " " + stamp + name.substr(lastDot);
}

TrashResult TrashFolderitem(const fs::path& item, const fs::path& trashFiles,
                            const QDateTime& now) {
  TrashResult r;
  struct stat st {};
  // lstat, so a link is trashed as the link itself. An item already gone returns ok with an empty
  // trashedAs.
  if (::lstat(item.c_str(), &st) != 0) {
    r.ok = errno == ENOENT;
    if (!r.ok) r.reason = Reason(errno);
    return r;
  }
  const std::string stamp = TrashStamp(now);
  if (!MakePrivateFolders(trashFiles)) {
    r.reason = "the Trash folder cannot be made";
    return r;
  }
#ifdef __APPLE__
  const fs::path info;
#else
  const fs::path info = trashFiles.parent_path() / "info";
  if (!MakePrivateFolders(info)) {
    r.reason = "the Trash folder cannot be made";
    return r;
  }
#endif
  const std::string name = Normal(item).filename().string();
  const bool isFolder = S_ISDIR(st.st_mode);
  auto taken = [&](const std::string& n) {
    // A name counts as taken when either the item or its info record exists, so the files and info
    // folders agree on names.
    return Exists(trashFiles / n) || (!info.empty() && Exists(info / (n + ".trashinfo")));
  };
  // The name itself when the Trash has no such item; the stamped name otherwise, numbered
  // further only when two copies go to the Trash within one second.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = name;
    if (attempt == 0 && taken(name)) continue;
    // Attempt 1 uses the bare stamp, attempt 2 appends " 2", and so on up to attempt 999.
    if (attempt > 0)
      candidate = StampedTrashName(name, isFolder,
                                   attempt == 1 ? stamp : stamp + " " + std::to_string(attempt));
    fs::path infoFile;
    if (!info.empty()) {
      infoFile = info / (candidate + ".trashinfo");
      // O_EXCL makes the info file the claim on the name: if another trasher created it first,
      // EEXIST sends the loop to the next name.
      const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        r.reason = Reason(errno);
        return r;
      }
      const QByteArray path =
          QUrl::toPercentEncoding(QString::fromStdString(Normal(item).string()), "/");
      const std::string body = "[Trash Info]\nPath=" + path.toStdString() + "\nDeletionDate=" +
                               now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toStdString() +
                               "\n";
      const bool written =
          ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
      if (::close(fd) != 0 || !written) {
        const int err = errno;
        ::unlink(infoFile.c_str());
        r.reason = Reason(err);
        return r;
      }
    }
    // EEXIST here means the name was taken after the check. The info file is then removed and the
    // next name is tried; any other error ends the attempt.
    const int err =
        trimora::posixfs::MoveNoReplace(AT_FDCWD, item, AT_FDCWD, trashFiles / candidate);
    if (err == 0) {
      r.ok = true;
      r.trashedAs = trashFiles / candidate;
      return r;
    }
    if (!infoFile.empty()) ::unlink(infoFile.c_str());
    if (err != EEXIST) {
      r.reason = Reason(err);
      return r;
    }
  }
  r.reason = "the Trash holds too many items of that name";
  return r;
}

}  // namespace platform
