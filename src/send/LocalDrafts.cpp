// The outbox store's drafts: their files, Save, Load, the copy and the hand-over to the queue.
#include "send/LocalController.h"
#include "send/LocalRows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/LogSink.h"
#include "platform/foundation/ErrorReport.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "send/DurableFile.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark {

using namespace localrows;
using namespace OutboxState;

namespace {

// Gives every refusal made here the same domain and code 1, so only the text tells one from
// another.
Error draftError(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

// A name inside the outbox's folder: never a path, never a dot-entry (those belong to others).
bool plainName(const QString& name) {
  // The dot test also turns away "." and "..", so an accepted name can be put behind a folder
  // without climbing out of it. The length counts UTF-16 units, not bytes on disk.
  return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !name.startsWith(QLatin1Char('.'));
}

// A draft's file, named below the draft's folder: a plain name (in the folder itself, as earlier
// drafts kept them) or one in its "Attachments" folder. Empty when the path lies anywhere else.
QString draftFileName(const QString& folder, const QString& path) {
  const QFileInfo f(path);
  if (!plainName(f.fileName())) return {};
  // A relative path is cleaned before it is compared: "Attachments//a.png" gives
  // "Attachments/a.png", and "Attachments/../a.txt" gives "a.txt". One in another subfolder, such
  // as "x/a.txt", gives an empty string.
  if (!f.isAbsolute()) {
    const QString name = QDir::cleanPath(path);
    const bool inAttachments = name == LocalController::kAttachmentsFolderName + QLatin1Char('/') + f.fileName();
    return name == f.fileName() || inAttachments ? name : QString();
  }
  // Absolute paths are compared as cleaned text, and links are not resolved. With the folder
  // "/o/42", "/o/42/Attachments/a.png" becomes "Attachments/a.png", while "/o/42/sub/a.png"
  // matches neither parent and gives an empty string.
  const QString parent = QDir::cleanPath(f.absolutePath()), top = QDir::cleanPath(folder);
  if (parent == top) return f.fileName();
  if (parent == top + QLatin1Char('/') + LocalController::kAttachmentsFolderName) return LocalController::kAttachmentsFolderName + QLatin1Char('/') + f.fileName();
  return {};
}

// The path of a draft file's stored name; empty for a name that leaves the folder.
QString draftFilePath(const QString& folder, const QString& name) {
  // The stored name must already be in its cleaned, relative form. "Attachments/../a.txt" cleans
  // to "a.txt", which differs from what was stored, so it is refused; so is an absolute path, even
  // one inside the folder.
  const QString checked = draftFileName(folder, name);
  return checked.isEmpty() || checked != name ? QString() : folder + QLatin1Char('/') + name;
}

// The name as it was given (first and last, never the user's preferred order of the two).
QString givenName(const AddressModel& a) {
  return (a.firstName().value_or(QString()) + QLatin1Char(' ') + a.lastName().value_or(QString())).trimmed();
}

QList<MCOAddress> mcoAddresses(const std::optional<QList<AddressPtr>>& list) {
  QList<MCOAddress> out;
  // A list that is not set reads as empty. Null entries and those without a mail address are
  // dropped, so the result can be shorter than the list.
  for (const AddressPtr& a : list.value_or(QList<AddressPtr>{}))
    if (a && a->mail()) out << MCOAddress::addressWithDisplayName(givenName(*a), *a->mail());
  return out;
}

// The SQL twin of isDraftState(): both must name the same states. As part of an UPDATE's WHERE it
// makes the statement match no row once the draft has left these states, which the callers see as
// changes() being 0.
const QString kDraftStates = QStringLiteral("sendingStatus IN (0, 1, 2, 3, 4)");

}  // namespace

void LocalController::fillDraft(const LightModelPtr& lm, const DraftSnapshot& s, const QString& signId) const {
  // This mutex is not recursive, so nothing called below, the account port included, may come back
  // into fillDraft or draftCopy. SaveDraft calls this without holding mutex_.
  std::lock_guard fill(draftFill_);
  if (ports_.account) lm->setAcc(s.accRowId > 0 ? ports_.account(s.accRowId) : nullptr);
  lm->setIsLocal(true);
  lm->setExcerptLoaded(1);
  lm->setThreadid(s.threadid);
  lm->setSenderDateMSecs(QDateTime::currentMSecsSinceEpoch());
  const DetailPtr d = lm->extReal();
  // Set before the content, which is fine under the lock: draftCopy may see the flag early, but it
  // reads the fields only once it holds draftFill_ itself.
  d->fullLoaded = true;
  d->signId.set(signId);
  d->_subject.set(s.subject);
  d->addr.set(s.identityAddress.isEmpty() ? nullptr : AddressModel::initWithMailName(s.identityAddress, s.identityName));
  d->to.set(addressModels(s.to));
  d->cc.set(addressModels(s.cc));
  d->bcc.set(addressModels(s.bcc));
  d->plainBody.set(s.text);
  d->_excerpt.set(s.text.left(200));
  d->htmlBody.set(s.html);
  d->inReplyTo.set(s.inReplyTo);
  d->reference.set(s.references);
  d->composer_type = s.composerType;
  d->repliedByRowid = s.repliedByRowid;
  d->xPriority = s.priority;
  // Holds what the record has no field of its own for. The other keys are written only when they
  // say something, as LoadDraft reads a missing one as false or empty; textOnly is always written,
  // because a missing one reads as true.
  QVariantMap keys{{QStringLiteral("textOnly"), s.textOnly}};
  if (s.identityIsAlias) keys.insert(QStringLiteral("identityAlias"), true);
  if (!s.pendingTo.isEmpty()) keys.insert(QStringLiteral("pendingTo"), s.pendingTo);
  if (!s.pendingCc.isEmpty()) keys.insert(QStringLiteral("pendingCc"), s.pendingCc);
  if (!s.pendingBcc.isEmpty()) keys.insert(QStringLiteral("pendingBcc"), s.pendingBcc);
  if (!s.signatureId.isEmpty()) keys.insert(QStringLiteral("signatureId"), s.signatureId);
  QStringList names;
  // Names are kept relative to the draft's folder, and LoadDraft puts the folder in front again. A
  // path outside it would be dropped silently here, which is why SaveDraft refuses such a snapshot
  // first.
  for (const QString& p : s.attachmentPaths)
    if (const QString name = draftFileName(folderFor(signId), p); !name.isEmpty()) names << name;
  if (!names.isEmpty()) keys.insert(QStringLiteral("attachmentPaths"), names);
  d->draftKeys.set(keys);
}

DraftSaved LocalController::SaveDraft(const DraftSnapshot& s) {
  DraftSaved out;
  out.rowid = s.rowid;
  // A copy, so that mutex_ is not held during the file and database work. The row may be sent or
  // deleted in the meantime; the UPDATE therefore tests the state again in its WHERE.
  std::optional<Entry> current;
  if (s.rowid > 0) {
    std::lock_guard lock(mutex_);
    const auto it = rows_.constFind(s.rowid);
    if (it == rows_.cend()) {
      out.error = draftError(QStringLiteral("The draft is no longer in the outbox"));
      return out;
    }
    current = *it;
    // Filled before the checks below, so that a refusal or an overtaken save still answers what is
    // committed. With 5 committed, a snapshot of generation 4 returns 5 and no error, while
    // another one of generation 5 is written again.
    out.generation = it->generation;
    out.signId = it->row.signId;
    if (!isDraftState(it->row.state)) {
      out.error = draftError(QStringLiteral("The draft has been sent"));
      return out;
    }
    // An older snapshot than the one committed (a save that was overtaken) changes nothing.
    if (s.generation < it->generation) return out;
  }
  // The row's own folder wins over the one the snapshot names, so a draft's files stay where they
  // are for as long as the row lives.
  QString signId = current ? current->row.signId : s.signId;
  if (!current && signId.isEmpty()) {
    // A name of its own that no folder has yet: two drafts never share their files.
    do signId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    while (QFileInfo::exists(folderFor(signId)));
  }
  // A new draft's signId may come from the caller, so it is checked before a folder is made from
  // it: "../x" ends here.
  if (!plainName(signId)) {
    out.error = draftError(QStringLiteral("The draft's folder name %1 is not a plain name").arg(signId.left(80)));
    return out;
  }
  if (!current) {
    // Only a new row needs this search through all rows: a folder name given by the caller may
    // already be in use, and two rows would then share one spool and one set of attachments.
    std::lock_guard lock(mutex_);
    for (const Entry& e : rows_)
      if (e.row.signId == signId) {
        out.error = draftError(QStringLiteral("The folder %1 belongs to another message").arg(signId));
        return out;
      }
  }
  const QString folder = folderFor(signId);
  // The attachments are files the composer put into the draft's folder: nothing else is named.
  for (const QString& p : s.attachmentPaths) {
    // Refuses the whole save before the folder or the row is touched, rather than storing a draft
    // that lacks a file the user attached.
    if (draftFileName(folder, p).isEmpty()) {
      out.error = draftError(QStringLiteral("The attachment %1 is not in the draft's folder").arg(QFileInfo(p).fileName().left(80)));
      return out;
    }
  }
  // Has to be asked before makeFolder, after which the folder exists in any case. A failed insert
  // then removes only a folder made by this call, never one in which the composer had already put
  // attachments.
  const bool made = !current && !QFileInfo::exists(folder);
  if (!current) {
    if (Error e = DurableFile::makeFolder(folder, synced_)) {
      out.error = e;
      return out;
    }
  }
  // A fresh record, not the one the lists show: if the write is refused, what the user sees stays
  // at the last committed content.
  LightModelPtr lm = LightModel::initVoid();
  fillDraft(lm, s, signId);
  // Once set, this stays set. A row edited in an earlier run and saved again with generation 0
  // still counts as edited, so the next start does not delete it.
  const bool edited = s.generation > 0 || (current && current->row.hasEverEdited);
  // Only an edit of a server draft replaces that copy; every other kind starts without one.
  const bool serverDraft = s.composerType == 4 && !s.serverDraftMessageId.isEmpty() &&
                           (!current || (current->row.draftMessageId.isEmpty() && current->row.uidDraft == 0));

  if (!current) {
    OutboxRow r;
    r.accRowId = s.accRowId;
    r.state = kEditing;
    r.signId = signId;
    r.identity = IdentityKey(s.identityAddress, s.identityIsAlias);
    r.draftChanged = edited;
    if (serverDraft) {
      r.draftMessageId = s.serverDraftMessageId;
      r.uidDraft = s.serverDraftUid;
    }
    Error why;
    // Hands over the generation as well, so that the next save of this row has something to be
    // compared with.
    if (!insertRow(r, lm, edited, &why, s.generation)) {
      if (made) removeFolder(signId);
      out.error = why ? why : draftError(QStringLiteral("The draft could not be stored"));
      return out;
    }
    if (serverDraft) lm->extReal()->uidDraft = r.uidDraft;
    out.rowid = r.rowid;
    out.generation = s.generation;
    out.signId = signId;
    changed(lm);
    return out;
  }

  const QByteArray infox = lm->DataLocal();
  // The order must follow the placeholders below. The date column takes seconds, so 1500 ms is
  // stored as 1.5; `edited` goes in twice, for hasEverEdited and for draftChanged.
  QVariantList args{infox, s.threadid, double(lm->senderDateMSecs()) / 1000.0, s.accRowId, IdentityKey(s.identityAddress, s.identityIsAlias),
                    edited ? 1 : 0, edited ? 1 : 0};
  // An edit saved here is one the copy in Drafts (if any) does not hold yet.
  QString sql = QStringLiteral("UPDATE %1 SET infox = ?, threadid = ?, senderDate = ?, accRowId = ?, identity = ?, hasEverEdited = ?, "
                               "draftChanged = ?")
                    .arg(StoreSchema::kLocal);
  // True only while the row names no server copy, by Message-ID or by uid. Later saves leave both
  // columns out, so ids already stored are not overwritten by the ones the composer started with.
  if (serverDraft) {
    sql += QStringLiteral(", draftMessageId = ?, uidDraft = ?");
    args << s.serverDraftMessageId << s.serverDraftUid;
  }
  // The row id is bound last because its placeholder follows the optional columns; appending it
  // any earlier would shift every value after it.
  sql += QStringLiteral(" WHERE idx = ? AND ") + kDraftStates;
  args << s.rowid;
  LightModelPtr model;
  Error why;
  const bool ok = inDb([&](DbConnection& c, Error& refused) {
    if (!c.executeUpdate(sql, args)) return failed(c, refused);
    // An UPDATE that matches no row is no error to the database, so the count has to be checked.
    // Zero means that the row left the draft states, or went, after the look at the start.
    if (c.changes() != 1) {
      refused = draftError(QStringLiteral("The draft has been sent"));
      return false;
    }
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(s.rowid); it != rows_.end()) {
      it->row.accRowId = s.accRowId;
      it->row.identity = IdentityKey(s.identityAddress, s.identityIsAlias);
      it->row.hasEverEdited = edited;
      it->row.draftChanged = edited;
      if (serverDraft) {
        it->row.draftMessageId = s.serverDraftMessageId;
        it->row.uidDraft = s.serverDraftUid;
      }
      it->generation = std::max(it->generation, s.generation);
      // Only the pointer is taken under mutex_. The record is filled after the block, so the
      // account port and the wait for draftFill_ do not hold up the database's queue.
      model = it->model;
    }
    return true;
  }, &why);
  if (!ok) {
    out.error = why;
    return out;
  }
  // The row's own record follows what was committed, for the lists and the copy in Drafts.
  if (model) {
    fillDraft(model, s, signId);
    if (serverDraft) model->extReal()->uidDraft = s.serverDraftUid;
  }
  out.generation = s.generation;
  changed(model);
  return out;
}

std::optional<DraftSnapshot> LocalController::LoadDraft(qint64 rowid, Error* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = draftError(text);
    return std::optional<DraftSnapshot>();
  };
  if (error) *error = Error();
  OutboxRow r;
  quint64 generation = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = rows_.constFind(rowid);
    if (it == rows_.cend()) return fail(QStringLiteral("The draft is no longer in the outbox"));
    if (!isDraftState(it->row.state)) return fail(QStringLiteral("The message is not a draft"));
    // State, folder and server copy ids come from memory, copied under the lock; the content is
    // then read from the database without holding it.
    r = it->row;
    generation = it->generation;
  }
  const DbRows rows = db_->Select(QStringLiteral("SELECT %1, infox FROM %2 WHERE idx = ?").arg(kLightColumns, StoreSchema::kLocal), {rowid});
  if (rows.size() != 1) return fail(QStringLiteral("The draft could not be read from Local.db"));
  LightModelPtr lm = LightModel::initVoid();
  lm->LoadFullLocal(rows.first());
  const DetailPtr d = lm->extReal();
  // A row can be found and still have content that does not load; this flag is what tells the two
  // apart. Without the test the composer would open an empty draft, and its next save would
  // overwrite the stored one.
  if (!d->fullLoaded.load()) return fail(QStringLiteral("The draft's content is damaged"));
  DraftSnapshot s;
  s.rowid = rowid;
  s.generation = generation;
  s.accRowId = r.accRowId;
  s.signId = r.signId;
  if (const AddressPtr from = d->addr.get(); from && from->mail()) {
    s.identityAddress = *from->mail();
    s.identityName = givenName(*from);
  }
  s.to = mcoAddresses(d->to.get());
  s.cc = mcoAddresses(d->cc.get());
  s.bcc = mcoAddresses(d->bcc.get());
  const QVariantMap keys = d->draftKeys.get();
  s.identityIsAlias = keys.value(QStringLiteral("identityAlias")).toBool();
  s.pendingTo = keys.value(QStringLiteral("pendingTo")).toString();
  s.pendingCc = keys.value(QStringLiteral("pendingCc")).toString();
  s.pendingBcc = keys.value(QStringLiteral("pendingBcc")).toString();
  s.signatureId = keys.value(QStringLiteral("signatureId")).toString();
  // A draft stored without this key opens as plain text.
  s.textOnly = keys.value(QStringLiteral("textOnly"), true).toBool();
  // Turns the stored names back into full paths. A name that does not pass is left out without an
  // error, and whether the file still exists is not asked here.
  for (const QString& name : keys.value(QStringLiteral("attachmentPaths")).toStringList())
    if (const QString path = draftFilePath(folderFor(r.signId), name); !path.isEmpty()) s.attachmentPaths << path;
  s.subject = d->_subject.get().value_or(QString());
  s.text = d->plainBody.get().value_or(QString());
  s.html = d->htmlBody.get();
  s.priority = int(d->xPriority.load());
  s.composerType = d->composer_type.load();
  s.repliedByRowid = d->repliedByRowid.load();
  s.threadid = lm->threadid();
  s.inReplyTo = d->inReplyTo.get().value_or(QStringList());
  s.references = d->reference.get().value_or(QStringList());
  // Only the edit of a server draft names that copy; a reply's draft never carries the Message-ID
  // of the message it answers.
  if (s.composerType == 4) {
    s.serverDraftMessageId = r.draftMessageId;
    s.serverDraftUid = r.uidDraft;
  }
  return s;
}

QByteArray LocalController::draftCopy(qint64 rowid, Error* error) const {
  // The record and the row are fetched by separate calls, so the row may go between them; both are
  // tested before anything is built.
  const LightModelPtr lm = model(rowid);
  const auto r = row(rowid);
  // A copy asked for before the start read the contents reads this one's now.
  if (lm && r && !(lm->hasReal() && lm->extReal()->fullLoaded.load())) {
    const DbRows rows = db_->Select(QStringLiteral("SELECT %1, infox FROM %2 WHERE idx = ?").arg(kLightColumns, StoreSchema::kLocal), {rowid});
    // The copy's own Message-ID, given by the upload, stays: the row's column names another.
    const QString upload = lm->hasReal() ? lm->extReal()->messageId.get() : QString();
    // When the row is gone nothing is loaded, the record stays incomplete and the check below
    // answers the error.
    if (rows.size() == 1) lm->LoadFullLocal(rows.first());
    if (!upload.isEmpty()) lm->extReal()->messageId.set(upload);
  }
  std::lock_guard fill(draftFill_);
  const DetailPtr d = lm && lm->hasReal() ? lm->extReal() : nullptr;
  if (!d || !r || !d->fullLoaded.load()) {
    if (error) *error = draftError(QStringLiteral("The draft's content is not loaded"));
    return {};
  }
  OutgoingMessage m;
  m.accRowId = r->accRowId;
  if (const AddressPtr from = d->addr.get(); from && from->mail()) {
    m.identityAddress = *from->mail();
    m.identityName = givenName(*from);
  }
  m.to = mcoAddresses(d->to.get());
  m.cc = mcoAddresses(d->cc.get());
  m.bcc = mcoAddresses(d->bcc.get());
  m.subject = d->_subject.get().value_or(QString());
  m.text = d->plainBody.get().value_or(QString());
  m.html = d->htmlBody.get();
  m.inReplyTo = d->inReplyTo.get().value_or(QStringList());
  m.references = d->reference.get().value_or(QStringList());
  m.priority = int(d->xPriority.load());
  // Taken from the record, where the upload put it, and not from the row's messageId column.
  m.messageId = d->messageId.get();
  for (const QString& name : d->draftKeys.get().value(QStringLiteral("attachmentPaths")).toStringList()) {
    const QString path = draftFilePath(folderFor(r->signId), name);
    // A file that has disappeared does not fail the copy, which is built with those that remain.
    if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
    OutgoingFile file;
    file.path = path;
    m.files << file;
  }
  // Still under draftFill_, so a save that wants to fill a record waits until the copy is built.
  return buildOutgoing(m, error);
}

LocalController::Enqueued LocalController::EnqueueDraft(qint64 rowid, OutgoingMessage m, qint64 state, double sendAfter) {
  Enqueued out;
  const auto r = row(rowid);
  // An early look that spares building a large message for nothing. The binding test is the state
  // condition in the UPDATE below.
  if (!r || !isDraftState(r->state)) {
    out.error = draftError(r ? QStringLiteral("The draft has been sent") : QStringLiteral("The draft is no longer in the outbox"));
    return out;
  }
  const QString folder = folderFor(r->signId);
  if (Error e = DurableFile::makeFolder(folder, synced_)) {
    out.error = e;
    return out;
  }
  // A kill before the row's write leaves the draft as it was, with a spool no state names yet:
  // the next send writes it again.
  qint64 spoolSize = 0;
  // The message is built into the path handed to the block, not into the spool's own. The size
  // reported there goes into the row with the state.
  if (Error e = DurableFile::writeWith(spoolPath(r->signId), [&m, &spoolSize](const QString& temp) {
        return buildOutgoingInto(m, temp, &spoolSize);
      }, synced_)) {
    out.error = e;
    return out;
  }
  {
    // Settled before the row is queued. An envelope left from an earlier attempt at sending this
    // draft would override the header, and the message would go to the old recipients; so it is
    // either replaced or removed, and a failure of either stops the send.
    const QString envelopePath = folderFor(r->signId) + QLatin1Char('/') + kEnvelopeName;
    if (const auto envelope = envelopeOf(m)) {
      if (Error e = DurableFile::write(envelopePath, envelope->text(), synced_)) {
        out.error = e;
        return out;
      }
    } else if (QFile::exists(envelopePath) && !QFile::remove(envelopePath)) {
      out.error = draftError(QStringLiteral("The message's old envelope could not be removed"));
      return out;
    }
  }
  // Serves for the stored content first, and becomes the answer only when the row has no record in
  // memory. The draft's shown record is untouched until the write has succeeded.
  LightModelPtr lm = outgoingModel(m, r->signId, state);
  lm->setRowid(rowid);
  const QByteArray infox = lm->DataLocal();
  LightModelPtr model;
  Error why;
  const bool ok = inDb([&](DbConnection& c, Error& refused) {
    // State and content change in one statement, so no reader finds a queued row that still holds
    // the draft's content. Attempts and failure start from zero, and hasEverEdited is set even for
    // a draft sent without an edit.
    if (!c.executeUpdate(QStringLiteral("UPDATE %1 SET sendingStatus = ?, infox = ?, messageId = ?, threadid = ?, senderDate = ?, "
                                        "accRowId = ?, identity = ?, spoolSize = ?, sendAfter = ?, sendAttempts = 0, sendFailure = 0, "
                                        "sendError = '', hasEverEdited = 1 WHERE idx = ? AND ")
                                 .arg(StoreSchema::kLocal) + kDraftStates,
                         {state, infox, m.messageId, m.threadid, double(lm->senderDateMSecs()) / 1000.0, m.accRowId,
                          IdentityKey(m.identityAddress, m.identityIsAlias), spoolSize, sendAfter, rowid}))
      return failed(c, refused);
    if (c.changes() != 1) {
      refused = draftError(QStringLiteral("The draft has been sent"));
      return false;
    }
    ++commits_;
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(rowid); it != rows_.end()) {
      // Kept before it is overwritten: indexLocked needs the Message-ID under which the row was
      // filed until now to move it to the new one.
      const QString oldId = it->row.messageId;
      OutboxRow& row = it->row;
      row.state = state;
      row.messageId = m.messageId;
      row.accRowId = m.accRowId;
      row.identity = IdentityKey(m.identityAddress, m.identityIsAlias);
      row.spoolSize = spoolSize;
      row.sendAfter = sendAfter;
      row.attempts = 0;
      row.failure = kFailureNone;
      row.error.clear();
      row.hasEverEdited = true;
      indexLocked(*it, oldId);
      model = it->model;
    }
    return true;
  }, &why);
  if (!ok) {
    QFile::remove(spoolPath(r->signId));
    out.error = why;
    return out;
  }
  // The draft's own record becomes the message's, so that whoever shows it follows it to Sending.
  if (model) {
    fillOutgoing(model, m, r->signId, state);
    // Unfinished address input and attachment names belong to the composer, so they leave the
    // record along with the draft state.
    model->extReal()->draftKeys.set(QVariantMap());
  } else {
    model = lm;
  }
  out.rowid = rowid;
  out.model = model;
  changed(model);
  return out;
}

}  // namespace skylark
