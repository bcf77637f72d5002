/*
 * Collects the files below a folder whose last modification falls on the platform's current date,
 * and turns them into rows of site-relative paths. FindTodaysFiles reads the time once and hands
 * both the date and the moment to the recursive Search, which fills one shared vector.
 * ModificationDate converts each timestamp into that moment's time zone, so every file is judged
 * against the same day.
 */
#include "core/TodaysFiles.h"

#include "core/Platform.h"
#include "core/mFile.h"
#include "engine/TextOps.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace TodaysFiles {
namespace {

void Search(const fs::path& folder, const QDate& today, const QDateTime& now,
            const platform::Platform& platform, std::vector<fs::path>& found) {
  std::error_code ec;
  std::vector<fs::path> items;
  // A listing error ends the loop quietly and keeps the items gathered so far. Sorting by filename
  // bytes makes the result independent of the order the directory returns entries in.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    items.push_back(it->path());
  std::sort(items.begin(), items.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });

  for (const fs::path& item : items) {
    const std::string name = platform.DisplayName(item);
    const bool underscore = !name.empty() && name.front() == '_';
    // symlink_status looks at the link itself, so a link to a folder is never taken for a folder
    // and searched.
    const fs::file_status own = fs::symlink_status(item, ec);
    if (ec) continue;
    if (fs::is_directory(own)) {
      if (!underscore) Search(item, today, now, platform, found);
      continue;
    }
    if (fs::is_symlink(own) && fs::is_directory(item, ec)) continue;  // never follow linked folders
    if (!fs::is_regular_file(item, ec)) continue;
    if (underscore || platform.IsHidden(item) || txt::Contains(name, " copy")) continue;
    // Dates are compared, not times: a file changed at 00:10 today matches, one changed at 23:50
    // yesterday does not.
    if (ModificationDate(item, now) == today) found.push_back(item);
  }
}

}  // namespace

QDate ModificationDate(const fs::path& file, const QDateTime& now) {
  const QFileInfo info(QString::fromStdString(file.string()));
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return {};
  return modified.toTimeZone(now.timeZone()).date();
}

std::vector<fs::path> FindTodaysFiles(const fs::path& folder, const platform::Platform& platform) {
  std::vector<fs::path> found;
  const QDateTime now = platform.Now();
  Search(folder, now.date(), now, platform, found);
  return found;
}

std::vector<Row> TodaysFileRows(const fs::path& copy, const platform::Platform& platform) {
  std::vector<Row> rows;
  std::error_code ec;
  if (copy.empty() || !fs::is_directory(copy, ec)) return rows;
  for (const fs::path& file : FindTodaysFiles(copy, platform))
    if (fs::exists(file, ec)) rows.push_back({mFile::GetExtraServerPathStr(copy, file), file});
  return rows;
}

}  // namespace TodaysFiles
