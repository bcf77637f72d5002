// Small helpers over the POSIX file calls that the site copy, its collection and the Trash
// share: a descriptor that closes itself, the system's error texts, a folder's names in order,
// and a move that never replaces what stands at its target.
#pragma once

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
    if (fd_ >= 0) ::close(fd_);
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

// Whether anything stands at `path` (a broken link counts).
bool Exists(const fs::path& path);

// `path` made absolute and lexically normal, without a trailing "/".
fs::path Normal(const fs::path& path);

// Renames `from` in the folder `fromDir` to `to` in `toDir` (AT_FDCWD: relative to the working
// folder, or absolute paths) unless something already stands at `to`. 0, or the errno value
// (EEXIST when the target is taken).
int MoveNoReplace(int fromDir, const fs::path& from, int toDir, const fs::path& to);

}  // namespace trimora::posixfs
