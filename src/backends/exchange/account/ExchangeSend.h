// Sending through an Exchange account's own server: CreateItem of the whole message with
// SendAndSaveCopy into Sent Items (the server sends it and files its one copy there), over a
// connection of the account kept for a run of messages; and the search of Sent Items and the
// Outbox folder for a message by its Message-ID, for a send whose answer was lost. A message is
// never sent again from here: the caller decides, after a search.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class EXItem;
namespace ews {
class CTCoreAccountExchange;
}

class ExchangeSend {
 public:
  enum class Outcome {
    sent,       // a Success (or Warning) response message: the server took the message
    refused,    // an Error response message: nothing went out; `text` holds the server's words
    cancelled,  // the gate said no before the last byte: nothing went out
    unknown,    // the last byte left and no answer came: it may have been sent
    failed,     // nothing reached the server whole (no link, a refused sign-in, a busy server)
  };
  struct Answer {
    Outcome outcome = Outcome::failed;
    QString text;      // the server's words (a refusal, a warning) or the failure's
    QString code;      // the response message's code ("ErrorMessageSizeExceeded")
    Error error;       // the transport's error, when there was one
    bool answered = false;  // the server itself answered (a status, a fault, a response message)
    bool lasting = false;   // a refusal the same try meets again
  };

  explicit ExchangeSend(std::shared_ptr<AccountModel> account);
  ~ExchangeSend();

  // The message's bytes as they are, Message-ID and all. `gate` runs just before the last byte
  // (false: nothing more is sent); `progress` with bytes sent and the body's length. Blocks.
  Answer submit(const QByteArray& message, std::function<bool()> gate, std::function<void(qint64 sent, qint64 total)> progress);
  // Whether Sent Items or the Outbox folder holds the Message-ID (bare or in angle brackets); an
  // item still in the Outbox has been submitted. Nothing when the server could not be asked. Blocks.
  std::optional<bool> findSent(const QString& messageId);
  // Ends the request in flight (any thread).
  void cancel();

  // A copy of a message sent another way (an alias's own SMTP server) filed in Sent Items once:
  // made only when a search by its Message-ID finds none there, read and marked as no draft
  // (message flags 1). True when Sent Items holds it.
  bool fileSentCopy(const QByteArray& message, const QString& messageId, Error* error);

  // Drafts in the server's Drafts folder, each known by its Message-ID. A save is a new item
  // (CreateItem SaveOnly) whose id is answered; a removal deletes every item of that Message-ID
  // there (none, or one the server no longer knows, counts as removed). Each blocks; an error
  // says the server could not be asked or refused.
  std::optional<QString> saveDraft(const QByteArray& message, Error* error);
  std::optional<bool> holdsDraft(const QString& messageId, Error* error);
  bool removeDraft(const QString& messageId, Error* error);

  // The folders by their ids as the account's listing gave them (empty before it).
  QString sentFolderId() const;
  QString draftsFolderId() const;

 private:
  ews::CTCoreAccountExchange* connection(Error* error);
  std::optional<QList<EXItem>> drafts(const QString& messageId, Error* error);

  void drop();

  std::weak_ptr<AccountModel> account_;
  mutable std::mutex mutex_;  // connection_ as cancel reads it
  std::shared_ptr<ews::CTCoreAccountExchange> connection_;
};

}  // namespace skylark
