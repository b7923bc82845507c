// The light message record: the few fields every message keeps in memory (row id, account, thread,
// date, counters, colour flag) and its per-folder uid and flags; the rest lives in its detail.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "core/LockedValue.h"
#include "model/ModelServices.h"
#include "model/UidFlags.h"

namespace skylark {

class LightMiniModel;
struct MenuModel;
struct MenuItemModel;
class SignatureModel;
class ComposerController;

class LightModel : public std::enable_shared_from_this<LightModel> {
 public:
  // ---- Construction (records are always held by shared_ptr) ----
  // An empty record: empty folder map, senderDate now, no account, no detail.
  static LightModelPtr init();
  static LightModelPtr initWithAccount(const AccountPtr& account);
  // A record of a stored row (LoadLightDict).
  static LightModelPtr initLight(const QVariantMap& row, const AccountPtr& account);
  // With an empty detail attached (local outbox and draft records).
  static LightModelPtr initVoid();
  // As initVoid, the detail marked local and fully loaded (messages composed from scratch).
  static LightModelPtr initVoidExtended();
  // A list separator: only a date, no folder map at all.
  static LightModelPtr initSeparator(const QDateTime& date);
  // Source constructors: nothing when the detail cannot be built from the source.
  static LightModelPtr initWitCore2Message(const QByteArray& data, const QString& uidl, const AccountPtr& account);
  static LightModelPtr initWithEmlMessage(const QByteArray& data, const QString& uidl, const AccountPtr& account);
  static LightModelPtr initWithMCOImapMessage(const MCOIMAPMessage& message, const FolderPtr& folder);
  static LightModelPtr initWitExMessage(const EXItem& item, const AccountPtr& account);

  LightModel();
  LightModel(const LightModel&) = delete;
  LightModel& operator=(const LightModel&) = delete;

  // ---- Fields ----
  QDateTime senderDate() const { return senderDate_.get(); }
  void setSenderDate(const QDateTime& date) { senderDate_.set(date); }
  // The folder map; null for a separator record.
  std::shared_ptr<FolderUidDictionary> _folderUids() const { return folderUids_.get(); }
  void set_folderUids(std::shared_ptr<FolderUidDictionary> map) { folderUids_.set(std::move(map)); }
  qint64 rowid() const { return rowid_.load(std::memory_order_relaxed); }
  void setRowid(qint64 v) { rowid_.store(v, std::memory_order_relaxed); }
  qint64 threadid() const { return threadid_.load(std::memory_order_relaxed); }
  void setThreadid(qint64 v) { threadid_.store(v, std::memory_order_relaxed); }
  qint64 senderMailInt() const { return senderMailInt_.load(std::memory_order_relaxed); }
  void setSenderMailInt(qint64 v) { senderMailInt_.store(v, std::memory_order_relaxed); }
  qint64 excerptLoaded() const { return excerptLoaded_.load(std::memory_order_relaxed); }
  void setExcerptLoaded(qint64 v) { excerptLoaded_.store(v, std::memory_order_relaxed); }
  qint64 attachmentCount() const { return attachmentCount_.load(std::memory_order_relaxed); }
  void setAttachmentCount(qint64 v) { attachmentCount_.store(v, std::memory_order_relaxed); }
  qint64 localflags() const { return localflags_.load(std::memory_order_relaxed); }
  void setLocalflags(qint64 v) { localflags_.store(v, std::memory_order_relaxed); }
  // The owning account (a back link: the account's index owns the record).
  AccountPtr acc() const { return acc_.get().lock(); }
  void setAcc(const AccountPtr& account) { acc_.set(account); }
  DetailPtr _realExt() const { return realExt_.get(); }
  void set_realExt(DetailPtr detail) { realExt_.set(std::move(detail)); }
  // The fast folder list; null until first built.
  std::shared_ptr<const QList<FolderPtr>> _foldersCache() const { return foldersCache_.get(); }
  void set_foldersCache(std::shared_ptr<const QList<FolderPtr>> list) { foldersCache_.set(std::move(list)); }

  // ---- Stored row, summary, link, equality ----
  // Fills the record from a stored row (column name -> value). Every column is read on its own: one
  // that cannot be read takes its default and is reported, the rest of the row is still read.
  // Answers the names of the columns that could not be read.
  QStringList LoadLightDict(const QVariantMap& row);
  // The summary for the extension files ("from", "subject", "account", "messageId", "date",
  // "isUnread", "avatar").
  QVariantMap jsonMessage(qint64 theme);
  QString description();
  QString urlformessage();
  QString hrefformessage();  // subject and link HTML-escaped
  bool isEqualToModel(const LightModel& other) const;
  bool isEqualToModel(const LightModelPtr& other) const { return other && isEqualToModel(*other); }
  std::size_t hash() const;  // agrees with isEqualToModel
  std::shared_ptr<skylark::LightMiniModel> LightMiniModel();
  QString attachmentString();
  bool ReloadBodyData(const QByteArray& data, qint64 cryptoSign, const QStringList& mimetoRemove);

  // ---- Folder membership ----
  FolderUidMap FolderUids() const;  // snapshot: same UidFlags objects
  QList<qint64> FolderUidsKeys() const;
  quint64 FolderUidsCount() const;
  UidFlagsPtr UidFlagsFolderId(qint64 folderRowid) const;
  qint64 UidForFolderId(qint64 folderRowid) const;
  // Adds an entry unless one exists; then the fast folder list, the stored row and the folder's
  // uid map follow. False when the folder already had an entry.
  bool AddFolderReal(const FolderPtr& folder, qint64 uid, qint64 flags);
  bool AddFolderx(const FolderPtr& folder, qint64 uid, qint64 flags) { return AddFolderReal(folder, uid, flags); }
  void RemoveFolderReal(const FolderPtr& folder);
  void RemoveFolder(const FolderPtr& folder) { RemoveFolderReal(folder); }
  // Makes this the only entry; stores nothing and leaves the folder's uid map alone.
  bool AddFolderInsert(const FolderPtr& folder, qint64 uid, qint64 flags);
  // Sets the folder's uid keeping its flags (2 when it had no entry); the folder's uid map moves
  // from the old uid to the new one.
  void AddForcingFolder(const FolderPtr& folder, qint64 uid);
  void CopyToFolder(const FolderPtr& target);
  void MoveFolderFrom(const FolderPtr& source, const FolderPtr& target);
  void RemoveAllFolders();
  QList<FolderPtr> AllFolders();
  QList<FolderPtr> Folders();
  quint64 FoldersCount();
  FolderPtr ChooseFolder(qint64 folderRowid);
  FolderPtr RandomFolder();
  FolderPtr RandomFolderExcept(qint64 code);
  static bool cachable(const FolderPtr& folder);
  QList<FolderPtr> UpdateFolderCachesRealSingle();
  void UpdateFolderCachesReal();
  void UpdateFolderCacheReal(const FolderPtr& folder);
  void updateFolderCacheDiffs(const QList<FolderPtr>& folderstoRemove, const QList<FolderPtr>& folderstoAdd);
  QList<FolderPtr> FoldersFastt();
  QList<FolderPtr> FoldersFastStandard();
  QList<FolderPtr> FoldersFastWithoutSelected();
  std::optional<QList<FolderPtr>> FoldersFastForTriangle();
  qint64 r_idx() const { return rowid(); }
  qint64 r_localflags() const { return localflags(); }
  qint64 r_threadCount() { return threadCount(); }
  qint64 r_xPriority() { return xPriority(); }
  std::optional<QString> popMessageRfc();
  std::optional<QByteArray> popMessageRfcData();

  // ---- Flags ----
  qint64 flagsforFolder(const FolderPtr& folder);
  qint64 VirtualFlag() const;
  qint64 flags() const { return VirtualFlag(); }
  QList<qint64> allFlags() const;
  void setflags(qint64 flags);
  void setflags(qint64 flags, const FolderPtr& forSingleFolder);
  bool isUnread(const FolderPtr& folder);
  bool isUnread();
  bool isDeleted(const FolderPtr& folder);
  bool isDeleted();
  bool isUnreadThread();
  bool isReplied();
  bool isForwarded();
  bool isFolderStarred(const FolderPtr& folder);
  bool isFolderStarred();

  // ---- Kind and sending-state tests ----
  bool isThreaded();
  bool isFolderSpecialType(qint64 code);
  bool isRealForType(qint64 code) { return isFolderSpecialType(code); }
  bool isFolderInbox() { return isFolderSpecialType(kFolderInbox); }
  bool isFolderImportant() { return isFolderSpecialType(kFolderImportant); }
  bool isFolderDraft() { return isFolderSpecialType(kFolderDrafts); }
  bool isFolderSent() { return isFolderSpecialType(kFolderSentMail); }
  bool isFolderSpam() { return isFolderSpecialType(kFolderSpam); }
  bool isMute() { return isFolderSpecialType(kFolderMute); }
  bool ExistForType(qint64 code);
  bool isToDo() { return ExistForType(kFolderTodo); }
  bool isMemo() { return ExistForType(kFolderMemo); }
  bool isDone() { return ExistForType(kFolderDone); }
  bool isTrash();
  bool isSpam();
  bool ExistForFolder(const FolderPtr& folder);
  bool isRealForFolder(const FolderPtr& folder);
  bool isFakeFolder(const FolderPtr& folder);
  bool isFakeType(qint64 code);
  bool isFake();
  bool isGmail();
  bool isImap();
  bool isPop();
  bool isExchange();
  bool isLocalAccount();
  bool senderIsMyAccount();
  bool isLocalDraft() const;
  bool isSending() const;
  bool queuedForSending() const;
  bool waitingForSending() const;
  bool isActivelySending() const;
  bool isActivelySendingQueue() const;
  bool isFailed() const;
  bool isCanceled() const;
  bool canceledForSending() const { return isCanceled(); }
  bool offline() const;
  bool isLocalSent() const;
  bool endToSent() const;
  quint64 sendingProgress() const;

  // ---- Thread ----
  QList<LightModelPtr> ThreadForMessageModelLight();
  QList<LightModelPtr> ThreadForMessageModelHeavy();

  // ---- Detail accessors ----
  std::optional<PartialDetail> ExtendPartialMessage();
  FullDetail ExtendMessageFull();
  std::optional<BodyDetail> ExtendMessageBody();
  std::optional<QList<AttachmentPtr>> ExtendMessageAttachments();
  QList<AddressPtr> to();
  QList<AddressPtr> cc();
  QList<AddressPtr> bcc();
  QList<AddressPtr> replyTo();
  QStringList inReplyTo();
  QStringList reference();
  AddressPtr addr();
  std::optional<QString> subject();
  QString subjectString();
  QString excerptString();
  QString messageId();
  qint64 xPriority();
  qint64 repliedByRowid();
  qint64 forwarded();
  std::optional<QString> changeKeyx();
  qint64 encrypted();
  std::optional<QVariantMap> meeting();
  QString htmlBody();
  QString plainBody();
  QString plainTextBody();
  QString Contentx();
  QString ContentBase();
  QList<AttachmentPtr> attachments();
  bool isEml();
  std::shared_ptr<SignatureModel> signature();
  std::optional<QString> signatureString();
  std::optional<QString> htmlSignatureString();
  std::optional<QString> rfc();
  std::optional<QByteArray> rfcData();
  qint64 threadCount();
  std::optional<QColor> memoColor();
  std::optional<QString> rfcBuild();
  std::optional<QByteArray> rfcDataBuild();
  std::shared_ptr<ComposerController> mailcomposercontroller();
  bool hasReal() const { return bool(_realExt()); }
  bool hasRealExtended();
  bool isLocal() const;
  DetailPtr extReal();
  bool UnloadRealExt();
  bool isExpanded();
  bool setIsExpand(bool value);
  bool isShowingFull();
  bool setIsShowingFull(bool value);

  // ---- Local records ----
  // A new local record for the account, stored in the outbox and filed in its Local Drafts
  // folder; nothing when the outbox cannot store it.
  static LightModelPtr CreateLocal(const AccountPtr& account);
  static LightModelPtr initLocal(const QVariantMap& row);
  void LoadLightLocal(const QVariantMap& row);
  void LoadFullLocal(const QVariantMap& row);
  void ExtendLocal();
  QByteArray DataLocal();

  // ---- Address lists and menus ----
  QString GetCC();
  QString GetReceiver();
  QString GetSender();
  QString GetMail();
  QList<AttachmentPtr> AttachmentsInternal(bool internal, bool includeforbidden = false);
  MenuModel AddressesforMessage();
  MenuItemModel MenuItemForAddress(const AddressPtr& address, const QString& str = {});
  void AddressCopy(const MenuItemModel& item);
  void AddressNewMessage(const MenuItemModel& item);
  void AddressAddToAddressBook(const MenuItemModel& item);

 private:
  LockedValue<QDateTime> senderDate_;
  LockedValue<std::shared_ptr<FolderUidDictionary>> folderUids_;
  std::atomic<qint64> rowid_{0}, threadid_{0}, senderMailInt_{0}, excerptLoaded_{0}, attachmentCount_{0}, localflags_{0};
  LockedValue<std::weak_ptr<ModelAccount>> acc_;
  LockedValue<DetailPtr> realExt_;
  LockedValue<std::shared_ptr<const QList<FolderPtr>>> foldersCache_;
};

// For hashed containers of records.
struct LightModelHash {
  std::size_t operator()(const LightModelPtr& lm) const { return lm ? lm->hash() : 0; }
};
struct LightModelEqual {
  bool operator()(const LightModelPtr& a, const LightModelPtr& b) const {
    return a == b || (a && b && a->isEqualToModel(*b));
  }
};

}  // namespace skylark
