#include "core/mFile.h"

#include "core/PosixFiles.h"
#include "core/Sys.h"

#include "core/Platform.h"
#include "engine/TextOps.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/attr.h>
#include <sys/xattr.h>
#endif

namespace mFile {
namespace {

constexpr const char* kAppName = "Trimora";

std::atomic<uint64_t> gTempCounter{0};  // names of temporary files: unique within the process

bool EndsWithCi(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && txt::MatchAt(name, name.size() - ending.size(), ending);
}

std::string FileName(const fs::path& file) { return file.filename().string(); }

bool Exists(const fs::path& file) {
  std::error_code ec;
  return !file.empty() && fs::exists(file, ec);
}

std::string Reason(int err) { return trimora::posixfs::Reason(err); }

namespace sys = trimora::sys;
using trimora::posixfs::Fd;
using trimora::posixfs::PathAt;

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = sys::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void Unlock(const fs::path& file) {
#ifdef __APPLE__
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && (st.st_flags & UF_IMMUTABLE))
    (void)::lchflags(file.c_str(), st.st_flags & ~UF_IMMUTABLE);
#else
  (void)file;  // no user-settable lock flag here
#endif
}

void SetTypeAndCreator(int fd) {
#ifdef __APPLE__
  char info[32] = {};
  (void)::fgetxattr(fd, XATTR_FINDERINFO_NAME, info, sizeof info, 0, 0);
  std::memcpy(info, "TEXT", 4);
  std::memcpy(info + 4, "sfri", 4);
  (void)::fsetxattr(fd, XATTR_FINDERINFO_NAME, info, sizeof info, 0, 0);
#else
  (void)fd;    // the file system keeps no type and creator codes
#endif
}

FileDates DatesOf(const struct stat& st) {
  FileDates d;
  d.valid = true;
  d.accessed = trimora::posixfs::AccessTime(st);
  d.modified = trimora::posixfs::ModifyTime(st);
#ifdef __APPLE__
  d.created = st.st_birthtimespec;
  d.hasCreated = true;
#endif
  return d;
}

}  // namespace

// ---- Support folder and "Tmp" ---------------------------------------------------------------

fs::path FindAppDataFolder(const platform::Platform& platform) {
  const std::string home = platform.HomeFolder().string();
  for (int attempt = 0; attempt < 50; ++attempt) {
    const fs::path data = platform.ApplicationDataFolder();
    if (txt::Contains(data.string(), home)) return data;
    std::this_thread::yield();
  }
  return {};
}

fs::path FindAppSupportFolder(const platform::Platform& platform) {
  const fs::path data = FindAppDataFolder(platform);
  std::error_code ec;
#ifndef __APPLE__
  // A fresh Linux account may not have its data folder (~/.local/share) yet; the desktop's own
  // rule is to create it when first needed, so preferences can be kept from the first start.
  if (!data.empty() && !fs::exists(data, ec)) fs::create_directories(data, ec);
#endif
  return !data.empty() && fs::exists(data, ec) ? data / kAppName : fs::path();
}

namespace {

// Removes everything in the open folder `dirFd`, relative to it (no path lookups, any depth):
// a link as the link itself, a folder with everything in it. Silent.
void EmptyFolder(int dirFd, int depth) {
  // Listed first, then deleted, so the listing never shifts under the loop.
  std::vector<trimora::posixfs::Entry> names;
  int err = 0;
  trimora::posixfs::ListFolder(dirFd, names, err);
  for (const auto& e : names) {
    if (sys::unlinkat(dirFd, e.name.c_str(), 0) == 0 || errno == ENOENT || depth > 256) continue;
    Fd sub(sys::openat(dirFd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.ok()) continue;
    EmptyFolder(sub.get(), depth + 1);
    sub.reset();
    (void)sys::unlinkat(dirFd, e.name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void SupportFolder::CleanUpTMP() const {
  if (folder_.empty()) return;
  // Opened without following a link: "Tmp" must be the folder itself. A backup is never a
  // folder, but whatever else landed there goes as well.
  Fd tmp(sys::open((folder_ / "Tmp").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (tmp.ok()) EmptyFolder(tmp.get(), 0);
}

namespace {

enum class Aside { None, Moved, Linked, Copied };

}  // namespace

// The backup numbering of a support folder, for the backup below.
struct TmpAccess {
  static std::atomic<int32_t>& Number(SupportFolder& s) { return s.tmpNumber_; }
};

namespace {

// A copy of the file `name` in `dir` made as `backup`, which must not exist yet. 0 or errno.
int CopyToBackup(int dir, const char* name, const fs::path& backup) {
  Fd in(sys::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.ok()) return errno;
  Fd out(sys::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.ok()) return errno;
  int err = trimora::posixfs::CopyData(in.get(), out.get());
  if (sys::close(out.release()) != 0 && err == 0) err = errno;
  if (err != 0) (void)sys::unlinkat(AT_FDCWD, backup.c_str(), 0);
  return err;
}

// Keeps the previous version of the file `name` in `dir` (AT_FDCWD: a whole path) in "Tmp"
// under the next free number ("7.txt"). With `move` the file leaves its place for "Tmp"
// (Moved); otherwise, and across volumes, it stays where it is and "Tmp" gets a second name of
// it (Linked) or a copy (Copied). "Tmp" is made when a backup finds it missing, so a run makes
// it once rather than asking before every file.
Aside BackUpToTmp(int dir, const char* name, bool move, fs::path& backup, SupportFolder* support) {
  const fs::path tmp = support ? support->TmpFolder() : fs::path();
  if (tmp.empty()) return Aside::None;
  std::atomic<int32_t>& number = TmpAccess::Number(*support);
  bool madeTmp = false;
  for (int tries = 0; tries < 100000; ++tries) {
    // Every backup takes the next number whose name is free.
    const int32_t n = number.fetch_add(1);
    backup = tmp / (std::to_string(n) + ".txt");
    const int err = move ? trimora::posixfs::MoveNoReplace(dir, name, AT_FDCWD, backup)
                         : (sys::linkat(dir, name, AT_FDCWD, backup.c_str(), 0) == 0 ? 0 : errno);
    if (err == 0) return move ? Aside::Moved : Aside::Linked;
    if (err == EEXIST) continue;
    if (err == ENOENT && !madeTmp) {
      // Either "Tmp" or the file is missing. The number was not used: give it back.
      int32_t next = n + 1;
      number.compare_exchange_strong(next, n);
      struct stat st {};
      if (sys::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Aside::None;
      madeTmp = true;
      (void)sys::mkdir(tmp.c_str(), 0777);
      if (sys::stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Aside::None;
      continue;
    }
    // Another volume, or a file system without hard links: copy.
    const int copied = CopyToBackup(dir, name, backup);
    if (copied == EEXIST) continue;
    return copied == 0 ? Aside::Copied : Aside::None;
  }
  return Aside::None;
}

}  // namespace

void SupportFolder::MoveFileToTMP(const fs::path& file) {
  fs::path backup;
  PathAt at;
  if (at.Resolve(file) == 0) (void)BackUpToTmp(at.dir(), at.name(), false, backup, this);
}

// ---- Raw text files -------------------------------------------------------------------------

std::optional<std::string> ReadFileBytes(const fs::path& file) {
  return ReadFileBytes(file, nullptr, nullptr);
}

std::optional<std::string> ReadFileBytes(const fs::path& file, FileDates* dates, int* mode) {
  if (file.empty()) return std::nullopt;
  PathAt at;
  if (at.Resolve(file) != 0) return std::nullopt;
  Fd fd(sys::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  struct stat st {};
  if (sys::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  if (dates) *dates = DatesOf(st);
  if (mode) *mode = static_cast<int>(st.st_mode & 07777);
  // Read the size the file has now; a file that grows meanwhile is read on to its end.
  sys::Allocating();
  std::string bytes(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t size = 0;
  for (;;) {
    char spill[4096];
    const bool inBuffer = size < bytes.size();
    char* into = inBuffer ? bytes.data() + size : spill;
    const size_t room = inBuffer ? bytes.size() - size : sizeof spill;
    const ssize_t n = sys::read(fd.get(), into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (inBuffer) {
      size += static_cast<size_t>(n);
    } else {
      bytes.append(spill, static_cast<size_t>(n));
      size = bytes.size();
    }
  }
  // Read only: a failing close loses nothing.
  (void)sys::close(fd.release());
  bytes.resize(size);
  return bytes;
}

std::string ReadRawTextFile(const fs::path& file) {
  if (file.empty()) return {};
  struct stat st {};
  PathAt at;
  if (at.Resolve(file) != 0 || sys::fstatat(at.dir(), at.name(), &st, 0) != 0)
    return std::string(kFailureMarker);
  if (S_ISDIR(st.st_mode)) return {};
  auto bytes = ReadFileBytes(file);
  return bytes ? std::move(*bytes) : std::string(kFailureMarker);
}

namespace {
pid_t ProcessId() {
  static const pid_t pid = ::getpid();
  return pid;
}
}  // namespace

StagedWrite::StagedWrite(StagedWrite&& other) noexcept
    : file_(std::move(other.file_)),
      dir_(other.dir_),
      name_(std::move(other.name_)),
      temp_(std::move(other.temp_)),
      existed_(other.existed_),
      result_(std::move(other.result_)) {
  other.dir_ = -1;
  other.temp_.clear();
}

StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
  if (this != &other) {
    Discard();
    if (dir_ >= 0) sys::close(dir_);
    file_ = std::move(other.file_);
    dir_ = other.dir_;
    name_ = std::move(other.name_);
    temp_ = std::move(other.temp_);
    existed_ = other.existed_;
    result_ = std::move(other.result_);
    other.dir_ = -1;
    other.temp_.clear();
  }
  return *this;
}

StagedWrite::~StagedWrite() {
  Discard();
  if (dir_ >= 0) sys::close(dir_);
}

int StagedWrite::Dir() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }

void StagedWrite::Discard() {
  if (temp_.empty()) return;
  (void)sys::unlinkat(Dir(), temp_.c_str(), 0);
  temp_.clear();
}

namespace {
// The bytes of a file's name that its temporary name keeps: enough to tell whose it is, with
// room left for the rest within the longest name a folder takes.
constexpr size_t kTempNameKeeps = 160;
// What the temporary name adds to the file's: "." in front, ".trimora-PID-N" behind.
constexpr size_t kTempNameAdds = 48;
}  // namespace

StagedWrite StagedWrite::Stage(const fs::path& file, std::string_view bytes, int mode,
                               const FileDates* dates) {
  StagedWrite w;
  w.file_ = file;
  auto refuse = [&](std::string why) {
    w.result_ = {false, std::move(why)};
    return std::move(w);
  };
  if (file.empty()) return refuse("no file");
  {
    PathAt at;
    if (const int err = at.Resolve(file, kTempNameAdds); err != 0) return refuse(Reason(err));
    w.dir_ = at.ReleaseDir();
    w.name_ = at.name();
  }
  if (mode < 0) {
    struct stat st {};
    if (sys::fstatat(w.Dir(), w.name_.c_str(), &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) return refuse("is a folder");
      mode = static_cast<int>(st.st_mode & 07777);
    }
  }
  w.existed_ = mode >= 0;

  // The new content goes into a fresh file beside the target first.
  const std::string leaf = FileName(file).substr(0, kTempNameKeeps);
  const fs::path folder = w.dir_ >= 0 || !file.has_parent_path() ? fs::path() : file.parent_path();
  fs::path temp;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = folder / ("." + leaf + ".trimora-" + std::to_string(ProcessId()) + "-" +
                     std::to_string(gTempCounter.fetch_add(1)));
    fd = sys::openat(w.Dir(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     w.existed_ ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return refuse(Reason(errno));
  auto fail = [&](int err) {
    if (fd >= 0) sys::close(fd);
    (void)sys::unlinkat(w.Dir(), temp.c_str(), 0);
    return refuse(Reason(err));
  };
  if (w.existed_ && sys::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
  if (!WriteAll(fd, bytes)) return fail(errno);
  SetTypeAndCreator(fd);
  if (dates && dates->valid) {
    // The rename that puts the file in place keeps these.
    const timespec times[2] = {dates->accessed, dates->modified};
    (void)sys::futimens(fd, times);
  }
  const int closed = sys::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
#ifdef __APPLE__
  if (dates && w.dir_ < 0) SetFileDates(temp, *dates);  // the creation date is set by path
#endif
  w.temp_ = temp.native();
  w.result_ = {true, {}};
  return w;
}

WriteResult StagedWrite::Commit(SupportFolder* support) {
  if (!result_) return result_;
  if (temp_.empty()) return {false, "already written"};
  // Complete: keep the previous version in "Tmp", then put the new file in its place. The
  // previous version moves into "Tmp" rather than being renamed over: renaming over an
  // existing file makes some file systems (ext4) flush the new file at once, which costs more
  // than all the rest of a rewrite.
  Aside aside = Aside::None;
  fs::path backup;
  if (existed_) {
    if (dir_ < 0) Unlock(file_);
    aside = BackUpToTmp(Dir(), name_.c_str(), true, backup, support);
  }
  if (sys::renameat(Dir(), temp_.c_str(), Dir(), name_.c_str()) != 0) {
    const int err = errno;
    // The previous version goes back to its place and stays in "Tmp" as well.
    if (aside == Aside::Moved) (void)sys::linkat(AT_FDCWD, backup.c_str(), Dir(), name_.c_str(), 0);
    Discard();
    return {false, Reason(err)};
  }
  temp_.clear();
  return {true, {}};
}

WriteResult WriteFileBytes(const fs::path& file, std::string_view bytes, SupportFolder* support) {
  StagedWrite w = StagedWrite::Stage(file, bytes);
  return w.staged() ? w.Commit(support) : w.staged();
}

void WriteRawTextFile(const fs::path& file, std::string_view text, SupportFolder* support) {
  (void)WriteFileBytes(file, text, support);
}

FileDates GetFileDates(const fs::path& file) {
  FileDates d;
  struct stat st {};
  PathAt at;
  if (at.Resolve(file) != 0 || sys::fstatat(at.dir(), at.name(), &st, 0) != 0) return d;
  return DatesOf(st);
}

void SetFileDates(const fs::path& file, const FileDates& dates) {
  if (!dates.valid) return;
  const timespec times[2] = {dates.accessed, dates.modified};
  PathAt at;
  if (at.Resolve(file) == 0) (void)sys::utimensat(at.dir(), at.name(), times, 0);
#ifdef __APPLE__
  if (dates.hasCreated) {
    struct attrlist attrs {};
    attrs.bitmapcount = ATTR_BIT_MAP_COUNT;
    attrs.commonattr = ATTR_CMN_CRTIME;
    timespec created = dates.created;
    (void)::setattrlist(file.c_str(), &attrs, &created, sizeof created, 0);
  }
#endif
}

// ---- File kinds -----------------------------------------------------------------------------

namespace {
constexpr std::string_view kHtmlEndings[] = {".htm", ".html", ".xhtml", ".xml", ".shtml", ".rss",
                                             ".opf", ".ncx",  ".thtml", ".tpl", ".zhtml"};
}  // namespace

bool isHTML(const fs::path& file) {
  const std::string name = FileName(file);
  if (name.empty() || name[0] == '_') return false;
  for (const auto e : kHtmlEndings)
    if (EndsWithCi(name, e)) return true;
  return false;
}

bool isSCRIPT(const fs::path& file) { return EndsWithCi(FileName(file), ".js"); }

bool isCSS(const fs::path& file) {
  const std::string name = FileName(file);
  return (EndsWithCi(name, ".css") || EndsWithCi(name, ".csstpl")) && Exists(file);
}

bool isPHPName(std::string_view name) {
  for (const std::string_view e : {".php", ".php3", ".php4", ".php5", ".phtml"})
    if (EndsWithCi(name, e)) return true;
  return false;
}

bool isPHP(const fs::path& file, const platform::Platform& platform) {
  return Exists(file) && isPHPName(platform.DisplayName(file));
}

trimora::FileKind KindOfName(std::string_view name) {
  if (name.empty()) return trimora::FileKind::Other;
  if (name[0] != '_')
    for (const auto e : kHtmlEndings)
      if (EndsWithCi(name, e)) return trimora::FileKind::Html;
  if (EndsWithCi(name, ".css") || EndsWithCi(name, ".csstpl")) return trimora::FileKind::Css;
  if (EndsWithCi(name, ".js")) return trimora::FileKind::Script;
  return trimora::FileKind::Other;
}

void SetTextTypeAndCreator(int fd) { SetTypeAndCreator(fd); }

trimora::FileKind KindOf(const fs::path& file) {
  if (isHTML(file)) return trimora::FileKind::Html;
  if (isCSS(file)) return trimora::FileKind::Css;
  if (isSCRIPT(file)) return trimora::FileKind::Script;
  return trimora::FileKind::Other;
}

// ---- Site-relative paths --------------------------------------------------------------------

namespace {
// An absolute path whose parts are its text between single slashes: no "." or ".." part, no
// doubled or trailing slash.
bool IsPlainAbsolute(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  if (p.size() == 1) return true;
  if (p.back() == '/') return false;
  if (p.find("//") != std::string_view::npos || p.find("/./") != std::string_view::npos ||
      p.find("/../") != std::string_view::npos)
    return false;
  const auto endsWith = [&](std::string_view e) {
    return p.size() >= e.size() && p.substr(p.size() - e.size()) == e;
  };
  return !endsWith("/.") && !endsWith("/..");
}
}  // namespace

std::string GetExtraServerPathStr(const fs::path& root, const fs::path& item) {
  if (root.empty() || item.empty()) return {};
  // The common case, a file found below the copy's folder, without taking the paths apart.
  {
    const std::string_view r = root.native(), i = item.native();
    if (r.size() > 1 && i.size() > r.size() + 1 && i.compare(0, r.size(), r) == 0 &&
        i[r.size()] == '/' && IsPlainAbsolute(i))
      return std::string("\xE2\x88\xBC/").append(i.substr(r.size() + 1));
  }
  std::error_code ec;
  auto parts = [&](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : fs::absolute(p, ec).lexically_normal())
      if (!c.empty()) out.push_back(c.string());
    return out;
  };
  const auto r = parts(root);
  const auto i = parts(item);
  if (i.size() < r.size() || !std::equal(r.begin(), r.end(), i.begin())) return {};
  std::string out = "\xE2\x88\xBC/";  // U+223C TILDE OPERATOR and a slash
  for (size_t k = r.size(); k < i.size(); ++k) {
    if (k > r.size()) out += '/';
    out += i[k];
  }
  return out;
}

}  // namespace mFile
