/*
 * Fetches the bytes of a stored message from the server, files message files there, and turns
 * fetched bytes into a stored body or attachments. A fetch goes from the message's folder uids
 * through the item index to a server item id, then over a connection taken for that call; the
 * bytes are parsed and handed to the body store. FetchAttachments and FetchBody share that path
 * through keepFromServer, which refuses a second fetch of the same kind for the same message while
 * one runs. The detail cache is cleared only after the store has accepted the new content, so the
 * next read sees it.
 */
#include "backends/exchange/account/ExchangeContent.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#include <mutex>
#include <set>
#include <tuple>

#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeLink.h"
#include "backends/exchange/ews/EwsSend.h"
#include "core/LogSink.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "platform/foundation/SafePath.h"
#include "store/BodyStore.h"
#include "store/DetailLoader.h"
#include "store/MessageStore.h"

namespace skylark {
namespace {

Error contentError(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

// Stores the reason where the caller wants one and gives the empty result, so a failing step can
// leave its function in one statement. A null error pointer only drops the reason.
template <typename T>
std::optional<T> fail(Error* error, Error e) {
  if (error) *error = std::move(e);
  return std::nullopt;
}

}  // namespace

QString ExchangeContent::itemIdOf(ExchangeAccount& account, LightModel& message) {
  // The uid a folder gives a message is the row number of the item index, so the first folder
  // whose row still has an item id answers. Uids of zero or below are no rows and are passed by.
  for (qint64 folder : message.FolderUidsKeys()) {
    const qint64 uid = message.UidForFolderId(folder);
    if (uid <= 0) continue;
    const QString id = account.index().itemIdFor(uid);
    if (!id.isEmpty()) return id;
  }
  return {};
}

std::optional<QByteArray> ExchangeContent::rawSource(const LightModelPtr& message, Error* error) {
  // The strong pointer is held until the end of the call, so the account cannot be destroyed while
  // its connection is in use.
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  if (!account || !message) return fail<QByteArray>(error, contentError(QStringLiteral("The message's account is gone")));
  const QString id = itemIdOf(*account, *message);
  if (id.isEmpty()) return fail<QByteArray>(error, contentError(QStringLiteral("The message is in no folder on the server")));
  ExchangeLink link(account, QStringLiteral("Source"));
  if (!link.ews) return fail<QByteArray>(error, link.error);
  Error e;
  // Read as the answer arrives: a large message goes through a file, never through text.
  const auto outcomes = link.ews->getItemsMimeStreamed({id}, &e);
  if (!outcomes) return fail<QByteArray>(error, e);
  // A request that went through can still carry a failed answer for the item. One id was asked, so
  // exactly one successful outcome with an item counts; otherwise the server's own text is the
  // reason, if it gave one.
  if (outcomes->size() != 1 || !outcomes->first().succeeded() || !outcomes->first().item) {
    const QString text = outcomes->isEmpty() ? QString() : outcomes->first().messageText;
    return fail<QByteArray>(error, contentError(text.isEmpty() ? QStringLiteral("The server has no such message") : text));
  }
  std::optional<QByteArray> bytes = mimeBytesOf(*outcomes->first().item);
  if (!bytes) return fail<QByteArray>(error, contentError(QStringLiteral("The server gave no source of the message")));
  return bytes;
}

bool ExchangeContent::fileSaysRead(const QByteArray& data) {
  // Only the header block is searched, so a line in the body that looks like a status header
  // decides nothing. Without an empty line the first 64 KiB stand in for the headers, which bounds
  // the search.
  const qsizetype end = data.indexOf("\r\n\r\n") >= 0 ? data.indexOf("\r\n\r\n") : data.indexOf("\n\n");
  const QString head = QString::fromLatin1(end >= 0 ? data.left(end) : data.left(64 * 1024));
  // Only blanks and tabs are skipped after the colon, so an empty header cannot take its value
  // from the next line. "Status: RO" contains an R and is read; "Status: O" is unread.
  static const QRegularExpression status(QStringLiteral("^(?:X-)?Status:[ \\t]*([^\\r\\n]*)"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  if (const auto m = status.match(head); m.hasMatch()) return m.captured(1).contains(QLatin1Char('R'));
  // The value is hexadecimal and only its lowest bit counts: "0001" is read, "0008" is unread.
  // This header is asked only when neither status header was found.
  static const QRegularExpression mozilla(QStringLiteral("^X-Mozilla-Status:[ \\t]*([0-9A-Fa-f]{1,4})"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  if (const auto m = mozilla.match(head); m.hasMatch()) return (m.captured(1).toUInt(nullptr, 16) & 0x1) != 0;
  return true;
}

std::optional<QString> ExchangeContent::importMessage(const QByteArray& data, const FolderPtr& folder, Error* error) {
  if (data.isEmpty()) return fail<QString>(error, contentError(QStringLiteral("The message file is empty")));
  if (!folder || folder->uniqueIdx().isEmpty())
    return fail<QString>(error, contentError(QStringLiteral("The folder is not on the server yet")));
  const std::shared_ptr<ExchangeAccount> account = account_.lock();
  if (!account) return fail<QString>(error, contentError(QStringLiteral("The folder's account is gone")));
  ExchangeLink link(account, QStringLiteral("Import"));
  if (!link.ews) return fail<QString>(error, link.error);
  ews::EwsConnection::MimeItem item;
  item.folderId = folder->uniqueIdx();
  item.disposition = ews::saveOnly();
  item.base64 = data.toBase64();  // the file's bytes as they are
  // Without message flags a saved item is an unsent draft; received mail is read or unread.
  item.messageFlags = fileSaysRead(data) ? kFlagRead : 0;
  Error e;
  const auto outcomes = link.ews->createItemMime(item, &e);
  if (!outcomes) {
    SystemLog(kLogWordError, QStringLiteral("%1: a message file was not stored in %2 (%3)").arg(account->mail(), folder->displayName(), e.description));
    return fail<QString>(error, e);
  }
  // An item without an id is treated as not stored, since the id is what this method promises its
  // caller.
  if (outcomes->size() != 1 || !outcomes->first().succeeded() || !outcomes->first().item || outcomes->first().item->idx.isEmpty()) {
    const QString text = outcomes->isEmpty() ? QString() : outcomes->first().messageText;
    return fail<QString>(error, contentError(text.isEmpty() ? QStringLiteral("The server stored no message") : text));
  }
  return outcomes->first().item->idx;
}

}  // namespace skylark

namespace skylark {

// Logs a failure itself, so callers need not log the fetch again. The caller's error is
// overwritten in both cases: after a success it holds an empty error, not an older one.
std::optional<QByteArray> ExchangeAccount::FetchRfcData(const LightModelPtr& message, Error* error) {
  ExchangeContent content(std::dynamic_pointer_cast<ExchangeAccount>(shared_from_this()));
  Error e;
  std::optional<QByteArray> raw = content.rawSource(message, &e);
  if (!raw) SystemLog(kLogWordError, QStringLiteral("%1: the source of a message was not fetched (%2)").arg(mail(), e.description));
  if (error) *error = e;
  return raw;
}

namespace {

// One fetch of a message's content of one kind at a time, across every caller: false when one is
// already on its way.
class OneAtATime {
 public:
  // The insertion is the test: the set takes a key once, so only the first holder becomes the
  // owner. The kind is part of the key, so a body and an attachment fetch of one message do not
  // block each other.
  OneAtATime(const void* account, qint64 rowid, int kind) : key_{account, rowid, kind} {
    std::lock_guard lock(mutex());
    owned_ = held().insert(key_).second;
  }
  ~OneAtATime() {
    // A refused caller must leave the key alone; erasing it would let a third caller in while the
    // first is still fetching.
    if (!owned_) return;
    std::lock_guard lock(mutex());
    held().erase(key_);
  }
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;
  bool owned() const { return owned_; }

 private:
  using Key = std::tuple<const void*, qint64, int>;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<Key>& held() {
    static std::set<Key> h;
    return h;
  }
  Key key_;
  bool owned_ = false;
};

// The message's parts given their places in the account's attachments folder and written there
// from the parsed bytes (a file already there is kept).
void writeParts(const QList<AttachmentPtr>& parts, const QString& base, qint64 rowid) {
  // Places come first, because the loop below writes only parts that have both a path and bytes.
  PlacePartsInFolder(parts, MessageRowFolder(base, rowid), true);
  for (const AttachmentPtr& a : parts) {
    const auto bytes = a ? a->data() : std::nullopt;
    const auto path = a ? a->path() : std::nullopt;
    if (!bytes || !path || path->isEmpty()) continue;
    // Paths are built from mail: only those inside the account's attachment folder are written.
    if (base.isEmpty() || !PathLiesUnder(*path, base)) continue;
    if (QFileInfo::exists(*path)) continue;
    QDir().mkpath(QFileInfo(*path).absolutePath());
    // The file appears under its name only at commit. That matters because an existing file is
    // kept as it is: a half-written one would never be replaced.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
      SystemLog(kLogWordError, QStringLiteral("Cannot write to path %1").arg(*path));
  }
}

}  // namespace

LightModelPtr ExchangeAccount::parsedFromServer(const LightModelPtr& message, MessageStorePtr* store, Error* error) {
  // Both output pointers must be valid here, as they are written without a check; keepFromServer
  // passes its own locals. A null result comes with the reason in the error.
  std::optional<QByteArray> raw = FetchRfcData(message, error);
  if (!raw) return nullptr;
  // A message the store cannot hold is refused before anything is made of it.
  if (raw->size() > BodyStore::kMaxMessageBytes) {
    *error = contentError(QStringLiteral("The message (%1 bytes) is too large to keep").arg(raw->size()));
    return nullptr;
  }
  *store = messages();
  if (!*store) {
    *error = contentError(QStringLiteral("The account's store is not open"));
    return nullptr;
  }
  const LightModelPtr parsed = LightModel::initWitCore2Message(*raw, QString(), shared_from_this());
  if (!parsed || !parsed->_realExt()) {
    *error = contentError(QStringLiteral("The message's source cannot be read"));
    return nullptr;
  }
  // The parsed copy takes the stored message's row id, tying what is made from it to the row
  // already in the store.
  parsed->setRowid(message->rowid());
  return parsed;
}

bool ExchangeAccount::keepFromServer(const LightModelPtr& message, int kind, const QString& what, Error* error,
                                     const std::function<Error(const LightModelPtr&, MessageStore&)>& keep) {
  if (!message) return false;
  // The mark lives until the method returns, so it covers the request, the parsing and the writes.
  // A refused call returns false and leaves the error untouched.
  const OneAtATime mark(this, message->rowid(), kind);
  if (!mark.owned()) return false;
  Error e;
  MessageStorePtr store;
  // The store is set whenever a parsed message comes back, so it can be dereferenced here. The
  // callback's error replaces the empty one, and both kinds of failure are reported below.
  if (const LightModelPtr parsed = parsedFromServer(message, &store, &e)) e = keep(parsed, *store);
  if (!e) return true;
  SystemLog(kLogWordError, QStringLiteral("%1: the %2 of a message were not fetched (%3)").arg(mail(), what, e.description));
  if (error) *error = std::move(e);
  return false;
}

bool ExchangeAccount::FetchAttachments(const LightModelPtr& message, Error* error) {
  return keepFromServer(message, 0, QStringLiteral("attachments"), error, [&](const LightModelPtr& parsed, MessageStore& store) {
    const QList<AttachmentPtr> parts = parsed->attachments();
    // A message without attachments is a success: nothing is written and the cache stays.
    if (parts.isEmpty()) return Error();
    writeParts(parts, store.setup().attachDir, message->rowid());
    if (!store.bodies().AddAttachments(message, parts)) return contentError(QStringLiteral("Cannot Add Attachments for message %1").arg(message->rowid()));
    store.details().CleanFullFromCache(message->rowid());
    return Error();
  });
}

bool ExchangeAccount::FetchBody(const LightModelPtr& message, Error* error) {
  return keepFromServer(message, 1, QStringLiteral("body and parts"), error, [&](const LightModelPtr& parsed, MessageStore& store) {
    // The extension is not null: parsedFromServer has already refused a message without one.
    const auto d = parsed->_realExt();
    BodyStore::BodyEntry entry{message, d->plainBody.get().value_or(QString()), d->htmlBody.get().value_or(QString()), d->excerptExt(),
                               std::nullopt};
    // The part lists go with the body's mark, so the message never shows a body without them.
    if (const QList<AttachmentPtr> parts = parsed->attachments(); !parts.isEmpty()) {
      writeParts(parts, store.setup().attachDir, message->rowid());
      entry.attachments = parts;
    }
    // Both the call and the flag of the single entry must say yes; an empty list of flags reads as
    // not written.
    QList<bool> written;
    if (!store.bodies().AddBodyMultiple({entry}, true, &written) || !written.value(0))
      return contentError(QStringLiteral("Cannot add body for message %1").arg(message->rowid()));
    // Reached only after the body is stored, so a failed write leaves the message and the cached
    // details as they were.
    message->setExcerptLoaded(1);
    store.details().CleanPartialFromCache(message->rowid());
    store.details().CleanFullFromCache(message->rowid());
    store.details().CleanBodyFromCache(message->rowid());
    return Error();
  });
}

bool ExchangeAccount::ImportData(const QByteArray& data, const FolderPtr& folder) {
  ExchangeContent content(std::dynamic_pointer_cast<ExchangeAccount>(shared_from_this()));
  Error e;
  if (!content.importMessage(data, folder, &e)) return false;
  // The new item's id is not kept here; the folder's synchronisation is asked for instead, to
  // bring the message in from the server.
  SyncFolderSoon(folder);
  return true;
}

}  // namespace skylark
