// The bar's ports.
#include "app/window/AppBarPorts.h"

#include "core/PreferenceModel.h"
#include "ui/reader/BodyLayoutController.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "composer/AddressIndex.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/menus/MissingParts.h"
#include "app/menus/SelectionTests.h"
#include "ui/list/MessageListController.h"
#include "platform/ui/KWindow.h"
#include "model/FolderModel.h"
#include "model/SearchModel.h"
#include "core/LogController.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"
#include "ui/main/BarView.h"
#include "ui/sidebar/FolderView.h"
#include "platform/ui/KTableView.h"

#include <QCoreApplication>

namespace skylark {

// The logic is held weakly. The methods that need it lock it for their own duration and, once it
// is gone, do nothing or return an empty answer, so the bar's ports neither keep it alive nor
// depend on its lifetime.
AppBarPorts::AppBarPorts(std::weak_ptr<AppLogic> logic, std::function<void(const QString&)> notAvailable)
    : logic_(std::move(logic)), notAvailable_(std::move(notAvailable)) {}

AppBarPorts::~AppBarPorts() = default;

void AppBarPorts::attach(BarView* bar) {
  bar_ = bar;
  const auto logic = logic_.lock();
  if (!logic) return;
  // The observer may be called after the bar widget was destroyed; the QPointer is null by then,
  // where a raw pointer would dangle.
  QPointer<BarView> guarded(bar);
  selection_ = logic->observeSelectedFolder([guarded](const FolderPtr& folder) {
    if (!guarded) return;
    guarded->RefreshBarView();
    // No selected folder is passed on as standard id 0.
    guarded->globlsearchManage(folder ? folder->standardFolderid() : 0);
  });
}

std::optional<BarFolderTitle> AppBarPorts::folderTitle() const {
  const auto logic = logic_.lock();
  const FolderPtr folder = logic ? logic->selectedFolderx() : nullptr;
  if (!folder) return std::nullopt;
  BarFolderTitle t;
  t.name = folder->cleanedName();
  // Only a folder the user hid says so; the program's own virtual folders (Sending, Search)
  // are kept out of the folder lists by the same flag, which is no news to whoever opened one.
  t.hidden = folder->hided() && !folder->isVirtual();
  const auto list = logic->messageLayoutControllerx();
  // A virtual folder is counted by the rows the list holds (0 without a list), a real one by its
  // own count.
  t.count = folder->isVirtual() ? (list ? list->DataCount() : 0) : folder->count();
  return t;
}

// Compares addresses, not contents: another object describing the same folder does not match, and
// a null object is false even when no folder is selected. The void pointer has to be made from the
// folder's own type, since going through another base class could shift the address.
bool AppBarPorts::isSelectedFolder(const std::shared_ptr<void>& object) const {
  const auto logic = logic_.lock();
  const FolderPtr folder = logic ? logic->selectedFolderx() : nullptr;
  return folder && object.get() == static_cast<void*>(folder.get());
}

BarPorts::Messages AppBarPorts::listSelection() const {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageLayoutControllerx() : nullptr;
  return list ? list->GetSelectedMessages() : Messages{};
}

// Asks the logic instead of the message list, so the result can differ from listSelection() when
// another table has the focus. run() makes the same call for replies and forwards.
BarPorts::Messages AppBarPorts::focusedSelection() const {
  const auto logic = logic_.lock();
  return logic ? logic->GetSelectedMessagesFuzzy() : Messages{};
}

bool AppBarPorts::canArchive(const Messages& messages) const {
  const auto logic = logic_.lock();
  // One message left by the filter is enough, so a mixed selection can still be archived.
  return logic && !messages.isEmpty() && !logic->messageOps().filterArchiveMessages(messages, logic->selectedFolderx()).isEmpty();
}

bool AppBarPorts::canSpam(const Messages& messages) const { return selection::canSpam(messages); }

// Tells whether the part a command needs is there, not whether messages are chosen. Reply can be
// true here with nothing selected; run() then finds the empty selection and does nothing.
bool AppBarPorts::canRun(BarCommand command) const {
  const auto logic = logic_.lock();
  if (!logic) return false;
  switch (command) {
    case BarCommand::Refresh:
    case BarCommand::Archive:
    case BarCommand::Trash: return true;
    case BarCommand::QuickReply: return logic->conversation() != nullptr;
    case BarCommand::NewMessage:
    case BarCommand::Reply:
    case BarCommand::ReplyAll:
    case BarCommand::Forward: {
      const auto entry = logic->entryPoints();
      return entry && entry->composer();
    }
  }
  // The switch has no default, so compilers that check enum switches can point out a command added
  // later; until it gets a case it counts as not runnable.
  return false;
}

void AppBarPorts::run(BarCommand command) {
  const auto logic = logic_.lock();
  if (!logic) return;
  switch (command) {
    case BarCommand::Refresh: logic->RefreshMailsInbox(); break;
    // The focused table's messages, as the menus' items and their keys take them.
    case BarCommand::Archive: logic->messageOps().ArchiveFuzzy(); break;
    case BarCommand::Trash: logic->messageOps().TrashFuzzy(); break;
    case BarCommand::QuickReply: {
      // The quick reply opens under the message shown first in the reading pane.
      const auto conversation = logic->conversation();
      // An empty list selection ends the quick reply here, even if the conversation still has a
      // message in row 0.
      const Messages selected = listSelection();
      if (!conversation || selected.isEmpty()) return;
      QuickReplyRecord record;
      // The type is 2 when the preference is on and 1 otherwise, also when there are no
      // preferences to ask.
      record.type = logic->prefs() && logic->prefs()->PrefUseReplayAll() ? 2 : 1;
      // Row 0 of the conversation comes first; the first selected message stands in only while
      // that row has none.
      conversation->quickReplyShow(conversation->core().MessageForRow(0) ? conversation->core().MessageForRow(0) : selected.first(), record);
      break;
    }
    case BarCommand::NewMessage:
    case BarCommand::Reply:
    case BarCommand::ReplyAll:
    case BarCommand::Forward: {
      const auto entry = logic->entryPoints();
      const auto composer = entry ? entry->composer() : nullptr;
      if (!composer) break;
      // A new message needs no selection, so it leaves before the selection is read and works in
      // an empty folder.
      if (command == BarCommand::NewMessage) {
        composer->NewWindowMessage();
        break;
      }
      // The focused table's messages, as the menus' items and their keys take them.
      const Messages chosen = logic->GetSelectedMessagesFuzzy();
      if (chosen.isEmpty()) break;
      // Only Reply, ReplyAll and Forward get this far, so the last branch can take Forward without
      // a test.
      composer->NewWindowMessageForType(command == BarCommand::Reply ? ComposerType::Reply
                                        : command == BarCommand::ReplyAll ? ComposerType::ReplyAll
                                                                          : ComposerType::Forward,
                                        chosen);
      break;
    }
  }
}

void AppBarPorts::markMessages(const Messages& messages, int code) {
  const auto logic = logic_.lock();
  // Only codes 5 and 6 are passed on; other codes and an empty selection are dropped without a
  // message.
  if (logic && !messages.isEmpty() && (code == 5 || code == 6)) logic->messageOps().MarkMessagesProxy(messages, code);
}

void AppBarPorts::notAvailable(const QString& what) {
  // The bar's commands that cannot run are the composer's.
  if (notAvailable_) notAvailable_(QStringLiteral("%1: %2").arg(what, missingPartText(MissingPart::Composer)));
}

bool AppBarPorts::hasMessageList() const {
  const auto logic = logic_.lock();
  return logic && logic->messageLayoutControllerx();
}

// A copy of the list's filters at the time of the call, which later changes do not reach. Without
// a list the state keeps its defaults.
QuickFilterState AppBarPorts::quickFilters() const {
  QuickFilterState s;
  const auto logic = logic_.lock();
  if (const auto list = logic ? logic->messageList() : nullptr) {
    s.unread = list->unreadFilter;
    s.flagged = list->flaggedFilter;
    s.attach = list->attachFilter;
    s.thread = list->threadfilter;
    s.flag = list->flagFilter;
    s.addrFromId = list->addrFromIdFilter();
    s.selectedCount = int(list->GetSelectedMessages().size());
  }
  return s;
}

// The tag picks the filter and the value is what it is set to: tag 7 with value 3 stores 3 in
// flagFilter, while tag 6 passes the logic only whether the value is nonzero, so 3 becomes true.
void AppBarPorts::setQuickFilter(qint64 tag, qint64 value) {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageList() : nullptr;
  if (!list) return;
  switch (tag) {
    case 1: list->unreadFilter = value; break;
    case 2: list->flaggedFilter = value; break;
    case 3: list->attachFilter = value; break;
    case 4: list->threadfilter = value; break;
    case 6: logic->Scope(value != 0); break;
    case 7: list->flagFilter = value; break;
    // A tag without a case, 5 among them, returns here, which spares the list a reload for a
    // change that was not made.
    default: return;
  }
  // The list reloads with the filters (its filter banner follows) and the buttons show them.
  list->RefreshMessageTableForSelectedFolder();
  if (bar_) bar_->RefreshBarView();
}

bool AppBarPorts::isFiltering() const {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageList() : nullptr;
  return list && list->isFiltering();
}

SearchScopes AppBarPorts::searchScopes() const {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageList() : nullptr;
  if (!list) return {};
  // The values are matched by position, so their order must follow the members of SearchScopes;
  // two swapped flags would still compile.
  return SearchScopes{list->subjectSearch, list->bodySearch, list->emailSearch, list->attachmentSearch};
}

void AppBarPorts::globalSearch(const QList<std::shared_ptr<SearchModel>>& content) {
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageList() : nullptr;
  if (!list || content.isEmpty()) return;
  // Remembers where the search started, for cancelGlobalSearch(). When the search folder is
  // already shown the earlier place is kept: after a search from the Inbox and a second one from
  // its results, cancelling still leads to the Inbox, not back to the search folder.
  if (const FolderPtr shown = logic->selectedFolderx(); shown && shown->standardFolderid() != kFolderSearch) beforeSearch_ = shown;
  list->GlobalSearchMessageController(content);
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("SLSearchField_Search"));
}

void AppBarPorts::enterGlobalSearch() {
  const auto logic = logic_.lock();
  const FolderPtr shown = logic ? logic->selectedFolderx() : nullptr;
  if (!shown || shown->standardFolderid() == kFolderSearch) return;
  // Has to come before the selection below, after which the selected folder is the search folder
  // itself.
  beforeSearch_ = shown;
  logic->SelectStandardFolder(kFolderSearch);
}

SearchSuggestionSources AppBarPorts::suggestionSources() {
  SearchSuggestionSources sources;
  // The sources may be called long after this returns, so they capture the weak pointer and not
  // this object.
  std::weak_ptr<AppLogic> weak = logic_;
  // Works in two steps: the outer function reaches through the logic to fetch the index, and the
  // function it returns holds that index alone. The inner one therefore needs no logic and keeps
  // its index alive even if a newer one is swapped in.
  sources.people = [weak]() -> std::function<QList<AddressPtr>(const QString&)> {
    const auto logic = weak.lock();
    const auto keeper = logic ? logic->addressIndex() : nullptr;
    // The index swapped in last, which a worker may read; none before its first build.
    const std::shared_ptr<const AddressIndex> index = keeper ? keeper->current() : nullptr;
    // This returns an empty function, not one that finds nothing, so the caller must test it
    // before calling it.
    if (!index) return {};
    return [index](const QString& text) { return index->complete(text, SearchSuggestions::kSectionLimit).addresses; };
  };
  sources.folders = [weak] {
    QList<SuggestionFolderSection> sections;
    const auto logic = weak.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    const auto selected = registry ? registry->selectedObjects() : AccountsController::List{};
    // The last of the selected accounts decides, as in selectedAccount().
    if (selected.isEmpty() || !selected.last()) return sections;
    const auto add = [&sections](const AccountModelPtr& account) {
      SuggestionFolderSection s;
      s.accountName = account->userName();
      for (const FolderPtr& f : account->OrderedFoldersWithStandardFirst()) {
        // Skipped for both lists at once, which keeps names[i] the name of folders[i].
        if (!f) continue;
        s.folders << f;
        s.names << f->cleanedName();
      }
      sections << s;
    };
    // The selected account's section comes first. If it is the one for all accounts, each account
    // from the registry follows with its own section: two such accounts make three sections.
    add(selected.last());
    if (selected.last()->isAll())
      for (const AccountModelPtr& a : registry->RealAccountsWithLocal())
        if (a) add(a);
    return sections;
  };
  return sources;
}

void AppBarPorts::cancelGlobalSearch() {
  const auto logic = logic_.lock();
  if (!logic) return;
  // Back where the search started; the Inbox when that folder is gone or there was none.
  const FolderPtr before = beforeSearch_.lock();
  // Cleared even if the search folder is no longer shown, so a later search cannot return to a
  // folder left over from this one.
  beforeSearch_.reset();
  const FolderPtr shown = logic->selectedFolderx();
  // Whoever has already opened another folder stays there; only the search folder is left.
  if (shown && shown->standardFolderid() == kFolderSearch) {
    // SelectFolder() is tried only when the weak pointer still gave a folder, and its false answer
    // leads to the Inbox as well.
    if (!before || !logic->SelectFolder(before)) logic->SelectStandardFolder(kFolderInbox);
  }
  if (MainView* main = logic->mainViewx(); main && main->mv() && main->mv()->table()) main->mv()->table()->setFocus(Qt::OtherFocusReason);
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("SLSearchField_CancelSearch"));
}

void AppBarPorts::focusFolders(bool down) {
  const auto logic = logic_.lock();
  MainView* main = logic ? logic->mainViewx() : nullptr;
  // Each link of the chain may be null and is tested before the next is followed.
  KTableView* table = main && main->fv() && main->fv()->ftv() ? main->fv()->ftv()->table() : nullptr;
  if (!table) return;
  table->setFocus(Qt::OtherFocusReason);
  // Moves one row from the current selection, down or up, once the table has the focus.
  down ? table->SelectNext() : table->SelectPrev();
}

void AppBarPorts::focusMessageList() {
  const auto logic = logic_.lock();
  MainView* main = logic ? logic->mainViewx() : nullptr;
  const auto list = logic ? logic->messageList() : nullptr;
  if (!main || !main->mv() || !main->mv()->table() || !list) return;
  main->mv()->table()->setFocus(Qt::OtherFocusReason);
  // Beyond taking the focus this moves the selection on, so the list is checked above along with
  // the table, and neither happens without the other.
  list->SelectNext();
}

QList<AccountsMenuEntry> AppBarPorts::accounts() const {
  QList<AccountsMenuEntry> entries;
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  if (!registry) return entries;
  for (const AccountModelPtr& a : registry->AllAccounts()) {
    AccountsMenuEntry e;
    e.userName = a->userName();
    e.partyUnified = a->partyUnified();
    e.rowid = a->rowid();
    e.profileIcon = a->profileIcon();
    e.isAll = a->isAll();
    // The entry carries the AccountModelPtr itself, the type selectAccount() expects back.
    e.account = a;
    entries << e;
  }
  return entries;
}

std::optional<BarAccount> AppBarPorts::selectedAccount() const {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  const auto selected = registry ? registry->selectedObjects() : AccountsController::List{};
  // No selection and a null last entry both give nullopt, so the bar is never handed an account
  // made from nothing.
  if (selected.isEmpty() || !selected.last()) return std::nullopt;
  return BarAccount{selected.last()->isAll(), KImage(selected.last()->profileIcon())};
}

void AppBarPorts::selectAccount(const std::any& account) {
  // The pointer form of any_cast gives null on another type instead of throwing. The match is
  // exact: a raw pointer to the account, or a shared pointer to a const one, would be ignored.
  const auto* a = std::any_cast<AccountModelPtr>(&account);
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  // A list of one replaces the whole selection, so accounts selected before do not stay selected
  // beside it.
  if (a && *a && registry) registry->setSelectedObjects({*a});
}

}  // namespace skylark
