// The message menus' and the keys' ports over the application controller.
#include "app/window/AppMessageMenus.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/services/SenderPictures.h"
#include "app/window/AppConversationActions.h"
#include "app/window/AppFocusProvider.h"
#include "app/window/AppLogic.h"
#include "app/logic/BounceCommand.h"
#include "app/window/AppMenus.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/StatusView.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ReaderWindows.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/menus/AccountFolderMenus.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MessageContextMenu.h"
#include "app/menus/PluginMenus.h"
#include "app/menus/ShortcutKeys.h"
#include "composer/view/ComposerWindow.h"
#include "core/Const.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "ops/AccountOperations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KOpenPanel.h"
#include "platform/ui/KWindow.h"
#include "rules/engine/RuleStorage.h"
#include "rules/engine/RulesEngine.h"
#include "store/MessageRows.h"
#include "ui/list/MessageListController.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessageListMenus.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/UndoSendBar.h"
#include "platform/ui/KScrollView.h"
#include "app/outbox/AppUndoSend.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyTableView.h"
#include "ui/reader/BodyView.h"
#include "ui/reader/ConversationCore.h"
#include "ui/reader/DocumentWindows.h"
#include "ui/reader/MessageWebView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace skylark {

namespace {

// Looks the string up in the "MainMenu" translation context, so its translations must be filed
// there. The picture file panel further down calls translate directly because its strings belong
// to "MessageContextMenu".
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

using Messages = QList<LightModelPtr>;

// Takes a fresh snapshot of the settings on every call, so a changed preference counts from the
// next menu or key press. Both port classes go through here, which keeps menus and keys in
// agreement. Without a preference model the struct's defaults are returned, and the test-build
// flag is left at its default too.
MessageMenuPrefs readPrefs(const std::shared_ptr<PreferenceModel>& p) {
  MessageMenuPrefs s;
  if (!p) return s;
  s.useThreads = p->PrefUseThreads();
  s.useImportant = p->PrefUseImportant();
  s.useSpamSieve = p->PrefUseSpamSieve();
  s.moveInToDo = p->PrefMoveInToDo();
  s.interactionSound = p->PrefUseInteractionSound();
  s.replyAll = p->PrefUseReplayAll();
  s.invertedArchive = p->PrefUseInvertedArchive();
  s.invertedConversation = p->PrefUseInvertedConversation();
  s.gmailShortcuts = p->PrefUseGmailShortCut();
  s.testBuild = Const::sharedConst().test();
  return s;
}

// The to-do command's folder changes as recorded operations.
ToDoPorts toDoPorts(MessageOpsCommands& ops) {
  // The four lambdas hold ops by reference, so the returned ports must not outlive it. The callers
  // here build them afresh as an argument of a single ApplyToDo call and do not keep them.
  ToDoPorts t;
  t.moveTo = [&ops](const Messages& m, qint64 code) { ops.MoveMessagesLogic(m, code); };
  t.copyTo = [&ops](const Messages& m, qint64 code) { ops.CopyMessagesLogic(m, code); };
  t.removeFrom = [&ops](const Messages& m, qint64 code) { ops.DeleteMessagesLogic(m, code); };
  t.archive = [&ops](const Messages& m) { ops.ArchiveMessages(m); };
  return t;
}

// Asks with a sheet on the main window; `confirmed` runs only for `action`.
void askOn(KWindow* window, const QString& message, const QString& informative, const QString& action,
           std::function<void()> confirmed) {
  // The alert must live on after this function returns, because the answer arrives through the
  // sheet's callback. It is therefore made on the heap and releases itself there.
  auto* alert = new KAlert(window);
  alert->setAlertStyle(KAlert::Style::warning);
  alert->setMessageText(message);
  alert->setInformativeText(informative);
  alert->addButtonWithTitle(action);
  alert->addButtonWithTitle(tr("Cancel"));
  // Answer 0 is taken for the action button, which is added first; keep the order of the two
  // buttons and this test in step. deleteLater is used rather than delete because the alert's own
  // callback is still running at that point.
  alert->beginSheet(window, [alert, confirmed = std::move(confirmed)](int answer) {
    if (answer == 0 && confirmed) confirmed();
    alert->deleteLater();
  });
}

// Gives null while the controller has no entry points, and passes on whatever they hold otherwise,
// so callers test the result before use. composerOf follows the same pattern.
std::shared_ptr<ReaderWindows> readersOf(const std::shared_ptr<AppLogic>& logic) {
  const auto entry = logic->entryPoints();
  return entry ? entry->readers() : nullptr;
}

std::shared_ptr<ComposerCommands> composerOf(const std::shared_ptr<AppLogic>& logic) {
  const auto entry = logic->entryPoints();
  return entry ? entry->composer() : nullptr;
}

// The inline quick reply under the message in the reading pane: type 1 to its sender, 2 to all.
void quickReplyIn(const std::shared_ptr<AppLogic>& logic, const LightModelPtr& message, qint64 type) {
  const auto conversation = logic->conversation();
  if (!conversation || !message) return;
  // The conversation may hold its own object for the same message, so that one is preferred for
  // the reply. A negative row means the message is not among the conversation's rows: with row -1,
  // shown stays null and the message passed in is used instead.
  const qint64 row = conversation->core().RowForMessage(*message);
  const LightModelPtr shown = row >= 0 ? conversation->core().MessageForRow(row) : nullptr;
  QuickReplyRecord record;
  record.type = type;
  conversation->quickReplyShow(shown ? shown : message, record);
}

// What the message menus' commands wait for in this build.
MissingPart missingPartOf(MessageCommand command) {
  using C = MessageCommand;
  // A command listed here is one that cannot run yet; everything else falls to None. Conditions
  // that depend on the running program, such as quick reply needing a conversation view, belong in
  // missingFor, which asks here last.
  switch (command) {
    case C::CleanFolderCache: return MissingPart::FolderCache;
    default: return MissingPart::None;
  }
}

// What the outbox answers to a command the user gave: said where the user looks, when it refused.
std::function<void(const QString&)> sayRefusal(KWindow* window) {
  // The answer may come long after the command, when the window has closed, hence the QPointer. An
  // empty text means the outbox accepted the command and nothing is shown. Otherwise the text is
  // made a whole sentence: "Already sent" becomes "Already sent.", while a text that ends in a
  // full stop stays as it is.
  QPointer<KWindow> shown(window);
  return [shown](const QString& why) {
    if (why.isEmpty()) return;
    AppMenus::notAvailable(shown, why.endsWith(QLatin1Char('.')) ? why : why + QLatin1Char('.'));
  };
}

// Edit of a message in the outbox: once it is a draft again, its composer opens with it.
std::function<void(const QString&)> editedThenOpened(const std::shared_ptr<AppLogic>& logic, const LightModelPtr& message,
                                                     std::function<void(const QString&)> refused) {
  // The outbox answers later, so the controller is held weakly and a pending answer does not keep
  // it alive. The message is held strongly because it is needed to open the composer. A non-empty
  // reason goes to the refused callback and no composer opens.
  std::weak_ptr<AppLogic> weak = logic;
  return [weak, message, refused = std::move(refused)](const QString& why) {
    if (!why.isEmpty()) return refused(why);
    if (const auto l = weak.lock())
      if (const auto composer = composerOf(l)) composer->EditMessage(message);
  };
}

// The "y" command: the selection out of the folder shown.
class LogicMessageMenuPorts final : public MessageMenuPorts {
 public:
  // The controller is shared and stays alive as long as these ports do. The window is only watched
  // through a QPointer and can turn null, so code that passes it on to a later callback has to
  // watch it as well.
  LogicMessageMenuPorts(std::shared_ptr<AppLogic> logic, KWindow* window) : logic_(std::move(logic)), window_(window) {}
  MessageMenuPrefs prefs() const override { return readPrefs(logic_->prefs()); }
  Messages threadCheck(const Messages& m, bool thread) const override { return logic_->ThreadCheck(m, thread); }
  FolderPtr selectedFolder() const override { return logic_->selectedFolderx(); }
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override {
    const auto registry = logic_->accounts();
    return registry ? registry->GetModelForId(rowid) : nullptr;
  }
  // True as soon as one message of the selection passes the archive filter for the folder shown;
  // the others need not. The empty selection is answered first, without asking the filter.
  bool canArchive(const Messages& m) const override {
    return !m.isEmpty() && !logic_->messageOps().filterArchiveMessages(m, logic_->selectedFolderx()).isEmpty();
  }
  QList<MenuRulePtr> menuRules() const override;
  QList<std::pair<QString, QImage>> senderPictures(const LightModelPtr& message) const override;
  // Quick reply needs the conversation view, so its availability is worked out at each call rather
  // than fixed in missingPartOf. It becomes available as soon as the controller has a
  // conversation.
  MissingPart missingFor(MessageCommand command) const override {
    if (command == MessageCommand::QuickReply && !logic_->conversation()) return MissingPart::Composer;
    return missingPartOf(command);
  }
  void perform(MessageCommand command, const MessageCommandArgs& a) override;
  void track(const QString& name) override { LogController::sharedcontroller().TrackEventVersionActionInteraction(name); }
  void confirm(const QString& message, const QString& informative, const QString& action, std::function<void()> confirmed) override {
    askOn(window_, message, informative, action, std::move(confirmed));
  }

 private:
  void setFlag(const Messages& messages, qint64 color);
  void executeRule(const MessageCommandArgs& a);
  void appendFromRule(const MessageCommandArgs& a);
  // The picture of the message's sender (its first recipient in Sent and Drafts): one of the menu's
  // candidates, or a file the user chooses.
  void setSenderPicture(MessageCommand command, const LightModelPtr& message, const QImage& image);
  std::shared_ptr<SenderPictureStore> pictures() const;
  // Reached only by a key or a caller that skipped the menu's disabled state: said, not asked.
  void notYet(MessageCommand command) { AppMenus::notAvailable(window_, missingPartText(missingPartOf(command))); }

  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> window_;
};

// The wiring holds the pictures part under a more general type, so it is cast down to
// SenderPictures. Null comes back when there is no wiring, no such part, or a part of another
// class, and both callers check for that.
std::shared_ptr<SenderPictureStore> LogicMessageMenuPorts::pictures() const {
  const auto wiring = logic_->accountWiring();
  const auto part = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr;
  return part ? part->store() : nullptr;
}

// The address whose picture the message's row shows.
QString pictureAddressOf(const LightModelPtr& message, const FolderPtr& shown) {
  // The folder matters because the address shown differs between folders, the recipient taking the
  // sender's place in some. With no folder selected, id 0 is passed; with no message the address
  // is empty.
  return message ? RowContent::avatarAddressOf(*message, shown ? shown->standardFolderid() : 0) : QString();
}

QList<std::pair<QString, QImage>> LogicMessageMenuPorts::senderPictures(const LightModelPtr& message) const {
  const auto store = pictures();
  const QString address = pictureAddressOf(message, logic_->selectedFolderx());
  const QImage current = store ? store->pictureFor(address) : QImage();
  QList<std::pair<QString, QImage>> out;
  // The picture in use now goes first, under the label "Selected", and only if there is one. The
  // candidates follow it, and are asked for only when an address is known.
  if (!current.isNull()) out << std::pair{QStringLiteral("Selected"), current};
  // What the Google contacts of the Gmail accounts hold for the sender, under each account's address.
  const auto wiring = logic_->accountWiring();
  if (const auto part = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr; part && !address.isEmpty())
    out << part->candidates(address);
  return out;
}

void LogicMessageMenuPorts::setSenderPicture(MessageCommand command, const LightModelPtr& message, const QImage& image) {
  const auto store = pictures();
  const QString address = pictureAddressOf(message, logic_->selectedFolderx());
  if (!store) return;
  const auto refused = sayRefusal(window_);
  // Shared by both ways of setting a picture, so a failure is reported alike for either. Success
  // says nothing. The window is watched inside sayRefusal, so the answer may come after it has
  // closed.
  const auto answer = [refused](Error error) {
    if (!error.ok()) refused(error.description);
  };
  // The menu's candidate already carries its image and is stored directly. Any other command
  // passed in goes on to the file panel, so a new caller has to be aware of that fall-through.
  if (command == MessageCommand::SetSenderPicture) return store->setPictureImage(address, image, answer);
  KOpenPanel::Options o;
  o.title = QCoreApplication::translate("MessageContextMenu", "Select Icon");
  o.prompt = QCoreApplication::translate("MessageContextMenu", "Select");
  o.mimeTypes = KOpenPanel::imageMimeTypes();
  std::weak_ptr<SenderPictureStore> weak = store;
  // The address was worked out before the panel opened, so selecting another message meanwhile
  // does not change whose picture is set. The store is held weakly while the panel is open, and an
  // empty path, meaning no file was chosen, leaves the picture alone.
  KOpenPanel::begin(window_, o, [weak, address, answer](const QString& path) {
    const auto s = weak.lock();
    if (s && !path.isEmpty()) s->setPictureFromFile(address, path, answer);
  });
}

// The stored rules marked for the menus, as the menus show them.
QList<MenuRulePtr> LogicMessageMenuPorts::menuRules() const {
  // Copies each stored rule into a plain menu record. The rowid is what counts later: executeRule
  // and appendFromRule use it to find the stored rule again, instead of relying on the copy.
  QList<MenuRulePtr> out;
  const auto rules = logic_->rules();
  if (!rules) return out;
  for (const RulePtr& rule : rules->menuRules()) {
    auto m = std::make_shared<MenuRule>();
    m->rowid = rule->idx();
    m->name = rule->name().value_or(QString());
    m->menuvisible = rule->menuvisible();
    m->hasFromRule = rule->hasFromRule();
    // A shortcut is set only when the record has a key code. Both numbers are read as Qt enum
    // values, and a missing modifierFlags reads as 0, meaning no modifiers: keyCode 65 alone gives
    // the plain A key, as Qt::Key_A is 65.
    const QVariantMap key = rule->shorcutRecord();
    if (key.contains(QStringLiteral("keyCode")))
      m->shortcut = QKeySequence(QKeyCombination(Qt::KeyboardModifiers(key.value(QStringLiteral("modifierFlags")).toInt()),
                                                 Qt::Key(key.value(QStringLiteral("keyCode")).toInt())));
    out << m;
  }
  return out;
}

void LogicMessageMenuPorts::setFlag(const Messages& messages, qint64 color) {
  // Null messages and those whose account is not an AccountModel are skipped. One selection may
  // span several accounts, so the store and the queue are looked up for each message.
  for (const LightModelPtr& m : messages) {
    const auto account = m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr;
    if (!account) continue;
    m->setLocalflags(color);  // shown at once; stored on the account's queue
    // The store is captured as a shared pointer along with the message, so the queued write stays
    // valid after this function returns. The row is written on the account's queue, not on the
    // calling thread.
    const MessageStorePtr store = account->messages();
    if (store && account->queueManageMessages())
      account->queueManageMessages()->async([store, m, color] { store->rows().UpdateMessage(m, color); });
  }
  // Posted once for the whole list after the loop, so the views redraw once and not per message.
  // It does not wait for the queued writes; it can rely on the colours already set on the message
  // objects.
  logic_->PostNotification(QStringLiteral("RELOADMESSAGEFLAGS"), std::make_shared<Messages>(messages));
}

// The menu's rule over the selection, its conditions not tested; one Undo takes the run back.
void LogicMessageMenuPorts::executeRule(const MessageCommandArgs& a) {
  const auto rules = logic_->rules();
  const auto engine = logic_->rulesEngine();
  // The rule is fetched again by its rowid because it may have been deleted since the menu was
  // built. A lookup that fails, or a missing engine, ends in a notice instead of a run.
  const RulePtr rule = rules && a.rule ? rules->GetModelForIdx(a.rule->rowid) : nullptr;
  if (!engine || !rule) return AppMenus::notAvailable(window_, tr("That rule is no longer there."));
  engine->ExecuteRule(rule, a.messages);
}

// The senders become "From contains" conditions of the rule, stored with it.
void LogicMessageMenuPorts::appendFromRule(const MessageCommandArgs& a) {
  const auto rules = logic_->rules();
  const RulePtr rule = rules && a.rule ? rules->GetModelForIdx(a.rule->rowid) : nullptr;
  if (!rule) return AppMenus::notAvailable(window_, tr("That rule is no longer there."));
  // False means there is nothing to store, and the function ends without a notice. Otherwise the
  // change has been made on the rule object itself, and what remains is to write it through the
  // rule storage.
  if (!RulesEngine::AppendFromRule(rule, a.messages)) return;
  QPointer<KWindow> shown(window_);
  // Carries the result from the storage job to the completion callback, which have no other link.
  // It starts as false, so the notice appears unless the job reports a successful update.
  auto stored = std::make_shared<bool>(false);
  rules->perform([rule, stored](RuleStorage& storage) { *stored = storage.UpdateModel(rule); },
                 [shown, stored] {
                   if (!*stored) AppMenus::notAvailable(shown, tr("The rule could not be saved."));
                 });
}

// Runs a command from the message menu. Every case returns, and there is no default, so a compiler
// with switch warnings on will point out a newly added command that is not handled here.
void LogicMessageMenuPorts::perform(MessageCommand command, const MessageCommandArgs& a) {
  using C = MessageCommand;
  MessageOpsCommands& ops = logic_->messageOps();
  // Null for an empty selection, because QList::value returns a default-made element when the
  // index is out of range. The commands that work on a single message test it; the rest take the
  // whole list.
  const LightModelPtr first = a.messages.value(0);
  // The arguments carry the conversation view under a general type, and this cast makes no check
  // at run time. Whoever fills in body must put a BodyLayoutController there or leave it null,
  // which the three users below test or never reach.
  auto body = [&a] { return std::static_pointer_cast<BodyLayoutController>(a.body); };
  switch (command) {
    case C::Mark: return ops.MarkMessagesProxy(a.messages, a.code);
    case C::Trash: return ops.TrashMessages(a.messages);
    case C::Archive: return ops.ArchiveMessages(a.messages);
    case C::DeleteForGood: return ops.EmptyTypeMessages(kFolderTrash, a.messages, a.thread);
    case C::Flag: return setFlag(a.messages, a.code);
    case C::ToDo: {
      // The program has no "memo" sound.
      return ApplyToDo(toDoPorts(ops), a.messages, a.code, prefs().moveInToDo, false);
    }
    case C::Print: return first ? logic_->messageCommands().PrintMessage(first) : void();
    case C::ExportEml: return first ? logic_->messageCommands().ExportEmlMessage(first) : void();
    case C::DownloadBody: return first ? logic_->messageCommands().DownloadBodyMessage(first) : void();
    case C::DownloadMessage: return first ? logic_->messageCommands().DownloadMessage(first) : void();
    case C::TrainGood: return logic_->messageCommands().TrainSpamSieveAsGood(a.messages);
    case C::TrainBad: return logic_->messageCommands().TrainSpamSieveAsBad(a.messages);
    case C::LogSpamScore: return logic_->messageCommands().LogSpamScores(a.messages);
    case C::SaveAllAttachments: return first ? logic_->attachmentCommands().SaveAllAttachmentMessage(first) : void();
    case C::OpenAllAttachments: return first ? logic_->attachmentCommands().OpenAllAttachmentInPreviewMessage(first) : void();
    case C::Expand:
      if (const auto c = body(); c && first) c->ExpandMessage(first);
      return;
    case C::LoadImages:
      if (const auto c = body(); c && first) c->LoadImagesForMessage(first);
      return;
    case C::LogHtml:
      if (first) LogController::sharedcontroller().LogInfo(QStringLiteral("[DEBUG] LogHtml %1").arg(first->ContentBase()), nullptr);
      return;
    case C::ExecuteRule: return executeRule(a);
    case C::AppendFromRule: return appendFromRule(a);
    case C::QuickReply: {
      // Without a preference model the reply goes to the sender only, as type 1. Type 2, to all,
      // needs the preference to be present and switched on.
      const auto p = logic_->prefs();
      return quickReplyIn(logic_, first, p && p->PrefUseReplayAll() ? 2 : 1);
    }
    // The chain of conditions ends in Forward without testing for it. A further command added to
    // these case labels needs its own branch, or it would open a forward.
    case C::Reply: case C::ReplyAll: case C::Forward: case C::Redirect:
      if (const auto composer = composerOf(logic_); composer && !a.messages.isEmpty())
        composer->NewWindowMessageForType(command == C::Reply ? ComposerType::Reply
                                          : command == C::ReplyAll ? ComposerType::ReplyAll
                                          : command == C::Redirect ? ComposerType::Redirect
                                                                   : ComposerType::Forward,
                                          a.messages);
      return;
    case C::Bounce:
      if (const auto b = logic_->bounce()) b->BounceMessages(a.messages);
      return;
    case C::ViewSource:
      if (const auto readers = readersOf(logic_); readers && first) readers->ReadWindowSourceFromMessage(first);
      return;
    case C::CleanFolderCache: return notYet(command);
    case C::Mute: return ops.Mute(a.messages, a.code != 0);
    case C::DeleteLocal: case C::DeleteSend: return ops.DeleteLocalMessages(a.messages);
    // Cancel and retry hand the whole selection over in one call. The other three go message by
    // message, each with its own callback, so each refusal is reported separately. Edit is the
    // untested last branch and is the only one that opens a composer, once the outbox has agreed.
    case C::CancelSend: case C::RetrySend: case C::SendAgain: case C::MarkAsSent: case C::EditSend: {
      const auto outbox = logic_->outbox();
      if (!outbox) return;
      if (command == C::CancelSend) return outbox->cancel(a.messages, sayRefusal(window_));
      if (command == C::RetrySend) return outbox->retry(a.messages, sayRefusal(window_));
      for (const LightModelPtr& m : a.messages) {
        if (command == C::SendAgain) outbox->sendAgain(m, sayRefusal(window_));
        else if (command == C::MarkAsSent) outbox->markAsSent(m, sayRefusal(window_));
        else outbox->edit(m, editedThenOpened(logic_, m, sayRefusal(window_)));
      }
      return;
    }
    case C::SearchTest: return;
    case C::SetSenderPicture: case C::PickSenderPicture: return setSenderPicture(command, first, a.image);
  }
}

class LogicShortcutPorts final : public ShortcutPorts {
 public:
  LogicShortcutPorts(std::shared_ptr<AppLogic> logic, KWindow* window) : logic_(std::move(logic)), window_(window) {}
  Window keyWindow() const override {
    // The window the key goes to; the active window only when no key is being handled.
    auto* receiver = qobject_cast<QWidget*>(KEventMonitor::keyReceiver());
    // The key receiver may be null or something other than a widget; the cast gives null for both
    // and the active window is used. The main window is compared first, by pointer, and only then
    // is the document type consulted to tell readers from composers.
    QWidget* active = receiver ? receiver->window() : QApplication::activeWindow();
    if (!active) return Window::Other;
    if (active == window_.data()) return Window::Main;
    const QString type = MainMenuController::documentTypeOf(active);
    if (type == kDocumentTypeReader) return Window::Reader;
    if (type == kDocumentTypeComposer) return Window::Composer;
    return Window::Other;
  }
  QWidget* conversationTable() const override {
    MainView* main = logic_->mainViewx();
    return main && main->bv() ? main->bv()->table() : nullptr;
  }
  // Climbs from the focused widget through its parents, so focus on anything inside the strip
  // counts. The strip is recognised by its object name; renaming the widget without changing this
  // text would make it unfindable here.
  QWidget* attachmentStrip() const override {
    // The strip the keyboard is in, in the reading pane or a message window.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (w->objectName() == QLatin1String("attachmentStrip")) return w;
    return nullptr;
  }
  // The same climb as for the attachment strip, but matched by class. The innermost web view
  // around the focus is returned, and null when the focus is elsewhere or nowhere.
  QWidget* bodyWebView() const override {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (dynamic_cast<MessageWebView*>(w)) return w;
    return nullptr;
  }
  qsizetype accountCount() const override {
    const auto registry = logic_->accounts();
    return registry ? registry->AllAccounts().size() : 0;
  }
  // The flag is ignored: the list's selection is returned as it stands, and empty when there is no
  // list controller.
  Messages messages(bool) const override {
    const auto list = logic_->messageLayoutControllerx();
    return list ? list->GetSelectedMessages() : Messages{};
  }
  MessageMenuPrefs prefs() const override { return readPrefs(logic_->prefs()); }
  void confirm(const QString& message, const QString& informative, const QString& action, std::function<void()> confirmed) override {
    askOn(window_, message, informative, action, std::move(confirmed));
  }
  void perform(KeyCommand command, const KeyCommandArgs& a) override;
 private:
  // Looked up at each use because the main view or its list pane may be missing. perform asks once
  // per key and tests the result in each case that opens a menu.
  MessageListMenus* listMenus() const {
    MainView* main = logic_->mainViewx();
    return main && main->mv() ? main->mv()->menus() : nullptr;
  }
  // Takes a pointer to member so that one function serves all four filters. A filter is on only at
  // 1: 1 turns to 0, and any other value turns to 1. The list is refreshed after the change, so it
  // shows the new state.
  void toggle(qint64 MessageListController::*filter) {
    const auto list = logic_->messageList();
    if (!list) return;
    // shared_ptr has no ->* operator, hence get() before the member pointer is applied.
    list.get()->*filter = list.get()->*filter == 1 ? 0 : 1;
    list->RefreshMessageTableForSelectedFolder();
  }
  void closeReader() {
    // Once: a second "o" or Escape while it closes must not reach a window being destroyed.
    QPointer<QWidget> reader = QApplication::activeWindow();
    if (!reader || reader->property("skylarkClosing").toBool()) return;
    reader->setProperty("skylarkClosing", true);
    // The reader is also the timer's context object, so the call is dropped if the window is
    // destroyed within the 200 ms. The property set just before makes a second request during that
    // time return early. What gets closed is the active window, so the caller must send this key
    // command only when that is a reader.
    QTimer::singleShot(200, reader, [reader] {
      if (reader) reader->close();
    });
  }

  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> window_;
};

void LogicShortcutPorts::perform(KeyCommand command, const KeyCommandArgs& a) {
  using K = KeyCommand;
  MessageOpsCommands& ops = logic_->messageOps();
  MessageListMenus* menus = listMenus();
  switch (command) {
    case K::SelectAccount: {
      const auto registry = logic_->accounts();
      const auto all = registry ? registry->AllAccounts() : AccountsController::List{};
      // The code is an index from 0: with three accounts, 0 to 2 select one and 3 is ignored.
      // Without a registry the list is empty, so the range test fails and the null registry is
      // never used.
      if (a.code >= 0 && a.code < all.size()) registry->setSelectedObjects({all[a.code]});
      return;
    }
    case K::CloseReader: return closeReader();
    case K::DispatchMenu: if (menus) menus->DispatchMenu(); return;
    case K::GoToFolderMenu: if (menus) menus->GoToFolderMenu(); return;
    case K::LabelMenu: if (menus) menus->LabelMenu(); return;
    case K::FolderMenu: if (menus) menus->FolderMenu(); return;
    case K::ShowReadingPane:
      if (const auto p = logic_->prefs()) p->SaveUseBodyView(a.code == 1);
      return;
    case K::ToggleFilter: {
      using L = MessageListController;
      // The order of this table defines the codes, counted from 1: code 3 reads entry 2, the
      // attachment filter. A new filter goes at the end, and the upper bound in the test below has
      // to grow with it.
      static qint64 L::*const filters[] = {&L::unreadFilter, &L::flaggedFilter, &L::attachFilter, &L::threadfilter};
      if (a.code >= 1 && a.code <= 4) toggle(filters[a.code - 1]);
      return;
    }
    case K::SearchFolder:
      // The key may have been pressed in another window, so the main window is shown and raised
      // before its search folder is selected. If the window is gone, the folder is still selected.
      if (window_) window_->show(), window_->raise();
      logic_->SelectStandardFolder(kFolderSearch);
      return;
    // The three fuzzy commands and the mark below receive no messages; the operations object finds
    // out for itself what they apply to. Mute, further down, works on the messages passed in
    // instead.
    case K::Archive: return ops.ArchiveFuzzy();
    case K::Trash: return ops.TrashFuzzy();
    case K::RemoveFromFolder: return ops.YFucntionFuzzy();
    case K::Mark: return ops.MarkMessagesFuzzyMark(a.code);
    case K::NextRow: return logic_->SelectNextRowMessageTable();
    case K::PrevRow: return logic_->SelectPrevRowMessageTable();
    case K::NextBodyRow: return logic_->SelectNextRowBodyTable();
    case K::PrevBodyRow: return logic_->SelectPrevRowBodyTable();
    case K::OpenMessage: case K::ReadWindow: {
      // Messages passed with the key take precedence. Only when there are none is the controller
      // asked for its own idea of the selection, and if that is empty too no window opens.
      const Messages chosen = a.messages.isEmpty() ? logic_->GetSelectedMessagesFuzzy() : a.messages;
      if (const auto readers = readersOf(logic_); readers && !chosen.isEmpty()) readers->ReadWindowMessageFromMessages(chosen, true);
      return;
    }
    case K::Mute: return ops.MuteSwitch(a.messages);
    case K::SendComposer:
      if (ComposerWindow* composer = ComposerWindow::active()) composer->runCommand(12);
      return;
    case K::EditMessage: case K::NewMessage: case K::Forward: case K::Reply: case K::ReplyAll: {
      const auto composer = composerOf(logic_);
      if (!composer) return;
      // A new message needs no selection, so it has to be handled before the test for an empty
      // list. Edit then opens the first message only, while reply, reply all and forward pass on
      // the whole list.
      if (command == K::NewMessage) return composer->NewWindowMessage();
      if (a.messages.isEmpty()) return;
      if (command == K::EditMessage) return composer->EditMessage(a.messages.first());
      return composer->NewWindowMessageForType(command == K::Reply ? ComposerType::Reply
                                               : command == K::ReplyAll ? ComposerType::ReplyAll
                                                                        : ComposerType::Forward,
                                               a.messages);
    }
  }
}

}  // namespace

// Builds the shared parts in the order they depend on each other: the controller and plug-ins
// first, then the context menu that takes both, then the keys. The event monitors are not
// installed here; AddMonitors does that separately.
AppMessageMenus::AppMessageMenus(std::shared_ptr<AppLogic> logic, AppMenus& menus, KWindow* mainWindow)
    : logic_(std::move(logic)), window_(mainWindow) {
  // What the keys and the main menu's commands act on: the message list's selection.
  if (const auto focus = std::dynamic_pointer_cast<AppFocusProvider>(logic_->ports().focus))
    focus->setListSelection([weak = std::weak_ptr<AppLogic>(logic_)](bool threaded) {
      // The provider is reached through the controller, so a strong pointer here could make the
      // two keep each other alive. When the controller or its list is gone the selection is empty.
      // ThreadCheck gets the flag and decides whether whole threads are included.
      const auto l = weak.lock();
      const auto list = l ? l->messageList() : nullptr;
      return list ? l->ThreadCheck(list->GetSelectedMessages(), threaded) : QList<LightModelPtr>{};
    });
  // Shares ownership of the controller with AppMenus instead of holding a reference.
  // shared_from_this requires that a shared_ptr already owns the object, so AppMenus must have
  // created its controller before this constructor runs.
  controller_ = std::static_pointer_cast<MainMenuController>(menus.controller().shared_from_this());
  // The plug-ins' declared items; none without a manager.
  plugins_ = std::make_shared<PluginMenus>(logic_->pluginMenus());
  plugins_->setCalendar(logic_->calendarItems());
  context_ = std::make_shared<MessageContextMenu>(std::make_shared<LogicMessageMenuPorts>(logic_, mainWindow), controller_, plugins_);
  // Messages ▸ To Do, Memo, Done and None: the state of the messages as they are, not expanded.
  std::weak_ptr<AppLogic> weak = logic_;
  // Each tag gets its own pair of callbacks with the tag captured by value. The first callback
  // enables the item only when there is a message to act on; the second checks the list again,
  // since it may be run without that validation.
  for (const qint64 tag : {137, 138, 139, 140})
    controller_->setCommand(tag, MainMenuController::Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first != nullptr; },
                                                             [weak, tag](KMenuItem&, const MenuContext& ctx) {
                                                               const auto logic = weak.lock();
                                                               if (!logic || ctx.messages.isEmpty()) return;
                                                               const auto prefs = logic->prefs();
                                                               ApplyToDo(toDoPorts(logic->messageOps()), ctx.messages, ToDoCodeForType(tag), prefs && prefs->PrefMoveInToDo(), false);
                                                             }});
  // Go ▸ Go To…: the selected account's folders (every account's for All Accounts), popped up
  // near the top left corner of the main window.
  std::weak_ptr<MainMenuController> weakController = controller_;
  QPointer<KWindow> shownWindow(mainWindow);
  controller_->setCommand(47, MainMenuController::Command{{}, [weak, weakController, shownWindow](KMenuItem&, const MenuContext&) {
                                                            const auto logic = weak.lock();
                                                            const auto controller = weakController.lock();
                                                            const auto registry = logic ? logic->accounts() : nullptr;
                                                            if (!controller || !registry) return;
                                                            const auto selected = registry->selectedObjects();
                                                            if (selected.isEmpty()) return;
                                                            // The popped-up menu is not part of the menu bar, so
                                                            // it is given a validator that forwards to the main
                                                            // menu controller. The validator keeps a plain
                                                            // pointer, so the controller must outlive the menu,
                                                            // which lasts only until it closes.
                                                            AccountFolderMenus folders(controller->ports(), controller, [c = controller.get()](KMenu& m) {
                                                              m.setValidator([c](const KMenuItem& i) { return c->validateMenuItem(i); });
                                                            });
                                                            // With several accounts selected, the last one
                                                            // decides which folders are offered.
                                                            KMenu* menu = folders.GoToLabelMenu(selected.last(), registry->AllAccounts());
                                                            if (!menu) return;
                                                            // Filled as it opens: an account's folder list is empty until then.
                                                            QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
                                                            // Places the menu 20 pixels in from the corner of
                                                            // the main view, or of the window when there is no
                                                            // main view. If neither exists, the point is taken
                                                            // as a screen position.
                                                            QWidget* view = logic->mainViewx() ? static_cast<QWidget*>(logic->mainViewx()) : shownWindow.data();
                                                            menu->popup(view ? view->mapToGlobal(QPoint(20, 20)) : QPoint(20, 20));
                                                          }});
  // Messages ▸ Cancel Send: the transfers under way, while there are any.
  controller_->setCommand(1122, MainMenuController::Command{[weak](KMenuItem& item, const MenuContext&) {
                                                              // Validation also keeps the tool tip up to date: it
                                                              // explains why the item is disabled when nothing is
                                                              // being sent, and is cleared again once a transfer
                                                              // runs, as the same item is reused.
                                                              const auto logic = weak.lock();
                                                              const auto outbox = logic ? logic->outbox() : nullptr;
                                                              const bool sending = outbox && outbox->isSending();
                                                              item.setToolTip(sending ? QString() : tr("No message is being sent."));
                                                              return sending;
                                                            },
                                                            [weak, shownWindow](KMenuItem&, const MenuContext&) {
                                                              const auto logic = weak.lock();
                                                              if (const auto outbox = logic ? logic->outbox() : nullptr)
                                                                outbox->cancelTransfers(sayRefusal(shownWindow));
                                                            }});
  keys_ = std::make_shared<ShortcutKeys>(std::make_shared<LogicShortcutPorts>(logic_, mainWindow));
  // Comes last because it hands out weak pointers to the context menu and the controller and a
  // copy of the plug-ins pointer, all of which must exist by then.
  connectMessageList();
}

// The shared event monitor holds the two callbacks, not this object, so they have to be taken out
// by hand.
AppMessageMenus::~AppMessageMenus() { RemoveMonitors(); }

void AppMessageMenus::AddMonitors() {
  // The key monitor is installed last and stands for both, so a second call does nothing. After
  // RemoveMonitors the id is 0 again and the monitors can be installed anew.
  if (keyMonitor_) return;
  std::weak_ptr<AppLogic> weakLogic = logic_;
  // Any mouse press clears the selection in the status view. The handler returns false each time,
  // so it never claims the click for itself.
  mouseMonitor_ = KEventMonitor::shared().addLocalMonitor(KEventMonitor::MouseDown, [weakLogic](QEvent*) {
    const auto logic = weakLogic.lock();
    if (const auto status = logic ? logic->statusViewx() : nullptr) status->Deselect();
    return false;
  });
  std::weak_ptr<ShortcutKeys> weak = keys_;
  keyMonitor_ = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [weak](QEvent* event) {
    const auto keys = weak.lock();
    // The cast relies on this handler being registered for KeyDown only. The result tells whether
    // the key was handled; once the keys object is gone, no key is claimed.
    return keys && keys->handleKey(static_cast<QKeyEvent*>(event));
  });
}

void AppMessageMenus::RemoveMonitors() {
  if (mouseMonitor_) KEventMonitor::shared().removeMonitor(mouseMonitor_);
  if (keyMonitor_) KEventMonitor::shared().removeMonitor(keyMonitor_);
  // Resetting both ids makes a repeated call harmless and is what lets AddMonitors work again.
  mouseMonitor_ = keyMonitor_ = 0;
}

void AppMessageMenus::connectMessageList() {
  MainView* main = logic_->mainViewx();
  MessagesView* pane = main ? main->mv() : nullptr;
  // Without a message list pane none of the wiring below takes place, including that of the
  // conversation view, so the main view must be built before this object.
  if (!pane) return;
  std::weak_ptr<MessageContextMenu> weakMenus = context_;
  std::weak_ptr<AppLogic> weakLogic = logic_;
  // The conversation view's message menu, for the one message whose button was pressed.
  if (const auto actions = logic_->conversationActions()) {
    actions->setNotAvailable([window = window_](const QString& what) { AppMenus::notAvailable(window, what); });
    // The menu is made for the message whose button was pressed, whatever is selected in the list.
    // Both pointers are weak because the callback is stored with the conversation's actions and
    // may outlive this object's menus.
    actions->setBodyMenu([weakMenus, weakLogic](const LightModelPtr& message, QPoint at) {
      const auto menus = weakMenus.lock();
      const auto logic = weakLogic.lock();
      if (!menus || !logic) return;
      MessageContextMenu::popUp(menus->BodyMenu(message, logic->conversation()), nullptr, at);
    });
    // Its Reply, Reply All and Forward buttons open the composer as the Messages menu does.
    actions->setCompose([weakLogic](qint64 type, const QList<LightModelPtr>& messages) {
      const auto logic = weakLogic.lock();
      if (const auto composer = logic ? composerOf(logic) : nullptr) composer->NewWindowMessageForType(type, messages);
    });
    actions->setLabelMenu([weakMenus](const LightModelPtr& message, QPoint at) {
      const auto menus = weakMenus.lock();
      // A null menu, from a missing context menu or from LabelMenu itself, means nothing pops up.
      if (KMenu* labels = menus ? menus->LabelMenu(message) : nullptr) MessageContextMenu::popUp(labels, nullptr, at);
    });
  }
  // The sending strip's Cancel stops what is on the wire; a row's Cancel its own message.
  QPointer<KWindow> shownWindow(window_);
  pane->muv()->hooks().cancelSend = [weakLogic, shownWindow] {
    const auto logic = weakLogic.lock();
    if (const auto outbox = logic ? logic->outbox() : nullptr) outbox->cancelTransfers(sayRefusal(shownWindow));
  };
  // The Undo bar over the bottom of the list, above the sending strip when that shows.
  auto* undoBar = new UndoSendBar(QRectF(0, pane->frame().height(), pane->frame().width(), UndoSendBar::kHeight),
                                  makeAppUndoSend(weakLogic), AppOutbox::kUndoOffersChanged);
  pane->addSubview(undoBar);
  QPointer<MessagesView> barPane(pane);
  // The bar sits directly on top of whatever is lowest. If the list ends at 600 and the sending
  // strip is hidden, the bar's lower edge is at 600; if the strip shows with its top at 560, the
  // edge moves up to 560. The pane is watched because the bar keeps this callback, and an empty
  // rectangle is the answer once it is gone.
  undoBar->setPlacement([barPane]() -> QRectF {
    if (!barPane) return {};
    const QRectF list = barPane->scrollLeft2()->frame();
    const MessageUpdateView* strip = barPane->muv();
    const double bottom = strip && strip->Showing() ? strip->frame().top() : list.bottom();
    return QRectF(0, bottom - UndoSendBar::kHeight, barPane->frame().width(), UndoSendBar::kHeight);
  });
  // Has to follow setPlacement: the bar was created with its top at the pane's full height, just
  // below the visible part, and needs the callback to find its real place.
  undoBar->refresh();
  pane->dataSource()->setCancelHandler([weakLogic, shownWindow](const LightModelPtr& message) {
    const auto logic = weakLogic.lock();
    if (const auto outbox = logic ? logic->outbox() : nullptr) outbox->cancel({message}, sayRefusal(shownWindow));
  });
  // The row of the message being sent draws its progress while the Sending folder is shown.
  sendProgress_ = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("CURRENTSENDINGMESSAGE"), MainQueue::shared(), [weakLogic](const Notification& n) {
        const auto logic = weakLogic.lock();
        const FolderPtr shown = logic ? logic->selectedFolderx() : nullptr;
        const auto list = logic ? logic->messageList() : nullptr;
        // The notification's object is used only if it really is a message. Reloading is limited
        // to that one row and to the time the Sending folder is shown, so progress reports cost
        // nothing while another folder is open.
        if (const LightModelPtr m = n.objectAs<LightModel>(); m && list && shown && shown->standardFolderid() == kFolderSending)
          list->ReloadMessages({m});
      });
  // A right-click on a row: the selection's menu, gone once it closes.
  pane->table()->hooks().messageMenu = [weakMenus, weakLogic]() -> KMenu* {
    const auto menus = weakMenus.lock();
    const auto logic = weakLogic.lock();
    const auto list = logic ? logic->messageList() : nullptr;
    if (!menus || !list) return nullptr;
    // The selection is read when the menu is asked for, so it includes any change the right-click
    // itself has made by then.
    KMenu* menu = menus->MessageMenu(list->GetSelectedMessages());
    // An empty menu was never shown, so it can be deleted at once; returning null means no menu. A
    // filled one must wait for aboutToHide and deleteLater, because Qt hides a menu before it
    // delivers the chosen action.
    if (menu->isEmpty()) {
      delete menu;
      return nullptr;
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
  };
  // A row's star, unread and important buttons mark its message.
  pane->dataSource()->setMarkHandler([weakLogic](const LightModelPtr& message, int code) {
    // Acts on the row's own message even when other rows are selected. The button's code is passed
    // on unchanged as the mark code.
    if (const auto logic = weakLogic.lock(); logic && message) logic->messageOps().MarkMessagesProxy({message}, code);
  });
  // A row's buttons: its message's menu, labels, folders, to-do states and colour flags.
  QPointer<MessagesView> shownPane(pane);
  // The tag says which button was pressed: 0 opens the full message menu, 1 the labels, 2 the
  // folders, 3 the to-do states, and any other value the colour flags. A new button therefore
  // needs its own test before the last branch.
  pane->dataSource()->setMenuHandler([weakMenus, shownPane](MessageCellView& cell, int tag) {
    const auto menus = weakMenus.lock();
    const LightModelPtr message = cell.message();
    if (!menus || !message) return;
    MessageListMenus* list = shownPane ? shownPane->menus() : nullptr;
    // These two menus belong to the list's keyboard menus and are not given the cell's message;
    // they find what they act on themselves. Nothing opens when the pane or its menus are missing.
    if (tag == 1 || tag == 2) {
      if (list) tag == 1 ? list->LabelMenu() : list->FolderMenu();
      return;
    }
    KMenu* menu = nullptr;
    if (tag == 0) {
      menu = menus->MessageMenu({message});
    } else {
      menu = new KMenu(QString());
      // Automatic enabling is turned off so that the state each item was given by the context menu
      // is kept, as this menu has no validator.
      menu->setAutoenablesItems(false);
      for (KMenuItem* i : tag == 3 ? menus->ToDoMenuForMessage({message}) : menus->FlagsMenu({message})) {
        // The items arrive separately; making the menu their parent ties their lifetime to it, so
        // they are destroyed together.
        i->setParent(menu);
        menu->addItem(i);
      }
    }
    // Opens at the lower left corner of the cell, in the cell's own coordinates.
    MessageContextMenu::popUp(menu, &cell, QPoint(0, cell.height()));
  });
  // The list's keyboard menus over the account's folder lists and the plug-ins.
  MessageListMenus* listMenus = pane->menus();
  // The handlers set above stay in place even when the pane has no keyboard menus; only the ports
  // below are then left out.
  if (!listMenus) return;
  std::weak_ptr<MainMenuController> weakController = controller_;
  // Makes a port for one family of folder items, so the move and label menus differ only in the
  // family captured here. The port gives null when the controller is gone or the account is not an
  // AccountModel.
  auto folderMenu = [weakController](AccountFolderMenus::Family family) {
    return [weakController, family](const AccountPtr& account, const Messages& messages) -> KMenu* {
      const auto controller = weakController.lock();
      const auto real = std::dynamic_pointer_cast<AccountModel>(account);
      if (!controller || !real) return nullptr;
      // Applied to the top menu here and also handed to AccountFolderMenus for the menus it makes,
      // so they behave alike. Automatic enabling must be on for the validator to decide which
      // items are available. The plain pointer requires the controller to outlive the open menu.
      auto prepare = [c = controller.get()](KMenu& m) {
        m.setAutoenablesItems(true);
        m.setScrollable(true);
        m.setValidator([c](const KMenuItem& i) { return c->validateMenuItem(i); });
      };
      auto* menu = new KMenu(QString());
      prepare(*menu);
      AccountFolderMenus(controller->ports(), controller, prepare).addFolders(*menu, real, family, messages);
      // The menu belongs to nobody once it is returned, so it cleans itself up on closing. The
      // same is done for the go-to and plug-in menus below.
      QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
      return menu;
    };
  };
  // A reference, so the assignments below fill in the ports the list's menus really use; a copy
  // would be lost at the end of this function.
  MessageListMenus::Ports& ports = listMenus->ports();
  ports.moveMenu = folderMenu(AccountFolderMenus::Family::Move);
  ports.labelMenu = folderMenu(AccountFolderMenus::Family::Labels);
  ports.goToMenu = [weakController](const AccountPtr& account) -> KMenu* {
    const auto controller = weakController.lock();
    const auto real = std::dynamic_pointer_cast<AccountModel>(account);
    if (!controller || !real) return nullptr;
    // Unlike the move and label menus, the menu is created by AccountFolderMenus, which may return
    // null, so the clean-up is connected only after a test.
    KMenu* menu = AccountFolderMenus(controller->ports(), controller, [c = controller.get()](KMenu& m) {
                    m.setValidator([c](const KMenuItem& i) { return c->validateMenuItem(i); });
                  }).SubLabelMenuGo(real);
    if (menu) QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
  };
  // The plug-ins are captured by a strong pointer here, so they stay alive as long as the port
  // does. The port takes the messages it is given and asks for the items at each opening, so the
  // menu reflects the plug-ins' state at that moment.
  ports.pluginMenu = [plugins = plugins_](const Messages& messages) -> KMenu* {
    auto* menu = new KMenu(QString());
    menu->setAutoenablesItems(false);
    for (KMenuItem* i : plugins->PluginMenu(messages)) {
      i->setParent(menu);
      menu->addItem(i);
    }
    if (menu->isEmpty()) {  // nothing to offer: no empty menu over the row
      delete menu;
      return nullptr;
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
  };
}

}  // namespace skylark
