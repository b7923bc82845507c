// The message menus, item by item, and their handlers.
#include "app/menus/MessageContextMenu.h"

#include "accounts/AccountModel.h"
#include "app/menus/AccountFolderMenus.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/PluginMenus.h"
#include "app/menus/SelectionTests.h"
#include "core/ImageCache.h"
#include "model/AttachmentModel.h"
#include "model/MenuModel.h"
#include "model/ModelServices.h"
#include "platform/ui/FlagsMenu.h"
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KModifiers.h"

#include <QCoreApplication>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace skylark {

namespace {

// Builds the context menus for messages in a list or an open body, and carries out what is chosen.
// An item carries a selector and the messages it was built for; settled then disables items whose
// command has a missing part, and popUp shows the menu and has it deleted after use. A choice
// comes back through performAction, which finds the selector in the handler table, unpacks the
// item's object by the shape listed there and passes the arguments to the ports. ApplyToDo stands
// apart and works through callbacks.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

using Messages = QList<LightModelPtr>;

// Automatic enabling is off so that the state the builders set by hand is the one shown. The menu
// has no parent: whoever receives it must attach it to an item, pop it up or delete it.
KMenu* newMenu(const QString& name = {}) {
  auto* menu = new KMenu(QString());
  if (!name.isEmpty()) menu->setObjectName(name);
  menu->setAutoenablesItems(false);
  return menu;
}

// Null entries are skipped, so a builder may return nullptr for an item it does not offer. The
// menu becomes the parent so that its items are deleted with it.
void addAll(KMenu* menu, const QList<KMenuItem*>& items) {
  for (KMenuItem* i : items) {
    if (!i) continue;
    i->setParent(menu);
    menu->addItem(i);
  }
}

// A submenu goes with the item that shows it.
void attach(KMenuItem* item, KMenu* submenu) {
  item->setSubmenu(submenu);
  // The item's end schedules the submenu's through the event loop. As items are children of their
  // menu, deleting the top menu takes the tree below it along, level by level.
  QObject::connect(item, &QObject::destroyed, submenu, &QObject::deleteLater);
}

// There is one overload for const tests and one for the others because pointers to the two kinds
// of member function are different types. Null messages are skipped, and an empty list gives
// false.
bool anyOf(const Messages& messages, bool (LightModel::*test)()) {
  for (const LightModelPtr& m : messages)
    if (m && (m.get()->*test)()) return true;
  return false;
}
bool anyOf(const Messages& messages, bool (LightModel::*test)() const) {
  for (const LightModelPtr& m : messages)
    if (m && (m.get()->*test)()) return true;
  return false;
}

// One message without an account, or whose account has no folder for the code, makes the answer
// false for the whole selection. An empty list gives true.
bool everyAccountHas(const Messages& messages, qint64 code) {
  for (const LightModelPtr& m : messages) {
    const AccountPtr account = m ? m->acc() : nullptr;
    if (!account || !account->GetStandardFolder(code)) return false;
  }
  return true;
}

// A sender picture as a 24-point rounded image.
QImage rounded(const QImage& image) {
  if (image.isNull()) return image;
  // Twice the 24 points that setImage is given, so the picture has pixels to spare on a
  // high-density screen.
  const int side = 48;
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels. The corners outside the ellipse are not painted, so
  // they must be cleared here.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, side, side));
  p.setClipPath(clip);
  p.drawImage(QRectF(0, 0, side, side), image);
  return out;
}

// Read state as the folder on screen shows it.
bool unreadIn(const LightModelPtr& m, const FolderPtr& shown) { return m && (shown ? m->isUnread(shown) : m->isUnread()); }

// The item builders and the handler table both use these constants, so a mark item's selector
// matches its row.
const QByteArray kMarkMenu = "MarkMenu:", kMarkMenuAll = "MarkMenuAll:", kMarkMenuSingle = "MarkMenuSingle:";

}  // namespace

// A null plugins is replaced by a PluginMenus of our own, so plugins_ can be used without a check.
// folders_ stays null when none is given, and the folder and label items are then left out.
MessageContextMenu::MessageContextMenu(std::shared_ptr<MessageMenuPorts> ports, std::shared_ptr<MainMenuController> folders,
                                       std::shared_ptr<PluginMenus> plugins)
    : ports_(std::move(ports)),
      folders_(std::move(folders)),
      plugins_(plugins ? std::move(plugins) : std::make_shared<PluginMenus>(nullptr)) {}

// shared_from_this needs this object to be owned by a shared_ptr already; building items on an
// object held otherwise throws std::bad_weak_ptr.
std::shared_ptr<KActionTarget> MessageContextMenu::self() {
  return std::static_pointer_cast<KActionTarget>(shared_from_this());
}

// The type put into object must be the one performAction reads for this selector: a list of
// messages for "ArchiveMenu:", a single LightModelPtr for "PrintMenu:". With a mismatch the choice
// does nothing. The item has no parent yet, so the caller adds it through addAll or sets one.
KMenuItem* MessageContextMenu::item(const QString& title, const QByteArray& action, std::any object, qint64 tag) {
  auto* i = new KMenuItem(title);
  i->setAction(action);
  i->setTarget(self());
  i->setRepresentedObject(std::move(object));
  i->setTag(tag);
  i->setEnabled(true);
  return i;
}

// An item whose command waits for a part this build lacks shows disabled and says what it waits
// for; nothing in these menus does nothing when chosen.
KMenu* MessageContextMenu::settled(KMenu* menu) const {
  // Call this when the menu is complete, since it looks at the enabled state the builders left.
  // Entries added later get no tool tip and no check for a missing part.
  if (!menu) return menu;
  menu->setToolTipsVisible(true);
  for (KMenuItem* i : menu->items()) {
    if (i->isSeparator()) continue;
    if (KMenu* sub = i->submenu()) settled(sub);
    // Items with a selector from elsewhere, such as the folder commands, and items that just open
    // a submenu have no handler here. They keep their enabled state and can still get the general
    // tool tip.
    const Handler* h = handlerFor(i->action());
    const MissingPart part = h ? ports_->missingFor(h->command) : MissingPart::None;
    // A missing part is considered before the selection: an item disabled for both reasons names
    // the part, because changing the selection would not help.
    if (part != MissingPart::None) {
      i->setEnabled(false);
      i->setToolTip(missingPartText(part));
    } else if (!i->isEnabled() && !hasOwnToolTip(*i)) {
      i->setToolTip(tr("Does not apply to the messages selected."));
    }
  }
  return menu;
}

// Compares with a throwaway action of the same text, so whatever Qt strips from the text for a
// default tool tip is stripped on both sides. A tool tip set to exactly that default counts as
// none.
bool hasOwnToolTip(const QAction& action) {
  // Without a tool tip of its own an action answers its text.
  const QAction plain(action.text());
  return action.toolTip() != plain.toolTip();
}

// ---- The list's menu ----

KMenu* MessageContextMenu::MessageMenuSending(const Messages& messages) {
  KMenu* menu = newMenu();
  const bool active = anyOf(messages, &LightModel::isActivelySendingQueue);
  if (active) menu->addItem(item(tr("Cancel Sending"), "CancelSendLocalMenu:", messages));
  // The server may have received these: never sent again unless the user says so.
  Messages unknown;
  for (const LightModelPtr& m : messages)
    if (m && m->isOutcomeUnknown()) unknown << m;
  if (!unknown.isEmpty()) {
    menu->addItem(item(tr("Send Again"), "SendAgainLocalMenu:", unknown));
    menu->addItem(item(tr("Mark as Sent"), "MarkAsSentLocalMenu:", unknown));
  }
  // Failed, cancelled and held messages go again as they are, or back to the composer, where
  // another identity can be picked when theirs is gone.
  Messages stopped;
  for (const LightModelPtr& m : messages)
    if (m && (m->isFailed() || m->canceledForSending() || m->offline())) stopped << m;
  if (!stopped.isEmpty()) menu->addItem(item(tr("Retry"), "RetrySendLocalMenu:", stopped));
  // Edit gets the unknown messages first, then the stopped ones. With 1 unknown and 2 other
  // stopped messages, Send Again carries 1, Retry carries 2 and Edit carries 3.
  if (!unknown.isEmpty() || !stopped.isEmpty()) menu->addItem(item(tr("Edit"), "EditSendLocalMenu:", unknown + stopped));
  // A single message that is being sent can be cancelled but not deleted. With two messages
  // selected, one of them active, Cancel Sending and Delete both appear and both carry the two.
  if (!active || messages.size() != 1) menu->addItem(item(tr("Delete"), "DeleteSendMenu:", messages));
  // These items went in through addItem directly, so they get their parent here and go with the
  // menu.
  for (KMenuItem* i : menu->items()) i->setParent(menu);
  return settled(menu);
}

KMenu* MessageContextMenu::MessageMenuLocal(const Messages& messages) {
  KMenu* menu = newMenu();
  addAll(menu, {item(tr("Delete"), "DeleteLocalMenu:", messages)});
  return settled(menu);
}

// One message being sent turns the whole selection over to the sending menu; failing that, one
// local message gives the local menu. Sending is tested first, so it wins in a mixed selection. An
// empty selection, or one with fakes, gives an empty menu, which popUp deletes without showing.
KMenu* MessageContextMenu::MessageMenu(const Messages& selection) {
  KMenu* menu = newMenu();
  if (selection.isEmpty() || selection::hasFakes(selection)) return menu;
  if (anyOf(selection, &LightModel::isSending)) {
    delete menu;
    return MessageMenuSending(selection);
  }
  if (anyOf(selection, &LightModel::isLocal)) {
    delete menu;
    return MessageMenuLocal(selection);
  }
  // SubArrayForMessages reads prefs_, so it must be set before that call; otherwise the menu would
  // follow the settings fetched for the previous one.
  prefs_ = ports_->prefs();
  // Archive, mute, trash and the folder items work on the expanded conversations. Reply, to-do and
  // print start from the plain selection, so Reply on one selected conversation carries one
  // message and not the whole thread.
  const Messages expanded = ports_->threadCheck(selection, true);
  addAll(menu, SubArrayForMessages(selection, true));
  if (!menu->isEmpty()) menu->addSeparatorItem();

  KMenuItem* archive = item(tr("Archive"), "ArchiveMenu:", expanded);
  archive->setEnabled(ports_->canArchive(expanded));
  // 0 offers Mute, 1 offers Unmute, and another value leaves a disabled Mute item. The state goes
  // along in the pair, and performAction turns it into the value to set.
  const int mute = selection::canMute(expanded);
  KMenuItem* muteItem = item(tr(mute == 1 ? "Unmute Conversation" : "Mute Conversation"), "MuteMenu:",
                             MessageMenuMutePair{expanded, mute});
  muteItem->setEnabled(mute == 0 || mute == 1);
  // Where the selected folder deletes for good, the item gets another title and selector and is
  // enabled without asking canTrash.
  const bool forGood = selection::canDelete(ports_->selectedFolder());
  KMenuItem* trash = forGood ? item(tr("Delete"), "DeleteMenu:", expanded) : item(tr("Move to Trash"), "TrashMenu:", expanded);
  trash->setEnabled(forGood || selection::canTrash(expanded));
  addAll(menu, {archive, muteItem, trash});

  menu->addSeparatorItem();
  addAll(menu, SubArrayReplayReplyAllForward(selection, false));
  menu->addSeparatorItem();
  addAll(menu, ToDoMenuForMessage(selection));
  addAll(menu, SubArrayGeneralFoldersMessages(expanded));
  if (selection.size() == 1) {
    menu->addSeparatorItem();
    addAll(menu, {IconsMenuForMessage(selection.first())});
  }
  menu->addSeparatorItem();
  addAll(menu, {item(tr("Print"), "PrintMenu:", selection.first())});
  return settled(menu);
}

// The first branch finds titles that fit whole conversations; the else branch describes exactly
// one message. The mark items share one command, so the tag says what to do: 2 goes with Mark as
// Read and 1 with Mark as Unread, 3 and 4 with starred and unstarred, 5 and 6 with spam and not
// spam, 7 and 8 with important and not important.
QList<KMenuItem*> MessageContextMenu::SubArrayForMessages(const Messages& messages, bool thread) {
  QList<KMenuItem*> items;
  const FolderPtr shown = ports_->selectedFolder();
  // Appends to items directly, so the place of the call decides where the three entries and their
  // separator land.
  auto spamFilter = [&](const Messages& object) {
    if (!prefs_.useSpamSieve) return;
    items << KMenuItem::separatorItem() << item(tr("Spam Filter - Train as Good"), "SpamSieveMenuGood:", object)
          << item(tr("Spam Filter - Train as Spam"), "SpamSieveMenuBad:", object)
          << item(tr("Log Score of Spam Filter"), "SpamSieveLogScore:", object);
  };
  if (thread || messages.size() != 1) {
    const Messages e = ports_->threadCheck(messages, true);
    bool unread = false;
    // One unread message is enough to offer Mark as Read. With five messages and one unread, the
    // item carries all five and tag 2; with none unread it becomes Mark as Unread with tag 1.
    for (const LightModelPtr& m : e) unread = unread || unreadIn(m, shown);
    items << item(tr(unread ? "Mark as Read" : "Mark as Unread"), kMarkMenu, e, unread ? 2 : 1);
    if (e.size() > 1) items << item(tr(unread ? "Mark all as Read" : "Mark all as Unread"), kMarkMenuAll, e, unread ? 2 : 1);
    if (everyAccountHas(messages, kFolderSpam)) {
      const bool spam = anyOf(e, &LightModel::isSpam);
      items << item(tr(spam ? "Mark as Not Spam" : "Mark as Spam"), kMarkMenu, e, spam ? 6 : 5);
    }
    const selection::MarkInfo important = selection::InfoImportant(e);
    // An empty title leaves the item out altogether, while disable keeps it visible but greyed.
    if (!important.title.isEmpty()) {
      KMenuItem* i = item(important.title, kMarkMenu, e, important.mark);
      i->setEnabled(!important.disable);
      items << i;
    }
    if (everyAccountHas(e, kFolderStarred)) {
      const selection::MarkInfo star = selection::InfoStar(e, ports_->selectedFolder());
      KMenuItem* i = item(star.title, kMarkMenu, e, star.mark);
      i->setEnabled(!star.disable);
      items << i;
    }
    spamFilter(e);
  } else {
    const LightModelPtr& m = messages.first();
    const bool unread = unreadIn(m, shown);
    items << item(tr(unread ? "Mark as Read" : "Mark as Unread"), kMarkMenuSingle, messages, unread ? 2 : 1);
    const bool spam = m && m->isSpam();
    items << item(tr(spam ? "Mark as Not Spam" : "Mark as Spam"), kMarkMenuSingle, messages, spam ? 6 : 5);
    if (prefs_.useImportant) {
      const bool important = m && m->isFolderImportant();
      items << item(tr(important ? "Mark as Not Important" : "Mark as Important"), kMarkMenuSingle, messages, important ? 8 : 7);
    }
    const bool starred = m && (shown ? m->isFolderStarred(shown) : m->isFolderStarred());
    items << item(tr(starred ? "Mark as Unstarred" : "Mark as Starred"), kMarkMenuSingle, messages, starred ? 4 : 3);
    spamFilter(messages);
  }
  if (prefs_.testBuild) items << item(QStringLiteral("Search Test"), "SearchTest:", messages);
  return items;
}

// Keep the selectors in step with several. "DeleteMenu:" and "DeleteMenuSingle:" run the same
// command, but their table rows differ in a flag that reaches the ports.
QList<KMenuItem*> MessageContextMenu::ArchiveTrashMenu(const Messages& messages, bool thread) {
  const bool several = thread || messages.size() != 1;
  const bool forGood = selection::canDelete(ports_->selectedFolder());
  KMenuItem* archive = item(tr(several ? "Archive" : "Archive Message"), several ? "ArchiveMenu:" : "ArchiveMenuSingle:", messages);
  archive->setEnabled(ports_->canArchive(messages));
  KMenuItem* trash = forGood ? item(tr("Delete"), several ? "DeleteMenu:" : "DeleteMenuSingle:", messages)
                             : item(tr(several ? "Move To Trash" : "Move to Trash"), several ? "TrashMenu:" : "TrashMenuSingle:", messages);
  trash->setEnabled(forGood || selection::canTrash(messages));
  return {archive, trash};
}

// ---- Reply, forward and the rules ----

QList<KMenuItem*> MessageContextMenu::SubArrayReplayReplyAllForward(const Messages& messages, bool body) {
  QList<KMenuItem*> items;
  items << item(tr("Reply"), "ReplyMenu:", {}) << item(tr("Reply All"), "ReplyAllMenu:", {}) << item(tr("Forward"), "ForwardMenu:", {});
  // One Exchange message in the selection removes Redirect for the whole of it.
  if (!anyOf(messages, &LightModel::isExchange)) items << item(tr("Redirect"), "RedirectMenu:", {});
  items << item(tr("Bounce..."), "BounceMenu:", {});
  // These start disabled and without an object; the loop further down fills in both once there are
  // messages to act on.
  for (KMenuItem* i : items) i->setEnabled(false);
  const QList<MenuRulePtr> rules = ports_->menuRules();
  if (messages.size() == 1 || !rules.isEmpty()) items << KMenuItem::separatorItem();
  // The desktop has no Services menu to offer.
  if (KMenuItem* actions = ActionsMenux(messages, rules)) items << actions;
  if (KMenuItem* rulesItem = RulesMenux(messages, rules)) items << rulesItem;
  // The messages are attached in one place, when the list is complete. An entry with a submenu is
  // enabled but gets no object, because its inner items carry their own pairs of rule and
  // messages.
  if (!messages.isEmpty())
    for (KMenuItem* i : items) {
      i->setEnabled(true);
      if (!i->isSeparator() && !i->submenu()) i->setRepresentedObject(messages);
    }
  if (!body) {
    // Quick Reply must come after that loop, which would otherwise give it the list. Its handler
    // reads a single LightModelPtr, so it is enabled and filled for exactly one message. The body
    // menu leaves it out.
    KMenuItem* quick = item(tr("Quick Reply"), "QuickReplyMenu:", {});
    quick->setEnabled(messages.size() == 1);
    if (messages.size() == 1) quick->setRepresentedObject(messages.first());
    items.prepend(quick);
  }
  return items;
}

KMenuItem* MessageContextMenu::ActionsMenux(const Messages& messages, const QList<MenuRulePtr>& rules) {
  if (rules.isEmpty()) return nullptr;
  auto* actions = new KMenuItem(tr("Actions"));
  // Stays disabled until SubArrayReplayReplyAllForward enables it, which happens when there are
  // messages.
  actions->setEnabled(false);
  KMenu* sub = newMenu(QStringLiteral("ActionsMenux"));
  const QImage key = KImageRegistry::shared().imageNamed(QStringLiteral("key")).pixels();
  for (const MenuRulePtr& rule : rules) {
    if (!rule || !rule->menuvisible) continue;
    KMenuItem* i = item(displayName(rule->name), "ExecuteRuleMenu:", MessageMenuRulePair{rule, messages});
    if (!key.isNull()) i->setImage(key, 16);
    // Shown beside the name only: the rule's combination is the rules' own to fire.
    if (!rule->shortcut.isEmpty()) {
      // A sequence can hold several combinations; the first is shown. Ctrl+K comes out as the key
      // "k" with its modifier, while F5 gives "f5", two characters, and shows nothing.
      const QKeyCombination combo = rule->shortcut[0];
      const QString key = QKeySequence(combo.key()).toString().toLower();
      if (key.size() == 1) i->setKeyEquivalent(key, fromQtModifiers(combo.keyboardModifiers()));
    }
    i->setParent(sub);
    sub->addItem(i);
  }
  attach(actions, sub);
  return actions;
}

KMenuItem* MessageContextMenu::RulesMenux(const Messages& messages, const QList<MenuRulePtr>& rules) {
  if (rules.isEmpty()) return nullptr;
  KMenu* sub = newMenu(QStringLiteral("RulesMenux"));
  for (const MenuRulePtr& rule : rules) {
    if (!rule || !rule->hasFromRule) continue;
    // The entry is created with sub as its parent and so goes with it, which is why it needs no
    // addAll.
    auto* entry = new KMenuItem(displayName(rule->name), sub);
    entry->setEnabled(true);
    KMenu* inner = newMenu(QStringLiteral("RulesSubMenux"));
    addAll(inner, {item(tr(messages.size() > 1 ? "Add Senders to the Rule" : "Add Sender to the Rule"), "AppendFromRuleMenu:",
                        MessageMenuRulePair{rule, messages})});
    attach(entry, inner);
    sub->addItem(entry);
  }
  // Null rules and those without hasFromRule were skipped, so sub can be empty even though rules
  // was not. It belongs to no item yet and has to be deleted here.
  if (sub->isEmpty()) {
    delete sub;
    return nullptr;
  }
  auto* rulesItem = new KMenuItem(tr("Rules"));
  rulesItem->setEnabled(false);
  attach(rulesItem, sub);
  return rulesItem;
}

// ---- Flags, folders, labels, Send to ----

QList<KMenuItem*> MessageContextMenu::SubArrayGeneralFoldersMessages(const Messages& messages) {
  QList<KMenuItem*> items;
  // The messages by account; the aggregate's count for none.
  QMap<qint64, Messages> byAccount;
  for (const LightModelPtr& m : messages) {
    const AccountPtr account = m ? m->acc() : nullptr;
    // Messages without an account and those of the aggregate are left out of the grouping, but
    // they stay in messages and are still handed to the items below.
    if (account && !account->isAll()) byAccount[account->rowid()] << m;
  }
  // Past this point at least one message has a real account, which is what lets first be
  // dereferenced below without a check.
  if (byAccount.isEmpty()) return items;
  const bool single = byAccount.size() == 1;
  // The first selected message's account, whatever the map's order.
  const LightModelPtr first = [&] {
    for (const LightModelPtr& m : messages)
      if (m && m->acc() && !m->acc()->isAll()) return m;
    return LightModelPtr();
  }();
  const std::shared_ptr<AccountModel> account = ports_->accountForId(first->acc()->rowid());
  if (!account) return items;
  items << KMenuItem::separatorItem();

  auto* flags = new KMenuItem(tr("Flags"));
  KMenu* flagsMenu = newMenu(QStringLiteral("FlagsiM"));
  addAll(flagsMenu, FlagsMenu(messages));
  // With messages from two accounts the flag items are shown but disabled. Separators stay
  // disabled either way.
  for (KMenuItem* i : flagsMenu->items()) i->setEnabled(single && !i->isSeparator());
  attach(flags, flagsMenu);
  items << flags;

  if (folders_) {
    // The validator holds a plain pointer to the controller, so the controller must outlive the
    // menus built here. It is also the target given to the builders, in place of this object and
    // its handler table.
    MainMenuController* controller = folders_.get();
    AccountFolderMenus builders(folders_->ports(), std::static_pointer_cast<KActionTarget>(folders_), [controller](KMenu& m) {
      m.setValidator([controller](const KMenuItem& i) { return controller->validateMenuItem(i); });
    });
    auto* folder = new KMenuItem(tr("Folder"));
    KMenu* sub = newMenu(QStringLiteral("FolderiM"));
    // The account passed is that of the first message. With several accounts these three would
    // offer one account's folders for another's messages, so they are disabled then.
    for (KMenuItem* i : {builders.SubMoveFoldersForMessages(account, messages), builders.SubCopyFoldersForMessages(account, messages),
                         builders.SubDeleteForMessages(account, messages)}) {
      if (!single) i->setEnabled(false);
      addAll(sub, {i});
    }
    // Transfer and Clone keep the state their builder gave them, also when the messages come from
    // several accounts.
    addAll(sub, {builders.SubTransferFoldersForMessages(account, messages), builders.SubCloneFoldersForMessages(account, messages)});
    attach(folder, sub);
    items << folder;
    KMenuItem* labels = builders.SubLabelFoldersForMessages(account, messages);
    if (!single) labels->setEnabled(false);
    items << labels;
  }
  // Offered only when something would receive the messages: an empty submenu is a dead end.
  KMenuItem* sendTo = plugins_->PluginEventMenuItem(messages);
  if (sendTo->submenu() && !sendTo->submenu()->items().isEmpty()) {
    sendTo->setEnabled(true);
    items << sendTo;
  } else {
    // The item goes into no menu, so nothing else would delete it.
    delete sendTo;
  }
  return items;
}

QList<KMenuItem*> MessageContextMenu::FlagsMenu(const Messages& messages) {
  // The qualifier is needed: inside the class a plain FlagsMenu would mean this method. The
  // messages go in as a std::any and performAction takes them out as a Messages list; with another
  // type the flag items would do nothing.
  QList<KMenuItem*> items = skylark::FlagsMenu(std::any(messages), self());
  items.insert(items.size() - 1, KMenuItem::separatorItem());  // before None
  return items;
}

// The tag is the standard folder code of the state: Memo carries kFolderMemo, and None carries 0,
// the code ApplyToDo takes as clearing. The messages are stored as given, and performAction
// expands them when an item is chosen.
QList<KMenuItem*> MessageContextMenu::ToDoMenuForMessage(const Messages& messages) {
  struct State {
    const char* title;
    qint64 code;
    qint64 imageKey;  // the image cache's picture of the state; none for None
  };
  static constexpr State kStates[] = {{"To Do", kFolderTodo, 9}, {"Memo", kFolderMemo, 10}, {"Done", kFolderDone, 11}, {"None", 0, 0}};
  QList<KMenuItem*> items;
  for (const State& s : kStates) {
    KMenuItem* i = item(tr(s.title), "ToDoCall:", MessageMenuToDoChoice{messages}, s.code);
    // Key 0 of None skips the cache, and a state whose picture is missing shows its title alone.
    const QImage image = s.imageKey ? ImageCache::ImageForKey(s.imageKey) : QImage();
    if (!image.isNull()) i->setImage(image, 16);
    items << i;
  }
  return items;
}

// Goes through the pictures twice so that the one named Selected stands first, whatever its place
// in the list. Null pictures are left out, and Select Icon is offered even when there are no
// pictures.
KMenuItem* MessageContextMenu::IconsMenuForMessage(const LightModelPtr& message) {
  auto* icons = new KMenuItem(tr("Icons"));
  icons->setEnabled(true);
  KMenu* sub = newMenu(QStringLiteral("IconsMenu"));
  const auto pictures = message ? ports_->senderPictures(message) : QList<std::pair<QString, QImage>>{};
  for (const auto& [name, image] : pictures)
    if (name == QLatin1String("Selected") && !image.isNull()) {
      // This entry shows the current picture and has no selector or target, so no handler belongs
      // to it.
      auto* selected = new KMenuItem(tr("Selected"), sub);
      selected->setEnabled(true);
      selected->setImage(rounded(image), 24);
      sub->addItem(selected);
      sub->addSeparatorItem();
    }
  for (const auto& [name, image] : pictures) {
    if (name == QLatin1String("Selected") || image.isNull()) continue;
    // The pair holds the picture as it came; the rounded one is for display alone.
    KMenuItem* i = item(displayName(name), "IconsMenu:", MessageMenuIconPair{message, image});
    i->setImage(rounded(image), 24);
    addAll(sub, {i});
  }
  if (!sub->isEmpty()) sub->addSeparatorItem();
  addAll(sub, {item(tr("Select Icon..."), "CustomIconsMenu:", message)});
  attach(icons, sub);
  return icons;
}

// ---- Addresses ----

KMenu* MessageContextMenu::menuFromModel(const MenuModel& model) {
  KMenu* menu = newMenu(model.title);
  // newMenu has switched automatic enabling off; the model's own setting replaces that here.
  menu->setAutoenablesItems(model.autoenablesItems);
  for (const MenuItemModel& m : model.items) {
    if (m.separator) {
      menu->addSeparatorItem();
      continue;
    }
    auto* i = new KMenuItem(displayName(m.title), menu);
    i->setTag(m.tag);
    i->setEnabled(m.enabled);
    if (!m.image.isNull()) i->setImage(m.image, 16);
    // State 1 shows On, -1 shows Mixed, and 0 leaves the item as it was created.
    if (m.state) i->setState(m.state > 0 ? KMenuItem::State::On : KMenuItem::State::Mixed);
    // The block keeps its own copy of the item model, so it does not depend on the model outliving
    // the menu.
    if (m.action) i->setBlock([m](KMenuItem*) { m.action(m); });
    if (m.submenu) attach(i, menuFromModel(*m.submenu));
    menu->addItem(i);
  }
  return menu;
}

// Items made from a model run blocks and carry no selector, so the handler table plays no part
// here and the menu is not passed through settled.
KMenu* MessageContextMenu::AddressesMenu(const LightModelPtr& message) {
  return message ? menuFromModel(message->AddressesforMessage()) : newMenu();
}

// ---- The body menu ----

KMenu* MessageContextMenu::LabelMenu(const LightModelPtr& message) {
  // Null means there is no label menu to offer; popUp accepts it and does nothing.
  if (!message || message->isFake() || !folders_ || !message->acc()) return nullptr;
  const std::shared_ptr<AccountModel> account = ports_->accountForId(message->acc()->rowid());
  if (!account) return nullptr;
  MainMenuController* controller = folders_.get();
  AccountFolderMenus builders(folders_->ports(), std::static_pointer_cast<KActionTarget>(folders_), [controller](KMenu& m) {
    m.setValidator([controller](const KMenuItem& i) { return controller->validateMenuItem(i); });
  });
  KMenuItem* labels = builders.SubLabelFoldersForMessages(account, Messages{message});
  KMenu* menu = labels ? labels->submenu() : nullptr;
  // The item's end ends its submenu: the menu owns it instead, so both go when the menu closes.
  if (menu) labels->setParent(menu);
  else delete labels;
  return menu;
}

// Tests in the same order as MessageMenu: sending, then local, then the full menu. A missing or
// fake message gives an empty menu. delegate is not looked at here: it travels in the body pairs
// and arrives in args.body.
KMenu* MessageContextMenu::BodyMenu(const LightModelPtr& message, std::shared_ptr<void> delegate) {
  if (!message || message->isFake()) return newMenu();
  const Messages one{message};
  if (message->isSending()) return MessageMenuSending(one);
  if (message->isLocal()) return MessageMenuLocal(one);
  prefs_ = ports_->prefs();
  KMenu* menu = newMenu();
  addAll(menu, SubArrayForMessages(one, false));
  menu->addSeparatorItem();
  addAll(menu, ArchiveTrashMenu(one, false));
  menu->addSeparatorItem();
  addAll(menu, SubArrayReplayReplyAllForward(one, true));
  const QList<AttachmentPtr> listed = message->AttachmentsInternal(false);
  // The two attachment items need everything downloaded: with three attachments listed and one
  // still to come, neither is shown. An empty list starts as false, and a null entry counts as not
  // downloaded.
  bool downloaded = !listed.isEmpty();
  for (const AttachmentPtr& a : listed) downloaded = downloaded && a && a->isDownloaded();
  if (downloaded) {
    const bool single = message->attachments().size() == 1;
    addAll(menu, {item(tr(single ? "Save Attachment to Disk" : "Save All Attachments to Disk"), "SaveAllAttachmentMenu:", message),
                  item(tr(single ? "Open Attachment in Preview" : "Open Attachments in Preview"), "OpenAllAttachmentInPreviewMenu:",
                       message)});
  }
  // The content is searched as text, not parsed, and the search is case-sensitive.
  if (message->ContentBase().contains(QLatin1String("<blockquote"))) {
    menu->addSeparatorItem();
    addAll(menu, {item(tr(message->isExpanded() ? "Collapse Quote" : "Expand Quote"), "ExpandMenu:",
                       MessageMenuBodyPair{message, delegate})});
  }
  // This group brings its own separator when it has items, so none is added before it. Without a
  // real account it adds nothing.
  addAll(menu, SubArrayGeneralFoldersMessages(one));
  menu->addSeparatorItem();
  const MessageMenuBodyPair pair{message, delegate};
  if (message->isShowingFull()) {
    addAll(menu, {item(tr("Load Images"), "LoadImagesMenu:", pair)});
    menu->addSeparatorItem();
  }
  if (prefs_.testBuild)
    addAll(menu, {item(QStringLiteral("Log Html"), "ViewHtmlMenu:", pair), item(tr("Redownload Message"), "DownloadMessageMenu:", message),
                  item(QStringLiteral("Clean Folder Cache"), "CleanFolderCacheMenu:", pair)});
  addAll(menu, {item(tr("Redownload Message"), "DownloadBodyMenu:", message), item(tr("Show Raw Source"), "ViewSourceMenu:", message),
                item(tr("Save message to EML..."), "ExportEml:", message)});
  menu->addSeparatorItem();
  addAll(menu, {item(tr("Print"), "PrintMenu:", message)});
  return settled(menu);
}

// Takes ownership of menu. point is relative to at when a widget is given, and a screen position
// otherwise. An empty menu is not shown and so would not reach aboutToHide, which is why it is
// deleted directly.
void MessageContextMenu::popUp(KMenu* menu, QWidget* at, QPoint point) {
  if (!menu) return;
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  // Deleted after the chosen item's action has run: QMenu hides before it triggers.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  // popup returns at once, so the menu has to live on after this method ends.
  menu->popup(at ? at->mapToGlobal(point) : point);
}

// ---- Handlers ----

const std::vector<MessageContextMenu::Handler>& MessageContextMenu::handlers() {
  using C = MessageCommand;
  using S = Shape;
  // A row ties a selector to the type of object its item carries, the command and the name to
  // report; nullptr reports nothing. A new selector needs a row, or performAction ignores it. The
  // shape must match what item was given: "QuickReplyMenu:" carries one message and is S::Message,
  // "ReplyMenu:" carries a list and is S::Messages. Flags left out of a row take their defaults.
  static const std::vector<Handler> table = {
      {"ExecuteRuleMenu:", S::RulePair, C::ExecuteRule, "ExecureRule"},
      {"AppendFromRuleMenu:", S::RulePair, C::AppendFromRule, "AppendFromRuleMenu"},
      {kMarkMenu, S::Messages, C::Mark, "MarkMenu", true},
      {kMarkMenuAll, S::Messages, C::Mark, "MarkMenuAll", true},
      {kMarkMenuSingle, S::Messages, C::Mark, "MarkMenuSingle", true},
      {"ExpandMenu:", S::BodyPair, C::Expand, "ExpandMenu"},
      {"QuickReplyMenu:", S::Message, C::QuickReply, "QuickReplyMenu"},
      {"ReplyMenu:", S::Messages, C::Reply, "ReplyMenu"},
      {"ReplyAllMenu:", S::Messages, C::ReplyAll, "ReplyAllMenu"},
      {"ForwardMenu:", S::Messages, C::Forward, "ForwardMenu"},
      {"RedirectMenu:", S::Messages, C::Redirect, "RedirectMenu"},
      {"BounceMenu:", S::Messages, C::Bounce, "BounceMenu", false, false, true},
      {"SaveAllAttachmentMenu:", S::Message, C::SaveAllAttachments, "Saveall"},
      {"OpenAllAttachmentInPreviewMenu:", S::Message, C::OpenAllAttachments, "OpenallAttachment"},
      {"ViewSourceMenu:", S::Message, C::ViewSource, "ViewSource"},
      {"LoadImagesMenu:", S::BodyPair, C::LoadImages, nullptr},
      {"CleanFolderCacheMenu:", S::BodyPair, C::CleanFolderCache, nullptr},
      {"ViewHtmlMenu:", S::BodyPair, C::LogHtml, nullptr},
      {"DownloadBodyMenu:", S::Message, C::DownloadBody, nullptr},
      {"ExportEml:", S::Message, C::ExportEml, nullptr},
      {"DownloadMessageMenu:", S::Message, C::DownloadMessage, nullptr},
      {"PrintMenu:", S::Message, C::Print, nullptr},
      {"MuteMenu:", S::MutePair, C::Mute, nullptr},
      {"TrashMenu:", S::Messages, C::Trash, nullptr},
      {"TrashMenuSingle:", S::Messages, C::Trash, nullptr},
      {"DeleteMenu:", S::Messages, C::DeleteForGood, nullptr, false, true},
      {"DeleteMenuSingle:", S::Messages, C::DeleteForGood, nullptr, false, false},
      {"DeleteLocalMenu:", S::Messages, C::DeleteLocal, nullptr},
      {"DeleteSendMenu:", S::Messages, C::DeleteSend, nullptr},
      {"CancelSendLocalMenu:", S::Messages, C::CancelSend, nullptr},
      {"RetrySendLocalMenu:", S::Messages, C::RetrySend, nullptr, false, false, true},
      {"SendAgainLocalMenu:", S::Messages, C::SendAgain, nullptr, false, false, true},
      {"MarkAsSentLocalMenu:", S::Messages, C::MarkAsSent, nullptr, false, false, true},
      {"EditSendLocalMenu:", S::Messages, C::EditSend, nullptr, false, false, true},
      {"ArchiveMenu:", S::Messages, C::Archive, nullptr},
      {"ArchiveMenuSingle:", S::Messages, C::Archive, nullptr},
      {"SpamSieveMenuGood:", S::Messages, C::TrainGood, nullptr},
      {"SpamSieveMenuBad:", S::Messages, C::TrainBad, nullptr},
      {"SpamSieveLogScore:", S::Messages, C::LogSpamScore, nullptr},
      {"SearchTest:", S::Messages, C::SearchTest, nullptr, false, false, true},
      {kFlagCallAction, S::Flag, C::Flag, nullptr},
      {"ToDoCall:", S::ToDo, C::ToDo, nullptr, true},
      {"IconsMenu:", S::IconPair, C::SetSenderPicture, nullptr},
      {"CustomIconsMenu:", S::Message, C::PickSenderPicture, nullptr},
  };
  return table;
}

// Selectors are compared in full, colon included. The pointer stays valid because the table is
// static and constant. nullptr is a normal answer, given for empty selectors and those of other
// targets.
const MessageContextMenu::Handler* MessageContextMenu::handlerFor(const QByteArray& action) {
  for (const Handler& h : handlers())
    if (h.action == action) return &h;
  return nullptr;
}

bool MessageContextMenu::respondsToAction(const QByteArray& selector) const { return handlerFor(selector) != nullptr; }

// Unpacks the chosen item into one set of arguments, whatever its shape. An unknown selector, a
// sender that is no KMenuItem or an object of the wrong type ends in an early return, before the
// ports are asked to perform anything.
void MessageContextMenu::performAction(const QByteArray& selector, QObject* sender) {
  const Handler* h = handlerFor(selector);
  const auto* i = qobject_cast<KMenuItem*>(sender);
  if (!h || !i) return;
  MessageCommandArgs args;
  // For the other commands code keeps its default here; the mute and flag shapes set it below.
  if (h->tagIsCode) args.code = i->tag();
  args.thread = h->thread;
  // What the item carries must be what its action reads; anything else does nothing.
  switch (h->shape) {
    case Shape::Message: {
      const auto* m = i->representedAs<LightModelPtr>();
      if (!m) return;
      args.messages = {*m};
      break;
    }
    case Shape::Messages: {
      const auto* m = i->representedAs<Messages>();
      // Rows with skipEmpty stop on an empty list; the others pass it on to the ports.
      if (!m || (h->skipEmpty && m->isEmpty())) return;
      args.messages = *m;
      break;
    }
    case Shape::RulePair: {
      const auto* p = i->representedAs<MessageMenuRulePair>();
      if (!p || !p->rule) return;
      args.rule = p->rule;
      args.messages = p->messages;
      break;
    }
    case Shape::MutePair: {
      const auto* p = i->representedAs<MessageMenuMutePair>();
      if (!p) return;
      args.messages = p->messages;
      // The item carries the state found and the command gets the state wanted: 0 is sent as 1,
      // and 1 is sent as 0.
      args.code = p->state == 0 ? 1 : 0;
      break;
    }
    case Shape::BodyPair: {
      const auto* p = i->representedAs<MessageMenuBodyPair>();
      if (!p || !p->message) return;
      args.messages = {p->message};
      args.body = p->delegate;
      break;
    }
    case Shape::IconPair: {
      const auto* p = i->representedAs<MessageMenuIconPair>();
      if (!p || !p->message) return;
      args.messages = {p->message};
      args.image = p->image;
      break;
    }
    case Shape::ToDo: {
      const auto* p = i->representedAs<MessageMenuToDoChoice>();
      if (!p) return;
      // The whole conversations, when conversations are on.
      args.messages = ports_->threadCheck(p->messages, true);
      break;
    }
    case Shape::Flag: {
      const auto* p = i->representedAs<FlagsMenuChoice>();
      // The choice itself holds a std::any, so two types are checked: the choice, then the list
      // within it.
      const auto* m = p ? std::any_cast<Messages>(&p->messages) : nullptr;
      if (!m) return;
      args.messages = *m;
      args.code = p->color;
      break;
    }
  }
  perform(*h, std::move(args));
}

// Runs the command at once, or puts it behind a question when it would open many composers. Quick
// Reply and Bounce do not count as composers here.
void MessageContextMenu::perform(const Handler& h, MessageCommandArgs args) {
  const bool composers = h.command == MessageCommand::Reply || h.command == MessageCommand::ReplyAll ||
                         h.command == MessageCommand::Forward || h.command == MessageCommand::Redirect;
  // Must be read before the lambda below moves args; after that the list may be empty.
  const qsizetype n = args.messages.size();
  // The question may be answered after the ports are gone. With a weak pointer a late answer then
  // does nothing, and a waiting question does not keep the ports alive.
  std::weak_ptr<MessageMenuPorts> weak = ports_;
  auto run = [weak, command = h.command, event = h.event, args = std::move(args)] {
    const auto ports = weak.lock();
    if (!ports) return;
    ports->perform(command, args);
    // The report comes after the command. The event "MarkMenu" is sent as Logic+Menu_MarkMenu.
    if (event) ports->track(QStringLiteral("Logic+Menu_") + QLatin1String(event));
  };
  // Each composer is a window with a web page of its own: a few hundred at once exhaust memory.
  if (composers && n > kComposersWithoutAsking) {
    // Exactly kComposersWithoutAsking messages still go straight through; one more brings the
    // question.
    ports_->confirm(tr("Open %1 composer windows?").arg(n), tr("One window opens for each selected message."), tr("Open"),
                    std::move(run));
    // run has been moved into the question, so it must not be called here as well.
    return;
  }
  run();
}

// ---- To-do states ----

qint64 ToDoCodeForType(qint64 type) {
  // 138, for example, gives kFolderMemo. Types not listed give 0, which ApplyToDo takes as
  // clearing the state.
  switch (type) {
    case 137: return kFolderTodo;
    case 138: return kFolderMemo;
    case 139: return kFolderDone;
    default: return 0;
  }
}

// Sets the state named by code, or clears it when code is 0. With moveInToDo the whole list is
// moved or archived in one call; otherwise messages are copied into and removed from the state
// folders one by one. An unset callback skips its step, so a caller may supply part of the set.
void ApplyToDo(const ToDoPorts& ports, const QList<LightModelPtr>& messages, qint64 code, bool moveInToDo, bool sound) {
  if (messages.isEmpty()) return;
  if (code != 0) {
    // Played when a state is set; clearing one makes no sound.
    if (sound && ports.playSound) ports.playSound();
    if (moveInToDo) {
      if (ports.moveTo) ports.moveTo(messages, code);
      return;
    }
    // Goes message by message because the messages may be in different states now and need
    // different removals.
    for (const LightModelPtr& m : messages) {
      if (!m) continue;
      const QList<LightModelPtr> one{m};
      // The copy is requested before the removals. Going from To Do to Memo calls copyTo with
      // kFolderMemo, then removeFrom with kFolderTodo.
      if (ports.copyTo) ports.copyTo(one, code);
      if (!ports.removeFrom) continue;
      // The comparison with code spares the folder just copied to: setting Memo on a message that
      // is already a memo must not take it out again.
      if (m->isToDo() && code != kFolderTodo) ports.removeFrom(one, kFolderTodo);
      if (m->isMemo() && code != kFolderMemo) ports.removeFrom(one, kFolderMemo);
      if (m->isDone() && code != kFolderDone) ports.removeFrom(one, kFolderDone);
    }
    return;
  }
  // Clearing in move mode archives the list as a whole, without looking at the state of the single
  // messages.
  if (moveInToDo) {
    if (ports.archive) ports.archive(messages);
    return;
  }
  if (!ports.removeFrom) return;
  // A message in two states is removed from both folders; one in no state causes no call.
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    const QList<LightModelPtr> one{m};
    if (m->isToDo()) ports.removeFrom(one, kFolderTodo);
    if (m->isMemo()) ports.removeFrom(one, kFolderMemo);
    if (m->isDone()) ports.removeFrom(one, kFolderDone);
  }
}

}  // namespace skylark
