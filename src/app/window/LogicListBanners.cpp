// Connecting the list's banners to the application controller.
#include "app/window/LogicListBanners.h"

#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/logic/Dialogs.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageOpsCommands.h"
#include "ops/AccountOperations.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "ui/list/MessageListController.h"
#include "model/LightModel.h"
#include "ui/list/view/MessageBanners.h"
#include "ui/list/view/MessageEmptyLogView.h"
#include "ui/list/view/MessageListMenus.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {

// Call it once the pane has its table and its three banner views, since they are used without a
// null check. The hooks hold the list and the application controller weakly, so the pane doesn't
// keep either alive; a hook called after they have gone returns an empty value or does nothing.
void ConnectListBanners(MessagesView& pane, const std::shared_ptr<MessageListController>& list,
                        const std::shared_ptr<LogicCore>& logic) {
  std::weak_ptr<MessageListController> weakList = list;
  std::weak_ptr<LogicCore> weak = logic;
  MessageEmptyLogView::Hooks& empty = pane.melv()->hooks();
  empty.selectedFolder = [weak]() -> FolderPtr {
    const auto core = weak.lock();
    return core ? core->selectedFolderx() : nullptr;
  };
  empty.listed = [weakList] {
    const auto l = weakList.lock();
    return l ? l->GetArrayMessages() : QList<LightModelPtr>();
  };
  empty.emptable = [weakList] {
    const auto l = weakList.lock();
    return l && l->isEmptable();
  };
  // Only an answer of 0, the index of OK in the button list, counts as consent. With no controller
  // or no dialog port the answer is no, so nothing is deleted without having been asked.
  empty.confirm = [weak](const QString& messageText, const QString& informativeText) {
    const auto core = weak.lock();
    const auto dialogs = core ? core->ports().dialogs : nullptr;
    if (!dialogs) return false;
    return dialogs->runAlert(AlertSpec{messageText, informativeText, {QStringLiteral("OK"), QStringLiteral("Cancel")},
                                       AlertSpec::Style::Warning}) == 0;
  };
  // Confirmed: exactly the messages the request took, deleted for good from their folder.
  empty.empty = [weak](const EmptyFolderRequest& request) {
    const auto core = weak.lock();
    if (!core || !request.folder) return;
    // Only the folder's standard code is passed on; the callback deletes from the folder it is
    // handed as `from`, not from the one in the request.
    core->messageOps().ChangeFolderStatusForMessages(
        request.messages, request.folder->standardFolderid(),
        [](AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& list) { ops.CompletelyDeleteMessagesNew(list, from); });
  };
  MessageFilterLogView::Hooks& filter = pane.mflv()->hooks();
  filter.filters = [weakList] {
    FilterBannerInputs in;
    const auto l = weakList.lock();
    if (!l) return in;
    in.multiple = l->isMultipleFiltering();
    in.unreadFilter = l->unreadFilter;
    in.flaggedFilter = l->flaggedFilter;
    in.threadfilter = l->threadfilter;
    in.attachFilter = l->attachFilter;
    in.flagFilter = l->flagFilter;
    if (const LightModelPtr scope = l->scopeMessage()) {
      const QString mail = scope->GetMail();
      // Tests for null, not for empty: a message with no address leaves scopeMail unset, while an
      // address that is present but empty still sets it.
      if (!mail.isNull()) in.scopeMail = mail;
    }
    return in;
  };
  filter.clearFilters = [weakList] {
    if (const auto l = weakList.lock()) l->removeFilters();
  };
  // The menus' builders are the account's folder menus and the plug-ins': absent until they exist.
  MessageListMenus::Ports menus;
  menus.selected = [weakList] {
    const auto l = weakList.lock();
    return l ? l->GetSelectedMessages() : QList<LightModelPtr>();
  };
  menus.selectedThreaded = [weakList] {
    const auto l = weakList.lock();
    return l ? l->GetSelectedMessagesThreaded() : QList<LightModelPtr>();
  };
  // AllHaveSameAccount fills `account` through the pointer, and the value is used only when it
  // returned true. A selection across two accounts therefore gives null rather than one of them.
  menus.sameAccount = [weak](const QList<LightModelPtr>& messages) -> AccountPtr {
    const auto core = weak.lock();
    AccountModelPtr account;
    return core && core->AllHaveSameAccount(messages, &account) ? account : nullptr;
  };
  menus.barAccount = [weak]() -> AccountPtr {
    const auto core = weak.lock();
    const auto registry = core ? core->accounts() : nullptr;
    return registry ? registry->selectedAccount() : nullptr;
  };
  // The menus are built over the pane's own table and then owned by the pane, so the ports must be
  // complete before this line moves them away.
  pane.setMenus(std::make_unique<MessageListMenus>(*pane.table(), std::move(menus)));

  // The first fetch's notice reads the selected account's folders; nothing moves it into view yet.
  MessageNotyView::Hooks& noty = pane.mnv()->hooks();
  // Sums the local counts into the first number and the server's counts into the second. Folders
  // with 10 of 12 and 5 of 5 give 15 and 17; with no selected account both are 0.
  noty.selectedAccountCounts = [weak] {
    std::pair<qint64, qint64> counts{0, 0};
    const auto core = weak.lock();
    const auto registry = core ? core->accounts() : nullptr;
    const auto account = registry ? registry->selectedAccount() : nullptr;
    if (!account) return counts;
    for (const FolderPtr& f : account->AllFolders()) {
      counts.first += qint64(f->localCount());
      counts.second += qint64(f->onlineCount());
    }
    return counts;
  };
  // The guarded pointer turns null when the pane is deleted. The notification is posted in either
  // case, so other observers don't depend on the pane.
  noty.filterAnimation = [shownPane = QPointer<MessagesView>(&pane)] {
    if (shownPane) shownPane->FilterAnimation();
    NotificationCenter::defaultCenter().post(Notification(QStringLiteral("filterAnimation")));
  };

  // A guarded pointer, because the block queued below can run after the view was deleted; it is
  // checked there, on the main thread.
  QPointer<MessageEmptyLogView> banner(pane.melv());
  // Kept as long as the banner: the subscription goes with the list pane's selection token.
  auto token = std::make_shared<NotificationCenter::Token>(logic->observeSelectedFolder([banner](const FolderPtr& folder) {
    // The code is read now and only the number crosses to the main queue, so the banner gets the
    // folder of this change even if another follows. No folder is reported as 0.
    const qint64 code = folder ? folder->standardFolderid() : 0;
    MainQueue::shared()->async([banner, code] {
      if (banner) banner->selectedFolderChanged(code);
    });
  }));
  // The copy of the token in this lambda keeps the subscription past the end of the function, and
  // the view's destruction resets it. Dropping this connection would leave the token with no owner
  // once the function returns.
  QObject::connect(pane.melv(), &QObject::destroyed, [token] { token->reset(); });
}

}  // namespace skylark
