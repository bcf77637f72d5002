/*
 * Keeps the remembered settings as one-line files in the support folder and checks whether a site
 * folder may be compressed. Every read and write goes through the SupportFolder held by Prefs;
 * when it is null, reads give "*" and writes do nothing. The folder checks first normalise the
 * path with Normal, so a trailing slash, "." or ".." cannot hide the folder's real last name or
 * its real location.
 */
#include "core/mPrefs.h"

#include "core/Platform.h"
#include "core/mFile.h"
#include "engine/TextOps.h"

#include <cctype>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace mPrefs {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so a match at position 0 has to cover all of `a`.
  return a.size() == b.size() && txt::MatchAt(a, 0, b);
}

}  // namespace

std::string Read(const Prefs& prefs, std::string_view name) {
  return prefs.support ? prefs.support->ReadPrefsFile(name) : std::string(mFile::kFailureMarker);
}

void Write(Prefs& prefs, std::string_view name, std::string_view value) {
  if (prefs.support) prefs.support->WritePrefsFile(name, value);
}

void InitAppPreferences(Prefs& prefs) {
  // The start values hold whether or not a support folder exists: a run without remembered
  // settings still removes tabs, blanks, empty lines and comments.
  prefs.opts = trimora::Options{};
  // Set before the early returns, so a missing support folder still leaves -1, meaning no site is
  // opened.
  prefs.AlwaysOpenLastSite = -1;
  if (!prefs.support) return;
  const fs::path support = prefs.support->Folder();
  if (support.empty()) return;
  std::error_code ec;
  // Only one level is created. A failure is ignored here; the is_directory test below decides
  // whether anything is read.
  if (!fs::exists(support, ec)) ::mkdir(support.c_str(), 0777);  // one level: its parent exists
  if (fs::is_directory(support, ec))
    prefs.AlwaysOpenLastSite = AlwaysOpenFromText(prefs.support->ReadPrefsFile(kAlwaysOpenFile));
}

int32_t AlwaysOpenFromText(std::string_view text) {
  if (text == "1") return 1;
  if (text == "2") return 2;
  return -1;
}

bool FlagFromText(std::string_view text) { return text == "1"; }

bool IsNewInstallation(const Prefs& prefs, std::string_view runningVersion) {
  const std::string stored = prefs.support ? prefs.support->ReadPrefsFile(kVersionFile)
                                           : std::string(mFile::kFailureMarker);
  // A missing or unreadable file counts as new. Example: stored "2.0" and running "2.1" give true;
  // stored "2.0" and running "2.0" give false.
  return stored == mFile::kFailureMarker || !EqualsIgnoreCase(stored, runningVersion);
}

void LoadLineBreakOptions(Prefs& prefs) {
  prefs.opts.TrimLineBreaksHTML = FlagFromText(Read(prefs, kHtmlLineBreaksFile));
  prefs.opts.TrimLineBreaksCSS = FlagFromText(Read(prefs, kCssLineBreaksFile));
}

void SetTrimLineBreaksHTML(Prefs& prefs, bool on) {
  prefs.opts.TrimLineBreaksHTML = on;
  Write(prefs, kHtmlLineBreaksFile, on ? "1" : "0");
}

void SetTrimLineBreaksCSS(Prefs& prefs, bool on) {
  prefs.opts.TrimLineBreaksCSS = on;
  Write(prefs, kCssLineBreaksFile, on ? "1" : "0");
}

void SetAlwaysOpenLastSite(Prefs& prefs, int32_t which) {
  prefs.AlwaysOpenLastSite = which;
  // Any value other than 1 or 2 changes only the value in memory, so the file keeps its last
  // stored choice.
  if (which == 1 || which == 2) Write(prefs, kAlwaysOpenFile, which == 1 ? "1" : "2");
}

void StoreVersion(Prefs& prefs, std::string_view version) { Write(prefs, kVersionFile, version); }

}  // namespace mPrefs

namespace mFile {
namespace {

// `path` with "." and ".." resolved and links followed as far as the path exists.
fs::path Normal(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // When the path cannot be made absolute, it is used as given.
  if (ec) abs = path;
  fs::path canon = fs::weakly_canonical(abs, ec);
  // When canonicalising fails, the path is only resolved lexically, with no links followed.
  if (ec) canon = abs.lexically_normal();
  // "a/b/" -> "a/b", so that the last component is the folder's own name.
  if (!canon.has_filename() && canon.has_parent_path() && canon != canon.root_path())
    canon = canon.parent_path();
  return canon;
}

// Whether `item` is `folder` or lies below it, component by component.
bool IsAtOrBelow(const fs::path& item, const fs::path& folder) {
  if (folder.empty()) return false;
  auto i = item.begin();
  // `i` advances with `f`. Example: folder "/t" and item "/t/x" match, while item "/tx" fails
  // because "tx" differs from "t".
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == item.end() || *i != *f) return false;
  }
  return true;
}

bool AllDigits(const std::string& s) {
  // An empty string is refused, so a bare ".Trash-" with no number after it is not taken for a
  // trash folder.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// A path inside a volume trash whose location the platform was not asked about.
bool InVolumeTrash(const fs::path& folder) {
  std::vector<std::string> parts;
  // Whole components are compared, so a folder named "Trashy" never matches.
  for (const auto& p : folder) parts.push_back(p.string());
  for (size_t i = 0; i < parts.size(); ++i) {
#ifdef __APPLE__
    if (parts[i] == ".Trashes" && i + 1 < parts.size() && AllDigits(parts[i + 1])) return true;
#else
    // freedesktop: $topdir/.Trash-$uid and $topdir/.Trash/$uid
    if (parts[i].rfind(".Trash-", 0) == 0 && AllDigits(parts[i].substr(7))) return true;
    // 7 is the length of ".Trash-", so the rest must be the user's number, as in ".Trash-1000".
    if (parts[i] == ".Trash" && i + 1 < parts.size() && AllDigits(parts[i + 1])) return true;
#endif
  }
  return false;
}

void Say(const Tell& tell, std::string_view message) {
  if (tell) tell(std::string(message));
}

}  // namespace

std::string SupportFolder::ReadPrefsFile(std::string_view name) const {
  const fs::path& support = folder_;
  if (support.empty()) return std::string(kFailureMarker);
  const fs::path file = support / std::string(name);
  std::error_code ec;
  // Checked first because ReadRawTextFile returns "" for an empty path or a folder; this way a
  // missing file reliably gives "*".
  if (!fs::exists(file, ec)) return std::string(kFailureMarker);
  return ReadRawTextFile(file);
}

void SupportFolder::WritePrefsFile(std::string_view name, std::string_view value) {
  if (folder_.empty()) return;
  // Passing `this` sends the previous value to "Tmp" before it is replaced.
  WriteRawTextFile(folder_ / std::string(name), value, this);
}

fs::path GetBrixelSettingsFolder(const platform::Platform& platform) {
  const fs::path data = FindAppDataFolder(platform);
  std::error_code ec;
  // Each level is tested in turn, so any missing folder gives an empty path.
  if (data.empty() || !fs::is_directory(data, ec)) return {};
  const fs::path editor = data / "Brixel Editor";
  if (!fs::is_directory(editor, ec)) return {};
  const fs::path settings = editor / "Settings";
  if (!fs::is_directory(settings, ec)) return {};
  return settings;
}

std::optional<fs::path> ResolveFolderReference(std::string_view text) {
  // "*" is the mark that "Lastused.txt" holds no value.
  if (text.empty() || text == kFailureMarker) return std::nullopt;
  const fs::path folder{std::string(text)};
  std::error_code ec;
  // Relative paths are refused, so the result never depends on the current directory.
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::string FolderReference(const fs::path& folder) { return Normal(folder).string(); }

bool isAlreadyCompressed(const fs::path& folder, const Tell& tell) {
  // Normal drops a trailing separator first, so "shop Compressed/" still yields the name "shop
  // Compressed".
  const std::string name = Normal(folder).filename().string();
  if (!txt::Contains(name, " Compressed")) return false;
  Say(tell, kAlreadyCompressedMessage);
  return true;
}

bool isInTrash(const fs::path& folder, const platform::Platform& platform, const Tell& tell) {
  const fs::path item = Normal(folder);
  std::vector<fs::path> trashes = platform.TrashFolders();
  // The volume's trash: the parent of its "files" folder on Linux, the folder itself elsewhere.
  const fs::path volumeFiles = platform.TrashFolderFor(item);
#ifdef __APPLE__
  trashes.push_back(volumeFiles);
#else
  // On Linux the platform gives the trash's "files" folder, so its parent is tested; that parent
  // also covers "info".
  trashes.push_back(volumeFiles.filename() == "files" ? volumeFiles.parent_path() : volumeFiles);
#endif
  bool in = InVolumeTrash(item);
  for (const auto& t : trashes)
    if (!in && !t.empty()) in = IsAtOrBelow(item, Normal(t));
  if (in) Say(tell, kInTrashMessage);
  return in;
}

}  // namespace mFile
