// What the sidebar asks of the application controller: the accounts and their standard folders as
// records, the selected account and folder, the display settings, and the commands a click or a
// drop starts. The composition root supplies it over the controller; tests supply a fake.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include "ui/sidebar/FolderTree.h"
#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

// One message of a "msgs" drag, as the message list writes it.
struct DraggedMessage {
  qint64 rowid = 0;
  qint64 accountId = 0;
  bool local = false;  // a message of the outgoing store (outbox, local draft)
  bool operator==(const DraggedMessage&) const = default;
};

// A folder dropped in the tree: the server rename (when `newPath` is set) and the new order of the
// parent's children, the folder among them.
struct FolderMove {
  FolderKey folder;
  QString newPath;          // empty: the path stays (a re-order)
  QList<FolderKey> order;
};

class SidebarLogic {
 public:
  virtual ~SidebarLogic() = default;

  // ---- main thread
  // The enabled accounts in display order, the All Accounts aggregate first when it is shown.
  virtual QList<SidebarAccount> accounts() const = 0;
  virtual qint64 selectedAccountId() const = 0;  // 0 for none
  virtual void selectAccount(qint64 accountId) = 0;
  virtual FolderKey selectedFolder() const = 0;
  // The application's selected folder; the change comes back through Sidebar::selectedFolderChanged.
  virtual void selectFolder(const FolderKey& folder) = 0;
  virtual SidebarPrefs prefs() const = 0;
  // Stores the hidden-folders setting; the tables reload through Sidebar::layoutChanged.
  virtual void setShowHidden(bool on) = 0;
  // Dropped messages go to the folder of that code in each message's own account. Entries that
  // name no message of an enabled real account are left out. The messages are found off the main
  // thread and moved once found; answers whether the drop is taken (some entry may name one).
  virtual bool moveMessages(const QList<DraggedMessage>& messages, qint64 code, bool copy) = 0;
  // Dropped messages go into that folder, moved or copied, once found off the main thread;
  // answers whether the drop is taken.
  virtual bool moveMessagesToFolder(const QList<DraggedMessage>& messages, const FolderKey& folder, bool copy) = 0;
  // Renames the folder on its account's server (when the move names a new path) and stores the
  // new order, off the main thread; `done` runs on the main thread with an empty text on
  // success, else the reason, and nothing changed.
  virtual void moveFolder(const FolderMove& move, std::function<void(const QString& error)> done) = 0;
  // How many of the account's outgoing messages are being sent (the aggregate: all accounts').
  virtual qint64 sendingCount(qint64 accountId) const = 0;
  // Tells the user something went wrong, without waiting.
  virtual void showNotice(const QString& title, const QString& text) = 0;

  // Whether the folder's account takes whole folders and mbox files dropped on it (an account
  // whose mail lives only here imports old mail that way).
  virtual bool importsTrees(const FolderKey& /*folder*/) const { return false; }
  // The dropped paths (message files, mbox files, folders) imported into the folder off the main
  // thread; `done` runs on the main thread with the summary, and whether every message was added.
  virtual void importTree(const FolderKey& /*folder*/, const QStringList& /*paths*/,
                          std::function<void(const QString& summary, bool allAdded)> done) {
    if (done) done(QString(), false);
  }

  // ---- any thread
  // Stores one message file's bytes into the folder; an empty answer on success, else the reason.
  // `fileName` says the file's kind (an ".emlx" file wraps the message).
  virtual QString importMessage(const FolderKey& folder, const QString& fileName, const QByteArray& data) = 0;
  // Fetches the folder's new state once an import has finished.
  virtual void refreshFolder(const FolderKey& folder) = 0;
  // Value copies of the folder lists the tree shows for the account (the aggregate: every
  // enabled account's, local ones included), read without changing a folder.
  virtual QList<TreeAccount> folderTrees(qint64 accountId) const = 0;

  // ---- set-up
  // Where the tree's expanded rows are kept; empty keeps them in memory only.
  virtual QString expandedStatePath() const { return {}; }
};

}  // namespace skylark
