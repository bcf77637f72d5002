#include "core/SiteFiles.h"

#include "core/Platform.h"
#include "core/mFile.h"

#include <system_error>

namespace fs = std::filesystem;

namespace SyntaxCheck {

Dictionaries LoadDictionaries(const fs::path& resourcesFolder) {
  Dictionaries d;
  d.html = ParseDictionary(mFile::ReadFileBytes(resourcesFolder / "htmldictionary").value_or(""));
  d.html5 = ParseDictionary(mFile::ReadFileBytes(resourcesFolder / "htm5ldictionary").value_or(""));
  return d;
}

}  // namespace SyntaxCheck

namespace mVarialbles {
namespace {

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

Variables isBrixelVariables(const fs::path& originalFolder, const fs::path& folder) {
  Variables v;
  if (IsFolder(originalFolder) && IsFolder(originalFolder / "_variables")) {
    const fs::path file = originalFolder / "_variables" / "_variables.txt";
    if (Exists(file)) {
      v.text = mFile::ReadRawTextFile(file);
      if (IsUsable(v.text)) {
        v.isBrixelProject = true;
        return v;
      }
    }
  }
  if (IsFolder(folder) && IsFolder(folder / "_brixelsiteprefs") &&
      IsFolder(folder / "_brixelsiteprefs" / "_notes")) {
    const fs::path file = folder / "_brixelsiteprefs" / "_notes" / "variables.txt";
    if (Exists(file)) {
      v.text = mFile::ReadRawTextFile(file);
      v.isBrixelProject = IsUsable(v.text);
    }
  }
  return v;
}

}  // namespace mVarialbles

namespace mMacro {

fs::path ShortCutsFile(const platform::Platform& platform) {
  return platform.DocumentsFolder() / kShortCutsFolderName / kShortCutsFileName;
}

bool UpdateShortCuts(ShortCuts& list, const platform::Platform& platform) {
  std::error_code ec;
  const fs::path documents = platform.DocumentsFolder();
  if (documents.empty() || !fs::is_directory(documents, ec)) return false;
  if (!fs::is_directory(documents / kShortCutsFolderName, ec)) return false;
  // A file that cannot be read keeps the list as it was, rather than becoming an entry "*".
  const std::optional<std::string> text = mFile::ReadFileBytes(ShortCutsFile(platform));
  if (!text) return false;
  list.Replace(*text);
  return true;
}

}  // namespace mMacro
