/*
 * Runs one compression. Compress turns away a site in the Trash and takes the lock for the
 * destination copy. It then copies the site while rewriting files ahead, lists the copy's files
 * and runs over them, handing rows out in batches through RowBatcher. Run wraps Compress so that
 * every exception becomes the outcome's error, and it calls ended afterwards. Start runs Run on
 * thread_, and the destructor cancels and joins that thread. The copy and the run watch cancel_
 * and abandon_ through pointers. CompressionMailbox stores the events under one mutex until a
 * poller drains them with Take.
 */
#include "core/CompressionJob.h"

#include "core/CopyLock.h"
#include "core/Platform.h"
#include "core/PosixFiles.h"
#include "core/mError.h"
#include "core/mFile.h"
#include "core/mPrefs.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <thread>
#include <utility>

namespace trimora {
namespace {

using Clock = std::chrono::steady_clock;

// Hands rows over in batches: a window then inserts many rows at once, and a terminal's
// progress line is redrawn a few times a second instead of once per file.
class RowBatcher {
 public:
  // Holds a reference, so the events must outlive the batcher; in Compress both live through the
  // whole run.
  explicit RowBatcher(const CompressionEvents& events) : events_(events) {}

  // done_ and count_ are kept even without a rows callback. A batch goes out at 512 rows or after
  // 30 ms: 600 rows arriving within 10 ms flush once at 512, and the last 88 rows go in the final
  // Flush.
  void Add(const ResultRow& row, size_t count) {
    count_ = count;
    ++done_;
    if (!events_.rows) return;
    batch_.push_back(row);
    const auto now = Clock::now();
    if (batch_.size() >= CompressionJob::kBatchRows ||
        now - last_ >= std::chrono::milliseconds(CompressionJob::kBatchMs))
      Flush(now);
  }

  // last_ is reset even when nothing is sent, so the 30 ms window starts again. The swap empties
  // batch_ without copying rows.
  void Flush(Clock::time_point now = Clock::now()) {
    last_ = now;
    if (batch_.empty() || !events_.rows) return;
    std::vector<ResultRow> rows;
    rows.swap(batch_);
    events_.rows(std::move(rows), done_, count_);
  }

 private:
  const CompressionEvents& events_;
  std::vector<ResultRow> batch_;
  size_t done_ = 0, count_ = 0;
  Clock::time_point last_ = Clock::now();
};

// hardware_concurrency may return 0 when the count is unknown; the max keeps at least one job.
int Processors() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace

size_t CompressionOutcome::FailedRows() const {
  size_t n = 0;
  for (const ResultRow& r : report.rows) n += r.ok ? 0 : 1;
  return n;
}

CompressionJob::CompressionJob(CompressionRequest request, platform::Platform& platform)
    : request_(std::move(request)), platform_(platform) {}

// Only a thread from Start that has not been joined is cancelled here. A job driven by Run, or one
// already waited for, has nothing to join.
CompressionJob::~CompressionJob() {
  if (thread_.joinable()) {
    Cancel();
    thread_.join();
  }
}

void CompressionJob::Start(CompressionEvents events) {
  // The events are moved into the thread so they live as long as it does. Run's return value is
  // dropped, so a started job reports only through ended.
  thread_ = std::thread([this, events = std::move(events)] { Run(events); });
}

void CompressionJob::Wait() {
  if (thread_.joinable()) thread_.join();
}

// bad_alloc is caught before std::exception, which it derives from, so it gets a fixed message.
CompressionOutcome CompressionJob::Run(const CompressionEvents& events) {
  CompressionOutcome outcome;
  try {
    outcome = Compress(events);
  } catch (const std::bad_alloc& e) {
    mError::ReportException(platform_, e);
    outcome.error = "Error!\rThe compression stopped: not enough memory.";
  } catch (const std::exception& e) {
    mError::ReportException(platform_, e);
    outcome.error = std::string("Error!\rThe compression stopped: ") + e.what();
  } catch (...) {
    mError::ReportUnknownException(platform_);
    outcome.error = "Error!\rThe compression stopped: unknown error.";
  }
  // ended runs even after an exception. Anything it throws is logged here, because an exception
  // leaving a std::thread's function would end the process.
  if (events.ended) {
    try {
      events.ended(outcome);
    } catch (...) {
      mError::ReportUnknownException(platform_);
    }
  }
  return outcome;
}

std::optional<std::string> CompressionJob::Refusal() const {
  std::string told;
  if (mFile::isInTrash(request_.site, platform_, [&](const std::string& m) { told = m; }))
    return told;
  return std::nullopt;
}

CompressionOutcome CompressionJob::Compress(const CompressionEvents& events) {
  CompressionOutcome outcome;
  if (std::optional<std::string> refusal = Refusal()) {
    outcome.error = std::move(*refusal);
    outcome.refused = true;
    return outcome;
  }

  // Held until the run has ended: nobody else trashes, copies into or rewrites this copy
  // meanwhile. Where no lock file can be made the compression goes on without one.
  CopyLock lock;
  // The lock is named after the destination: the Desktop when destinationParent is empty, plus
  // CompressedName(name). With no display name, no lock is taken.
  const fs::path site = posixfs::Normal(request_.site);
  const std::string name = platform_.DisplayName(site);
  if (!name.empty()) {
    const fs::path copy =
        posixfs::Normal(request_.destinationParent.empty() ? platform_.DesktopFolder()
                                                           : request_.destinationParent) /
        CompressedName(name);
    // Only Busy refuses; Unavailable goes on without a lock.
    if (lock.Take(platform_.RuntimeFolder(), copy) == CopyLock::Outcome::Busy) {
      outcome.error = "Error!\r" + CopyBusySentence(copy);
      outcome.refused = true;
      return outcome;
    }
  }

  RunSettings settings;
  settings.opts = request_.opts;
  settings.dicts = request_.dicts;
  // A jobs value of 0 or less means one per processor.
  settings.jobs = request_.jobs > 0 ? request_.jobs : Processors();
  settings.support = request_.support;
  settings.cancel = &cancel_;

  SiteCopyRequest copyRequest;
  copyRequest.site = request_.site;
  copyRequest.destinationParent = request_.destinationParent;
  copyRequest.cancel = &cancel_;
  copyRequest.leaveRewritten = &abandon_;
  copyRequest.threads = request_.copyThreads;
  // The copy rewrites files with these settings as it goes; settings stays alive until the run has
  // ended.
  copyRequest.rewrite = &settings;
  if (events.copying) copyRequest.progress = events.copying;
  SiteCopyResult copied = CopySite(copyRequest, platform_);

  outcome.site = copied.site;
  outcome.copy = copied.copy;
  outcome.trashed = copied.trashed;
  outcome.copiedFiles = copied.files;
  outcome.copiedBytes = copied.bytes;
  // Items under the site are shown relative to it. When GetExtraServerPathStr gives nothing, the
  // item's full path is used.
  for (const CopyFailure& f : copied.failures) {
    const std::string where = mFile::GetExtraServerPathStr(copied.site, f.item);
    outcome.notCopied.push_back({where.empty() ? f.item.string() : where, f.reason});
  }
  // A failed copy returns without the copied event and without rows.
  if (!copied.ok()) {
    outcome.error = copied.error;
    outcome.refused = copied.refused;
    return outcome;
  }
  // cancel_ is checked as well, since Cancel may arrive after the copy has finished.
  if (copied.cancelled || Cancelled()) {
    // The partial copy stays as a plain copy; nothing is rewritten or listed.
    outcome.cancelled = true;
    if (events.copied) events.copied(0);
    return outcome;
  }

  std::vector<CopyFailure> unsearched;
  // Folders that could not be searched are reported as not searched, not as not copied.
  const std::vector<fs::path> files = FindTheFiles(copied.copy, platform_, &unsearched);
  // Copied, but perhaps holding files that should have been rewritten.
  for (const CopyFailure& f : unsearched)
    outcome.notCopied.push_back({mFile::GetExtraServerPathStr(copied.copy, f.item),
                                 "not searched for files to rewrite: " + f.reason});
  if (events.copied) events.copied(files.size());
  settings.originalFolder = copied.site;
  settings.optimizedFolder = copied.copy;
  // Files the copy already rewrote are listed in `ahead`, so the run can take up their results.
  settings.ahead = &copied.ahead;
  RowBatcher batcher(events);
  outcome.report =
      RunCollected(files, settings, platform_,
                   [&](const ResultRow& row, size_t, size_t count) { batcher.Add(row, count); });
  // This sends the last partial batch before Run calls ended, so ended follows every row.
  batcher.Flush();
  outcome.cancelled = outcome.report.cancelled;
  outcome.runDone = !outcome.report.cancelled;
  return outcome;
}

// ---- Mailbox ------------------------------------------------------------------------------------

CompressionEvents CompressionMailbox::Events() {
  // Each callback runs on the job's thread and locks mutex_.
  CompressionEvents e;
  e.copying = [this](const CopyProgress& p) {
    std::lock_guard lock(mutex_);
    copiedFiles_ = p.files;
    // Empty or unchanged text leaves the flag alone, so Take reports progress only when it
    // changes.
    if (!p.text.empty() && p.text != progress_) {
      progress_ = p.text;
      progressChanged_ = true;
    }
  };
  e.copied = [this](size_t files) {
    std::lock_guard lock(mutex_);
    copied_ = true;
    rowCount_ = files;
  };
  e.rows = [this](std::vector<ResultRow>&& rows, size_t done, size_t count) {
    std::lock_guard lock(mutex_);
    // When nothing is pending, the batch is moved in whole instead of appended.
    if (rows_.empty()) {
      rows_ = std::move(rows);
    } else {
      rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
    }
    rowsDone_ = done;
    rowCount_ = count;
  };
  e.ended = [this](const CompressionOutcome& outcome) {
    // The copy is made outside the lock. Clearing its rows keeps the poller from getting rows it
    // already took in batches.
    CompressionOutcome copy = outcome;
    // The rows were handed over one batch at a time already.
    copy.report.rows.clear();
    std::lock_guard lock(mutex_);
    ended_ = std::move(copy);
  };
  return e;
}

CompressionMailbox::News CompressionMailbox::Take() {
  News news;
  std::lock_guard lock(mutex_);
  // progress, copied and ended are handed out once. copiedFiles, rowsDone and rowCount are
  // repeated on every take. The swap leaves rows_ empty.
  if (progressChanged_) {
    news.progress = progress_;
    progressChanged_ = false;
  }
  news.copiedFiles = copiedFiles_;
  if (copied_) {
    news.copied = true;
    copied_ = false;
  }
  news.rows.swap(rows_);
  news.rowsDone = rowsDone_;
  news.rowCount = rowCount_;
  if (ended_) {
    news.ended = std::move(ended_);
    // A moved-from optional still holds a value, so it is reset to stop the outcome being reported
    // twice.
    ended_.reset();
  }
  return news;
}

}  // namespace trimora
