// The background update check of the main window: fetches the product's version file with a
// request of its own network manager, on the owner's event loop, and decides whether it names a
// newer release; the owner reads verdict() once ended() and may also be called back with the
// download page (setOpenUrl). Nothing is shown when the versions are equal, the server cannot be
// reached or the file is not a version file; a failure while deciding is logged and reported by
// failed().
//
//   auto* check = new UpdateFetch(platform, mGlobals::VersionStr, this);
//   connect(check, &UpdateFetch::ended, this, [=] { if (check->verdict() == Newer) ... });
//   connect(check, &UpdateFetch::failed, this, [] { /* "Error in Thread!" */ });
//   check->start();
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

#include "core/UpdateCheck.h"

class QNetworkReply;

namespace platform {
class Platform;
}

// The message the main window shows when the check failed.
inline constexpr char kUpdateThreadErrorMessage[] = "Error in Thread!";

class UpdateFetch : public QObject {
  Q_OBJECT

 public:
  // Called with the download page when a newer version was found, before ended(). None by
  // default.
  using OpenUrl = std::function<void(const QUrl&)>;

  // `installedVersion` is the running version text ("2.1.0 (3.4)"); failures are appended to
  // the error log on `platform`'s Desktop.
  UpdateFetch(const platform::Platform& platform, QString installedVersion,
              QObject* parent = nullptr);
  // Drops a request still waiting for the server; no signal follows.
  ~UpdateFetch() override;

  // Where the version file is fetched from and which page is offered; both default to the
  // product's server. Set before start().
  void setVersionFileUrl(const QUrl& url) { versionFileUrl_ = url; }
  void setDownloadPageUrl(const QUrl& url) { downloadPageUrl_ = url; }
  // Longest wait for the whole answer; 15 seconds by default.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void setOpenUrl(OpenUrl openUrl) { openUrl_ = std::move(openUrl); }

  // Sends the request and returns at once; the answer is judged when it has arrived, from the
  // event loop of the thread that owns this object. A check that is still waiting is not
  // started a second time.
  void start();

  // The check's outcome: both false while it waits; ThreadEnded() after a normal end,
  // ThreadError() after a failure (then the error log holds the report).
  bool ThreadEnded() const { return ended_; }
  bool ThreadError() const { return error_; }
  // What the last ended check found (meaningful once ThreadEnded() is true).
  updatecheck::Verdict verdict() const { return verdict_; }
  bool isRunning() const { return !reply_.isNull(); }

 signals:
  // The check ended normally ...
  void ended();
  // ... or failed (the error log holds the report).
  void failed();

 private:
  void ReadSome();
  void Finished();
  // The body of a successful answer; nothing when the request failed, timed out or answered
  // too much.
  QByteArray AnswerBody();

  const platform::Platform& platform_;
  const QString installedVersion_;
  QUrl versionFileUrl_;
  QUrl downloadPageUrl_;
  std::chrono::milliseconds timeout_{updatecheck::kFetchTimeoutMs};
  OpenUrl openUrl_;

  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;  // the request waiting for the server, if any
  QTimer deadline_;                // the time-out of the whole answer
  QByteArray body_;
  bool tooLong_ = false;
  bool timedOut_ = false;

  bool ended_ = false;
  bool error_ = false;
  updatecheck::Verdict verdict_ = updatecheck::Verdict::NotAVersionFile;
};
