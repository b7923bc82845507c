// The object of one mail account: its server settings, its own options, its identity in the account
// database, and at run time its data folder, store, folder tree, work queues and state. The back
// ends derive from it; the type code of the stored record picks which one is made.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "accounts/AccountLoadWork.h"
#include "accounts/AliasList.h"
#include "accounts/OpModel.h"
#include "accounts/ProviderModel.h"
#include "accounts/SignatureList.h"
#include "core/Logic.h"
#include "store/AccountStore.h"
#include "store/MessageStore.h"
#include "store/StoreAccount.h"

namespace skylark {

class SerialQueue;
class DispatchTimer;
class AccountModel;
class SLQueue;
class AddressModel;
class CTCoreAccountBase;
using AccountModelPtr = std::shared_ptr<AccountModel>;

// Back-end kinds, by the record's type code: 1 POP, 2 Exchange, 3 local, anything else IMAP.
enum class AccountKind { Base, Imap, Pop, Exchange, Local };
AccountKind AccountKindForTypex(qint64 typex);
// Set while the program quits: no account goes on with server work.
void AccountsTerminating(bool value);

// The settings of an account that its record stores. Strings that may be "none" are null QStrings,
// pictures and colours null/invalid values.
struct AccountSettings {
  qint64 typex = 0;
  qint64 accountVersion = 1;
  qint64 dbBunch = 50000;
  qint64 order = 0;
  bool enabled = true;
  quint64 sharingMode = 1;
  bool notify = true;
  QString notifySound = QStringLiteral("generalsettings");
  bool downloadBody = true;
  bool downloadAttachments = true;
  bool importGmail = true;
  bool autoMapping = true;
  bool copySent = false;
  bool firstRound = true;
  QString imapRootVar = QStringLiteral("");
  bool imapRootTest = false;
  QString pathDelimiter = QStringLiteral("/");
  bool customFolders = false;
  qint64 textOnlyxyz = 0;
  qint64 replyMode = 0;
  bool rtl = false;
  bool preserveFormatting = true;
  bool useSignature = true;
  bool useSignatureReply = true;
  bool useSignatureQuickReply = false;
  bool quickreplyDefault = false;
  bool defaultReplier = false;
  QString customFont = QStringLiteral("Helvetica");
  double customSize = 13;
  QString customFontPlain = QStringLiteral("Helvetica");
  double customSizePlain = 13;
  QColor customColorFontHtml = QColor(0, 0, 0);
  QString autoCcBcc = QStringLiteral("");
  quint64 autoCcBccSel = 2;
  qint64 fetchChoose = 100;
  double fetchTime = 0;
  qint64 popDeleteTime = 0;
  qint64 inboxRefreshTimex = 60;
  qint64 foldersRefreshTimex = 600;
  bool preferenceIdle = true;
  bool partyUnified = true;
  bool useGmailThreadId = false;
  bool exchangeUseFrom = false;
  bool useExchangeFlags = true;
  QString synchExchangeFolderState = QStringLiteral("");
  QImage profileIcon;
  qint64 colorAccountChoose = 1;
  QColor colorAccount;
  qint64 colorTheme = 9;
  QColor colorCustomForCustomTheme;

  // Outside values brought back into range (record reading and import): dbBunch 1,000 to
  // 1,000,000 (else 50,000), a one-character delimiter (else "/"), intervals above 0 (else the
  // defaults), accountVersion 1 or more.
  void clamp();
};

class AccountModel : public StoreAccount, public AccountEntry, public std::enable_shared_from_this<AccountModel> {
 public:
  // ---- Creation ----
  // Plain creation of the class of that kind: defaults, no folder, no queues.
  static AccountModelPtr create(AccountKind kind = AccountKind::Base);
  // A back end installs the class of its kind at program start (this layer never includes the
  // back ends); create() then makes that class. A null factory goes back to the plain class.
  using KindFactory = std::function<AccountModelPtr()>;
  static void RegisterKind(const InstallKey& key, AccountKind kind, KindFactory factory);
  // From a stored row (column name -> value; SQL NULL as an invalid or null variant), then
  // CustomInit. A record that cannot be read keeps the defaults; `readError` tells why.
  static AccountModelPtr AccountWithDictionarySwitch(const QVariantMap& row, Error* readError = nullptr);
  // A new, unregistered account for the settings' kind, holding a copy of them.
  static AccountModelPtr AccountWithCreateUserWithProvider(const ProviderPtr& provider);
  // The account of an exported settings file (XML or binary property list); null for a file that
  // is not a readable dictionary.
  static AccountModelPtr AccountWithUrl(const QString& path, Error* error = nullptr);
  ~AccountModel() override;

  virtual AccountKind kind() const { return kind_; }
  QString className() const;  // "AccountModelImap" ...

  // ---- Settings ----
  AccountSettings settings() const;
  void updateSettings(const std::function<void(AccountSettings&)>& change);
  ProviderPtr provider() const;
  void setProvider(ProviderPtr provider);  // keeps the object itself
  void UpdateProvider(const ProviderPtr& provider);  // keeps a copy
  qint64 typex() const { return settings().typex; }
  bool enabled() const { return settings().enabled; }
  qint64 order() const { return settings().order; }
  qint64 accountVersion() const { return settings().accountVersion; }
  bool partyUnified() const { return settings().partyUnified; }

  // ---- Identity ----
  qint64 rowid() const override { return rowid_.load(); }
  void setRowid(qint64 v) { rowid_.store(v); }
  bool isAll() const override { return isAll_.load(); }
  QString mail() const override;
  QString domain() const;
  QString userName() const;
  QString description() const override { return mail(); }
  bool isEqualToAccount(const AccountEntry& other) const override;
  bool isEqualToAccount(const AccountModel& other) const;
  // A reference of the base class sharing the provider object, never registered.
  AccountModelPtr copy() const;
  // Whether an address may name an account: one "@" with text on both sides, no "/", "\", NUL or
  // control characters, no leading "." or "-", at most 254 bytes.
  static bool isValidAddress(const QString& mail);

  // ---- Stored record ----
  QByteArray Data() const;  // the infox archive
  // Reads an infox archive into the settings; an error for bytes that are not a keyed archive
  // whose root is a dictionary (nothing changed then).
  Error ReadInfox(const QByteArray& infox);
  QByteArray AliasesData() const { return aliases_->Data(); }
  QByteArray SignaturesData() const { return signatures_->Data(); }
  AliasList& aliascontrollerx() { return *aliases_; }
  const AliasList& aliascontrollerx() const { return *aliases_; }
  SignatureList& signatureControllerx() { return *signatures_; }

  // ---- Export and import ----
  QVariantMap exportAccountDictionary(bool full) const;
  void populateAccountFromDictionary(const QVariantMap& dictionary);

  // ---- Kinds ----
  qint64 keyProvider() const override;
  bool isExchange() const override;
  bool isGmailAccount() const { return !isAll() && provider() && provider()->isGmail(); }
  bool isImapAccount() const { return !isAll() && provider() && provider()->isImap(); }
  bool isPopAccount() const { return !isAll() && provider() && provider()->isPop(); }
  bool isLocal() const { return !isAll() && provider() && provider()->isLocalAccount(); }

  // ---- Data folder ----
  QString calculateAccountPathName() const;
  QString calculateAccountPath() const;  // empty when the address cannot name a folder
  bool CreateMainFolder();
  QString accountPath() const;
  QString attachDir() const;
  virtual void CreateDirs();
  void CustomInit();
  bool hasQueues() const;
  const std::shared_ptr<SerialQueue>& queueEnable() const { return queueEnable_; }
  const std::shared_ptr<SerialQueue>& queueManageMessages() const { return queueManageMessages_; }
  AccountStorePtr store() const;
  // The store's message operations (intake, threading, bodies, detail loads with the four row
  // caches): one for the store's life, made when it first opens; null without a store.
  MessageStorePtr messages();
  // After the store's load: message rows naming folders the store no longer has leave them, and
  // those left in none are deleted (stores written before folders left with their messages).
  // Answers the rows changed; nothing when the account has no server folder loaded.
  quint64 SweepRowsOnMissingFolders();
  // Empties the row caches (disabling, a rebuild).
  void CleanCaches();
  Error lastFolderError() const;

  // ---- Completion, aggregate, state ----
  bool CreateAccount();
  bool CreateAll();
  void setEnabled(bool value) override;  // the field only
  void EnableDisableAcc(bool value);
  void DisableAcc();
  void RebuildAccount();  // the store must be closed
  bool isInError() const;
  // Each failure passes the error that caused it: the last one is what the account says while
  // it is in error.
  void addInError(const Error& cause = {});
  void directlyInError(const Error& cause = {});
  void resetInError();
  // The account's error as the user reads it (the account bar's hover text, the list's strip):
  // "Cannot connect to the server: …" with the cause, one line, bounded; empty while not in error.
  // A cause whose userInfo holds kErrorStandsAloneKey (what went wrong with a connection that
  // works) is its own description alone.
  QString errorText() const;
  static inline const QString kErrorStandsAloneKey = QStringLiteral("standsAlone");
  qint64 errorCount() const { return errorCount_.load(); }
  bool isWorking() const;
  bool GoOn() const;
  bool ShowFetchProgress() const;
  bool AllFetched() const;
  QString accountUserNamePlusCounts() const;
  void setCounts(qint64 local, qint64 online) { localCount_ = local; onlineCount_ = online; }
  void setFirstUpdateCycleToShowPercentOfCompleteness(bool v) { firstUpdateCycle_ = v; }
  QColor color();
  bool started() const { return started_.load(); }
  bool loaded() const { return loaded_.load(); }

  // ---- Files for the extensions ----
  // Queues the message file of one of the account's Inbox, To Do and Memo folders.
  void saveToAppGroup(const FolderPtr& folder);
  // Removes the account's folder of message files, on the caller's thread.
  void removeAccountFromAppGroup();
  // Queue the account list of the shared registry, and the address book of the address store.
  static void SaveAccountsToAppGroup();
  static void SaveAddressesToAppGroup();
  static QVariantMap dictForAddress(const AddressModel& address);

  // ---- Loading ----
  // Opens the store and the folder state on the caller's thread, then builds the message index
  // in the background; the block runs at the end. A disabled account does nothing.
  void LoadAccount(bool shownNow, std::function<void()> block);
  // Runs `block` once the account has loaded: at once on the caller's thread when it has, else
  // on the loading thread right after the load.
  void whenLoaded(std::function<void()> block);
  void LoadAccountAndConnection();
  // Closes the store; its first file's closing error.
  Error CloseDb();
  // Opens the store in the account's folder; an error when it has no folder or store.
  Error OpenStore();
  bool storeOpen() const { return storeOpen_.load(); }
  void OpenDb() {}
  virtual void OpenFromSleep();
  virtual void CloseForSleep();
  void StartUpdate() override;

  // ---- Connections ----
  // The pool: made anew each time the connections load, the old one stopped first.
  std::shared_ptr<SLQueue> connQueue() const;
  // Operation connections for the pool: 1 for POP and local accounts, else 3, or 2 when the
  // registry's connection weight is above 70.
  qint64 PoolSize(qint64 registryWeight) const;
  // Stops the old pool, makes and starts a new one, runs the first round (or the folder-list
  // update), marks the account started and arms the update cycle. Nothing for a disabled account.
  void LoadConnectionInternal();
  // Stops the pool and forgets it (removal, sign-out, quit). A load under way on another thread
  // then starts nothing more: it leaves no pool and does not mark the account started.
  void StopConnections();
  // A connection load is running on some thread (one stopped meanwhile ends at its next step).
  bool loadingConnections() const { return loads_.load() > 0; }
  // Each piece of the load's background work (the message index after LoadAccount, a connection
  // load queued or running) holds a ticket; null once the loads ended, and the work then does
  // nothing.
  std::shared_ptr<AccountLoadWork::Ticket> beginLoadWork();
  // At quit: no load work starts from now on, the waits of what is queued are cut short, and the
  // connections stop, so a load under way ends at its next step. The quit then waits until
  // loadWorkPending() is false before the stores and the shared instances go.
  void EndLoads();
  bool loadsEnded() const { return loadWork_->ended(); }
  bool loadWorkPending() const { return loadWork_->busy(); }
  // In the background, when started: StartUpdate, then StartFetch.
  void StartUpdateFetch();
  // A refused password: the account is in error and asks for its password, once.
  void NeedsPassword(const Error& error);
  bool needsPassword() const { return needsPassword_.load(); }
  // Hooks of the back ends: the base refreshes the pool's settings, has nothing to fetch, and
  // has a first round that always succeeds; firstRound is cleared only after one succeeded.
  virtual void StartConnections();
  virtual Error FirstRoundFetch();
  virtual void StartFetch() {}
  // The user's check of one folder, waited for (never on the main thread). The base has nothing
  // to ask: the IMAP back end is reached through its own commands.
  virtual void RefreshMails(const FolderPtr& /*folder*/) {}
  // The user's full synchronisation of one folder, for back ends that do it themselves (the IMAP
  // one is reached through its own commands): started in the background, `done` once it ended,
  // however. False: nothing started.
  virtual bool FullSyncFolder(const FolderPtr& /*folder*/, std::function<void()> /*done*/) { return false; }

  // ---- User-change marks ----
  void setUserUnreading(qint64 rowid);
  bool isUnreadingByUser(qint64 rowid) const;
  void removeUserUnreading(qint64 rowid);
  void setUserStarring(qint64 rowid);
  bool isStarringByUser(qint64 rowid) const;
  void removeUserStarring(qint64 rowid);

  // ---- Folder tree ----
  QList<FolderPtr> AllFolders() const;
  QList<FolderPtr> AllRealFolders() const;
  QList<FolderPtr> AllRealImapFolders() const;
  QList<FolderPtr> FoldersVirtual() const;
  QList<FolderPtr> Folders() const;
  QList<FolderPtr> OrderedFolders() const;
  QList<FolderPtr> OrderedFoldersWithStandardFirst();
  QList<FolderPtr> OrderedFoldersWithStandardFirstMapping();
  FolderPtr GetStandardFolder(qint64 code) override;
  FolderPtr isFolderPresentId(qint64 folderRowid) override;
  FolderPtr isFolderPresentName(const QString& name) override;
  FolderPtr isFolderPresentName(const QString& name, const QList<FolderPtr>& folders) const;
  FolderPtr isFolderPresentNameExchange(const QString& name, const QString& parentFolderId) const;
  FolderPtr isFolderPresentUniqueId(const QString& uniqueIdx) override;
  void AddAccFolder(const FolderPtr& folder) override;
  // Forgets the folder tree in memory (an account read from elsewhere builds its own).
  void clearFolderMaps();
  void UpdateAccFolder(const FolderPtr& folder);
  void RemoveAccFolder(const FolderPtr& folder);
  void CheckFolders(const QList<FolderPtr>& folders);
  void AssignColorsx(bool force);
  bool CreateCustomFolders(bool force = false);
  void CreateVazidivedFolder(qint64 code);
  bool DeleteCustomFolders();
  FolderPtr HasFolderCheck(qint64 code);
  FolderPtr CanArchiveCheck();
  // Whether HasFolderCheck(code) would ask the account's server to make the folder.
  bool FolderStillToMakeOnServer(qint64 code);
  // HasFolderCheck for the main thread: `done` runs there with the folder, at once when the
  // account has it; one still to be made on the server is made on a worker first, so the server's
  // answer is never waited for. A null folder comes with the sentence saying why.
  using FolderMade = std::function<void(const FolderPtr& folder, const QString& why)>;
  void HasFolderCheckThen(qint64 code, FolderMade done);
  // The custom container's name and those of To Do, Memo and Done, with the prefix.
  QStringList customFolderNames() const;
  static QString HasFolderMarkKey(qint64 rowid, const QString& mail, qint64 code);
  // Whether the password alert would be shown (and shows it, at most once per run).
  virtual void UpdateAccFolders();

  // ---- Back-end hooks (base behaviour) ----
  // Folder changes on the account's server; each waits for the answer, so never on the main
  // thread. The base answers null and false: an account kind that cannot change folders says
  // so. A rename (`name` is the new full path) moves the whole sub-tree, and a delete removes
  // it, the sub-folders first.
  virtual FolderPtr CreateFolder(const QString& name, const FolderPtr& parent);
  virtual bool UpdateFolder(const FolderPtr& folder, const QString& name);
  virtual bool DeleteFolder(const FolderPtr& folder);
  virtual bool ImportData(const QByteArray& data, const FolderPtr& folder);
  virtual void Draft(std::function<void(bool)> block);
  virtual void DeleteDraft(std::function<void(bool)> block);
  virtual bool PostSend();
  // Recorded operations, handed over after the local records were prepared: each queues its
  // server work and returns at once. The base does nothing.
  virtual void CopyMessagesToFolderOpSingle(const OpModelPtr& op);
  virtual void MoveMessagesToFolderOpSingle(const OpModelPtr& op);
  virtual void DeleteMessagesToFolderOpSingle(const OpModelPtr& op);
  virtual void MarkMessagesOp(const OpModelPtr& op);
  // Several such operations at once; a back end may carry those of one kind between the same
  // folders as one command. The base hands each over as above.
  virtual void OperationsTogether(const QList<OpModelPtr>& ops);
  // For good, from one folder: `messages` maps each confirmed UID there to its record.
  virtual void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder);
  // Rule actions on the rule's own connection to this account (null when it has none), run
  // synchronously. The base does nothing and answers false.
  virtual bool MarkRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  virtual bool CopyRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  virtual bool MoveRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  virtual bool DeleteRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  virtual bool TransfersRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  // The hooks in their order: transfers, then removals when the transfers stored the message;
  // else moves, then removals only when the moves succeeded (a removal after a failed move would
  // leave the message nowhere); else the first kind present of copies, marks and removals.
  // Answers what the last hook that decided said.
  bool RuleGlobalSingle(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared);
  // Runs a prepared rule action: with the rule's connection to this account (none for POP and
  // local accounts) the hooks run in one block on its queue, waited for, and the connection is
  // closed after, so the next record connects again; then every source folder of the record
  // loses the message's moving mark (also after a failure), the record is executed and its
  // result computed.
  bool RuleGlobal(ActionPrepareModel& prepared, const std::shared_ptr<CTCoreAccountBase>& connection);
  // The records one rule run yields for this account, in order, each as RuleGlobal runs it, but
  // on one login: the connection stays open from record to record and is closed after the last;
  // each record carries the run's look-ahead, so its hand-over to another account may read the
  // next record's message meanwhile (nothing of the next record is written before it runs).
  // `carryOn`, asked after each record, ends the run when it answers false (an apply
  // cancelled). Answers how many records ran.
  qsizetype RuleGlobalRun(QList<ActionPrepareModel>& records, const std::shared_ptr<CTCoreAccountBase>& connection,
                          const std::function<bool(const ActionPrepareModel&)>& carryOn = {});
  virtual bool canDraft() const;  // base: local accounts only
  // The message files of a POP account's store, handed to its message store when that is made;
  // none for the other kinds.
  virtual std::shared_ptr<PopFileStore> popFiles() { return nullptr; }

  // ---- StoreAccount / FolderAccount / ModelAccount ----
  qint64 bunchForDb() const override { return settings().dbBunch; }
  UserDefaults& userDefaults() override;
  QString imapRootVar() const override { return settings().imapRootVar; }
  QString pathDelimiter() const override { return settings().pathDelimiter; }
  bool autoMapping() const override { return settings().autoMapping; }
  qint64 colorTheme() const override { return settings().colorTheme; }
  QColor colorCustomForCustomTheme() const override { return settings().colorCustomForCustomTheme; }
  QImage profileIcon() const override { return settings().profileIcon; }
  bool UpdateFolderDb(const FolderPtr& folder) override;
  bool UpdateMessageForFolderUid(const LightModelPtr& record) override;
  bool UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) override;
  void UpdateOnlineCount(qint64 d) override { onlineCount_ += d; }
  void UpdateLocalCount(qint64 d) override { localCount_ += d; }
  bool downloadAttachments() const override { return settings().downloadAttachments; }
  LightModelPtr LightMessageForRowId(qint64 rowid) override;
  QList<LightModelPtr> LightMessagesByThreadId(qint64 threadid) override;
  QList<LightModelPtr> ThreadMembersOf(qint64 threadid) override;
  ThreadDictionary& threadDict() override;
  ViewStateDictionary& expandDict() override { return expand_; }
  ViewStateDictionary& showHideDict() override { return showHide_; }
  // Detail loads through the row caches; nothing while the account has no store.
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm) override;
  std::optional<PartialDetail> LoadedPartialMessageForRowid(const LightModel& lm) override;
  std::optional<FullDetail> LoadedFullMessageForRowid(const LightModel& lm) override;
  std::optional<QList<AttachmentPtr>> LoadedAttachmentsMessageForRowid(const LightModel& lm) override;
  FullDetail ExtendFullMessageForRowid(const LightModel& lm) override;
  std::optional<BodyDetail> ExtendBodiesForRowid(const LightModel& lm) override;
  std::optional<QList<AttachmentPtr>> ExtendAttachmentsMessageForRowid(const LightModel& lm) override;
  std::optional<QString> ExtendRfcForRowid(qint64 rowid) override;
  std::optional<QByteArray> DataBasicForLm(const LightModelPtr&) override { return std::nullopt; }
  std::optional<QByteArray> GetRfcLm(const LightModel&) override { return std::nullopt; }

 protected:
  explicit AccountModel(AccountKind kind);
  // Called as the store is about to close: an account whose server work writes the store ends
  // that work here (the step in hand finished, no other begun), so nothing touches closed files.
  virtual void StopStoreWork() {}

 private:
  friend class AccountsController;
  void readRow(const QVariantMap& row, Error* readError);
  void showPasswordAlertOnce();

  const AccountKind kind_;
  mutable std::mutex mutex_;
  AccountSettings settings_;
  ProviderPtr provider_;
  std::atomic<qint64> rowid_{0};
  std::atomic<bool> isAll_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> loaded_{false};
  std::mutex loadedMutex_;
  std::vector<std::function<void()>> whenLoaded_;
  std::atomic<bool> storeOpen_{false};
  std::atomic<bool> passwordAlertShown_{false};
  std::atomic<bool> firstUpdateCycle_{false};
  std::atomic<qint64> errorCount_{0};
  mutable std::mutex errorMutex_;
  Error errorCause_;  // the last counted failure; cleared with the count
  std::atomic<qint64> onlineCount_{0};
  std::atomic<qint64> localCount_{0};

  QString accountPath_;
  QString storedMail_;  // the address the account's row holds
  QString attachDir_;
  Error folderError_;
  // The store's three writer queues are the store's own (AccountStore).
  std::shared_ptr<SerialQueue> queueEnable_, queueManageMessages_, queueSent_, queueFastUpdateMessages_, queueMarkMessages_, queueMsgFolderRootExc_;
  AccountStorePtr store_;
  mutable std::mutex messagesMutex_;
  MessageStorePtr messages_;
  std::shared_ptr<DispatchTimer> redoDraftTimer_;
  mutable std::mutex poolMutex_;
  std::shared_ptr<SLQueue> connQueue_;
  std::uint64_t stops_ = 0;
  std::atomic<int> loads_{0};  // StopConnections calls, under poolMutex_: a load started before one ends
  const std::shared_ptr<AccountLoadWork> loadWork_ = std::make_shared<AccountLoadWork>();
  std::atomic<bool> needsPassword_{false};

  mutable std::mutex foldersMutex_;
  QMap<qint64, FolderPtr> folderIds_;
  QMap<qint64, FolderPtr> standardFolderType_;

  void changeMark(QSet<qint64>& marks, qint64 rowid, bool on);
  bool hasMark(const QSet<qint64>& marks, qint64 rowid) const;
  mutable std::mutex marksMutex_;
  QSet<qint64> userChangedUnread_, userChangedStar_;

  ThreadDictionary ownThreads_;
  ViewStateDictionary expand_, showHide_;
  std::unique_ptr<AliasList> aliases_;
  std::unique_ptr<SignatureList> signatures_;
};

// The back ends: empty until their subsystems land.
class AccountModelImap : public AccountModel {
 public:
  AccountModelImap() : AccountModel(AccountKind::Imap) {}
};
class AccountModelPop : public AccountModel {
 public:
  AccountModelPop() : AccountModel(AccountKind::Pop) {}
};
class AccountModelExchange : public AccountModel {
 public:
  AccountModelExchange() : AccountModel(AccountKind::Exchange) {}
};
class AccountModelLocal : public AccountModel {
 public:
  AccountModelLocal() : AccountModel(AccountKind::Local) {}
};

}  // namespace skylark
