// Who sends a message that answers another, and who receives it: one set of rules for the
// composer, the quick reply and the scripted send. The functions keep no state and change nothing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "accounts/AccountReferences.h"
#include "accounts/AccountsController.h"
#include "model/AddressModel.h"

namespace skylark {

class LightModel;
class PreferenceModel;

// The kinds of message a composer writes, by their stored codes.
namespace composer_type {
enum : qint64 {
  kNew = 0,
  kReply = 1,
  kReplyAll = 2,
  kForward = 3,
  kEditDraft = 4,
  kNewWithFiles = 5,
  kPrefilled = 6,
  kQuickReply = 7,
  kSendAgain = 8,
  kHandedOver = 9,
  kRedirect = 10,
};
}

// What the rules read of a message: the one answered, or the one being written (whose lists,
// when it starts from a message, are copies of that message's).
struct ReplyMessage {
  AddressPtr sender;
  QList<AddressPtr> to, cc, bcc, replyTo;
  AccountModelPtr account;
  bool inSentFolder = false;  // the message lies in its account's Sent folder

  // Reads the message's lists and its account's Sent folder (from memory).
  static ReplyMessage of(LightModel& message);
};

// What the identity choice reads of the registry, the selection and the preferences, as they
// stand at the call.
struct ReplyWorld {
  // The enabled, non-local account or alias whose address is this one, letter case ignored.
  std::function<AccountsController::MailMatch(const QString&)> lookUp;
  AccountModelPtr selected;             // the account bar's account; may be the All Accounts one
  QList<AccountModelPtr> realAccounts;  // enabled, neither the aggregate nor local, in order
  QString savedSender;                  // "Global Send with:"
  QString savedSenderLastChance;        // "Default Sender:"
  QString savedReplier;                 // "Global Reply with:"
  bool sentFolderShown = false;         // the main window shows a Sent folder

  // The registry's look-up and lists, the account bar's selection and the stored preferences
  // (none read as unset).
  static ReplyWorld current(const AccountsController& registry, const PreferenceModel* prefs, bool sentFolderShown);
};

// The automatic copy of an identity: to Bcc (0) or Cc (1).
struct AutoAddress {
  int sel = 0;
  AddressPtr addr;
};

namespace reply_rules {

// The identity that sends a message of `type`: `message` is read for the edit of a draft,
// `answered` for every other type. None when no rule applies and no account can send.
std::optional<AccountNameMail> ReplyChoice(const ReplyWorld& world, const ReplyMessage* message,
                                           const ReplyMessage* answered, qint64 type);

// The identity of a script's message sent at once (no composer to choose one): the enabled
// account or alias of its sender's address; without a sender, the one "Global Send with:" names,
// then "Default Sender:"'s; then the account bar's account when it is a real one. A sender that
// names no identity skips the preferences. None when nothing applies.
std::optional<AccountNameMail> ScriptedSendChoice(const ReplyWorld& world, const QString& sender);

// The lower-cased addresses of the account (the alias's account for an alias): its own first,
// then its aliases' in list order.
QStringList Mails(const AccountModelPtr& account);
QStringList Mails(const AccountNameMail& identity);

// The identity's automatic Cc or Bcc, when it has one.
std::optional<AutoAddress> FillAuto(const AccountNameMail& identity);

// The recipient lists. `own` is `Mails` of the sending identity; `answered` may be null.
QList<AddressPtr> FillTo(const QStringList& own, const ReplyMessage& local, const ReplyMessage* answered, qint64 type);
QList<AddressPtr> FillCc(const QStringList& own, const ReplyMessage& local, qint64 type);
QList<AddressPtr> FillBcc(const ReplyMessage& local);

// The subject of a message of `type` written from one with `subject`: "Re: " before a reply's
// unless the subject (lower-cased, trimmed) begins "re:"; "Fw: " before a forward's unless it
// begins "fw:", "fwd:" or "aw:"; every other type keeps it as it is.
QString SubjectFor(qint64 type, const QString& subject);

// Adds the automatic address to the list its selection names (Bcc 0, Cc 1), unless that list
// holds the address already (letter case ignored). Answers whether it was added.
bool AddAuto(const AutoAddress& automatic, QList<AddressPtr>* cc, QList<AddressPtr>* bcc);

// What the header shows for a composer type: the subject and the lists each type fills (a list
// a type leaves alone is nullopt), the automatic copy added, and whether the Cc and Bcc rows
// open. `local` is the message being written (copies of the lists of the one it starts from),
// `answered` the message answered, forwarded, redirected or sent again.
struct Filled {
  QString subject;
  std::optional<QList<AddressPtr>> to, cc, bcc;
  bool openRows = false;
  // The automatic copy, when it was added here (not when its list held the address already).
  std::optional<AutoAddress> automatic;
};
Filled Fill(qint64 type, const QString& subject, const std::optional<AccountNameMail>& identity, const ReplyMessage& local,
            const ReplyMessage* answered, bool expandedComposer);

}  // namespace reply_rules
}  // namespace skylark
