/*
 * Builds the messages, file URLs and `open -b` commands that hand a file to an application named
 * by bundle identifier, and runs the validator menu command on top of them. ValidatorSAC checks
 * installation through a marker file in the preferences folder, then the file's kind, then that it
 * exists. Only then does it call OpenAppAndFile, which builds the command with OpenCommand and
 * runs it through the platform.
 */
#include "core/mBundleID.h"

#include "core/Platform.h"
#include "core/mFile.h"

#include <QString>
#include <QUrl>

namespace mBundleID {

std::string NotInstalledMessage() {
  return "Validator S.A.C\rValidator S.A.C application need to be downloaded from " +
         std::string(kValidatorDownloadPage);
}

std::string OpenFailedMessage(std::string_view displayName) {
  return "Error! Open File: " + std::string(displayName);
}

std::string FileUrl(const fs::path& file) {
  // Made absolute and lexically normalised first, so a relative path or "a/../b" still becomes a
  // well-formed file URL; QUrl does the percent-escaping.
  const QString path = QString::fromStdString(fs::absolute(file).lexically_normal().string());
  return QUrl::fromLocalFile(path).toEncoded().toStdString();
}

Command OpenCommand(std::string_view bundleID, const fs::path& file) {
#ifdef __APPLE__
  // By its full path, so that no other "open" on the search path is started.
  Command c{"/usr/bin/open", {}};
#else
  Command c{"open", {}};
#endif
  c.args = {"-b", std::string(bundleID), FileUrl(file)};
  return c;
}

OpenResult OpenAppAndFile(platform::Platform& platform, std::string_view bundleID,
                          const fs::path& file) {
  OpenResult r;
  std::error_code ec;
  // A missing file returns with ran false, which ValidatorSAC reports as Vanished.
  if (file.empty() || !fs::exists(file, ec)) return r;
  const Command c = OpenCommand(bundleID, file);
  r.ran = true;
  r.status = platform.RunProgram(c.program, c.args);
  if (r.status != 0) r.message = OpenFailedMessage(platform.DisplayName(file));
  return r;
}

bool IsValidatorInstalled(const platform::Platform& platform) {
  std::error_code ec;
  const fs::path prefs = platform.PreferencesFolder();
  return !prefs.empty() && fs::is_directory(prefs, ec) &&
         fs::exists(prefs / kValidatorMarkerName, ec);
}

ValidatorResult ValidatorSAC(platform::Platform& platform, const fs::path& selected) {
  ValidatorResult r;
  if (!IsValidatorInstalled(platform)) {
    r.outcome = ValidatorOutcome::NotInstalled;
    r.message = NotInstalledMessage();
    r.pageToOpen = std::string(kValidatorDownloadPage);
    return r;
  }
  if (selected.empty() || !mFile::isHTML(selected)) {
    r.outcome = ValidatorOutcome::NotMarkup;
    r.message = std::string(kNotMarkupMessage);
    return r;
  }
  std::error_code ec;
  if (!fs::exists(selected, ec)) {
    r.outcome = ValidatorOutcome::Vanished;
    return r;
  }
  const OpenResult opened = OpenAppAndFile(platform, kValidatorBundleID, selected);
  // The outcome follows the message, which OpenAppAndFile sets exactly when the exit status is
  // non-zero. ran is false when the file vanished between this check and the one inside
  // OpenAppAndFile.
  if (!opened.ran)
    r.outcome = ValidatorOutcome::Vanished;
  else
    r.outcome = opened.message.empty() ? ValidatorOutcome::Opened : ValidatorOutcome::OpenFailed;
  r.message = opened.message;
  return r;
}

std::string ValidatorCaptionFor(const platform::Platform& platform, const fs::path& file) {
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return std::string(kValidatorCaption);
  // The display name comes from the platform, so it can differ from the raw filename on disk.
  return std::string(kValidatorCaption) + " \"" + platform.DisplayName(file) + "\"";
}

}  // namespace mBundleID
