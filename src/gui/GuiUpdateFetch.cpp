#include "gui/GuiUpdateFetch.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <exception>

#include "core/mError.h"

namespace {

// A version file is a dozen bytes; anything much longer is not one and is not kept in memory.
constexpr qsizetype kMaxBody = 64 * 1024;

}  // namespace

UpdateFetch::UpdateFetch(const platform::Platform& platform, QString installedVersion,
                         QObject* parent)
    : QObject(parent),
      platform_(platform),
      installedVersion_(std::move(installedVersion)),
      versionFileUrl_(QString::fromStdString(updatecheck::VersionFileUrl())),
      downloadPageUrl_(QString::fromStdString(updatecheck::DownloadPageUrl())) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!reply_) return;
    timedOut_ = true;
    reply_->abort();  // finishes the reply: Finished() judges an empty answer
  });
}

UpdateFetch::~UpdateFetch() {
  deadline_.stop();
  if (reply_) {
    // Aborting emits finished(); nothing of this object may answer it any more.
    reply_->disconnect(this);
    reply_->abort();
  }
}

void UpdateFetch::start() {
  if (isRunning()) return;
  ended_ = false;
  error_ = false;
  body_.clear();
  tooLong_ = false;
  timedOut_ = false;

  QNetworkRequest request(versionFileUrl_);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(static_cast<int>(timeout_.count()));
  reply_ = manager_.get(request);
  connect(reply_, &QNetworkReply::readyRead, this, &UpdateFetch::ReadSome);
  connect(reply_, &QNetworkReply::finished, this, &UpdateFetch::Finished);
  deadline_.start(timeout_);
}

void UpdateFetch::ReadSome() {
  if (!reply_ || tooLong_) return;
  body_ += reply_->read(kMaxBody + 1 - body_.size());
  if (body_.size() > kMaxBody) {
    tooLong_ = true;
    reply_->abort();
  }
}

QByteArray UpdateFetch::AnswerBody() {
  if (tooLong_ || timedOut_ || reply_->error() != QNetworkReply::NoError) return {};
  body_ += reply_->read(kMaxBody + 1 - body_.size());
  if (body_.size() > kMaxBody) return {};
  return body_;
}

void UpdateFetch::Finished() {
  if (!reply_) return;
  deadline_.stop();
  bool ok = false;
  // Runs from the event loop: nothing may escape, whatever the download page's opener throws.
  try {
    const QByteArray body = AnswerBody();
    const std::string installed = installedVersion_.toStdString();
    verdict_ = updatecheck::Decide(installed, std::string_view(body.constData(), body.size()));
    if (verdict_ == updatecheck::Verdict::Newer && openUrl_) openUrl_(downloadPageUrl_);
    ok = true;
  } catch (const std::exception& e) {
    mError::ReportException(platform_, e);
  } catch (...) {
    mError::ReportUnknownException(platform_);
  }
  body_.clear();
  // The reply is still inside its own signal: let it go once that has returned.
  reply_->disconnect(this);
  reply_->deleteLater();
  reply_ = nullptr;
  ended_ = ok;
  error_ = !ok;
  // Last: a receiver may delete this object.
  if (ok)
    emit ended();
  else
    emit failed();
}
