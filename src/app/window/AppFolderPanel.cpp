/*
 * Opens the folder dialog over a snapshot of an account and carries its answer back to that
 * account. openFolderPanel settles which account is meant, inputFor copies the values the view
 * starts from, and AccountFolderPanel is the port the view calls to create or rename. The port's
 * work captures shared pointers by value and not the port itself, so it can finish after the panel
 * has closed. Its result then comes back through the main queue.
 */
#include "app/window/AppFolderPanel.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/sidebar/FolderManageView.h"

namespace skylark {

namespace {

// inputFor sets colorWell only for an account whose colorTheme() equals this value.
constexpr qint64 kOwnColorTheme = 9;

class AccountFolderPanel : public FolderPanelAccount {
 public:
  AccountFolderPanel(AccountModelPtr account, FolderPtr folder, FolderPtr parent)
      : account_(std::move(account)), folder_(std::move(folder)), parent_(std::move(parent)) {}

  void create(const QString& fullName, std::function<void(bool)> done) override {
    // A null parent asks for a top-level folder. The database is written only once CreateFolder
    // has returned a folder.
    run(done, [account = account_, parent = parent_, fullName] {
      const FolderPtr made = account->CreateFolder(fullName, parent);
      if (!made) return false;
      account->UpdateFolderDb(made);
      return true;
    });
  }

  void rename(const QString& newName, const QColor& color, bool saveColor, std::function<void(bool)> done) override {
    // An empty newName skips the server's rename, so a colour can be saved alone. A refused rename
    // returns before the colour is assigned or the database written.
    run(done, [account = account_, folder = folder_, newName, color, saveColor] {
      if (!folder) return false;
      if (!newName.isEmpty() && !account->UpdateFolder(folder, newName)) return false;
      if (saveColor) folder->AssignColorx(color);
      account->UpdateFolderDb(folder);
      return true;
    });
  }

 private:
  // The account's calls wait for its server: never on the main thread.
  static void run(std::function<void(bool)> done, std::function<bool()> work) {
    ConcurrentQueue::global(QueuePriority::Default)->async([done = std::move(done), work = std::move(work)] {
      const bool ok = work();
      // The folder tree and the tables read the account's folders again.
      if (ok) AccountServices::notify(Notification(kFoldersUpdated));
      // done is called without a test, on failure too, so callers must pass a function.
      MainQueue::shared()->async([done, ok] { done(ok); });
    });
  }

  AccountModelPtr account_;
  FolderPtr folder_, parent_;
};

FolderPanelInput inputFor(const FolderPtr& folder, const FolderPtr& parent, const AccountModelPtr& account) {
  FolderPanelInput in;
  in.realAccount = account && !account->isAll();
  if (!account) return in;
  in.exchange = account->isExchange();
  in.delimiter = account->pathDelimiter();
  in.renaming = folder != nullptr;
  if (folder) {
    in.folderPath = folder->name();
    in.folderShownName = folder->displayName();
    in.color = folder->colorx();
    in.colorWell = account->colorTheme() == kOwnColorTheme;
  }
  // A rename ignores the parent, even when one is given.
  in.hasParent = parent != nullptr && !folder;
  if (in.hasParent) in.parentPath = parent->name();
  for (const FolderPtr& f : account->Folders())
    if (f) in.existingPaths << f->name();
  return in;
}

}  // namespace

FolderManageView* openFolderPanel(const FolderPtr& folder, const FolderPtr& parentFolder, const AccountModelPtr& account,
                                  QWidget* parent) {
  // The parent folder is not asked for its account, so a new sub-folder needs `account` passed in.
  const AccountModelPtr owner = account ? account : folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
  // Without a real account the view gets a null port.
  auto port = owner && !owner->isAll() ? std::make_shared<AccountFolderPanel>(owner, folder, parentFolder) : nullptr;
  auto* view = new FolderManageView(inputFor(folder, parentFolder, owner), port, parent);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->open();
  return view;
}

}  // namespace skylark
