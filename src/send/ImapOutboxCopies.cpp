// Sent copies through the IMAP back end.
#include "send/ImapOutboxCopies.h"

namespace skylark {

bool ImapOutboxCopies::wantsCopy(const OutboxRow& row, const LightModelPtr& message) {
  const auto route = routeFor_ ? routeFor_(row, message) : std::nullopt;
  // Also without a copy of its own: PostSend removes the message's server draft and refreshes.
  return route && route->copies && route->run;
}

Result ImapOutboxCopies::copyToSent(const OutboxRow& row, const LightModelPtr& message) {
  const auto route = routeFor_ ? routeFor_(row, message) : std::nullopt;
  if (!route || !route->copies || !route->run) {
    Result none;
    none.ret = 1;  // nothing kept on a server for this account
    return none;
  }
  // Dropped in silence before: the row keeps the copy owed until a Sent folder is there.
  if (!route->sent && route->identity.copySent) return Result::failure(NoSentFolderError());
  return route->run([&](MCOIMAPSession& session) { return route->copies->PostSend(session, route->identity, message, nullptr); });
}

std::optional<bool> ImapOutboxCopies::foundInSent(const OutboxRow& row, const LightModelPtr& message) {
  const auto route = routeFor_ ? routeFor_(row, message) : std::nullopt;
  if (!route || !route->run || !route->sent || row.messageId.isEmpty()) return std::nullopt;
  bool found = false;
  const Result r = route->run([&](MCOIMAPSession& session) {
    QList<qint64> uids;
    Result out;
    if (Error e = ImapSentDrafts::FindByMessageId(session, route->sent, row.messageId, &uids)) return Result::failure(e);
    found = !uids.isEmpty();
    return out;
  });
  if (r.hasError()) return std::nullopt;
  return found;
}

}  // namespace skylark
