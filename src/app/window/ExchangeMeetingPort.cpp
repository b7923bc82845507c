/*
 * Sends answers to meeting invitations through one link per account, working on a serial queue and
 * reporting back on the main queue. An answer that may or may not have arrived leaves a mark in
 * the message's meeting data, and the next respond for that message reads the mark and has the
 * server checked first. The newest meeting data is kept in memory by account and row, and it wins
 * over what a caller's message still carries. That table is also changed from main-queue tasks, so
 * respond and UpdateMessageMeeting belong on the main thread.
 */
#include "app/window/ExchangeMeetingPort.h"

#include "accounts/AccountModel.h"
#include "backends/exchange/account/ExchangeMeetings.h"
#include "core/LogController.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"

namespace skylark {

namespace {

// Key of the mark in the meeting data. Its value is the answer's code, but respond looks only at
// whether the key is present.
const QString kUnknown = QStringLiteral("unknown");

QPair<qint64, qint64> keyOf(const MeetingMessage& m) { return {m.account, m.row}; }

// The meeting column written on the store's own terms (off the main thread).
void storeMeeting(const LightModelPtr& model, const QVariantMap& data) {
  if (!model) return;
  auto account = std::dynamic_pointer_cast<AccountModel>(model->acc());
  const MessageStorePtr store = account ? account->messages() : nullptr;
  if (!store) return;
  // The loaded detail is updated only if there is one; the store is written either way.
  if (const DetailPtr detail = model->_realExt()) detail->meeitng.set(data);
  store->intake().UpdateMessageMeeting(model, data);
}

}  // namespace

// Used only inside jobs of the serial queue, hence no lock. Jobs share ownership, so it outlives
// the port while any are pending.
struct ExchangeMeetingPort::Links {
  QHash<qint64, std::shared_ptr<ExchangeMeetings>> byAccount;
};

ExchangeMeetingPort::ExchangeMeetingPort(Ports ports)
    : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("meeting answers"))), links_(std::make_shared<Links>()),
      latest_(std::make_shared<QHash<QPair<qint64, qint64>, QVariantMap>>()) {}

ExchangeMeetingPort::~ExchangeMeetingPort() = default;

void ExchangeMeetingPort::respond(const MeetingMessage& message, int code, const QString& itemId, const QString& changeKey,
                                  std::function<QString(const QString&)> body, std::function<void(const MeetingAnswer&)> done) {
  const QVariantMap meeting = meetingOf(message);
  const bool checkFirst = meeting.contains(kUnknown);
  ++queued_;
  queue_->async([links = links_, latest = latest_, message, meeting, code, itemId, changeKey, checkFirst, body = std::move(body),
                 done = std::move(done)]() mutable {
    MeetingAnswer out;
    auto account = message.model ? std::dynamic_pointer_cast<AccountModel>(message.model->acc()) : nullptr;
    if (!account) {
      out.failed = true;
      out.error = QStringLiteral("The invitation's account is gone");
    } else {
      // A reference into the hash: a missing account inserts a null pointer, which the next line
      // fills in place for later answers to reuse.
      std::shared_ptr<ExchangeMeetings>& link = links->byAccount[message.account];
      if (!link) link = std::make_shared<ExchangeMeetings>(account);
      // The model's body is read only when the message brings none. Both this and the body
      // callback run on the queue, not on the main thread.
      const QString html = message.htmlBody.isEmpty() ? message.model->htmlBody() : message.htmlBody;
      const ExchangeMeetings::Answer a = link->respond(code, itemId, changeKey, body(html), checkFirst);
      out.failed = a.failed || a.unknown;
      out.items = a.unknown ? 0 : a.items;
      out.changeKey = a.changeKey;
      out.error = a.error;
      if (a.unknown) {
        // Recorded before anything else can be pressed: the next answer asks the server first.
        QVariantMap data = meeting;
        data.insert(kUnknown, code);
        storeMeeting(message.model, data);
        out.error = QStringLiteral("The meeting answer may not have reached the server (%1); it is checked before it is sent again.")
                        .arg(a.error);
        // The mark enters the table in the same task that calls done, so a retry started from done
        // already sees it.
        MainQueue::shared()->async([latest, key = keyOf(message), done = std::move(done), out, data]() {
          latest->insert(key, data);
          done(out);
        });
        // Keeps done to a single call; the shared reply below would otherwise be posted as well,
        // with a done that has been moved from.
        return;
      }
    }
    MainQueue::shared()->async([done = std::move(done), out]() { done(out); });
  });
}

QVariantMap ExchangeMeetingPort::meetingOf(const MeetingMessage& message) {
  const auto it = latest_->constFind(keyOf(message));
  return it == latest_->cend() ? message.meeting : *it;
}

void ExchangeMeetingPort::UpdateMessageMeeting(const MeetingMessage& message, const QVariantMap& data) {
  QVariantMap stored = data;
  stored.remove(kUnknown);  // answered: nothing is in doubt any more
  latest_->insert(keyOf(message), stored);
  // Queued behind earlier jobs, so a mark written by a previous answer cannot overwrite this newer
  // data in the store.
  queue_->async([model = message.model, stored] { storeMeeting(model, stored); });
}

void ExchangeMeetingPort::ArchiveMessages(const QList<MeetingMessage>& messages) {
  if (!ports_.archive) return;
  QList<LightModelPtr> models;
  for (const MeetingMessage& m : messages)
    if (m.model) models << m.model;
  if (!models.isEmpty()) ports_.archive(models);
}

void ExchangeMeetingPort::PostError(const QString& error) {
  if (ports_.error) ports_.error(error);
  else LogController::sharedcontroller().PostErrorString(error);
}

// Goes through the queue and then the main queue, so it follows the replies of jobs queued
// earlier. Work queued after this call is not waited for.
void ExchangeMeetingPort::whenIdle(std::function<void()> done) {
  queue_->async([done = std::move(done)]() mutable { MainQueue::shared()->async(std::move(done)); });
}

}  // namespace skylark
