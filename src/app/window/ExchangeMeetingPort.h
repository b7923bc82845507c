// The meeting bar's way to an Exchange account: each answer runs on a queue of its own, over a
// connection per account kept for the next answer, the reply's body made there from the
// invitation's HTML; the result comes back on the main thread. An answer whose reply was lost is
// recorded on the message ("unknown": the code), and the calendar item's own answer is read before
// any second reply. Stored answers are kept here too, so that a cell filled again shows them.
#pragma once

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "ui/reader/MeetingBar.h"

namespace skylark {

class ExchangeMeetings;
class SerialQueue;

class ExchangeMeetingPort final : public MeetingPort {
 public:
  struct Ports {
    // The message leaves the folder the answer was given in (the bar's archive); none: kept.
    std::function<void(const QList<LightModelPtr>&)> archive;
    std::function<void(const QString&)> error;  // none: the log controller's error line
  };
  explicit ExchangeMeetingPort(Ports ports = {});
  ~ExchangeMeetingPort() override;

  void respond(const MeetingMessage& message, int code, const QString& itemId, const QString& changeKey,
               std::function<QString(const QString& invitationHtml)> body, std::function<void(const MeetingAnswer&)> done) override;
  QVariantMap meetingOf(const MeetingMessage& message) override;
  void UpdateMessageMeeting(const MeetingMessage& message, const QVariantMap& data) override;
  void ArchiveMessages(const QList<MeetingMessage>& messages) override;
  void PostError(const QString& error) override;

  // Answers given to the queue so far (for the benches and tests: press to job queued).
  qint64 queued() const { return queued_; }
  // Runs `done` on the main thread once every answer queued before it has ended.
  void whenIdle(std::function<void()> done);

 private:
  struct Links;
  const Ports ports_;
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<Links> links_;  // touched only on queue_
  // Main thread only: (account, row) -> the meeting data stored since the load.
  std::shared_ptr<QHash<QPair<qint64, qint64>, QVariantMap>> latest_;
  qint64 queued_ = 0;
};

}  // namespace skylark
