// Bodies, raw source and uploads of whole messages on an IMAP session.
#include "backends/imap/ImapBodyFetch.h"

#include <QObject>
#include <QStringDecoder>

#include <algorithm>
#include <malloc.h>

#include <thread>

#include "accounts/AccountModel.h"
#include "backends/imap/ImapRecordBuilder.h"
#include "backends/imap/ImapUidValidityGuard.h"
#include "core/Const.h"
#include "platform/foundation/CaughtError.h"
#include "core/HtmlText.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOBodyRendering.h"
#include "platform/mail/ImapResponseReader.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/QuillMessage.h"
#include "store/AccountStore.h"
#include "store/BodyStore.h"
#include "store/DbMulti.h"
#include "store/DbQuill.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

Error bodyError(const QString& text) { return Error(kSkylarkErrorDomain, OpGetBody, text); }
Error rfcError(const QString& text) { return Error(kSkylarkErrorDomain, OpGetRfc, text); }

// A body this large has its search forms' memory handed back before it is written.
constexpr qsizetype kTrimAfterBytes = qsizetype(4) << 20;

}  // namespace

// Every message the store may keep is read whole by the session's reader.
static_assert(ImapReadLimits{}.maxOwn >= size_t(BodyStore::kMaxMessageBytes));

Error ImapBodyFetch::tooLargeToKeep(qint64 bytes, qint64 uid, const FolderPtr& folder) {
  if (bytes <= BodyStore::kMaxMessageBytes) return {};
  const QString folderName = folder ? folder->name() : QString();
  const QString text = QStringLiteral("The message %1 in %2 is too large to keep (%3 MB, at most %4 MB)")
                           .arg(uid)
                           .arg(folderName)
                           .arg(bytes >> 20)
                           .arg(BodyStore::kMaxMessageBytes >> 20);
  bool known = false;
  if (folder) {
    std::lock_guard lock(mutex_);
    QSet<qint64>& uids = tooLarge_[folder->rowid()];
    known = uids.contains(uid);
    uids.insert(uid);
  }
  if (!known) LogController::sharedcontroller().Log(text, LogErrorLevel, OpGetBody, std::nullopt, account_.modelAccount());
  return bodyError(text);
}

bool ImapBodyFetch::markedTooLarge(const FolderPtr& folder, qint64 uid) {
  if (!folder) return false;
  std::lock_guard lock(mutex_);
  const auto it = tooLarge_.constFind(folder->rowid());
  return it != tooLarge_.cend() && it->contains(uid);
}

std::optional<Error> ImapBodyFetch::tooLargeError(const FolderPtr& folder) {
  if (!folder) return std::nullopt;
  QSet<qint64> uids;
  {
    std::lock_guard lock(mutex_);
    uids = tooLarge_.value(folder->rowid());
  }
  // A message that left the folder is no longer the folder's to tell of.
  qsizetype count = 0;
  for (qint64 uid : std::as_const(uids))
    if (folder->MessageForUid(uid)) ++count;
  if (count == 0) return std::nullopt;
  const QString what = count == 1 ? QStringLiteral("1 message is") : QStringLiteral("%1 messages are").arg(count);
  Error e = bodyError(QStringLiteral("%1 too large to keep in %2").arg(what, folder->name()));
  e.userInfo.insert(AccountModel::kErrorStandsAloneKey, true);
  return e;
}

QList<qint64> ImapBodyFetch::askAgain(const FolderPtr& folder) {
  if (!folder) return {};
  std::lock_guard lock(mutex_);
  const QSet<qint64> uids = tooLarge_.take(folder->rowid());
  return QList<qint64>(uids.cbegin(), uids.cend());
}

namespace {

bool isGeneratedId(const QString& id) {
  return id.isEmpty() || id.endsWith(QLatin1String(quill::kGeneratedMessageIdSuffix));
}

// Where a record's uid in a folder can be used for a UID command.
bool usableUid(qint64 uid) { return uid > 0 && uid <= 0xFFFFFFFFLL; }

// The one fetch of a row's body under way; its end runs what waited for it (after the mark is
// gone, outside the lock).
class DownloadMark {
 public:
  using Waiters = QHash<qint64, std::vector<std::function<void()>>>;
  DownloadMark(std::mutex& mutex, QSet<qint64>& set, Waiters& waiters, qint64 key)
      : mutex_(mutex), set_(set), waiters_(waiters), key_(key) {
    std::lock_guard lock(mutex_);
    owned_ = !set_.contains(key_);
    if (owned_) set_.insert(key_);
  }
  ~DownloadMark() {
    if (!owned_) return;
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mutex_);
      set_.remove(key_);
      waiting = waiters_.take(key_);
    }
    for (const auto& then : waiting) then();
  }
  bool owned() const { return owned_; }

 private:
  std::mutex& mutex_;
  QSet<qint64>& set_;
  Waiters& waiters_;
  qint64 key_;
  bool owned_ = false;
};

}  // namespace

int ImapBodyFetch::BodyParsers() {
  return std::clamp(int(std::thread::hardware_concurrency() / 2), kBodyParsersMin, kBodyParsersMax);
}

bool ImapBodyFetch::isDownloading(qint64 rowid) {
  std::lock_guard lock(mutex_);
  return downloading_.contains(rowid);
}

void ImapBodyFetch::afterDownload(qint64 rowid, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (downloading_.contains(rowid)) {
      afterDownload_[rowid].push_back(std::move(then));
      return;
    }
  }
  then();
}

Result ImapBodyFetch::FetchBody(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder) {
  if (!account_.GoOn() || !lm) return {};
  const DownloadMark mark(mutex_, downloading_, afterDownload_, lm->rowid());
  if (!mark.owned()) {
    Const::Test([&] { return QStringLiteral("already downloading FetchBody %1").arg(lm->rowid()); });
    return {};
  }
  try {
    return fetchBodyUnguarded(session, lm, folder);
  } catch (const std::exception& e) {
    LogController::sharedcontroller().LogException(QString(), e, OpGetBody, account_.modelAccount());
    return Result::failure(bodyError(QString::fromUtf8(e.what())));
  }
}

Result ImapBodyFetch::fetchBodyUnguarded(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder) {
  if (folder) return FetchBodySingle(session, lm, folder);
  Result last;
  for (const FolderPtr& f : lm->AllFolders()) {
    if (!f || f->isNotImap()) continue;
    Result r = FetchBodySingle(session, lm, f);
    if (!r.hasError() && r.ret == 1) return r;
    // Every folder failing is a failure the caller hears of, with the last folder's error.
    if (r.hasError()) last = r;
  }
  return last;
}

Result ImapBodyFetch::FetchBodySingle(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder) {
  if (!account_.GoOn() || !lm || !folder) return {};
  const qint64 uid = lm->UidForFolderId(folder->rowid());
  if (!usableUid(uid)) {
    LogController::sharedcontroller().Log(QStringLiteral("cannot get uid for message rowid %1 uid %2 %3")
                                              .arg(lm->rowid())
                                              .arg(uid)
                                              .arg(folder->name()),
                                          LogErrorLevel, OpGetBody, std::nullopt, account_.modelAccount());
    return {};
  }
  if (markedTooLarge(folder, uid)) return Result::failure(tooLargeToKeep(BodyStore::kMaxMessageBytes + 1, uid, folder));
  if (Error e = CheckUidValidity(session, folder)) return Result::failure(e);
  QByteArray data;
  if (Error e = session.fetchMessageByUID(folder->name(), uint32_t(uid), &data, size_t(BodyStore::kMaxMessageBytes))) {
    // Read past at its announcement: too large for the store, whatever the reader keeps.
    if (e.domain == kMailErrorDomain && e.code == MailErrorMessageTooLarge)
      return Result::failure(tooLargeToKeep(std::max(e.userInfo.value(kMailMessageBytesKey).toLongLong(),
                                                     qint64(BodyStore::kMaxMessageBytes) + 1),
                                            uid, folder));
    const AccountPtr a = account_.modelAccount();
    SystemLog(kLogWordError, QStringLiteral("FetchBodySingle FetchRfc %1 %2").arg(a ? a->mail() : QString(), e.description));
    return Result::failure(e);
  }
  if (data.isEmpty()) {
    SystemLog(kLogWordError, QStringLiteral("FetchBody no data returned"));
    return {};
  }
  // A body the store cannot hold is refused before anything is made of it.
  if (Error e = tooLargeToKeep(data.size(), uid, folder)) return Result::failure(e);
  std::shared_ptr<MCOMessageParser> parser = MCOMessageParser::messageParserWithData(data);
  data = QByteArray();  // the parser holds the bytes for as long as they are needed
  if (!parser) return Result::failure(bodyError(QStringLiteral("The message cannot be read")));
  hooks_.UpdateCrypto(lm, *parser);
  return ParseBody(std::move(parser), lm, uid, folder);
}

bool ImapBodyFetch::DataMatchesMessage(const MCOMessageHeader& parsed, const QString& stored, const QString& storedFrom,
                                       const QDateTime& recorded) {
  const bool parsedReal = !parsed.isMessageIDAutoGenerated() && !parsed.messageID().isEmpty();
  if (!isGeneratedId(stored)) return parsedReal && parsed.messageID() == stored;
  // The record's id was made from its header: the data must have no id of its own, and either
  // give the same made-up id or the same Date and sender.
  if (parsedReal) return false;
  // An id made from the message's place (it had nothing to make one from): the data must give
  // nothing either; its UID, held under the folder's UIDVALIDITY, names it.
  if (ImapRecordBuilder::isPlaceMessageId(stored)) return !parsed.date().isValid() && !parsed.from();
  if (const auto made = quill::alternativeMessageId(parsed); made && *made == stored) return true;
  const QDateTime date = parsed.date();
  const bool sameDate = date.isValid() && recorded.isValid() && date.toSecsSinceEpoch() == recorded.toSecsSinceEpoch();
  const QString parsedFrom = parsed.from() ? parsed.from()->mailbox() : QString();
  return sameDate && !parsedFrom.isEmpty() && parsedFrom.compare(storedFrom, Qt::CaseInsensitive) == 0;
}

bool ImapBodyFetch::DataMatchesRecord(const MCOMessageHeader& parsed, const LightModelPtr& lm,
                                      const std::optional<QString>& storedId) {
  if (!lm) return false;
  QString id, from;
  QDateTime date = lm->senderDate();
  if (lm->hasReal()) {
    const DetailPtr d = lm->extReal();
    id = d->messageId.get();
    if (const QDateTime sent = d->senderDatey.get(); sent.isValid()) date = sent;
  }
  if (id.isEmpty() && storedId) id = *storedId;
  // A record whose detail is not in memory: its stored row, never a guess.
  if (id.isEmpty()) {
    if (const auto partial = account_.messages().details().ExtendPartialMessageForRowid(*lm))
      id = partial->messageid.value_or(QString());
  }
  // The sender takes a read of the stored row and its decoding: asked for only where a made-up
  // id has the data compared by Date and sender.
  if (isGeneratedId(id))
    if (const AddressPtr a = lm->addr()) from = a->mail().value_or(QString());
  return DataMatchesMessage(parsed, id, from, date);
}

Result ImapBodyFetch::ParseBody(std::shared_ptr<MCOMessageParser> parser, const LightModelPtr& lm, qint64 uid,
                                const FolderPtr& folder) {
  Result result;
  if (!lm || !parser) return result;
  BodyStore::BodyEntry entry;
  result = RenderBody(*parser, lm, uid, folder, &entry);
  if (result.hasError()) return result;
  // Once rendered, only the parts still need the message's bytes: a message without parts lets
  // them go before the write, which holds the row SQLite assembles beside the bound forms.
  const QList<MCOPartPtr> parts = ImapAttachments::PartList(*parser);
  parser.reset();
  AddSearchForms(&entry);
  const bool added = account_.messages().bodies().AddBodyEntry(entry, true);
  // The stored forms go at once; only the shown HTML is read again, for the inline parts.
  if (!entry.htmlIsPlain || parts.isEmpty()) entry.bodyUtf8 = QByteArray();
  entry.flatten.reset();
  if (!added) {
    LogController::sharedcontroller().Log(QStringLiteral("Cannot add body for message %1").arg(lm->rowid()), LogErrorLevel,
                                          OpGetBody, std::nullopt, account_.modelAccount());
    result.resultWithError(bodyError(QStringLiteral("Cannot add body for message %1").arg(lm->rowid())));
    return result;
  }
  result = BodyStored(parts, lm, folder, entry);
  hooks_.ReloadMessagesBody({lm});
  return result;
}

QHash<qint64, QString> ImapBodyFetch::storedMessageIds(const QList<LightModelPtr>& records,
                                                       const QHash<qint64, QString>& known) {
  QHash<qint64, QString> ids;
  const DbMultiPtr messages = account_.messages().store().dbMultiMessage();
  if (!messages) return ids;
  QList<qint64> unknown;
  for (const LightModelPtr& lm : records) {
    if (!lm || lm->rowid() <= 0) continue;
    if (const auto it = known.constFind(lm->rowid()); it != known.cend()) {
      ids.insert(lm->rowid(), *it);
      continue;
    }
    // A detail still in memory now may be let go before its body is parsed: its id is kept now.
    if (lm->hasReal()) {
      if (const DetailPtr d = lm->extReal(); d && !d->messageId.get().isEmpty()) {
        ids.insert(lm->rowid(), d->messageId.get());
        continue;
      }
    }
    unknown << lm->rowid();
  }
  if (unknown.isEmpty()) return ids;
  for (const DbRow& row : messages->SelectByRowIds(QStringLiteral("messageid"), unknown)) {
    const QVariant id = row.value(QStringLiteral("messageid"));
    if (id.typeId() == QMetaType::QString) ids.insert(row.value(QStringLiteral("idx")).toLongLong(), id.toString());
  }
  return ids;
}

Result ImapBodyFetch::RenderBody(const MCOMessageParser& parser, const LightModelPtr& lm, qint64 uid, const FolderPtr& folder,
                                 BodyStore::BodyEntry* entry, const std::optional<QString>& storedId) {
  Result result;
  const auto header = parser.header();
  const QString folderName = folder ? folder->name() : QString();
  if (!header || !DataMatchesRecord(*header, lm, storedId)) {
    SystemLog(kLogWordError, QStringLiteral("---- ParseBody messageId mismatch -----"));
    SystemLog(kLogWordError, QStringLiteral("ParseBody messageId mismatch %1 uid %2").arg(folderName).arg(uid));
    SystemLog(kLogWordError, QStringLiteral("ParseBody messageId mismatch %1/%2")
                                 .arg(header ? header->messageID() : QString(), lm->messageId()));
    result.resultWithError(bodyError(QStringLiteral("The server's message %1 in %2 is not the stored one").arg(uid).arg(folderName)));
    return result;
  }
  if (Error e = tooLargeToKeep(parser.data().size(), uid, folder)) {
    result.resultWithError(e);
    return result;
  }
  // Rendered here, not by the parser's kept copies, so each form goes once it is stored.
  MCOMessageParser::Bodies bodies = parser.renderBodies();
  if (!bodies.plain && bodies.html.isEmpty()) {
    Const::Test([&] { return QStringLiteral("Nil Body msg.subject %1").arg(header->subject()); });
    result.resultWithError(bodyError(QObject::tr("Cannot render the message")));
    return result;
  }

  entry->message = lm;
  entry->utf8 = true;
  entry->htmlIsPlain = bodies.htmlIsPlain;
  entry->bodyUtf8 = std::move(bodies.plain).value_or(QByteArray(""));
  entry->htmlUtf8 = std::move(bodies.html);
  return result;
}

void ImapBodyFetch::AddSearchForms(BodyStore::BodyEntry* entry) {
  // From the shown HTML's lead; a plain body shown as it stands gives that lead from its own,
  // escaped as the reader will.
  const QString shownLead =
      entry->htmlIsPlain
          ? MCOBodyRendering::htmlFromPlainText(BodyStore::LeadingText(entry->bodyUtf8)).left(BodyStore::kSearchTextChars)
          : BodyStore::LeadingText(entry->htmlUtf8);
  entry->flatten.reset();
  entry->excerpt.clear();
  if (!shownLead.isEmpty()) {
    entry->flatten = quill::flattenHtml(shownLead, false, false);
    // The lead is flattened once: its text is the excerpt as it stands, never read as HTML again
    // (a plain body's "<b>" or an HTML body's "&lt;" would be taken for markup and dropped).
    entry->excerpt = quill::CalculateExcerpt(shownLead, *entry->flatten);
  }
  if (entry->excerpt.isEmpty() && !entry->bodyUtf8.isEmpty())
    entry->excerpt = quill::CalculateExcerptPlainBody(BodyStore::LeadingText(entry->bodyUtf8));
  // The lead's flattening leaves megabytes of small blocks freed in the heap, where the large
  // write that follows cannot use them: they go back to the system first.
  if (entry->bodyUtf8.size() + entry->htmlUtf8.size() >= kTrimAfterBytes) malloc_trim(0);
}

Result ImapBodyFetch::BodyStored(const QList<MCOPartPtr>& parts, const LightModelPtr& lm, const FolderPtr& folder,
                                 const BodyStore::BodyEntry& entry) {
  Result result;
  MessageStore& store = account_.messages();
  if (!parts.isEmpty()) {
    Error stored;
    const QString html = entry.htmlIsPlain ? MCOBodyRendering::htmlFromPlainText(QString::fromUtf8(entry.bodyUtf8))
                                           : QString::fromUtf8(entry.htmlUtf8);
    attachments_.ParseAttachment(html, parts, lm, folder,
                                 hooks_.downloadAttachments() ? ImapAttachments::kModeBoth : ImapAttachments::kModeInternal,
                                 &stored);
    if (stored) result.resultWithError(stored);
  }
  markStored(store, lm);
  if (!result.hasError()) result.ret = 1;
  return result;
}

void ImapBodyFetch::markStored(MessageStore& store, const LightModelPtr& lm) {
  lm->setExcerptLoaded(1);
  store.details().CleanPartialFromCache(lm->rowid());
  store.details().CleanFullFromCache(lm->rowid());
  store.details().CleanBodyFromCache(lm->rowid());
}

Result ImapBodyFetch::FetchBodiesAsTheyCome(MCOIMAPSession& session, const FolderPtr& folder, BodiesDue records,
                                            const std::function<std::optional<BodiesDue>()>& more) {
  ImapBodyPipeline pipeline(*this, session, folder, more);
  return pipeline.run(std::move(records));
}

std::optional<QByteArray> ImapBodyFetch::LocalRfc(const LightModelPtr& lm) {
  if (!lm) return std::nullopt;
  if (lm->hasReal()) {
    const DetailPtr d = lm->extReal();
    if (const auto data = d ? d->rfcData.get() : std::nullopt; data && !data->isEmpty()) return data;
  }
  auto stored = account_.messages().details().ExtendRfcDataForRowid(lm->rowid());
  if (stored && !stored->isEmpty()) return stored;
  return std::nullopt;
}

std::optional<QByteArray> ImapBodyFetch::FetchRfcData(MCOIMAPSession& session, const LightModelPtr& lm, Error* error) {
  auto fail = [&](const Error& e) -> std::optional<QByteArray> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (!lm || !account_.GoOn()) return fail(rfcError(QStringLiteral("The account cannot reach its server now")));
  const FolderPtr folder = lm->RandomFolder();
  if (!folder || folder->isNotImap()) return fail(rfcError(QStringLiteral("No server folder holds message %1").arg(lm->rowid())));
  const qint64 uid = lm->UidForFolderId(folder->rowid());
  if (!usableUid(uid)) {
    LogController::sharedcontroller().Log(QStringLiteral("cannot get uid for message %1").arg(lm->rowid()), LogErrorLevel,
                                          OpGetRfc, std::nullopt, account_.modelAccount());
    return fail(rfcError(QStringLiteral("cannot get uid for message %1").arg(lm->rowid())));
  }
  if (Error e = CheckUidValidity(session, folder)) return fail(e);
  QByteArray data;
  if (Error e = session.fetchMessageByUID(folder->name(), uint32_t(uid), &data)) {
    LogController::sharedcontroller().LogError(QStringLiteral("rfc not found for message %1").arg(lm->rowid()), e, OpGetRfc,
                                               account_.modelAccount());
    return fail(e);
  }
  if (data.isEmpty()) return fail(rfcError(QStringLiteral("The server gave no data for message %1").arg(lm->rowid())));
  return data;
}

std::optional<QByteArray> ImapBodyFetch::FetchRfc(MCOIMAPSession& session, const LightModelPtr& lm, Error* error) {
  if (!lm) return std::nullopt;
  if (auto local = LocalRfc(lm)) return local;
  std::optional<QByteArray> data = FetchRfcData(session, lm, error);
  if (!data) return std::nullopt;
  // Kept only when it is the record's own message; a folder renumbered behind our back could
  // hand over a stranger under the old uid.
  const auto parser = MCOMessageParser::messageParserWithData(*data);
  if (!parser || !parser->header() || !DataMatchesRecord(*parser->header(), lm)) {
    if (error) *error = rfcError(QStringLiteral("The server's message is not the stored one %1").arg(lm->rowid()));
    return std::nullopt;
  }
  if (account_.messages().rows().AddRfcDataForRowid(lm->rowid(), *data)) {
    LogController::sharedcontroller().Log(QStringLiteral("message %1").arg(lm->rowid()), LogInfoLevel, OpGetRfc,
                                          std::nullopt, account_.modelAccount());
  } else {
    SystemLog(kLogWordError, QStringLiteral("Fetch Rfc cannot insert"));
  }
  return data;
}

QString ImapBodyFetch::RfcText(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(data);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(data);
}

bool ImapBodyFetch::ImportData(MCOIMAPSession& session, const QByteArray& data, const FolderPtr& folder, Error* error) {
  auto fail = [&](const Error& e) {
    if (error) *error = e;
    return false;
  };
  if (!folder || folder->isNotImap()) return fail(rfcError(QStringLiteral("No server folder to import into")));
  if (data.isEmpty() || !MCOMessageParser::messageParserWithData(data))
    return fail(rfcError(QStringLiteral("The file is not a message")));
  uint32_t uid = 0;
  if (Error e = session.appendMessage(folder->name(), data, 0, &uid)) {
    const AccountPtr a = account_.modelAccount();
    SystemLog(kLogWordError, QStringLiteral("error append from %1 %2").arg(a ? a->mail() : QString(), e.description));
    return fail(e);
  }
  return true;
}

}  // namespace skylark
