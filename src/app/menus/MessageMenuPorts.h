// What the message context menus read of the program and the commands their items start. The
// items carry what the builder stored (messages, a code, a rule, a body delegate); the handlers
// turn that into one `MessageCommand` call on these ports. The composition root supplies them
// over the application controller; tests record the calls.
#pragma once

#include "app/menus/MissingParts.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"

#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace skylark {

class AccountModel;
class KMenuItem;

// The commands behind the message menus' items.
enum class MessageCommand {
  Mark,            // code: the mark code (1 unread … 8 not important)
  ExecuteRule,     // rule
  AppendFromRule,  // rule
  Expand,          // body
  QuickReply,
  Reply,
  ReplyAll,
  Forward,
  Redirect,
  Bounce,
  SaveAllAttachments,
  OpenAllAttachments,
  ViewSource,
  LoadImages,        // body
  CleanFolderCache,  // body
  LogHtml,           // body
  DownloadBody,
  ExportEml,
  DownloadMessage,
  Print,
  Mute,           // code: 1 mute, 0 unmute
  Trash,
  DeleteForGood,  // from the Trash; thread: with whole conversations
  DeleteLocal,
  DeleteSend,
  CancelSend,
  RetrySend,   // a failed, cancelled or held message: queued again, as it was
  SendAgain,   // a message whose outcome is unknown: the same message again, unless Sent holds it
  MarkAsSent,  // … counted as sent
  EditSend,    // … back to editing, as another message
  Archive,
  TrainGood,
  TrainBad,
  LogSpamScore,
  SearchTest,
  Flag,               // code: the colour 0…6
  ToDo,               // code: 11, 12, 13 or 0
  SetSenderPicture,   // image
  PickSenderPicture,
};

// A rule listed in the message menus.
struct MenuRule {
  qint64 rowid = 0;
  QString name;
  bool menuvisible = false;
  bool hasFromRule = false;
  QKeySequence shortcut;  // empty: none
};
using MenuRulePtr = std::shared_ptr<const MenuRule>;

struct MessageCommandArgs {
  QList<LightModelPtr> messages;
  qint64 code = 0;
  bool thread = false;
  MenuRulePtr rule;
  std::shared_ptr<void> body;  // the conversation view's list controller
  QImage image;
};

// The preferences the menus and keys read, taken once per menu or key press.
struct MessageMenuPrefs {
  bool useThreads = false, useImportant = false, useSpamSieve = false, moveInToDo = false, interactionSound = false;
  bool replyAll = false, invertedArchive = false, invertedConversation = false, gmailShortcuts = true;
  bool testBuild = false;
};

class MessageMenuPorts {
 public:
  using Messages = QList<LightModelPtr>;
  virtual ~MessageMenuPorts() = default;

  virtual MessageMenuPrefs prefs() const = 0;
  // With `thread` and conversations on, each message becomes its conversation.
  virtual Messages threadCheck(const Messages& messages, bool thread) const = 0;
  virtual FolderPtr selectedFolder() const = 0;
  virtual std::shared_ptr<AccountModel> accountForId(qint64 rowid) const = 0;
  virtual bool canArchive(const Messages& messages) const = 0;
  // The rules the user marked for the menus, in list order.
  virtual QList<MenuRulePtr> menuRules() const = 0;
  // The sender's candidate pictures by name; "Selected" is the one in use.
  virtual QList<std::pair<QString, QImage>> senderPictures(const LightModelPtr& message) const = 0;

  // The part a command waits for: None when this build can run it. Its items show disabled.
  virtual MissingPart missingFor(MessageCommand command) const = 0;
  // Runs one command; called on the main thread with what the item carried.
  virtual void perform(MessageCommand command, const MessageCommandArgs& args) = 0;
  // A usage event ("Interaction").
  virtual void track(const QString& name) = 0;
  // A question; `confirmed` runs only when the user chose `action`.
  virtual void confirm(const QString& message, const QString& informative, const QString& action,
                       std::function<void()> confirmed) = 0;
};

// One plug-in's menu hook: the items it offers for the plug-in messages of a selection. The
// items it returns become the caller's.
class PluginMenuHook {
 public:
  virtual ~PluginMenuHook() = default;
  virtual QString name() const = 0;
  virtual QList<KMenuItem*> menuItems(const QList<LightModelPtr>& messages) = 0;
};

// The plug-in host as the menus see it: the loaded, enabled plug-ins that have a menu hook.
class PluginMenuHost {
 public:
  virtual ~PluginMenuHost() = default;
  virtual std::vector<std::shared_ptr<PluginMenuHook>> menuHooks() const = 0;
};

// No plug-in host in this build: no plug-in answers, and it says so once.
class NoPluginMenuHost final : public PluginMenuHost {
 public:
  std::vector<std::shared_ptr<PluginMenuHook>> menuHooks() const override;
};

}  // namespace skylark
