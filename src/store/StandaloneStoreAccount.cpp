// The store-only account's folder registry and store hooks.
#include "store/StandaloneStoreAccount.h"

#include "model/FolderModel.h"
#include "platform/foundation/UserDefaults.h"
#include "store/DetailAnswers.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"
#include "store/StoreSchema.h"

namespace skylark {

// Keeps an account's folders in memory, forwards detail loads to the detailanswers functions and
// sends folder and message updates to the store or to the message operations. create makes the
// account and then its store; setMessages adds the operations later, and is needed again after
// renewStore, which drops them. mutex_ guards the three folder containers, not store_ or
// messages_.
std::shared_ptr<StandaloneStoreAccount> StandaloneStoreAccount::create(Settings settings, DiskQueue* diskQueue) {
  auto account = std::shared_ptr<StandaloneStoreAccount>(new StandaloneStoreAccount(std::move(settings)));
  // The store takes the account's shared pointer, so it can only be made once that pointer exists,
  // not in the constructor.
  account->store_ = AccountStore::create(account, diskQueue);
  return account;
}

const AccountStorePtr& StandaloneStoreAccount::renewStore(DiskQueue* diskQueue) {
  // The operations belong to the store being replaced, so they are released before it.
  messages_.reset();
  {
    // The lock ends before the new store is made: mutex_ is not recursive, and a call back into
    // AddAccFolder from there would lock it again.
    std::lock_guard lock(mutex_);
    folders_.clear();
    standard_.clear();
    unstored_.clear();
  }
  store_ = AccountStore::create(shared_from_this(), diskQueue);
  return store_;
}

void StandaloneStoreAccount::setMessages(std::shared_ptr<MessageStore> messages) { messages_ = std::move(messages); }

// This and the detail methods below hand over the raw messages_ pointer, which is null before
// setMessages and after renewStore.
std::optional<PartialDetail> StandaloneStoreAccount::ExtendPartialMessageForRowid(const LightModel& lm) {
  return detailanswers::partial(messages_.get(), lm);
}
std::optional<PartialDetail> StandaloneStoreAccount::LoadedPartialMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedPartial(messages_.get(), lm);
}
std::optional<FullDetail> StandaloneStoreAccount::LoadedFullMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedFull(messages_.get(), lm);
}
FullDetail StandaloneStoreAccount::ExtendFullMessageForRowid(const LightModel& lm) {
  return detailanswers::full(messages_.get(), lm);
}
std::optional<BodyDetail> StandaloneStoreAccount::ExtendBodiesForRowid(const LightModel& lm) {
  return detailanswers::bodies(messages_.get(), lm);
}
std::optional<QList<AttachmentPtr>> StandaloneStoreAccount::ExtendAttachmentsMessageForRowid(const LightModel& lm) {
  return detailanswers::attachments(messages_.get(), lm);
}
std::optional<QList<AttachmentPtr>> StandaloneStoreAccount::LoadedAttachmentsMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedAttachments(messages_.get(), lm);
}
std::optional<QString> StandaloneStoreAccount::ExtendRfcForRowid(qint64 rowid) {
  return detailanswers::rfc(messages_.get(), rowid);
}

UserDefaults& StandaloneStoreAccount::userDefaults() {
  return settings_.defaults ? *settings_.defaults : StoreAccount::userDefaults();
}

QList<FolderPtr> StandaloneStoreAccount::folders() const {
  std::lock_guard lock(mutex_);
  // A copy, stored folders by ascending row id and then the unstored ones, so the caller can walk
  // it without the lock.
  return folders_.values() + unstored_;
}

void StandaloneStoreAccount::AddAccFolder(const FolderPtr& folder) {
  if (!folder) return;
  std::lock_guard lock(mutex_);
  // Without a row id there is no map key, so the folder goes to the list, where
  // isFolderPresentName finds it but isFolderPresentId does not.
  if (folder->rowid() <= 0) {
    unstored_.append(folder);
  } else if (!folders_.contains(folder->rowid())) {
    folders_.insert(folder->rowid(), folder);
  } else {
    return;
  }
  // Code 0 means no standard role. The first folder registered for a code keeps the entry;
  // GetStandardFolder replaces it once that folder is disabled or changes code.
  if (folder->standardFolderid() != 0 && !standard_.contains(folder->standardFolderid())) {
    standard_.insert(folder->standardFolderid(), folder);
  }
}

FolderPtr StandaloneStoreAccount::isFolderPresentName(const QString& name) {
  std::lock_guard lock(mutex_);
  // Disabled folders match too, unlike in isFolderPresentId, and a stored folder wins over an
  // unstored one of the same name.
  for (const FolderPtr& f : folders_) {
    if (f->name() == name) return f;
  }
  for (const FolderPtr& f : unstored_) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

FolderPtr StandaloneStoreAccount::GetStandardFolder(qint64 code) {
  std::lock_guard lock(mutex_);
  // A folder may give its role away (the server flags another): the cache holds only a holder.
  if (const FolderPtr f = standard_.value(code); f && !f->disabled() && f->standardFolderid() == code) return f;
  // Reached when the cached entry is missing or stale. The enabled holder with the lowest row id
  // wins, and the insert overwrites the stale entry.
  for (const FolderPtr& f : folders_) {
    if (!f->disabled() && f->standardFolderid() == code) {
      standard_.insert(code, f);
      return f;
    }
  }
  return nullptr;
}

FolderPtr StandaloneStoreAccount::isFolderPresentUniqueId(const QString& uniqueIdx) {
  // An empty id would otherwise match the first folder that has no unique id of its own.
  if (uniqueIdx.isEmpty()) return nullptr;
  std::lock_guard lock(mutex_);
  for (const FolderPtr& f : folders_) {
    if (f->uniqueIdx() == uniqueIdx) return f;
  }
  return nullptr;
}

FolderPtr StandaloneStoreAccount::isFolderPresentId(qint64 folderRowid) {
  std::lock_guard lock(mutex_);
  const FolderPtr f = folders_.value(folderRowid);
  return f && !f->disabled() ? f : nullptr;
}

bool StandaloneStoreAccount::UpdateFolderDb(const FolderPtr& folder) { return store_->folders().UpdateFolderDb(folder); }

bool StandaloneStoreAccount::UpdateMessageForFolderUid(const LightModelPtr& record) {
  if (messages_) return messages_->rows().UpdateMessageForFolderUid(record);
  const auto set = store_->dbMultiMessage();
  // Without message operations the column is written directly; a record without folder uids is
  // left unwritten and answers false.
  if (!record || !set || !record->_folderUids()) return false;
  return set->Generic(QStringLiteral("update %1 set uidfolderid = ? where idx = ?").arg(StoreSchema::kMessage),
                      {record->ArchivedFolderUids(), record->rowid()}, record->rowid());
}

bool StandaloneStoreAccount::UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) {
  if (messages_) return messages_->rows().UpdateMessagesForFolderUid(records);
  return StoreAccount::UpdateMessagesForFolderUid(records);
}

}  // namespace skylark
