// What the conversation view asks of the rest of the program, as narrow ports: the message
// list's selection as it reads it, the commands its buttons and clicks give, and the header texts
// of a message (read off the main thread with the load). A port not built yet is a named null
// object below, which says so once on the console.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QVariantMap>

#include "model/LightModel.h"

namespace skylark {

// A label (folder) of a message as the open row's chips show it.
struct CellLabel {
  QString name;       // the folder's cleaned name
  QColor color;
  int folderCode = 0;  // its standard code (7 Trash, 8 Spam)
  qint64 folderRowid = 0;
};

// The texts and marks one message cell draws, gathered with the load so that painting and
// population never read the store.
struct CellTexts {
  QString sender, to, cc, date, excerpt, subject, senderAddress;
  QStringList attachmentNames;  // the files that are not inline parts
  QList<CellLabel> labels;      // its folders, for the open row's chips
  QList<AttachmentPtr> files;   // and their records, for the attachment strip
  qint64 attachmentCount = 0;
  bool fileAttachments = false;
  bool senderIsMyAccount = false;
  bool local = false;
  bool starred = false;
  bool unread = false;
  bool eml = false;          // opened from a file
  bool inSpamFolder = false;
  qint64 revision = 0;
  // An invitation of an Exchange account: its meeting data (calendar item, times, answer).
  bool exchange = false;
  QVariantMap meeting;
};

// The message list as the conversation reads it (main thread).
class ConversationList {
 public:
  virtual ~ConversationList() = default;
  virtual qint64 CountSelectedMessages() const = 0;
  virtual QList<LightModelPtr> GetSelectedMessages() const = 0;
  virtual LightModelPtr SelectedMessage() const = 0;
  virtual bool isInUnreadMap(const LightModelPtr& message) const = 0;
  // The banner's Update: the list's row of the conversation shows the newest accepted message.
  virtual void UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>& accepted) = 0;
};

// The commands of the conversation's clicks and buttons (main thread).
class ConversationActions {
 public:
  virtual ~ConversationActions() = default;
  virtual void ReplyMessages(const QList<LightModelPtr>& messages) = 0;
  virtual void ReplyAllMessages(const QList<LightModelPtr>& messages) = 0;
  virtual void ForwardMessages(const QList<LightModelPtr>& messages) = 0;
  virtual void MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages) = 0;
  // Mark codes as the message commands take them: 3 star, 4 remove the star.
  virtual void MarkMessagesProxy(const QList<LightModelPtr>& messages, int mark) = 0;
  // The address menu of a message header, popped up at a global position.
  virtual void AddressesMenu(const LightModelPtr& message, QPoint globalPosition) = 0;
  // The message's context menu (the action strip's menu button).
  virtual void BodyMenu(const LightModelPtr& message, QPoint globalPosition) = 0;
  // The account's label menu for the message, popped up under the open row's label button.
  virtual void LabelMenu(const LightModelPtr& message, QPoint globalPosition) = 0;
  // A chip's remove button: the message (its conversation) leaves that label folder.
  virtual void RemoveMessageFromLabel(const LightModelPtr& message, qint64 folderRowid) = 0;
  virtual void OpenURL(const QUrl& url) = 0;
};

class NoConversationList final : public ConversationList {
 public:
  qint64 CountSelectedMessages() const override { return 0; }
  QList<LightModelPtr> GetSelectedMessages() const override { return {}; }
  LightModelPtr SelectedMessage() const override { return nullptr; }
  bool isInUnreadMap(const LightModelPtr&) const override { return false; }
  void UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>&) override {}
};

class NoConversationActions final : public ConversationActions {
 public:
  void ReplyMessages(const QList<LightModelPtr>&) override { missing("ReplyMessages"); }
  void ReplyAllMessages(const QList<LightModelPtr>&) override { missing("ReplyAllMessages"); }
  void ForwardMessages(const QList<LightModelPtr>&) override { missing("ForwardMessages"); }
  void MarkAsReadMessagesOneWay(const QList<LightModelPtr>&) override { missing("MarkAsReadMessagesOneWay"); }
  void MarkMessagesProxy(const QList<LightModelPtr>&, int) override { missing("MarkMessagesProxy"); }
  void AddressesMenu(const LightModelPtr&, QPoint) override { missing("AddressesMenu"); }
  void BodyMenu(const LightModelPtr&, QPoint) override { missing("BodyMenu"); }
  void LabelMenu(const LightModelPtr&, QPoint) override { missing("LabelMenu"); }
  void RemoveMessageFromLabel(const LightModelPtr&, qint64) override { missing("RemoveMessageFromLabel"); }
  void OpenURL(const QUrl&) override { missing("OpenURL"); }

 private:
  void missing(const char* what);
  bool said_ = false;
};

}  // namespace skylark
