// The commands the menus start: the message operations, the folder commands and the questions
// they ask. The composition root supplies them from the application controller and the
// operation history; tests record the calls.
#pragma once

#include "model/FolderModel.h"
#include "model/LightModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class AccountModel;

class MenuCommandPorts {
 public:
  using Messages = QList<LightModelPtr>;
  using Account = std::shared_ptr<AccountModel>;
  virtual ~MenuCommandPorts() = default;

  // ---- Messages ----
  // Mark codes: 1 unread, 2 read, 3 star, 4 unstar, 5 spam, 6 not spam, 7 important, 8 not important.
  virtual void mark(const Messages& messages, qint64 mark) = 0;
  virtual void trash(const Messages& messages) = 0;
  // Messages ▸ Bounce: asks, then sends each sender a delivery-failure report.
  virtual void bounce(const Messages& messages) = 0;
  virtual void archive(const Messages& messages) = 0;
  virtual void moveToFolder(const Messages& messages, const FolderPtr& folder) = 0;
  virtual void copyToFolder(const Messages& messages, const FolderPtr& folder) = 0;
  virtual void removeFromFolder(const Messages& messages, const FolderPtr& folder) = 0;
  // Mutes the conversation, or unmutes a muted one.
  virtual void muteSwitch(const Messages& messages) = 0;
  // To a folder of any account: inside the messages' own account a copy or move, else their
  // source goes to the folder's account (and a move removes them here).
  virtual void transferToFolder(const Messages& messages, const FolderPtr& folder, bool move) = 0;
  // Deletes for good the given messages of that Trash or Spam folder.
  virtual void emptyFolder(const FolderPtr& folder, const Messages& messages) = 0;
  // Every message the list shows now.
  virtual Messages listMessages() const = 0;
  // The list's quick filters and sender filter off, the folder shown whole again.
  virtual void removeListFilters() = 0;

  // ---- Windows and the reading pane ----
  // A message window for each message; more than ten ask first.
  virtual void openMessages(const Messages& messages) = 0;
  // The message's raw source in a window of its own.
  virtual void showRawSource(const LightModelPtr& message) = 0;
  // Whether a conversation view (the reading pane, or the message window in front) shows the
  // message, whose remote images can then be loaded.
  virtual bool showsMessage(const LightModelPtr& message) const = 0;
  virtual void loadImages(const LightModelPtr& message) = 0;
  // The inline quick reply under the message: type 1 to its sender, 2 to all.
  virtual void quickReply(const LightModelPtr& message, qint64 type) = 0;
  // A composer window: a new message (type 0), or a reply (1), reply all (2) or forward (3) of the
  // messages.
  virtual void compose(qint64 type, const Messages& messages) = 0;
  // A command of the composer window that has the keyboard: Send (12), Send and Archive (112),
  // Save Draft (120), Convert to Reply (3002), Next Sender (3003); with `run` false only whether
  // one has it.
  virtual bool composerCommand(qint64 tag, bool run) = 0;
  // A quick filter (1 unread, 2 starred, 3 attachments, 4 conversations) turned over; the list
  // loads again.
  virtual void toggleQuickFilter(int which) = 0;
  // The first or the last row of the list selected.
  virtual void selectListEnd(bool last) = 0;
  // The Search folder, and the keyboard in the search field.
  virtual void searchAllMessages() = 0;
  // The main window to the front.
  virtual void showMainWindow() = 0;

  // ---- Folders ----
  virtual void selectFolder(const FolderPtr& folder) = 0;
  virtual void createFolder(const Account& account) = 0;
  virtual void createSubFolder(const FolderPtr& parent) = 0;
  virtual void renameFolder(const FolderPtr& folder) = 0;
  virtual void hideFolder(const FolderPtr& folder, bool hide) = 0;
  virtual void fullSynchFolder(const FolderPtr& folder) = 0;
  virtual void markAllAsRead(const FolderPtr& folder) = 0;
  virtual void deleteFolder(const FolderPtr& folder) = 0;
  // The account's IMAP pool is running a full synchronisation.
  virtual bool fullSynching(const Account& account) const = 0;
  // Enabled accounts without the aggregate and without local accounts.
  virtual QList<Account> realAccountsWithoutLocal() const = 0;
  // Enabled accounts without the aggregate, local ones included.
  virtual QList<Account> realAccountsWithLocal() const = 0;

  // ---- Asking and telling ----
  // A question whose default answer is Cancel; `confirmed` runs on the main thread only when the
  // user chose `action`.
  virtual void confirm(const QString& message, const QString& informative, const QString& action,
                       std::function<void()> confirmed) = 0;
  // A usage event of the given kind ("Account", "Interaction").
  virtual void track(const QString& kind, const QString& name) = 0;
};

}  // namespace skylark
