// The download before a forward and the check of its outcome.
#include "app/logic/ForwardDownload.h"

#include <QFileInfo>

#include "core/KScheduler.h"
#include "core/Localized.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Runs a forward from download to composer. start lists the files on a background queue, starts
// the download on the main queue, and when that ends lists again what is still missing; finished
// then opens the composer or waits in Missing for the user's choice. State changes only on the
// main queue, and only Downloading and Missing can be left, so the composer opens at most once.
QString nameOf(const AttachmentPtr& a) {
  if (!a->fileName().isEmpty()) return a->fileName();
  const QString path = a->path().value_or(QString());
  return path.isEmpty() ? L("attachment") : QFileInfo(path).fileName();
}

}  // namespace

std::shared_ptr<ForwardDownload> ForwardDownload::create(LightModelPtr message, Ports ports) {
  return std::shared_ptr<ForwardDownload>(new ForwardDownload(std::move(message), std::move(ports)));
}

void ForwardDownload::start() {
  // Queued blocks hold this object weakly, so dropping it ends the sequence; the message is held
  // strongly for the background reads.
  std::weak_ptr<ForwardDownload> weak = weak_from_this();
  const auto done = [weak, message = message_](const Error& e) {
    // What counts is what lies on disk once the download ended, not what it said.
    KScheduler::globalQueue(QueuePriority::Background)->async([weak, message, e] {
      QStringList missing = filesOf(message, true);
      MainQueue::shared()->async([weak, e, missing] {
        if (const auto self = weak.lock()) {
          self->missing_ = missing;
          self->finished(e);
        }
      });
    });
  };
  KScheduler::globalQueue(QueuePriority::Background)->async([weak, message = message_, done] {
    QStringList files = filesOf(message, false);
    MainQueue::shared()->async([weak, files, done] {
      const auto self = weak.lock();
      // A cancel while the files were being listed means the download is never started.
      if (!self || self->state_ != State::Downloading) return;
      self->files_ = files;
      if (self->changed) self->changed();
      // done only queues work, so even a port that calls it at once cannot reach finished before
      // started_ is set.
      self->started_ = self->ports_.download && self->ports_.download(self->message_, done);
      // With no download started the check still runs: files already here let the forward go on,
      // others lead to Missing.
      if (!self->started_) done(Error());
    });
  });
}

void ForwardDownload::finished(const Error& error) {
  // Kept also after a cancel: how the stopped download ended.
  error_ = error;
  // After a cancel only the error is recorded; no composer opens.
  if (state_ != State::Downloading) return;
  if (missing_.isEmpty()) {
    setState(State::Forwarded);
    if (ports_.openComposer) ports_.openComposer(message_);
    return;
  }
  setState(State::Missing);
}

void ForwardDownload::cancel() {
  if (state_ != State::Downloading && state_ != State::Missing) return;
  // Worked out before setState overwrites state_. In Missing the download has already ended, so
  // there is nothing to stop.
  const bool stop = state_ == State::Downloading && started_;
  setState(State::Cancelled);
  if (stop && ports_.stopDownload) ports_.stopDownload(message_);
}

void ForwardDownload::forwardWithout() {
  // A second call finds Forwarded and does nothing.
  if (state_ != State::Missing) return;
  setState(State::Forwarded);
  if (ports_.openComposer) ports_.openComposer(message_);
}

void ForwardDownload::setState(State state) {
  // Set before the callback, so a listener reading state() or statusText() sees the new state.
  state_ = state;
  if (changed) changed();
}

// A null message gives an empty list, which the missing check takes as nothing missing.
QStringList ForwardDownload::filesOf(const LightModelPtr& message, bool missingOnly) {
  QStringList names;
  if (message)
    for (const AttachmentPtr& a : message->AttachmentsInternal(false))
      if (a && (!missingOnly || !a->isDownloaded())) names << nameOf(a);
  return names;
}

QString ForwardDownload::statusText() const {
  switch (state_) {
    case State::Downloading: return L("Downloading Attachments");
    case State::Missing: {
      const QStringList& gone = missing_;
      return L("%1 could not be downloaded.").arg(gone.join(QStringLiteral(", ")));
    }
    case State::Forwarded:
    case State::Cancelled: break;
  }
  return {};
}

}  // namespace skylark
