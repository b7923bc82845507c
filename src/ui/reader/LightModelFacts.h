// The conversation's facts and display content as the program's message records and their stores
// answer them. Everything here runs on the controller's queue except where a comment says so.
#pragma once

#include <QHash>
#include <QSet>

#include <mutex>

#include "model/DisplayHtmlCache.h"
#include "platform/foundation/SerialQueue.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/ConversationCore.h"

namespace skylark {

class LightModelFacts final : public ConversationFacts {
 public:
  MessageKey keyOf(const LightModel& message) const override;
  QList<LightModelPtr> threadFor(const LightModelPtr& message) const override;
  bool hasCopyIn(const LightModelPtr& message, qint64 folderCode) const override;
  bool isTrash(const LightModelPtr& message) const override;
  bool isSpam(const LightModelPtr& message) const override;
  bool isLocal(const LightModelPtr& message) const override;
  bool hasFileAttachments(const LightModelPtr& message) const override;
  bool isUnread(const LightModelPtr& message) const override;
  CellTexts textsFor(const LightModelPtr& message) const override;
};

// Display HTML made off the main thread on a queue of its own, kept in a DisplayHtmlCache, and
// the parts a page may load with it; the main thread only reads what is ready.
class StoreConversationContent final : public ConversationContentPort {
 public:
  // The largest source handed to decrypting plug-ins; a larger message shows as it is.
  static constexpr qsizetype kMaxDecryptSource = 32 * 1024 * 1024;

  StoreConversationContent();
  // The plug-ins asked whether a message is encrypted before it shows, and to decrypt it: while
  // they decrypt its page says "Decrypting…"; a decrypted source is read again as the message's
  // body. Main thread; none (the default) shows every message as stored.
  void setPlugins(RenderPluginPort* plugins) { plugins_ = plugins; }
  // The message's source as it came, for one the store keeps none of (from its server: any
  // thread but the main one, which it may wait on).
  void setSource(std::function<std::optional<QByteArray>(const LightModelPtr&)> sourceOf) { sourceOf_ = std::move(sourceOf); }
  // The page shown while the plug-ins decrypt.
  static QString decryptingHtml();

  bool ensure(const ShownMessage& shown, const LightModelPtr& message, std::function<void()> ready) override;
  std::optional<MessageDisplayContent> displayContent(const ShownMessage& message, const QString& nonce) override;
  QString plainText(const ShownMessage& message) override;

 private:
  struct Made {
    MessageDisplayContent content;
    QString plain;
    DisplayHtmlKey key;
  };
  static DisplayHtmlKey keyFor(const ShownMessage& shown, const LightModelPtr& message);
  static Made make(const DisplayHtmlKey& key, const LightModelPtr& message, QString& html);
  // Main thread: the plug-ins' look at a message made; `ready` runs when it may be shown.
  void decryptThenShow(const ShownMessage& shown, const MessageKey& mk, const DisplayHtmlKey& key,
                       const LightModelPtr& message, QByteArray source, std::function<void()> ready, bool shownAlready);

  RenderPluginPort* plugins_ = nullptr;
  std::function<std::optional<QByteArray>(const LightModelPtr&)> sourceOf_;
  std::shared_ptr<SerialQueue> sources_ = SerialQueue::create(QStringLiteral("sources for decrypting plug-ins"));
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QSet<std::pair<MessageKey, qint64>> looked_;  // main thread: revisions the decrypting plug-ins have seen
  QHash<MessageKey, std::function<void()>> waiting_;  // main thread: who shows a message being decrypted

  std::shared_ptr<SerialQueue> queue_;
  DisplayHtmlCache cache_;
  std::mutex mutex_;
  QHash<MessageKey, Made> made_;  // the parts and plain text next to the cached HTML
  QHash<MessageKey, QString> instead_;  // a page shown in place of the message's own (guarded by mutex_)
};

}  // namespace skylark
