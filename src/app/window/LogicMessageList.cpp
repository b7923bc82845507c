// Installing the message list over the application controller.
#include "app/window/LogicMessageList.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/logic/LogicCore.h"
#include <QPointer>

#include <utility>

#include "core/Datex.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KScheduler.h"
#include "app/window/LogicListEnvironment.h"
#include "ui/list/MessageListController.h"
#include "ui/list/RightSwipe.h"
#include "ui/appearance/Colors.h"
#include "app/window/LogicListBanners.h"
#include "app/window/LogicMessageTransfer.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessageScrollView.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {

// Wires the pane's list to the application controller by filling hooks on the data source, the
// update strip, the table and the scroll view. A hook that needs the controller captures it
// weakly, locks it when called and falls back to a default answer once it is gone, so these
// captures do not keep it alive. Folder, account and preferences are therefore read at the moment
// of the call, not when the pane is connected. `list` and `logic` are dereferenced directly here
// and must not be null.
void ShowMessageListInPane(const std::shared_ptr<MessageListController>& list, const std::shared_ptr<LogicCore>& logic,
                           MessagesView& pane, std::shared_ptr<IconProxy> pictures) {
  list->setTable(pane.dataSource());
  std::weak_ptr<LogicCore> weak = logic;
  const auto& source = pane.dataSource();
  source->setFolderProvider([weak]() -> qint64 {
    const auto core = weak.lock();
    const auto folder = core ? core->selectedFolderx() : nullptr;
    return folder ? folder->standardFolderid() : 0;
  });
  source->setPictures(std::move(pictures));
  // Built anew on every call, so a row sees the present focus and folder. Without the controller
  // it gets a default RowContext; without a folder or account `allInbox` is false. That flag
  // depends on the account being the unified one, not on which of its folders is selected.
  source->setContextProvider([weak] {
    RowContext context;
    const auto core = weak.lock();
    if (!core) return context;
    context.osVersion = core->OSXVERSION();
    context.focused = core->GetPanelResponder() == 1;
    const auto folder = core->selectedFolderx();
    const auto account = folder ? folder->acc() : nullptr;
    context.allInbox = account && account->isAll();
    return context;
  });
  // The marks reach the message commands once the list's commands are connected.
  source->setMarkHandler([](const LightModelPtr&, int code) {
    LogController::sharedcontroller().LogInfo(QStringLiteral("message list: mark %1 has no command yet").arg(code),
                                              nullptr);
  });
  source->setMenuHandler([](MessageCellView&, int tag) {
    LogController::sharedcontroller().LogInfo(QStringLiteral("message list: the row's menu %1 has no builder yet").arg(tag),
                                              nullptr);
  });
  pane.AssignController(list, logic->prefs());
  source->setTransfer(MakeLogicMessageTransfer(list, logic));
  ConnectListBanners(pane, list, logic);
  // Taken by reference, so the assignments below change the strip's own hooks; a copy would be
  // lost when this function returns.
  MessageUpdateView::Hooks& strip = pane.muv()->hooks();
  strip.selectedFolder = [weak]() -> FolderPtr {
    const auto core = weak.lock();
    return core ? core->selectedFolderx() : nullptr;
  };
  strip.dateText = [](const QDateTime& date) { return Datex::sharedDate().RightDateExt(date); };
  strip.accountError = [weak](const FolderPtr& folder) -> QString {
    // A null folder, a folder without an account and an account that is not an AccountModel all
    // end as a null pointer here, and give no error text.
    const auto account = std::dynamic_pointer_cast<AccountModel>(folder ? folder->acc() : nullptr);
    if (!account) return {};
    if (!account->isAll()) return account->errorText();
    // The unified folders name the first account that is in error.
    const auto core = weak.lock();
    const auto registry = core ? core->accounts() : nullptr;
    if (!registry) return {};
    for (const AccountModelPtr& a : registry->RealAccounts()) {
      // Accounts without an error are passed over in the registry's order. Both values go through
      // one arg call, so a "%2" inside the first is not mistaken for a placeholder.
      if (const QString error = a->errorText(); !error.isEmpty()) return QStringLiteral("%1 – %2").arg(a->mail(), error);
    }
    return {};
  };
  pane.setGlobalSearchVisibility([weak](bool shown) {
    if (const auto core = weak.lock()) core->globalSearchVisible = shown;
  });
  // If the selected folder changes after the pane is destroyed, this pointer has turned null and
  // the observer below does nothing; a plain reference would dangle.
  QPointer<MessagesView> shown(&pane);
  pane.followSelection(
      [weak]() -> qint64 {
        const auto core = weak.lock();
        const auto folder = core ? core->selectedFolderx() : nullptr;
        return folder ? folder->standardFolderid() : 0;
      },
      [weak] {
        const auto core = weak.lock();
        const auto prefs = core ? core->prefs() : nullptr;
        return prefs && prefs->PrefUseBodyView();
      },
      logic->observeSelectedFolder([shown](const FolderPtr&) {
        if (shown) shown->searchFolderSelected();
      }));
  // The empty list's words follow the selected folder and the start-up; its picture is the
  // account bar's selected account.
  MessagesTableHooks& hooks = pane.table()->hooks();
  hooks.scopeSelect = [weak] {
    if (const auto core = weak.lock()) core->ScopeSelect();
  };
  // The message menu and the conversation view come later: their absence is said once each.
  hooks.messageMenu = [said = std::make_shared<bool>(false)]() -> KMenu* {
    // std::exchange hands back the old value while storing true, so only the first call logs. The
    // flag sits behind a shared_ptr because copies of the std::function must share one flag.
    if (!std::exchange(*said, true))
      LogController::sharedcontroller().LogInfo(QStringLiteral("message list: no message menu yet"), nullptr);
    return nullptr;
  };
  hooks.deselectConversation = [said = std::make_shared<bool>(false)] {
    if (!std::exchange(*said, true))
      LogController::sharedcontroller().LogInfo(QStringLiteral("message list: no conversation view yet"), nullptr);
  };
  // The capture copies the present hook before the assignment replaces it, so `base` is the
  // earlier hook and the call does not recurse. Its answer is kept except for the folder code and
  // the started flag, which are overwritten while the controller lives.
  hooks.emptyState = [weak, base = hooks.emptyState] {
    EmptyStateInputs in = base ? base() : EmptyStateInputs();
    if (const auto core = weak.lock()) {
      const auto folder = core->selectedFolderx();
      in.folderCode = folder ? folder->standardFolderid() : 0;
      in.started = core->startedLogic.load();
    }
    return in;
  };
  // With no folder selected a right swipe is refused, whereas `swipesAllowed` below answers true
  // in that case and refuses only Trash.
  hooks.rightSwipeAllowed = [weak] {
    const auto core = weak.lock();
    const auto folder = core ? core->selectedFolderx() : nullptr;
    if (!folder || folder->isLocal() || folder->isVirtual()) return false;
    const qint64 code = folder->standardFolderid();
    return code != kFolderArchive && code != kFolderAllMail && code != kFolderSpam;
  };
  hooks.rightSwipeRemovesLabel = [weak, rows = std::weak_ptr<MessageListController>(list)](qint64 row) {
    const auto core = weak.lock();
    const auto shown = rows.lock();
    const LightModelPtr message = core && shown ? shown->MessageForRow(row) : nullptr;
    // The folder is asked for by message instead of taken from the pane's selection. A vanished
    // controller or list, or a row without a message, answers false.
    return message && rightSwipeFor(core->GetRealSelectedFolderForMessage(message), message->isGmail()) == RightSwipe::RemoveFromFolder;
  };
  hooks.usageEvent = [](const QString& name) { LogController::sharedcontroller().TrackEventVersionActionInteraction(name); };
  hooks.swipesAllowed = [weak] {
    const auto core = weak.lock();
    const auto folder = core ? core->selectedFolderx() : nullptr;
    return !folder || folder->standardFolderid() != kFolderTrash;
  };
  // With another kind of scroll view the cast gives null, and the refresh and folder name hooks
  // are left unset.
  if (auto* scroll = dynamic_cast<MessageScrollView*>(pane.scrollLeft2())) {
    scroll->setRefresh([weak] {
      if (const auto core = weak.lock()) core->RefreshMailsCurrentFolder();
    });
    scroll->setFolderName([weak] {
      const auto core = weak.lock();
      const auto folder = core ? core->selectedFolderx() : nullptr;
      return folder ? folder->cleanedName() : QString();
    });
  }
  hooks.accountPicture = [weak]() -> KImage {
    const auto core = weak.lock();
    const auto registry = core ? core->accounts() : nullptr;
    const auto account = registry ? registry->selectedAccount() : nullptr;
    if (!account) return {};
    const QImage icon = account->profileIcon();
    // A missing icon gives the same empty image as a missing account, and is caught before the
    // unified account's icon is tinted.
    if (icon.isNull()) return {};
    return account->isAll() ? KImage(icon).tinted(Colors::sharedColors().black()) : KImage(icon);
  };

}

}  // namespace skylark
