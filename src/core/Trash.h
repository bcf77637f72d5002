// The Trash: moving an item into it without ever replacing what it already holds, and the
// names an item takes there beside a namesake. Reached through platform::Platform::MoveToTrash,
// which knows where the Trash of an item's volume lies and what time it is.
#pragma once

#include <QDateTime>

#include <filesystem>
#include <string>

namespace platform {

namespace fs = std::filesystem;

// The stamp an item gets in the Trash when the Trash already holds its name:
// 7 March 2012 09:05:41 -> "20120307 090541".
std::string TrashStamp(const QDateTime& when);

// The name an item takes in the Trash beside a namesake: a folder "shop Compressed" ->
// "shop Compressed 20120307 090541"; a file "index.html" -> "index 20120307 090541.html",
// "a.b.html" -> "b 20120307 090541.html" (the last two parts of the name as cut at "."); a
// file without "." is treated like a folder.
std::string StampedTrashName(const std::string& name, bool isFolder, const std::string& stamp);

struct TrashResult {
  bool ok = false;
  fs::path trashedAs;  // the item's path inside the Trash
  std::string reason;  // why it could not be moved
};

// Moves `item` into the Trash folder `trashFiles` (made for the owner alone when missing),
// giving it the stamped name of `now` when the Trash already holds its name, numbered further
// when that is taken too. Outside macOS the freedesktop layout is kept: `trashFiles` is
// .../Trash/files and .../Trash/info/NAME.trashinfo tells where the item came from and when.
// Never replaces anything already in the Trash. A missing item gives ok with an empty path.
TrashResult TrashFolderitem(const fs::path& item, const fs::path& trashFiles, const QDateTime& now);

}  // namespace platform
