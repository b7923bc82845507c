// What the message and folder records need of the account, the store, the outbox, the address
// store and the application controller: small interfaces that those subsystems implement, and one
// place where the running program (or a test) installs them.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "core/LogController.h"
#include "core/SecureDictionary.h"
#include "model/FolderServices.h"
#include "model/ThreadDictionary.h"

namespace skylark {

class LightModel;
class FolderModel;
class AttachmentModel;
class AddressModel;
class LightModelExtension;
class MCOIMAPMessage;
class EXItem;

using LightModelPtr = std::shared_ptr<LightModel>;
using FolderPtr = std::shared_ptr<FolderModel>;
using AttachmentPtr = std::shared_ptr<AttachmentModel>;
using AddressPtr = std::shared_ptr<AddressModel>;
using DetailPtr = std::shared_ptr<LightModelExtension>;

// Standard and virtual folder codes the records test for.
enum FolderCode : qint64 {
  kFolderNone = 0,
  kFolderInbox = 1,
  kFolderStarred = 2,
  kFolderImportant = 3,
  kFolderDrafts = 4,
  kFolderSentMail = 5,
  kFolderAllMail = 6,
  kFolderTrash = 7,
  kFolderSpam = 8,
  kFolderArchive = 9,
  kFolderNotes = 10,
  kFolderTodo = 11,
  kFolderMemo = 12,
  kFolderDone = 13,
  kFolderSkylark = 14,
  kFolderLocalDrafts = 51,
  kFolderSending = 52,
  kFolderToRead = 53,
  kFolderToday = 54,
  kFolderSearch = 55,
  kFolderVirtualAllMail = 56,
  kFolderLocalSent = 57,
  kFolderMute = 101,
};

// The three loads of a stored message's detail, by the store's keys. A field is nothing when the
// row lacks it.
struct PartialDetail {  // "senderAddr", "subject", "excerpt", "messageid", "repliedByRowid", "forwarded", "xPriority"
  std::optional<QByteArray> senderAddr;  // keyed archive of one AddressModel
  std::optional<QString> subject, excerpt, messageid;
  std::optional<qint64> repliedByRowid, forwarded, xPriority;
};
struct FullDetail {  // "tox", "ccx", "bccx", "replyTox", "inReplyTox", "referencex", "changekey", "meeting", "encrypted"
  std::optional<QList<AddressPtr>> tox, ccx, bccx, replyTox;
  std::optional<QStringList> inReplyTox, referencex;
  std::optional<QString> changekey;
  std::optional<QVariant> meeting;    // used only when it holds a map
  std::optional<QVariant> encrypted;  // used only when it holds a number
};
struct BodyDetail {  // "plainBody", "htmlBody"
  std::optional<QString> plainBody, htmlBody;
};

using ViewStateDictionary = SecureDictionary<qint64, bool>;

// An account as the message records see it: the folder side's account (FolderServices.h) plus its
// in-memory index and the store calls on one message. The account object implements it.
class ModelAccount : public FolderAccount, public LogAccount {
 public:
  bool isAll() const override = 0;
  virtual QString description() const { return mail(); }
  virtual bool downloadAttachments() const = 0;

  bool isGmail() const { return !isAll() && keyProvider() == 0; }
  bool isImap() const { return !isAll() && keyProvider() >= 0 && keyProvider() <= 10; }
  bool isPop() const { return !isAll() && keyProvider() >= 100 && keyProvider() <= 199; }
  bool isLocalAccount() const { return !isAll() && keyProvider() >= 300; }

  FolderPtr TrashFolder() { return GetStandardFolder(kFolderTrash); }
  FolderPtr SpamFolder() { return GetStandardFolder(kFolderSpam); }
  FolderPtr StarredFolder() { return GetStandardFolder(kFolderStarred); }
  // The folder of that row id; nothing when there is none or it is disabled.
  virtual FolderPtr isFolderPresentId(qint64 folderRowid) = 0;

  // In-memory index.
  virtual LightModelPtr LightMessageForRowId(qint64 rowid) = 0;
  virtual QList<LightModelPtr> LightMessagesByThreadId(qint64 threadid) = 0;
  // The thread's members, newest first, through the account's thread map: its list or lone
  // member, else the index's records, kept in the map only when no join or leave came meanwhile.
  virtual QList<LightModelPtr> ThreadMembersOf(qint64 threadid) = 0;
  // Thread id -> the thread's records, newest first; filled on demand by the records.
  virtual ThreadDictionary& threadDict() = 0;
  // Row id -> expanded / shown-in-full, for records without a detail; memory only.
  virtual ViewStateDictionary& expandDict() = 0;
  virtual ViewStateDictionary& showHideDict() = 0;

  // Store loads of one message's detail.
  virtual std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm) = 0;
  // The details only when they are already in memory; never read the store. An account without a
  // store holds them in memory anyway.
  virtual std::optional<PartialDetail> LoadedPartialMessageForRowid(const LightModel& lm) { return ExtendPartialMessageForRowid(lm); }
  virtual std::optional<FullDetail> LoadedFullMessageForRowid(const LightModel& lm) { return ExtendFullMessageForRowid(lm); }
  virtual std::optional<QList<AttachmentPtr>> LoadedAttachmentsMessageForRowid(const LightModel& lm) {
    return ExtendAttachmentsMessageForRowid(lm);
  }
  virtual FullDetail ExtendFullMessageForRowid(const LightModel& lm) = 0;  // empty when the row is missing
  virtual std::optional<BodyDetail> ExtendBodiesForRowid(const LightModel& lm) = 0;
  virtual std::optional<QList<AttachmentPtr>> ExtendAttachmentsMessageForRowid(const LightModel& lm) = 0;
  virtual std::optional<QString> ExtendRfcForRowid(qint64 rowid) = 0;
  // The message as the account's MIME builder makes it (local accounts, drafts).
  virtual std::optional<QByteArray> DataBasicForLm(const LightModelPtr& lm) = 0;
  // The stored file of a POP or local message; nothing when there is none.
  virtual std::optional<QByteArray> GetRfcLm(const LightModel& lm) = 0;
};
using AccountPtr = std::shared_ptr<ModelAccount>;

// The preferences the message records read at the moment of use.
class ModelPreferences {
 public:
  virtual ~ModelPreferences() = default;
  // By default the preference store of Logic::sharedLogic(), or the store's defaults while there
  // is none. (Threading preferences come from FolderServices.)
  virtual bool PrefUseSenderdate() const;
  virtual bool PrefUseRenderModeHTML() const;
  virtual bool PrefUseInvertedAddresses() const;
  // Read by the display HTML and the reply quoting.
  virtual bool PrefUseExpandedQuote() const;
  virtual bool PrefUseExtendedRecipients() const;
  virtual bool PrefUseSignatureDown() const;
};

// The outbox store of locally composed messages (table Local).
class OutboxStore {
 public:
  virtual ~OutboxStore() = default;
  // Inserts the record's row (infox from DataLocal); true and the record's rowid set on success.
  virtual bool AddLocal(const LightModelPtr& lm) = 0;
  virtual bool UpdateLocal(const LightModelPtr& lm) = 0;
  // The record's row as column name -> value; nothing unless exactly one row matches.
  virtual std::optional<QVariantMap> ExtendLocal(const LightModel& lm) = 0;
  virtual bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) = 0;
};

// The address store, the system contacts and the avatar source.
class ModelContacts {
 public:
  virtual ~ModelContacts() = default;
  virtual AddressPtr AddressForMailDb(const QString& mail) = 0;
  virtual void AddContacts(const QList<AddressPtr>& addresses, const QString& accountMail) = 0;
  // The avatar for an address (the default avatar when none is known).
  virtual QImage GetIconForMail(const QString& mail) = 0;
  // The avatar of a message already in the avatar cache, for a list theme; nothing when none.
  virtual std::optional<QImage> GetIconForMessageCached(const LightModelPtr& lm, qint64 theme) = 0;
};

// Builds a message's detail from its sources (the message detail subsystem implements it).
class DetailBuilder {
 public:
  virtual ~DetailBuilder() = default;
  // RFC 822 data, parsed; nothing when it cannot be parsed. Fills senderDate, senderMailInt and
  // attachmentCount of the record as it builds.
  virtual DetailPtr initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm,
                                        bool eml) = 0;
  virtual DetailPtr initWithMCOImapMessage(const MCOIMAPMessage& message, const FolderPtr& folder,
                                           const LightModelPtr& lm) = 0;
  virtual DetailPtr initWitExMessage(const EXItem& item, const LightModelPtr& lm) = 0;
  // Rebuilds the record's detail from new data, keeping its view states; false leaves it unchanged.
  virtual bool Extend(const QByteArray& data, const LightModelPtr& lm, qint64 cryptoSign,
                      const QStringList& mimetoRemove) = 0;
  // The display and base HTML of a message from its parts (html nothing: from the plain body),
  // and of an attached detail's own bodies.
  virtual QString Contentx(const std::optional<QString>& html, const QString& plain,
                           const QList<AttachmentPtr>& attachments, bool expand, const QList<AddressPtr>& replyTo,
                           const QStringList& reference) = 0;
  virtual QString ContentBase(const std::optional<QString>& html, const QString& plain) = 0;
  virtual QString Contentx(const LightModelExtension& detail) = 0;
  virtual QString ContentBase(const LightModelExtension& detail) = 0;
};

// The application controller as the records see it: the selection, the registry, the commands
// that open panels and windows, and the pasteboard.
class ModelApplication {
 public:
  virtual ~ModelApplication() = default;
  // The folder selected in the main window; nothing when none.
  virtual FolderPtr selectedFolderx() = 0;
  virtual LightModelPtr MessageForRowIdAccId(qint64 rowid, qint64 accId) = 0;
  virtual AccountPtr GetModelForIdAll(qint64 accId) = 0;
  // The account (or sending identity's account) whose address matches, ignoring case.
  virtual AccountPtr GetModelForMailWithAliases(const QString& mail) = 0;

  virtual void OpenAttachment(const AttachmentPtr& attachment) = 0;
  virtual void DownloadAttachment(const AttachmentPtr& attachment) = 0;
  virtual void SaveAttachment(const AttachmentPtr& attachment) = 0;
  virtual void SaveAllAttachmentMessage(const LightModelPtr& lm) = 0;
  virtual void ShowInFinder(const QString& path) = 0;
  virtual void QuickLook(const QString& path) = 0;
  // Asks the user whether to open a file that the desktop would run; true to go on.
  virtual bool ConfirmOpenExecutable(const AttachmentPtr& attachment) = 0;
  virtual void NewWindowMessageForAddress(const AddressPtr& address) = 0;
  virtual void CopyToPasteboard(const QString& text) = 0;
  // To Do, Memo and Done colours of the colour table.
  virtual QColor postHigh() = 0;
  virtual QColor postMedium() = 0;
  virtual QColor postLow() = 0;
};

// Where the records find their neighbours. The application controller installs the real ones at
// start; tests install fakes. Any of them may be missing: the records then answer as for "none".
struct ModelServices {
  std::shared_ptr<ModelApplication> application;
  std::shared_ptr<ModelPreferences> preferences;
  std::shared_ptr<OutboxStore> outbox;
  std::shared_ptr<ModelContacts> contacts;
  std::shared_ptr<DetailBuilder> details;

  static ModelServices get();  // a copy, taken under a lock
  static std::shared_ptr<ModelContacts> contactsService();  // the one port, for hot paths
  // The installed preferences, else the application context's.
  static std::shared_ptr<ModelPreferences> prefs();
  static void install(const InstallKey& key, ModelServices services);
};

}  // namespace skylark
