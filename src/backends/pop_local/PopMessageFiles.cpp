// The POP account's message files: bucket paths, the staging folder, placing after the commit,
// the property lists and the recovery of what a kill left staged.
#include "backends/pop_local/PopMessageFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include "backends/pop_local/PopLedger.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReplaceFile.h"

namespace skylark {

namespace {

constexpr qint64 kBucket = 500;
const QString kStaging = QStringLiteral(".staging");
std::atomic<PopMessageFiles::FaultPoint> gFaultPoint{nullptr};
const QString kDirty = QStringLiteral(".dirty");

QString idOf(const LightModel& lm) {
  const DetailPtr d = lm._realExt();
  return d ? d->messageId.get() : QString();
}

// Syncs one path's data (a file) or entries (a folder).
bool syncPath(const QString& path, bool folder) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool ok = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PopMessageFiles::PopMessageFiles(QString root, std::function<qint64()> now)
    : root_(std::move(root)),
      now_(now ? std::move(now) : std::function<qint64()>([] { return QDateTime::currentSecsSinceEpoch(); })) {
  QDir().mkpath(root_);
}

qint64 PopMessageFiles::bucketOf(qint64 rowid) {
  if (rowid <= 0) {
    SystemLog(kLogWordError, QStringLiteral("Emlx rowid errato %1").arg(rowid));
    return -1;
  }
  return (rowid - 1) / kBucket;
}

QString PopMessageFiles::emlPath(qint64 rowid) const {
  const qint64 bucket = bucketOf(rowid);
  if (bucket < 0) return {};
  const QString folder = root_ + QLatin1Char('/') + QString::number(bucket);
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + QString::number(rowid) + QStringLiteral(".eml");
}

QString PopMessageFiles::plistPath(qint64 rowid) const {
  QString eml = emlPath(rowid);
  if (eml.isEmpty()) return {};
  eml.chop(3);
  return eml + QStringLiteral("plist");
}

QString PopMessageFiles::stagingFolder() const { return root_ + QLatin1Char('/') + kStaging; }

QString PopMessageFiles::stagedPath(const QString& uidl) const {
  return stagingFolder() + QLatin1Char('/') + QString::fromLatin1(uidl.toUtf8().toHex()) + QStringLiteral(".part");
}

Error PopMessageFiles::Stage(const QString& uidl, const QByteArray& bytes) {
  if (uidl.isEmpty()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("A message without an identity cannot be staged"));
  QDir().mkpath(stagingFolder());
  if (!replaceFileWith(stagedPath(uidl), bytes))
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("The downloaded message could not be written to %1").arg(stagingFolder()));
  return {};
}

bool PopMessageFiles::isStaged(const QString& uidl) const { return !uidl.isEmpty() && QFileInfo::exists(stagedPath(uidl)); }

void PopMessageFiles::dropStaged(const QString& uidl) {
  if (!uidl.isEmpty()) (void)QFile::remove(stagedPath(uidl));  // best effort: recovery removes what stays
}

bool PopMessageFiles::placeStaged(const QString& uidl, qint64 rowid) {
  const QString eml = emlPath(rowid);
  if (eml.isEmpty() || !isStaged(uidl)) return false;
  return ::rename(QFile::encodeName(stagedPath(uidl)).constData(), QFile::encodeName(eml).constData()) == 0;
}

bool PopMessageFiles::CreateWithLm(const LightModelPtr& lm) {
  if (!lm) return false;
  const DetailPtr d = lm->_realExt();
  const auto raw = d ? d->rfcData.get() : std::nullopt;
  if (!raw || raw->isEmpty()) return false;
  const QString eml = emlPath(lm->rowid());
  // The metadata first: a kill between the two leaves a file without its message, never a
  // message without its server id and folders (which a rebuild from the files reads).
  if (eml.isEmpty() || !writeMeta(*lm, lm->rowid())) return false;
  return replaceFileWith(eml, *raw).has_value();
}

bool PopMessageFiles::RecordInTransaction(DbConnection& db, const LightModel& lm) {
  // Only a download has staged bytes; a copy the account writes itself has no server id.
  const QString id = idOf(lm);
  if (!isStaged(id)) return true;
  return PopLedger::recordStored(db, id, lm.rowid(), now_());
}

void PopMessageFiles::setFaultPointForTesting(FaultPoint point) { gFaultPoint = point; }

void PopMessageFiles::faultPoint(const char* moment) {
  if (const FaultPoint point = gFaultPoint.load()) point(moment);
}

bool PopMessageFiles::PlaceLm(const LightModelPtr& lm) {
  if (!lm) return false;
  const QString id = idOf(*lm);
  if (!isStaged(id)) return CreateWithLm(lm);
  faultPoint("committed");
  // The metadata first, as above; a kill before the placing leaves the staged bytes, which the
  // next start places and writes the metadata of again.
  if (!writeMeta(*lm, lm->rowid())) return false;
  return placeStaged(id, lm->rowid());
}

void PopMessageFiles::DeleteLm(const LightModelPtr& lm) {
  if (!lm || lm->rowid() <= 0) return;
  // Best effort, as the caller's deletion of the rows already happened.
  (void)QFile::remove(emlPath(lm->rowid()));
  (void)QFile::remove(plistPath(lm->rowid()));
}

bool PopMessageFiles::UpdateFolderUidsLm(const LightModelPtr& lm) { return lm && writeMeta(*lm, lm->rowid()); }

bool PopMessageFiles::writeMeta(LightModel& lm, qint64 rowid) const {
  const QString path = plistPath(rowid);
  if (path.isEmpty()) return false;
  QVariantList folders;
  for (const FolderPtr& f : lm.Folders()) {
    if (f && f->standardFolderid() <= 50) folders << f->name();
  }
  QVariantMap meta;
  meta.insert(QStringLiteral("Folders"), folders);
  meta.insert(QStringLiteral("Flags"), lm.flags());
  const QString uid = idOf(lm).isEmpty() ? lm.messageId() : idOf(lm);
  if (!uid.isNull()) meta.insert(QStringLiteral("Uid"), uid);
  Error e;
  const QByteArray bytes = PropertyList::toData(meta, PropertyList::Format::Xml, &e);
  return e.ok() && replaceFileWith(path, bytes).has_value();
}

PopMessageFiles::Meta PopMessageFiles::readMeta(const QString& plistPath) {
  Meta meta;
  Error e;
  const QVariantMap m = PropertyList::readFile(plistPath, &e).toMap();
  if (!e.ok() || m.isEmpty()) return meta;
  if (m.contains(QStringLiteral("Folders"))) meta.folders = m.value(QStringLiteral("Folders")).toStringList();
  if (m.contains(QStringLiteral("Flags"))) meta.flags = m.value(QStringLiteral("Flags")).toLongLong();
  meta.uid = m.value(QStringLiteral("Uid")).toString();
  return meta;
}

std::optional<QByteArray> PopMessageFiles::GetRfcLm(const LightModel& lm) const {
  if (lm.rowid() <= 0) return std::nullopt;
  QFile f(emlPath(lm.rowid()));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

bool PopMessageFiles::hasFile(qint64 rowid) const {
  const QString eml = rowid > 0 ? emlPath(rowid) : QString();
  return !eml.isEmpty() && QFileInfo(eml).size() > 0;
}

Error PopMessageFiles::syncForDeletion(qint64 rowid) const {
  if (!hasFile(rowid)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Message %1 has no file here").arg(rowid));
  const QString eml = emlPath(rowid);
  if (!syncPath(eml, false) || !syncPath(QFileInfo(eml).path(), true))
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("The file of message %1 could not be synced").arg(rowid));
  return {};
}

QList<qint64> PopMessageFiles::recoverStaged(const QHash<QString, qint64>& knownRowids) {
  QList<qint64> placed;
  // Every file but a whole staged message is a write a kill cut short: it goes.
  QDirIterator it(stagingFolder(), QDir::Files | QDir::Hidden);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!it.fileName().endsWith(QStringLiteral(".part"))) {
      (void)QFile::remove(path);  // best effort: the next open tries again
      continue;
    }
    QString hex = it.fileName();
    hex.chop(5);
    const QString uidl = QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    const qint64 rowid = knownRowids.value(uidl, 0);
    if (rowid > 0 && !hasFile(rowid) && placeStaged(uidl, rowid)) {
      placed << rowid;
      continue;
    }
    (void)QFile::remove(path);  // unknown id: the next pass downloads it again
  }
  return placed;
}

void PopMessageFiles::setDirty(bool dirty) {
  const QString path = root_ + QLatin1Char('/') + kDirty;
  if (dirty) {
    (void)replaceFileWith(path, QByteArray());  // a missing mark only skips a check
  } else {
    (void)QFile::remove(path);
  }
}

bool PopMessageFiles::dirty() const { return QFileInfo::exists(root_ + QLatin1Char('/') + kDirty); }

}  // namespace skylark
