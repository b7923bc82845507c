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

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>

#include "core/SecureDictionary.h"
#include "model/ModelServices.h"
#include "model/UidFlags.h"

namespace skylark {

class LightMiniModel;
struct MenuModel;
struct MenuItemModel;
class SignatureModel;
class ComposerController;

class LightModel;
using FolderUidDictionary = SecureDictionary<qint64, UidFlagsPtr>;

// The record's folder map as the dictionary callers knew: every call is one locked step on the
// record's own entries. Falsy for a separator, which has no map at all.
class FolderUidsHandle {
 public:
  explicit FolderUidsHandle(LightModel* record);
  explicit operator bool() const { return record_ != nullptr; }
  const FolderUidsHandle* operator->() const { return this; }
  quint64 count() const;
  QList<qint64> allKeys() const;
  std::optional<UidFlagsPtr> objectForKey(qint64 folder) const;  // a copy of the entry
  UidFlagsPtr valueForKey(qint64 folder, UidFlagsPtr fallback = nullptr) const;
  FolderUidMap content() const;
  void setObject(const UidFlagsPtr& value, qint64 folder) const;  // stores or replaces
  void removeObjectForKey(qint64 folder) const;
  void removeAllObjects() const;

 private:
  LightModel* record_;
};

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
  // The date is kept as UTC milliseconds since 1970 and read back as a UTC date; an invalid
  // date stays invalid.
  QDateTime senderDate() const;
  void setSenderDate(const QDateTime& date);
  qint64 senderDateMSecs() const { return senderDateMs_.load(std::memory_order_relaxed); }
  void setSenderDateMSecs(qint64 ms) { senderDateMs_.store(ms, std::memory_order_relaxed); }
  // The folder map; false (absent) for a separator record.
  FolderUidsHandle _folderUids() { return FolderUidsHandle(this); }
  // Replaces the whole map with a copy of the given one's entries; null makes it absent.
  void set_folderUids(const std::shared_ptr<FolderUidDictionary>& map);
  qint64 rowid() const { return rowid_.load(std::memory_order_relaxed); }
  void setRowid(qint64 v) { rowid_.store(v, std::memory_order_relaxed); }
  qint64 threadid() const { return threadid_.load(std::memory_order_relaxed); }
  void setThreadid(qint64 v) { threadid_.store(v, std::memory_order_relaxed); }
  qint64 senderMailInt() const { return senderMailInt_.load(std::memory_order_relaxed); }
  void setSenderMailInt(qint64 v) { senderMailInt_.store(v, std::memory_order_relaxed); }
  // The three small counters are kept in 32 bits, a value beyond held at the nearest bound.
  qint64 excerptLoaded() const { return excerptLoaded_.load(std::memory_order_relaxed); }
  void setExcerptLoaded(qint64 v) { excerptLoaded_.store(narrow(v), std::memory_order_relaxed); }
  qint64 attachmentCount() const { return attachmentCount_.load(std::memory_order_relaxed); }
  void setAttachmentCount(qint64 v) { attachmentCount_.store(narrow(v), std::memory_order_relaxed); }
  qint64 localflags() const { return localflags_.load(std::memory_order_relaxed); }
  void setLocalflags(qint64 v) { localflags_.store(narrow(v), std::memory_order_relaxed); }
  // The owning account (a back link: the account's index owns the record).
  AccountPtr acc() const;
  void setAcc(const AccountPtr& account);
  DetailPtr _realExt() const;
  void set_realExt(DetailPtr detail);
  // The fast folder list; null until first built.
  std::shared_ptr<const QList<FolderPtr>> _foldersCache() const;
  void set_foldersCache(std::shared_ptr<const QList<FolderPtr>> list);
  // Drops the fast folder list: readers find none until the next is set.
  void dropFoldersCache();
  // A local outbox or draft record: a mark of the record itself, so it survives the detail.
  bool isLocal() const { return state_.load(std::memory_order_acquire) & kLocal; }
  void setIsLocal(bool local);
  // Set once the record is counted in its thread's running sums (ThreadTally): from then on every
  // change of its entries or local mark is told to them.
  void markTallied() { state_.fetch_or(kTallied, std::memory_order_acq_rel); }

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
  FolderUidMap FolderUids() const;  // snapshot: copies of the entries
  QList<qint64> FolderUidsKeys() const;  // ascending
  quint64 FolderUidsCount() const;
  UidFlagsPtr UidFlagsFolderId(qint64 folderRowid) const;  // a copy; nothing when absent
  qint64 UidForFolderId(qint64 folderRowid) const;
  // The entries by value, ascending by folder; empty for a separator.
  FolderEntries FolderEntriesSnapshot() const;
  bool FolderEntryFor(qint64 folderRowid, FolderEntry* out) const;
  // Calls `f` with each entry, ascending, outside the lock (on a copy).
  template <class F>
  void forEachFolderEntry(F&& f) const {
    FolderEntry local[8];
    const uint32_t n = copyFolderEntries(local, 8);
    if (n <= 8) {
      for (uint32_t i = 0; i < n; ++i) f(local[i]);
      return;
    }
    for (const FolderEntry& e : FolderEntriesSnapshot()) f(e);
  }
  // Copies up to `room` entries; answers how many there are (more than `room`: none copied).
  uint32_t copyFolderEntries(FolderEntry* out, uint32_t room) const;
  bool hasFolderMap() const { return !(state_.load(std::memory_order_acquire) & kNoMap); }
  // Replaces the whole map (entries in any order; a later one for a folder wins).
  void SetFolderEntries(FolderEntries entries);
  // The stored column read straight into the map; false (map unchanged) for unreadable bytes.
  bool LoadFolderUidsArchive(QByteArrayView bytes, Error* error = nullptr);
  // The stored column of the current map.
  QByteArray ArchivedFolderUids() const;
  // Entry changes in one locked step each; they touch neither the folders nor the store.
  bool InsertFolderEntry(const FolderEntry& entry);         // false when the folder has one
  bool TakeFolderEntry(qint64 folderRowid, FolderEntry* removed = nullptr);
  bool ReplaceFolderEntry(const FolderEntry& entry);      // false when the folder has none
  // A move's change in one locked step: the entry of `source` goes (handed back in `left`) and
  // one for `target` under `uid` comes, with the source's flags, or with those of an entry the
  // target had already (a placeholder giving way), which it replaces. False, changing nothing,
  // when there is no entry for `source`.
  bool MoveFolderEntry(qint64 source, qint64 target, qint64 uid, FolderEntry* left);
  bool SetFolderFlags(qint64 folderRowid, qint64 flags);  // false when the folder has none
  void ClearFolderEntries();
  // Drops every placeholder (negative uid) entry; answers how many went.
  int DropPlaceholderEntries();
  // Set once an entry's uid changed or an entry went without the folders' uid maps being told
  // (a whole map replaced or cleared, a placeholder dropped): the folders then look for the
  // record by a scan instead of by its entry.
  bool mayBeMisfiled() const { return state_.load(std::memory_order_acquire) & kMisfiled; }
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
  // The account's cachable folders of those ids, each once, in their order.
  QList<FolderPtr> cachableFolders(const QList<qint64>& keys);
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
  // The folder whose entry `flagsforFolder` reads for `given`: a folder of the All Accounts view
  // stands for this record's account's folder of that code.
  FolderPtr flagFolder(const FolderPtr& given) const;
  qint64 flagsforFolder(const FolderPtr& folder);
  qint64 VirtualFlag() const;
  qint64 flags() const { return VirtualFlag(); }
  QList<qint64> allFlags() const;
  void setflags(qint64 flags);
  void setflags(qint64 flags, const FolderPtr& forSingleFolder);
  // Sets the flags of one folder's entry by its row id (the folder as given, no All Accounts
  // mapping); false when there is none.
  bool setflagsForFolderId(qint64 flags, qint64 folderRowid) { return SetFolderFlags(folderRowid, flags); }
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
  bool isOutcomeUnknown() const;  // 19 with no answer coming: the server may have it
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
  // While one lives on this thread, the two above (and the attachment list, and the members of a
  // message's thread) answer only what is already in memory (the store's caches and the thread
  // map) and note a record whose detail was not there: a row drawn on the main thread never
  // waits for the store, and is drawn again once its detail has been read elsewhere.
  class DetailsFromMemory {
   public:
    DetailsFromMemory();
    ~DetailsFromMemory();
    DetailsFromMemory(const DetailsFromMemory&) = delete;
    DetailsFromMemory& operator=(const DetailsFromMemory&) = delete;
    bool missed() const { return missed_; }
    // For the stores below: whether one lives on this thread (what they answer must then come
    // from memory), and the note that something asked for was not there.
    static bool inForce();
    static void noteMissed();

   private:
    friend class LightModel;
    DetailsFromMemory* previous_;
    bool missed_ = false;
  };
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
  // The draft keys DataLocal keeps from the detail's draftKeys: the texts "pendingTo",
  // "pendingCc", "pendingBcc" and "signatureId", the flags "textOnly" and "identityAlias" (the
  // identity is the alias of its address) and the list "attachmentPaths". The priority is kept as
  // "xPriority" when it is set.
  static const QStringList kDraftKeys;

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

 ~LightModel();

 private:
  friend class FolderUidsHandle;
  static qint32 narrow(qint64 v) { return qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX)); }
  // kListDropped: the fast folder list held, if any, is out of date and reads as none.
  enum State : uint8_t { kNoMap = 1, kLocal = 2, kMisfiled = 4, kListDropped = 8, kTallied = 16 };
  struct Side;  // the detail and the fast folder list, allocated while either is set
  // Swaps `value` into the side block's field, making or dropping the block as needed; the old
  // value comes back in `value`, to be released by the caller outside the lock.
  template <class T>
  void replaceSideField(T Side::*field, T& value);

  // Under the record's stripe.
  FolderEntry* entriesLocked() { return heapMap() ? map_.heap.data : map_.inline_; }
  const FolderEntry* entriesLocked() const { return heapMap() ? map_.heap.data : map_.inline_; }
  const FolderEntry* findLocked(qint64 folder) const;
  void assignLocked(const FolderEntry* entries, uint32_t n, FolderEntry** release);
  bool heapMap() const { return mapOnHeap_; }
  uint32_t capacityLocked() const { return mapOnHeap_ ? map_.heap.capacity : kInlineEntries; }
  void setState(uint8_t bit, bool on);
  // Tells the thread's running sums, if they count the record, that its entries changed; called
  // outside the record's stripe.
  void tallyChanged();
  // The count and unread mark of the record's thread as the selected folder shows it.
  struct ThreadMarks {
    qint64 count = 0;
    bool unread = false;
  };
  ThreadMarks threadMarks();
  // The folder ids a row of the record shows: those of the members of its conversation the
  // selected folder keeps when the record heads them (from the thread's running sums, so a
  // conversation of any size costs what one of two does), its own otherwise.
  QList<qint64> rowFolderIds();

  // Most messages sit in one or two folders: their entries live in the record itself, more go
  // to a heap array (the inline room then holds its pointer).
  static constexpr uint32_t kInlineEntries = 2;
  std::weak_ptr<ModelAccount> acc_;  // under the stripe
  Side* side_ = nullptr;             // under the stripe
  std::atomic<qint64> senderDateMs_{0};
  std::atomic<qint64> rowid_{0}, threadid_{0}, senderMailInt_{0};
  std::atomic<qint32> excerptLoaded_{0}, attachmentCount_{0}, localflags_{0};
  std::atomic<uint8_t> state_{0};
  bool mapOnHeap_ = false;  // under the stripe
  uint16_t mapCount_ = 0;   // under the stripe
  union MapStorage {
    FolderEntry inline_[kInlineEntries];
    struct {
      FolderEntry* data;
      uint32_t capacity;
    } heap;
    MapStorage() {}
  } map_;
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
