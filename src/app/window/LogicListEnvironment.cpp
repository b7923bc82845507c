// The message list's environment over the application controller.
#include "app/window/LogicListEnvironment.h"
#include "ui/list/RightSwipe.h"

#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageOpsCommands.h"
#include "core/PreferenceModel.h"
#include "ops/AccountOperations.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Takes the store and the loaded flag as they are at this moment; an account that finishes loading
// later needs a new ListAccount. The account must not be null, so callers test it first where null
// can occur.
ListAccount listAccount(const AccountModelPtr& a) { return {a, a->store(), a->loaded()}; }

}  // namespace

FolderPtr LogicListEnvironment::selectedFolder() const {
  const auto logic = logic_.lock();
  return logic ? logic->selectedFolderx() : nullptr;
}

// With the controller gone the handler is dropped and an empty token returned, so the caller needs
// no separate failure case.
NotificationCenter::Token LogicListEnvironment::observeSelectedFolder(std::function<void(const FolderPtr&)> handler) {
  const auto logic = logic_.lock();
  return logic ? logic->observeSelectedFolder(std::move(handler)) : NotificationCenter::Token{};
}

// Goes straight to the notification center, so it works without the application controller. The
// handler runs on the main queue and doesn't see the notification's contents.
NotificationCenter::Token LogicListEnvironment::observeNotification(const QString& name, std::function<void()> handler) {
  return NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(),
                                                         [handler = std::move(handler)](const Notification&) { handler(); });
}

std::shared_ptr<PreferenceModel> LogicListEnvironment::prefs() const {
  const auto logic = logic_.lock();
  return logic ? logic->prefs() : nullptr;
}

QList<ListAccount> LogicListEnvironment::accountsForFolder(const FolderPtr& folder) const {
  QList<ListAccount> out;
  const auto logic = logic_.lock();
  if (!logic) return out;
  for (const AccountModelPtr& a : logic->AccountsForFolder(folder)) {
    if (a) out << listAccount(a);
  }
  return out;
}

// Reads the controller's started flag instead of asking each account. A missing controller counts
// as not loaded.
bool LogicListEnvironment::allAccountsLoaded() const {
  const auto logic = logic_.lock();
  return logic && logic->startedLogic.load();
}

// With the aggregate account selected and three real accounts behind it, the result has three
// entries and `aggregate` is true; with one ordinary account it has one entry and false. No
// selection gives an empty list and false. The flag is written on every path, but the caller may
// pass null for it.
QList<ListAccount> LogicListEnvironment::searchAccounts(bool* aggregate) const {
  QList<ListAccount> out;
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  const AccountModelPtr selected = registry ? registry->selectedAccount() : nullptr;
  const bool all = selected && selected->isAll();
  if (aggregate) *aggregate = all;
  if (all) {
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) out << listAccount(a);
  } else if (selected) {
    out << listAccount(selected);
  }
  return out;
}

bool LogicListEnvironment::machineSleeping() const { return InternetCheck::sharedInternet().Sleeping(); }

void LogicListEnvironment::post(const QString& notification) {
  if (const auto logic = logic_.lock()) logic->PostNotification(notification);
}

void LogicListEnvironment::refreshFolder(const FolderPtr& folder) {
  if (const auto logic = logic_.lock()) logic->RefreshMails(folder);
}

// Queued even when called on the main thread, so the selection doesn't change in the middle of the
// list's own work.
void LogicListEnvironment::selectStandardFolder(qint64 code) {
  MainQueue::shared()->async([weak = logic_, code] {
    if (auto logic = weak.lock()) logic->SelectStandardFolder(code);
  });
}

void LogicListEnvironment::dockBadge() {
  if (const auto logic = logic_.lock()) logic->Dock();
}

// Without a controller the messages come back unchanged, whatever `thread` says, so the caller can
// go on with what it had.
QList<LightModelPtr> LogicListEnvironment::threadCheck(const QList<LightModelPtr>& messages, bool thread) const {
  const auto logic = logic_.lock();
  return logic ? logic->ThreadCheck(messages, thread) : messages;
}

void LogicListActions::MarkAsReadMessagesOneWay(const LightModelPtr& message) {
  if (const auto logic = logic_.lock(); logic && message) logic->messageOps().MarkAsReadMessagesOneWay({message});
}

void LogicListActions::EditMessage(const LightModelPtr& message) { windows_.EditMessage(message); }

void LogicListActions::ReadWindowMessageFromMessage(const LightModelPtr& message) { windows_.ReadWindowMessageFromMessage(message); }

// The return value says whether a command was handed on. The first message decides for the whole
// batch: its real folder and its Gmail flag pick the case, and the others follow without being
// looked at. That first entry must not be null, as it is read directly.
bool LogicListActions::ArchiveMessages(const QList<LightModelPtr>& messages) {
  const auto logic = logic_.lock();
  if (!logic || messages.isEmpty()) return false;
  const FolderPtr folder = logic->GetRealSelectedFolderForMessage(messages.first());
  switch (rightSwipeFor(folder, messages.first()->isGmail())) {
    case RightSwipe::Nothing:
      return false;
    case RightSwipe::RemoveFromFolder: {
      // This case alone plays a sound here, and only if the preference is on, a sound id is set
      // and a sound port exists. Lacking any of these, the removal below still goes ahead.
      const auto prefs = logic->prefs();
      const QString sound = logic->soundIdRemoveFromFolder();
      if (prefs && prefs->PrefUseInteractionSound() && !sound.isEmpty() && logic->ports().sounds)
        logic->ports().sounds->playSound(sound, std::nullopt);
      logic->messageOps().ChangeFolderStatusForMessages(
          messages, folder, [](AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& m) { ops.DeleteMessages(m, from); });
      return true;
    }
    case RightSwipe::Archive:
      logic->messageOps().ArchiveMessages(messages);
      return true;
  }
  // Each case above returns, so this is reached only by a value outside the listed ones, which is
  // treated as nothing done.
  return false;
}

// True means that the command was passed on, not that the messages have been moved; its outcome
// isn't looked at here.
bool LogicListActions::TrashMessages(const QList<LightModelPtr>& messages) {
  const auto logic = logic_.lock();
  if (!logic || messages.isEmpty()) return false;
  logic->messageOps().TrashMessages(messages);
  return true;
}

// The environment and the clock in `more` are overwritten whatever the caller put there, while its
// other neighbours are kept. The fields must be set before the create call, which takes `more` by
// move.
std::shared_ptr<MessageListController> MakeMessageListForLogic(const std::shared_ptr<LogicCore>& logic,
                                                               std::shared_ptr<ListClock> clock, ListNeighbours more) {
  more.environment = std::make_shared<LogicListEnvironment>(logic);
  // Replaces only the NoListActions placeholder. Actions supplied by the caller stay, and so does
  // a null pointer, since the cast of null is null.
  if (dynamic_cast<NoListActions*>(more.actions.get())) more.actions = std::make_shared<LogicListActions>(logic);
  more.clock = std::move(clock);
  const auto prefs = logic->prefs();
  // Without preferences the theme is passed as -1. The finished list is then installed in the
  // application controller before the caller receives it.
  auto list = MessageListController::create(std::move(more), prefs ? prefs->Theme() : -1);
  logic->setMessageLayoutController(list);
  return list;
}

}  // namespace skylark
