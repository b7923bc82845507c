// The seam between the composer and its header fields: what the composer asks of the fields
// (fill them for a composer type, read them as values, lock them while the window is set up) and
// what the fields ask of their host (edits, the chosen identity, Send and Save). The first form is
// plain text fields; richer fields with tokens and completion implement the same pair.
#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

// One identity the From field offers: an account or one of its aliases.
struct ComposerIdentity {
  QString name, address;
  qint64 accRowId = 0;
  QString label() const { return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address); }
};

// What the fields show once the composer has loaded: the identities with the chosen one, the
// recipients as typed text, the subject.
struct HeaderLoad {
  qint64 type = 0;
  QList<ComposerIdentity> identities;
  QString identityAddress;  // the chosen identity; empty: none could send
  QString to, cc, bcc;
  QString subject;
  bool canReplyAll = false;  // the reply toggle applies (a reply or a reply to all)
};

// The fields as values at one moment: cheap, taken on the main thread.
struct HeaderSnapshot {
  QString identityAddress;
  QString to, cc, bcc;  // as typed; the composer parses them
  QString subject;
  int priority = 0;
  // Fields that parse their own recipients (tokens) hand them over parsed: the addresses, and
  // the texts that are not addresses, which Send refuses.
  bool recipientsParsed = false;
  QList<MCOAddress> toAddresses, ccAddresses, bccAddresses;
  QStringList toInvalid, ccInvalid, bccInvalid;
};

// What the fields call back (main thread).
class HeaderHost {
 public:
  virtual ~HeaderHost() = default;
  virtual qint64 composerType() const = 0;
  virtual void headerEdited() = 0;
  virtual void identityChosen(const QString& address) = 0;
  virtual void UpdateName(const QString& subject) = 0;
  // Send; `archive`: Send and Archive.
  virtual void sendMail(bool archive) = 0;
  // Save to the server; `done` always gets the outcome.
  virtual void SaveDraft(std::function<void(Error)> done) = 0;
  // Addresses the user added to a recipient field in one change (typed, pasted or dropped).
  virtual void recipientsAdded(const QList<MCOAddress>& added) { (void)added; }
};

class ComposerHeaderPort {
 public:
  virtual ~ComposerHeaderPort() = default;
  virtual void setHost(HeaderHost* host) = 0;
  virtual void fill(const HeaderLoad& load) = 0;
  virtual HeaderSnapshot snapshot() const = 0;
  // Replaces what the fields show for the recipients (the reply toggle, a new identity's rules).
  virtual void setRecipients(const QString& to, const QString& cc, const QString& bcc) = 0;
  virtual void setIdentity(const QString& address) = 0;
  virtual void setEditable(bool editable) = 0;
  virtual void setUploading(bool uploading) = 0;
  // Puts the keyboard in the first field that wants typing; false when none does (the body then).
  virtual bool focusFirstEmpty() = 0;
};

}  // namespace skylark
