// Attachment records and files of downloaded IMAP messages.
#include "backends/imap/ImapAttachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "accounts/ConnectionErrors.h"
#include "backends/imap/ImapUidValidityGuard.h"
#include "core/Const.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "core/QuillFile.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/ReplaceFile.h"
#include "platform/foundation/SafePath.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/QuillMessage.h"
#include "store/AccountStore.h"
#include "store/BodyStore.h"
#include "store/DbMulti.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

// Turns the parts of a parsed message into attachment records and files below the row's own
// folder. FetchAttachments downloads the message and passes its parts to ParseAttachment, which
// reads the earlier list, has MakeAttachments build records and files, then stores the new list; a
// caller storing many lists itself pairs StoredLists with MakeAttachments. Files are written
// before their list is stored, so a later run must recognise files whose list never got that far.
// The set of running downloads is guarded by the mutex and kept through beginDownload and
// endDownload, which FetchAttachments does not call itself.
void logLevel4(ImapSyncAccount& account, const QString& text) {
  LogController::sharedcontroller().Log(text, LogErrorLevel, OpGetAttach, std::nullopt, account.modelAccount());
}

// Sizes are compared first, so a file of another length is never read. A missing file has size 0
// and passes that test against empty data; the failing open then turns it down.
bool sameBytes(const QString& path, const QByteArray& data) {
  QFile file(path);
  if (QFileInfo(path).size() != data.size() || !file.open(QIODevice::ReadOnly)) return false;
  return file.readAll() == data;
}

Error attachError(const QString& text) { return Error(kSkylarkErrorDomain, OpGetAttach, text); }

}  // namespace

QList<MCOPartPtr> ImapAttachments::PartList(const MCOMessageParser& parser) {
  QList<MCOPartPtr> parts = parser.attachments();
  for (const MCOPartPtr& p : parser.htmlInlineAttachments()) {
    if (!p) continue;
    p->setInlineAttachment(true);
    parts << p;
  }
  for (const MCOPartPtr& p : quill::CalendarParts(parser)) {
    // Without this test a calendar part that is already listed would get a second record and, when
    // external files are written, a second file.
    if (p && !quill::PartIsInAttachments(parser, p)) parts << p;
  }
  return parts;
}

QList<AttachmentPtr> ImapAttachments::ParseAttachment(const QString& html, const QList<MCOPartPtr>& parts,
                                                      const LightModelPtr& lm, const FolderPtr&, int mode, Error* error) {
  if (!account_.GoOn() || !lm || parts.isEmpty()) return {};
  MessageStore& store = account_.messages();
  // Files of an earlier download of this row, each reusable once by a part with its name and bytes.
  QList<AttachmentPtr> earlier;
  // Modes 2 and 3 contain the external bit and read the old list; mode 1 writes inline files only
  // and saves the query.
  if (readsEarlier(mode))
    if (const auto stored = store.details().ExtendAttachmentsMessageForRowid(*lm)) earlier = *stored;
  Error made;
  QList<AttachmentPtr> out = MakeAttachments(html, parts, lm, mode, std::move(earlier), &made);
  if (made) {
    // Returning here leaves the stored list untouched. The error is written only on failure, so
    // the caller passes in an empty one.
    if (error) *error = made;
    return out;
  }
  if (!out.isEmpty()) {
    if (store.bodies().AddAttachments(lm, out)) {
      // The order matters: the list is stored, then the row's cached details go, then the hook is
      // told, so a reader woken by the hook does not meet the details from before.
      store.details().CleanFullFromCache(lm->rowid());
      hooks_.ReloadMessagesAttachment({lm});
    } else {
      logLevel4(account_, QStringLiteral("Cannot Add Attachments for message %1").arg(lm->rowid()));
      if (error) *error = attachError(QStringLiteral("Cannot Add Attachments for message %1").arg(lm->rowid()));
    }
  }
  return out;
}

QHash<qint64, QList<AttachmentPtr>> ImapAttachments::StoredLists(const QList<LightModelPtr>& records) {
  QHash<qint64, QList<AttachmentPtr>> lists;
  const DbMultiPtr messages = account_.messages().store().dbMultiMessage();
  if (!messages) return lists;
  // Keying by row id leaves out null records and those without a row yet, and asks only once for a
  // row listed twice.
  QHash<qint64, LightModelPtr> byRowid;
  for (const LightModelPtr& lm : records)
    if (lm && lm->rowid() > 0) byRowid.insert(lm->rowid(), lm);
  for (const DbRow& row : messages->SelectByRowIds(QStringLiteral("attachmentsInternal, attachmentsExternal"), byRowid.keys())) {
    // Each row is matched to its record by idx, not by position. A record whose row does not come
    // back has no entry in the result.
    const qint64 rowid = row.value(QStringLiteral("idx")).toLongLong();
    if (const LightModelPtr lm = byRowid.value(rowid)) lists.insert(rowid, DetailLoader::AttachmentsFromRow(row, *lm));
  }
  return lists;
}

// Works in two rounds: first a record for every part, with its name and kind, then the files the
// mode asks for. A single file that cannot be written therefore keeps its record, while a folder
// that cannot be made empties the list and sets the error.
QList<AttachmentPtr> ImapAttachments::MakeAttachments(const QString& html, const QList<MCOPartPtr>& parts,
                                                      const LightModelPtr& lm, int mode, QList<AttachmentPtr> earlier,
                                                      Error* error) {
  QList<AttachmentPtr> out;
  auto fail = [&](const QString& text) {
    if (error) *error = attachError(text);
    return out;
  };
  if (!account_.GoOn() || !lm) return out;
  if (parts.isEmpty()) return out;
  MessageStore& store = account_.messages();
  const QString dir = MessageRows::attachmentFolderForRow(store.setup().attachDir, lm->rowid());
  if (dir.isEmpty()) return fail(QStringLiteral("No attachment folder for message %1").arg(lm->rowid()));
  // The folder is made before the first file only: most messages' parts stay in their rows.
  bool dirMade = false;
  auto makeDir = [&] {
    if (dirMade) return true;
    dirMade = makeFolderFor(dir);
    if (!dirMade)
      LogController::sharedcontroller().LogError(QStringLiteral("createDirectoryAtPath for mid path %1").arg(dir),
                                                 std::nullopt, OpGetAttach, account_.modelAccount());
    return dirMade;
  };
  auto dirFailed = [&] {
    // This can happen only before the first write, since dirMade stays true afterwards, so
    // clearing the records leaves no newly written file behind.
    out.clear();
    return fail(QStringLiteral("Cannot create the attachment folder %1").arg(dir));
  };

  for (const MCOPartPtr& part : parts) {
    if (!part) continue;
    AttachmentPtr a = AttachmentModel::init();
    a->setLm(lm);
    const QString contentId = part->contentID();
    a->setContentId(contentId);
    a->setData(part->data());
    a->setContentype(part->mimeType());
    a->setPartId(part->partID());
    QString name = part->filename();
    // The Content-ID comes before the fixed names: a text/calendar part with neither file name nor
    // Content-ID becomes calendar.vcs, any other such part Unknown Name.
    if (name.isEmpty()) name = contentId;
    if (name.isEmpty() && a->contentype().toLower() == QLatin1String("text/calendar")) name = QStringLiteral("calendar.vcs");
    if (name.isEmpty()) name = QStringLiteral("Unknown Name");
    a->setFileName(name);
    // The body decides, not the parser's inline mark: a picture with Content-ID logo1 is internal
    // only if the HTML contains cid:logo1. With an empty body every part is external.
    if (!contentId.isEmpty() && !html.isEmpty() && html.contains(QStringLiteral("cid:") + contentId)) {
      a->setInternalx(1);
      // A hostile Content-ID becomes one safe component inside the folder, or no path at all.
      a->setPath(SafeChildPath(dir, contentId));
    } else {
      a->setInternalx(0);
      a->setPath(QString());
    }
    out << a;
  }

  QSet<QString> assigned;  // the files of this message's parts proper so far
  for (const AttachmentPtr& a : out) {
    // A part without data is treated as empty bytes, so it is compared and written like any other.
    const QByteArray data = a->data().value_or(QByteArray());
    if (a->IsInternal() && (mode == kModeInternal || mode == kModeBoth)) {
      const QString path = a->path().value_or(QString());
      if (path.isEmpty()) {
        logLevel4(account_, QStringLiteral("cannot write INTERNAL attachment for path %1").arg(a->contentId().value_or(QString())));
        continue;
      }
      // An inline record that already counts as downloaded is left alone without comparing bytes,
      // unlike the external parts below.
      if (a->isDownloaded()) continue;
      if (!makeDir()) return dirFailed();
      // A failed write is only logged: the record stays in the list and the remaining parts are
      // still handled.
      if (const auto size = replaceFileWith(path, data)) a->setSize(*size);
      else logLevel4(account_, QStringLiteral("cannot write INTERNAL attachment for path %1").arg(path));
    } else if (!a->IsInternal() && (mode == kModeExternal || mode == kModeBoth)) {
      QString reused;
      for (qsizetype i = 0; i < earlier.size(); ++i) {
        const AttachmentPtr& e = earlier[i];
        const QString p = e ? e->path().value_or(QString()) : QString();
        // The path is checked to lie under this row's folder before the file is opened, so a
        // stored path pointing elsewhere is neither read nor reused.
        if (!e || e->IsInternal() || e->fileName() != a->fileName() || p.isEmpty() || !PathLiesUnder(p, dir) ||
            !sameBytes(p, data))
          continue;
        reused = p;
        // Each earlier file serves one part. If two equal parts share a name and only one earlier
        // entry exists, the second part goes on to look for a path of its own.
        earlier.removeAt(i);
        break;
      }
      if (!reused.isEmpty()) {
        assigned.insert(reused);
        a->setPath(reused);
        a->setSize(data.size());
        continue;
      }
      // A file this download wrote for the part before its list could be stored (the list's
      // write failed, the message is fetched again) is taken again, not written beside itself.
      bool again = false;
      // The callback accepts an existing file that holds these bytes, unless an earlier part of
      // this message has it. Of two equal parts named a.txt, the first may take a leftover a.txt;
      // the second is refused it.
      const QString path = quill::GetGoodPath(a->fileName(), dir, [&](const QString& p) {
        again = !assigned.contains(p) && sameBytes(p, data);
        return again;
      });
      if (path.isEmpty() || !PathLiesUnder(path, dir)) {
        logLevel4(account_, QStringLiteral("cannot write EXTERNAL attachment for path %1").arg(path));
        continue;
      }
      a->setPath(path);
      // Noted before the write, so a later part with the same name and bytes cannot take this new
      // file for a leftover and share it.
      assigned.insert(path);
      if (again) {
        a->setSize(data.size());
        continue;
      }
      if (!makeDir()) return dirFailed();
      if (const auto size = replaceFileWith(path, data)) a->setSize(*size);
      else logLevel4(account_, QStringLiteral("cannot write EXTERNAL attachment for path %1").arg(path));
    }
  }

  return out;
}

Error ImapAttachments::FetchAttachments(MCOIMAPSession& session, const LightModelPtr& lm, const std::atomic<bool>* stop) {
  if (!account_.GoOn() || !lm) return {};
  const auto stopped = [stop] { return stop && stop->load(); };
  const Error cancelled = makeConnectionError(ConnectionErrorStopped, QStringLiteral("The download was cancelled"));
  // This first value is the answer when no folder gets as far as a request, for instance when the
  // message has no server folder or no usable uid.
  Error last = attachError(QStringLiteral("No server folder holds message %1").arg(lm->rowid()));
  for (const FolderPtr& f : lm->AllFolders()) {
    if (stopped()) return cancelled;
    if (!f || f->isNotImap()) continue;
    const qint64 uid = lm->UidForFolderId(f->rowid());
    // IMAP uids are non-zero 32-bit numbers. Without the upper limit the cast below would turn
    // 4294967296 into 0.
    if (uid < 1 || uid > 0xFFFFFFFFLL) {
      logLevel4(account_, QStringLiteral("cannot get uid for message rowid %1 uid %2 %3")
                              .arg(lm->rowid())
                              .arg(uid)
                              .arg(f->name()));
      continue;
    }
    // Must come before the uid is used: once a folder's UIDVALIDITY has changed, a stored uid may
    // belong to a different message.
    if (Error e = CheckUidValidity(session, f)) {
      last = e;
      continue;
    }
    QByteArray data;
    if (Error e = session.fetchMessageByUID(f->name(), uint32_t(uid), &data)) {
      SystemLog(kLogWordError, QStringLiteral("FetchAttachment  %1").arg(e.description));
      last = e;
      continue;
    }
    if (data.isEmpty()) {
      SystemLog(kLogWordError, QStringLiteral("FetchAttachment no data"));
      last = attachError(QStringLiteral("The server gave no data for message %1").arg(lm->rowid()));
      continue;
    }
    if (stopped()) return cancelled;
    const auto parser = MCOMessageParser::messageParserWithData(data);
    if (!parser) {
      last = attachError(QStringLiteral("Message %1 cannot be read").arg(lm->rowid()));
      continue;
    }
    const QList<MCOPartPtr> parts = PartList(*parser);
    Error stored;
    // Mode 2 writes the external files only; inline parts get records here but no files. A message
    // without parts skips the call and ends without an error.
    if (!parts.isEmpty()) ParseAttachment(parser->htmlBodyRendering(), parts, lm, f, kModeExternal, &stored);
    // A folder that gave the message ends the download; the failures before it are forgotten.
    return stored;
  }
  return last;
}

// The test and the insert share one lock, so two callers cannot both get true for a row. Only the
// caller that got true may call endDownload; otherwise it would release a download still running.
// Until that call the row stays taken.
bool ImapAttachments::beginDownload(qint64 rowid) {
  std::lock_guard lock(mutex_);
  if (downloading_.contains(rowid)) {
    Const::Test([&] { return QStringLiteral("already downloading FetchAttachment  %1").arg(rowid); });
    return false;
  }
  downloading_.insert(rowid);
  return true;
}

void ImapAttachments::endDownload(qint64 rowid) {
  std::lock_guard lock(mutex_);
  downloading_.remove(rowid);
}

}  // namespace skylark
