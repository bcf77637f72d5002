/*
 * Names a lock file for each copy by hashing the copy's resolved path. The lock is an exclusive
 * non-blocking flock, held while fd_ stays open. Release closes the descriptor, which drops the
 * lock. Take first releases any lock already held, so one CopyLock holds at most one lock.
 */
#include "core/CopyLock.h"

#include "core/PosixFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimora {

std::string CopyLock::FileName(const fs::path& copy) {
  // The parent resolved, so that a link or ".." to the same folder meets the same lock.
  std::error_code ec;
  // weakly_canonical resolves the existing part of the path. If that fails, a lexically normalised
  // path is used instead.
  fs::path place = fs::weakly_canonical(copy.parent_path(), ec);
  if (ec) place = posixfs::Normal(copy.parent_path());
  const std::string key = (place / copy.filename()).native();
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[40];
  // "trimora-" (8 characters), 16 hex digits and ".lock" (5) make 29 characters plus the
  // terminator, which fits in 40.
  std::snprintf(name, sizeof name, "trimora-%016llx.lock", static_cast<unsigned long long>(h));
  return name;
}

CopyLock::Outcome CopyLock::Take(const fs::path& runtimeFolder, const fs::path& copy,
                                 std::string* reason) {
  Release();
  auto unavailable = [&](int err) {
    if (reason) *reason = posixfs::Reason(err);
    return Outcome::Unavailable;
  };
  // An existing folder is accepted as it is.
  if (::mkdir(runtimeFolder.c_str(), 0700) != 0 && errno != EEXIST) return unavailable(errno);
  const fs::path file = runtimeFolder / FileName(copy);
  // O_NOFOLLOW refuses a link in place of the lock file. O_CLOEXEC keeps child processes from
  // inheriting the descriptor, and with it the lock.
  posixfs::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return unavailable(errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Separate open() calls conflict even within one process, so a second job in this process also
    // gets Busy.
    if (errno == EWOULDBLOCK) return Outcome::Busy;
    return unavailable(errno);
  }
  // The descriptor is taken out of the Fd so that its destructor does not close it and drop the
  // lock.
  fd_ = fd.release();
  return Outcome::Taken;
}

void CopyLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // lets go of the lock
  fd_ = -1;
}

std::string CopyBusySentence(const fs::path& copy) {
  return "Another compression is writing to \"" + copy.filename().string() + "\" in \"" +
         copy.parent_path().string() + "\". Try again when it has finished.";
}

}  // namespace trimora
