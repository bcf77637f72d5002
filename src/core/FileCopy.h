// Copying one file of the site into the compressed copy, rewriting it on the way when asked.
//
// The bytes go into a file without a name, or else one under a temporary name beside the target
// ("." and a number), which gets the source's permissions and dates and then takes its final
// name: a file under its final name is always whole. A copy that fails or is cancelled takes
// its temporary file away again.
#pragma once

#include "core/Run.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace trimora {

namespace fs = std::filesystem;

// The kind a copied file is rewritten as on the way: the one the collection will give it.
struct RewriteAs {
  FileKind kind = FileKind::Other;
  bool php = false;
};

// Whether the bytes can go into a file without a name until they are whole, and how it is then
// named: through its descriptor, or through its entry in /proc.
enum class UnnamedFiles { No, ByDescriptor, ByProcEntry };

struct FileCopyOptions {
  // Looked at before each chunk of the file's bytes (a few MiB) and once a rewrite is done;
  // when set, the copy is abandoned. Null: never.
  const std::atomic<bool>* cancel = nullptr;
  // Called before each chunk with the source and the bytes copied so far; may be empty.
  const std::function<void(const fs::path&, uint64_t)>* beforeChunk = nullptr;
  // The rewriting every RewriteAs is done with; needed when one is given.
  const OptimizeEnv* env = nullptr;
  // The final name may already be taken, and is then replaced (putting a file back).
  bool replace = false;
  // Files without a name until they are whole (CanWriteUnnamed); No: a temporary name.
  UnnamedFiles unnamed = UnnamedFiles::No;
};

// Whether files without a name can be made in the open folder `dir` and named later, and the
// cheapest way the system allows. Leaves nothing behind.
UnnamedFiles CanWriteUnnamed(int dir);

struct FileCopyOutcome {
  enum class Status { Copied, Failed, Cancelled } status = Status::Failed;
  uint64_t bytes = 0;             // Copied: the source's bytes
  std::string reason;             // Failed: the system's error text or "not a file or folder"
  std::optional<AheadFile> ahead;  // Copied with a rewrite: what the run would have done
};

// Copies the file `name` of the open folder `srcDir` into the open folder `dstDir` under the
// same name. `source` is its path, for the outcome; `tempId` numbers its temporary file (one
// number per file being copied into a folder at the same time). With `rewrite`, the new file
// gets the rewritten bytes instead; a file that cannot be read in one piece is copied as it is
// (no outcome: the run rewrites it later), and one whose rewrite fails keeps its source's bytes
// and says so in the outcome.
FileCopyOutcome CopyOneFile(int srcDir, const std::string& name, int dstDir, const fs::path& source,
                            uint64_t tempId, const RewriteAs* rewrite, const FileCopyOptions& options);

}  // namespace trimora
