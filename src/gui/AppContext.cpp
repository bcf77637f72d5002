/*
 * Builds the product's page addresses and the bug-report mail, and moves a file list's selection
 * to the help tag, the inspector and the validator caption through the application's own virtual
 * methods.
 */
#include "gui/AppContext.h"

#include "gui/GuiPlatform.h"

#include <QWidget>

#include "core/UpdateCheck.h"

#include <QByteArray>

namespace {

constexpr char kBugReportAddress[] = "bugs@trimora.net";
constexpr char kCompilerName[] = "2012r1";

// The base is the update server's address; a fragment is added only when one is given, so
// VersionInfoPage gives that base plus "/trimora.html#versioninfo".
QUrl ProductPage(const char* path, const char* fragment = nullptr) {
  QUrl url(QString::fromLatin1(updatecheck::kProductServer) + QString::fromLatin1(path));
  if (fragment) url.setFragment(QString::fromLatin1(fragment));
  return url;
}

}  // namespace

namespace trimora_urls {

QUrl HelpPage() { return ProductPage("/trimora/hlp.html"); }
QUrl DownloadPage() { return ProductPage("/trimora.html"); }
QUrl VersionInfoPage() { return ProductPage("/trimora.html", "versioninfo"); }

QUrl BugReportMail(const QString& version) {
  const QString subject =
      QStringLiteral("[*") + QStringLiteral("Trimora Bug Report") + QStringLiteral("*]");
  const QString body = QStringLiteral("Trimora ") + version + QStringLiteral("\r\n") +
                       QStringLiteral("Compiler: ") + QString::fromLatin1(kCompilerName) +
                       QStringLiteral("\r\n");
  // Spaces, brackets and line breaks are not allowed in an address as they stand; encoded,
  // the mail program still shows exactly this subject and body.
  const QByteArray address = QByteArray("mailto:") + kBugReportAddress +
                             "?subject=" + QUrl::toPercentEncoding(subject) +
                             "&body=" + QUrl::toPercentEncoding(body);
  // The bytes are already percent-encoded, and strict mode turns an unparsable address into an
  // invalid QUrl instead of repairing it.
  return QUrl::fromEncoded(address, QUrl::StrictMode);
}

}  // namespace trimora_urls

void AppContext::FollowSelection(QWidget* list, const std::optional<std::filesystem::path>& rowFile,
                                 std::optional<std::filesystem::path>& selected, bool tools) {
  // The error-code overloads never throw; when the existence check fails, the row counts as having
  // no file.
  std::error_code ec;
  if (rowFile && std::filesystem::exists(*rowFile, ec)) {
    list->setToolTip(gui::ToQString(std::filesystem::absolute(*rowFile, ec)));
    // Only an existing file replaces `selected`, so a row without one leaves the last good file in
    // place.
    selected = rowFile;
    if (tools) {
      UpdateInspector(*rowFile);
      SetValidatorCaption(rowFile);
    }
  } else {
    // The caption is reset even when `tools` is false, though only `tools` ever sets it.
    SetValidatorCaption(std::nullopt);
    list->setToolTip(QString());
  }
}
