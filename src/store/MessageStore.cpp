// The owner of an account's message operations.
#include "store/MessageStore.h"

#include "store/BodyStore.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"
#include "store/MessageThreading.h"
#include "store/StoreArchives.h"

namespace skylark {

std::shared_ptr<MessageStore> MessageStore::create(AccountStorePtr store, MessageStoreSetup setup) {
  if (!store) return nullptr;
  return std::shared_ptr<MessageStore>(new MessageStore(std::move(store), std::move(setup)));
}

MessageStore::MessageStore(AccountStorePtr store, MessageStoreSetup setup)
    : store_(std::move(store)), setup_(std::move(setup)) {
  RegisterStoreArchiving();
  details_ = std::make_unique<DetailLoader>(*store_);
  threading_ = std::make_unique<MessageThreading>(*this);
  bodies_ = std::make_unique<BodyStore>(*this);
  rows_ = std::make_unique<MessageRows>(*this);
  intake_ = std::make_unique<MessageIntake>(*this);
  // Messages whose rows were stored but whose search rows were still queued when the program
  // stopped are indexed now, off the caller's path.
  store_->search().CatchUp(store_->dbMultiMessage(), store_->dbMultiBody());
}

MessageStore::~MessageStore() = default;

QString MessageStore::who() const {
  const StoreAccountPtr a = account();
  return a ? a->mail() : QString();
}

}  // namespace skylark
