// The POP rebuild: journal, set-aside folder, the store made anew, the pairs added again in
// batches, the unreadable ones kept, and the resumption of a rebuild a kill cut short.
#include "backends/pop_local/PopRebuild.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "accounts/AccountServices.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopLedger.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "backends/pop_local/PopPairIntake.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ReplaceFile.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"
#include "store/MessageIndex.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

const QString kStoreAside = QStringLiteral(".store");  // the old databases, inside the set-aside folder
const QString kPhaseMove = QStringLiteral("move"), kPhaseReadd = QStringLiteral("readd");
// Every pair is back: what is left of the set-aside folder only goes.
const QString kPhaseRemove = QStringLiteral("remove");

std::mutex gHookMutex;
std::function<void(qint64)> gBeforePair;

Error rebuildError(const QString& text) { return Error(kSkylarkErrorDomain, 10010, text); }

qint64 numberOf(const QString& name) {
  bool ok = false;
  const qint64 n = QFileInfo(name).completeBaseName().toLongLong(&ok);
  return ok ? n : -1;
}

// Entries of a folder, names beginning with "." left out, numbers first in their order.
QFileInfoList listed(const QString& folder, QDir::Filters filters) {
  QFileInfoList entries = QDir(folder).entryInfoList(filters | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  entries.removeIf([](const QFileInfo& i) { return i.fileName().startsWith(QLatin1Char('.')); });
  std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const qint64 x = numberOf(a.fileName()), y = numberOf(b.fileName());
    if ((x < 0) != (y < 0)) return x >= 0;
    return x != y ? x < y : false;
  });
  return entries;
}

bool isStoreFile(const QString& name) {
  for (const QString& set : {StoreSchema::kMessage, StoreSchema::kBody, StoreSchema::kSearch})
    if (name == set || name.startsWith(set + QLatin1Char('_'))) return true;
  return name.startsWith(StoreSchema::kData + QStringLiteral(".db"));
}

}  // namespace

struct PopRebuild::Journal {
  QString aside;     // the set-aside folder's name in the account folder
  QString phase;     // "move": the store is still to be made anew; "readd": pairs are added again
  QString skipped;   // the dated folder of unreadable pairs, once one was needed
  QVariantList ledger;  // the ledger's rows as they stood
};

QString PopRebuildReport::lastLine() const {
  if (error) return error.description;
  QString line = QStringLiteral("%1/%2 messages rebuilt.").arg(readded + already).arg(total);
  if (skipped > 0)
    line += QStringLiteral(" %1 could not be read and %2 kept in %3.")
                .arg(skipped)
                .arg(skipped == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                .arg(skippedFolder);
  return line;
}

PopRebuild::PopRebuild(std::shared_ptr<PopAccount> account, std::shared_ptr<PopRebuildProgress> progress)
    : account_(std::move(account)), progress_(progress ? std::move(progress) : std::make_shared<PopRebuildProgress>()) {
  if (account_) path_ = account_->accountPath();
}

bool PopRebuild::journalStands(const QString& accountPath) {
  return !accountPath.isEmpty() && QFileInfo(SafeChildPath(accountPath, kJournal)).isFile();
}

QString PopRebuild::freeName(const QString& folder, const QString& base) {
  if (!QFileInfo::exists(SafeChildPath(folder, base))) return base;
  for (qint64 n = 1;; ++n) {
    const QString name = base + QStringLiteral("_%1").arg(n);
    if (!QFileInfo::exists(SafeChildPath(folder, name))) return name;
  }
}

QStringList PopRebuild::pairsOf(const QString& root) {
  QStringList out;
  for (const QFileInfo& bucket : listed(root, QDir::Dirs))
    for (const QFileInfo& f : listed(bucket.absoluteFilePath(), QDir::Files))
      if (f.suffix() == QStringLiteral("eml")) out << f.absoluteFilePath();
  return out;
}

void PopRebuild::setBeforePairForTesting(std::function<void(qint64)> hook) {
  std::lock_guard l(gHookMutex);
  gBeforePair = std::move(hook);
}

bool PopRebuild::writeJournal(const Journal& j) const {
  QJsonObject o;
  o.insert(QStringLiteral("aside"), j.aside);
  o.insert(QStringLiteral("phase"), j.phase);
  o.insert(QStringLiteral("skipped"), j.skipped);
  o.insert(QStringLiteral("ledger"), QJsonArray::fromVariantList(j.ledger));
  const QString path = SafeChildPath(path_, kJournal);
  if (!replaceFileWith(path, QJsonDocument(o).toJson(QJsonDocument::Compact))) return false;
  // The journal must be on the disk before the move it announces.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fdatasync(fd);
    ::close(fd);
  }
  return true;
}

QVariantList PopRebuild::ledgerRows() {
  QVariantList out;
  const AccountStorePtr s = account_->store();
  const DbQuillPtr data = s ? s->dbData() : nullptr;
  if (!data) return out;
  // A damaged Data.db gives what it can; the pairs' own ids make the rest again.
  data->inDatabase([&](DbConnection* db) {
    if (!db || !PopLedger::ensure(*db)) return;
    for (const PopLedgerRow& r : PopLedger::load(*db))
      out << QVariant(QVariantList{r.uidl, r.rowid, r.firstSeen, r.state, r.failures, r.lastTry, r.goneSince});
  });
  return out;
}

Error PopRebuild::restoreLedger(const QVariantList& rows) {
  const AccountStorePtr s = account_->store();
  const DbQuillPtr data = s ? s->dbData() : nullptr;
  if (!data) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account's store is not open"));
  Error error;
  data->inDatabase([&](DbConnection* db) {
    if (!db || !PopLedger::ensure(*db)) {
      error = db ? db->lastError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("Data.db is closed"));
      return;
    }
    error = db->transaction([&]() -> Error {
      for (const QVariant& v : rows) {
        const QVariantList r = v.toList();
        if (r.size() != 7 || r[0].toString().isEmpty()) continue;
        // A stored message gets its new row id when its pair is added again; until then it has
        // none, so nothing staged is ever placed under a row id of the old store.
        const int state = r[3].toInt();
        const qint64 rowid = state == PopLedgerRow::Stored ? 0 : r[1].toLongLong();
        if (!db->executeUpdate(QStringLiteral("insert or ignore into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry, "
                                              "goneSince) values (?, ?, ?, ?, ?, ?, ?)"),
                               {r[0], rowid, r[2], state, r[4], r[5], r[6]}))
          return db->lastError();
      }
      return {};
    });
  });
  return error;
}

Error PopRebuild::clearStore(const Journal& j) {
  PopAccount& a = *account_;
  const QString aside = SafeChildPath(path_, j.aside);
  const QString oldStore = SafeChildPath(aside, kStoreAside);
  reportError(a.CloseDb(), QStringLiteral("closing the store of a POP account for its rebuild"));
  for (const FolderPtr& f : a.AllFolders()) f->CleanMessages();
  if (a.queueManageMessages()) a.queueManageMessages()->sync([&a] { a.clearFolderMaps(); });
  else a.clearFolderMaps();
  a.CleanCaches();
  if (const AccountStorePtr s = a.store()) s->index().CleanLightMessages();
  // The old databases go with the set-aside folder (removed with it at the end): a rebuild that
  // found them damaged keeps them for a look until then.
  QDir().mkpath(oldStore);
  for (const QFileInfo& f : QDir(path_).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (!isStoreFile(f.fileName())) continue;
    const QString to = SafeChildPath(oldStore, f.fileName());
    // A resumed clearing replaces what an earlier one moved.
    if (QFileInfo(to).isDir()) (void)QDir(to).removeRecursively();
    else (void)QFile::remove(to);
    if (!QFile::rename(f.absoluteFilePath(), to))
      return rebuildError(QStringLiteral("The store file %1 could not be moved aside").arg(f.fileName()));
  }
  // The attachments of the old store: made again as each message comes back.
  const QString attachments = a.attachDir();
  if (!attachments.isEmpty() && PathLiesUnder(attachments, path_)) {
    if (!QDir(attachments).removeRecursively())
      SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild Cannot move attachDir %2").arg(a.mail(), attachments));
    QDir().mkpath(attachments);
  }
  if (Error e = a.OpenStore()) return e;
  if (const AccountStorePtr s = a.store()) (void)s->PostLoad(true);  // an empty store: nothing to report
  a.UpdateAccFolders();
  // Refused, the ledger gets back only the rows of the pairs added again (their own ids): the rest
  // it held (failures, tombstones) is lost, and said here.
  reportError(restoreLedger(j.ledger), QStringLiteral("restoring the POP ledger after the rebuild's clearing"));
  return {};
}

bool PopRebuild::keepSkipped(Journal& j, const QString& eml) {
  if (j.skipped.isEmpty()) {
    j.skipped = freeName(path_, kSkipped + QDate::currentDate().toString(Qt::ISODate));
    if (!QDir().mkpath(SafeChildPath(path_, j.skipped)) || !writeJournal(j)) return false;
  }
  const QFileInfo info(eml);
  const QString bucket = SafeChildPath(SafeChildPath(path_, j.skipped), info.dir().dirName());
  QDir().mkpath(bucket);
  bool kept = QFile::rename(eml, SafeChildPath(bucket, info.fileName()));
  const QString plist = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".plist");
  if (QFileInfo::exists(plist)) kept = QFile::rename(plist, SafeChildPath(bucket, QFileInfo(plist).fileName())) && kept;
  return kept;
}

void PopRebuild::notice(bool force) {
  static QElapsedTimer clock;
  static std::once_flag started;
  std::call_once(started, [] { clock.start(); });
  const qint64 now = clock.elapsed();
  if (!force && now - lastNoticeMs_ < kNoticeEveryMs) return;
  lastNoticeMs_ = now;
  const qint64 total = std::max<qint64>(1, progress_->total.load());
  NotificationCenter::defaultCenter().post(
      Notification(kNotice, std::make_shared<QVariantList>(QVariantList{progress_->count.load(), total})));
}

PopRebuildReport PopRebuild::run() {
  PopRebuildReport out;
  out.ran = true;
  const auto files = account_ ? account_->files() : nullptr;
  if (!account_ || path_.isEmpty() || !files) {
    out.error = rebuildError(QStringLiteral("The account has no message files to rebuild from"));
    return out;
  }
  const QString journalPath = SafeChildPath(path_, kJournal);
  const QString rfc = files->root();
  Journal j;
  if (QFileInfo(journalPath).isFile()) {
    QFile f(journalPath);
    const QJsonObject o = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.read(64 << 20)).object() : QJsonObject();
    j.aside = SafePathComponent(o.value(QStringLiteral("aside")).toString());
    j.phase = o.value(QStringLiteral("phase")).toString();
    j.skipped = SafePathComponent(o.value(QStringLiteral("skipped")).toString());
    j.ledger = o.value(QStringLiteral("ledger")).toArray().toVariantList();
    out.resumed = true;
    if (!j.aside.startsWith(kAside) || (j.phase != kPhaseMove && j.phase != kPhaseReadd && j.phase != kPhaseRemove)) {
      // Not a journal this program wrote: nothing is moved on its word.
      out.error = rebuildError(QStringLiteral("The rebuild journal %1 cannot be read").arg(journalPath));
      return out;
    }
    if (!j.skipped.isEmpty() && !j.skipped.startsWith(kSkipped)) j.skipped.clear();
  } else {
    j.aside = freeName(path_, kAside);
    j.phase = kPhaseMove;
    j.ledger = ledgerRows();
    if (!writeJournal(j)) {
      out.error = rebuildError(QStringLiteral("The rebuild journal could not be written in %1").arg(path_));
      return out;
    }
  }
  const QString aside = SafeChildPath(path_, j.aside);
  if (j.phase == kPhaseRemove) {
    // A kill cut the removal short: nothing more is read from the folder, whose pairs may have
    // lost their metadata file (their server id and folders) before their message.
    if (QFileInfo(aside).isDir() && !QDir(aside).removeRecursively())
      SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild Cannot remove Rfc_Rebuild %2").arg(account_->mail(), aside));
    out.skippedFolder = j.skipped;
    (void)QFile::remove(journalPath);
    return out;
  }
  if (j.phase == kPhaseMove && !QFileInfo(aside).isDir()) {
    if (::rename(QFile::encodeName(rfc).constData(), QFile::encodeName(aside).constData()) != 0) {
      SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild Cannot move Rfc %2").arg(account_->mail(), rfc));
      (void)QFile::remove(journalPath);  // nothing was changed
      out.error = rebuildError(QStringLiteral("The message files could not be moved aside"));
      return out;
    }
  }
  if (!QFileInfo(aside).isDir()) {
    // The journal names a folder that is gone: nothing is left to add again.
    (void)QFile::remove(journalPath);
    return out;
  }
  if (j.phase == kPhaseMove) {
    QDir().mkpath(rfc);
    if (Error e = clearStore(j)) {
      out.error = e;  // the journal stays: the next start tries again
      return out;
    }
    j.phase = kPhaseReadd;
    if (!writeJournal(j)) {
      out.error = rebuildError(QStringLiteral("The rebuild journal could not be written in %1").arg(path_));
      return out;
    }
  } else {
    // A kill between a batch's commit and its placing left staged bytes the new ledger knows.
    QHash<QString, qint64> known;
    if (const DbQuillPtr data = account_->store() ? account_->store()->dbData() : nullptr)
      data->inDatabase([&](DbConnection* db) {
        if (db && PopLedger::ensure(*db))
          for (const PopLedgerRow& r : PopLedger::load(*db))
            if (r.state == PopLedgerRow::Stored && r.rowid > 0) known.insert(r.uidl, r.rowid);
      });
    account_->writeMetaOf(files->recoverStaged(known));
  }

  const QStringList pairs = pairsOf(aside);
  progress_->total = qint64(pairs.size());
  progress_->count = 0;
  progress_->skipped = 0;
  out.total = qint64(pairs.size());
  notice(true);
  if (!account_->messages()) {
    out.error = rebuildError(QStringLiteral("The account's store is not open"));
    return out;
  }
  bool keptAll = true;
  auto skip = [&](const QString& eml, const QString& why) {
    SystemLog(kLogWordError, QStringLiteral("[%1] Pop Rebuild %2 %3").arg(account_->mail(), why, eml));
    keptAll = keepSkipped(j, eml) && keptAll;
    ++out.skipped;
    progress_->skipped = out.skipped;
  };
  PopPairIntake intake(account_, PopPairIntake::Source::Link);
  auto store = [&] {
    for (const QString& eml : intake.flush()) skip(eml, QStringLiteral("NOT STORED"));
    out.readded = intake.stored();
    progress_->count = out.readded + out.already;
    notice(false);
  };
  qint64 index = 0;
  for (const QString& eml : pairs) {
    {
      std::lock_guard l(gHookMutex);
      if (gBeforePair) gBeforePair(index);
    }
    ++index;
    switch (intake.add(eml, out.resumed)) {
      case PopPairIntake::Read::Known:
        ++out.already;  // added before the kill
        progress_->count = out.readded + out.already;
        break;
      case PopPairIntake::Read::Unreadable:
        skip(eml, QStringLiteral("PARSER NULL"));
        break;
      case PopPairIntake::Read::Queued:
        if (intake.pending() >= PopPairIntake::kBatch) store();
        break;
    }
  }
  store();
  progress_->count = out.readded + out.already;
  notice(true);
  out.skippedFolder = j.skipped;
  // Refused, the rows wait in the account and its next pass writes them before it downloads.
  reportError(intake.recordLedger(), QStringLiteral("recording the rebuilt messages in the POP ledger"));

  // The set-aside folder goes only when nothing unread is left in it, and once the journal says
  // so: a start after a kill in the removal reads nothing from what is left.
  j.phase = kPhaseRemove;
  if (!keptAll || pairsOf(aside).size() != out.readded + out.already) {
    SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild kept %2: some pairs could not be moved").arg(account_->mail(), aside));
  } else if (!writeJournal(j)) {
    SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild kept %2: the journal could not be written").arg(account_->mail(), aside));
  } else if (!QDir(aside).removeRecursively()) {
    SystemLog(kLogWordError, QStringLiteral("[%1] Rebuild Cannot remove Rfc_Rebuild %2").arg(account_->mail(), aside));
  }
  account_->CleanCaches();
  for (const FolderPtr& f : account_->AllFolders()) f->UpdateUnread();
  (void)QFile::remove(journalPath);  // last: until here a start resumes
  AccountServices::notify(Notification(kFoldersUpdated));
  return out;
}

}  // namespace skylark
