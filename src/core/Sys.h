// The system calls of the site copy, the collection and the run, in one place.
//
// Every call that touches the disk on those paths goes through these wrappers. In a normal build
// they are inline pass-throughs that cost nothing. A build with TRIMORA_FAULT_INJECTION defined
// makes each of them ask a counter first whether it is the call that is to fail, and then fails
// it the way a full disk, a broken disk, a refused permission or an exhausted memory would; the
// points that allocate a whole file's bytes throw std::bad_alloc the same way. That build exists
// for tests only: it walks a compression through a failure at every single call.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimora::sys {

#ifdef TRIMORA_FAULT_INJECTION

namespace faults {

enum class Kind {
  None,        // count only
  NoSpace,     // the call fails with ENOSPC
  IoError,     // EIO
  Denied,      // EACCES
  NoMemory,    // ENOMEM
  ShortWrite,  // a write (or a kernel copy) moves fewer bytes than asked, once
  BadAlloc,    // a point that allocates a file's bytes throws std::bad_alloc
};

// How many calls of each sort were made since the last Arm.
struct Counts {
  int64_t calls = 0;        // every wrapped call
  int64_t writes = 0;       // writes and kernel copies of more than one byte
  int64_t allocations = 0;  // points that allocate a file's bytes
};

// From now on, the `n`-th call of the sort `kind` applies to (counting from 1) fails; n = 0 or
// Kind::None only counts. Resets the counts.
void Arm(Kind kind, int64_t n);
Counts Taken();
// Whether the armed failure has happened.
bool Fired();

// Used by the wrappers: whether this call fails (errno is then set).
bool FailCall();
// Whether this write of `size` bytes is cut short.
bool CutWrite(size_t size);
// Throws std::bad_alloc when this allocation point is the one.
void Allocating();

}  // namespace faults

inline bool Fail() { return faults::FailCall(); }
inline size_t WriteSize(size_t n) { return faults::CutWrite(n) ? n / 2 : n; }
inline void Allocating() { faults::Allocating(); }

#else

constexpr bool Fail() { return false; }
constexpr size_t WriteSize(size_t n) { return n; }
// Marks a point that allocates a whole file's bytes.
constexpr void Allocating() {}

#endif

inline int open(const char* path, int flags, mode_t mode = 0) {
  return Fail() ? -1 : ::open(path, flags, mode);
}
inline int openat(int dir, const char* path, int flags, mode_t mode = 0) {
  return Fail() ? -1 : ::openat(dir, path, flags, mode);
}
inline ssize_t read(int fd, void* buf, size_t n) { return Fail() ? -1 : ::read(fd, buf, n); }
inline ssize_t write(int fd, const void* buf, size_t n) {
  return Fail() ? -1 : ::write(fd, buf, WriteSize(n));
}
// The descriptor is gone afterwards whatever the outcome, as the system's own close leaves it.
inline int close(int fd) {
  if (Fail()) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}
inline int fstat(int fd, struct stat* st) { return Fail() ? -1 : ::fstat(fd, st); }
inline int fstatat(int dir, const char* path, struct stat* st, int flags) {
  return Fail() ? -1 : ::fstatat(dir, path, st, flags);
}
inline int stat(const char* path, struct stat* st) { return Fail() ? -1 : ::stat(path, st); }
inline int lstat(const char* path, struct stat* st) { return Fail() ? -1 : ::lstat(path, st); }
inline int mkdir(const char* path, mode_t mode) { return Fail() ? -1 : ::mkdir(path, mode); }
inline int mkdirat(int dir, const char* path, mode_t mode) {
  return Fail() ? -1 : ::mkdirat(dir, path, mode);
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to) {
  return Fail() ? -1 : ::renameat(fromDir, from, toDir, to);
}
#if defined(__linux__) && defined(RENAME_NOREPLACE)
inline int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return Fail() ? -1 : ::renameat2(fromDir, from, toDir, to, flags);
}
#endif
#if defined(__APPLE__) && defined(RENAME_EXCL)
inline int renameatx_np(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return Fail() ? -1 : ::renameatx_np(fromDir, from, toDir, to, flags);
}
#endif
inline int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return Fail() ? -1 : ::linkat(fromDir, from, toDir, to, flags);
}
inline int unlinkat(int dir, const char* path, int flags) {
  return Fail() ? -1 : ::unlinkat(dir, path, flags);
}
inline int futimens(int fd, const struct timespec times[2]) {
  return Fail() ? -1 : ::futimens(fd, times);
}
inline int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
  return Fail() ? -1 : ::utimensat(dir, path, times, flags);
}
inline int fchmod(int fd, mode_t mode) { return Fail() ? -1 : ::fchmod(fd, mode); }
inline int ftruncate(int fd, off_t size) { return Fail() ? -1 : ::ftruncate(fd, size); }
inline off_t lseek(int fd, off_t at, int whence) { return Fail() ? -1 : ::lseek(fd, at, whence); }
inline int access(const char* path, int how) { return Fail() ? -1 : ::access(path, how); }
inline int dup(int fd) { return Fail() ? -1 : ::dup(fd); }
#ifdef __linux__
inline ssize_t copy_file_range(int in, int out, size_t n) {
  return Fail() ? -1 : ::copy_file_range(in, nullptr, out, nullptr, WriteSize(n), 0);
}
inline ssize_t getdents64(int dir, void* buf, size_t n) {
  return Fail() ? -1 : ::getdents64(dir, buf, n);
}
#endif
inline DIR* fdopendir(int fd) { return Fail() ? nullptr : ::fdopendir(fd); }
// errno stays 0 at the end of the folder.
inline struct dirent* readdir(DIR* dir) { return Fail() ? nullptr : ::readdir(dir); }

}  // namespace trimora::sys
