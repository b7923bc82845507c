// The operations on an account's stored messages beyond opening and loading: the intake of new
// messages, threading, bodies and attachments, detail loads, row changes and deletion. The account
// object owns one beside its AccountStore and forwards its store operations to it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "store/AccountStore.h"
#include "store/StoreNeighbours.h"

namespace skylark {

class BodyStore;
class DetailLoader;
class MessageIntake;
class MessageRows;
class MessageThreading;

struct MessageStoreSetup {
  // The account's folder of saved attachments (AttachmentsNg); every path written or removed
  // for a message stays inside it.
  QString attachDir;
  // Exchange: bodies are stored as messages arrive. Read at each intake.
  std::function<bool()> downloadBody;
  std::shared_ptr<StoreOutbox> outbox;   // may be null: sent and draft copies then match nothing
  std::shared_ptr<PopFileStore> popStore;  // POP accounts only
  std::shared_ptr<StoreSenders> senders;   // may be null: records keep the sender id they carry
};

class MessageStore {
 public:
  static std::shared_ptr<MessageStore> create(AccountStorePtr store, MessageStoreSetup setup);
  ~MessageStore();
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  AccountStore& store() const { return *store_; }
  const AccountStorePtr& storePtr() const { return store_; }
  StoreAccountPtr account() const { return store_->account(); }
  const MessageStoreSetup& setup() const { return setup_; }
  bool downloadBody() const { return setup_.downloadBody && setup_.downloadBody(); }
  // The account's mail for log lines.
  QString who() const;

  MessageIntake& intake() { return *intake_; }
  MessageThreading& threading() { return *threading_; }
  BodyStore& bodies() { return *bodies_; }
  DetailLoader& details() { return *details_; }
  MessageRows& rows() { return *rows_; }

 private:
  MessageStore(AccountStorePtr store, MessageStoreSetup setup);

  AccountStorePtr store_;
  MessageStoreSetup setup_;
  std::unique_ptr<DetailLoader> details_;
  std::unique_ptr<MessageThreading> threading_;
  std::unique_ptr<BodyStore> bodies_;
  std::unique_ptr<MessageRows> rows_;
  std::unique_ptr<MessageIntake> intake_;
};

using MessageStorePtr = std::shared_ptr<MessageStore>;

}  // namespace skylark
