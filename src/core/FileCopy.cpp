#include "core/FileCopy.h"

#include "core/PosixFiles.h"
#include "core/Sys.h"
#include "core/mError.h"
#include "core/mFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimora {
namespace {

using posixfs::Fd;
using posixfs::Reason;

// The bytes copied between two looks at the cancel flag: small enough that a cancel takes
// effect within a few milliseconds, large enough that the look costs nothing.
constexpr uint64_t kChunk = uint64_t{4} << 20;

bool Cancelled(const FileCopyOptions& o) {
  return o.cancel && o.cancel->load(std::memory_order_relaxed);
}

enum class Bytes { Done, Failed, Cancelled };

// Before each chunk: the hook, then the cancel flag (so that a hook pressing Cancel stops the
// chunk it is called for).
bool NextChunk(const FileCopyOptions& o, const fs::path& source, uint64_t copied) {
  if (o.beforeChunk && *o.beforeChunk) (*o.beforeChunk)(source, copied);
  return !Cancelled(o);
}

// Copies `in` to `out`: `size` bytes (the size the file had when opened) in the kernel where it
// can, else through a buffer up to the end of the file. A file that shrinks meanwhile ends early.
Bytes CopyBytes(int in, int out, uint64_t size, const fs::path& source, const FileCopyOptions& o,
                uint64_t& copied, int& err) {
#ifdef __linux__
  // An empty file may still have content (some file systems report no size): read it instead.
  while (size > 0 && copied < size) {
    if (!NextChunk(o, source, copied)) return Bytes::Cancelled;
    const ssize_t n =
        sys::copy_file_range(in, out, static_cast<size_t>(std::min(size - copied, kChunk)));
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return Bytes::Done;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
        errno == EPERM)
      break;
    err = errno;
    return Bytes::Failed;
  }
  if (size > 0 && copied >= size) return Bytes::Done;
#else
  (void)size;
#endif
  char buf[1 << 16];
  for (uint64_t chunkEnd = copied;;) {
    if (copied >= chunkEnd) {
      if (!NextChunk(o, source, copied)) return Bytes::Cancelled;
      chunkEnd = copied + kChunk;
    }
    const ssize_t n = sys::read(in, buf, sizeof buf);
    if (n == 0) return Bytes::Done;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return Bytes::Failed;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = sys::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        return Bytes::Failed;
      }
      done += w;
    }
    copied += static_cast<uint64_t>(n);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = sys::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The whole of an open file, read from its start: `size` bytes expected, read on to the end.
// Throws std::bad_alloc when the bytes do not fit into memory.
bool ReadAll(int fd, uint64_t size, std::string& out) {
  sys::Allocating();
  // One byte more than expected, so that the end shows without the text having to grow.
  out.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() + 4096);
    const ssize_t n = sys::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

// Both files back to their start and the new one emptied, for a plain copy after all.
bool Rewind(int in, int out, int& err) {
  if (sys::lseek(in, 0, SEEK_SET) != 0 || sys::ftruncate(out, 0) != 0 ||
      sys::lseek(out, 0, SEEK_SET) != 0) {
    err = errno;
    return false;
  }
  return true;
}

// Reads the source and writes its rewritten bytes into the new file. Nothing when the source
// could not be read in one piece (too big for a rewrite, unreadable, or more than the memory
// holds): the caller then copies it plainly (`ok` stays true) and the run takes it up later and
// says what became of it. A rewrite that fails or cannot be written leaves the source's bytes in
// the file and says so in the outcome; `ok` false: not even those could be written.
std::optional<AheadFile> RewriteInto(int in, int out, const struct stat& st, const fs::path& source,
                                     const RewriteAs& rewrite, const FileCopyOptions& o,
                                     uint64_t& copied, bool& ok, int& err) {
  if (static_cast<uint64_t>(st.st_size) > kRewriteLimit) return std::nullopt;
  std::string bytes;
  bool read = false;
  try {
    read = ReadAll(in, static_cast<uint64_t>(st.st_size), bytes);
  } catch (const std::bad_alloc&) {
    std::string().swap(bytes);
  }
  if (!read || bytes.size() > kRewriteLimit) {
    std::string().swap(bytes);
    ok = Rewind(in, out, err);
    return std::nullopt;
  }
  AheadFile a;
  a.kind = rewrite.kind;
  a.php = rewrite.php;
  a.source = source;
  a.before = static_cast<int64_t>(bytes.size());
  const uint64_t size = bytes.size();
  try {
    Optimized opt = OptimizeText(std::move(bytes), rewrite.kind, rewrite.php, *o.env);
    if (!opt.leftAsItWas.empty()) {
      a.status = AheadFile::Status::LeftAsItWas;
      a.errMessage = std::move(opt.leftAsItWas);
    }
    a.after = static_cast<int64_t>(opt.text.size());
    a.unbalanced = std::move(opt.unbalanced);
    if (WriteAll(out, opt.text)) {
      if (a.status == AheadFile::Status::Ok) mFile::SetTextTypeAndCreator(out);
      copied = size;
      return a;
    }
    a.status = AheadFile::Status::WriteFailed;
  } catch (const std::bad_alloc&) {
    // Left to the run, which has more memory to itself than a copy thread beside others.
    ok = Rewind(in, out, err);
    return std::nullopt;
  } catch (const std::exception& e) {
    a.status = AheadFile::Status::Error;
    a.errType = mError::TypeName(e);
    a.errMessage = e.what();
    a.errStack = mError::CurrentStack();
  } catch (...) {
    a.status = AheadFile::Status::Error;
    a.errType = "unknown exception";
    a.errStack = mError::CurrentStack();
  }
  // The file keeps its source's bytes, as the run leaves a file it cannot rewrite. A copy being
  // cancelled needs them no more.
  if (Cancelled(o)) return a;
  copied = 0;
  ok = Rewind(in, out, err) &&
       CopyBytes(in, out, size, source, FileCopyOptions{}, copied, err) == Bytes::Done;
  return a;
}

// Gives the unnamed file `fd` the name `name` in `dir`, unless the name is taken: 0 or errno.
// Through the descriptor itself where the system allows that, else through its entry in /proc.
int NameUnnamed(int fd, int dir, const std::string& name, UnnamedFiles how) {
#ifdef AT_EMPTY_PATH
  if (how == UnnamedFiles::ByDescriptor)
    return sys::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
#else
  (void)how;  // only systems with unnamed files (O_TMPFILE) come here, and those have it
#endif
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return sys::linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

UnnamedFiles CanWriteUnnamed(int dir) {
#ifdef O_TMPFILE
  const std::string name = ".trimora-probe";
  for (UnnamedFiles how : {UnnamedFiles::ByDescriptor, UnnamedFiles::ByProcEntry}) {
    Fd probe(sys::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (!probe.ok()) return UnnamedFiles::No;
    if (NameUnnamed(probe.get(), dir, name, how) == 0) {
      // The probe must not stay in the copy: one failed removal is tried again.
      for (int attempt = 0;
           attempt < 3 && sys::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT; ++attempt) {
      }
      return how;
    }
  }
#else
  (void)dir;
#endif
  return UnnamedFiles::No;
}

FileCopyOutcome CopyOneFile(int srcDir, const std::string& name, int dstDir, const fs::path& source,
                            uint64_t tempId, const RewriteAs* rewrite,
                            const FileCopyOptions& options) {
  FileCopyOutcome r;
  auto fail = [&](int err) {
    r.status = FileCopyOutcome::Status::Failed;
    r.reason = Reason(err);
    return std::move(r);
  };
  Fd in(sys::openat(srcDir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!in.ok() || sys::fstat(in.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    r.reason = "not a file or folder";
    return r;
  }
  // Where the bytes go until they are whole: a file without a name where the file system has
  // them (no name to take away again, and cheaper than a rename), else a fresh temporary name,
  // which only a site item that happens to bear one could be in the way of.
  const mode_t mode = st.st_mode & 0777;
  Fd out;
  std::string temp;
#ifdef O_TMPFILE
  if (options.unnamed != UnnamedFiles::No && !options.replace)
    out.reset(sys::openat(dstDir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode));
#endif
  for (int attempt = 0; !out.ok(); ++attempt) {
    temp = ".trimora-";
    temp += std::to_string(tempId);
    if (attempt > 0) temp.append(1, '-').append(std::to_string(attempt));
    out.reset(sys::openat(dstDir, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.ok() && (errno != EEXIST || attempt == 100)) return fail(errno);
  }
  auto dropTemp = [&] {
    out.reset();
    if (!temp.empty()) sys::unlinkat(dstDir, temp.c_str(), 0);
  };

  uint64_t copied = 0;
  int err = 0;
  bool ok = true;
  if (rewrite)
    r.ahead = RewriteInto(in.get(), out.get(), st, source, *rewrite, options, copied, ok, err);
  Bytes bytes = ok ? Bytes::Done : Bytes::Failed;
  if (!r.ahead && ok)
    bytes = CopyBytes(in.get(), out.get(), static_cast<uint64_t>(st.st_size), source, options,
                      copied, err);
  // A file rewritten while the copy was being cancelled would only have to be put back.
  if (bytes == Bytes::Cancelled || (r.ahead && Cancelled(options))) {
    dropTemp();
    r.ahead.reset();
    r.status = FileCopyOutcome::Status::Cancelled;
    return r;
  }
  if (bytes == Bytes::Done) {
    // Giving the file its name keeps these.
    const struct timespec times[2] = {posixfs::AccessTime(st), posixfs::ModifyTime(st)};
    (void)sys::futimens(out.get(), times);
    if (temp.empty()) {
      err = NameUnnamed(out.get(), dstDir, name, options.unnamed);
    } else {
      err = options.replace
                ? (sys::renameat(dstDir, temp.c_str(), dstDir, name.c_str()) == 0 ? 0 : errno)
                : posixfs::MoveNoReplace(dstDir, temp, dstDir, name);
      if (err == 0) temp.clear();
    }
    if (err != 0) bytes = Bytes::Failed;
  }
  if (sys::close(out.release()) != 0 && bytes == Bytes::Done) {
    // Named, but perhaps not whole: it goes again.
    err = errno;
    bytes = Bytes::Failed;
    sys::unlinkat(dstDir, name.c_str(), 0);
  }
  if (bytes != Bytes::Done) {
    // Nothing partial is left, under any name: a partial page would be rewritten as if whole.
    dropTemp();
    r.ahead.reset();
    return fail(err);
  }
  r.status = FileCopyOutcome::Status::Copied;
  r.bytes = copied;
  return r;
}

}  // namespace trimora
