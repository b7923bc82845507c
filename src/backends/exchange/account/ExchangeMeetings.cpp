/*
 * Sends a meeting reply over a connection that is opened on first need and kept for later calls.
 * respond checks its arguments before it connects; its two lambdas and the send loop then work on
 * one shared Answer and key. A failed step writes its reason into that Answer, which is what the
 * caller gets back. connection_ is used without a lock, so calls on one object must not overlap.
 */
#include "backends/exchange/account/ExchangeMeetings.h"

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "core/LogSink.h"

namespace skylark {

ExchangeMeetings::ExchangeMeetings(std::shared_ptr<AccountModel> account) : account_(std::move(account)) {}

ExchangeMeetings::~ExchangeMeetings() {
  if (connection_) connection_->disconnect();
}

QString ExchangeMeetings::responseTypeOf(int code) {
  switch (code) {
    case ews::kMeetingAccept: return QStringLiteral("Accept");
    case ews::kMeetingDecline: return QStringLiteral("Decline");
    case ews::kMeetingTentative: return QStringLiteral("Tentative");
    // Empty stands for an unknown code, which respond turns away before any request.
    default: return {};
  }
}

ExchangeMeetings::Answer ExchangeMeetings::respond(int code, const QString& calendarId, const QString& changeKey,
                                                   const QString& htmlBody, bool checkFirst) {
  Answer answer;
  const auto failed = [&answer](const QString& why) {
    answer.failed = true;
    answer.error = why;
    return answer;
  };
  const QString wanted = responseTypeOf(code);
  if (wanted.isEmpty()) return failed(QStringLiteral("Unknown meeting answer %1").arg(code));
  if (calendarId.isEmpty()) return failed(QStringLiteral("The invitation names no calendar item"));
  // Held as a strong pointer until respond returns, so the account outlives the blocking requests.
  const auto account = account_.lock();
  if (!account) return failed(QStringLiteral("The account was removed"));
  if (!connection_ || !connection_->ews()) {
    connection_ = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(
        CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Meetings")));
    if (!connection_ || !connection_->ews())
      return failed(connection_ && connection_->lastError() ? connection_->lastError().description
                                                            : QStringLiteral("No Exchange connection can be made"));
  }
  ews::EwsConnection& ews = *connection_->ews();
  QString key = changeKey;
  // The calendar item as the server holds it now: this answer already given, or its current key.
  const auto reread = [&](bool* done) -> bool {
    Error e;
    const std::optional<EXItem> item = ews.calendarResponse(calendarId, &e);
    if (!item) {
      failed(e ? e.description : QStringLiteral("The calendar item could not be read"));
      return false;
    }
    // An item read without a key leaves the earlier key in place.
    if (!item->changeKey.isEmpty()) key = item->changeKey;
    if (item->myResponseType == wanted) {
      answer.already = true;
      answer.items = 1;
      answer.changeKey = key;
      *done = true;
    }
    return true;
  };
  bool done = false;
  // With no key to send, the item is read even when checkFirst is false, so this path too can end
  // as already answered.
  if (checkFirst || key.isEmpty()) {
    if (!reread(&done)) return answer;
    if (done) return answer;
  }
  // With a stale key K1, the first pass is refused and reread puts K2 in key; the second pass
  // sends K2, and if that is stale too the call fails instead of looping.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ews::EwsMeetingReply reply = ews.respondToMeeting(code, calendarId, key, htmlBody);
    if (!reply.failed) {
      answer.items = reply.items;
      answer.changeKey = reply.changeKey;
      // items and changeKey keep the reply's values although failed is set.
      if (reply.items != 1) return failed(QStringLiteral("The server's answer names no calendar item"));
      return answer;
    }
    // Not sent again, and failed stays false: callers must test unknown separately.
    if (reply.unknown) {
      answer.unknown = true;
      answer.error = reply.error;
      connection_.reset();  // the next answer gets a fresh link
      return answer;
    }
    // A changed item: its key read again, and the answer sent once more unless it is given already.
    if (!reply.staleKey() || attempt > 0) return failed(reply.error);
    SystemLog(kLogWordError, QStringLiteral("%1: the meeting's change key was stale; read again").arg(account->mail()));
    if (!reread(&done)) return answer;
    if (done) return answer;
  }
  return answer;
}

}  // namespace skylark
