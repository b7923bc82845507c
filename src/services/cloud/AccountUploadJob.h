// One file's upload through a linked account (BrowserLinkedAccount): the file's path taken in the
// account's register while it runs (a second upload of it is refused with a report saying so),
// the access token fetched before the first request, and a request the service refused for an
// expired token asked again once with a renewed one. Each service's job sends its requests from
// upload().
#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <memory>

#include "services/cloud/BrowserLinkedAccount.h"
#include "services/cloud/HttpUploadJob.h"

namespace skylark::cloud {

class AccountUploadJob : public HttpUploadJob {
 public:
  void start() {
    if (!account_->claim(key_, shared_from_this())) {
      refused_ = true;
      return fail(QCoreApplication::translate("AccountUploadJob", "%1 is being uploaded to %2 already.")
                      .arg(QFileInfo(path_).fileName(), account_->service().name));
    }
    begin([this] {
      account_->accessToken({}, [self = shared_from_this(), this](Error e, const QString& token) {
        if (!e.ok()) return fail(e.description);
        token_ = token;
        upload();
      });
    });
  }

 protected:
  AccountUploadJob(const QString& queueName, std::shared_ptr<const BrowserLinkedAccount> account, QString path, CloudClient::Report report)
      : HttpUploadJob(queueName, account->ports().engine, account->ports().answers, std::move(report)),
        account_(std::move(account)), path_(std::move(path)), key_(BrowserLinkedAccount::uploadKey(path_)) {}

  // The first request, on the job's queue, once token() holds the access token.
  virtual void upload() = 0;
  void ended() override {
    if (!refused_) account_->release(key_, this);
  }
  // A 401 the service gave for an expired token (`expired`): asked again once with a renewed one.
  bool renewing(const http::HttpResult& r, bool expired, std::function<void()> again) {
    if (r.status != 401 || renewed_ || !expired) return false;
    renewed_ = true;
    account_->accessToken(token_, [self = shared_from_this(), this, again = std::move(again)](Error e, const QString& token) {
      if (!e.ok()) return fail(e.description);
      token_ = token;
      again();
    });
    return true;
  }
  const QString& token() const { return token_; }
  const QString& path() const { return path_; }

 private:
  const std::shared_ptr<const BrowserLinkedAccount> account_;
  const QString path_;
  const QString key_;
  QString token_;
  bool refused_ = false;  // another upload of the file runs: this one never took its path
  bool renewed_ = false;  // one renewal per upload
};

// The client a linked account uploads through: one `Job` per file.
template <class Job, class Account>
class AccountShare final : public CloudClient {
 public:
  explicit AccountShare(std::shared_ptr<const Account> account) : account_(std::move(account)) {}
  QString serviceName() const override { return account_->service().name; }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override {
    auto job = std::make_shared<Job>(account_, path, std::move(report));
    job->start();
    return job;
  }

 private:
  const std::shared_ptr<const Account> account_;
};

}  // namespace skylark::cloud
