// The send pass's once-per-spool record and the spool's replacement.
#include "send/OutboxSendPass.h"

#include <QCryptographicHash>
#include <QFile>

#include "send/DurableFile.h"

namespace skylark {

namespace {

QByteArray digestOf(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QByteArray recorded(const QString& path) {
  QFile f(path);
  // A digest and nothing else: a larger file is no record of ours.
  return f.open(QIODevice::ReadOnly) && f.size() <= 128 ? f.readAll().trimmed() : QByteArray();
}

}  // namespace

Error OutboxSendPasses::run(LocalController& store, OutboxSendPass& pass, const OutboxRow& row, const LightModelPtr& message,
                            std::shared_ptr<LocalController::MappedSpool>& spool) {
  if (!spool || !pass.active()) return {};
  const QString marker = store.folderFor(row.signId) + QLatin1Char('/') + kPassedName;
  const QByteArray data = spool->bytes();
  if (recorded(marker) == digestOf(data)) return {};
  std::optional<QByteArray> replaced;
  if (Error e = pass.pass(row, message, data, &replaced); !e.ok()) return e;
  if (!replaced) return {};
  // The record first: a spool not replaced after it is handed to the plug-ins again, never sent
  // as theirs without them.
  if (Error w = DurableFile::write(marker, digestOf(*replaced)); !w.ok()) return w;
  // The mapping goes before its file is replaced under it.
  spool.reset();
  if (Error w = DurableFile::write(store.spoolPath(row.signId), *replaced); !w.ok())
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("The message changed by its plug-ins could not be kept: %1").arg(w.description));
  Error e;
  if (!store.UpdateColumns(row.rowid, {{QStringLiteral("spoolSize"), qint64(replaced->size())}}, &e))
    return e.ok() ? Error(kSkylarkErrorDomain, 1, QStringLiteral("The message is no longer in the outbox")) : e;
  spool = store.mapSpool(row.rowid, &e);
  return spool ? Error() : e;
}

}  // namespace skylark
