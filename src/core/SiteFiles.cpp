/*
 * Reads the files the engine's rules need: the two tag dictionaries from compiled-in Qt resources,
 * a site's variables text from one of two folder layouts, and the shortcuts file under the
 * platform's Documents folder. Folder and file checks use error_code overloads, so a missing or
 * unreadable path counts as absent instead of throwing.
 */
#include "core/SiteFiles.h"

#include "core/Platform.h"
#include "core/mFile.h"

#include <QFile>
#include <QString>

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace SyntaxCheck {

namespace {

// The bytes of a compiled-in resource; empty when it is not there.
std::string ReadResource(const QString& name) {
  QFile file(name);
  // A missing resource or failed open gives an empty string, which ParseDictionary then receives
  // as it is.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

Dictionaries LoadDictionaries() {
  Dictionaries d;
  d.html = ParseDictionary(ReadResource(QStringLiteral(":/dictionaries/htmldictionary")));
  d.html5 = ParseDictionary(ReadResource(QStringLiteral(":/dictionaries/htm5ldictionary")));
  return d;
}

}  // namespace SyntaxCheck

namespace mVarialbles {
namespace {

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  // The empty path is rejected first; a failed query returns false rather than throwing.
  return !p.empty() && fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

Variables isBrixelVariables(const fs::path& originalFolder, const fs::path& folder) {
  Variables v;
  // This location wins only when its text is usable; otherwise v.text keeps what was read and the
  // second location is tried.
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
      // Unlike the first location, this result is returned whether the text is usable or not.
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
  // Both the Documents folder and its shortcuts folder must exist before the file is read;
  // otherwise the list is untouched.
  if (documents.empty() || !fs::is_directory(documents, ec)) return false;
  if (!fs::is_directory(documents / kShortCutsFolderName, ec)) return false;
  // A file that cannot be read keeps the list as it was, rather than becoming an entry "*".
  const std::optional<std::string> text = mFile::ReadFileBytes(ShortCutsFile(platform));
  if (!text) return false;
  list.Replace(*text);
  return true;
}

}  // namespace mMacro
