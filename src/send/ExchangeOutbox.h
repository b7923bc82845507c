// The outbox's ways out for Exchange accounts, and the router that picks a way by the sending
// account's kind. An Exchange account's own identities send through its server (CreateItem with
// SendAndSaveCopy: the server files the one copy in Sent Items, so none is made here, whatever
// "keep a copy" says); an alias with an SMTP server of its own keeps SMTP. A send whose answer
// was lost is looked for in Sent Items and the Outbox folder by its Message-ID.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>

#include "send/OutboxScheduler.h"

namespace skylark {

class AccountModel;

using OutboxAccountFor = std::function<std::shared_ptr<AccountModel>(qint64 accRowId)>;

// Whether the row goes out through its Exchange account's own server.
bool sendsThroughExchange(const OutboxAccountFor& accountFor, const OutboxRow& row);

class ExchangeOutboxRoutes final : public OutboxRoutes {
 public:
  explicit ExchangeOutboxRoutes(OutboxAccountFor accountFor) : accountFor_(std::move(accountFor)) {}
  // One queue per account: its messages go one after another over one connection.
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& message) override;
  QString whyNoRoute(const OutboxRow& row) override;

 private:
  OutboxAccountFor accountFor_;
};

// SMTP for every row but those an Exchange account sends itself.
class OutboxRoutesByKind final : public OutboxRoutes {
 public:
  OutboxRoutesByKind(OutboxAccountFor accountFor, std::shared_ptr<OutboxRoutes> smtp, std::shared_ptr<OutboxRoutes> exchange)
      : accountFor_(std::move(accountFor)), smtp_(std::move(smtp)), exchange_(std::move(exchange)) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& message) override;
  QString whyNoRoute(const OutboxRow& row) override;

 private:
  OutboxRoutes* pick(const OutboxRow& row) const;
  OutboxAccountFor accountFor_;
  std::shared_ptr<OutboxRoutes> smtp_, exchange_;
};

// The copies of rows an Exchange account sent itself: none to make (the server filed it), only
// the draft's copy in Drafts to remove; and the search of Sent Items and the Outbox folder. A
// message an Exchange account's alias sent through its own SMTP server gets one copy in Sent
// Items, marked as no draft. Every other row goes to `others`.
class ExchangeOutboxCopies final : public OutboxCopies {
 public:
  // The bytes the server was given for the row; nothing when the spool cannot be read.
  using SpoolFor = std::function<std::optional<QByteArray>(const OutboxRow& row)>;
  // `spoolFor`: for the copy in Sent Items of a message an alias sent through its own SMTP server.
  ExchangeOutboxCopies(OutboxAccountFor accountFor, std::shared_ptr<OutboxCopies> others, SpoolFor spoolFor = {})
      : accountFor_(std::move(accountFor)), others_(std::move(others)), spoolFor_(std::move(spoolFor)) {}
  bool wantsCopy(const OutboxRow& row, const LightModelPtr& message) override;
  Result copyToSent(const OutboxRow& row, const LightModelPtr& message) override;
  std::optional<bool> foundInSent(const OutboxRow& row, const LightModelPtr& message) override;
  bool connected(const OutboxRow& row) override;

 private:
  // The row's Exchange account when its identity is an alias that sent through its own SMTP server.
  std::shared_ptr<AccountModel> aliasSmtpAccount(const OutboxRow& row) const;

  OutboxAccountFor accountFor_;
  std::shared_ptr<OutboxCopies> others_;
  SpoolFor spoolFor_;
};

class ExchangeSend;
class ImapOutbox;

// The drafts of Exchange accounts on their server: a save makes a new item under this save's own
// Message-ID, recorded as pending before the upload, then the copy it replaces goes (one the
// server no longer knows counts as gone). A save that finds its Message-ID pending looks for it
// first: a rerun after a kill uploads nothing twice. `ret` 1 when the server holds the draft.
Result saveExchangeDraft(ExchangeSend& server, ImapOutbox& outbox, const LightModelPtr& local, const QString& messageId);
// Every copy of the draft on the server goes (its copy and a pending upload).
Result removeExchangeDraft(ExchangeSend& server, ImapOutbox& outbox, const LightModelPtr& local);
// The draft's account when it is an Exchange account.
std::shared_ptr<AccountModel> exchangeAccountOf(const OutboxAccountFor& accountFor, qint64 accRowId);
// The message without its From field (and the field's folded lines): what an Exchange account
// sends when it does not include the sender, for its server to put in the mailbox's own.
QByteArray withoutFromHeader(const QByteArray& message);

}  // namespace skylark
