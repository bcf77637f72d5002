// Small helpers over the POSIX file calls that the site copy, its collection, the run and the
// Trash share: a descriptor that closes itself, the system's error texts, a folder's names in
// order, a move that never replaces what stands at its target, and files named relative to an
// open folder, so that paths longer than the system takes in one call still work. Every call
// goes through the wrappers of core/Sys.h.
#pragma once

#include "core/Sys.h"

#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace trimora::posixfs {

namespace fs = std::filesystem;

// A file's access and modification times as `stat` reports them: the fields are named
// st_atim/st_mtim on Linux and st_atimespec/st_mtimespec on macOS.
#if defined(__APPLE__)
inline timespec AccessTime(const struct stat& st) { return st.st_atimespec; }
inline timespec ModifyTime(const struct stat& st) { return st.st_mtimespec; }
#elif defined(__linux__)
inline timespec AccessTime(const struct stat& st) { return st.st_atim; }
inline timespec ModifyTime(const struct stat& st) { return st.st_mtim; }
#else
#error "AccessTime/ModifyTime: name this system's stat time fields"
#endif

// The system's text for an errno value ("No such file or directory").
std::string Reason(int err);

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) sys::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct Entry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN when the file system does not say
};

// The names in the folder `dirFd` (opened for this and not read from before) without "." and
// "..", sorted by byte, which for UTF-8 names is Unicode code point order. False with `err` set
// when the listing broke off; what was read before that is still in `out`.
bool ListFolder(int dirFd, std::vector<Entry>& out, int& err);
// The same through opendir/readdir, which every POSIX system has; ListFolder uses it where the
// system offers no faster way.
bool ListFolderPortably(int dirFd, std::vector<Entry>& out, int& err);

// Whether anything stands at `path` (a broken link counts).
bool Exists(const fs::path& path);

// `path` made absolute and lexically normal, without a trailing "/".
fs::path Normal(const fs::path& path);

// Renames `from` in the folder `fromDir` to `to` in `toDir` (AT_FDCWD: relative to the working
// folder, or absolute paths) unless something already stands at `to`. 0, or the errno value
// (EEXIST when the target is taken).
int MoveNoReplace(int fromDir, const fs::path& from, int toDir, const fs::path& to);

// ---- Paths of any length ----------------------------------------------------------------------
//
// A path the system takes in one call is used as it is: the common case costs nothing more. A
// longer one (ENAMETOOLONG past PATH_MAX) is opened in pieces that each fit, every piece
// relative to the folder the one before opened.

// Whether `path` fits into one call.
bool FitsOneCall(const fs::path& path);

// Opens the folder `path` at any length, with `flags` added to O_RDONLY | O_DIRECTORY |
// O_CLOEXEC. The descriptor, or -1 with errno set.
int OpenFolder(const fs::path& path, int flags = 0);

// A file named for the *at calls: dir() is AT_FDCWD and name() the whole path when the path
// fits into one call; otherwise dir() is its parent folder, opened, and name() its last name.
// `path` must outlive the object.
//
//   posixfs::PathAt at;
//   if (at.Resolve(file) != 0) ...;            // the parent folder could not be opened
//   sys::fstatat(at.dir(), at.name(), &st, 0);
class PathAt {
 public:
  PathAt() = default;
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;
  // 0, or the errno value of opening the parent folder. `reserve`: bytes the caller will add
  // to the path's last name (a temporary name made from it), so that the result fits as well.
  int Resolve(const fs::path& path, size_t reserve = 0);
  int dir() const { return dir_.ok() ? dir_.get() : AT_FDCWD; }
  const char* name() const { return name_; }
  // The opened parent folder (when there is one), for keeping beyond this object.
  int ReleaseDir() { return dir_.release(); }

 private:
  Fd dir_;
  std::string leaf_;
  const char* name_ = "";
};

// Copies the rest of `in` into `out` through a buffer. 0 or the errno value.
int CopyData(int in, int out);

}  // namespace trimora::posixfs
