/*
 * Feeds the sidebar with plain records copied out of the accounts and folders, and carries its
 * selections, drops, imports and folder moves back to the controller. Folders cross that border as
 * keys: listing the accounts or a folder tree records the folders in one mutex-guarded map, and
 * later actions look their key up there, so a key that was not listed yet finds nothing. The
 * controller and the folders are held weakly. Server renames and message lookups run on background
 * queues and report back on the main thread. Installation subscribes the sidebar to the notices
 * first, then attaches its views and loads it.
 */
#include "app/window/SidebarWiring.h"

#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <mutex>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "app/window/AppImportProgress.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "platform/ui/KWindow.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/menus/SidebarFolderTree.h"
#include "backends/pop_local/LocalAccount.h"
#include "core/KScheduler.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/MessageFileImport.h"
#include "ui/main/MainView.h"
#include "settings/accounts/AccountOrder.h"
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/Sidebar.h"

namespace skylark {

namespace {

// The codes the sidebar's tables list.
constexpr qint64 kSidebarCodes[] = {1, 2, 3, 4, 5, 55, 7, 53, 54, 10, 11, 13, 12, 52, 8, 101, 56};

const QString kLocalSendingUpdate = QStringLiteral("localSendingUpdate");
const QString kSendStatus = QStringLiteral("sendStatus");

// Null for a null folder and also when the folder's account is not an AccountModel, so callers
// need to test one pointer only.
AccountModelPtr accountOf(const FolderPtr& folder) {
  return folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
}

qint64 accountKeyId(const AccountModel& a) { return sidebarAccountId(a); }
FolderKey keyOf(const FolderPtr& f) { return sidebarKeyOf(f); }

}  // namespace

namespace {

class AppSidebarLogic : public SidebarLogic {
 public:
  explicit AppSidebarLogic(std::weak_ptr<LogicCore> logic) : logic_(std::move(logic)) {}

  // Copies everything into values, so the sidebar can draw without touching the models. The
  // folders seen on the way are gathered in a local map and merged at the end, which keeps the
  // mutex free while the models are read.
  QList<SidebarAccount> accounts() const override {
    QList<SidebarAccount> out;
    const auto logic = logic_.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    if (!registry) return out;
    QHash<FolderKey, std::weak_ptr<FolderModel>> folders;
    for (const AccountModelPtr& a : registry->AllAccounts()) {
      SidebarAccount r;
      r.id = accountKeyId(*a);
      r.isAll = a->isAll();
      r.userName = a->isAll() ? QObject::tr("All Accounts") : a->userName();
      // The combined account shows its translated title in both fields, so userName has to be
      // filled before this line.
      r.mail = a->isAll() ? r.userName : a->mail();
      r.color = a->color();
      r.picture = a->profileIcon();
      // The cache key identifies the picture's content, so a replaced picture can be told by
      // comparing numbers instead of pixels.
      r.pictureRevision = quint64(r.picture.cacheKey());
      r.inError = a->isInError();
      r.errorText = a->errorText();
      for (qint64 code : kSidebarCodes) {
        const FolderPtr f = a->GetStandardFolder(code);
        // An account without a folder of this code simply gets no entry in `standard`; readers
        // must not expect every code to be there.
        if (!f) continue;
        SidebarFolder s;
        s.key = keyOf(f);
        s.code = code;
        s.name = sidebarFolderName(*f);
        s.unread = f->unreadName();
        s.count = f->countName();
        s.hidden = f->hided();
        s.selectable = true;
        s.aggregate = a->isAll();
        s.iconSelected = f->accountSelected();
        s.iconNotSelected = f->accountNotSelected();
        r.standard.insert(code, s);
        folders.insert(s.key, f);
        // The account's own badge comes from its code 1 folder and uses the combined
        // unread-or-count text, not the `unread` text copied above. Without such a folder the
        // badge keeps its default.
        if (code == 1) r.badge = f->unreadOrCountName();
      }
      out.append(r);
    }
    std::lock_guard lock(mutex_);
    // The tree's folders are kept too; a gone folder's entry no longer resolves.
    for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) folders_.insert(it.key(), it.value());
    return out;
  }

  // 0 stands for no selection, and is also the answer once the controller is gone.
  qint64 selectedAccountId() const override {
    const auto logic = logic_.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    const AccountModelPtr a = registry ? registry->selectedAccount() : nullptr;
    return a ? accountKeyId(*a) : 0;
  }

  // An id that matches no account leaves the selection as it is. The registry takes a list, so the
  // match is passed as a list of one.
  void selectAccount(qint64 id) override {
    const auto logic = logic_.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    if (!registry) return;
    for (const AccountModelPtr& a : registry->AllAccounts())
      if (accountKeyId(*a) == id) registry->setSelectedObjects({a});
  }

  FolderKey selectedFolder() const override {
    const auto logic = logic_.lock();
    return logic ? keyOf(logic->selectedFolderx()) : FolderKey{};
  }

  // Works only for a key that accounts() or folderTrees() has recorded and whose folder still
  // exists; otherwise the selection stays.
  void selectFolder(const FolderKey& key) override {
    const FolderPtr f = folder(key);
    if (auto logic = logic_.lock(); logic && f) logic->SelectFolder(f);
  }

  // Without a controller or preferences the caller gets the defaults of SidebarPrefs.
  SidebarPrefs prefs() const override {
    SidebarPrefs p;
    const auto logic = logic_.lock();
    const auto prefs = logic ? logic->prefs() : nullptr;
    if (!prefs) return p;
    p.showHidden = prefs->PrefShowHidedFolders();
    p.useImportant = prefs->PrefUseImportant();
    p.inboxCount = prefs->PrefUseInboxCount();
    p.accountBar = prefs->PrefAccountBar();
    p.downView = prefs->PrefUseDownView();
    p.folderView = prefs->PrefUseFolderView();
    p.hiContrast = prefs->PrefUseHiContrast();
    p.profileColor = prefs->PrefUseProfileColor();
    p.arrange = prefs->PrefUseArrangeFolder();
    p.showFoldersInAll = prefs->PrefUseShowFoldersInAllInbox();
    p.folderSearch = prefs->PrefUseFolderSearch();
    return p;
  }

  void setShowHidden(bool on) override {
    const auto logic = logic_.lock();
    if (!logic || !logic->prefs()) return;
    // Saved before the layout notice, so that whatever reads the preference in answer to it finds
    // the new value.
    logic->prefs()->SaveHidedFolders(on);
    logic->ChangedThemeLayout();
  }

  // True means that the lookup was queued, not that anything was moved: the messages may still
  // turn out to be gone.
  bool moveMessages(const QList<DraggedMessage>& messages, qint64 code, bool copy) override {
    // Each message goes to the folder of that code in its own account, recorded for undo.
    return resolveThen(messages, [code, copy](LogicCore& logic, const QList<LightModelPtr>& found) {
      if (copy)
        logic.messageOps().CopyMessagesLogic(found, code);
      else
        logic.messageOps().MoveMessagesLogic(found, code);
    });
  }

  // Refuses the combined account, which has no store of its own to move into, and keys that no
  // longer resolve. The folder and its account are captured as shared pointers, so both outlive
  // the lookup on the worker.
  bool moveMessagesToFolder(const QList<DraggedMessage>& messages, const FolderKey& key, bool copy) override {
    const FolderPtr f = folder(key);
    const AccountModelPtr account = accountOf(f);
    if (!account || account->isAll()) return false;
    return resolveThen(messages, [f, account, copy](LogicCore& logic, const QList<LightModelPtr>& found) {
      QList<LightModelPtr> own;
      int others = 0;
      // Splits the found messages by account. With five messages, three of them from the target's
      // account, the alert names 2 and the other 3 are still moved or copied. A message without an
      // account counts among the others.
      for (const LightModelPtr& m : found) {
        if (m->acc() && m->acc()->rowid() == account->rowid())
          own << m;
        else
          ++others;
      }
      // Moving mail between accounts is the transfer's work, which is not here yet: say so. The
      // drop has ended by now, so the alert may run at once.
      if (others > 0 && logic.ports().dialogs)
        logic.ports().dialogs->runAlert(AlertSpec{QObject::tr("Some messages were not moved"),
                                                  QObject::tr("%n message(s) of other accounts cannot be dropped on this folder.", nullptr, others),
                                                  {QObject::tr("OK")}});
      if (own.isEmpty()) return;
      if (copy)
        logic.messageOps().CopyMessagesLogic(own, f);
      else
        logic.messageOps().MoveMessagesLogic(own, f);
    });
  }

  // `done` runs once on each path, on the main queue, with an empty text for success. It is called
  // unchecked, so the caller must pass a real function.
  void moveFolder(const FolderMove& move, std::function<void(const QString&)> done) override {
    const FolderPtr f = folder(move.folder);
    QList<FolderPtr> order;
    // Keys that no longer resolve are left out and the rest close up: for A, a gone folder and C,
    // the order becomes A at 0 and C at 1.
    for (const FolderKey& k : move.order)
      if (const FolderPtr sibling = folder(k)) order << sibling;
    auto finish = [done](const QString& error) { MainQueue::shared()->async([done, error] { done(error); }); };
    const AccountModelPtr account = accountOf(f);
    if (!f || !account || account->isAll()) return finish(QObject::tr("The folder is no longer there."));
    // The server's rename waits for its answer: on a background queue, never the main thread.
    ConcurrentQueue::global(QueuePriority::Default)->async([f, account, order, newPath = move.newPath, finish] {
      // An empty path means that only the order changes. A refused rename stops here, before any
      // position is written.
      if (!newPath.isEmpty() && !account->UpdateFolder(f, newPath)) {
        finish(QObject::tr("The server refused to rename \"%1\" to \"%2\".").arg(f->name(), newPath));
        return;
      }
      for (qsizetype i = 0; i < order.size(); ++i) {
        const FolderPtr& sibling = order.at(i);
        // Standard folders keep their position but still take up an index. For a standard folder,
        // X at 5 and Y at 2, X is set to 1 and Y, already at 2, is not written again.
        if (sibling->standardFolderid() != 0 || sibling->position() == i) continue;
        sibling->setPosition(i);
        account->UpdateFolderDb(sibling);
      }
      finish(QString());
    });
  }

  // The messages of the account (0: every account) in the Sending folder.
  qint64 sendingCount(qint64 account) const override {
    // The outbox is reached through AppLogic, so another kind of LogicCore gives a count of 0, as
    // does a missing outbox or store.
    const auto logic = std::dynamic_pointer_cast<AppLogic>(logic_.lock());
    const auto outbox = logic ? logic->outbox() : nullptr;
    const auto store = outbox ? outbox->store() : nullptr;
    return store ? store->sendingCount(account) : 0;
  }

  // The zero timer lets the current event handler, such as a drop, return before the alert opens.
  // The controller is looked up again then, and the notice is dropped if it has gone.
  void showNotice(const QString& title, const QString& text) override {
    std::weak_ptr<LogicCore> weak = logic_;
    QTimer::singleShot(0, [weak, title, text] {
      const auto logic = weak.lock();
      if (logic && logic->ports().dialogs) logic->ports().dialogs->runAlert(AlertSpec{title, text, {QObject::tr("OK")}});
    });
  }

  // An empty string means success. A failure gives a phrase that starts with its verb, to be put
  // after the name of the file.
  QString importMessage(const FolderKey& key, const QString& fileName, const QByteArray& data) override {
    const FolderPtr f = folder(key);
    const AccountModelPtr a = accountOf(f);
    if (!f || !a || a->isAll()) return QObject::tr("has no folder to go into");
    std::optional<QByteArray> message = data;
    // Only the suffix decides, in any letter case, so "a.EMLX" is unwrapped too. Other data goes
    // to the account unchanged, and an emlx file that yields no message leaves the optional empty.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("emlx"), Qt::CaseInsensitive) == 0)
      message = MessageFileImport::MessageOfEmlx(data);
    if (!message) return QObject::tr("is not a message file");
    return a->ImportData(*message, f) ? QString() : QObject::tr("was refused by the account");
  }

  bool importsTrees(const FolderKey& key) const override {
    return std::dynamic_pointer_cast<LocalAccount>(accountOf(folder(key))) != nullptr;
  }

  // `done` may be empty here. When the folder or the controller is gone it is called before this
  // method returns; otherwise it is called from the import's own callback.
  void importTree(const FolderKey& key, const QStringList& paths, std::function<void(const QString&, bool)> done) override {
    const FolderPtr f = folder(key);
    const auto local = std::dynamic_pointer_cast<LocalAccount>(accountOf(f));
    const auto logic = logic_.lock();
    if (!local || !logic) {
      if (done) done(QObject::tr("The folder is no longer there."), false);
      return;
    }
    local->ImportPaths(paths, f, std::make_shared<AppImportProgress>(logic->ports().exportProgress),
                       [done](const ImportSummary& summary) {
                         // The flag is true only for an import with nothing to report: ten
                         // messages added gives true, but ten added and one already there gives
                         // false, as does an import that added nothing.
                         if (done) done(summary.text(), !summary.error && summary.added > 0 && summary.already == 0 &&
                                                             summary.failed == 0 && summary.skipped.isEmpty() && summary.notices.isEmpty());
                       });
  }

  QList<TreeAccount> folderTrees(qint64 accountId) const override {
    QList<TreeAccount> out;
    const auto logic = logic_.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    if (!registry) return out;
    QList<AccountModelPtr> accounts;
    // The combined account stands for the real accounts and the local one, so its tree lists each
    // of them in turn. An unknown id leaves the list empty.
    for (const AccountModelPtr& a : registry->AllAccounts())
      if (accountKeyId(*a) == accountId) accounts = a->isAll() ? registry->RealAccountsWithLocal() : QList<AccountModelPtr>{a};
    QHash<FolderKey, std::weak_ptr<FolderModel>> seen;
    for (const AccountModelPtr& a : accounts) {
      TreeAccount t = sidebarTreeOf(*a, a->OrderedFolders());
      for (const FolderPtr& f : a->OrderedFolders())
        if (f && !f->group()) seen.insert(keyOf(f), f);
      out.append(t);
    }
    std::lock_guard lock(mutex_);
    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) folders_.insert(it.key(), it.value());
    return out;
  }

  QString expandedStatePath() const override {
    const auto logic = logic_.lock();
    return logic ? logic->basexInternal() + QStringLiteral("/ol.json") : QString();
  }

  // The folder is looked up now and held until the queued refresh runs; the controller is held
  // weakly and may go in between.
  void refreshFolder(const FolderKey& key) override {
    const FolderPtr f = folder(key);
    std::weak_ptr<LogicCore> weak = logic_;
    MainQueue::shared()->async([weak, f] {
      if (auto logic = weak.lock(); logic && f) logic->RefreshMails(f);
    });
  }

 // Public because the folder menu's handler in installSidebar needs it as well. An unknown key
 // yields an empty weak pointer, so unknown and deleted folders both come back as null. The result
 // is a shared pointer that keeps the folder alive while the caller uses it.
 FolderPtr folder(const FolderKey& key) const {
    std::lock_guard lock(mutex_);
    return folders_.value(key).lock();
  }

 private:
  // The dragged messages that name a message of an enabled real account (local ones are the
  // outgoing store's, which takes no drops yet). Finding a message by its row waits for the
  // account's index, which may be busy with a sync for seconds: it is read on a worker, and `then`
  // runs on the main thread with what was found. False when no entry can name such a message.
  bool resolveThen(const QList<DraggedMessage>& messages,
                   std::function<void(LogicCore&, const QList<LightModelPtr>&)> then) const {
    QList<DraggedMessage> real;
    for (const DraggedMessage& m : messages)
      if (!m.local) real << m;
    if (real.isEmpty() || logic_.expired()) return false;
    // The controller is captured weakly, so a queued lookup does not keep it alive. The lambda is
    // mutable because `then` is moved on to the main thread.
    ConcurrentQueue::global(QueuePriority::High)->async([weak = logic_, real, then = std::move(then)]() mutable {
      QList<LightModelPtr> found;
      if (const auto logic = weak.lock())
        for (const DraggedMessage& m : real)
          if (LightModelPtr message = logic->MessageForRowIdAccId(m.rowid, m.accountId)) found << message;
      // Rows that were not found are skipped silently. With none left `then` never runs, although
      // the caller was already told true.
      if (found.isEmpty()) return;
      KScheduler::shared().dispatchMain([weak, found = std::move(found), then = std::move(then)] {
        if (const auto logic = weak.lock()) then(*logic, found);
      });
    });
    return true;
  }

  std::weak_ptr<LogicCore> logic_;
  // Guards folders_ alone. It is mutable, like the map, because the const listing methods fill the
  // map.
  mutable std::mutex mutex_;
  // Entries are added or replaced but not removed. The weak pointers keep the map from holding
  // deleted folders alive.
  mutable QHash<FolderKey, std::weak_ptr<FolderModel>> folders_;
};

// Keeps the sidebar and its observers alive with the main view.
class SidebarHolder : public QObject {
 public:
  SidebarHolder(QObject* parent, std::shared_ptr<Sidebar> sidebar) : QObject(parent), sidebar(std::move(sidebar)) {}
  std::shared_ptr<Sidebar> sidebar;
  // Declared after `sidebar` and so destroyed before it: the observers call the sidebar through a
  // plain pointer.
  std::vector<NotificationCenter::Token> tokens;
};

}  // namespace

// Each call makes an object with its own empty folder map, so keys resolve only after accounts()
// or folderTrees() was called on that same object.
std::shared_ptr<SidebarLogic> makeSidebarLogic(const std::shared_ptr<LogicCore>& logic) {
  return std::make_shared<AppSidebarLogic>(logic);
}

void installSidebar(MainView* view, const std::shared_ptr<LogicCore>& logic, std::shared_ptr<FolderMenuHook> folderMenu) {
  if (!view || !logic) return;
  auto sidebarLogic = std::make_shared<AppSidebarLogic>(logic);
  auto sidebar = std::make_shared<Sidebar>(sidebarLogic);
  // A folder's menu: the hook is set once the main menu exists; before that a click shows nothing.
  sidebar->setFolderMenuHandler([weak = std::weak_ptr<AppSidebarLogic>(sidebarLogic), folderMenu](const FolderKey& key, QWidget* at,
                                                                                                   QPoint point) {
    // The hook is read through its shared pointer at each click, which is why it can be filled in
    // after installation.
    const auto l = weak.lock();
    const FolderPtr f = l ? l->folder(key) : nullptr;
    if (f && folderMenu && *folderMenu) (*folderMenu)(f, at, point);
  });
  // Owned by the view as its QObject child, so no one has to delete it.
  auto* holder = new SidebarHolder(view, sidebar);
  Sidebar* s = sidebar.get();
  auto& center = NotificationCenter::defaultCenter();
  // Captures locals by reference and is therefore usable only inside this function; the function
  // passed in is moved into the observer, which outlives it.
  auto onMain = [&](const QString& name, std::function<void()> f) {
    holder->tokens.push_back(center.addObserver(name, MainQueue::shared(), [f = std::move(f)](const Notification&) { f(); }));
  };
  holder->tokens.push_back(logic->observeSelectedFolder([s](const FolderPtr& f) { s->selectedFolderChanged(keyOf(f)); }));
  onMain(kSelectedObjectsChanged, [s] { s->selectedAccountChanged(); });
  onMain(kFoldersUpdated, [s] { s->foldersUpdated(); });
  // A new order of the accounts (the Accounts pane's drag) is stored without "updatedAccount".
  for (const QString& name : {kUpdatedAccount, kErrorAccount, kNoErrorAccount, kOrderAccountChanged})
    onMain(name, [s] { s->accountsChanged(); });
  for (const QString& name : {kStandardFolderTableLayoutNotification, kHideShowAccountBarNotification,
                              kHideShowFolderViewNotification, kDownViewVisibilityNotification})
    onMain(name, [s] { s->layoutChanged(); });
  for (const QString& name : {kLocalSendingUpdate, kSendStatus}) onMain(name, [s] { s->sendingChanged(); });
  // Count changes come from any thread and go straight to the router, which never waits.
  holder->tokens.push_back(center.addObserver(kFolderUnreadChanged, nullptr, [s](const Notification& n) {
    // Takes the folder from the notice itself and ignores a notice that carries none.
    if (const auto f = n.objectAs<FolderModel>()) s->folderCountsChanged(keyOf(f), f->unreadName(), f->countName());
  }));
  view->accLeft()->attach(s);
  view->fv()->attach(s);
  // The first load comes last, when the observers and both views are in place, so a change during
  // it is not missed.
  s->reloadAll(false);
}

}  // namespace skylark
