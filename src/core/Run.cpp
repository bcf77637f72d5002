#include "core/Run.h"

#include "core/FileCopy.h"
#include "core/Platform.h"
#include "core/PosixFiles.h"
#include "core/SiteFiles.h"
#include "core/Sys.h"
#include "core/mError.h"
#include "core/mFile.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace trimora {
namespace {

// What reading and optimising one file gave: its new bytes written to a temporary file
// beside it (with the old file's permissions and dates), not yet put in its place.
// Making one needs no memory beyond its own, so that running out of memory can still be told.
struct Prepared {
  enum class Status {
    Skip,
    Ok,
    ReadFailed,
    Error,
    NoMemory,
    TooBig,
    LeftAsItWas
  } status = Status::Skip;
  mFile::StagedWrite staged;
  bool inPlace = false;  // Ok: the new bytes are already in the file (rewritten ahead)
  int64_t before = 0;
  int64_t after = 0;
  std::vector<SyntaxCheck::Unbalanced> unbalanced;
  std::string errType, errMessage;  // LeftAsItWas: the reason in errMessage
  std::vector<std::string> errStack;
};

void NoteError(Prepared& p, const char* type, const char* message) {
  p.staged.Discard();
  try {
    p.errType = type;
    p.errMessage = message;
    p.errStack = mError::CurrentStack();
    p.status = Prepared::Status::Error;
  } catch (...) {
    p.status = Prepared::Status::NoMemory;
  }
}

// Which files are rewritten, and how. Asks the platform, so it runs on the calling thread.
struct Selection {
  bool skip = true;
  FileKind kind = FileKind::Other;
  bool php = false;            // an HTML-kind file whose display name ends like a PHP file
  uint64_t size = 0;           // the file's size when looked at
  bool putBackFailed = false;  // rewritten ahead the wrong way and could not be put back: gone
  std::string error;           // a failure while deciding
  std::string errType;
  std::optional<AheadFile> ahead;  // already rewritten the way this selection would
};

// Gives a file rewritten ahead its source's bytes back. One that cannot be put back is taken
// away rather than rewritten a second time. False then.
bool PutBackOrRemove(const fs::path& file, const AheadFile& a) {
  if (RestoreAheadFile(file, a)) return true;
  posixfs::PathAt at;
  if (at.Resolve(file) == 0) sys::unlinkat(at.dir(), at.name(), 0);
  return false;
}

// Looks at one file and, when it was rewritten ahead, takes the outcome over if it was
// rewritten the same way; else the file gets its source's bytes back and is rewritten anew.
Selection Select(const fs::path& file, const platform::Platform& platform, RewrittenAhead* ahead) {
  Selection sel;
  std::optional<AheadFile> done;
  if (ahead && !ahead->files.empty()) {
    if (auto node = ahead->files.extract(file.native())) done = std::move(node.mapped());
  }
  try {
    // Once the file is known to exist, its kind and the PHP judgement follow from names. One
    // rewritten ahead that has gone since gets the same row as any other gone file.
    struct stat st {};
    posixfs::PathAt at;
    if (file.empty() || at.Resolve(file) != 0 || sys::fstatat(at.dir(), at.name(), &st, 0) != 0)
      return sel;
    sel.size = static_cast<uint64_t>(st.st_size);
    sel.kind = mFile::KindOfName(file.filename().native());
    const bool rewritten = sel.kind != FileKind::Other;
    sel.php =
        rewritten && sel.kind == FileKind::Html && mFile::isPHPName(platform.DisplayName(file));
    if (done && rewritten && done->kind == sel.kind && done->php == sel.php) {
      sel.skip = false;
      sel.ahead = std::move(done);
      return sel;
    }
    sel.skip = !rewritten;
    if (done && !PutBackOrRemove(file, *done)) {
      sel.skip = false;
      sel.putBackFailed = true;
    }
  } catch (const std::exception& e) {
    sel.skip = false;
    try {
      if (done && !PutBackOrRemove(file, *done)) sel.putBackFailed = true;
      sel.errType = mError::TypeName(e);
      sel.error = e.what();
    } catch (...) {
      sel.errType = "std::bad_alloc";
    }
  } catch (...) {
    sel.skip = false;
    if (done && !PutBackOrRemove(file, *done)) sel.putBackFailed = true;
    sel.errType = "unknown exception";
  }
  return sel;
}

// The outcome of a file rewritten ahead, as if it had been prepared now.
Prepared FromAhead(AheadFile a) {
  Prepared p;
  p.before = a.before;
  p.after = a.after;
  p.unbalanced = std::move(a.unbalanced);
  switch (a.status) {
    case AheadFile::Status::Ok:
      p.status = Prepared::Status::Ok;
      p.inPlace = true;
      break;
    case AheadFile::Status::WriteFailed:
      p.status = Prepared::Status::Ok;  // nothing staged: the commit reports the failed write
      break;
    case AheadFile::Status::LeftAsItWas:
      p.status = Prepared::Status::LeftAsItWas;
      p.errMessage = std::move(a.errMessage);
      break;
    case AheadFile::Status::Error:
      p.status = Prepared::Status::Error;
      p.errType = std::move(a.errType);
      p.errMessage = std::move(a.errMessage);
      p.errStack = std::move(a.errStack);
      break;
  }
  return p;
}

// Reading, the per-file sequence and writing the new bytes beside the file. Changes nothing
// that is seen under the file's own name and touches nothing of the platform, so it may run on
// any thread; putting the new file in place is left to the commit.
Prepared Prepare(const fs::path& file, Selection& sel, const OptimizeEnv& env) {
  Prepared p;
  if (sel.skip) return p;
  if (sel.ahead) return FromAhead(std::move(*sel.ahead));
  if (sel.putBackFailed) {
    p.status = Prepared::Status::Ok;  // nothing staged: the commit reports the failed write
    return p;
  }
  if (!sel.errType.empty()) {
    NoteError(p, sel.errType.c_str(), sel.error.c_str());
    return p;
  }
  if (sel.size > kRewriteLimit) {
    p.status = Prepared::Status::TooBig;
    return p;
  }
  try {
    mFile::FileDates dates;
    int mode = -1;
    auto raw = mFile::ReadFileBytes(file, &dates, &mode);
    if (!raw) {
      p.status = Prepared::Status::ReadFailed;
      return p;
    }
    p.before = static_cast<int64_t>(raw->size());
    Optimized out = OptimizeText(std::move(*raw), sel.kind, sel.php, env);
    if (!out.leftAsItWas.empty()) {
      // Nothing is written: the file keeps its bytes.
      p.status = Prepared::Status::LeftAsItWas;
      p.errMessage = std::move(out.leftAsItWas);
      return p;
    }
    p.after = static_cast<int64_t>(out.text.size());
    p.unbalanced = std::move(out.unbalanced);
    p.staged = mFile::StagedWrite::Stage(file, out.text, mode, &dates);
    p.status = Prepared::Status::Ok;
  } catch (const std::bad_alloc&) {
    p.staged.Discard();
    p.status = Prepared::Status::NoMemory;
  } catch (const std::exception& e) {
    std::string type;
    try {
      type = mError::TypeName(e);
    } catch (...) {
    }
    NoteError(p, type.c_str(), e.what());
  } catch (...) {
    NoteError(p, "unknown exception", "");
  }
  return p;
}

class Committer {
 public:
  Committer(const std::vector<fs::path>& files, const RunSettings& settings,
            platform::Platform& platform, const RowCallback& onRow, RunReport& report)
      : files_(files), settings_(settings), platform_(platform), onRow_(onRow), report_(report) {}

  // Writing, dates, findings and the row of file `index`, strictly in list order.
  void Commit(size_t index, Prepared p) {
    if (p.status == Prepared::Status::Skip) return;
    const fs::path& file = files_[index];
    ResultRow row;
    try {
      row.file = file;
      row.path = mFile::GetExtraServerPathStr(settings_.optimizedFolder, file);
      switch (p.status) {
        case Prepared::Status::ReadFailed: Fail(row, "read failed"); break;
        case Prepared::Status::TooBig: Fail(row, kTooBigToRewrite); break;
        case Prepared::Status::NoMemory:
          p.staged.Discard();
          Fail(row, kNotEnoughMemory);
          mError::ReportException(platform_, "std::bad_alloc", "not enough memory", {});
          break;
        case Prepared::Status::Error:
          mError::ReportException(platform_, p.errType, p.errMessage, p.errStack);
          Fail(row, "error: " + (p.errMessage.empty() ? p.errType : p.errMessage));
          break;
        case Prepared::Status::LeftAsItWas:
          Fail(row, "error: " + p.errMessage + ", left as it was");
          break;
        case Prepared::Status::Ok:
        case Prepared::Status::Skip: Write(row, p); break;
      }
    } catch (const std::bad_alloc& e) {
      p.staged.Discard();
      Fail(row, kNotEnoughMemory);
      mError::ReportException(platform_, e);
    } catch (const std::exception& e) {
      p.staged.Discard();
      mError::ReportException(platform_, e);
      Fail(row, std::string("error: ") + e.what());
    }
    if (row.ok) report_.total += row.removed;
    report_.rows.push_back(row);
    if (onRow_) onRow_(report_.rows.back(), index, files_.size());
  }

 private:
  static void Fail(ResultRow& row, std::string text) {
    row.ok = false;
    row.removed = 0;
    row.bytes = std::move(text);
  }

  void Write(ResultRow& row, Prepared& p) {
    for (const auto& u : p.unbalanced)
      report_.findings.push_back({SyntaxCheck::FindingMessage(row.path, u), row.file});
    if (!p.inPlace && (!p.staged.staged() || !p.staged.Commit(settings_.support))) {
      Fail(row, "write failed");
      return;
    }
    row.removed = p.before - p.after;
    row.bytes = std::to_string(row.removed) + " bytes";
  }

  const std::vector<fs::path>& files_;
  const RunSettings& settings_;
  platform::Platform& platform_;
  const RowCallback& onRow_;
  RunReport& report_;
};

// Prepares files on worker threads, never more than `window` ahead of the file being
// committed, so that few new files wait beside their targets at once. The committing thread
// prepares files itself rather than wait idle. Each side wakes the other only when it is known
// to be waiting. The workers never call the platform: the committing thread looks at each file
// (Select) just before the window reaches it.
class PreparePool {
 public:
  PreparePool(const std::vector<fs::path>& files, const platform::Platform& platform,
              RewrittenAhead* ahead, const OptimizeEnv& env, size_t threads, size_t window)
      : files_(files),
        platform_(platform),
        ahead_(ahead),
        selections_(files.size()),
        env_(env),
        window_(window),
        slots_(files.size()),
        lost_(files.size(), 0) {
    // A thread the system refuses leaves fewer to share the work; the committing thread
    // prepares files itself too.
    try {
      for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
    }
  }

  ~PreparePool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    workCv_.notify_all();
    for (auto& w : workers_) w.join();
  }

  // Waits for file `index` and lets the workers move on past it.
  Prepared Take(size_t index) {
    SelectUpTo(std::min(files_.size(), index + 1 + window_), index);
    std::unique_lock lock(mutex_);
    while (!slots_[index] && !lost_[index]) {
      if (next_ < limit_) {
        const size_t i = next_++;
        lock.unlock();
        auto p = PrepareSlot(i);
        lock.lock();
        Store(i, std::move(p));
        continue;
      }
      waitingFor_ = index;
      doneCv_.wait(lock);
    }
    waitingFor_ = kNone;
    Prepared p;
    if (slots_[index])
      p = std::move(*slots_[index]);
    else
      p.status = Prepared::Status::NoMemory;
    slots_[index].reset();
    const size_t oldLimit = limit_;
    taken_ = index + 1;
    limit_ = std::min(selected_, taken_ + window_);
    const bool wake = idle_ > 0 && limit_ > oldLimit;
    lock.unlock();
    if (wake) workCv_.notify_one();
    return p;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // File `i` prepared, or null when not even its outcome found memory.
  std::unique_ptr<Prepared> PrepareSlot(size_t i) {
    try {
      return std::make_unique<Prepared>(Prepare(files_[i], selections_[i], env_));
    } catch (...) {
      return nullptr;
    }
  }

  // Under the lock.
  void Store(size_t i, std::unique_ptr<Prepared> p) {
    if (p)
      slots_[i] = std::move(p);
    else
      lost_[i] = 1;
  }

  // Selects the files up to `end` and opens them to the workers, a few at a time so that they
  // can start early. Only this thread writes `selected_` and the selections at and past it; a
  // worker reads a selection below `limit_` only, published under the lock.
  void SelectUpTo(size_t end, size_t index) {
    while (selected_ < end) {
      const size_t from = selected_, to = std::min(end, from + 8);
      for (size_t i = from; i < to; ++i) selections_[i] = Select(files_[i], platform_, ahead_);
      bool wake;
      {
        std::lock_guard lock(mutex_);
        selected_ = to;
        const size_t oldLimit = limit_;
        limit_ = std::min(selected_, std::max(taken_, index) + window_);
        wake = idle_ > 0 && limit_ > oldLimit;
      }
      if (wake) workCv_.notify_one();
    }
  }

  void Work() {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex_);
        while (!stop_ && next_ >= limit_ && next_ < files_.size()) {
          ++idle_;
          workCv_.wait(lock);
          --idle_;
        }
        if (stop_ || next_ >= files_.size()) return;
        index = next_++;
        // More work left in the window: let another idle worker take it.
        if (next_ < limit_ && idle_ > 0) workCv_.notify_one();
      }
      auto p = PrepareSlot(index);
      bool wake;
      {
        std::lock_guard lock(mutex_);
        Store(index, std::move(p));
        wake = waitingFor_ == index;
      }
      if (wake) doneCv_.notify_one();
    }
  }

  const std::vector<fs::path>& files_;
  const platform::Platform& platform_;
  RewrittenAhead* const ahead_;
  std::vector<Selection> selections_;
  const OptimizeEnv& env_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable workCv_;  // workers wait here for room in the window
  std::condition_variable doneCv_;  // the committing thread waits here for its file
  std::vector<std::unique_ptr<Prepared>> slots_;
  std::vector<uint8_t> lost_;  // 1: the file's outcome found no memory (not enough memory)
  size_t next_ = 0;            // the next file to prepare
  size_t limit_ = 0;           // files below this index only
  size_t selected_ = 0;        // files below this index have been looked at
  size_t taken_ = 0;           // files below this index have been handed to the commit
  size_t idle_ = 0;            // workers waiting for room
  size_t waitingFor_ = kNone;  // the file the committing thread waits for
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

OptimizeEnv RunEnvironment(const RunSettings& settings, const QDateTime& now) {
  OptimizeEnv env;
  env.opts = settings.opts;
  env.dicts = settings.dicts;
  // The tag check's tables, built once for every file and thread of this compression.
  if (env.dicts) env.checker = std::make_shared<const SyntaxCheck::Checker>(*env.dicts);
  env.now = now;
  env.vars = mVarialbles::isBrixelVariables(settings.originalFolder, settings.originalFolder);
  return env;
}

bool RestoreAheadFile(const fs::path& file, const AheadFile& ahead) {
  // The copy's file has the name of the site's file it came from.
  posixfs::Fd from(posixfs::OpenFolder(ahead.source.parent_path()));
  posixfs::Fd to(posixfs::OpenFolder(file.parent_path(), O_NOFOLLOW));
  if (!from.ok() || !to.ok()) return false;
  FileCopyOptions putBack;
  putBack.replace = true;
  return CopyOneFile(from.get(), file.filename().native(), to.get(), ahead.source, 0, nullptr,
                     putBack)
             .status == FileCopyOutcome::Status::Copied;
}

RunReport Run(const std::vector<fs::path>& files, const RunSettings& settings,
              platform::Platform& platform, const RowCallback& onRow) {
  RunReport report;
  RewrittenAhead* ahead = settings.ahead;
  const OptimizeEnv env =
      RunEnvironment(settings, ahead && ahead->env.now.isValid() ? ahead->env.now : platform.Now());
  if (ahead && !ahead->files.empty()) {
    const OptimizeEnv& was = ahead->env;
    if (!(was.opts == env.opts) || was.dicts != env.dicts || was.vars.text != env.vars.text ||
        was.vars.isBrixelProject != env.vars.isBrixelProject) {
      for (const auto& [file, a] : ahead->files) PutBackOrRemove(file, a);
      ahead->files.clear();
    }
  }

  Committer committer(files, settings, platform, onRow, report);
  // Files rewritten ahead need no more than a look each: threads only pay for the others.
  size_t threads = std::min(files.size(), static_cast<size_t>(std::max(1, settings.jobs)));
  if (ahead && !ahead->files.empty()) {
    size_t toPrepare = 0;
    for (const fs::path& f : files) toPrepare += ahead->files.count(f.native()) ? 0 : 1;
    if (toPrepare < 16) threads = 1;
  }
  auto cancelled = [&] {
    if (settings.cancel && settings.cancel->load(std::memory_order_acquire))
      report.cancelled = true;
    return report.cancelled;
  };
  if (threads <= 1) {
    for (size_t i = 0; i < files.size() && !cancelled(); ++i) {
      Selection sel = Select(files[i], platform, ahead);
      committer.Commit(i, Prepare(files[i], sel, env));
    }
  } else {
    // A prepared file holds little memory (its new bytes wait on disk), so the workers may run
    // well ahead of the commits and seldom have to be woken.
    PreparePool pool(files, platform, ahead, env, threads, 32 * threads);
    for (size_t i = 0; i < files.size() && !cancelled(); ++i) committer.Commit(i, pool.Take(i));
  }
  // A file rewritten ahead that the run was not given stays as the site has it. After a cancel
  // they are left as they are: each is whole, and putting them back could take long.
  if (ahead && report.cancelled) ahead->files.clear();
  if (ahead) {
    for (const auto& [file, a] : ahead->files) RestoreAheadFile(file, a);
    ahead->files.clear();
  }

  report.totalBytes = std::to_string(report.total) + " bytes";
  if (settings.support) {
    settings.support->CleanUpTMP();
    settings.support->SetTmpFileNumber(1);
  }
  return report;
}

RunReport RunCollected(const std::vector<fs::path>& files, const RunSettings& settings,
                       platform::Platform& platform, const RowCallback& onRow) {
  // Rows arrive in list order; an index the run passed over is a file that vanished (every
  // collected file is of a kind the run rewrites). Its row goes in at its place.
  std::vector<ResultRow> rows;
  size_t next = 0;
  auto vanishedUpTo = [&](size_t end) {
    for (; next < end; ++next) {
      ResultRow row;
      row.file = files[next];
      row.path = mFile::GetExtraServerPathStr(settings.optimizedFolder, files[next]);
      row.ok = false;
      row.bytes = "read failed";
      rows.push_back(row);
      if (onRow) onRow(rows.back(), next, files.size());
    }
  };
  RunReport report =
      Run(files, settings, platform, [&](const ResultRow& row, size_t index, size_t count) {
        vanishedUpTo(index);
        rows.push_back(row);
        next = index + 1;
        if (onRow) onRow(row, index, count);
      });
  // After a cancel the files the run did not reach are not listed.
  if (!report.cancelled) vanishedUpTo(files.size());
  report.rows = std::move(rows);
  return report;
}

}  // namespace trimora
