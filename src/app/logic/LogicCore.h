// The application controller without its windows: the start-up order and the orderly quit, the
// data folders and the clean-exit marker, the notifications of the program on the layout queue,
// the selected folder and what has the focus, the panels, the badge, the sounds and the mail
// refresh. Whatever shows something goes through the ports; the widget side supplies them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/AccountModel.h"
#include "accounts/NewMailNotifier.h"
#include "app/logic/ConversationSeam.h"
#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/logic/FocusProvider.h"
#include "app/logic/LogicParts.h"
#include "app/logic/MessageListSeam.h"
#include "app/logic/WindowService.h"
#include "core/Logic.h"
#include "core/LockedValue.h"
#include "model/GmailFolderNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace skylark {

class AccountsController;
class AttachmentCommands;
class ExportProgressPort;
class ImapContentCommands;
class MessageCommands;
class MessageOpsCommands;
class PrintPort;
class SerialQueue;
class UserDefaults;

struct LogicPorts {
  std::shared_ptr<FocusProvider> focus;
  std::shared_ptr<WindowService> windows;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<SoundPlayer> sounds;
  std::shared_ptr<PrintPort> print;  // unset: printing says it is not connected
  // Where an export's progress is drawn; unset: NoExportProgressWindow, the log.
  std::shared_ptr<ExportProgressPort> exportProgress;
  // The account chosen in the account settings' list; unset or null: none is chosen.
  std::function<AccountModelPtr()> settingsAccount;
};

class LogicCore : public Logic, public std::enable_shared_from_this<LogicCore> {
 public:
  // `defaults` holds the clean-exit check's key and must outlive the controller.
  LogicCore(std::shared_ptr<LogicParts> parts, LogicPorts ports, UserDefaults& defaults);
  ~LogicCore() override;

  // ---- Life cycle (main thread) ----
  // Every step in its order; the first that fails stops start-up and is answered (and shown
  // through the error alert): no half-made controller is used.
  Error InitializeLogic();
  // Checks the previous run's clean-exit marker; true when it ended through Terminate (or this
  // is the first run).
  bool safeStart();
  // With no account: hides the main window, asks for the first set-up, true. Otherwise brings
  // the main window forward unless the application is hidden or started to open a URL.
  bool InitZeroLogin();
  // Starts each account's connections as soon as that account has loaded, and marks the
  // controller started once every account has; returns at once.
  void PostInitialize();
  // Runs `block` once start-up has loaded every account (at once when it has); the block runs on
  // the thread that finished start-up, any thread.
  void whenStarted(std::function<void()> block);
  // The orderly quit: preferences, the account order (waited for), pools and the operation
  // history, the accounts' stores, the local database, the logger, and the marker last. Answers
  // the closings' errors; the marker is written only when there is none.
  std::vector<Error> Terminate();
  void safeClose(const std::vector<Error>& closings);

  // ---- Data folders (the data folder's own layout: General and its siblings) ----
  QString basex() const { return basex_; }
  QString basexGeneric() const override;
  QString basexInternal() const, basexApplescript() const, basexSounds() const, basexLocal() const,
      basexAddress() const, basexSignaturesAttachment() const, basexIcons() const, basexExchangeLog() const,
      basexPlugin() const, basexPluginData() const, basexTmp() const;
  QString basexGroup() const { return basexGroup_; }
  // The clean-exit marker's path.
  QString closedMarkerPath() const;

  // ---- Flags ----
  std::atomic<bool> startedLogic{false}, dirtyClose{false}, terminating{false}, stopTermination{false},
      forceTermination{false}, hasMAS{false}, launchedWithUrl{false}, globalSearchVisible{false},
      refreshing{false};

  // Quitting has begun: accounts start no new long work (their go-on test reads it too).
  void setTerminating(bool value);

  // ---- Held services ----
  std::shared_ptr<AccountsController> accounts() const { return registry_.get(); }
  std::shared_ptr<AccountRegistry> accountsControllerx() const override;
  std::shared_ptr<AppShell> app() const override;
  void setAppShell(std::shared_ptr<AppShell> shell) { shell_.set(std::move(shell)); }
  std::shared_ptr<MessageLayoutController> messageLayoutControllerx() const { return messageList_.get(); }
  void setMessageLayoutController(std::shared_ptr<MessageLayoutController> list) { messageList_.set(std::move(list)); }
  const LogicPorts& ports() const { return ports_; }
  std::shared_ptr<SerialQueue> queueLayout() const { return queueLayout_; }
  std::shared_ptr<SerialQueue> queueSent() const { return queueSent_; }
  // Attachment extensions the outgoing mail refuses, lower-case ("exe", "bat"…).
  bool isForbiddenAttachmentExt(const QString& extension) const;
  static const QStringList& forbiddenAttachmentExtensions();
  // The Gmail folder-name translations.
  const QList<GmailFolderNames::Entry>& languages() const { return GmailFolderNames::table(); }
  // The trash, archive and removal sounds, resolved at start; empty when missing.
  QString soundIdTrash() const, soundIdArchive() const, soundIdRemoveFromFolder() const;

  // ---- Notifications (any thread) ----
  // Delivered on the layout queue in the order posted; the block runs after the observers.
  void PostNotification(const QString& name, std::shared_ptr<void> object = {}, std::function<void()> block = {});
  template <class T>
  void PostNotification(const QString& name, std::shared_ptr<T> object, std::function<void()> block = {}) {
    postOnLayout(Notification(name, std::move(object)), std::move(block));
  }
  void PostNotification(Notification notification) override;
  void ChangedMessageTableLayout();
  void ChangedThemeLayout() override;
  void HideShowAccountBar(bool visible) override;
  void HideShowFolderView() override;
  void HideShowBodyView() override;
  void FilterShow(bool flag);
  void FaviconArrived();
  void ReloadMessages(const QList<std::shared_ptr<LightModel>>& messages);
  void ReloadMessagesBody(const QList<std::shared_ptr<LightModel>>& messages);
  void ReloadMessagesAttachment(const QList<std::shared_ptr<LightModel>>& messages);
  void SoundExit();
  void SoundExitError();
  // Recomputes the Dock badge and the status item's badge; the interface changes on the main queue.
  void Dock() override;
  // The badge text last set (main thread).
  QString docStr() const { return docStr_.get(); }

  // ---- Scope and selection ----
  std::shared_ptr<FolderModel> selectedFolderx() const { return selectedFolder_.get(); }
  // Observers of the selected folder are called on the main queue, in the order of the changes.
  [[nodiscard]] NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)> handler);
  bool SelectFolder(const FolderPtr& folder);
  bool SelectStandardFolder(qint64 code);
  // The account's folder for the selection: the same standard folder, or the selected ordinary
  // folder when it is this account's own; null otherwise.
  FolderPtr GetRealSelectedFolderForAccount(const AccountModelPtr& account) const;
  FolderPtr GetRealSelectedFolderForMessage(const std::shared_ptr<LightModel>& message) const;
  QList<AccountModelPtr> AccountsForFolder(const FolderPtr& folder) const;
  bool isVoidAccounts() const;
  bool AllHaveSameAccount(const QList<std::shared_ptr<LightModel>>& messages, AccountModelPtr* account) const;
  AccountModelPtr GetCurrentAccountAvoidAll() const;
  std::shared_ptr<LightModel> MessageForRowIdAccId(qint64 rowid, qint64 accountId) const;
  FolderPtr FolderForRowIdAccId(qint64 folderId, qint64 accountId) const;
  // With `thread` and conversations on, each message becomes its conversation; every message
  // appears once, in the order first met.
  QList<std::shared_ptr<LightModel>> ThreadCheck(const QList<std::shared_ptr<LightModel>>& messages, bool thread) const;
  FocusProvider::Table GetFirstResponder() const;
  QList<std::shared_ptr<LightModel>> GetSelectedMessagesFuzzyThread(bool thread) const;
  QList<std::shared_ptr<LightModel>> GetSelectedMessagesFuzzy() const { return GetSelectedMessagesFuzzyThread(true); }
  int GetWindowResponder() const;
  int GetPanelResponder() const;
  void Scope(bool on);
  void ScopeSwitch();
  void ScopeSelect();
  // Row navigation: the message list's table, or the conversation of the key reader window (else
  // the reading pane's), one message down or up, shown in full.
  void SelectNextRowMessageTable();
  void SelectPrevRowMessageTable();
  void SelectNextRowBodyTable();
  void SelectPrevRowBodyTable();
  std::shared_ptr<ConversationRows> bodyLayoutControllerx() const { return conversation_.get(); }
  void setBodyLayoutController(std::shared_ptr<ConversationRows> rows) { conversation_.set(std::move(rows)); }
  // The row a step goes to: past the largest selected row (next) or before the smallest, kept
  // within the rows; the first row with no selection; none for no rows.
  static std::optional<qint64> RowTarget(const QList<qint64>& selected, qint64 count, bool next);
  static QList<std::shared_ptr<LightModel>> ReOrderMessages(const QList<std::shared_ptr<LightModel>>& messages);
  static QList<std::shared_ptr<LightModel>>& OrderMessagesUid(const FolderPtr& folder, QList<std::shared_ptr<LightModel>>& messages);

  // ---- Panels ----
  PanelId ShowModalPanel(const PanelRequest& panel, bool borderless = false, const QString& title = {});
  PanelId ShowPanel(const PanelRequest& panel, const WindowRef* referenceWin);
  void HideModalPanel(PanelId panel);
  void HideSheetPanel(PanelId panel);
  // The sheet on the main window that downloads a forwarded message's missing files; `open`
  // opens the forward's composer once they are in (or the user forwards without them).
  void ShowForwardPanel(const std::shared_ptr<LightModel>& message, std::function<void(const std::shared_ptr<LightModel>&)> open = {});
  void ShowFolderPanel(const FolderPtr& folder, const FolderPtr& parentFolder, const AccountModelPtr& account);
  // The question's text for removing the folder and its direct subfolders.
  static QString DeleteFolderText(const FolderPtr& folder);
  void DeleteFolderPanel(const FolderPtr& folder);
  // The account chosen in the account settings (the settingsAccount port); false when none is.
  bool RemoveAccountPanel(const WindowRef& window);
  // The removal question's text; for accounts whose mail lives only here it says it is lost.
  static QString RemoveAccountText(const AccountModelPtr& account);
  bool RemoveAccountPanel(const AccountModelPtr& account, const WindowRef& window);
  // Waits for background work that panels started (a folder removal); tests.
  void waitForPanelWork();

  // ---- Mail refresh and find ----
  void RefreshMailsInbox();
  void RefreshMailsCurrentFolder();
  void RefreshMails(const FolderPtr& folder);
  void ActiveSearch();
  // How a folder is refreshed on its account's back end; without one, the IMAP back end's
  // folder check.
  void setFolderRefresher(std::function<void(const AccountModelPtr&, const FolderPtr&)> refresher);

  // ---- Message and attachment commands (made on first use, any thread) ----
  // Their ports are the controller's: the dialogs, the desktop, the focused messages, the data
  // folder's Tmp, the download-folder preference, and the IMAP back ends of the parts.
  MessageCommands& messageCommands();
  AttachmentCommands& attachmentCommands();
  ImapContentCommands& imapContent();
  // Move, copy, Trash, Archive, marks, emptying and Edit ▸ Undo / Redo over the operation history.
  MessageOpsCommands& messageOps();
  // The desktop's notifications, once the launch has connected them; until then none is shown.
  void setNotificationCenter(std::shared_ptr<UserNotificationCenter> center) { notificationCenter_.set(std::move(center)); }
  std::shared_ptr<UserNotificationCenter> notificationCenter() const { return notificationCenter_.get(); }

 private:
  Error InitDiskPath();
  void InitVars();
  void postOnLayout(Notification notification, std::function<void()> block);
  void reloadNamed(const QString& name, const QList<std::shared_ptr<LightModel>>& messages);
  void reloadRows(const QList<std::shared_ptr<LightModel>>& messages);
  void accountLoaded();
  void finishStart();
  void refreshOnAccount(const AccountModelPtr& account, const FolderPtr& folder);
  void makeCommands();

  std::shared_ptr<LogicParts> parts_;
  const LogicPorts ports_;
  UserDefaults& defaults_;
  QString basex_, basexGeneric_, basexGroup_;
  QString soundTrash_, soundArchive_, soundErase_;
  std::shared_ptr<SerialQueue> queueLayout_, queueSent_;
  LockedValue<std::shared_ptr<AccountsController>> registry_;
  LockedValue<std::shared_ptr<AppShell>> shell_;
  LockedValue<std::shared_ptr<MessageLayoutController>> messageList_;
  LockedValue<std::shared_ptr<ConversationRows>> conversation_;
  LockedValue<FolderPtr> selectedFolder_;
  LockedValue<QString> docStr_;
  LockedValue<std::function<void(const AccountModelPtr&, const FolderPtr&)>> refresher_;
  NotificationCenter selectionCenter_;
  NotificationCenter::Token accountsChanged_, accountsRemoved_;
  std::mutex startMutex_;
  bool finishing_ = false;
  QList<std::function<void()>> whenStarted_;
  std::atomic<int> panelWork_{0};
  std::once_flag commandsOnce_, opsOnce_;
  std::unique_ptr<ImapContentCommands> imapContent_;
  std::unique_ptr<MessageCommands> messageCommands_;
  std::unique_ptr<MessageOpsCommands> messageOps_;
  std::unique_ptr<AttachmentCommands> attachmentCommands_;
  LockedValue<std::shared_ptr<UserNotificationCenter>> notificationCenter_{std::make_shared<UserNotificationCenter>()};
};

}  // namespace skylark
