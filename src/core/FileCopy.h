// Copying one file of the site into the compressed copy, rewriting it on the way when asked.
//
// The bytes go into a file without a name, or else one under a temporary name beside the target
// ("." and a number), which gets the source's permissions and dates and then takes its final
// name: a file under its final name is always whole. A copy that fails or is cancelled takes
// its temporary file away again.
#pragma once

#include "engine/Optimizer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace trimora {

namespace fs = std::filesystem;

// A text file bigger than this is not read into memory to be rewritten: it is copied as it is,
// and the run says so in its row.
inline constexpr uint64_t kRewriteLimit = uint64_t{1} << 30;

// A file of the compressed copy that was rewritten while it was copied, so that its bytes were
// written once: what the run would have found and done. The run takes the outcome over instead
// of rewriting the file again, as long as it would rewrite it the same way (same kind, same PHP
// judgement); otherwise, and for every such file the run is not given, the file gets back the
// bytes of its source, so that only the files the run rewrites end up changed.
struct AheadFile {
  // LeftAsItWas: the engine would not touch the text (errMessage says why); the file holds its
  // source's bytes.
  enum class Status { Ok, WriteFailed, Error, LeftAsItWas } status = Status::Ok;
  FileKind kind = FileKind::Other;
  bool php = false;
  int64_t before = 0;  // the source's size
  int64_t after = 0;   // the size written
  std::vector<SyntaxCheck::Unbalanced> unbalanced;
  std::string errType, errMessage;  // Error: the file holds its source's bytes
  std::vector<std::string> errStack;
  fs::path source;  // the site's file it was copied from
};
struct RewrittenAhead {
  // What the files were rewritten with. The run shows the same moment in its date stamps; when
  // its options, dictionaries or variables differ, it puts every file back and rewrites anew.
  OptimizeEnv env;
  std::unordered_map<std::string, AheadFile> files;  // by path in the copy, as collected
  bool empty() const { return files.empty(); }
};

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
  uint64_t bytes = 0;              // Copied: the source's bytes
  std::string reason;              // Failed: the system's error text or "not a file or folder"
  std::optional<AheadFile> ahead;  // Copied with a rewrite: what the run would have done
};

// Copies the file `name` of the open folder `srcDir` into the open folder `dstDir` under the
// same name. `source` is its path, for the outcome; `tempId` numbers its temporary file (one
// number per file being copied into a folder at the same time). With `rewrite`, the new file
// gets the rewritten bytes instead; a file that cannot be read in one piece is copied as it is
// (no outcome: the run rewrites it later), and one whose rewrite fails keeps its source's bytes
// and says so in the outcome.
FileCopyOutcome CopyOneFile(int srcDir, const std::string& name, int dstDir, const fs::path& source,
                            uint64_t tempId, const RewriteAs* rewrite,
                            const FileCopyOptions& options);

}  // namespace trimora
