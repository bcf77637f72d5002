// One compression at a time per compressed copy. Two compressions writing into the same
// "<name> Compressed" would trash, copy over and rewrite each other's files; the second one to
// come is turned away instead, whether it runs in this process or another.
//
// The lock is an advisory lock (flock) on a small file in the user's runtime folder, named
// after the copy's path; the system lets go of it when the holder ends, however it ends. The
// lock files themselves stay (they are empty and the runtime folder is emptied at log-out).
#pragma once

#include <filesystem>
#include <string>

namespace trimora {

namespace fs = std::filesystem;

class CopyLock {
 public:
  enum class Outcome { Taken, Busy, Unavailable };

  CopyLock() = default;
  ~CopyLock() { Release(); }
  CopyLock(CopyLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CopyLock& operator=(CopyLock&&) = delete;
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

  // Tries once, without waiting, to take the lock for the copy `copy` (its parent folder
  // resolved, so two spellings of one place share a lock) with its lock file in
  // `runtimeFolder` (made when missing). Busy: another compression holds it. Unavailable: no
  // lock file could be made; `reason` says why.
  Outcome Take(const fs::path& runtimeFolder, const fs::path& copy, std::string* reason = nullptr);
  bool held() const { return fd_ >= 0; }
  void Release();

  // The lock file's name for a copy: "trimora-" and 16 hex digits.
  static std::string FileName(const fs::path& copy);

 private:
  int fd_ = -1;
};

// "Another compression is writing to "shop Compressed". Try again when it has finished."
std::string CopyBusySentence(const fs::path& copy);

}  // namespace trimora
