// Pairs of a POP store into a POP account's store, a batch at a time.
#include "backends/pop_local/PopPairIntake.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopLedger.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"

namespace skylark {

PopPairIntake::PopPairIntake(std::shared_ptr<PopAccount> account, Source source)
    : account_(std::move(account)), source_(source) {
  // The ledger's table, for the rows the intake writes of staged messages.
  const AccountStorePtr store = account_ ? account_->store() : nullptr;
  if (const DbQuillPtr data = store ? store->dbData() : nullptr)
    data->inDatabase([](DbConnection* db) {
      if (db) (void)PopLedger::ensure(*db);  // a failure shows as the intake's log line
    });
}

PopPairIntake::Read PopPairIntake::add(const QString& eml, bool skipKnown) {
  const MessageStorePtr messages = account_ ? account_->messages() : nullptr;
  const auto files = account_ ? account_->files() : nullptr;
  if (!messages || !files) return Read::Unreadable;
  const QFileInfo info(eml);
  const PopMessageFiles::Meta meta =
      PopMessageFiles::readMeta(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".plist"));
  // Known only when the whole message is back (its rows loaded, not just its id recorded).
  const auto known = [&](const QString& id) {
    const qint64 rowid = id.isEmpty() ? -1 : messages->intake().GetRowIdForMessageId(id);
    if (rowid <= 0 || !account_->LightMessageForRowId(rowid)) return false;
    if (!meta.uid.isEmpty()) serverIds_.append({meta.uid, rowid});
    return true;
  };
  if (skipKnown && known(meta.uid)) return Read::Known;
  if (!info.isFile() || info.size() <= 0 || info.size() > kMaxSourceBytes) return Read::Unreadable;
  QFile file(eml);
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(kMaxSourceBytes) : QByteArray();
  if (bytes.isEmpty()) return Read::Unreadable;
  LightModelPtr record = LightModel::initWitCore2Message(bytes, meta.uid, account_);
  if (!record) return Read::Unreadable;
  const DetailPtr d = record->_realExt();
  const QString id = d ? d->messageId.get() : QString();
  if (skipKnown && meta.uid.isEmpty() && known(id)) return Read::Known;
  if (d) {
    d->flags = meta.flags;
    d->tempUid = 0;  // a new row id as its uid, as every message of a file-system folder
  }
  Item it{record, meta.folders.isEmpty() ? QStringList{QStringLiteral("Inbox")} : meta.folders, eml, {}, meta.uid == id ? id : QString()};
  it.folders.removeDuplicates();
  if (!meta.uid.isEmpty() && meta.uid == id) {
    const QString staged = files->stagedPath(id);
    (void)QFile::remove(staged);  // a stage left by an earlier try
    QDir().mkpath(files->stagingFolder());
    const bool linked = source_ == Source::Link &&
                        ::link(QFile::encodeName(eml).constData(), QFile::encodeName(staged).constData()) == 0;
    if (linked || files->Stage(id, bytes).ok()) it.staged = id;
  }
  batch_ << it;
  return Read::Queued;
}

QStringList PopPairIntake::flush() {
  QStringList failed;
  if (batch_.isEmpty()) return failed;
  const MessageStorePtr messages = account_->messages();
  const auto files = account_->files();
  QStringList names;
  for (const Item& it : batch_)
    for (const QString& n : it.folders)
      if (!names.contains(n)) names << n;
  QSet<LightModel*> stored;
  for (const QString& name : names) {
    FolderPtr folder = account_->isFolderPresentName(name);
    if (!folder) folder = account_->CreateFolder(name, nullptr);
    if (!folder || !messages) continue;  // the pair's other folders still take it
    QList<LightModelPtr> records;
    for (const Item& it : batch_)
      if (it.folders.contains(name)) records << it.record;
    const MessageIntake::Result r = messages->intake().AddMessagesDb(records, folder, false);
    for (const LightModelPtr& m : r.inserted) stored.insert(m.get());
    for (const LightModelPtr& m : r.updated) stored.insert(m.get());
    folder->UpdateUnread();
  }
  for (Item& it : batch_) {
    if (!it.staged.isEmpty() && files) files->dropStaged(it.staged);  // placed by the intake when it was new
    if (!files || !stored.contains(it.record.get()) || it.record->rowid() <= 0 || !files->hasFile(it.record->rowid())) {
      failed << it.eml;
      continue;
    }
    it.record->UnloadRealExt();
    ++stored_;
    if (!it.uid.isEmpty()) serverIds_.append({it.uid, it.record->rowid()});
  }
  batch_.clear();
  return failed;
}

}  // namespace skylark

namespace skylark {

Error PopPairIntake::recordLedger() {
  const AccountStorePtr store = account_ ? account_->store() : nullptr;
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  if (!account_ || serverIds_.isEmpty()) return {};
  Error error = data ? Error() : Error(kSkylarkErrorDomain, 1, QStringLiteral("The account's store is not open"));
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  if (data)
    data->inDatabase([&](DbConnection* db) {
      if (!db || !PopLedger::ensure(*db)) {
        error = db ? db->lastError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("Data.db is closed"));
        return;
      }
      error = db->transaction([&]() -> Error {
        for (const auto& [uidl, rowid] : serverIds_)
          if (!PopLedger::recordStored(*db, uidl, rowid, now)) return db->lastError();
        return {};
      });
    });
  // Every message here is stored: without its ledger row a pass would fetch it again, so the rows
  // wait in the account and are written before its next download.
  if (!error.ok())
    for (const auto& [uidl, rowid] : serverIds_) account_->keepUnrecorded(uidl, rowid);
  serverIds_.clear();
  return error;
}

}  // namespace skylark
