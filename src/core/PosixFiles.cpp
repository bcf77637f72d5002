#include "core/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace trimora::posixfs {

std::string Reason(int err) { return std::generic_category().message(err); }

bool ListFolder(int dirFd, std::vector<Entry>& out, int& err) {
  out.clear();
#ifdef __linux__
  // Straight from the kernel into a buffer: no second descriptor and stream to set up.
  alignas(struct dirent64) char buf[32768];
  err = 0;
  for (;;) {
    const ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      out.push_back({name, e->d_type});
    }
  }
#else
  const int dup = ::dup(dirFd);
  if (dup < 0) {
    err = errno;
    return false;
  }
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    err = errno;
    ::close(dup);
    return false;
  }
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    out.push_back({n, e->d_type});
  }
  err = errno;
  ::closedir(dir);
#endif
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return err == 0;
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

fs::path Normal(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  abs = abs.lexically_normal();
  if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path()) abs = abs.parent_path();
  return abs;
}

int MoveNoReplace(int fromDir, const fs::path& from, int toDir, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renameatx_np(fromDir, from.c_str(), toDir, to.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL) return errno;
#endif
  // No exclusive rename on this file system. A file gets a second name, then loses the first:
  // the target is never replaced.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    if (::unlinkat(fromDir, from.c_str(), 0) == 0) return 0;
    const int err = errno;
    ::unlinkat(toDir, to.c_str(), 0);
    return err;
  }
  if (errno == EEXIST) return EEXIST;
  // A folder cannot take a second name: look first, and rename when nothing is there.
  struct stat st {};
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace trimora::posixfs
