#include "cli/Input.h"

#include "cli/Output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// What a file that is not a regular file is, for a sentence.
std::string NotAFile(const std::string& path, mode_t mode) {
  const std::string quoted = Quote(path);
  if (S_ISDIR(mode)) return quoted + " is a folder, not a file";
  const char* what = S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISFIFO(mode)               ? "a pipe"
                     : S_ISSOCK(mode)               ? "a socket"
                                                    : "not a file";
  return quoted + " is not a regular file (" + what + ")";
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

InputFile InputFile::Open(const std::string& path, std::string& refusal) {
  InputFile f;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    refusal = e == ENOENT ? Quote(path) + ": no such file"
                          : Quote(path) + " cannot be read: " + std::strerror(e);
    return f;
  }
  f.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    refusal = Quote(path) + " cannot be read: " + std::strerror(errno);
    ::close(fd);
    f.fd_ = -1;
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    refusal = NotAFile(path, st.st_mode);
    ::close(fd);
    f.fd_ = -1;
    return f;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  f.size_ = static_cast<uint64_t>(st.st_size);
  f.regular_ = true;
  return f;
}

InputFile InputFile::StandardInput(std::string& refusal) {
  InputFile f;
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    refusal = std::string("standard input cannot be read: ") + std::strerror(errno);
    return f;
  }
  if (S_ISDIR(st.st_mode)) {
    refusal = "standard input is a folder, not a file";
    return f;
  }
  f.fd_ = STDIN_FILENO;
  f.owned_ = false;
  f.regular_ = S_ISREG(st.st_mode);
  f.size_ = f.regular_ ? static_cast<uint64_t>(st.st_size) : 0;
  return f;
}

ReadOutcome ReadAll(int fd, uint64_t limit, uint64_t sizeHint, std::string& out) {
  out.clear();
  // One byte past the limit is enough to know the input is too big.
  const uint64_t most = limit + 1;
  if (sizeHint > 0) out.reserve(static_cast<size_t>(std::min(sizeHint + 1, most)));
  char probe[4096];
  for (;;) {
    const size_t have = out.size();
    // With room left, read straight into the string; when it is full, find out with a small
    // read whether more comes before making it bigger (a file read to its expected end then
    // needs no more room).
    const size_t room = static_cast<size_t>(std::min<uint64_t>(out.capacity() - have, most - have));
    ssize_t n;
    if (room >= sizeof probe) {
      out.resize(have + room);
      n = ::read(fd, out.data() + have, room);
      out.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    } else {
      n = ::read(fd, probe, sizeof probe);
      if (n > 0) {
        const uint64_t want =
            std::min<uint64_t>(std::max<uint64_t>(uint64_t{out.capacity()} * 2, 65536), most);
        if (want > out.capacity()) out.reserve(static_cast<size_t>(want));
        out.append(probe,
                   static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), most - have)));
      }
    }
    if (n > 0) {
      if (out.size() > limit) {
        out.resize(static_cast<size_t>(limit));
        return {ReadStatus::TooBig, 0};
      }
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // Standard input may have been left non-blocking by whoever made it: wait for bytes.
      struct pollfd p = {fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return {ReadStatus::Failed, errno};
  }
}

}  // namespace cli
