// trimora-cli compress SITE: what the Compress button does, without a window. Copies SITE to
// "<name> Compressed" in the output folder (the Desktop by default), sending an earlier copy
// to the Trash, rewrites the collected files of the copy and prints one row per file, the
// totals row, the tag-check findings and every item that could not be copied.
//
// Exit status: 0 done; 1 something could not be copied, read or written (each is named);
// 2 bad input, nothing created; 130 (Ctrl-C) or 143 (SIGTERM): interrupted, the job stopped at
// its next item and the sentence on standard error says in what state it left the copy.
// With --json every ending prints one JSON object, an error ending {"error": ..., "exit": N}.
// The window's preference files are neither read nor written.
#include "cli/Commands.h"

#include "cli/Output.h"
#include "core/CompressionJob.h"
#include "core/Platform.h"
#include "core/SiteFiles.h"
#include "core/mError.h"
#include "core/mFile.h"
#include "core/mPrefs.h"
#include "engine/SyntaxCheck.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

namespace fs = std::filesystem;

// ---- Signals ------------------------------------------------------------------------------------
// SIGINT and SIGTERM cancel the running job, for its whole length: the copy abandons the file
// in flight and starts nothing more, the run stops before its next file. The first signal is
// remembered for the exit status; once it came, a second one ends the process as usual.
// A handler can reach nothing but globals; these are lock-free atomics, which it may use.
std::atomic<std::atomic<bool>*> gCancel{nullptr};
std::atomic<int> gSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::atomic<bool>*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  gSignal.compare_exchange_strong(none, signal);
  if (std::atomic<bool>* flag = gCancel.load()) flag->store(true);
}

// Takes SIGINT and SIGTERM for a job while it lives, and gives them back afterwards. A signal
// the process was started to ignore (a background job) stays ignored.
class StopSignals {
 public:
  explicit StopSignals(std::atomic<bool>& cancel) {
    gSignal.store(0);
    gCancel.store(&cancel);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART | SA_RESETHAND;  // the second signal does what it always does
    sigemptyset(&sa.sa_mask);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (Taken& t : taken_) {
      ::sigaction(t.signal, nullptr, &t.previous);
      t.installed = t.previous.sa_handler != SIG_IGN;
      if (!t.installed) continue;
      ::sigaction(t.signal, &sa, nullptr);
      sigaddset(&unblock, t.signal);
    }
    // A signal that waited while blocked arrives now and cancels the job at its start.
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  }
  ~StopSignals() { Restore(); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void Restore() {
    for (Taken& t : taken_) {
      if (t.installed) ::sigaction(t.signal, &t.previous, nullptr);
      t.installed = false;
    }
    gCancel.store(nullptr);
  }
  // The signal that came while the job ran, or 0.
  static int Received() { return gSignal.load(); }

 private:
  struct Taken {
    int signal;
    struct sigaction previous {};
    bool installed = false;
  };
  Taken taken_[2] = {{SIGINT}, {SIGTERM}};
};

// ---- Reporting ------------------------------------------------------------------------------

// "Error!\rThis Directory is in Trash." -> "Error! This Directory is in Trash."
std::string OneLine(std::string message) {
  for (char& c : message)
    if (c == '\r' || c == '\n') c = ' ';
  return message;
}

// An ending before the result: the sentence on standard error and, with --json, one object
// on standard output.
int Fail(bool json, int status, const std::string& message) {
  Say(message);
  if (json) {
    QJsonObject doc;
    doc["error"] = JsonText(message);
    doc["exit"] = status;
    WriteOut(JsonBytes(doc));
  }
  return status;
}

// A progress line on standard error, redrawn at most 20 times a second, only on a terminal.
class ProgressLine {
 public:
  ProgressLine() : on_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() { Clear(); }

  void Copying(const trimora::CopyProgress& p) {
    if (!Due()) return;
    Draw(std::string("copying: ") + std::to_string(p.files) + " files, " +
         std::to_string(p.bytes / 1000000) + " MB  " + ShowBytes(p.text));
  }
  void Rewriting(size_t done, size_t count) {
    if (!on_ || (done != count && !Due())) return;
    constexpr size_t kWidth = 30;
    const size_t filled = count ? done * kWidth / count : kWidth;
    Draw(std::string("rewriting [") + std::string(filled, '#') + std::string(kWidth - filled, ' ') +
         "] " + std::to_string(done) + "/" + std::to_string(count));
  }
  void Clear() {
    if (on_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  bool Due() {
    if (!on_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(50)) return false;
    last_ = now;
    return true;
  }
  void Draw(std::string text) {
    if (text.size() > 100) text.resize(100);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  bool on_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::string Quoted(const fs::path& p) { return Quote(p.native()); }

// Why `folder` cannot serve as a folder to read (the site) or to write in (the output), or
// nothing. stat() and open() tell a missing folder from one that cannot be reached.
std::optional<std::string> FolderProblem(const fs::path& folder, const char* missing) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return Quoted(folder) + ": " + missing;
    return Quoted(folder) + " cannot be read: " + std::strerror(e);
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;  // the callers name this case themselves
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Quoted(folder) + " cannot be read: " + std::strerror(errno);
  ::close(fd);
  // Its items can be reached only with search permission.
  if (::access(folder.c_str(), X_OK) != 0)
    return Quoted(folder) + " cannot be read: " + std::strerror(errno);
  return std::nullopt;
}

bool IsFolder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string JsonResult(const trimora::CompressionOutcome& outcome, int signal) {
  const trimora::RunReport& report = outcome.report;
  QJsonObject doc;
  PutName(doc, "copy", outcome.copy.native());
  if (!outcome.trashed.empty()) PutName(doc, "trashed", outcome.trashed.native());
  doc["cancelled"] = outcome.cancelled;
  if (signal) doc["signal"] = QString::fromLatin1(signal == SIGINT ? "SIGINT" : "SIGTERM");
  QJsonArray rows;
  for (const auto& r : report.rows) {
    QJsonObject o;
    PutName(o, "path", r.path);
    o["bytes"] = JsonText(r.bytes);
    o["ok"] = r.ok;
    if (r.ok) o["removed"] = static_cast<qint64>(r.removed);
    rows.append(o);
  }
  doc["rows"] = rows;
  if (outcome.runDone) {
    QJsonObject total;
    total["label"] = JsonText(report.totalLabel);
    total["bytes"] = JsonText(report.totalBytes);
    total["removed"] = static_cast<qint64>(report.total);
    doc["total"] = total;
  }
  QJsonArray findings;
  for (const auto& f : report.findings) findings.append(JsonText(f.message));
  doc["findings"] = findings;
  QJsonArray failures;
  for (const auto& f : outcome.notCopied) {
    QJsonObject o;
    PutName(o, "path", f.path);
    o["reason"] = JsonText(f.reason);
    failures.append(o);
  }
  doc["copyFailures"] = failures;
  return JsonBytes(doc);
}

std::string TextResult(const trimora::CompressionOutcome& outcome) {
  const trimora::RunReport& report = outcome.report;
  std::string text;
  for (const auto& r : report.rows) text += ShowBytes(r.path) + "\t" + ShowBytes(r.bytes) + "\n";
  if (outcome.runDone)
    text += ShowBytes(report.totalLabel) + "\t" + ShowBytes(report.totalBytes) + "\n";
  for (const auto& f : report.findings) text += ShowBytes(f.message) + "\n";
  for (const auto& f : outcome.notCopied)
    text += std::string("not copied: ") + ShowBytes(f.path) + "\t" + ShowBytes(f.reason) + "\n";
  return text;
}

int CompressSite(const CompressSettings& s, platform::Platform& system) {
  const fs::path site(s.site);
  if (auto problem = FolderProblem(site, "no such folder"))
    return Fail(s.json, kExitBadInput, *problem);
  if (!IsFolder(site)) return Fail(s.json, kExitBadInput, Quoted(site) + " is not a folder");
  std::string told;
  if (mFile::isAlreadyCompressed(site, [&](const std::string& m) { told = m; }))
    return Fail(s.json, kExitBadInput, OneLine(told));
  const fs::path out = s.out ? fs::path(*s.out) : system.DesktopFolder();
  if (auto problem = FolderProblem(out, "no such folder for the copy"))
    return Fail(s.json, kExitBadInput, *problem);
  if (!IsFolder(out))
    return Fail(s.json, kExitBadInput, Quoted(out) + ": no such folder for the copy");
  if (::access(out.c_str(), W_OK | X_OK) != 0)
    return Fail(s.json, kExitBadInput, Quoted(out) + " is not writable");

  const auto dicts = SyntaxCheck::LoadDictionaries();

  mFile::SupportFolder support(mFile::FindAppSupportFolder(system));
  trimora::CompressionRequest request;
  request.support = &support;
  request.site = site;
  request.destinationParent = out;
  request.opts = s.opts;
  request.dicts = &dicts;
  request.jobs = s.jobs;
  request.copyThreads = s.jobs;
  trimora::CompressionJob job(request, system);

  // A file-size limit must fail the one write it stops, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  StopSignals stop(job.CancelFlag());

  ProgressLine progress;
  size_t listed = 0;  // the files the run was given
  trimora::CompressionEvents events;
  events.copying = [&](const trimora::CopyProgress& p) { progress.Copying(p); };
  events.copied = [&](size_t files) {
    listed = files;
    progress.Clear();
    // "Tmp" lives in the support folder; the preference files beside it are left alone. It is
    // made only once a copy is there to rewrite, so refused input leaves nothing behind.
    std::error_code e;
    if (!support.Folder().empty() && !fs::exists(support.Folder(), e))
      ::mkdir(support.Folder().c_str(), 0777);
  };
  events.rows = [&](std::vector<trimora::ResultRow>&&, size_t done, size_t count) {
    progress.Rewriting(done, count);
  };
  const trimora::CompressionOutcome outcome = job.Run(events);
  stop.Restore();
  progress.Clear();
  const int signal = StopSignals::Received();
  if (!outcome.ok())
    return Fail(s.json, outcome.refused ? kExitBadInput : kExitFailed, OneLine(outcome.error));

  const bool written = WriteOut(s.json ? JsonResult(outcome, signal) : TextResult(outcome));

  const size_t failedRows = outcome.FailedRows();
  if (!outcome.notCopied.empty())
    Say(std::string("the copy is incomplete: ") +
        Plural(outcome.notCopied.size(), "item", "items") + " could not be copied");
  if (failedRows) Say(Plural(failedRows, "file", "files") + " could not be rewritten");
  if (signal || outcome.cancelled) {
    if (!outcome.cancelled)
      Say(std::string("interrupted after the compression had ended; ") + Quoted(outcome.copy) +
          " is complete");
    else if (listed == 0)
      Say(std::string("interrupted during the copy; the partial copy stays in ") +
          Quoted(outcome.copy) + " and no file was rewritten");
    else
      Say(std::string("interrupted while rewriting ") + Quoted(outcome.copy) + ": " +
          std::to_string(outcome.report.rows.size()) + " of " +
          Plural(listed, "file was", "files were") +
          " rewritten; the others are whole, as the copy wrote them");
    return signal == SIGTERM ? 128 + SIGTERM : kExitInterrupted;
  }
  if (!written) {
    Say("cannot write the result");
    return kExitFailed;
  }
  return outcome.notCopied.empty() && failedRows == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int Compress(const Args& args, platform::Platform& system) {
  CompressSettings s;
  const Parsed parsed = ParseCompress(args, s);
  if (parsed.what == Parsed::What::Help) return WriteOut(parsed.text) ? kExitOk : kExitFailed;
  if (parsed.what == Parsed::What::Fail) {
    // The arguments did not parse, but a caller that asked for JSON still gets it.
    bool json = false;
    for (const std::string& a : args) {
      if (a == "--") break;
      json = json || a == "--json";
    }
    Fail(json, kExitBadInput, parsed.text);
    std::fputs("Try 'trimora-cli compress --help' for more information.\n", stderr);
    return kExitBadInput;
  }
  // Anything unexpected goes to the error log, as the window's copy worker does it, and the
  // command says so instead of ending without a word.
  try {
    return CompressSite(s, system);
  } catch (const std::exception& e) {
    mError::ReportException(system, e);
    return Fail(s.json, kExitFailed, std::string("error: ") + e.what());
  } catch (...) {
    mError::ReportUnknownException(system);
    return Fail(s.json, kExitFailed, "error: unknown exception");
  }
}

}  // namespace cli
