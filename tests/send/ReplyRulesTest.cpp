// Who sends an answer and who receives it: the identity choice and the recipient lists, over
// accounts with aliases, each rule's edge cases as rows of one table.
#include <gtest/gtest.h>

#include "accounts/AccountModel.h"
#include "accounts/AliasList.h"
#include "send/ReplyRules.h"
#include "send/ReplyWorldSupport.h"

namespace skylark {
namespace {

namespace ct = composer_type;
using namespace reply_rules;

// Provider kind 1 makes an ordinary account and 300 a local one, which the look-up by address
// skips.
AccountModelPtr account(const QString& mail, qint64 keyProvider = 1) { return testing::identityAccount(mail, keyProvider); }

// Adds the alias to its owner and returns the same object, because some cases change it afterwards
// and expect the rules to see the change. In the cases below replier policy 1 wins over the
// address the message was sent to, and 2 answers when no own address matches. A refused add fails
// the running test but does not stop it.
AliasPtr alias(const AccountModelPtr& owner, const QString& mail, qint64 replierPolicy = 0, bool sender = false) {
  auto al = std::make_shared<AliasModel>();
  al->mail = mail;
  al->defaultReplierPolicy = replierPolicy;
  al->defaultSender = sender;
  EXPECT_TRUE(owner->aliascontrollerx().AddModel(al, owner->mail()));
  return al;
}

AddressPtr addr(const QString& mail) { return AddressModel::initWithMailName(mail, QString()); }

QList<AddressPtr> addrs(const QStringList& mails) {
  QList<AddressPtr> out;
  for (const QString& m : mails) out << addr(m);
  return out;
}

// An address without a mail becomes an empty text instead of vanishing, so it shows up as a
// difference from the expected list. The pointers themselves must not be null.
QStringList texts(const QList<AddressPtr>& list) {
  QStringList out;
  for (const AddressPtr& a : list) out << a->mail().value_or(QString());
  return out;
}

using testing::lookUpIn;

// Two real accounts, one with three aliases, and a local one.
struct Accounts {
  AccountModelPtr ann = account(QStringLiteral("ann@example.org"));
  AccountModelPtr bob = account(QStringLiteral("bob@example.net"));
  AccountModelPtr local = account(QStringLiteral("local@on.this.machine"), 300);
  AliasPtr annSales, annTeam, annDefault;
  // The order of these calls matters: Mails() is expected to list the aliases as they were added.
  // Only the third has a replier policy, which makes it the answer for a message sent to no own
  // address.
  Accounts() {
    annSales = alias(ann, QStringLiteral("sales@example.org"));
    annTeam = alias(ann, QStringLiteral("team@example.org"));
    annDefault = alias(ann, QStringLiteral("default@example.org"), 2);
  }
  // The local account is handed to the look-up, which passes over it, and is left out of
  // realAccounts. There ann comes first, so she is the choice when a new message on a local
  // account has no other setting.
  ReplyWorld world(const AccountModelPtr& selected) const {
    ReplyWorld w;
    w.lookUp = lookUpIn({ann, bob, local});
    w.selected = selected;
    w.realAccounts = {ann, bob};
    return w;
  }
};

QString chosen(const std::optional<AccountNameMail>& id) { return id ? id->mail.toLower() : QStringLiteral("(none)"); }

TEST(ReplyRules, TheIdentityFollowsPreferencesSelectionAndTheAnsweredMessage) {
  // Each row's set changes the defaults made in the loop below: ann selected, the message in ann's
  // account, its sender a stranger. The expected text must be in lower case, because chosen()
  // lowers the result.
  struct Case {
    const char* what;
    qint64 type;
    std::function<void(Accounts&, ReplyWorld&, ReplyMessage&)> set;
    QString expected;
  } const cases[] = {
      {"new: Global Send with names an alias of another account", ct::kNew,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) {
         // The saved address wins over the selection: bob is selected, yet the alias of ann is
         // chosen.
         w.savedSender = QStringLiteral("SALES@example.org");
         w.selected = a.bob;
       },
       "sales@example.org"},
      {"new: Global Send with names no account, the selection decides", ct::kNew,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) {
         // No account has this address, so the look-up finds nothing and the choice goes on to the
         // selected account instead of ending without an identity.
         w.savedSender = QStringLiteral("nobody@example.com");
         w.selected = a.bob;
       },
       "bob@example.net"},
      {"new on a local account: Default Sender", ct::kNew,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) {
         w.selected = a.local;
         // Expecting bob here shows that this setting comes before the first real account, which
         // would be ann as in the next row.
         w.savedSenderLastChance = QStringLiteral("bob@example.net");
       },
       "bob@example.net"},
      {"new on a local account, nothing set: the first real account", ct::kNew,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) { w.selected = a.local; }, "ann@example.org"},
      {"new: the selected account's default-sender alias", ct::kNew,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) {
         // The aliases are made without this flag, so the row after this one, with fresh accounts,
         // gets the account's own address.
         a.annTeam->defaultSender = true;
         w.selected = a.ann;
       },
       "team@example.org"},
      {"new: the selected account without one", ct::kNewWithFiles,
       [](Accounts& a, ReplyWorld& w, ReplyMessage&) { w.selected = a.ann; }, "ann@example.org"},
      {"new with nothing selected: none", ct::kNew, [](Accounts&, ReplyWorld& w, ReplyMessage&) { w.selected = nullptr; },
       "(none)"},
      {"reply: the default replier ignores aliases", ct::kReply,
       [](Accounts& a, ReplyWorld&, ReplyMessage& r) {
         // Without this setting the alias in To would be chosen, as the next row shows for one in
         // Cc.
         a.ann->updateSettings([](AccountSettings& s) { s.defaultReplier = true; });
         r.to = addrs({QStringLiteral("sales@example.org")});
       },
       "ann@example.org"},
      {"reply: the alias it was sent to, in other letters", ct::kReply,
       [](Accounts&, ReplyWorld&, ReplyMessage& r) { r.cc = addrs({QStringLiteral("Sales@Example.org")}); },
       "sales@example.org"},
      {"reply: an alias that always replies wins", ct::kReplyAll,
       [](Accounts& a, ReplyWorld&, ReplyMessage& r) {
         // The message went to sales, but policy 1 on team outranks the match by address.
         a.annTeam->defaultReplierPolicy = 1;
         r.to = addrs({QStringLiteral("sales@example.org")});
       },
       "team@example.org"},
      {"reply with the Sent folder shown: the sender", ct::kReply,
       [](Accounts&, ReplyWorld& w, ReplyMessage& r) {
         // To names team and the sender is sales, so the result tells which of the two was looked
         // at.
         w.sentFolderShown = true;
         r.sender = addr(QStringLiteral("sales@example.org"));
         r.to = addrs({QStringLiteral("team@example.org")});
       },
       "sales@example.org"},
      {"reply to no own address: the alias replying by default", ct::kForward,
       [](Accounts&, ReplyWorld&, ReplyMessage& r) { r.to = addrs({QStringLiteral("x@example.com")}); },
       "default@example.org"},
      {"reply on a local account: the selected real account", ct::kReply,
       [](Accounts& a, ReplyWorld& w, ReplyMessage& r) {
         // The message lies in the local account while bob is selected. Ann would be the first
         // real account, so the result shows that the selection counts before the order.
         r.account = a.local;
         w.selected = a.bob;
       },
       "bob@example.net"},
      {"reply: Global Reply with", ct::kReply,
       [](Accounts&, ReplyWorld& w, ReplyMessage&) { w.savedReplier = QStringLiteral("bob@example.net"); },
       "bob@example.net"},
      {"draft written with an alias: its account", ct::kEditDraft,
       [](Accounts&, ReplyWorld&, ReplyMessage& r) { r.sender = addr(QStringLiteral("sales@example.org")); },
       "ann@example.org"},
      {"handed over: its sender's identity", ct::kHandedOver,
       [](Accounts&, ReplyWorld&, ReplyMessage& r) { r.sender = addr(QStringLiteral("team@example.org")); },
       "team@example.org"},
      {"redirect: the selected account", ct::kRedirect, [](Accounts& a, ReplyWorld& w, ReplyMessage&) { w.selected = a.bob; },
       "bob@example.net"},
  };
  for (const Case& c : cases) {
    // New accounts for each row keep flags and settings changed by one row out of the next.
    Accounts a;
    ReplyWorld w = a.world(a.ann);
    ReplyMessage r;
    r.account = a.ann;
    // This sender is none of the own addresses, so it cannot decide the identity unless a row
    // replaces it.
    r.sender = addr(QStringLiteral("carl@example.com"));
    c.set(a, w, r);
    EXPECT_EQ(chosen(ReplyChoice(w, &r, &r, c.type)), c.expected) << c.what;
  }
}

TEST(ReplyRules, RecipientsOfEachKindOfAnswer) {
  // The first entry has a part of its own: it is the address put into To when a reply all would
  // otherwise be left with no recipient.
  const QStringList own{QStringLiteral("me@example.org"), QStringLiteral("alias@example.org")};
  struct Case {
    const char* what;
    qint64 type;
    std::function<void(ReplyMessage&)> set;
    QStringList to, cc, bcc;
  } const cases[] = {
      {"reply to a list's Reply-To: the list alone", ct::kReply,
       [](ReplyMessage& r) { r.replyTo = addrs({QStringLiteral("list@lists.example"), QStringLiteral("x@y.example")}); },
       {"list@lists.example"}, {"me@example.org", "dora@example.com"}, {"bcc@example.com"}},
      {"reply all to it: the list, the To but own addresses, the sender", ct::kReplyAll,
       [](ReplyMessage& r) { r.replyTo = addrs({QStringLiteral("list@lists.example")}); },
       {"list@lists.example", "bob@example.com", "ann@example.com"}, {"dora@example.com"}, {"bcc@example.com"}},
      {"reply with an own Reply-To: the sender", ct::kReply,
       [](ReplyMessage& r) { r.replyTo = addrs({QStringLiteral("ME@example.org")}); }, {"ann@example.com"},
       {"me@example.org", "dora@example.com"}, {"bcc@example.com"}},
      {"reply all to a message the user sent: its To", ct::kReplyAll,
       [](ReplyMessage& r) {
         // With an own sender a reply all goes to the To of the message, and the sender is not
         // added after it as it is in the row for a list.
         r.sender = addr(QStringLiteral("me@example.org"));
         r.to = addrs({QStringLiteral("bob@example.com"), QStringLiteral("eve@example.com")});
       },
       {"bob@example.com", "eve@example.com"}, {"dora@example.com"}, {"bcc@example.com"}},
      {"reply all to own recipients only: the user's own address", ct::kReplyAll,
       [](ReplyMessage& r) {
         r.sender = addr(QStringLiteral("me@example.org"));
         // The alias in other letters still counts as own. Filtering leaves To empty, Cc is
         // cleared and the sender is own too, so the first own address is filled in.
         r.to = addrs({QStringLiteral("Alias@Example.org")});
         r.cc.clear();
       },
       {"me@example.org"}, {}, {"bcc@example.com"}},
      {"reply in Sent: the To and the sender", ct::kReply, [](ReplyMessage& r) { r.inSentFolder = true; },
       {"me@example.org", "bob@example.com", "ann@example.com"}, {"me@example.org", "dora@example.com"},
       {"bcc@example.com"}},
      {"redirect: no To, the Cc as it stands, the Bcc without repeats", ct::kRedirect,
       [](ReplyMessage& r) {
         // Dora now stands twice in Cc and both stay, while the Bcc, by then holding the same
         // address three times, shrinks to one.
         r.cc << addr(QStringLiteral("dora@example.com"));
         r.bcc << addr(QStringLiteral("bcc@example.com"));
       },
       {}, {"me@example.org", "dora@example.com", "dora@example.com"}, {"bcc@example.com"}},
      {"draft with no To and an own sender: To stays empty", ct::kEditDraft,
       [](ReplyMessage& r) {
         // For a draft an empty To is a valid state. The own sender is not added, and the user's
         // address is not filled in as it is for a reply all.
         r.sender = addr(QStringLiteral("me@example.org"));
         r.to.clear();
       },
       {}, {"me@example.org", "dora@example.com"}, {"bcc@example.com"}},
      {"prefilled: its To", ct::kPrefilled, [](ReplyMessage&) {}, {"me@example.org", "bob@example.com", "ann@example.com"},
       {"me@example.org", "dora@example.com"}, {"bcc@example.com"}},
      {"records without an address never enter", ct::kReplyAll,
       [](ReplyMessage& r) {
         r.to << nullptr;
         r.cc << nullptr;
       },
       {"bob@example.com", "ann@example.com"}, {"dora@example.com"}, {"bcc@example.com"}},
  };
  for (const Case& c : cases) {
    ReplyMessage r;
    r.sender = addr(QStringLiteral("ann@example.com"));
    // Both To and Cc hold an own address and the Bcc holds a repeat, so rows that change nothing
    // there still exercise the filtering and the removal of repeats.
    r.to = addrs({QStringLiteral("me@example.org"), QStringLiteral("bob@example.com")});
    r.cc = addrs({QStringLiteral("me@example.org"), QStringLiteral("dora@example.com")});
    r.bcc = addrs({QStringLiteral("bcc@example.com"), QStringLiteral("bcc@example.com")});
    c.set(r);
    // The message being written and the one being answered are the same object here; the test of
    // the whole header tells them apart.
    EXPECT_EQ(texts(FillTo(own, r, &r, c.type)), c.to) << c.what;
    EXPECT_EQ(texts(FillCc(own, r, c.type)), c.cc) << c.what;
    EXPECT_EQ(texts(FillBcc(r)), c.bcc) << c.what;
  }
}

TEST(ReplyRules, OwnAddressesAndTheAutomaticCopy) {
  Accounts a;
  // The account's own address comes first, then its aliases in the order they were added. An
  // identity made from an alias answers the same full list, and a null account an empty one.
  EXPECT_EQ(Mails(a.ann), (QStringList{"ann@example.org", "sales@example.org", "team@example.org", "default@example.org"}));
  EXPECT_EQ(Mails(*AccountNameMail::AccountNameMailForObj(a.annTeam, a.ann)), Mails(a.ann));
  EXPECT_TRUE(Mails(AccountModelPtr()).isEmpty());

  // Selection 0 puts the copy in Bcc, 1 in Cc and 2 turns it off. Blanks and line ends around the
  // address are cut away, and a text of nothing else counts as no address.
  struct Case {
    const char* what;
    QString text;
    quint64 sel;
    std::optional<int> expected;
  } const cases[] = {
      {"Bcc", "archive@example.org", 0, 0}, {"Cc", " archive@example.org\n", 1, 1},
      {"off", "archive@example.org", 2, std::nullopt}, {"only blanks", " \n\t", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // An alias keeps the copy in its own fields and an account in its settings. The same values go
    // into both, so one expected result checks both ways of reading them.
    a.annTeam->autoCcBcc = c.text;
    a.annTeam->autoCcBccSel = c.sel;
    a.bob->updateSettings([&](AccountSettings& s) {
      s.autoCcBcc = c.text;
      s.autoCcBccSel = c.sel;
    });
    for (const auto& id : {AccountNameMail::AccountNameMailForObj(a.annTeam, a.ann), AccountNameMail::AccountNameMailForObj(a.bob)}) {
      const std::optional<AutoAddress> got = FillAuto(*id);
      // Stops the test on a mismatch, because the lines below read both optionals; when both are
      // empty there is nothing more to compare.
      ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
      if (!got) continue;
      EXPECT_EQ(got->sel, *c.expected) << c.what;
      EXPECT_EQ(got->addr->mail(), QStringLiteral("archive@example.org")) << c.what;
    }
  }
}

TEST(ReplyRules, SubjectPrefixesByType) {
  // An existing prefix is found in any letter case and after leading blanks, but a blank before
  // the colon hides it: "Re : Meeting" becomes "Re: Re : Meeting". "Aw:" satisfies a forward but
  // not a reply. A reply and a forward do not accept each other's prefix, and an empty subject
  // still gets one, trailing blank included.
  struct Case {
    qint64 type;
    const char* subject;
    const char* expected;
  } const cases[] = {
      {ct::kReply, "Meeting", "Re: Meeting"},
      {ct::kReply, "  RE: Meeting", "  RE: Meeting"},
      {ct::kReplyAll, "re:Meeting", "re:Meeting"},
      {ct::kReply, "Re : Meeting", "Re: Re : Meeting"},
      {ct::kReply, "Fwd: Meeting", "Re: Fwd: Meeting"},
      {ct::kReply, "AW: Plan", "Re: AW: Plan"},
      {ct::kForward, "FWD: Meeting", "FWD: Meeting"},
      {ct::kForward, "fw: Meeting", "fw: Meeting"},
      {ct::kForward, "Aw: Meeting", "Aw: Meeting"},
      {ct::kForward, "Re: Meeting", "Fw: Re: Meeting"},
      {ct::kForward, "", "Fw: "},
      {ct::kReply, "", "Re: "},
      {ct::kEditDraft, "Re: x", "Re: x"},
      {ct::kNew, "", ""},
      {ct::kRedirect, "Plan", "Plan"},
  };
  // Drafts, new messages and redirects must return the subject untouched, even when it is empty.
  for (const Case& c : cases)
    EXPECT_EQ(SubjectFor(c.type, QString::fromUtf8(c.subject)), QString::fromUtf8(c.expected)) << c.type << " " << c.subject;
}

// The header's filling: every composer type over one message, each rule's edge case as a row.
TEST(ReplyRules, TheHeaderIsFilledByComposerType) {
  Accounts a;
  const auto ann = AccountNameMail::AccountNameMailForObj(a.ann);
  const auto none = std::optional<AccountNameMail>{};
  // For the three lists no value means that the field is left as it is, while an empty list means
  // that it was filled with nothing. The two must not be swapped in a row.
  struct Case {
    const char* what;
    qint64 type;
    std::function<void(ReplyMessage&, ReplyMessage&)> set;
    std::optional<QStringList> to, cc, bcc;
    bool open;
    std::optional<AccountNameMail> identity;
  };
  const auto keep = [](ReplyMessage&, ReplyMessage&) {};
  // The rows open when a Cc or Bcc with addresses was filled in. The reply all to own recipients
  // only fills both with empty lists, so its open is false.
  const QList<Case> cases = {
      {"new message: nothing filled, rows hidden", ct::kNew, keep, std::nullopt, std::nullopt, std::nullopt, false, ann},
      {"quick reply: nothing filled", ct::kQuickReply, keep, std::nullopt, std::nullopt, std::nullopt, false, ann},
      {"reply: the sender, Cc and Bcc left alone", ct::kReply, keep, QStringList{"zoe@example.com"}, std::nullopt, std::nullopt,
       false, ann},
      {"reply to a foreign Reply-To: that address alone", ct::kReply,
       [](ReplyMessage& l, ReplyMessage& r) { l.replyTo = r.replyTo = addrs({QStringLiteral("list@lists.example")}); },
       QStringList{"list@lists.example"}, std::nullopt, std::nullopt, false, ann},
      {"reply to an own Reply-To (an alias): the sender", ct::kReply,
       [](ReplyMessage& l, ReplyMessage& r) { l.replyTo = r.replyTo = addrs({QStringLiteral("Sales@Example.org")}); },
       QStringList{"zoe@example.com"}, std::nullopt, std::nullopt, false, ann},
      {"reply to a message the user sent: its To", ct::kReply,
       [](ReplyMessage& l, ReplyMessage& r) {
         // The To is ann, bob, bob and the sender is ann again, so after the removal of repeats
         // ann and bob remain. An own address is not filtered out for this type.
         l.sender = r.sender = addr(QStringLiteral("ann@example.org"));
         r.inSentFolder = true;
       },
       QStringList{"ann@example.org", "bob@example.com"}, std::nullopt, std::nullopt, false, ann},
      {"reply all: own addresses (any case) left out of To and Cc, first-met order", ct::kReplyAll, keep,
       QStringList{"bob@example.com", "zoe@example.com"}, QStringList{"dora@example.com", "carl@example.com"}, QStringList{}, true,
       ann},
      {"reply all with To and Cc own only and an own sender: the user's address", ct::kReplyAll,
       [](ReplyMessage& l, ReplyMessage& r) {
         l.sender = r.sender = addr(QStringLiteral("ann@example.org"));
         l.to = r.to = addrs({QStringLiteral("TEAM@example.org")});
         l.cc = r.cc = {};
       },
       QStringList{"ann@example.org"}, QStringList{}, QStringList{}, false, ann},
      {"reply all without identity: nothing filtered", ct::kReplyAll, keep,
       QStringList{"ann@example.org", "bob@example.com", "zoe@example.com"},
       QStringList{"dora@example.com", "team@example.org", "carl@example.com"}, QStringList{}, true, none},
      {"forward: lists left alone", ct::kForward, keep, std::nullopt, std::nullopt, std::nullopt, false, ann},
      {"edit of a draft: its own lists, then the sender when not own", ct::kEditDraft, keep,
       QStringList{"ann@example.org", "bob@example.com", "zoe@example.com"},
       QStringList{"dora@example.com", "team@example.org", "carl@example.com"}, QStringList{"hid@example.com"}, true, ann},
      {"send again of a message in Inbox: its sender, its Cc and Bcc", ct::kSendAgain, keep, QStringList{"zoe@example.com"},
       QStringList{"dora@example.com", "team@example.org", "carl@example.com"}, QStringList{"hid@example.com"}, true, ann},
      {"redirect: no To, the Cc and Bcc", ct::kRedirect, keep, QStringList{},
       QStringList{"dora@example.com", "team@example.org", "carl@example.com", "dora@example.com"}, QStringList{"hid@example.com"},
       true, ann},
  };
  for (const Case& c : cases) {
    ReplyMessage local, answered;
    answered.sender = addr(QStringLiteral("zoe@example.com"));
    // Bob here and dora in Cc appear twice, and team in Cc is an alias of ann. A reply all
    // therefore turns the four Cc entries into dora and carl, a draft into dora, team and carl,
    // and a redirect keeps all four.
    answered.to = addrs({QStringLiteral("ann@example.org"), QStringLiteral("bob@example.com"), QStringLiteral("bob@example.com")});
    answered.cc = addrs({QStringLiteral("dora@example.com"), QStringLiteral("team@example.org"), QStringLiteral("carl@example.com"),
                         QStringLiteral("dora@example.com")});
    answered.bcc = addrs({QStringLiteral("hid@example.com")});
    // The copy has lists of its own, so a row that wants a change in both messages has to assign
    // it to both.
    local = answered;
    if (c.type == ct::kReplyAll) local.bcc.clear();
    c.set(local, answered);
    const Filled f = Fill(c.type, QStringLiteral("Plan"), c.identity, local, &answered, false);
    // Keeps a missing list apart from an empty one, which a plain conversion to texts would merge.
    const auto lists = [](const std::optional<QList<AddressPtr>>& l) { return l ? std::optional<QStringList>(texts(*l)) : std::nullopt; };
    EXPECT_EQ(lists(f.to), c.to) << c.what;
    EXPECT_EQ(lists(f.cc), c.cc) << c.what;
    EXPECT_EQ(lists(f.bcc), c.bcc) << c.what;
    EXPECT_EQ(f.openRows, c.open) << c.what;
    // The prefixes have their own table above; this checks that Fill passes its type and subject
    // through the same rule.
    EXPECT_EQ(f.subject, SubjectFor(c.type, QStringLiteral("Plan"))) << c.what;
  }
}

// The automatic copy: added once (letter case ignored), rows opened, none for selection 2; the
// expanded preference opens the rows of any type.
TEST(ReplyRules, TheAutomaticCopyIsAddedOnceAndOpensTheRows) {
  Accounts a;
  ReplyMessage local;
  local.sender = addr(QStringLiteral("zoe@example.com"));
  // The address is already in the Bcc in small letters, while the setting below has it in
  // capitals, so a comparison that minds letter case would add a second entry.
  local.bcc = addrs({QStringLiteral("archive@example.org")});
  a.bob->updateSettings([](AccountSettings& s) {
    s.autoCcBcc = QStringLiteral("ARCHIVE@example.org");
    s.autoCcBccSel = 0;
  });
  const auto bob = AccountNameMail::AccountNameMailForObj(a.bob);
  // No answered message is given, so the draft's lists come from the local one. The rows open even
  // though the copy adds nothing new.
  Filled f = Fill(ct::kEditDraft, {}, bob, local, nullptr, false);
  ASSERT_TRUE(f.bcc);
  EXPECT_EQ(texts(*f.bcc), QStringList{"archive@example.org"}) << "already there in another case: not added again";
  EXPECT_TRUE(f.openRows);
  // A new message otherwise leaves its Bcc without a value, as the header's table shows; the
  // automatic copy is what makes it a filled list here.
  f = Fill(ct::kNew, {}, bob, local, nullptr, false);
  ASSERT_TRUE(f.bcc) << "a new message gets the copy in its Bcc";
  EXPECT_EQ(texts(*f.bcc), QStringList{"archive@example.org"});
  EXPECT_FALSE(f.to);
  // The address stays set and only the selection changes, so 2 alone must be enough to switch the
  // copy off.
  a.bob->updateSettings([](AccountSettings& s) { s.autoCcBccSel = 2; });
  f = Fill(ct::kNew, {}, bob, local, nullptr, false);
  EXPECT_FALSE(f.bcc);
  EXPECT_FALSE(f.openRows) << "selection 2: nothing added, rows stay hidden";
  // Selection 2 still holds, so nothing but the last argument, the expanded preference, can open
  // the rows here.
  EXPECT_TRUE(Fill(ct::kNew, {}, bob, local, nullptr, true).openRows);
  // The quick reply adds it the same way.
  QList<AddressPtr> cc, bcc = addrs({QStringLiteral("x@example.org")});
  // The order of these calls matters: the first puts the address into the empty Cc and answers
  // true, and the second finds it there in other letters and answers false. Selection 2 adds
  // nothing to either list.
  EXPECT_TRUE(AddAuto(AutoAddress{1, addr(QStringLiteral("copy@example.org"))}, &cc, &bcc));
  EXPECT_FALSE(AddAuto(AutoAddress{1, addr(QStringLiteral("Copy@Example.org"))}, &cc, &bcc));
  EXPECT_FALSE(AddAuto(AutoAddress{2, addr(QStringLiteral("y@example.org"))}, &cc, &bcc));
  EXPECT_EQ(texts(cc), QStringList{"copy@example.org"});
}

}  // namespace
}  // namespace skylark
