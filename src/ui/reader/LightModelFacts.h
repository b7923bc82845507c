// The conversation's facts and display content as the program's message records and their stores
// answer them. Everything here runs on the controller's queue except where a comment says so.
#pragma once

#include <QHash>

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
  StoreConversationContent();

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

  std::shared_ptr<SerialQueue> queue_;
  DisplayHtmlCache cache_;
  std::mutex mutex_;
  QHash<MessageKey, Made> made_;  // the parts and plain text next to the cached HTML
};

}  // namespace skylark
