// An Exchange account's contacts and distribution lists as a source of the address store: every
// contacts folder of the mailbox, read through SyncFolderItems with a state kept per folder. What
// a folder holds (its contacts by item id, its lists with their members) is kept beside its
// state in the account's "ContactsFolders" folder, so a read asks only what changed since the
// last one and still hands the store every person the folder holds. A folder's stored state moves
// on only with every item of the pages before it fetched and written beside it: a failed GetItem,
// a list that could not be expanded or a write that failed leaves it at the last whole page, and
// the next read asks for the same changes again. Contacts changed or deleted on the server change or
// leave what is handed over. Runs on the caller's thread (the store's writer queue).
#pragma once

#include "backends/exchange/ews/EwsTransport.h"
#include "contacts/store/ContactsSource.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace skylark {

class AccountModel;

class ExchangeContactsSource final : public ContactsSource {
 public:
  static constexpr int kSpan = 100;        // changes asked per request
  static constexpr int kChunk = 20;        // items fetched per GetItem
  static constexpr int kMaxPasses = 1000;  // requests per folder and read
  static constexpr int kMaxItems = 100000; // items kept per folder
  static constexpr int kPagesPerWrite = 10; // pages read between two writes of a folder's file

  struct Options {
    QString account;        // the account's address
    QString stateFolder;    // where the folders' states and items are kept; made when missing
    // A transport of its own for this read, or the error why none can be made.
    std::function<std::shared_ptr<ews::EwsTransport>(Error*)> transport;
    std::function<bool()> enabled;  // the account's "Import Exchange Contacts"
  };
  explicit ExchangeContactsSource(Options options);

  qint64 provider() const override { return 3; }
  QString account() const override { return options_.account; }
  // Nothing when the source is off or the mailbox's folders could not be listed.
  std::optional<ContactsBatch> read() override;

  // The last read's first error (none when every folder was read to its end), for the log and tests.
  Error lastError() const;

 private:
  Options options_;
  mutable std::mutex mutex_;  // one read at a time, and lastError_
  std::mutex reading_;
  Error lastError_;
};

// The sources of the accounts that import their Exchange contacts, one kept per account while it
// is listed. Main thread or the store's queue.
class ExchangeContactsSources {
 public:
  using TransportFor = std::function<std::shared_ptr<ews::EwsTransport>(const std::shared_ptr<AccountModel>&, Error*)>;
  void setTransports(TransportFor transports);
  // The enabled Exchange accounts of the list whose switch is on, in order.
  QList<std::shared_ptr<ContactsSource>> sourcesFor(const QList<std::shared_ptr<AccountModel>>& accounts);

 private:
  struct Maker {
    std::mutex mutex;
    TransportFor transports;
  };
  std::mutex mutex_;
  std::shared_ptr<Maker> maker_ = std::make_shared<Maker>();
  QHash<QString, std::shared_ptr<ExchangeContactsSource>> made_;
};

}  // namespace skylark
