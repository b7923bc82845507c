#include "ui/reader/LightModelFacts.h"

#include <map>
#include <mutex>

#include "accounts/AccountModel.h"
#include "core/Datex.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "model/PartUrl.h"
#include "platform/foundation/MainQueue.h"
#include "store/MessageRows.h"

namespace skylark {

MessageKey LightModelFacts::keyOf(const LightModel& m) const {
  const AccountPtr account = m.acc();
  return MessageKey{account ? account->rowid() : 0, MessagePageRow(m)};
}

QList<LightModelPtr> LightModelFacts::threadFor(const LightModelPtr& m) const {
  QList<LightModelPtr> thread = m->ThreadForMessageModelLight();
  if (thread.isEmpty()) thread << m;
  return thread;
}

bool LightModelFacts::hasCopyIn(const LightModelPtr& m, qint64 code) const { return m->ExistForType(code); }
bool LightModelFacts::isTrash(const LightModelPtr& m) const { return m->isTrash(); }
bool LightModelFacts::isSpam(const LightModelPtr& m) const { return m->isSpam(); }
bool LightModelFacts::isLocal(const LightModelPtr& m) const { return m->isLocal(); }
bool LightModelFacts::hasFileAttachments(const LightModelPtr& m) const {
  if (m->attachmentCount() <= 0) return false;
  // Asked for each row as a conversation is laid out on the main thread, which never reads the
  // store: the list in memory, else the record's own count says so.
  LightModel::DetailsFromMemory memoryOnly;
  const bool files = !m->AttachmentsInternal(false).isEmpty();
  return memoryOnly.missed() || files;
}
bool LightModelFacts::isUnread(const LightModelPtr& m) const { return m->isUnread(); }

CellTexts LightModelFacts::textsFor(const LightModelPtr& m) const {
  CellTexts t;
  t.sender = m->GetSender();
  t.to = m->GetReceiver();
  t.cc = m->GetCC();
  t.date = Datex::sharedDate().RightDate(m->senderDate());
  t.excerpt = m->excerptString();
  t.subject = m->subjectString();
  if (const AddressPtr a = m->addr()) t.senderAddress = a->mail().value_or(QString());
  t.attachmentCount = m->attachmentCount();
  if (t.attachmentCount > 0) {
    for (const AttachmentPtr& a : m->AttachmentsInternal(false)) {
      t.attachmentNames << a->fileName();
      t.files << a;
    }
  }
  t.fileAttachments = !t.attachmentNames.isEmpty();
  for (const FolderPtr& f : m->FoldersFastt()) {
    if (f) t.labels << CellLabel{f->cleanedName(), f->colorx(), int(f->standardFolderid()), f->rowid()};
  }
  t.senderIsMyAccount = m->senderIsMyAccount();
  t.local = m->isLocal();
  t.starred = m->isFolderStarred();
  t.unread = m->isUnread();
  t.eml = m->isEml();
  t.inSpamFolder = m->isFolderSpam();
  if (const DetailPtr detail = m->_realExt()) t.revision = qint64(detail->revision.load());
  t.exchange = m->isExchange();
  if (t.exchange) {
    // A record holding its detail answers its meeting data from there, else from the store.
    if (const DetailPtr detail = m->_realExt()) t.meeting = detail->meeitng.get();
    else t.meeting = m->meeting().value_or(QVariantMap{});
  }
  return t;
}

StoreConversationContent::StoreConversationContent()
    : queue_(SerialQueue::create(QStringLiteral("display html"), QueuePriority::High)) {}

DisplayHtmlKey StoreConversationContent::keyFor(const ShownMessage& shown, const LightModelPtr& message) {
  DisplayHtmlKey key;
  key.account = shown.account;
  key.rowid = shown.row;
  key.revision = quint64(shown.revision);
  key.expand = message && message->isExpanded();
  return key;
}

bool StoreConversationContent::ensure(const ShownMessage& shown, const LightModelPtr& message, std::function<void()> ready) {
  const DisplayHtmlKey key = keyFor(shown, message);
  const MessageKey mk{shown.account, shown.row};
  {
    std::lock_guard lock(mutex_);
    const auto it = made_.constFind(mk);
    if (it != made_.cend() && it->key == key && cache_.lookup(key)) return true;
  }
  if (!message) return false;
  queue_->async([this, key, mk, message, ready = std::move(ready)] {
    Made made;
    made.key = key;
    const QString html = message->Contentx();
    made.plain = message->plainTextBody();
    const QList<AttachmentPtr> parts = message->attachments();
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const AttachmentPtr& a = parts[i];
      if (!a) continue;
      made.content.parts[i] = MessagePagePart{a->path().value_or(QString()), a->contentype().toUtf8()};
      made.content.partFileNames[i] = a->fileName();
    }
    // An opened file's parts lie in its own private folder; a stored message's in its row's.
    const DetailPtr detail = message->_realExt();
    if (detail && detail->isEml.load()) {
      made.content.attachDir = detail->partsFolder.get();
    } else if (const AccountPtr account = message->acc()) {
      if (auto* full = dynamic_cast<AccountModel*>(account.get()))
        made.content.attachDir = MessageRows::attachmentFolderForRow(full->attachDir(), message->rowid());
    }
    cache_.insert(key, html);
    {
      std::lock_guard lock(mutex_);
      made_.insert(mk, std::move(made));
    }
    MainQueue::shared()->async(ready);
  });
  return false;
}

std::optional<MessageDisplayContent> StoreConversationContent::displayContent(const ShownMessage& shown, const QString&) {
  std::lock_guard lock(mutex_);
  const auto it = made_.constFind(MessageKey{shown.account, shown.row});
  if (it == made_.cend()) return std::nullopt;
  const auto html = cache_.lookup(it->key);
  if (!html) return std::nullopt;
  MessageDisplayContent content = it->content;
  content.html = *html;
  return content;
}

QString StoreConversationContent::plainText(const ShownMessage& shown) {
  std::lock_guard lock(mutex_);
  return made_.value(MessageKey{shown.account, shown.row}).plain;
}

}  // namespace skylark
