// The context menus of messages: the message list's (a selection), the conversation view's for
// one shown message (the body menu), and the short menus of messages being sent and of local
// messages; with the item arrays they share (marks, archive and trash, the reply family with the
// rules, flags, folders, labels, "Send to", to-do states, the sender's picture). Built anew for
// every opening from the messages and the preferences, with automatic enabling off; every item
// targets this object, and its action is one row of the handler table, which reads what the item
// carries and starts one command through the ports.
#pragma once

#include "app/menus/MessageMenuPorts.h"
#include "platform/ui/KResponder.h"

#include <QByteArray>
#include <QList>
#include <QPoint>

#include <any>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QWidget;

namespace skylark {

class KMenu;
class KMenuItem;
class MainMenuController;
class PluginMenus;
struct MenuModel;

// Whether an item was given a tool tip of its own: without one an action answers its text.
bool hasOwnToolTip(const QAction& action);

// The represented objects of the items, as the handlers read them.
struct MessageMenuRulePair {
  MenuRulePtr rule;
  QList<LightModelPtr> messages;
};
struct MessageMenuMutePair {
  QList<LightModelPtr> messages;
  int state = 2;  // canMute: 0 can mute, 1 muted, 2 neither
};
struct MessageMenuBodyPair {
  LightModelPtr message;
  std::shared_ptr<void> delegate;  // the conversation view's list controller
};
struct MessageMenuIconPair {
  LightModelPtr message;
  QImage image;
};
struct MessageMenuToDoChoice {
  QList<LightModelPtr> messages;
};

class MessageContextMenu : public KActionTarget, public std::enable_shared_from_this<MessageContextMenu> {
 public:
  using Messages = QList<LightModelPtr>;
  // `folders` gives the Folder and Labels submenus (their items target it); null: none.
  MessageContextMenu(std::shared_ptr<MessageMenuPorts> ports, std::shared_ptr<MainMenuController> folders,
                     std::shared_ptr<PluginMenus> plugins);

  // Each returns a new menu the caller owns; empty for a selection with a pending placeholder.
  KMenu* MessageMenu(const Messages& selection);
  KMenu* MessageMenuSending(const Messages& messages);
  KMenu* MessageMenuLocal(const Messages& messages);
  KMenu* BodyMenu(const LightModelPtr& message, std::shared_ptr<void> delegate);
  // The account's labels for the message, checked where it lies (the open row's label button);
  // null for a message of no real account, or without the folder menus.
  KMenu* LabelMenu(const LightModelPtr& message);

  // The shared arrays; the items are parentless until a menu takes them.
  QList<KMenuItem*> SubArrayForMessages(const Messages& messages, bool thread);
  QList<KMenuItem*> ArchiveTrashMenu(const Messages& messages, bool thread);
  QList<KMenuItem*> SubArrayReplayReplyAllForward(const Messages& messages, bool body);
  QList<KMenuItem*> SubArrayGeneralFoldersMessages(const Messages& messages);
  KMenuItem* ActionsMenux(const Messages& messages, const QList<MenuRulePtr>& rules);
  KMenuItem* RulesMenux(const Messages& messages, const QList<MenuRulePtr>& rules);
  QList<KMenuItem*> FlagsMenu(const Messages& messages);
  QList<KMenuItem*> ToDoMenuForMessage(const Messages& messages);
  KMenuItem* IconsMenuForMessage(const LightModelPtr& message);
  // The message's addresses: the sender, then the To:, Cc: and Bcc: sections.
  static KMenu* AddressesMenu(const LightModelPtr& message);
  // A menu of the records' plain menu model; each item runs the model's action.
  static KMenu* menuFromModel(const MenuModel& model);

  // Shows the menu at `point` of `at`; it goes once it has closed. Nothing for an empty menu.
  static void popUp(KMenu* menu, QWidget* at, QPoint point);

  // Composer windows opened at once without asking first.
  static constexpr int kComposersWithoutAsking = 10;

  // ---- The handler table ----
  enum class Shape { Message, Messages, RulePair, MutePair, BodyPair, IconPair, ToDo, Flag };
  struct Handler {
    QByteArray action;
    Shape shape;
    MessageCommand command;
    const char* event;      // the usage event after "Logic+Menu_"; none: nullptr
    bool tagIsCode = false;  // the item's tag is the command's code
    bool thread = false;     // DeleteForGood with whole conversations
    bool skipEmpty = false;  // an empty message list does nothing
  };
  static const std::vector<Handler>& handlers();
  static const Handler* handlerFor(const QByteArray& action);

  bool respondsToAction(const QByteArray& selector) const override;
  void performAction(const QByteArray& selector, QObject* sender) override;

 private:
  KMenu* settled(KMenu* menu) const;
  KMenuItem* item(const QString& title, const QByteArray& action, std::any object, qint64 tag = 0);
  std::shared_ptr<KActionTarget> self();
  void perform(const Handler& handler, MessageCommandArgs args);

  std::shared_ptr<MessageMenuPorts> ports_;
  std::shared_ptr<MainMenuController> folders_;
  std::shared_ptr<PluginMenus> plugins_;
  MessageMenuPrefs prefs_;  // read once per menu
};

// The to-do command: the messages into the To Do, Memo or Done folder (11, 12, 13), or out of all
// three (0), as moves or as copies that keep at most one to-do state.
struct ToDoPorts {
  std::function<void(const QList<LightModelPtr>&, qint64 code)> moveTo, copyTo, removeFrom;
  std::function<void(const QList<LightModelPtr>&)> archive;
  std::function<void()> playSound;  // "memo.wav"
};
void ApplyToDo(const ToDoPorts& ports, const QList<LightModelPtr>& messages, qint64 code, bool moveInToDo, bool sound);
// The main menu's to-do types 137…140 as to-do codes; any other type removes the state (0).
qint64 ToDoCodeForType(qint64 type);

}  // namespace skylark
