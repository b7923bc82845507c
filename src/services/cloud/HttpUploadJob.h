// What an upload to a web service shares, whatever its requests: a queue of its own its answers
// arrive on, the one request running (cancelled with the upload), and its reports to the owner on
// the answers' queue — none once the upload was cancelled. Each service's job says what to send
// and what the answers mean.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

class HttpUploadJob : public CloudUpload, public std::enable_shared_from_this<HttpUploadJob> {
 public:
  void cancel() override {
    cancelled_ = true;
    stopRequest();
    ended();
  }
  bool cancelled() const { return cancelled_; }
  // Stops the upload as cancel() does, but its owner is told why: its last report.
  void abandon(const QString& why) {
    if (cancelled_.exchange(true)) return;
    stopRequest();
    if (answers_)
      answers_->async([self = shared_from_this(), why] {
        if (self->report_) self->report_(failedReport(why));
      });
    ended();
  }

  // Reports go to the owner on the answers' queue, unless the upload was cancelled meanwhile.
  void tell(const CloudReport& r) {
    if (cancelled_ || !answers_) return;
    answers_->async([self = shared_from_this(), r] {
      if (!self->cancelled_ && self->report_) self->report_(r);
    });
  }
  void fail(const QString& why) {
    tell(failedReport(why));
    ended();
  }
  void finish(const QUrl& link) {
    CloudReport end;
    end.kind = CloudReport::Kind::Finished;
    end.link = link;
    tell(end);
    ended();
  }

 protected:
  HttpUploadJob(const QString& queueName, std::shared_ptr<http::HttpEngine> engine, std::shared_ptr<DispatchQueue> answers,
                CloudClient::Report report)
      : engine_(std::move(engine)), answers_(std::move(answers)), report_(std::move(report)), queue_(SerialQueue::create(queueName)) {}

  // Called once the upload failed, finished or was cancelled (maybe more than once).
  virtual void ended() {}

  // The first step, on the job's queue; the job lives until its last answer came.
  void begin(std::function<void()> first) {
    queue_->async([self = shared_from_this(), first = std::move(first)] {
      if (!self->cancelled_) first();
    });
  }
  // Sends the request; `then` gets its answer on the job's queue, unless the upload was cancelled.
  void run(http::HttpRequestSpec spec, std::function<void(const http::HttpResult&)> then) {
    if (cancelled_) return;
    if (!engine_) return fail(QCoreApplication::translate("HttpUploadJob", "The program cannot reach web servers."));
    spec.callbackQueue = queue_;
    spec.onFinished = [self = shared_from_this(), then = std::move(then)](const http::HttpResult& r) {
      if (!self->cancelled_) then(r);
    };
    auto call = engine_->start(std::move(spec));
    std::lock_guard lock(mutex_);
    call_ = std::move(call);
  }

 private:
  void stopRequest() {
    std::lock_guard lock(mutex_);
    if (call_) call_->cancel();
  }

  const std::shared_ptr<http::HttpEngine> engine_;
  const std::shared_ptr<DispatchQueue> answers_;
  const CloudClient::Report report_;
  const std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::shared_ptr<http::HttpCall> call_;
};

}  // namespace skylark::cloud
