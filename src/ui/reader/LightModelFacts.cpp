#include "ui/reader/LightModelFacts.h"

#include <QCoreApplication>

#include <cstdio>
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

StoreConversationContent::Made StoreConversationContent::make(const DisplayHtmlKey& key, const LightModelPtr& message, QString& html) {
  Made made;
  made.key = key;
  html = message->Contentx();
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
  return made;
}

QString StoreConversationContent::decryptingHtml() {
  return QStringLiteral("<p style=\"color:#808080\">%1</p>")
      .arg(QCoreApplication::translate("StoreConversationContent", "Decrypting\u2026").toHtmlEscaped());
}

bool StoreConversationContent::ensure(const ShownMessage& shown, const LightModelPtr& message, std::function<void()> ready) {
  const DisplayHtmlKey key = keyFor(shown, message);
  const MessageKey mk{shown.account, shown.row};
  {
    std::lock_guard lock(mutex_);
    const auto it = made_.constFind(mk);
    if (it != made_.cend() && it->key == key && cache_.lookup(key)) {
      // Still decrypting: the view shows "Decrypting…" now and the message once it is read.
      if (const auto w = waiting_.find(mk); w != waiting_.end()) *w = std::move(ready);
      return true;
    }
  }
  if (!message) return false;
  // Each revision of a message is looked at once a session: one the plug-ins decrypted is plain
  // afterwards, and one they could not is shown as it is rather than asked about at every scroll.
  const bool lookAt = plugins_ && plugins_->decryptsMessages() && !looked_.contains({mk, shown.revision});
  // The view to tell once the plug-ins answered: the newest to ask (a relayout asks again).
  if (lookAt) waiting_.insert(mk, ready);
  queue_->async([this, key, mk, shown, message, lookAt, ready = std::move(ready)]() mutable {
    QString html;
    Made made = make(key, message, html);
    cache_.insert(key, html);
    {
      std::lock_guard lock(mutex_);
      made_.insert(mk, std::move(made));
    }
    QByteArray source;
    if (lookAt && !(message->encrypted() & 2)) {
      // The message as it came; one whose source the store keeps no longer, as its parts make it.
      std::optional<QByteArray> data = message->rfcData();
      if (!data || data->isEmpty()) data = message->rfcDataBuild();
      if (data && !data->isEmpty() && data->size() <= kMaxDecryptSource) source = *data;
    }
    if (!source.isEmpty()) {
      MainQueue::shared()->async([this, shown, mk, key, message, source = std::move(source), ready = std::move(ready)]() mutable {
        decryptThenShow(shown, mk, key, message, std::move(source), std::move(ready), false);
      });
      return;
    }
    // A message the store keeps no source of shows at once, as stored; its source comes from the
    // server on a queue of its own, and the plug-ins look at it then.
    MainQueue::shared()->async(ready);
    if (!lookAt || !sourceOf_ || (message->encrypted() & 2)) return;
    sources_->async([this, shown, mk, key, message, ready, alive = std::weak_ptr<bool>(alive_)]() mutable {
      if (alive.expired()) return;
      std::optional<QByteArray> data = sourceOf_(message);
      if (!data || data->isEmpty() || data->size() > kMaxDecryptSource) return;
      MainQueue::shared()->async([this, shown, mk, key, message, alive, data = std::move(*data), ready = std::move(ready)]() mutable {
        if (!alive.expired()) decryptThenShow(shown, mk, key, message, std::move(data), std::move(ready), true);
      });
    });
  });
  return false;
}

void StoreConversationContent::decryptThenShow(const ShownMessage& shown, const MessageKey& mk, const DisplayHtmlKey& key,
                                               const LightModelPtr& message, QByteArray source, std::function<void()> ready,
                                               bool shownAlready) {
  if (!plugins_ || looked_.contains({mk, shown.revision})) {
    if (ready) ready();
    return;
  }
  looked_.insert({mk, shown.revision});
  // The newest view to ask hears when the message may show (ensure keeps it up to date).
  if (!waiting_.contains(mk)) waiting_.insert(mk, std::move(ready));
  // A message already shown as stored is shown again only when "Decrypting…" took its place.
  auto replaced = std::make_shared<bool>(!shownAlready);
  const auto shownNow = [this, mk, replaced] {
    auto ready = waiting_.take(mk);
    if (ready && *replaced) ready();
  };
  // The plug-ins may answer after this content has gone (the program quitting).
  const std::weak_ptr<bool> alive = alive_;
  plugins_->decrypt(
      shown, source,
      [this, mk, alive, replaced] {
        if (alive.expired()) return;
        *replaced = true;
        {
          std::lock_guard lock(mutex_);
          instead_.insert(mk, decryptingHtml());
        }
        // The view shows the page now and hears again once the message is read.
        if (const auto w = waiting_.constFind(mk); w != waiting_.cend() && *w) (*w)();
      },
      [this, mk, key, message, shownNow, alive, replaced, stored = source](RenderPluginPort::Decryption answer) {
        if (alive.expired()) return;
        // A verified signature whose parts the body is to show without: the message is read
        // again from its own source, without them.
        const bool decrypted = answer.source.has_value();
        if (!decrypted && answer.signature == 2 && !answer.partsToRemove.isEmpty()) answer.source = stored;
        if (!answer.source) {
          // Plain, or nobody decrypted it in time: the message as stored.
          {
            std::lock_guard lock(mutex_);
            instead_.remove(mk);
          }
          if (answer.crypto > 0)
            if (const DetailPtr detail = message->_realExt()) detail->encrypted.store(answer.crypto);
          // A told signature has a line of its own above the body: the view hears of it.
          if (answer.signature != 0) *replaced = true;
          shownNow();
          return;
        }
        // The decrypted source is read again as the message's body, off the main thread; the view
        // shows it once read, also when it showed the message as stored meanwhile.
        *replaced = true;
        queue_->async([this, mk, key, message, shownNow, alive, crypto = answer.crypto, decrypted, parts = answer.partsToRemove,
                       data = std::move(*answer.source)] {
          // Decrypted parts go to a private folder (mode 1); the stored message's own, read again
          // after its signature was verified, to its usual place (mode 2).
          if (message->ReloadBodyData(data, decrypted ? 1 : 2, parts)) {
            if (const DetailPtr detail = message->_realExt()) detail->encrypted.store(decrypted ? crypto | 2 : crypto);
            QString html;
            Made made = make(key, message, html);
            cache_.insert(key, html);
            std::lock_guard lock(mutex_);
            made_.insert(mk, std::move(made));
          } else {
            fprintf(stderr, "[***ERROR***] the decrypted source of %lld/%lld could not be read\n", mk.account, mk.rowid);
          }
          {
            std::lock_guard lock(mutex_);
            instead_.remove(mk);
          }
          MainQueue::shared()->async([shownNow, alive] {
            if (!alive.expired()) shownNow();
          });
        });
      });
}

std::optional<MessageDisplayContent> StoreConversationContent::displayContent(const ShownMessage& shown, const QString&) {
  std::lock_guard lock(mutex_);
  const auto it = made_.constFind(MessageKey{shown.account, shown.row});
  if (it == made_.cend()) return std::nullopt;
  const auto html = cache_.lookup(it->key);
  if (!html) return std::nullopt;
  MessageDisplayContent content = it->content;
  const auto instead = instead_.constFind(it.key());
  content.html = instead != instead_.cend() ? *instead : *html;
  return content;
}

QString StoreConversationContent::plainText(const ShownMessage& shown) {
  std::lock_guard lock(mutex_);
  return made_.value(MessageKey{shown.account, shown.row}).plain;
}

}  // namespace skylark
