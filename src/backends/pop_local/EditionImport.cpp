// Another edition's POP pairs and local messages, read without touching its files.
#include "backends/pop_local/EditionImport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimeZone>
#include <QUuid>

#include "backends/pop_local/LocalImport.h"
#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopPairIntake.h"
#include "backends/pop_local/PopRebuild.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/SafePath.h"
#include "store/ForeignDb.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// Brings another edition's mail into an account along two separate paths. importPop hands the
// message files of the Rfc folder to a PopPairIntake in batches. importLocal reads the edition's
// databases through ForeignDb, maps its folders to folders here, and stores each row's message
// through LocalImport, using the kept source or one put together by builtMessage. Attachment paths
// found in the rows go through attachmentPath before a file is read. A missing source ends an
// import with an error, while a single message that fails is only counted.
const QString kAttachments = QStringLiteral("AttachmentsNg");

Error noDatabase(const QString& text) { return Error(kSkylarkErrorDomain, EditionImport::kNoDatabase, text); }

// The shard files of a set ("Message/Message_0_1_10000.db", …), in shard order.
QStringList shardFiles(const QString& accountFolder, const QString& set) {
  const QString dir = SafeChildPath(accountFolder, set);
  QStringList out;
  // An empty path would make QDir list the current directory, so it ends here with no shards.
  if (dir.isEmpty()) return out;
  for (const QFileInfo& f : QDir(dir).entryInfoList({set + QStringLiteral("_*.db")}, QDir::Files | QDir::NoSymLinks, QDir::Name))
    out << f.absoluteFilePath();
  // The name order from the listing is textual and would put shard 10 before shard 2. The number
  // after the first underscore decides instead: "Message_0_1_10000.db" sorts as 0.
  std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
    const auto rid = [&](const QString& p) { return QFileInfo(p).fileName().section(QLatin1Char('_'), 1, 1).toLongLong(); };
    return rid(a) < rid(b);
  });
  return out;
}

// "Name <mail>" with the name quoted when it needs it; "" for no address.
QByteArray addressText(const AddressPtr& a) {
  if (!a) return {};
  const QString mail = a->mail().value_or(QString()).trimmed();
  // A line break inside the address would end the header line and start another, so such an
  // address is dropped whole.
  if (mail.isEmpty() || mail.contains(QLatin1Char('\n')) || mail.contains(QLatin1Char('\r'))) return {};
  // simplified() also turns line breaks and runs of spaces into single spaces, and leaves nothing
  // when both names are missing.
  QString name = (a->firstName().value_or(QString()) + QLatin1Char(' ') + a->lastName().value_or(QString())).simplified();
  name.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
  if (name.isEmpty()) return mail.toUtf8();
  // Any name left is written as a base64 encoded word, so it may hold any Unicode text: "Ann Lee"
  // becomes =?UTF-8?B?QW5uIExlZQ==?=.
  return "=?UTF-8?B?" + name.toUtf8().toBase64() + "?= <" + mail.toUtf8() + ">";
}

QByteArray addressesText(QByteArrayView archive) {
  QByteArrayList out;
  // An archive that cannot be read counts as an empty list, and the empty result makes the caller
  // leave the header out.
  for (const AddressPtr& a : UnarchiveAddresses(archive).value_or(QList<AddressPtr>()))
    if (const QByteArray t = addressText(a); !t.isEmpty()) out << t;
  return out.join(", ");
}

QByteArray oneLine(const QString& s) {
  QString t = s;
  // These values go into headers unencoded, where a line break would begin a new header.
  t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t.toUtf8();
}

QByteArray base64Lines(const QByteArray& data) {
  const QByteArray b = data.toBase64();
  QByteArray out;
  out.reserve(b.size() + b.size() / 76 * 2 + 2);
  // MIME allows at most 76 characters in a base64 line. 100 bytes encode to 136 characters,
  // written as lines of 76 and 60, each closed with CRLF, so a boundary line can follow directly.
  // Empty data gives no line.
  for (qsizetype i = 0; i < b.size(); i += 76) out += b.mid(i, 76) + "\r\n";
  return out;
}

// A message made from the edition's row when it kept no source: its headers, its two bodies and
// the attachments found in its own attachments folder.
QByteArray builtMessage(const DbRow& row, const QString& plain, const QString& html, const QList<QPair<QString, QString>>& files) {
  QByteArray m;
  // A header without a value is left out rather than written empty.
  auto header = [&](const char* name, const QByteArray& value) {
    if (!value.isEmpty()) m += QByteArray(name) + ": " + value + "\r\n";
  };
  // The sender column archives a single address, unlike the lists read for the next three headers.
  header("From", addressText(KeyedArchive::unarchiveObject<AddressModel>(row.value(QStringLiteral("senderAddr")).toByteArray())));
  header("To", addressesText(row.value(QStringLiteral("tox")).toByteArray()));
  header("Cc", addressesText(row.value(QStringLiteral("ccx")).toByteArray()));
  header("Reply-To", addressesText(row.value(QStringLiteral("replyTox")).toByteArray()));
  header("Subject", "=?UTF-8?B?" + row.value(QStringLiteral("subject")).toString().toUtf8().toBase64() + "?=");
  const QDateTime date = QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("senderDate")).toLongLong(), Qt::UTC);
  header("Date", date.toString(Qt::RFC2822Date).toUtf8());
  const QString id = row.value(QStringLiteral("messageid")).toString().trimmed();
  // Brackets are stripped and put back, so an id stored with or without them ends up with exactly
  // one pair.
  if (!id.isEmpty()) header("Message-ID", "<" + oneLine(id).replace("<", "").replace(">", "") + ">");
  const QStringList inReplyTo = UnarchiveStrings(row.value(QStringLiteral("inReplyTox")).toByteArray()).value_or(QStringList());
  const QStringList references = UnarchiveStrings(row.value(QStringLiteral("referencex")).toByteArray()).value_or(QStringList());
  header("In-Reply-To", oneLine(inReplyTo.join(QLatin1Char(' '))));
  header("References", oneLine(references.join(QLatin1Char(' '))));
  m += "MIME-Version: 1.0\r\n";
  // The suffixes "a" and "m" keep the nested alternative part and the outer mixed part apart. All
  // part contents are base64, which has no hyphen, so no content line can be taken for a boundary.
  const QByteArray boundary = "=_" + QUuid::createUuid().toByteArray(QUuid::Id128);
  auto textPart = [](const char* type, const QString& text) {
    return QByteArray("Content-Type: ") + type + "; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(text.toUtf8());
  };
  // The body starts with its own Content-Type header, so it can follow the message headers
  // directly or become the first part of a mixed message. In the alternative form plain text comes
  // before HTML, because mail readers prefer the last version they can show.
  QByteArray body = html.isEmpty() ? textPart("text/plain", plain)
                                   : "Content-Type: multipart/alternative; boundary=\"" + boundary + "a\"\r\n\r\n--" + boundary +
                                         "a\r\n" + textPart("text/plain", plain) + "--" + boundary + "a\r\n" +
                                         textPart("text/html", html) + "--" + boundary + "a--\r\n";
  if (files.isEmpty()) return m + body;
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "m\"\r\n\r\n--" + boundary + "m\r\n" + body;
  static const QMimeDatabase types;
  for (const auto& [path, name] : files) {
    QFile f(path);
    // A file that cannot be opened is left out, and the message is still built with the others.
    if (!f.open(QIODevice::ReadOnly)) continue;
    // attachmentPath has already refused larger files; the limit here also bounds a file that has
    // grown since.
    const QByteArray bytes = f.read(EditionImport::kMaxAttachmentBytes);
    // Only the file extension decides the type; the contents are not looked at.
    const QByteArray type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
    const QByteArray encodedName = "=?UTF-8?B?" + name.toUtf8().toBase64() + "?=";
    m += "--" + boundary + "m\r\nContent-Type: " + type + "; name=\"" + encodedName +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + encodedName + "\"\r\n\r\n" +
         base64Lines(bytes);
  }
  return m + "--" + boundary + "m--\r\n";
}

}  // namespace

QString EditionImportSummary::text() const {
  // With an error set the counts are not shown.
  if (error) return error.description;
  QString t = QStringLiteral("%1 messages imported, %2 failed").arg(imported).arg(failed);
  if (!refused.isEmpty()) t += QStringLiteral("; attachments refused: ") + refused.join(QStringLiteral(", "));
  return t;
}

// Rows record absolute paths of the place the edition ran in, so only the part after the first
// "/AttachmentsNg/" is used and looked up below accountFolder: "/x/AttachmentsNg/12/a.pdf" is
// sought as AttachmentsNg/12/a.pdf there. The result is the resolved path, or empty for anything
// refused.
QString EditionImport::attachmentPath(const QString& accountFolder, const QString& recorded) {
  const QString marker = QLatin1Char('/') + kAttachments + QLatin1Char('/');
  const qsizetype at = recorded.indexOf(marker);
  const QString base = SafeChildPath(accountFolder, kAttachments);
  if (at < 0 || base.isEmpty()) return {};
  // Each component must be a plain name as it stands: "..", "." and empty ones are refused, not
  // made safe, so the path names exactly the file the row meant or nothing.
  QString joined = base;
  for (const QString& part : recorded.mid(at + marker.size()).split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..") || SafePathComponent(part) != part) return {};
    joined = SafeChildPath(joined, part);
    if (joined.isEmpty()) return {};
  }
  if (!PathLiesUnder(joined, base)) return {};
  const QFileInfo file(joined);
  // Links are followed only when their target stays inside the attachments folder too.
  const QString real = file.canonicalFilePath(), realBase = QFileInfo(base).canonicalFilePath();
  // canonicalFilePath() is empty for a file that does not exist, so missing files are refused here
  // as well.
  if (real.isEmpty() || realBase.isEmpty() || !PathLiesUnder(real, realBase)) return {};
  if (!QFileInfo(real).isFile() || QFileInfo(real).size() > kMaxAttachmentBytes) return {};
  // The resolved path is returned, not the link, so the caller opens the very file that was
  // tested.
  return real;
}

// Queues each message file of the Rfc folder and stores the queue in batches; the ledger is
// written once, after the last batch. Progress is told at the start and after each batch, not for
// each file.
EditionImportSummary EditionImport::importPop(const std::shared_ptr<PopAccount>& account, const QString& accountFolder,
                                             const Progress& progress) {
  EditionImportSummary out;
  const QString rfc = SafeChildPath(accountFolder, QStringLiteral("Rfc"));
  if (!account || rfc.isEmpty() || !QFileInfo(rfc).isDir()) {
    out.error = noDatabase(QStringLiteral("No rfc path found"));
    return out;
  }
  const QStringList pairs = PopRebuild::pairsOf(rfc);
  out.total = pairs.size();
  if (progress) progress(0, 0, out.total);
  PopPairIntake intake(account, PopPairIntake::Source::Copy);
  auto store = [&] {
    // flush() returns the failures of this batch alone, so they are added up, while stored() is
    // taken as the running total and assigned.
    out.failed += intake.flush().size();
    out.imported = intake.stored();
    if (progress) progress(out.imported, out.failed, out.total);
  };
  for (const QString& eml : pairs) {
    // A file that was not queued never reaches a flush, so it is counted as failed here.
    if (intake.add(eml) != PopPairIntake::Read::Queued) {
      ++out.failed;
      continue;
    }
    if (intake.pending() >= PopPairIntake::kBatch) store();
  }
  // Stores the rest below a full batch; with no files at all it still reports progress once.
  store();
  // Refused, the rows wait in the account and its next pass writes them before it downloads.
  reportError(intake.recordLedger(), QStringLiteral("recording the imported messages in the POP ledger"));
  return out;
}

// Opens the databases, maps the folders and counts the messages first, then imports row by row.
// The edition's `idx` ties a message row to its source and its bodies in the other databases.
EditionImportSummary EditionImport::importLocal(const std::shared_ptr<AccountModel>& account, const QString& accountFolder,
                                               const Progress& progress) {
  EditionImportSummary out;
  const QString dataFile = SafeChildPath(accountFolder, StoreSchema::kData + QStringLiteral(".db"));
  Error e;
  const std::unique_ptr<ForeignDb> data = dataFile.isEmpty() ? nullptr : ForeignDb::open(dataFile, &e);
  const QStringList messageShards = shardFiles(accountFolder, StoreSchema::kMessage);
  // The data file and at least one message shard are required; body shards and the source database
  // are optional.
  if (!account || !data || messageShards.isEmpty()) {
    out.error = noDatabase(QStringLiteral("No Database found"));
    return out;
  }
  // The edition's folders by row id, made here by name when missing.
  QHash<qint64, FolderPtr> folders;
  for (const DbRow& r : data->select(QStringLiteral("select idx, name from %1").arg(StoreSchema::kFolder), {}, &e)) {
    const QString name = r.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) continue;
    // A folder that already has this name is reused, so a repeated import makes no second one.
    FolderPtr here = account->isFolderPresentName(name);
    if (!here) here = account->CreateFolder(name, nullptr);
    // A folder that could not be created stays out of the map, and its messages go to their other
    // folders or the Inbox.
    if (here) folders.insert(r.value(QStringLiteral("idx")).toLongLong(), here);
  }
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  std::vector<std::unique_ptr<ForeignDb>> bodies;
  for (const QString& path : shardFiles(accountFolder, StoreSchema::kBody))
    if (auto db = ForeignDb::open(path, &e)) bodies.push_back(std::move(db));
  const QString rfcFile = SafeChildPath(accountFolder, StoreSchema::kRfc + QStringLiteral(".db"));
  // Without this database each message is built from its row.
  const std::unique_ptr<ForeignDb> rfc = QFileInfo(rfcFile).isFile() ? ForeignDb::open(rfcFile, &e) : nullptr;

  std::vector<std::unique_ptr<ForeignDb>> shards;
  // The shards are opened and counted before any import, so progress has its total from the start;
  // the open handles are kept for the import loop. A shard that does not open is left out of both.
  for (const QString& path : messageShards) {
    if (auto db = ForeignDb::open(path, &e)) {
      const DbRows n = db->select(QStringLiteral("select count(*) as n from %1").arg(StoreSchema::kMessage), {}, &e);
      out.total += n.isEmpty() ? 0 : n.first().value(QStringLiteral("n")).toLongLong();
      shards.push_back(std::move(db));
    }
  }
  if (progress) progress(0, 0, out.total);
  LocalImport importer(account);
  const QString columns = QStringLiteral(
      "idx, messageid, subject, uidfolderid, senderAddr, senderDate, replyTox, tox, ccx, referencex, inReplyTox, "
      "attachmentsInternal, attachmentsExternal");
  for (const auto& shard : shards) {
    const DbRows rows = shard->select(QStringLiteral("select %1 from %2 order by idx").arg(columns, StoreSchema::kMessage), {}, &e);
    for (const DbRow& row : rows) {
      const qint64 idx = row.value(QStringLiteral("idx")).toLongLong();
      QByteArray bytes;
      if (rfc) {
        const DbRows r = rfc->select(QStringLiteral("select rfc from %1 where idx = ?").arg(StoreSchema::kRfc), {idx}, &e);
        if (!r.isEmpty()) {
          const QVariant v = r.first().value(QStringLiteral("rfc"));
          // SQLite keeps a value as blob or text whatever the column says; a blob is taken byte
          // for byte, text as UTF-8.
          bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        }
      }
      // Reached when there is no source database, no row in it for this message, or an empty
      // source.
      if (bytes.isEmpty()) {
        QString plain, html;
        // The body shards are tried in order until one holds the row; if none does, both texts
        // stay empty and the message is built without them.
        for (const auto& b : bodies) {
          const DbRows r = b->select(QStringLiteral("select plainBody, htmlBody from %1 where idx = ?").arg(StoreSchema::kBody), {idx}, &e);
          if (r.isEmpty()) continue;
          plain = r.first().value(QStringLiteral("plainBody")).toString();
          html = r.first().value(QStringLiteral("htmlBody")).toString();
          break;
        }
        QList<QPair<QString, QString>> files;
        for (const char* column : {"attachmentsInternal", "attachmentsExternal"}) {
          for (const AttachmentPtr& a :
               UnarchiveAttachments(row.value(QString::fromLatin1(column)).toByteArray()).value_or(QList<AttachmentPtr>())) {
            const QString recorded = a ? a->path().value_or(QString()) : QString();
            // An attachment that records no path is passed over without being listed as refused.
            if (recorded.isEmpty()) continue;
            const QString found = attachmentPath(accountFolder, recorded);
            // A refused attachment is listed and logged, but the message is still imported without
            // it.
            if (found.isEmpty()) {
              out.refused << recorded;
              SystemLog(kLogWordError, QStringLiteral("[%1] Import: attachment refused %2").arg(account->mail(), recorded));
              continue;
            }
            files.append({found, a->fileName().isEmpty() ? QFileInfo(found).fileName() : a->fileName()});
          }
        }
        bytes = builtMessage(row, plain, html, files);
      }
      // The message in each folder of its map that this account has; the Inbox when none.
      const auto map = std::make_shared<LightModel>();
      QList<FolderPtr> targets;
      // `map` serves only to decode the column and is never stored. Its keys are the edition's
      // folder ids: ids without a folder here are skipped, and two ids that lead to the same
      // folder count once.
      if (map->LoadFolderUidsArchive(row.value(QStringLiteral("uidfolderid")).toByteArray()))
        for (qint64 id : map->FolderUids().keys())
          if (const FolderPtr f = folders.value(id); f && !targets.contains(f)) targets << f;
      // If there is no Inbox either, the list stays empty and the row counts as failed.
      if (targets.isEmpty() && inbox) targets << inbox;
      // Stored once, in its first folder; the others are given the stored message (a record
      // of the same Message-ID is known to the store and only gains the folder).
      const bool stored = !targets.isEmpty() && importer.ImportMessage(bytes, targets.first());
      const MessageStorePtr messages = account->messages();
      // Starts at 1 because the first folder was served by ImportMessage. A message mapped to
      // folders A, B and C is stored in A, then added to B and C; if the first store failed,
      // nothing is added.
      for (qsizetype i = 1; stored && messages && i < targets.size(); ++i) {
        const LightModelPtr again = LightModel::initWitCore2Message(bytes, {}, account);
        // The lookup makes sure the store already knows the Message-ID, so this call adds a folder
        // to a record and does not create a second one.
        if (again && messages->intake().GetRowIdForMessageId(again->messageId()) > 0)
          (void)messages->intake().AddMessagesDb({again}, targets[i], true);  // counted by the first folder
      }
      // Each row counts once, however many folders it went to, in line with the row count behind
      // the total.
      stored ? ++out.imported : ++out.failed;
      if (progress) progress(out.imported, out.failed, out.total);
    }
  }
  return out;
}

}  // namespace skylark
