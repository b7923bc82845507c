// The seam between the composer and its header fields: what the composer asks of the fields
// (fill them for a composer type, read them as values, lock them while the window is set up) and
// what the fields ask of their host (edits, the chosen identity, Send and Save). The first form is
// plain text fields; richer fields with tokens and completion implement the same pair.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "platform/mail/RecipientList.h"
#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

class CompletionController;

// One identity the From field offers: an account or one of its aliases.
struct ComposerIdentity {
  QString name, address;
  qint64 accRowId = 0;
  // An alias may share its account's address: the identity is told by this, never by the address.
  bool isAlias = false;
  QColor color;   // the account's colour (the bar under the From row)
  QImage picture; // the account's profile picture; null: none
  bool sameAs(const ComposerIdentity& o) const {
    return accRowId == o.accRowId && isAlias == o.isAlias && address.compare(o.address, Qt::CaseInsensitive) == 0;
  }
  QString label() const { return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address); }
};

// The preferences and the network as the header reads them when it is filled.
struct HeaderSettings {
  bool useSendAndArchive = false;  // Send and Archive offered in replies (Save then hidden)
  bool expandedComposer = false;   // the Cc and Bcc rows shown in every composer
  bool usePriority = false;        // the priority button
  bool useProfileColor = true;     // the bar in the account's colour under the From row
  bool online = true;              // the network is reachable: Send, else "Outbox"
};

// What the fields show once the composer has loaded: the identities with the chosen one, the
// recipients as typed text, the subject.
struct HeaderLoad {
  qint64 type = 0;
  QList<ComposerIdentity> identities;
  QString identityAddress;  // the chosen identity; empty: none could send
  int identityIndex = -1;   // the chosen identity in `identities`; -1: by address
  QString to, cc, bcc;
  QString subject;
  bool canReplyAll = false;  // the reply toggle applies (a reply or a reply to all)
  bool openCcBcc = false;    // the filling wants the Cc and Bcc rows shown
  int priority = 0;          // 0 normal, 1 low, 2 high (a reopened draft's)
  bool canArchive = false;   // a reply whose answered message can be archived
  HeaderSettings settings;
};

// The fields as values at one moment: cheap, taken on the main thread.
struct HeaderSnapshot {
  QString identityAddress;
  bool identityIsAlias = false;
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
// A plug-in's switch in the composer's header, on or off for the message being written.
struct PluginToggle {
  QString plugin;      // the plug-in's id
  QString pluginName;  // as the user knows it, for the tool tip
  QString id, title;
  bool on = false;
};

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
  // The stored group a group text names; none when the program holds no group of that name.
  virtual std::optional<RecipientGroup> storedGroup(const QString& name) {
    (void)name;
    return std::nullopt;
  }
  // Groups a change made or named (group texts): stored as one batch.
  virtual void groupsAdded(const QList<RecipientGroup>& groups) { (void)groups; }
  // Tokens left a field (deleted, cut, dragged away, exploded): the plug-ins hear of it too.
  virtual void recipientsRemoved() {}
  // The token menu's items over the address store: the tokens stay in the field.
  virtual void removeFromAddressList(const QList<MCOAddress>& addresses, const QList<RecipientGroup>& groups) {
    (void)addresses;
    (void)groups;
  }
  virtual void addToContacts(const QList<MCOAddress>& addresses) { (void)addresses; }
  // The completion list of the composer; null when there is none.
  virtual CompletionController* completer() { return nullptr; }
  // The identity picked in From, as the object it is (an alias sharing its account's address is
  // the alias).
  virtual void identityPicked(const ComposerIdentity& identity) { identityChosen(identity.address); }
  // The reply toggle: a reply becomes a reply to all and back.
  virtual void ToggleReplyToReplyAll() {}
  // The Cc and Bcc toggle, kept as the default of the next composers.
  virtual void SaveUseExpandedComposer(bool shown) { (void)shown; }
  // A signature chosen in the header's signature pop-up, by its index in the list it was given.
  virtual void signaturePicked(int index) { (void)index; }
  // The header's height changed (the body goes below it).
  virtual void ChangedH(int height) { (void)height; }
  // The items of the header's plug-in menu, as the plug-ins declared them; choosing one by its
  // index in that list.
  virtual QStringList pluginMenuTitles() { return {}; }
  virtual void pluginMenuChosen(int index) { (void)index; }
  // A plug-in's switch was turned, by its index in the list the header was given.
  virtual void pluginToggled(int index, bool on) {
    (void)index;
    (void)on;
  }
  // A button or menu of the header was used, by its usage event's name ("DocFields_sendMail").
  virtual void usageEvent(const QString& name) { (void)name; }
};

// The recipient rows, as the automatic copy of an identity names them.
enum class RecipientRow { To, Cc, Bcc };

class ComposerHeaderPort {
 public:
  virtual ~ComposerHeaderPort() = default;
  virtual void setHost(HeaderHost* host) = 0;
  virtual void fill(const HeaderLoad& load) = 0;
  virtual HeaderSnapshot snapshot() const = 0;
  // Replaces what the fields show for the recipients (the reply toggle, a new identity's rules).
  virtual void setRecipients(const QString& to, const QString& cc, const QString& bcc) = 0;
  virtual void setIdentity(const QString& address) = 0;
  // Selects the identity as the object it is; the address alone finds an account before its alias.
  virtual void selectIdentity(const ComposerIdentity& identity) { setIdentity(identity.address); }
  // The composer type changed (the reply toggle): the toggle's title follows.
  virtual void typeChanged(qint64 type) { (void)type; }
  // A network change: Send is titled "Outbox" while the network is down.
  virtual void setOnline(bool online) { (void)online; }
  virtual void setEditable(bool editable) = 0;
  virtual void setUploading(bool uploading) = 0;
  // Puts the keyboard in the first field that wants typing; false when none does (the body then).
  virtual bool focusFirstEmpty() = 0;
  // The address put at the end of the row unless the row holds it already (letter case ignored);
  // a Cc or Bcc row is shown. Answers whether it was added.
  virtual bool addRecipient(RecipientRow row, const MCOAddress& address) = 0;
  // The address taken out of the row (letter case ignored); answers whether it was there.
  virtual bool removeRecipient(RecipientRow row, const QString& mail) = 0;
  // The identity's signatures by name ("No Signature" first) with the one in the body; an empty
  // list hides the pop-up.
  virtual void setSignatures(const QStringList& names, int current) { (void)names; (void)current; }
  // Whether the header offers the plug-in menu's button.
  virtual void setPluginMenu(bool offered) { (void)offered; }
  // The plug-ins' switches, drawn in the header's top row; an empty list draws none.
  virtual void setPluginToggles(const QList<PluginToggle>& toggles) { (void)toggles; }
};

}  // namespace skylark
