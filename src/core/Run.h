// The optimisation run over a list of collected files: one result row per rewritten file and
// a totals row, as data that the window and the command line show.
//
// Each file is rewritten in place; its previous version goes into the "Tmp" of the support
// folder in the run's settings, which is emptied and renumbered from 1 when the run ends. A file
// that cannot be read, written or processed gets a row saying so, is left as it was, and the run
// goes on; processing errors are also written to the error log.
#pragma once

#include "core/FileCopy.h"
#include "core/mFile.h"
#include "engine/Optimizer.h"

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class Platform;
}

namespace trimora {

namespace fs = std::filesystem;

// The row of a text file over kRewriteLimit, which keeps its bytes.
inline constexpr const char* kTooBigToRewrite = "error: too big to rewrite (over 1 GiB)";
// The row of a file whose rewrite ran out of memory.
inline constexpr const char* kNotEnoughMemory = "error: not enough memory";

struct ResultRow {
  std::string path;     // "∼/css/site.css"
  std::string bytes;    // "123 bytes", or "read failed", "write failed", "error: ..."
  bool ok = true;       // false: the row adds nothing to the total
  int64_t removed = 0;  // before minus after
  fs::path file;        // the file in the compressed copy
};

struct Finding {
  std::string message;  // "∼/index.html <div> Tags  Start Tags: 3 End Tags: 2"
  fs::path file;
};

struct RunReport {
  std::vector<ResultRow> rows;  // one per rewritten file, in list order
  int64_t total = 0;
  std::string totalLabel = "Total bytes removed: ";
  std::string totalBytes;         // "1234 bytes"
  std::vector<Finding> findings;  // tag-check findings, in run order
  bool cancelled = false;         // stopped before the end of the list: rows so far only
};

struct RunSettings {
  fs::path originalFolder;   // the site folder the user selected (variables lookup)
  fs::path optimizedFolder;  // the compressed copy (root of the row paths)
  Options opts;
  const SyntaxCheck::Dictionaries* dicts = nullptr;
  int jobs = 1;                     // files rewritten in parallel; output identical to jobs = 1
  RewrittenAhead* ahead = nullptr;  // files already rewritten; the run uses up the entries
  // Where the previous version of each rewritten file is kept until the run ends ("Tmp");
  // null: none is kept.
  mFile::SupportFolder* support = nullptr;
  // Checked before each file: once set, the run stops and reports the rows it has. Files
  // rewritten ahead that it did not reach keep their rewritten bytes (each is whole).
  const std::atomic<bool>* cancel = nullptr;
};

// What every file of a run is rewritten with: the options, the dictionaries, the variables
// file of the site and the moment date stamps show.
OptimizeEnv RunEnvironment(const RunSettings& settings, const QDateTime& now);

// Gives a file rewritten ahead the bytes, permissions and dates of its source again, copying
// them without holding them in memory. False when that failed; the file is then as it was.
bool RestoreAheadFile(const fs::path& file, const AheadFile& ahead);

// Called on the calling thread for every row as soon as it and all rows before it are done;
// `index` is the position of the row's file in the list, `count` the length of the list.
using RowCallback = std::function<void(const ResultRow&, size_t index, size_t count)>;

// Empty entries, files that no longer exist and files of no rewritten kind are skipped without
// a row. A file taken over from settings.ahead is neither read nor written again; its row and
// findings are those of its rewrite. Date stamps show platform.Now() taken once when the run
// starts. With jobs > 1 the files are read and optimised on worker threads; `platform` and `onRow`
// are used on the calling thread only.
RunReport Run(const std::vector<fs::path>& files, const RunSettings& settings,
              platform::Platform& platform, const RowCallback& onRow = {});

// The run over the collected files. A collected file that is gone by the time the run reaches
// it gets a "read failed" row in its place (the run itself passes over such entries), so that
// every file the user expects rewritten is accounted for.
RunReport RunCollected(const std::vector<fs::path>& files, const RunSettings& settings,
                       platform::Platform& platform, const RowCallback& onRow = {});

}  // namespace trimora
