// One folder of one account: server, Exchange, virtual, local-tag or the account's group row,
// with its code, stored settings, counts, names, colours, images, tree links and message map.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>
#include <optional>

#include "core/LockedValue.h"
#include "core/SecureArray.h"
#include "core/SecureDictionary.h"
#include "model/FolderServices.h"
#include "model/ModelServices.h"  // folder codes
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/NotificationCenter.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;
class FolderMiniModel;
class LightModel;
class SerialQueue;

// Posted with the folder, synchronously on the changing thread, when its unread or count text changes.
inline const QString kFolderUnreadChanged = QStringLiteral("FolderUnreadChanged");
// Posted when the theme or folder-list layout changes: every folder drops its cached images.
inline const QString kStandardFolderTableLayout = QStringLiteral("standardFolderTableLayout");

class FolderModel final : public Archivable, public std::enable_shared_from_this<FolderModel> {
 public:
  using Ptr = std::shared_ptr<FolderModel>;
  using Record = std::shared_ptr<LightModel>;
  using Records = QList<Record>;
  using UidRecords = QMap<qint64, Record>;  // uid in this folder -> record
  using UidEntries = std::vector<std::pair<qint64, Record>>;  // (uid in this folder, record)

  // ---- Making a folder (each also observes "standardFolderTableLayout") ----
  static Ptr init();
  // From a stored row of the Folder table (column name -> value; "idx", else "rowid").
  static Ptr initFolder(const QVariantMap& row, const std::shared_ptr<FolderAccount>& account);
  // From the Exchange listing: name, display name, parent id, id.
  struct ExchangeFolder {
    QString name, displayName, parentFolderIdx, idx;
  };
  static Ptr initExFolder(const ExchangeFolder* folder, const std::shared_ptr<FolderAccount>& account);
  static Ptr initGroupFolderWithAccount(const std::shared_ptr<FolderAccount>& account);
  static Ptr initVirtualFolderWithAccount(const std::shared_ptr<FolderAccount>& account, qint64 custom);
  static Ptr initLocalFolderWithAccount(const std::shared_ptr<FolderAccount>& account, const QString& name, qint64 stid);
  ~FolderModel() override;

  // ---- Identity and kind ----
  std::shared_ptr<FolderAccount> acc() const { return acc_.get().lock(); }
  void setAcc(const std::shared_ptr<FolderAccount>& account) { acc_.set(account); }
  qint64 rowid() const { return rowid_; }
  void setRowid(qint64 v) { rowid_ = v; }
  QString name() const { return name_.get(); }
  void setName(const QString& v) { name_.set(v); }
  qint64 standardFolderid() const { return standardFolderid_; }
  void setStandardFolderid(qint64 v) { standardFolderid_ = v; }
  qint64 basicFolderid() const { return basicFolderid_; }
  void setBasicFolderid(qint64 v) { basicFolderid_ = v; }
  bool selectable() const { return selectable_; }
  void setSelectable(bool v) { selectable_ = v; }
  bool group() const { return group_; }
  void setGroup(bool v) { group_ = v; }
  bool root() const { return root_; }
  void setRoot(bool v) { root_ = v; }
  bool localTag() const { return localTag_; }
  void setLocalTag(bool v) { localTag_ = v; }
  bool fileSystemFolder() const { return fileSystemFolder_; }
  void setFileSystemFolder(bool v) { fileSystemFolder_ = v; }
  bool disabled() const { return disabled_; }
  void setDisabled(bool v) { disabled_ = v; }
  bool hided() const { return hided_; }
  void setHided(bool v) { hided_ = v; }
  bool lockUpdate() const { return lockUpdate_; }
  void setLockUpdate(bool v) { lockUpdate_ = v; }
  qint64 fetched() const { return fetched_; }
  void setFetched(qint64 v) { fetched_ = v; }
  qint64 uidValidity() const { return uidValidity_; }
  void setUidValidity(qint64 v) { uidValidity_ = v; }
  QDateTime lastUpdate() const { return lastUpdate_.get(); }
  void setLastUpdate(const QDateTime& v) { lastUpdate_.set(v); }

  // ---- Exchange identity ----
  QString uniqueIdx() const { return uniqueIdx_.get(); }
  void setUniqueIdx(const QString& v) { uniqueIdx_.set(v); }
  QString parentFolderId() const { return parentFolderId_.get(); }
  void setParentFolderId(const QString& v) { parentFolderId_.set(v); }
  QString displayName() const { return displayName_.get(); }
  void setDisplayName(const QString& v) { displayName_.set(v); }
  QString syncState() const { return syncState_.get(); }
  void setSyncState(const QString& v) { syncState_.set(v); }

  // ---- Tree ----
  const std::shared_ptr<SecureArray<Ptr>>& subFoldersx() const { return subFoldersx_; }
  Ptr parentFolder() const { return parentFolder_.get().lock(); }
  void setParentFolder(const Ptr& v) { parentFolder_.set(v); }
  Ptr outlineFather() const { return outlineFather_.get().lock(); }
  void setOutlineFather(const Ptr& v) { outlineFather_.set(v); }
  qint64 position() const { return position_; }
  void setPosition(qint64 v) { position_ = v; }
  qint64 indent() const { return indent_; }
  void setIndent(qint64 v) { indent_ = v; }

  // ---- Counts and texts ----
  qint64 count() const { return count_; }
  void setCount(qint64 v) { count_ = v; }
  qint64 unreadCount() const { return unreadCount_; }
  void setUnreadCount(qint64 v) { unreadCount_ = v; }
  quint64 onlineCount() const { return onlineCount_; }
  void setOnlineCount(quint64 v) { onlineCount_ = v; }
  quint64 localCount() const { return localCount_; }
  void setLocalCount(quint64 v) { localCount_ = v; }
  QString _unreadName() const { return unreadName_.get(); }
  void set_unreadName(const QString& v) { unreadName_.set(v); }
  QString _countName() const { return countName_.get(); }
  void set_countName(const QString& v) { countName_.set(v); }
  QString _lessCleaned() const { return lessCleaned_.get(); }
  void set_lessCleaned(const QString& v) { lessCleaned_.set(v); }
  QString unreadName() const { return _unreadName(); }
  QString countName() const { return _countName(); }

  // ---- Colours and images ----
  QColor colorTheme() const { return colorTheme_.get(); }  // invalid when none
  void setColorTheme(const QColor& v) { colorTheme_.set(v); }
  QColor colorCustom() const { return colorCustom_.get(); }  // invalid when none
  void setColorCustom(const QColor& v) { colorCustom_.set(v); }
  QImage imagex() const { return imagex_.get(); }
  void setImagex(const QImage& v) { imagex_.set(v); }
  QImage accountSelected() const { return accountSelected_.get(); }
  void setAccountSelected(const QImage& v) { accountSelected_.set(v); }
  QImage accountNotSelected() const { return accountNotSelected_.get(); }
  void setAccountNotSelected(const QImage& v) { accountNotSelected_.set(v); }
  QImage alternateImageb() const { return alternateImageb_.get(); }
  void setAlternateImageb(const QImage& v) { alternateImageb_.set(v); }
  QImage alternateImagebs() const { return alternateImagebs_.get(); }
  void setAlternateImagebs(const QImage& v) { alternateImagebs_.set(v); }
  QImage imagebs() const { return imagebs_.get(); }
  void setImagebs(const QImage& v) { imagebs_.set(v); }
  bool imagesCached() const { return imagesCached_; }
  void setImagesCached(bool v) { imagesCached_ = v; }
  QImage _leftShowImage() const { return leftShowImage_.get(); }
  QImage _leftShowImageSel() const { return leftShowImageSel_.get(); }
  QImage _leftShowImageEmpty() const { return leftShowImageEmpty_.get(); }
  QImage _leftShowImageSelEmpty() const { return leftShowImageSelEmpty_.get(); }

  // ---- Queues: strands, one set per folder ----
  const std::shared_ptr<SerialQueue>& queueSynchMessages() const { return queueSynchMessages_; }
  const std::shared_ptr<SerialQueue>& queueProcessFolderMessages() const { return queueProcessFolderMessages_; }
  const std::shared_ptr<SerialQueue>& queueUpdateFolderMessages() const { return queueUpdateFolderMessages_; }
  const std::shared_ptr<SerialQueue>& queueExchangeGetFolderMessages() const { return queueExchangeGetFolderMessages_; }

  // ---- Stored settings, references, archiving ----
  QByteArray Info() const;  // the "infox" keyed archive
  std::shared_ptr<skylark::FolderMiniModel> FolderMiniModel() const;
  QString description() const;
  QString archiveClassName() const override { return QStringLiteral("FolderModel"); }
  void encodeWithCoder(ArchiveWriter& coder) const override;
  // The live folder the archived reference names, or null.
  static Ptr initWithCoder(ArchiveReader& coder);
  static void registerArchiving();

  // ---- Kind tests ----
  bool isStandardFolder() const;
  bool isStandardFolderNotVirtual() const;
  bool isVirtual() const;
  bool isLocal() const;
  bool isLocalTag() const { return localTag_; }
  bool isFileSystemFolder() const { return fileSystemFolder_; }
  bool isNotImap() const;
  bool isImap() const;
  bool isCustomFolder() const;

  // ---- Equality: same rowid of the same account (group rows: same account) ----
  bool isEqualToFolderModel(const FolderModel* other) const;
  bool isEqualToFolderModel(const Ptr& other) const { return isEqualToFolderModel(other.get()); }

  // ---- Messages being moved out, by Message-ID ----
  void AddMovingMessage(const Record& record);
  bool IsMovingMessage(const QString& messageId) const;
  void RemoveMovingMessage(const Record& record);
  // The same by the message's Message-ID, when the caller has read it already.
  void RemoveMovingMessageId(const QString& messageId);
  // A check of this folder runs between the two: it may have read the server's list before a
  // move out of the folder ended and store that list after, so a mark lifted meanwhile stays
  // until the checks running at the time are over.
  void CheckBegins();
  void CheckEnds();

  // ---- Counts and names ----
  void UpdateUnread();
  void UpdateUnreadDiff(qint64 difference);
  void UpdateUnreadAll();
  void UpdateOnlineCount(qint64 number);
  void UpdateLocalCount(qint64 number);
  void AssignUnreadName(const QString& text);
  void AssignCountName(const QString& text);
  QString unreadOrCountName() const;
  QString cleanedName();
  QString calculateCleanedName();
  QString nameUnreadCountPretty();
  QString nameUnreadCount();
  struct AttributedName {
    QString text;
    qsizetype countStart = -1;  // where the coloured count part begins; -1 when there is none
    QColor countColor;          // invalid: no colour
  };
  AttributedName nameUnreadCountAttributed(const QColor& color);
  // A plain menu model entry; the interface layer turns it into a real menu item.
  struct MenuItem {
    QString title;             // plain title: the display name
    QString attributedTitle;   // name and unread count, system font 13, black
    int fontSize = 13;
    qint64 indentationLevel = 0;
    QImage image;
    std::weak_ptr<FolderModel> representedObject;
  };
  MenuItem FolderMenuItem();
  QColor colorx() const;
  void AssignColorx(const QColor& color) { AssignColorx(color, true); }
  void AssignColorx(const QColor& color, bool force);
  void ResetColorx();
  void ClearCache();

  // ---- Standard folders ----
  bool CheckStandardFolder();
  void AssignSTFID(qint64 code);
  static QString StandardFolderName(qint64 code);
  static QString StandardFolderNameLocalized(qint64 code);
  void CheckIcon();

  // ---- Message map: uid -> record, guarded by queueSynchMessages (queued calls wait) ----
  quint64 Countx() const;
  Records Messages() const;
  Records MessagesInternal() const;  // only from a block already on queueSynchMessages
  Records FakeMessages() const;
  Records NotFakeMessages() const;
  Records UnreadMessages();
  Records UnreadMessages(const Ptr& folder) const;
  Records LastXMessages(qint64 n) const;
  QList<qint64> Uids() const;
  QList<qint64> FakeUids() const;
  QList<qint64> UnreadUids(const Ptr& folder) const;
  QList<qint64> StarredUids(const Ptr& folder) const;
  std::optional<qint64> MaxUid() const;
  std::optional<qint64> MinUid() const;
  Record MessageForUid(qint64 uid) const;
  bool isPresentUid(qint64 uid) const;
  Records MessagesForUids(const QList<qint64>& uids) const;
  void AddMessages(const Records& records);
  void AddMessagesNotSynch(const Records& records);
  void AddMessagesWithUids(const UidRecords& records);
  // Entries in any order, the later of two for one uid winning; taken over, not copied.
  void AddMessagesWithUidEntries(UidEntries entries);
  // Puts entries in uid order, one per uid, the later of two winning (stable).
  static void SortUidEntries(UidEntries& entries);
  void RemoveMessages(const Records& records);
  void RemoveMessagesWithUids(const UidRecords& records);  // the values are not looked at
  void RemoveMessagesWithUidsArray(const QList<qint64>& uids);
  // The same changes queued on the folder's strand, for a caller that must not wait for a walk
  // of the whole map (a large folder's, on the main thread). Every later call on the strand sees
  // them done. A record is filed under its entry for this folder as the entry stands when the
  // strand gets to it; one with none by then is left out.
  void AddMessagesLater(Records records);
  void RemoveMessagesWithUidsArrayLater(QList<qint64> uids);
  void RemoveAllMessages();
  void CleanMessages();
  void CleanMessagesFromDb();
  // The unqueued bodies, for code already on queueSynchMessages.
  void AddMessagesToMaps(const Records& records);
  void AddMessagesToMapsWitUids(const UidRecords& records);
  void RemoveMessagesFromMaps(const Records& records);
  void RemoveMessagesFromMapsWitUids(const UidRecords& records);
  void RemoveMessagesFromUidsArray(const QList<qint64>& uids);

  // ---- Tree ----
  void CheckGroups(const QList<Ptr>& folders);
  Ptr GetFather();
  QList<Ptr> Fathers();
  QString GetParentPathExchange();
  void InsertSubFolder(const Ptr& child);
  void ReorganizeSubFolders();
  void ResetIndexPosition();
  qint64 r_idx() const { return rowid(); }
  qint64 r_standardFolderid() const { return standardFolderid(); }
  qint64 r_fetched() const { return fetched(); }
  qint64 r_indent() const { return indent(); }
  qint64 r_position() const { return position(); }
  qint64 r_count() const { return count(); }
  qint64 r_unreadCount() const { return unreadCount(); }
  bool r_disabled() const { return disabled(); }
  bool r_hided() const { return hided(); }
  bool r_selectable() const { return selectable(); }
  bool r_localTag() const { return localTag(); }

  // ---- Images (main thread) ----
  QImage outlineImage(bool selected);
  QImage menuLabelImage() { return outlineImage(false); }
  QImage leftShowImage(const QImage& picture, const QColor& color) const;
  QImage leftShowImageSelected(const QImage& picture, const QColor& color) const { return leftShowImage(picture, color); }

 private:
  FolderModel();
  void observeLayout();
  void standardlayout();
  void storeRow();
  void setUnreadLocked(qint64 value, bool* changed);
  void postUnreadChanged();
  void assignText(LockedValue<QString>& stored, const QString& text);
  QList<qint64> uidsWhere(const std::function<bool(const Record&)>& test) const;
  void addToMapLocked(qint64 uid, const Record& record);
  void addManyLocked(std::vector<std::pair<qint64, Record>> incoming);
  void removeUidLocked(qint64 uid);
  void removeRecordLocked(const Record& record);

  LockedValue<std::weak_ptr<FolderAccount>> acc_;
  std::atomic<qint64> rowid_{0};
  LockedValue<QString> name_;
  std::atomic<qint64> standardFolderid_{0};
  std::atomic<qint64> basicFolderid_{0};
  std::atomic<bool> selectable_{false}, group_{false}, root_{false}, localTag_{false}, fileSystemFolder_{false},
      disabled_{false}, hided_{false}, lockUpdate_{false};
  std::atomic<qint64> fetched_{0};
  std::atomic<qint64> uidValidity_{0};
  LockedValue<QDateTime> lastUpdate_;

  LockedValue<QString> uniqueIdx_, parentFolderId_, displayName_, syncState_;

  std::shared_ptr<SecureArray<Ptr>> subFoldersx_;
  LockedValue<std::weak_ptr<FolderModel>> parentFolder_, outlineFather_;
  std::atomic<qint64> position_{-1};
  std::atomic<qint64> indent_{0};

  std::atomic<qint64> count_{0};
  std::atomic<qint64> unreadCount_{0};
  std::atomic<quint64> onlineCount_{0};
  std::atomic<quint64> localCount_{0};
  LockedValue<QString> unreadName_, countName_, lessCleaned_;
  std::mutex countsMutex_;  // makes a count change and its text one step

  LockedValue<QColor> colorTheme_, colorCustom_;
  LockedValue<QImage> imagex_, accountSelected_, accountNotSelected_, alternateImageb_, alternateImagebs_, imagebs_;
  std::atomic<bool> imagesCached_{false};
  LockedValue<QImage> leftShowImage_, leftShowImageSel_, leftShowImageEmpty_, leftShowImageSelEmpty_;

  // Reached only on queueSynchMessages_.
  // Sorted by uid, one record per uid. A record finds its own place through its entry for this
  // folder; only a record whose entry changed behind the map's back is looked for by a scan.
  std::vector<std::pair<qint64, Record>> messagesUid_;
  // messagesUid_'s size after the last change on the strand, for readers that may not wait.
  std::atomic<quint64> countAtHand_{0};
  void countedLocked();
  std::shared_ptr<SecureDictionary<QString, Record>> messageMovingFrom_;
  std::mutex movingMutex_;  // a mark's lifting and the checks' count, one step
  int checksRunning_ = 0;
  QSet<QString> liftedDuringCheck_;
  std::shared_ptr<SerialQueue> queueSynchMessages_, queueProcessFolderMessages_, queueUpdateFolderMessages_,
      queueExchangeGetFolderMessages_;

  NotificationCenter::Token layoutToken_;
};

}  // namespace skylark
