// The identity and recipients of a message that answers another.
#include "send/ReplyRules.h"

#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

namespace ct = composer_type;

// The account stays null when the message's account is not an AccountModel; the rules below then
// use their fallbacks.
ReplyMessage ReplyMessage::of(LightModel& message) {
  ReplyMessage m;
  m.sender = message.addr();
  m.to = message.to();
  m.cc = message.cc();
  m.bcc = message.bcc();
  m.replyTo = message.replyTo();
  m.account = std::dynamic_pointer_cast<AccountModel>(message.acc());
  m.inSentFolder = message.isFolderSent();
  return m;
}

ReplyWorld ReplyWorld::current(const AccountsController& registry, const PreferenceModel* prefs, bool sentFolderShown) {
  ReplyWorld w;
  // The lookup holds the registry by reference, so the registry must outlive this world. Without
  // preferences the saved addresses stay empty, which the lookups treat as not set.
  w.lookUp = [&registry](const QString& mail) { return registry.GetEnabledModelForMailWithAliases(mail); };
  w.selected = registry.selectedAccount();
  w.realAccounts = registry.RealAccounts();
  if (prefs) {
    w.savedSender = prefs->SavedSender();
    w.savedSenderLastChance = prefs->SavedSenderLastChance();
    w.savedReplier = prefs->SavedReplier();
  }
  w.sentFolderShown = sentFolderShown;
  return w;
}

namespace reply_rules {

namespace {

// An empty string stands for both a missing record and a record without an address; the callers
// test only for that.
QString mailOf(const AddressPtr& a) {
  if (!a) return {};
  const std::optional<QString> m = a->mail();
  return m ? *m : QString();
}

// `own` must already be lower case, as Mails returns it.
bool isOwn(const QStringList& own, const AddressPtr& a) {
  const QString m = mailOf(a);
  return !m.isEmpty() && own.contains(m.toLower());
}

// A list kept free of repeats by the exact address text; records without one never enter.
struct Recipients {
  QList<AddressPtr> items;
  bool contains(const QString& mail) const {
    for (const AddressPtr& x : items)
      if (mailOf(x) == mail) return true;
    return false;
  }
  void add(const AddressPtr& a) {
    const QString m = mailOf(a);
    if (m.isEmpty() || contains(m)) return;
    items << a;
  }
};

bool usable(const std::optional<AccountNameMail>& id) { return id && id->acc && !id->acc->isLocal(); }

// An alias wins over an account in the same match, and its owner goes along as the identity's
// account.
std::optional<AccountNameMail> identityOf(const AccountsController::MailMatch& match) {
  if (match.alias) return AccountNameMail::AccountNameMailForObj(match.alias, match.owner);
  if (match.account) return AccountNameMail::AccountNameMailForObj(match.account);
  return std::nullopt;
}

std::optional<AccountNameMail> lookUp(const ReplyWorld& world, const QString& mail) {
  if (mail.isEmpty() || !world.lookUp) return std::nullopt;
  return identityOf(world.lookUp(mail));
}

// Unlike lookUp, this also refuses an identity whose account is missing or local. Most rules want
// this one; only a handed-over message takes the plain lookup.
std::optional<AccountNameMail> usableLookUp(const ReplyWorld& world, const QString& mail) {
  auto id = lookUp(world, mail);
  return usable(id) ? id : std::nullopt;
}

// False for null, so callers test for a missing account themselves.
bool isAggregateOrLocal(const AccountModelPtr& a) { return a && (a->isAll() || a->isLocal()); }

// The last resort of the rules: the saved sender, then the selected account if it is a single one
// that is not local, then the first real account. Nothing comes back when there is none of these.
std::optional<AccountNameMail> fallback(const ReplyWorld& world) {
  // Before the selection, the one preference the earlier steps did not try for every type:
  // "Global Send with:", and only when it names an account that can send.
  if (auto id = usableLookUp(world, world.savedSender)) return id;
  if (world.selected && !isAggregateOrLocal(world.selected)) return AccountNameMail::AccountNameMailForObj(world.selected);
  if (!world.realAccounts.isEmpty()) return AccountNameMail::AccountNameMailForObj(world.realAccounts.first());
  return std::nullopt;
}

// The saved sender beats the selection. With nothing selected there is no identity at all, and the
// first real account is not tried.
std::optional<AccountNameMail> forNewMessage(const ReplyWorld& world) {
  if (auto id = usableLookUp(world, world.savedSender)) return id;
  const AccountModelPtr selected = world.selected;
  if (!selected) return std::nullopt;
  if (isAggregateOrLocal(selected)) {
    // The last-chance sender counts only when the selection cannot send by itself, being the
    // aggregate or a local account.
    if (auto id = usableLookUp(world, world.savedSenderLastChance)) return id;
    return fallback(world);
  }
  // The first alias marked as default sender stands in for its account.
  for (const AliasPtr& a : selected->aliascontrollerx().GetArray())
    if (a && a->defaultSender) return AccountNameMail::AccountNameMailForObj(a, selected);
  return AccountNameMail::AccountNameMailForObj(selected);
}

// An alias whose identity cannot be used is passed over and the search goes on to the next with
// that policy.
std::optional<AccountNameMail> firstAliasWithPolicy(const AccountModelPtr& account, qint64 policy) {
  for (const AliasPtr& a : account->aliascontrollerx().GetArray()) {
    if (!a || a->defaultReplierPolicy != policy) continue;
    auto id = AccountNameMail::AccountNameMailForObj(a, account);
    if (usable(id)) return id;
  }
  return std::nullopt;
}

// The steps run from the strongest wish to the weakest: the saved replier, the account as its own
// default replier, an alias with policy 1, the own address the message names, an alias with policy
// 2, the account, the fallback. Policy 1 therefore overrides the address that was written to,
// while policy 2 counts only when no such address was found.
std::optional<AccountNameMail> forAnswer(const ReplyWorld& world, const ReplyMessage* answered) {
  if (auto id = usableLookUp(world, world.savedReplier)) return id;
  const AccountModelPtr account = answered ? answered->account : nullptr;
  if (!account) return fallback(world);
  if (account->settings().defaultReplier) return AccountNameMail::AccountNameMailForObj(account);
  if (auto id = firstAliasWithPolicy(account, 1)) return id;
  // In the Sent folder the own address is the sender; elsewhere it is among the recipients, with
  // To before Cc. `answered` cannot be null here, since its account was found above.
  const QList<AddressPtr> candidates =
      world.sentFolderShown ? QList<AddressPtr>{answered->sender} : answered->to + answered->cc;
  const QStringList own = Mails(account);
  for (const AddressPtr& c : candidates) {
    if (!isOwn(own, c)) continue;
    if (auto id = usableLookUp(world, mailOf(c).toLower())) return id;
  }
  if (auto id = firstAliasWithPolicy(account, 2)) return id;
  if (auto id = AccountNameMail::AccountNameMailForObj(account); usable(id)) return id;
  return fallback(world);
}

}  // namespace

std::optional<AccountNameMail> ReplyChoice(const ReplyWorld& world, const ReplyMessage* message,
                                           const ReplyMessage* answered, qint64 type) {
  // The sender of a handed-over message names the identity, and a local account is accepted here.
  // If the lookup fails, the fallback decides; without a sender address the type is treated as a
  // new message below.
  if (type == ct::kHandedOver && answered && !mailOf(answered->sender).isEmpty()) {
    if (auto id = lookUp(world, mailOf(answered->sender))) return id;
    return fallback(world);
  }
  switch (type) {
    case ct::kNew:
    case ct::kNewWithFiles:
    case ct::kPrefilled:
    case ct::kSendAgain:
    case ct::kHandedOver:
      return forNewMessage(world);
    case ct::kReply:
    case ct::kReplyAll:
    case ct::kForward:
      return forAnswer(world, answered);
    case ct::kEditDraft: {
      // A draft belongs to the account it lies in, so `message` is asked and not `answered`. A
      // null account gives an empty address, which leads to the fallback.
      const AccountModelPtr account = message ? message->account : nullptr;
      if (auto id = usableLookUp(world, account ? account->mail() : QString())) return id;
      return fallback(world);
    }
    default:
      return fallback(world);
  }
}

// A sender that was given but cannot be used skips the saved ones and goes on to the selected
// account; the saved ones are tried only when none was given. No first real account is picked
// here, so the result can be empty.
std::optional<AccountNameMail> ScriptedSendChoice(const ReplyWorld& world, const QString& sender) {
  const QString mail = sender.trimmed();
  if (!mail.isEmpty()) {
    if (auto id = usableLookUp(world, mail)) return id;
  } else {
    for (const QString& saved : {world.savedSender.trimmed(), world.savedSenderLastChance.trimmed()})
      if (auto id = usableLookUp(world, saved)) return id;
  }
  if (world.selected && !isAggregateOrLocal(world.selected))
    if (auto id = AccountNameMail::AccountNameMailForObj(world.selected); usable(id)) return id;
  return std::nullopt;
}

// Lower case throughout, for isOwn. A null account gives an empty list, and then no address counts
// as own.
QStringList Mails(const AccountModelPtr& account) {
  if (!account) return {};
  QStringList own{account->mail().toLower()};
  for (const AliasPtr& a : account->aliascontrollerx().GetArray())
    if (a) own << a->mail.toLower();
  return own;
}

QStringList Mails(const AccountNameMail& identity) { return Mails(identity.acc); }

// The alias's setting replaces the account's and is never mixed with it: an alias with an empty
// text adds nothing, whatever its account says. AddAuto reads selection 0 as Bcc and 1 as Cc;
// anything above means no automatic copy.
std::optional<AutoAddress> FillAuto(const AccountNameMail& identity) {
  QString text;
  quint64 sel = 2;
  if (identity.isAlias && identity.alias) {
    text = identity.alias->autoCcBcc;
    sel = identity.alias->autoCcBccSel;
  } else if (identity.acc) {
    const AccountSettings s = identity.acc->settings();
    text = s.autoCcBcc;
    sel = s.autoCcBccSel;
  } else {
    return std::nullopt;
  }
  if (text.trimmed().isEmpty() || sel > 1) return std::nullopt;
  AddressPtr addr = AddressModel::initWithMailName(text, QString());
  if (!addr) return std::nullopt;
  return AutoAddress{int(sel), std::move(addr)};
}

// `local` supplies the recipients to carry over, `answered` the Reply-To and the sender. Entries
// keep the order in which the steps add them, and repeats are dropped.
QList<AddressPtr> FillTo(const QStringList& own, const ReplyMessage& local, const ReplyMessage* answered, qint64 type) {
  if (type == ct::kRedirect) return {};
  Recipients to;
  if (answered && !answered->replyTo.isEmpty() && (type == ct::kReply || type == ct::kReplyAll)) {
    const AddressPtr first = answered->replyTo.first();
    if (!isOwn(own, first) && !mailOf(first).isEmpty()) {
      to.add(first);
      if (type == ct::kReply) return to.items;
    }
    // An own Reply-To is ignored: the steps below run as without one.
  }
  // Answering a message from the Sent folder goes to the people it was sent to. Own addresses are
  // filtered only for a reply to all.
  if (type == ct::kReplyAll || type == ct::kEditDraft || (answered && answered->inSentFolder)) {
    for (const AddressPtr& a : local.to)
      if (type != ct::kReplyAll || !isOwn(own, a)) to.add(a);
  }
  if (type == ct::kPrefilled || type == ct::kHandedOver)
    for (const AddressPtr& a : local.to) to.add(a);
  if (answered) {
    const QString sender = mailOf(answered->sender);
    if (!sender.isEmpty() && !to.contains(sender) && !isOwn(own, answered->sender)) to.add(answered->sender);
    // Answering one's own message can leave the list empty, as own senders are skipped above; then
    // the sender goes in after all. A draft may stay without recipients.
    if (to.items.isEmpty() && type != ct::kEditDraft) to.add(answered->sender);
  }
  return to.items;
}

QList<AddressPtr> FillCc(const QStringList& own, const ReplyMessage& local, qint64 type) {
  // A redirect keeps its Cc as it is, without dropping repeats.
  if (type == ct::kRedirect) return local.cc;
  Recipients cc;
  for (const AddressPtr& a : local.cc)
    if (type != ct::kReplyAll || !isOwn(own, a)) cc.add(a);
  return cc.items;
}

QList<AddressPtr> FillBcc(const ReplyMessage& local) {
  Recipients bcc;
  for (const AddressPtr& a : local.bcc) bcc.add(a);
  return bcc.items;
}

QString SubjectFor(qint64 type, const QString& subject) {
  // Trimmed and lowercased for the test only: " RE: Plan" is returned untouched, while forwarding
  // "Re: Plan" gives "Fw: Re: Plan".
  const QString test = subject.toLower().trimmed();
  const auto prefixed = [&test](std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
      if (test.startsWith(QLatin1String(p))) return true;
    return false;
  };
  if (type == ct::kReply || type == ct::kReplyAll) return prefixed({"re:"}) ? subject : QStringLiteral("Re: ") + subject;
  if (type == ct::kForward) return prefixed({"fw:", "fwd:", "aw:"}) ? subject : QStringLiteral("Fw: ") + subject;
  return subject;
}

// Returns false when nothing was added. Repeats are sought without regard to case and only in the
// list the address would join.
bool AddAuto(const AutoAddress& automatic, QList<AddressPtr>* cc, QList<AddressPtr>* bcc) {
  QList<AddressPtr>* list = automatic.sel == 0 ? bcc : (automatic.sel == 1 ? cc : nullptr);
  const QString mail = mailOf(automatic.addr).toLower();
  if (!list || mail.isEmpty()) return false;
  for (const AddressPtr& x : *list)
    if (mailOf(x).toLower() == mail) return false;
  *list << automatic.addr;
  return true;
}

Filled Fill(qint64 type, const QString& subject, const std::optional<AccountNameMail>& identity, const ReplyMessage& local,
            const ReplyMessage* answered, bool expandedComposer) {
  Filled f;
  f.subject = SubjectFor(type, subject);
  // Without an identity no address is own, so a reply to all filters nobody out.
  const QStringList own = identity ? Mails(*identity) : QStringList{};
  switch (type) {
    case ct::kEditDraft:
    case ct::kSendAgain:
    case ct::kHandedOver:
    case ct::kRedirect:
    case ct::kReplyAll:
      f.to = FillTo(own, local, answered, type);
      f.cc = FillCc(own, local, type);
      f.bcc = FillBcc(local);
      break;
    case ct::kReply:
      f.to = FillTo(own, local, answered, type);
      break;
    default:
      break;
  }
  if ((f.cc && !f.cc->isEmpty()) || (f.bcc && !f.bcc->isEmpty())) f.openRows = true;
  if (const auto automatic = identity ? FillAuto(*identity) : std::nullopt) {
    // A list the type leaves alone starts empty in the header: the copy joins it there.
    QList<AddressPtr> cc = f.cc.value_or(QList<AddressPtr>{}), bcc = f.bcc.value_or(QList<AddressPtr>{});
    // Works on copies and writes back only the list that changed: for a reply with a Bcc copy,
    // f.bcc gets one address and f.cc stays unset.
    if (AddAuto(*automatic, &cc, &bcc)) {
      (automatic->sel == 0 ? f.bcc : f.cc) = automatic->sel == 0 ? bcc : cc;
      f.automatic = automatic;
    }
    // The rows open even when the address was already in the list and nothing was added.
    f.openRows = true;
  }
  if (expandedComposer) f.openRows = true;
  return f;
}

}  // namespace reply_rules
}  // namespace skylark
