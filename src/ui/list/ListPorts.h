// What the message list asks of its neighbours: the application side (selected folder, accounts,
// preferences, notifications, the folder refresh), the table that shows it, the local copies of
// outgoing mail, the message commands, and a main-thread clock for its delays. The composition
// root hands each one in; a neighbour not built yet is one of the named null objects below, so a
// missing connection shows in the log instead of passing silently.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/AccountStore.h"

namespace skylark {

class PreferenceModel;

// One account as a load reads it: its folders, its in-memory index and its full-text search.
struct ListAccount {
  std::shared_ptr<ModelAccount> account;
  AccountStorePtr store;  // null while the account has none
  bool loaded = false;
};

class ListEnvironment {
 public:
  virtual ~ListEnvironment() = default;
  // ---- Read on the main thread when a load is asked for ----
  virtual FolderPtr selectedFolder() const = 0;
  // The handler runs on the main thread after each change of the selected folder.
  [[nodiscard]] virtual NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)> handler) = 0;
  // The handler runs on the main thread whenever the notification is posted, by anyone.
  [[nodiscard]] virtual NotificationCenter::Token observeNotification(const QString& name, std::function<void()> handler) = 0;
  virtual std::shared_ptr<PreferenceModel> prefs() const = 0;  // null: every preference at its default
  // ---- Read on the list's queue ----
  // The folder's own account, or for an All Accounts folder every account in unified views.
  virtual QList<ListAccount> accountsForFolder(const FolderPtr& folder) const = 0;
  // Every account has loaded (the All Accounts views wait for it).
  virtual bool allAccountsLoaded() const = 0;
  // The accounts a global search runs over: the selected one, or with `aggregate` set every
  // enabled account, local ones included.
  virtual QList<ListAccount> searchAccounts(bool* aggregate) const = 0;
  // ---- Any thread ----
  // Between the machine's sleep and its wake: new mail and removals read the folder again instead.
  virtual bool machineSleeping() const = 0;
  virtual void post(const QString& notification) = 0;
  virtual void refreshFolder(const FolderPtr& folder) = 0;     // from its server
  virtual void selectStandardFolder(qint64 code) = 0;          // asked from the main thread, not waited for
  virtual void dockBadge() = 0;
  virtual void globalSearchBarChanged() = 0;                   // the window bar's search adjustment
  // With conversations on, each message becomes its conversation.
  virtual QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& messages, bool thread) const = 0;
};

// How an edit of the shown rows is drawn.
struct ListRowMotion {
  bool slideIn = false;   // inserted rows slide down (new mail near the visible rows)
  bool slideOut = false;  // removed rows slide out to the left as ghosts; the rows below close up
  QList<qint64> swiped;   // removed rows (old numbers) already swiped off: they go at once
  // With the list's animations off, removed rows still leave by the table's own short slide,
  // the rows below closing up with them in the same update: no long slide, no pause.
  bool standard = false;
};

// The table that shows the list: main thread only.
class ListTable {
 public:
  virtual ~ListTable() = default;
  virtual QList<qint64> selectedRows() const = 0;  // ascending
  virtual qint64 numberOfRows() const = 0;
  virtual void selectRow(qint64 row, bool scroll, bool extend, bool firstResponder) = 0;
  virtual void reloadData() = 0;
  // The same, with exactly `selected` (new row numbers) selected afterwards, told once.
  virtual void reloadData(const QList<qint64>& selected) = 0;
  // An edit of the rows shown: the rows removed (old numbers) and inserted (new numbers).
  // The model changed in the same step; animations run on their own and are never waited for.
  virtual void rowsChanged(const QList<qint64>& removed, const QList<qint64>& inserted, const ListRowMotion& motion) = 0;
  virtual void redrawRows(const QList<qint64>& rows) = 0;
  virtual std::pair<qint64, qint64> visibleRows() const = 0;  // location, length
  // After a load: the banners under the list (filter, empty-trash) move into view or out of it,
  // and the list's scroll view takes the space between them and the top.
  virtual void layoutBanners() = 0;
};

// The local copies of outgoing mail (drafts not yet on the server, sent copies not yet appended,
// messages waiting to be sent).
class LocalCopies {
 public:
  virtual ~LocalCopies() = default;
  virtual QList<LightModelPtr> LocalDraftForAccount(const ModelAccount& account) const = 0;
  virtual QList<LightModelPtr> LocalSentForAccount(const ModelAccount& account) const = 0;
  virtual QList<LightModelPtr> LocalSendingForAccount(const ModelAccount& account) const = 0;
  // The server copies of those local drafts.
  virtual QList<LightModelPtr> onlineDraftMessagesForLocalMessages(const QList<LightModelPtr>& local) const = 0;
};

// What the list does with a message the user picked.
class ListActions {
 public:
  virtual ~ListActions() = default;
  virtual void MarkAsReadMessagesOneWay(const LightModelPtr& message) = 0;
  virtual void EditMessage(const LightModelPtr& message) = 0;
  virtual void ReadWindowMessageFromMessage(const LightModelPtr& message) = 0;
  // A row swiped off: to the archive (right) or the trash (left). Answers false when nothing was
  // done (the row then springs back).
  virtual bool ArchiveMessages(const QList<LightModelPtr>& messages) = 0;
  virtual bool TrashMessages(const QList<LightModelPtr>& messages) = 0;
};

// The conversation being read, as the list reaches the reading pane: new messages that join it,
// the notice of one ("alertNewMsgShow"), messages that left the list, and the reader windows that
// show them. Main thread, except RemoveLayoutMessages and CloseReaderWindows (any thread).
class ListConversation {
 public:
  virtual ~ListConversation() = default;
  virtual void AddLayoutMessages(const QList<LightModelPtr>& messages) = 0;
  virtual void alertNewMsgShow(const LightModelPtr& message) = 0;
  virtual void RemoveLayoutMessages(const QList<LightModelPtr>& messages) = 0;
  virtual void CloseReaderWindows(const QList<LightModelPtr>& messages) = 0;
};

// Delayed work on the main thread (mark on selection, the folder refresh after a second).
class ListClock {
 public:
  virtual ~ListClock() = default;
  virtual void afterOnMain(std::chrono::milliseconds delay, Block block) = 0;
};

// ---- Named null objects: each writes one line the first time it is asked something ----
class NoListTable final : public ListTable {
 public:
  QList<qint64> selectedRows() const override { return {}; }
  qint64 numberOfRows() const override { return 0; }
  void selectRow(qint64, bool, bool, bool) override;
  void reloadData() override;
  void reloadData(const QList<qint64>&) override { reloadData(); }
  void rowsChanged(const QList<qint64>&, const QList<qint64>&, const ListRowMotion&) override { reloadData(); }
  void redrawRows(const QList<qint64>&) override {}
  std::pair<qint64, qint64> visibleRows() const override { return {0, 0}; }
  void layoutBanners() override {}
};

class NoLocalCopies final : public LocalCopies {
 public:
  QList<LightModelPtr> LocalDraftForAccount(const ModelAccount&) const override;
  QList<LightModelPtr> LocalSentForAccount(const ModelAccount&) const override;
  QList<LightModelPtr> LocalSendingForAccount(const ModelAccount&) const override;
  QList<LightModelPtr> onlineDraftMessagesForLocalMessages(const QList<LightModelPtr>&) const override { return {}; }
};

class NoListActions final : public ListActions {
 public:
  void MarkAsReadMessagesOneWay(const LightModelPtr&) override;
  void EditMessage(const LightModelPtr&) override;
  void ReadWindowMessageFromMessage(const LightModelPtr&) override;
  bool ArchiveMessages(const QList<LightModelPtr>&) override;
  bool TrashMessages(const QList<LightModelPtr>&) override;
};

class NoListConversation final : public ListConversation {
 public:
  void AddLayoutMessages(const QList<LightModelPtr>&) override;
  void alertNewMsgShow(const LightModelPtr&) override;
  void RemoveLayoutMessages(const QList<LightModelPtr>&) override {}
  void CloseReaderWindows(const QList<LightModelPtr>&) override {}
};

// The neighbours in one value, as the composition root hands them over.
struct ListNeighbours {
  std::shared_ptr<ListEnvironment> environment;
  std::shared_ptr<ListClock> clock;
  std::shared_ptr<ListTable> table = std::make_shared<NoListTable>();
  std::shared_ptr<LocalCopies> localCopies = std::make_shared<NoLocalCopies>();
  std::shared_ptr<ListActions> actions = std::make_shared<NoListActions>();
  // The reading pane is made after the list: it installs itself (setConversation).
  std::shared_ptr<ListConversation> conversation = std::make_shared<NoListConversation>();
};

}  // namespace skylark
