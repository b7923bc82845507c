// Recorded operations: per-folder sets and their progress.
#include "accounts/OpModel.h"

namespace skylark {

OpFoldersMessages::OpFoldersMessages(FolderPtr folder, QList<LightModelPtr> messages, QList<qint64> uids)
    : folder_(std::move(folder)), messages_(std::move(messages)), uids_(std::move(uids)) {}

QMap<qint64, LightModelPtr> OpFoldersMessages::messagesDict() const {
  QMap<qint64, LightModelPtr> out;
  for (qsizetype i = 0; i < uids_.size() && i < messages_.size(); ++i) out.insert(uids_[i], messages_[i]);
  return out;
}

LightModelPtr OpFoldersMessages::messageForUid(qint64 uid) const {
  const qsizetype i = uids_.indexOf(uid);
  return i >= 0 && i < messages_.size() ? messages_[i] : nullptr;
}

void OpFoldersMessages::ExecutedMessagesByUid(const QList<qint64>& uids) {
  std::lock_guard l(mutex_);
  for (qint64 u : uids) executed_.insert(u);
}

bool OpFoldersMessages::isExecutedUid(qint64 uid) const {
  std::lock_guard l(mutex_);
  return executed_.contains(uid);
}

QList<LightModelPtr> OpFoldersMessages::executedMessages() const {
  std::lock_guard l(mutex_);
  QList<LightModelPtr> out;
  for (qsizetype i = 0; i < uids_.size() && i < messages_.size(); ++i) {
    if (executed_.contains(uids_[i])) out << messages_[i];
  }
  return out;
}

void OpFoldersMessages::SaveFlagsForUid(qint64 uid, qint64 flags) {
  std::lock_guard l(mutex_);
  savedFlags_.insert(uid, flags);
}

qint64 OpFoldersMessages::savedFlagsForUid(qint64 uid) const {
  std::lock_guard l(mutex_);
  return savedFlags_.value(uid, 0);
}

OpModel::OpModel(qint64 opType, FolderPtr folder, FolderPtr folderTo, qint64 mark)
    : opType_(opType), folder_(std::move(folder)), folderTo_(std::move(folderTo)), mark_(mark) {}

void OpModel::addFolderMessages(OpFoldersMessagesPtr set) {
  std::lock_guard l(mutex_);
  if (set) sets_ << std::move(set);
}

QList<OpFoldersMessagesPtr> OpModel::opFolderMessages() const {
  std::lock_guard l(mutex_);
  return sets_;
}

OpFoldersMessagesPtr OpModel::OpFoldersMessagesForFolder(const FolderPtr& folder) const {
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) {
    if (s->folder() && folder && s->folder()->isEqualToFolderModel(folder)) return s;
  }
  return nullptr;
}

QList<LightModelPtr> OpModel::messages() const {
  QList<LightModelPtr> out;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) out += s->messages();
  return out;
}

QList<qint64> OpModel::uids() const {
  QList<qint64> out;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) out += s->uids();
  return out;
}

QList<LightModelPtr> OpModel::executedMessages() const {
  QList<LightModelPtr> out;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) out += s->executedMessages();
  return out;
}

}  // namespace skylark
