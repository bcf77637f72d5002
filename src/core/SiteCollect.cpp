// The collection: the files of the finished copy that the run rewrites.
#include "core/SiteCopy.h"

#include "core/Platform.h"
#include "core/PosixFiles.h"
#include "core/Sys.h"
#include "core/mFile.h"
#include "engine/TextOps.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace trimora {
namespace {

using posixfs::Entry;
using posixfs::Fd;

// Records an item that could not be searched, with the reason for `err`; does nothing when the
// caller passed no list.
void Missed(std::vector<CopyFailure>* unsearched, const fs::path& item, int err) {
  if (unsearched) unsearched->push_back({item, posixfs::Reason(err)});
}

// Walks one open folder depth-first through folder descriptors, adding to `out` each file of a
// rewritten kind that is not hidden and whose display name neither starts with "_" nor contains "
// copy"; subfolders whose display name starts with "_" are skipped whole.
void Collect(int dirFd, const fs::path& folder, platform::Platform& platform,
             std::vector<fs::path>& out, std::vector<CopyFailure>* unsearched) {
  std::vector<Entry> entries;
  int err = 0;
  if (!posixfs::ListFolder(dirFd, entries, err)) Missed(unsearched, folder, err);
  for (const Entry& e : entries) {
    unsigned char type = e.type;
    // The listing may leave the type unknown; the item is then looked at without following links,
    // and anything neither folder nor regular file counts as a link and is skipped.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (sys::fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Missed(unsearched, folder / e.name, errno);
        continue;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    const fs::path item = folder / e.name;
    if (type == DT_DIR) {
      const std::string shown = platform.DisplayName(item);
      if (!shown.empty() && shown[0] == '_') continue;
      // O_NOFOLLOW keeps a folder swapped for a link after the listing from being entered.
      Fd sub(sys::openat(dirFd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.ok())
        Collect(sub.get(), item, platform, out, unsearched);
      else
        Missed(unsearched, item, errno);
    } else if (type == DT_REG) {
      if (mFile::KindOfName(e.name) == FileKind::Other) continue;
      if (platform.IsHidden(item)) continue;
      const std::string shown = platform.DisplayName(item);
      if ((!shown.empty() && shown[0] == '_') || txt::Contains(shown, " copy")) continue;
      out.push_back(item);
    }
    // Links are left alone: the copy never makes one, and one put there later could lead a
    // rewrite out of the copy.
  }
}

}  // namespace

std::vector<fs::path> FindTheFiles(const fs::path& copy, platform::Platform& platform,
                                   std::vector<CopyFailure>* unsearched) {
  std::vector<fs::path> files;
  // An empty path yields no files and no failure.
  if (copy.empty()) return files;
  Fd root(posixfs::OpenFolder(copy));
  if (root.ok())
    Collect(root.get(), copy, platform, files, unsearched);
  else
    Missed(unsearched, copy, errno);
  return files;
}

}  // namespace trimora
