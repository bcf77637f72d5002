// The site copy: the checks, the earlier copy sent to the Trash, and the walk that copies the
// site's items with the name filters, handing files to copy threads and minding the cancel flag.
#include "core/SiteCopy.h"

#include "core/FileCopy.h"
#include "core/Platform.h"
#include "core/PosixFiles.h"
#include "core/Sys.h"
#include "core/mError.h"
#include "core/mFile.h"
#include "engine/TextOps.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimora {
namespace {

using posixfs::Entry;
using posixfs::Exists;
using posixfs::Fd;
using posixfs::Normal;
using posixfs::Reason;

struct DirId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const DirId&) const = default;
};

DirId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

using Text = std::shared_ptr<const std::string>;

// A folder being copied. The copy's folder gets the source's permissions and dates only when
// the last user lets go of it, that is after every file inside has been written (each new
// entry would change its date again).
struct OpenFolder {
  Fd src;
  Fd dst;
  struct stat st {};
  bool keepDates = true;
  fs::path dstPath;    // the folder in the copy
  bool listed = true;  // the collection looks into it (no folder on the way begins with "_")
  Text text;           // "Copying Directory: " and the source folder's display name
  ~OpenFolder() {
    if (!dst.ok() || !keepDates) return;
    // The owner must stay able to rewrite the copy.
    (void)sys::fchmod(dst.get(), (st.st_mode & 0777) | 0700);
    const struct timespec times[2] = {posixfs::AccessTime(st), posixfs::ModifyTime(st)};
    (void)sys::futimens(dst.get(), times);
  }
};
using FolderRef = std::shared_ptr<OpenFolder>;

Text FolderText(const std::string& displayName) {
  return std::make_shared<const std::string>("Copying Directory: " + displayName);
}

// What the collection will make of a copied file, judged on its name alone: the kind the run
// rewrites it as, or Other. The run checks the judgement again before it takes the outcome over.
FileKind AheadKind(const std::string& name) {
  if (name.empty() || name[0] == '_' || name[0] == '.' || txt::Contains(name, " copy"))
    return FileKind::Other;
  return mFile::KindOfName(name);
}

// The walk. It runs on the thread that called CopySite, makes the folders and, with copy threads,
// queues the files for them; without, it copies each file itself. The cancel flag is looked at
// before each item, by a copy thread before each file it takes, and between chunks of a file.
class Copier {
 public:
  Copier(const SiteCopyRequest& request, SiteCopyResult& result, const platform::Platform& platform,
         int copyFd, DirId copyRoot, const OptimizeEnv* env)
      : request_(request), result_(result), platform_(platform), copyRoot_(copyRoot) {
    fileOptions_.cancel = request.cancel;
    fileOptions_.beforeChunk = &request.beforeChunk;
    fileOptions_.env = env;
    fileOptions_.unnamed = CanWriteUnnamed(copyFd);
    unsigned threads = request.threads > 0
                           ? static_cast<unsigned>(request.threads)
                           : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    // One thread walks and makes folders; with more, files are copied beside it. Threads the
    // system refuses leave fewer to copy; with none the walk copies every file itself.
    if (threads > 1) {
      try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
      } catch (...) {
      }
    }
  }

  ~Copier() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
  }

  // The site's top-level items, with the name filters.
  void CopyTop(FolderRef site, const fs::path& sitePath, FolderRef copy) {
    std::vector<Entry> entries;
    int err = 0;
    if (!posixfs::ListFolder(site->src.get(), entries, err)) Fail(Next(), sitePath, Reason(err));
    stack_.push_back(IdOf(site->st));
    Enter(*site);
    for (const Entry& e : entries) {
      if (Cancelled()) break;
      if (IsFilteredName(e.name)) continue;
      Guarded(site, sitePath, e, copy);
    }
    stack_.pop_back();
  }

  // Waits for the files still being copied and hands over counts and failures in walk order.
  void Finish() {
    {
      std::unique_lock lock(mutex_);
      finishing_ = true;
      while (!done_.wait_for(lock, kReportEvery, [&] { return queue_.empty() && busy_ == 0; })) {
        lock.unlock();
        Report();
        lock.lock();
      }
    }
    HandOverFailures();
    result_.files = files_.load();
    result_.bytes = bytes_.load();
    result_.ahead.files = std::move(ahead_);
    ahead_.clear();
    // A cancel that came when nothing was left to stop still makes the copy a cancelled one:
    // the caller saw the flag set before CopySite returned.
    result_.cancelled = sawCancel_.load() || Cancelled();
  }

  // After a cancel: the files rewritten so far get their sources' bytes back, so that the
  // partial copy holds what a plain copy would. One that cannot be copied again is taken out
  // of the copy and reported like any file that could not be copied.
  void PutBackRewritten() {
    FileCopyOptions putBack;
    putBack.replace = true;
    for (auto& [dst, a] : result_.ahead.files) {
      const fs::path file(dst);
      // The copy's file has the name of the site's item it came from.
      const std::string name = file.filename().string();
      Fd from(posixfs::OpenFolder(a.source.parent_path()));
      Fd to(posixfs::OpenFolder(file.parent_path(), O_NOFOLLOW));
      if (!from.ok() || !to.ok()) {
        const int err = errno;
        if (to.ok()) sys::unlinkat(to.get(), name.c_str(), 0);
        Fail(Next(), a.source, Reason(err));
        continue;
      }
      const FileCopyOutcome o =
          CopyOneFile(from.get(), name, to.get(), a.source, Next(), nullptr, putBack);
      if (o.status != FileCopyOutcome::Status::Copied) {
        sys::unlinkat(to.get(), name.c_str(), 0);
        Fail(Next(), a.source, o.reason);
      }
      // The folder keeps the dates the copy gave it (those of its source), except the copy itself.
      struct stat st {};
      if (file.parent_path() != result_.copy && sys::fstat(from.get(), &st) == 0) {
        const struct timespec times[2] = {posixfs::AccessTime(st), posixfs::ModifyTime(st)};
        (void)sys::futimens(to.get(), times);
      }
    }
    result_.ahead.files.clear();
    HandOverFailures();
  }

 private:
  struct FileJob {
    FolderRef from, to;
    std::string name;
    fs::path src;
    uint64_t seq;
    std::optional<RewriteAs> rewrite;
    fs::path dst;  // with a rewrite: the file in the copy
  };

  // How often the walk reports while it waits for the copy threads.
  static constexpr std::chrono::milliseconds kReportEvery{50};
  static constexpr size_t kQueueLimit = 256;

  uint64_t Next() { return seq_++; }

  bool Cancelled() {
    if (!request_.cancel || !request_.cancel->load(std::memory_order_relaxed)) return false;
    sawCancel_.store(true, std::memory_order_relaxed);
    return true;
  }

  void Fail(uint64_t seq, const fs::path& item, std::string reason) {
    std::lock_guard lock(failMutex_);
    failures_.push_back({seq, CopyFailure{item, std::move(reason)}});
  }

  void HandOverFailures() {
    std::lock_guard lock(failMutex_);
    std::sort(failures_.begin(), failures_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failures_) result_.failures.push_back(std::move(f.second));
    failures_.clear();
  }

  // The folder whose files are being copied now. Written by the walk alone without copy
  // threads, else under mutex_; the walk's reports pick it up by its version.
  void Show(const Text& text) {
    if (current_ == text) return;
    current_ = text;
    textVersion_.fetch_add(1, std::memory_order_release);
  }

  // The walk enters a folder: named while no file waits or is being copied, so that the text
  // never runs ahead of the copy threads.
  void Enter(const OpenFolder& folder) {
    if (workers_.empty()) return Show(folder.text);
    std::lock_guard lock(mutex_);
    if (queue_.empty() && busy_ == 0) Show(folder.text);
  }

  // On the walk's thread only.
  void Report() {
    if (!request_.progress) return;
    const uint64_t version = textVersion_.load(std::memory_order_acquire);
    if (version != reportedVersion_) {
      reportedVersion_ = version;
      Text text;
      if (workers_.empty()) {
        text = current_;
      } else {
        std::lock_guard lock(mutex_);
        text = current_;
      }
      if (text) progress_.text = *text;
    }
    progress_.files = files_.load();
    progress_.bytes = bytes_.load();
    request_.progress(progress_);
  }

  // Writes down an item that an exception kept from the copy, and the exception in the error
  // log. Silent when even that finds no memory.
  void Lost(uint64_t seq, const fs::path& folder, const std::string& name,
            const std::exception* e) {
    try {
      if (e)
        mError::ReportException(platform_, *e);
      else
        mError::ReportUnknownException(platform_);
    } catch (...) {
    }
    try {
      const bool memory = e && dynamic_cast<const std::bad_alloc*>(e);
      Fail(seq, folder / name, memory ? "not enough memory" : !e ? "unknown error" : e->what());
    } catch (...) {
    }
  }

  // One item of a folder; whatever goes wrong with it, the walk goes on with the next.
  void Guarded(const FolderRef& from, const fs::path& srcDir, const Entry& e, const FolderRef& to) {
    const uint64_t seq = seq_;  // the number CopyEntry gives the item
    try {
      CopyEntry(from, srcDir, e, to);
    } catch (const std::exception& x) {
      Lost(seq, srcDir, e.name, &x);
    } catch (...) {
      Lost(seq, srcDir, e.name, nullptr);
    }
  }

  void CopyEntry(const FolderRef& from, const fs::path& srcDir, const Entry& e,
                 const FolderRef& to) {
    const uint64_t seq = Next();
    const fs::path src = srcDir / e.name;
    unsigned char type = e.type;
    if (type != DT_DIR && type != DT_REG) {
      // A link is followed to what it stands for; other kinds need a look at the item.
      struct stat st {};
      if (sys::fstatat(from->src.get(), e.name.c_str(), &st, 0) != 0) {
        const int err = errno;
        struct stat lst {};
        const bool link =
            sys::fstatat(from->src.get(), e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(lst.st_mode);
        Fail(seq, src,
             link && (err == ENOENT || err == ENOTDIR) ? "broken link"
             : link && err == ELOOP                    ? "link loop"
                                                       : Reason(err));
        return;
      }
      if (S_ISDIR(st.st_mode))
        type = DT_DIR;
      else if (S_ISREG(st.st_mode))
        type = DT_REG;
      else {
        Fail(seq, src, "not a file or folder");
        return;
      }
    }
    if (type == DT_DIR) {
      CopyFolder(from, src, e.name, to, seq);
      return;
    }
    std::optional<RewriteAs> rewrite;
    fs::path dst;
    if (fileOptions_.env && to->listed) {
      const FileKind kind = AheadKind(e.name);
      if (kind != FileKind::Other) {
        rewrite = RewriteAs{kind, kind == FileKind::Html && mFile::isPHPName(e.name)};
        dst = to->dstPath / e.name;
      }
    }
    if (workers_.empty()) {
      Show(from->text);
      CopyFile({from, to, e.name, src, seq, rewrite, std::move(dst)});
    } else {
      Submit({from, to, e.name, src, seq, rewrite, std::move(dst)});
    }
    Report();
  }

  void CopyFolder(const FolderRef& from, const fs::path& src, const std::string& name,
                  const FolderRef& to, uint64_t seq) {
    auto folder = std::make_shared<OpenFolder>();
    folder->src.reset(
        sys::openat(from->src.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->src.ok() || sys::fstat(folder->src.get(), &folder->st) != 0) {
      Fail(seq, src, Reason(errno));
      return;
    }
    const DirId id = IdOf(folder->st);
    // The copy itself, when the destination lies inside the site: never copied into itself.
    if (id == copyRoot_) return;
    if (std::find(stack_.begin(), stack_.end(), id) != stack_.end()) {
      Fail(seq, src, "link loop");
      return;
    }
    folder->dstPath = to->dstPath / name;
    folder->listed = to->listed && !name.empty() && name[0] != '_';
    if (sys::mkdirat(to->dst.get(), name.c_str(), 0700) != 0) {
      Fail(seq, src, Reason(errno));
      return;
    }
    folder->dst.reset(
        sys::openat(to->dst.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->dst.ok()) {
      Fail(seq, src, Reason(errno));
      return;
    }
    folder->text = FolderText(platform_.DisplayName(src));
    Enter(*folder);
    Report();

    std::vector<Entry> entries;
    int err = 0;
    if (!posixfs::ListFolder(folder->src.get(), entries, err)) Fail(Next(), src, Reason(err));
    stack_.push_back(id);
    for (const Entry& e : entries) {
      if (Cancelled()) break;
      Guarded(folder, src, e, folder);
    }
    stack_.pop_back();
  }

  // Copies one file and counts it. A file abandoned for a cancel is no failure. Any exception
  // makes the file a failure of its own; the copy goes on.
  void CopyFile(const FileJob& job) {
    try {
      CopyFileOrThrow(job);
    } catch (const std::exception& e) {
      Lost(job.seq, job.src.parent_path(), job.name, &e);
    } catch (...) {
      Lost(job.seq, job.src.parent_path(), job.name, nullptr);
    }
  }

  void CopyFileOrThrow(const FileJob& job) {
    FileCopyOutcome o = CopyOneFile(job.from->src.get(), job.name, job.to->dst.get(), job.src,
                                    job.seq, job.rewrite ? &*job.rewrite : nullptr, fileOptions_);
    switch (o.status) {
      case FileCopyOutcome::Status::Copied:
        if (o.ahead) {
          try {
            std::lock_guard lock(aheadMutex_);
            ahead_.emplace(job.dst.native(), std::move(*o.ahead));
          } catch (...) {
            // A rewritten file the run would not know of would be rewritten twice.
            sys::unlinkat(job.to->dst.get(), job.name.c_str(), 0);
            throw;
          }
        }
        files_.fetch_add(1);
        bytes_.fetch_add(o.bytes);
        break;
      case FileCopyOutcome::Status::Failed: Fail(job.seq, job.src, std::move(o.reason)); break;
      case FileCopyOutcome::Status::Cancelled:
        sawCancel_.store(true, std::memory_order_relaxed);
        break;
    }
  }

  // Queues a file for the copying threads; waits while enough are queued, so that only a
  // bounded number of folders stay open. Each side wakes the other only when it is known to
  // be waiting: most files then cost no wake-up at all.
  void Submit(FileJob job) {
    std::unique_lock lock(mutex_);
    if (queue_.size() >= kQueueLimit) {
      ++fullWaits_;
      while (!room_.wait_for(lock, kReportEvery, [&] { return queue_.size() < kQueueLimit / 2; })) {
        lock.unlock();
        Report();
        lock.lock();
      }
      --fullWaits_;
    }
    queue_.push_back(std::move(job));
    const bool wake = idle_ > 0;
    lock.unlock();
    if (wake) wake_.notify_one();
  }

  void Work() {
    for (;;) {
      FileJob job;
      bool drop;
      {
        std::unique_lock lock(mutex_);
        while (!stop_ && queue_.empty()) {
          ++idle_;
          wake_.wait(lock);
          --idle_;
        }
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        // A file whose turn comes after a cancel is not copied at all.
        drop = Cancelled();
        if (!drop) Show(job.from->text);
        if (fullWaits_ > 0 && queue_.size() < kQueueLimit / 2) room_.notify_one();
      }
      if (!drop) CopyFile(job);
      job = FileJob{};  // lets go of the folders before counting the job as done
      bool last;
      {
        std::lock_guard lock(mutex_);
        --busy_;
        last = finishing_ && busy_ == 0 && queue_.empty();
      }
      if (last) done_.notify_all();
    }
  }

  const SiteCopyRequest& request_;
  SiteCopyResult& result_;
  const platform::Platform& platform_;
  const DirId copyRoot_;
  FileCopyOptions fileOptions_;  // with an environment: rewriting while copying
  std::vector<DirId> stack_;     // the source folders on the path being walked
  uint64_t seq_ = 0;             // walk order of every item, so failures come out in that order
  CopyProgress progress_;
  uint64_t reportedVersion_ = 0;
  std::atomic<uint64_t> files_{0}, bytes_{0};
  std::atomic<bool> sawCancel_{false};

  std::mutex failMutex_;
  std::vector<std::pair<uint64_t, CopyFailure>> failures_;

  std::mutex aheadMutex_;
  std::unordered_map<std::string, AheadFile> ahead_;

  std::mutex mutex_;
  std::condition_variable wake_, room_, done_;
  std::deque<FileJob> queue_;
  size_t busy_ = 0;
  size_t idle_ = 0;       // workers waiting for a file
  size_t fullWaits_ = 0;  // the walk waits for room in the queue
  bool finishing_ = false;
  bool stop_ = false;
  Text current_;                          // under mutex_ with copy threads
  std::atomic<uint64_t> textVersion_{0};  // advanced with each change of current_
  std::vector<std::thread> workers_;
};

// Whether the open folder `dirFd` is the folder `folder` or lies anywhere below it, found by
// walking up through ".." (so links and odd spellings of either path do not matter). Nothing
// when a step of the walk fails.
std::optional<bool> LiesInside(int dirFd, const fs::path& folder) {
  struct stat target {};
  if (sys::stat(folder.c_str(), &target) != 0) return std::nullopt;
  Fd up;
  int cur = dirFd;
  for (;;) {
    struct stat st {};
    if (sys::fstat(cur, &st) != 0) return std::nullopt;
    if (IdOf(st) == IdOf(target)) return true;
    Fd parent(sys::openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat pst {};
    if (!parent.ok() || sys::fstat(parent.get(), &pst) != 0) return std::nullopt;
    if (IdOf(pst) == IdOf(st)) return false;  // the root
    up.reset(parent.release());
    cur = up.get();
  }
}

bool IsAtOrBelow(const fs::path& item, const fs::path& folder) {
  auto i = item.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;
    if (i == item.end() || *i != *f) return false;
  }
  return true;
}

}  // namespace

bool IsFilteredName(const std::string& name) {
  return (!name.empty() && name[0] == '_') || txt::Contains(name, " copy");
}

std::string CompressedName(const std::string& displayName) { return displayName + " Compressed"; }

SiteCopyResult CopySite(const SiteCopyRequest& request, platform::Platform& platform) {
  SiteCopyResult result;
  const fs::path site = Normal(request.site);
  result.site = site;
  const fs::path parent = Normal(request.destinationParent.empty() ? platform.DesktopFolder()
                                                                   : request.destinationParent);

  Fd siteFd(::open(site.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat siteStat {};
  if (!siteFd.ok() || ::fstat(siteFd.get(), &siteStat) != 0) {
    const int err = errno;
    if (err == ENOTDIR)
      result.error = "Error!\rThe site is not a folder.";
    else if (err == ENOENT)
      result.error = "Error!\rThe site folder does not exist.";
    else
      result.error = "Error!\rThe site folder cannot be read (" + Reason(err) + ").";
    result.refused = true;
    return result;
  }
  const std::string name = platform.DisplayName(site);
  if (name.empty()) {
    result.error = "Error!\rThe site folder has no name to give its copy.";
    result.refused = true;
    return result;
  }
  struct stat parentStat {};
  if (::stat(parent.c_str(), &parentStat) != 0 || !S_ISDIR(parentStat.st_mode)) {
    result.error = "Error!\rThe folder for the compressed copy does not exist.";
    result.refused = true;
    return result;
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    result.error = "Error!\rThe folder for the compressed copy is not writable.";
    result.refused = true;
    return result;
  }

  const fs::path copy = parent / CompressedName(name);
  // A name the file system cannot hold is found out before an earlier copy goes to the Trash.
  const long nameMax = ::pathconf(parent.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && copy.filename().native().size() > static_cast<size_t>(nameMax)) {
    result.error = "Error!\rThe name of the compressed copy, \"" + copy.filename().string() +
                   "\", is " + std::to_string(copy.filename().native().size()) +
                   " bytes long; the file system there allows at most " + std::to_string(nameMax) +
                   ".";
    result.refused = true;
    return result;
  }
  if (Exists(copy)) {
    const std::optional<bool> inside = LiesInside(siteFd.get(), copy);
    if (inside ? *inside : IsAtOrBelow(site, copy)) {
      result.error = "Error!\rThe site folder lies inside its earlier compressed copy.";
      result.refused = true;
      return result;
    }
    const platform::TrashResult trashed = platform.MoveToTrash(copy);
    if (!trashed.ok) {
      result.error = "Error!\rThe earlier copy \"" + copy.filename().string() +
                     "\" could not be moved to the Trash (" + trashed.reason +
                     "), so nothing was compressed.";
      return result;
    }
    result.trashed = trashed.trashedAs;
  }
  // Never merged into something that stands at the copy's place: made anew or not at all.
  if (sys::mkdir(copy.c_str(), 0777) != 0) {
    result.error = "Error!\rThe compressed copy \"" + copy.filename().string() +
                   "\" could not be made (" + Reason(errno) + ").";
    return result;
  }
  Fd copyFd(sys::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat copyStat {};
  if (!copyFd.ok() || sys::fstat(copyFd.get(), &copyStat) != 0) {
    result.error =
        "Error!\rThe compressed copy \"" + copy.filename().string() + "\" could not be opened.";
    return result;
  }
  result.copy = copy;

  auto from = std::make_shared<OpenFolder>();
  from->src.reset(siteFd.release());
  from->st = siteStat;
  from->text = FolderText(name);
  auto to = std::make_shared<OpenFolder>();
  to->dst.reset(copyFd.release());
  to->keepDates = false;
  to->dstPath = copy;
  std::optional<OptimizeEnv> env;
  if (request.rewrite) {
    RunSettings settings = *request.rewrite;
    settings.originalFolder = site;
    env = RunEnvironment(settings, platform.Now());
    result.ahead.env = *env;
  }
  Copier copier(request, result, platform, to->dst.get(), IdOf(copyStat), env ? &*env : nullptr);
  copier.CopyTop(std::move(from), site, std::move(to));
  copier.Finish();
  if (result.cancelled) {
    if (request.leaveRewritten && request.leaveRewritten->load(std::memory_order_acquire))
      result.ahead.files.clear();
    else
      copier.PutBackRewritten();
  }
  return result;
}

}  // namespace trimora
