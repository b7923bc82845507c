// A composer's draft as values, taken on the main thread and written elsewhere: what the header
// and the body held at one edit generation, including the text typed into an address field that
// is not an address yet (a draft keeps it as typed; only a forced save turns it into addresses).
// The composer numbers its edits; the store answers the generation it committed, so that a
// skipped or failed save never clears the window's edit mark.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

struct DraftSnapshot {
  qint64 rowid = 0;           // the draft's row in the outbox store; 0: not saved yet
  quint64 generation = 0;     // the composer's edit generation this snapshot was taken at
  qint64 accRowId = 0;        // the sending identity's account; 0: none chosen (kept, never sent)
  QString identityName, identityAddress;
  bool identityIsAlias = false;  // the identity is the account's alias of that address
  QList<MCOAddress> to, cc, bcc;
  QString pendingTo, pendingCc, pendingBcc;  // typed text that is not an address yet
  QString subject;
  QString text;                 // the plain body
  std::optional<QString> html;  // a rich body, when the editor writes one
  QStringList attachmentPaths;  // files already in the draft's folder
  int priority = 0;
  bool textOnly = true;
  QString signatureId;
  qint64 composerType = 0;      // composer_type::k*
  qint64 repliedByRowid = 0;    // the answered or forwarded message's row id (0 none)
  qint64 threadid = 0;
  QStringList inReplyTo, references;
  // Only a server draft being edited carries its copy's identity; every other kind starts empty.
  QString serverDraftMessageId;
  qint64 serverDraftUid = 0;
  // The draft's folder under the outbox's (its attachments; the spool once sent): the name the
  // composer made for it, or empty, and the first save names one. Only a plain name is taken.
  QString signId;
};

// What a save answers (on the main thread): the row (new or the snapshot's) and the generation
// it committed; with an error the row holds the last generation that was committed before.
struct DraftSaved {
  qint64 rowid = 0;
  quint64 generation = 0;
  Error error;
  QString signId;  // the draft's folder name (see DraftSnapshot::signId)
};

}  // namespace skylark
