// One compression from start to end, whoever drives it: the main window or the command line.
//
// A compression refuses a site folder in the Trash, sends an earlier copy to the Trash, copies
// the site to "<name> Compressed" with the name filters (rewriting the files the run will list
// as they are copied), collects the files of the copy and runs over them. It reports as it goes
// through CompressionEvents: the copy's progress, the end of the copy, the result rows in list
// order and in batches, and the outcome with the totals, the tag-check findings and every item
// that could not be copied. Cancel stops it at the next item, during the copy or the run.
//
// The command line runs it on its own thread:
//   trimora::CompressionJob job(request, platform);
//   trimora::CompressionOutcome outcome = job.Run(events);
// A window starts it beside its event loop and polls a mailbox from a timer:
//   trimora::CompressionMailbox mailbox;
//   job.Start(mailbox.Events());
//   ... on each tick: trimora::CompressionMailbox::News news = mailbox.Take();
#pragma once

#include "core/Run.h"
#include "core/SiteCopy.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class Platform;
}

namespace trimora {

namespace fs = std::filesystem;

struct CompressionRequest {
  fs::path site;               // the folder the user selected
  fs::path destinationParent;  // where the copy goes; empty: the Desktop
  Options opts;                // the options in force when Compress was pressed
  const SyntaxCheck::Dictionaries* dicts = nullptr;
  int jobs = 0;         // files rewritten at once; 0: one per processor
  int copyThreads = 0;  // files copied at once; 0: the copy's own choice
  // The support folder whose "Tmp" keeps the previous versions during the run; null: none.
  mFile::SupportFolder* support = nullptr;
};

// An item of the site that is missing from the copy, as it is shown.
struct NotCopied {
  std::string path;    // "∼/img/logo.png", or the item's own path when it lies elsewhere
  std::string reason;  // "link loop", "broken link", or the system's error text
};

struct CompressionOutcome {
  std::string error;       // "Error!\r..." when the compression could not be done
  bool refused = false;    // the error is about the request: nothing was touched
  bool cancelled = false;  // stopped by Cancel; the partial copy stays
  bool runDone = false;    // the run went through: the totals row ends the list
  fs::path site;           // the site folder as the copy read it
  fs::path copy;           // the compressed copy; empty when none was made
  fs::path trashed;        // where an earlier copy went, if one did
  RunReport report;        // every row, the totals and the tag-check findings
  std::vector<NotCopied> notCopied;
  uint64_t copiedFiles = 0;
  uint64_t copiedBytes = 0;
  bool ok() const { return error.empty(); }
  size_t FailedRows() const;
};

// Called on the thread the job runs on, in this order: copying (often), copied (once, unless
// the request was refused), rows (batches in list order, each row once), ended (once).
struct CompressionEvents {
  std::function<void(const CopyProgress&)> copying;
  // The copy has ended; `files` files will be listed (0 when it was cancelled or failed).
  std::function<void(size_t files)> copied;
  // Rows in list order; `done` rows of `count` have been delivered with these.
  std::function<void(std::vector<ResultRow>&& rows, size_t done, size_t count)> rows;
  std::function<void(const CompressionOutcome&)> ended;
};

class CompressionJob {
 public:
  CompressionJob(CompressionRequest request, platform::Platform& platform);
  // Cancels a started job and waits for it.
  ~CompressionJob();
  CompressionJob(const CompressionJob&) = delete;
  CompressionJob& operator=(const CompressionJob&) = delete;

  // Why the request is refused before anything is made ("Error!\rThis Directory is in
  // Trash."), or nothing. Run and Start check it first as well; a window asks before it shows
  // its progress sheet.
  std::optional<std::string> Refusal() const;

  // The whole compression on the calling thread. Exceptions are caught, logged and reported
  // as the outcome's error.
  CompressionOutcome Run(const CompressionEvents& events);
  // The same on a thread of its own; the events are called there.
  void Start(CompressionEvents events);
  // Waits for a started job.
  void Wait();

  // From any thread: the copy stops before its next item, the run before its next file.
  void Cancel() { cancel_.store(true, std::memory_order_release); }
  // Cancels for a shutdown: the same, except that files already rewritten stay as they are
  // (each is whole) instead of getting their sources' bytes back, which could take long.
  void Abandon() {
    abandon_.store(true, std::memory_order_release);
    Cancel();
  }
  bool Cancelled() const { return cancel_.load(std::memory_order_acquire); }
  // The flag Cancel() sets, for a signal handler (storing true into it is all Cancel does).
  std::atomic<bool>& CancelFlag() { return cancel_; }

  // Rows are handed over at most this many at a time, and at least every `batchMs` while the
  // run goes on.
  static constexpr size_t kBatchRows = 512;
  static constexpr int kBatchMs = 30;

 private:
  CompressionOutcome Compress(const CompressionEvents& events);

  CompressionRequest request_;
  platform::Platform& platform_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> abandon_{false};
  std::thread thread_;
};

// Keeps what a job reports until a thread that polls takes it: the window's timer takes the
// news on every tick and shows it, so the job never waits for the window.
class CompressionMailbox {
 public:
  struct News {
    std::optional<std::string> progress;  // the copy's latest progress text, when it changed
    uint64_t copiedFiles = 0;             // files copied so far
    bool copied = false;                  // the copy has ended (reported once)
    std::vector<ResultRow> rows;          // rows that arrived since the last take, in order
    size_t rowsDone = 0, rowCount = 0;
    std::optional<CompressionOutcome> ended;  // the outcome, once (after every row)
  };

  // Events that fill this mailbox. The mailbox must outlive the job they are given to.
  CompressionEvents Events();
  News Take();

 private:
  std::mutex mutex_;
  std::string progress_;
  bool progressChanged_ = false;
  uint64_t copiedFiles_ = 0;
  bool copied_ = false;
  std::vector<ResultRow> rows_;
  size_t rowsDone_ = 0, rowCount_ = 0;
  std::optional<CompressionOutcome> ended_;
};

}  // namespace trimora
