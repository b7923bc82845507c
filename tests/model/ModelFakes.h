// Test stand-ins for the neighbours of the message records: an account with a folder set and an
// in-memory index, the application controller, the outbox and the address store.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QMutex>
#include <algorithm>

#include <atomic>
#include <map>

#include "model/FolderModel.h"
#include "model/FolderServices.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelServices.h"

namespace skylark::testing {

// An account kept in memory. Folders live in a map, messages in the public index list, and the
// stored details are fields that a test fills before the code under test asks for them. It must be
// owned by a shared_ptr, because addFolder hands the account to its folders through
// shared_from_this, which throws std::bad_weak_ptr otherwise.
class FakeAccount : public ModelAccount, public std::enable_shared_from_this<FakeAccount> {
 public:
  explicit FakeAccount(qint64 rowid = 1, QString mail = QStringLiteral("me@example.com"), qint64 provider = 10)
      : rowid_(rowid), mail_(std::move(mail)), provider_(provider) {}

  // A folder of this account with a row id, a name and a code.
  FolderPtr addFolder(qint64 folderRowid, const QString& name, qint64 code = 0) {
    // The folder is built from a row of columns through initFolder rather than by setters. It is
    // marked selectable in each case.
    QVariantMap row{{QStringLiteral("idx"), folderRowid}, {QStringLiteral("name"), name},
                    {QStringLiteral("standardFolderid"), code}, {QStringLiteral("selectable"), 1}};
    FolderPtr f = FolderModel::initFolder(row, shared_from_this());
    // Adding a second folder with the same row id replaces the first in the map.
    folders_[folderRowid] = f;
    return f;
  }

  qint64 rowid() const override { return rowid_; }
  QString mail() const override { return mail_; }
  bool isAll() const override { return all_; }
  // True for providers 200 to 299, both ends included, unless the account is flagged as all. The
  // default provider 10 gives false.
  bool isExchange() const override { return !all_ && provider_ >= 200 && provider_ <= 299; }
  qint64 keyProvider() const override { return provider_; }
  QString imapRootVar() const override { return {}; }
  QString pathDelimiter() const override { return QStringLiteral("/"); }
  bool autoMapping() const override { return false; }
  qint64 colorTheme() const override { return 9; }
  QColor colorCustomForCustomTheme() const override { return {}; }
  QImage profileIcon() const override { return {}; }
  // Goes through the folders by rising row id and returns the first enabled one with this code, so
  // of folders 12 and 51 with the same code it is 12 that is found. The counter also rises when
  // nothing matches.
  FolderPtr GetStandardFolder(qint64 code) override {
    ++standardLookups;
    for (const auto& [id, f] : folders_) {
      if (f->standardFolderid() == code && !f->disabled()) return f;
    }
    return nullptr;
  }
  FolderPtr isFolderPresentUniqueId(const QString&) override { return nullptr; }
  bool UpdateFolderDb(const FolderPtr&) override { return true; }
  // Nothing is kept of the record; the call is counted and reported as a success.
  bool UpdateMessageForFolderUid(const LightModelPtr&) override {
    ++storedMaps;
    return true;
  }
  // Three records raise storedBatches by 1 and storedMaps by 3, which lets a test tell one batch
  // from three single calls.
  bool UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) override {
    ++storedBatches;
    storedMaps += int(records.size());
    return true;
  }
  void UpdateOnlineCount(qint64) override {}
  void UpdateLocalCount(qint64) override {}

  bool downloadAttachments() const override { return downloadAttachments_; }
  // A disabled folder stays in the map but is answered as absent, the same as an unknown id.
  FolderPtr isFolderPresentId(qint64 id) override {
    auto it = folders_.find(id);
    if (it == folders_.end() || it->second->disabled()) return nullptr;
    return it->second;
  }
  LightModelPtr LightMessageForRowId(qint64 rowid) override {
    for (const auto& m : index) {
      if (m->rowid() == rowid) return m;
    }
    return nullptr;
  }
  QList<LightModelPtr> LightMessagesByThreadId(qint64 threadid) override {
    QList<LightModelPtr> out;
    for (const auto& m : index) {
      if (m->threadid() == threadid) out << m;
    }
    return out;
  }
  // A cached list is returned as it stands, without a look at the index. Otherwise the members are
  // sorted newest first, and the stable sort keeps index order for equal dates. The result is not
  // put into the cache; a test that wants a cached thread fills threadDict itself.
  QList<LightModelPtr> ThreadMembersOf(qint64 threadid) override {
    if (auto cached = threads_.objectForKey(threadid)) return *cached;
    QList<LightModelPtr> found = LightMessagesByThreadId(threadid);
    std::stable_sort(found.begin(), found.end(), [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
    return found;
  }
  ThreadDictionary& threadDict() override { return threads_; }
  ViewStateDictionary& expandDict() override { return expand_; }
  ViewStateDictionary& showHideDict() override { return showHide_; }
  // Returns the same prepared value whichever record is asked for; the counter shows whether the
  // model went to the store at all.
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel&) override {
    ++storeLoads;
    return partial;
  }
  // The full details are not optional: a test that sets nothing hands out a default-constructed
  // FullDetail, not an absent one.
  FullDetail ExtendFullMessageForRowid(const LightModel&) override {
    ++storeLoads;
    return full;
  }
  std::optional<BodyDetail> ExtendBodiesForRowid(const LightModel&) override {
    ++storeLoads;
    return body;
  }
  std::optional<QList<AttachmentPtr>> ExtendAttachmentsMessageForRowid(const LightModel&) override {
    ++storeLoads;
    return storedAttachments;
  }
  // This and the next two calls do not raise storeLoads, which counts the four detail loads above.
  std::optional<QString> ExtendRfcForRowid(qint64) override { return storedRfc; }
  std::optional<QByteArray> DataBasicForLm(const LightModelPtr&) override { return builtRfc; }
  std::optional<QByteArray> GetRfcLm(const LightModel&) override { return popFile; }

  // The counters are atomic, so calls from several threads are counted without loss.
  std::atomic<int> storedMaps{0};
  std::atomic<int> standardLookups{0};  // GetStandardFolder calls
  std::atomic<int> storedBatches{0};  // calls that stored several maps at once
  std::atomic<int> storeLoads{0};
  // Messages the lookups by row id and thread id walk through in list order. A record missing here
  // cannot be found through the account, even if it was created with it.
  QList<LightModelPtr> index;
  // The optional fields from here on mean "nothing stored" while they are unset.
  std::optional<PartialDetail> partial;
  FullDetail full;
  std::optional<BodyDetail> body;
  std::optional<QList<AttachmentPtr>> storedAttachments;
  std::optional<QString> storedRfc;
  std::optional<QByteArray> builtRfc, popFile;
  bool all_ = false;
  bool downloadAttachments_ = false;

 private:
  qint64 rowid_;
  QString mail_;
  qint64 provider_;
  std::map<qint64, FolderPtr> folders_;
  ThreadDictionary threads_;
  ViewStateDictionary expand_, showHide_;
};

// The selection and the registry, for both halves of the model.
class FakeApplication : public ModelApplication, public FolderServices {
 public:
  FolderPtr selected;
  QList<std::shared_ptr<FakeAccount>> accounts;
  QStringList pasteboard;
  int opened = 0, confirmations = 0, downloads = 0;
  QStringList previewed;  // the paths Quick Look was asked to show
  // The question before opening an executable is declined unless a test sets this.
  bool confirmAnswer = false;
  bool threads = true, threadsInSentDraft = true;

  FolderPtr selectedFolderx() override { return selected; }
  // Finds the account first and then the row in that account's index, so an unknown account gives
  // null even if another account has the row.
  LightModelPtr MessageForRowIdAccId(qint64 rowid, qint64 accId) override {
    auto a = GetModelForIdAll(accId);
    return a ? a->LightMessageForRowId(rowid) : nullptr;
  }
  std::shared_ptr<FolderModel> FolderForRowIdAccId(qint64 rowid, qint64 accId) override {
    auto a = GetModelForIdAll(accId);
    return a ? a->isFolderPresentId(rowid) : nullptr;
  }
  AccountPtr GetModelForIdAll(qint64 accId) override {
    for (const auto& a : accounts) {
      if (a->rowid() == accId) return a;
    }
    return nullptr;
  }
  // Compares each account's own address without regard to case; this fake holds no aliases.
  AccountPtr GetModelForMailWithAliases(const QString& mail) override {
    for (const auto& a : accounts) {
      if (a->mail().compare(mail, Qt::CaseInsensitive) == 0) return a;
    }
    return nullptr;
  }
  // A selected folder with a nonzero code is translated into the given account's folder with the
  // same code, or null without an account. A folder with code 0 is returned unchanged, whichever
  // account it belongs to. The translation goes through GetStandardFolder and so raises that
  // account's standardLookups.
  std::shared_ptr<FolderModel> GetRealSelectedFolderForAccount(const std::shared_ptr<FolderAccount>& account) override {
    if (!selected) return nullptr;
    if (selected->standardFolderid() != 0) return account ? account->GetStandardFolder(selected->standardFolderid()) : nullptr;
    return selected;
  }
  bool PrefUseThreads() override { return threads; }
  bool PrefUseThreadsInSentDraft() override { return threadsInSentDraft; }

  void OpenAttachment(const AttachmentPtr&) override { ++opened; }
  void DownloadAttachment(const AttachmentPtr&) override { ++downloads; }
  void SaveAttachment(const AttachmentPtr&) override {}
  void SaveAllAttachmentMessage(const LightModelPtr&) override {}
  void ShowInFinder(const QString&) override {}
  void QuickLook(const QString& path) override { previewed << path; }
  bool ConfirmOpenExecutable(const AttachmentPtr&) override {
    ++confirmations;
    return confirmAnswer;
  }
  void NewWindowMessageForAddress(const AddressPtr&) override {}
  void CopyToPasteboard(const QString& text) override { pasteboard << text; }
  QColor postHigh() override { return Qt::red; }
  QColor postMedium() override { return Qt::yellow; }
  QColor postLow() override { return Qt::green; }
};

// An outbox in memory that keeps each local record as a map of columns, the form
// LightModel::initLocal reads. A row is a snapshot: changes to the record reach it when
// UpdateLocal is called, not before.
class FakeOutbox : public OutboxStore {
 public:
  bool failInsert = false;
  qint64 nextRowid = 100;
  std::map<qint64, QVariantMap> rows;
  QList<qint64> sendingSet;

  QVariantMap rowFor(const LightModelPtr& lm) {
    // The date is written in seconds with a fraction, so 1700000000750 milliseconds become
    // 1700000000.75. A record without an account gets accRowId 0.
    QVariantMap row{{QStringLiteral("idx"), lm->rowid()},
                    {QStringLiteral("flagx"), lm->localflags()},
                    {QStringLiteral("threadid"), lm->threadid()},
                    {QStringLiteral("senderDate"), double(lm->senderDate().toMSecsSinceEpoch()) / 1000.0},
                    {QStringLiteral("accRowId"), lm->acc() ? lm->acc()->rowid() : 0},
                    {QStringLiteral("uidfolderid"), ArchiveFolderUids(lm->FolderUids())},
                    {QStringLiteral("attachmentscount"), lm->attachmentCount()},
                    {QStringLiteral("infox"), lm->DataLocal()}};
    // These columns come from the extended details and are left out when the record has none;
    // signId is also left out while it is unset.
    if (auto d = lm->_realExt()) {
      row.insert(QStringLiteral("sendingStatus"), d->sendingStatus.load());
      if (auto s = d->signId.get()) row.insert(QStringLiteral("signId"), *s);
    }
    return row;
  }
  bool AddLocal(const LightModelPtr& lm) override {
    // Refused before a row id is handed out, so the record stays as it was and the next insert
    // gets the same number.
    if (failInsert) return false;
    // The id must be set before rowFor runs, because rowFor writes it into the idx column. The
    // first record gets 100, the next 101.
    lm->setRowid(nextRowid++);
    rows[lm->rowid()] = rowFor(lm);
    return true;
  }
  // Overwrites an existing row and never inserts one; an unknown row id gives false.
  bool UpdateLocal(const LightModelPtr& lm) override {
    if (!rows.count(lm->rowid())) return false;
    rows[lm->rowid()] = rowFor(lm);
    return true;
  }
  std::optional<QVariantMap> ExtendLocal(const LightModel& lm) override {
    auto it = rows.find(lm.rowid());
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
  // Notes each row id and sets the status on the live record. The stored row is not rewritten, so
  // it keeps the former status until UpdateLocal.
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override {
    for (const auto& lm : list) {
      sendingSet << lm->rowid();
      if (auto d = lm->_realExt()) d->sendingStatus = sending;
    }
    return true;
  }
};

// Installs the fakes for one test and removes them afterwards.
struct ScopedModelServices {
  std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
  std::shared_ptr<FakeOutbox> outbox = std::make_shared<FakeOutbox>();
  ScopedModelServices() {
    // Services not set here stay at their defaults; a test that needs contacts or preferences has
    // to install them itself.
    ModelServices s;
    s.application = app;
    s.outbox = outbox;
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
    // The same object is given to both registries, so messages and folders see one selection and
    // one list of accounts.
    FolderServices::setShared(skylark::testing::installKeyForTesting(), app);
  }
  // The registries are global, so they are emptied here to keep the fakes from reaching the next
  // test. Two of these objects must not overlap: the first to be destroyed would clear the
  // services of the other.
  ~ScopedModelServices() {
    ModelServices::install(skylark::testing::installKeyForTesting(), {});
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
  }
};

}  // namespace skylark::testing
