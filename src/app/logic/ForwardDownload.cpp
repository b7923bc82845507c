// The download before a forward and the check of its outcome.
#include "app/logic/ForwardDownload.h"

#include <QFileInfo>

#include "core/Localized.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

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
  std::weak_ptr<ForwardDownload> weak = weak_from_this();
  const auto done = [weak](const Error& e) {
    MainQueue::shared()->async([weak, e] {
      if (const auto self = weak.lock()) self->finished(e);
    });
  };
  if (!ports_.download || !ports_.download(message_, done)) done(Error());
}

void ForwardDownload::finished(const Error& error) {
  if (state_ != State::Downloading) return;
  error_ = error;
  // What counts is what lies on disk now, not what the download said.
  if (missing().isEmpty()) {
    setState(State::Forwarded);
    if (ports_.openComposer) ports_.openComposer(message_);
    return;
  }
  setState(State::Missing);
}

void ForwardDownload::cancel() {
  if (state_ == State::Downloading || state_ == State::Missing) setState(State::Cancelled);
}

void ForwardDownload::forwardWithout() {
  if (state_ != State::Missing) return;
  setState(State::Forwarded);
  if (ports_.openComposer) ports_.openComposer(message_);
}

void ForwardDownload::setState(State state) {
  state_ = state;
  if (changed) changed();
}

QStringList ForwardDownload::files() const {
  QStringList names;
  if (message_)
    for (const AttachmentPtr& a : message_->AttachmentsInternal(false))
      if (a) names << nameOf(a);
  return names;
}

QStringList ForwardDownload::missing() const {
  QStringList names;
  if (message_)
    for (const AttachmentPtr& a : message_->AttachmentsInternal(false))
      if (a && !a->isDownloaded()) names << nameOf(a);
  return names;
}

QString ForwardDownload::statusText() const {
  switch (state_) {
    case State::Downloading: return L("Downloading Attachments");
    case State::Missing: {
      const QStringList gone = missing();
      return L("%1 could not be downloaded.").arg(gone.join(QStringLiteral(", ")));
    }
    case State::Forwarded:
    case State::Cancelled: break;
  }
  return {};
}

}  // namespace skylark
