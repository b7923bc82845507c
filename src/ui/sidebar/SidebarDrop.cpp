/*
 * Turns drags into sidebar work along two separate paths. A message drag is written by
 * encodeMessages as sealed JSON and read back by decodeMessages, which parses it only after
 * KDragTrust has opened the payload. A file drop is first filtered by name and type; importDropped
 * then hands it to the account's tree importer or to importFiles, which reads and stores the files
 * on a background queue. Either import asks for a folder refresh before it reports, and the report
 * goes to `done` as a list of failures, empty when all went well.
 */
#include "ui/sidebar/SidebarDrop.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <cmath>

#include "core/KDragTrust.h"
#include "core/KPasteboard.h"
#include "core/KScheduler.h"
#include "core/KDraggingInfo.h"
#include "platform/foundation/RegularFile.h"

namespace skylark {

namespace {

// A JSON number that is a whole positive number, exactly.
qint64 positiveInteger(const QJsonValue& v) {
  // Zero means refused, which works because an accepted id is at least 1. The upper bound is 2^53
  // - 1, up to which a double holds each whole number exactly. So 7 gives 7, while 3.5, -2, 1e300
  // and the text "7" give 0.
  if (!v.isDouble()) return 0;
  const double d = v.toDouble();
  if (!(d >= 1 && d <= 9007199254740991.0) || d != std::floor(d)) return 0;
  return qint64(d);
}

}  // namespace

QString SidebarDrop::messagesType() { return KPasteboard::customType(QStringLiteral("msgs")); }

QByteArray SidebarDrop::encodeMessages(const QList<DraggedMessage>& messages) {
  QJsonArray array;
  // "folderuids" is written empty but must be there: decodeMessages skips an entry without the
  // key.
  for (const DraggedMessage& m : messages)
    array.append(QJsonObject{{"idx", double(m.rowid)}, {"accid", double(m.accountId)}, {"folderuids", QJsonArray()}, {"local", m.local}});
  return KDragTrust::seal(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool SidebarDrop::offersMessages(const KDraggingInfo& info) { return info.data && info.data->hasFormat(messagesType()); }

// No value means there was no readable payload of our own; an empty list means the payload was
// read but held no usable entry.
std::optional<QList<DraggedMessage>> SidebarDrop::decodeMessages(const KDraggingInfo& info) {
  const std::optional<QByteArray> payload = KDragTrust::openOwnPayload(info, messagesType());
  if (!payload) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(*payload, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<DraggedMessage> out;
  for (const QJsonValue& v : doc.array()) {
    // A value that is not an object becomes an empty one here, so its ids read as 0 and the entry
    // is skipped while the others stay.
    const QJsonObject o = v.toObject();
    const qint64 rowid = positiveInteger(o.value("idx")), account = positiveInteger(o.value("accid"));
    if (!rowid || !account || !o.contains("folderuids")) continue;
    out.append(DraggedMessage{rowid, account, o.value("local").toBool(false)});
  }
  return out;
}

QStringList SidebarDrop::filterMessageFiles(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) {
    // suffix() is the text after the last dot: "a.eml.txt" is refused. Only the name is looked at;
    // readMessageFile deals with the contents.
    const QString suffix = QFileInfo(p).suffix().toLower();
    if (suffix == QLatin1String("eml") || suffix == QLatin1String("emlx")) out << p;
  }
  return out;
}

QStringList SidebarDrop::messageFiles(const KDraggingInfo& info) { return filterMessageFiles(info.fileNames()); }

QStringList SidebarDrop::filterTreePaths(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) {
    const QFileInfo info(p);
    const QString suffix = info.suffix().toLower();
    // Folders pass whatever their name. A name without a dot must also be an existing file, so
    // "Inbox" passes and "notes.txt" does not.
    if (info.isDir() || suffix == QLatin1String("eml") || suffix == QLatin1String("emlx") || suffix == QLatin1String("mbox") ||
        info.fileName() == QLatin1String("mbox") || (info.isFile() && !info.fileName().contains(QLatin1Char('.'))))
      out << p;
  }
  return out;
}

QStringList SidebarDrop::treePaths(const KDraggingInfo& info) { return filterTreePaths(info.fileNames()); }

bool SidebarDrop::validFiles(const SidebarLogic& logic, const FolderKey& folder, const KDraggingInfo& info) {
  // Branches on importsTrees just as importDropped does, so a drop is accepted by the same filter
  // that later picks its files.
  return logic.importsTrees(folder) ? !treePaths(info).isEmpty() : !messageFiles(info).isEmpty();
}

void SidebarDrop::importDropped(std::shared_ptr<SidebarLogic> logic, const FolderKey& folder, const KDraggingInfo& info,
                                std::function<void(const QStringList&)> done) {
  if (!logic->importsTrees(folder)) {
    importFiles(std::move(logic), folder, messageFiles(info), std::move(done));
    return;
  }
  // Held weakly, so the pending callback does not keep the logic alive. If the logic is gone by
  // then, neither the notice nor `done` comes.
  std::weak_ptr<SidebarLogic> weak = logic;
  logic->importTree(folder, treePaths(info), [weak, folder, done = std::move(done)](const QString& summary, bool allAdded) {
    const auto l = weak.lock();
    if (!l) return;
    l->refreshFolder(folder);
    if (!allAdded) l->showNotice(QObject::tr("Import of Old Mail"), summary);
    if (done) done(allAdded ? QStringList() : QStringList{summary});
  });
}

SidebarDrop::FileRead SidebarDrop::readMessageFile(const QString& path, qint64 cap) {
  RegularFileRead read = readRegularFile(path, cap);
  // An empty file reads without an error, so it is given one here; otherwise importFiles would
  // pass no bytes on to importMessage.
  if (read.ok() && read.data.isEmpty()) read.error = QObject::tr("is empty");
  return {read.ok() ? std::move(read.data) : QByteArray(), read.error};
}

void SidebarDrop::importFiles(std::shared_ptr<SidebarLogic> logic, const FolderKey& folder, const QStringList& paths,
                              std::function<void(const QStringList&)> done) {
  // The job owns copies of its arguments and a strong reference to the logic, which therefore
  // lives until the closing step on the main queue has run.
  KScheduler::globalQueue(QueuePriority::Background)->async([logic, folder, paths, done = std::move(done)] {
    QStringList failures;
    for (const QString& path : paths) {
      const FileRead read = readMessageFile(path);
      QString error = read.error;
      // A file that could not be read is never stored, and its read error is the one reported. One
      // failure does not stop the files after it.
      if (error.isEmpty()) error = logic->importMessage(folder, QFileInfo(path).fileName(), read.data);
      if (!error.isEmpty()) failures << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(), error);
    }
    logic->refreshFolder(folder);
    KScheduler::shared().dispatchMain([logic, failures, done] {
      if (!failures.isEmpty())
        logic->showNotice(QObject::tr("Some messages were not imported"), failures.join(QLatin1Char('\n')));
      if (done) done(failures);
    });
  });
}

}  // namespace skylark
