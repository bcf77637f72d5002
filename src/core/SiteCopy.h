// The site copy of a compression and the collection of the files the run rewrites.
//
// CopySite makes "<display name> Compressed" in a destination folder (the Desktop), sends an
// earlier copy of that name to the Trash first (platform::Platform::MoveToTrash), and copies the
// site's top-level items into it with the name filters: a name beginning with "_" or holding
// " copy" stays behind. Links are followed; a folder already on the path being copied is not
// entered again. The site folder is only read. Every file appears in the copy whole or not at
// all: its bytes go to a temporary name first. CopySite may be called on any thread (the window
// calls it on a worker); it copies files on threads of its own beside the walk, and shares with
// its caller only the cancel flag and the progress callback, which it calls on the calling
// thread.
//
// FindTheFiles walks the finished copy and lists the visible HTML-kind, CSS and script files
// whose names pass the same filters, in folder item order (names by Unicode code point).
#pragma once

#include "core/Run.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Platform;
}

namespace trimora {

namespace fs = std::filesystem;

struct CopyProgress {
  // "Copying Directory: img": the display name of the site's folder whose files are being
  // copied now (the site folder itself for its top-level files). With copy threads it follows
  // the file a copy thread took last; a folder the walk enters is named while no file waits to
  // be copied or is being copied.
  std::string text;
  uint64_t files = 0;  // files copied so far
  uint64_t bytes = 0;  // their bytes
};
// Called on the thread that called CopySite: after each item the walk has handled, and about
// every 50 milliseconds while the walk waits for the copy threads.
using CopyProgressCallback = std::function<void(const CopyProgress&)>;
// Called on the copying thread before each chunk (a few MiB) of a file's bytes is copied, with
// the source file and the bytes copied so far. Empty in normal use; tests slow the copy down or
// press Cancel at an exact point with it.
using CopyChunkHook = std::function<void(const fs::path& source, uint64_t copied)>;

struct CopyFailure {
  fs::path item;       // the item in the site folder that is missing from the copy
  std::string reason;  // "link loop", "broken link", or the system's error text
};

struct SiteCopyRequest {
  fs::path site;               // the folder the user selected
  fs::path destinationParent;  // where the copy goes; empty: the Desktop
  // Cancel: looked at before each item at every level, by a copy thread before each file it
  // takes, and between chunks of a file's bytes. Once it is set nothing more is started, a file
  // being copied is abandoned (its temporary file removed), and CopySite returns.
  const std::atomic<bool>* cancel = nullptr;
  CopyProgressCallback progress;
  CopyChunkHook beforeChunk;
  int threads = 0;  // files copied at once; 0: one per core, at most four
  // The settings of the run that follows. When given, the files the collection will list are
  // rewritten as they are copied (their bytes are written once, already rewritten) and the
  // outcomes wait in the result for that run. A cancelled copy puts the sources' bytes back.
  const RunSettings* rewrite = nullptr;
  // Read after a cancel: when set, files rewritten so far are left as they are (each is whole)
  // instead of getting their sources' bytes back, for a shutdown that must not wait.
  const std::atomic<bool>* leaveRewritten = nullptr;
};

struct SiteCopyResult {
  fs::path site;                      // the site folder, absolute, as the copy read it
  fs::path copy;                      // the compressed copy; empty when none was made
  std::vector<CopyFailure> failures;  // items not copied, in walk order
  bool cancelled = false;             // stopped by the cancel flag; the copy is partial
  std::string error;                  // "Error!\r..." when nothing could be done
  bool refused = false;               // the error is about the request; nothing was touched
  fs::path trashed;                   // where an earlier copy went, if one did
  RewrittenAhead ahead;               // with a rewrite request: the files already rewritten
                         // (none after a cancel: those files hold their sources' bytes)
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool ok() const { return error.empty(); }
};

// "shop" -> "shop Compressed"
std::string CompressedName(const std::string& displayName);

// The whole copy step. Checks first, so that a refused request creates nothing: the site must be
// an existing folder, the destination an existing folder, and the site must not lie inside the
// earlier copy that would go to the Trash.
SiteCopyResult CopySite(const SiteCopyRequest& request, platform::Platform& platform);

// The files of `copy` the run rewrites, depth first, in folder item order. Links are not
// followed (the copy holds none), so nothing outside `copy` is ever listed. A folder (or an
// item) that cannot be looked into is passed over and, with `unsearched`, named there with the
// system's reason.
std::vector<fs::path> FindTheFiles(const fs::path& copy, platform::Platform& platform,
                                   std::vector<CopyFailure>* unsearched = nullptr);

// Whether a top-level item of the site stays out of the copy: "_notes", "index copy.html".
bool IsFilteredName(const std::string& name);

}  // namespace trimora
