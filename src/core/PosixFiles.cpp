/*
 * Implements the POSIX helpers: folder listings read straight through getdents64 on Linux or
 * through a duplicated descriptor with readdir, a no-replace move that tries the system's
 * exclusive rename and then a link-and-unlink or a checked rename, and the opening of over-long
 * paths piece by piece relative to the folder opened before. PathAt and OpenFolder share
 * OpenInPieces, so a path is split the same way whichever is used.
 */
#include "core/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace trimora::posixfs {

// The generic category's message for the errno value, the same text strerror gives.
std::string Reason(int err) { return std::generic_category().message(err); }

namespace {

bool IsDotOrDotDot(const char* n) {
  // Matches exactly "." and ".."; names such as "..a" or ".x" are kept.
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

void SortByName(std::vector<Entry>& out) {
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

}  // namespace

bool ListFolderPortably(int dirFd, std::vector<Entry>& out, int& err) {
  out.clear();
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // the caller's dirFd open; the duplicate shares its read position, which is why the folder must
  // not have been read from before.
  const int dup = sys::dup(dirFd);
  if (dup < 0) {
    err = errno;
    return false;
  }
  DIR* dir = sys::fdopendir(dup);
  if (!dir) {
    err = errno;
    ::close(dup);
    return false;
  }
  // readdir returns null both at the end and on an error, so only a cleared errno tells them
  // apart.
  errno = 0;
  while (struct dirent* e = sys::readdir(dir)) {
    if (!IsDotOrDotDot(e->d_name)) out.push_back({e->d_name, e->d_type});
  }
  err = errno;
  ::closedir(dir);
  // Sorted even after a broken listing, so the partial names come in the same order.
  SortByName(out);
  return err == 0;
}

bool ListFolder(int dirFd, std::vector<Entry>& out, int& err) {
#ifdef __linux__
  // Straight from the kernel into a buffer: no second descriptor and stream to set up.
  out.clear();
  // Aligned so that each dirent64 record can be read in place from the buffer.
  alignas(struct dirent64) char buf[32768];
  err = 0;
  for (;;) {
    // Each call continues from the descriptor's position; 0 means every entry has been read, and
    // an interrupted call is simply repeated.
    const ssize_t n = sys::getdents64(dirFd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      // Records have varying lengths: d_reclen is the step to the next one.
      at += e->d_reclen;
      if (!IsDotOrDotDot(e->d_name)) out.push_back({e->d_name, e->d_type});
    }
  }
  SortByName(out);
  return err == 0;
#else
  return ListFolderPortably(dirFd, out, err);
#endif
}

bool Exists(const fs::path& path) {
  struct stat st {};
  PathAt at;
  // AT_SYMLINK_NOFOLLOW looks at a link itself, so a broken link still counts; a parent folder
  // that cannot be opened gives false.
  return at.Resolve(path) == 0 && sys::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

fs::path Normal(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // When the working folder cannot be found the path is normalised as given, possibly still
  // relative.
  if (ec) abs = path;
  abs = abs.lexically_normal();
  // Example: "a/b/../c/" in /home/x normalises to "/home/x/a/c/", whose file name is empty, so it
  // becomes "/home/x/a/c"; "/" itself stays.
  if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path())
    abs = abs.parent_path();
  return abs;
}

int MoveNoReplace(int fromDir, const fs::path& from, int toDir, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (sys::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is not supported here, so the fallbacks below are
  // tried; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (sys::renameatx_np(fromDir, from.c_str(), toDir, to.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL) return errno;
#endif
  // No exclusive rename on this file system. A file gets a second name, then loses the first:
  // the target is never replaced.
  if (sys::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    if (sys::unlinkat(fromDir, from.c_str(), 0) == 0) return 0;
    const int err = errno;
    // The source could not lose its old name, so the new one is taken away again and the file
    // keeps only its old name.
    sys::unlinkat(toDir, to.c_str(), 0);
    return err;
  }
  if (errno == EEXIST) return EEXIST;
  // A folder cannot take a second name: look first, and rename when nothing is there.
  struct stat st {};
  if (sys::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return sys::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

namespace {

constexpr size_t kPathMax = PATH_MAX;  // bytes a path may have in one call, with its final 0

// Opens the folder `path` in pieces that each fit into one call. -1 with errno set on failure.
int OpenInPieces(const std::string& path, int flags) {
  Fd cur;
  size_t start = 0;
  for (;;) {
    if (start > 0)
      while (start < path.size() && path[start] == '/')
        ++start;  // a piece never starts at the root again
    // A piece fits when it and its final 0 stay below kPathMax; only the last piece gets the
    // caller's flags, the folders on the way are opened plainly.
    const bool last = path.size() - start < kPathMax;
    size_t end = path.size();
    if (!last) {
      // Cuts at the last '/' that leaves at most kPathMax-2 bytes. Example: with a limit of 4096,
      // a 6000-byte path is opened up to a slash within its first 4094 bytes, then the rest
      // relative to that folder.
      end = path.rfind('/', start + kPathMax - 2);
      if (end == std::string::npos || end <= start) {
        errno = ENAMETOOLONG;  // one name longer than a whole path may be
        return -1;
      }
    }
    const std::string piece = path.substr(start, end - start);
    const int fd = sys::openat(cur.ok() ? cur.get() : AT_FDCWD, piece.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last ? flags : 0));
    if (fd < 0) return -1;
    // Resetting closes the folder the previous piece opened; only the last descriptor is handed
    // back.
    cur.reset(fd);
    if (last) return cur.release();
    start = end + 1;
  }
}

}  // namespace

// Strictly below kPathMax, because the terminating 0 counts toward the limit.
bool FitsOneCall(const fs::path& path) { return path.native().size() < kPathMax; }

int OpenFolder(const fs::path& path, int flags) {
  if (FitsOneCall(path)) return sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  return OpenInPieces(path.native(), flags);
}

int PathAt::Resolve(const fs::path& path, size_t reserve) {
  dir_.reset();
  if (path.native().size() + reserve < kPathMax) {
    // name_ points into the caller's path here, which is why the path must outlive the object.
    name_ = path.c_str();
    return 0;
  }
  const std::string& s = path.native();
  size_t slash = s.find_last_not_of('/');
  // Trailing slashes are passed over first, so "/a/b/" splits into the parent "/a" and the name
  // "b".
  slash = slash == std::string::npos ? std::string::npos : s.rfind('/', slash);
  if (slash == std::string::npos) {
    name_ = path.c_str();  // one name alone: the system decides
    return 0;
  }
  leaf_ = s.substr(slash + 1);
  while (!leaf_.empty() && leaf_.back() == '/') leaf_.pop_back();
  size_t parentEnd = slash;
  while (parentEnd > 0 && s[parentEnd - 1] == '/') --parentEnd;
  // parentEnd 0 means the name sits right under the root, which is then opened as "/".
  const int fd = OpenInPieces(parentEnd == 0 ? std::string("/") : s.substr(0, parentEnd), 0);
  if (fd < 0) return errno;
  dir_.reset(fd);
  // name_ now points into leaf_, so it stays valid only as long as this object.
  name_ = leaf_.c_str();
  return 0;
}

int CopyData(int in, int out) {
  // 64 KiB on the stack, reused for every chunk; the loop ends only at end of file or on an error.
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = sys::read(in, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      // A write may take fewer bytes than asked; the rest of the chunk is written before the next
      // read, and an interrupted write is repeated.
      const ssize_t w = sys::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

}  // namespace trimora::posixfs
