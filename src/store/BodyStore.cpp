// Bodies, excerpt marks, search body texts and attachment lists of stored messages.
#include "store/BodyStore.h"

#include <QMap>

#include "core/HtmlText.h"
#include "core/LogController.h"
#include "model/AttachmentModel.h"
#include "platform/mail/MCOBodyRendering.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/FullTextSearch.h"
#include "store/MessageStore.h"
#include "store/StoreArchives.h"

namespace skylark {

namespace {

QVariantList bodyArguments(const std::optional<QString>& body, const std::optional<QString>& html, qint64 rowid) {
  // A missing body leaves the list short of the statement's parameters, so the write fails.
  QVariantList args;
  if (body) args << *body;
  if (html) args << *html;
  args << rowid;
  return args;
}

QVariant plainColumn(const BodyStore::BodyEntry& e) {
  return e.utf8 ? QVariant::fromValue(DbUtf8{e.bodyUtf8}) : QVariant(e.body);
}
QVariant htmlColumn(const BodyStore::BodyEntry& e) {
  if (e.htmlIsPlain) return QVariant();  // NULL: the readers escape the plain body
  return e.utf8 ? QVariant::fromValue(DbUtf8{e.htmlUtf8}) : QVariant(e.html);
}
QString searchTextOf(const BodyStore::BodyEntry& e) {
  if (e.searchText) return *e.searchText;
  if (!e.utf8) {
    return BodyStore::SearchText(e.body, e.htmlIsPlain && !e.flatten ? MCOBodyRendering::htmlFromPlainText(e.body) : e.html,
                                 e.flatten);
  }
  const QString plain = BodyStore::LeadingText(e.bodyUtf8);
  QString html;
  if (!e.flatten) html = e.htmlIsPlain ? MCOBodyRendering::htmlFromPlainText(plain) : BodyStore::LeadingText(e.htmlUtf8);
  return BodyStore::SearchText(plain, html, e.flatten);
}

const QString kUpdateBody = QStringLiteral("update %1 set plainBody = ?, htmlBody = ? where idx = ?");
const QString kInsertBody = QStringLiteral("insert into %1 (plainBody, htmlBody, idx) values (?,?,?)");
const QString kSelectBody = QStringLiteral("select idx from %1 where idx = ?");
const QString kMarkExcerpt = QStringLiteral("update %1 set excerptLoaded = ?, excerpt = ? where idx = ?");
const QString kMarkExcerptWithAttachments = QStringLiteral(
    "update %1 set attachmentsInternal = ?, attachmentsExternal = ?, excerptLoaded = ?, excerpt = ? where idx = ?");

// The two archived lists of a message's parts: inline parts (internalx 1) and attachments proper
// (internalx 0), each in order.
std::pair<QVariant, QVariant> attachmentColumns(const QList<AttachmentPtr>& attachments) {
  QList<AttachmentPtr> internal, external;
  for (const AttachmentPtr& a : attachments) {
    if (!a) continue;
    if (a->internalx() == 1) internal << a;
    else if (a->internalx() == 0) external << a;
  }
  return {ArchiveAttachments(internal), ArchiveAttachments(external)};
}

}  // namespace

BodyStore::BodyStore(MessageStore& owner) : owner_(owner) {}

QString BodyStore::SearchTextOf(const BodyEntry& entry) { return searchTextOf(entry); }

void BodyStore::logDb(const QString& text) const {
  LogController::sharedcontroller().Log(text, LogErrorLevel, OpDatabase, std::nullopt, owner_.account());
}

std::optional<QString> BodyStore::ShownHtml(const std::optional<QString>& plain, const std::optional<QString>& html) {
  if (html || !plain) return html;
  return MCOBodyRendering::htmlFromPlainText(*plain);
}

QString BodyStore::SearchText(const QString& plain, const QString& html, const std::optional<QString>& flattened) {
  QString text;
  if (flattened) {
    text = *flattened;
  } else if (!html.isEmpty()) {
    text = quill::flattenHtml(html);
  }
  if (text.isEmpty()) text = quill::flattenHtml(plain.left(kSearchTextChars));
  return FullTextSearch::safelowercasestring(text);
}

QString BodyStore::LeadingText(const QByteArray& utf8) {
  // A character takes at most three bytes per UTF-16 unit; the cut goes back to a character's start.
  qsizetype end = std::min(utf8.size(), 3 * kSearchTextChars);
  while (end < utf8.size() && end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80) --end;
  return QString::fromUtf8(utf8.constData(), end).left(kSearchTextChars);
}

bool BodyStore::AddBody(const LightModelPtr& lm, const std::optional<QString>& body, const std::optional<QString>& html,
                        const std::optional<QString>& excerpt, bool updateSearch,
                        const std::optional<QString>& flattenHtml) {
  if (!lm) return false;
  return addOne(lm->rowid(), bodyArguments(body, html, lm->rowid()), excerpt, updateSearch,
                [&] { return SearchText(body.value_or(QString()), html.value_or(QString()), flattenHtml); });
}

bool BodyStore::AddBodyEntry(const BodyEntry& entry, bool updateSearch) {
  if (!entry.message) return false;
  const qint64 rowid = entry.message->rowid();
  return addOne(rowid, {plainColumn(entry), htmlColumn(entry), rowid}, entry.excerpt, updateSearch,
                [&] { return searchTextOf(entry); });
}

bool BodyStore::addOne(qint64 rowid, const QVariantList& args, const std::optional<QString>& excerpt, bool updateSearch,
                       const std::function<QString()>& searchText) {
  bool result = false;
  AccountStore& store = owner_.store();
  store.queueDbAddBodies()->sync([&] {
    try {
      const DbMultiPtr bodies = store.dbMultiBody();
      const DbMultiPtr messages = store.dbMultiMessage();
      const auto exists = bodies ? bodies->Select(kSelectBody.arg(bodies->name()), {rowid}, rowid) : std::nullopt;
      const QString statement = (exists && !exists->isEmpty()) ? kUpdateBody : kInsertBody;
      if (!bodies || !bodies->Generic(statement.arg(bodies->name()), args, rowid)) {
        logDb(QStringLiteral("Cannot Insert Body %1").arg(rowid));
        return;
      }
      QVariantList mark{1};
      if (excerpt) mark << *excerpt;
      mark << rowid;
      if (!messages || !messages->Generic(kMarkExcerpt.arg(messages->name()), mark, rowid)) {
        logDb(QStringLiteral("Cannot Update Messages With excerpt message %1").arg(rowid));
      }
      if (updateSearch) {
        if (!store.search().UpdateSearchBody(rowid, searchText())) {
          logDb(QStringLiteral("Cannot Update Searches With Body message %1").arg(rowid));
        }
      }
      result = true;
    } catch (const std::exception& e) {
      LogController::sharedcontroller().LogException(QStringLiteral("AddBody"), e, OpDatabase, owner_.account());
    }
  });
  return result;
}

bool BodyStore::AddBodyMultiple(const QList<BodyEntry>& entries, bool updateSearch, QList<bool>* written) {
  QList<bool> done(entries.size(), false);
  AccountStore& store = owner_.store();
  const DbMultiPtr bodies = store.dbMultiBody();
  const DbMultiPtr messages = store.dbMultiMessage();
  if (!bodies || !messages) {
    if (written) *written = done;
    return entries.isEmpty();
  }
  store.queueDbAddBodies()->sync([&] {
    try {
      QMap<qint64, QList<qsizetype>> groups;  // shard number -> entry positions, in input order
      for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 rowid = entries[i].message ? entries[i].message->rowid() : 0;
        const qint64 rid = rowid > 0 ? bodies->ridFromRowId(rowid) : -1;
        if (rid >= 0) groups[rid] << i;
      }
      const QString bodyTable = bodies->name();
      for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        QList<qsizetype> stored;
        const bool committed = bodies->dbForRid(g.key())->inTransaction(
            QStringLiteral("AddBodyMultiple"), [&](DbConnection* db, bool*) {
              if (!db) return;
              for (qsizetype i : g.value()) {
                const BodyEntry& e = entries[i];
                const qint64 rowid = e.message->rowid();
                bool exists = false;
                {
                  DbCursor c = db->executeQuery(kSelectBody.arg(bodyTable), {rowid});
                  exists = c.isValid() && c.next();
                }
                if (db->executeUpdate((exists ? kUpdateBody : kInsertBody).arg(bodyTable), {plainColumn(e), htmlColumn(e), rowid})) {
                  stored << i;
                } else {
                  logDb(QStringLiteral("Cannot Insert Body %1").arg(rowid));
                }
              }
            });
        if (!committed) continue;
        // The excerpt marks, with the lists of the messages that have parts, go to the Message
        // shard once its bodies are committed: a mark whose statement failed is not written,
        // so the body is fetched again.
        QList<qsizetype> marked;
        const bool markedCommitted =
            messages->dbForRid(g.key())->inTransaction(QStringLiteral("AddBodyMultipleExcerpt"), [&](DbConnection* db, bool*) {
              if (!db) return;
              for (qsizetype i : stored) {
                const BodyEntry& e = entries[i];
                const qint64 rowid = e.message->rowid();
                bool ok = false;
                if (e.attachments) {
                  const auto [internal, external] = attachmentColumns(*e.attachments);
                  ok = db->executeUpdate(kMarkExcerptWithAttachments.arg(messages->name()), {internal, external, 1, e.excerpt, rowid});
                  if (!ok) logDb(QStringLiteral("Cannot Update AddAttachments With attach message %1").arg(rowid));
                } else {
                  ok = db->executeUpdate(kMarkExcerpt.arg(messages->name()), {1, e.excerpt, rowid});
                  if (!ok) logDb(QStringLiteral("Cannot Update Messages With excerpt message %1").arg(rowid));
                }
                if (ok) marked << i;
              }
            });
        if (!markedCommitted) continue;
        for (qsizetype i : marked) done[i] = true;
      }
    } catch (const std::exception& e) {
      LogController::sharedcontroller().LogException(QStringLiteral("AddBody"), e, OpDatabase, owner_.account());
    }
  });
  // The index takes the texts on its own queue: rewriting a full-text row costs more than
  // storing the body, and the writer of the next bodies need not wait for it.
  if (updateSearch) {
    QList<QPair<qint64, QString>> texts;
    for (qsizetype i = 0; i < entries.size(); ++i)
      if (done[i]) texts.append({entries[i].message->rowid(), searchTextOf(entries[i])});
    store.search().EnqueueBodies(std::move(texts));
  }
  if (written) *written = done;
  return !done.contains(false);
}

bool BodyStore::AddAttachments(const LightModelPtr& lm, const QList<AttachmentPtr>& attachments) {
  if (!lm || attachments.isEmpty()) return false;
  const auto [internal, external] = attachmentColumns(attachments);
  AccountStore& store = owner_.store();
  const qint64 rowid = lm->rowid();
  bool internalOk = false, externalOk = false;
  store.queueAddAttachments()->sync([&] {
    const DbMultiPtr messages = store.dbMultiMessage();
    if (!messages) return;
    internalOk = messages->Generic(QStringLiteral("update %1 set attachmentsInternal = ? where rowid  = ?").arg(messages->name()),
                                   {internal, rowid}, rowid);
    if (!internalOk) logDb(QStringLiteral("Cannot Update INTERNAL AddAttachments With attach message %1").arg(rowid));
    externalOk = messages->Generic(QStringLiteral("update %1 set attachmentsExternal = ? where rowid  = ?").arg(messages->name()),
                                   {external, rowid}, rowid);
    if (!externalOk) logDb(QStringLiteral("Cannot Update EXTERNAL AddAttachments With attach message %1").arg(rowid));
  });
  // A list half written is a failure: the caller must not show it as stored.
  return internalOk && externalOk;
}

}  // namespace skylark
