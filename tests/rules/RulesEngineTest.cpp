// The rules at work without a server: the condition tests as one table through the literal steps
// and the prepared view (the same answers), the engine over new mail and by hand on two accounts
// (what moves, what the back end is told, what the undo stack holds), the loop ledger, waiting for
// bodies, the bounded local actions and the export names.
#include <gtest/gtest.h>

#include <random>

#include "support/InstallKeyForTesting.h"

#include <QDateTime>
#include <QTemporaryDir>

#include "RuleTestSupport.h"
#include "accounts/AccountModel.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "model/FolderServices.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/UidFlags.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "rules/engine/RuleEvaluation.h"
#include "rules/model/ActionValues.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"

using namespace skylark;
using namespace skylark::rulestest;

namespace {

struct Mail {
  QString fromName, from, subject;
  QStringList to, cc;
  QString body;  // stored when not empty
  QStringList attachments;
  qint64 dateSecs = 0;
};

// The details hang on the record itself and come from no store. Once they are taken off with
// set_realExt(nullptr) nothing can bring them back, which one engine test relies on.
LightModelPtr makeRecord(const AccountModelPtr& account, qint64 rowid, const Mail& mail) {
  LightModelPtr m = LightModel::initWithAccount(account);
  m->setRowid(rowid);
  const DetailPtr d = LightModelExtension::initWithLightModel(m);
  // Without an address no sender is set at all, not an empty one; the cases for a message without
  // a sender depend on that.
  if (!mail.from.isEmpty()) d->addr.set(AddressModel::initWithMailName(mail.from, mail.fromName));
  d->_subject.set(mail.subject);
  QList<AddressPtr> to, cc;
  for (const QString& t : mail.to) to << AddressModel::initWithMailName(t, QString());
  for (const QString& c : mail.cc) cc << AddressModel::initWithMailName(c, QString());
  d->to.set(to);
  d->cc.set(cc);
  d->messageId.set(QStringLiteral("<%1@rules.test>").arg(rowid));
  QList<AttachmentPtr> parts;
  for (const QString& name : mail.attachments) {
    auto a = std::make_shared<AttachmentModel>();
    a->setFileName(name);
    parts << a;
  }
  d->attachments.set(parts);
  // An empty body leaves both the text and the loaded mark alone, so the message counts as one
  // whose content is not stored yet.
  if (!mail.body.isEmpty()) {
    d->plainBody.set(mail.body);
    m->setExcerptLoaded(1);
  }
  // The tables give seconds and the record takes milliseconds.
  m->setSenderDateMSecs(mail.dateSecs * 1000);
  m->set_realExt(d);
  return m;
}

// The condition is tied to the rule but not added to its list; the caller does that with
// AddCondition.
ConditionPtr condition(const RulePtr& rule, qint64 clause, qint64 option, const QString& text) {
  ConditionPtr c = ConditionModel::initWithRule(rule, false);
  c->setClause(clause);
  c->setOption(option);
  c->setOptionText(text);
  return c;
}

ActionPtr action(const RulePtr& rule, qint64 type, const FolderPtr& folder = nullptr) {
  ActionPtr a = ActionModel::initWithRule(rule);
  a->setActionType(type);
  // The folder is kept as a reference by ids and is looked up again through FolderServices when
  // the action runs, so the test's accounts have to be registered there.
  if (folder) a->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*folder));
  return a;
}

// Folder references resolve against the test's accounts.
class TestFolders final : public FolderServices {
 public:
  QList<AccountModelPtr> accounts;
  // Both ids have to match: folder 10 of account 1 is found, folder 10 of account 2 answers null.
  FolderPtr FolderForRowIdAccId(qint64 rowid, qint64 accId) override {
    for (const AccountModelPtr& a : accounts)
      if (a->rowid() == accId)
        for (const FolderPtr& f : a->AllFolders())
          if (f->rowid() == rowid) return f;
    return nullptr;
  }
};

// Two accounts without a server (their back-end hooks do nothing), a history over a Local.db of
// the test's own, and the engine over rules the test sets.
struct Engine : ::testing::Test {
  LocalDb local;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Members are built in the order they are declared, and the undo stack takes the clock, so the
  // clock has to stay above it.
  std::shared_ptr<UndoStack> undo = UndoStack::create(clock);
  std::shared_ptr<Operations> history;
  std::shared_ptr<TestFolders> folders = std::make_shared<TestFolders>();
  AccountModelPtr imap = account(QStringLiteral("me@imap.test"), 1);
  AccountModelPtr other = account(QStringLiteral("me@local.test"), 2);
  FolderPtr inbox, newsletters, archive, trash, otherInbox, otherTrash;
  // The engine asks for this list through a hook, so a test can add or clear rules between two
  // runs without rebuilding the engine.
  QList<RulePtr> rules;
  QList<CustomSoundPtr> sounds;
  int attention = 0;
  QList<LightModelPtr> notified;
  QList<std::pair<QString, qsizetype>> summaries;
  struct ScriptRun {
    QString path, rule;
    qsizetype messages;
  };
  QList<ScriptRun> scriptRuns;
  QList<ScriptRun> pluginRuns;  // the plug-in's id as the path
  QSet<QString> enabledPlugins;
  std::shared_ptr<RulesEngine> engine;
  // UIDs start at 1 because 0 is the answer for a message that is not in a folder.
  qint64 nextRow = 1, nextUid = 1;

  void SetUp() override {
    history = Operations::create(local.db, undo, nullptr, clock);
    history->Initialize();
    // The history is registered before any rule can make an operation, since operations reach it
    // through this shared port.
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    folders->accounts = {imap, other};
    FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
    inbox = folder(imap, 10, QStringLiteral("INBOX"), kFolderInbox);
    newsletters = folder(imap, 11, QStringLiteral("Newsletters"));
    archive = folder(imap, 12, QStringLiteral("Archive"), kFolderArchive);
    trash = folder(imap, 13, QStringLiteral("Trash"), kFolderTrash);
    otherInbox = folder(other, 20, QStringLiteral("INBOX"), kFolderInbox);
    otherTrash = folder(other, 21, QStringLiteral("Trash"), kFolderTrash);
    // The ports are filled with lambdas that capture the fixture, so the engine may only use them
    // while the fixture lives; TearDown flushes it first.
    RulesEngine::Ports p;
    p.rules = [this] { return rules; };
    p.history = history;
    p.selectedFolder = [this] { return inbox; };
    p.playSound = [this](const CustomSoundPtr& s) { sounds << s; };
    p.requestAttention = [this] { ++attention; };
    p.notify = [this](const LightModelPtr& m) { notified << m; };
    p.notifyMany = [this](const QString& rule, qsizetype n) { summaries.append({rule, n}); };
    p.runScript = [this](const QString& path, const QString& rule, const QList<LightModelPtr>& messages) {
      scriptRuns.append({path, rule, messages.size()});
    };
    p.runPlugin = [this](const QString& id, const QString& rule, const QList<LightModelPtr>& messages) {
      // False tells the engine that the plug-in did not run, and nothing is recorded for it.
      if (!enabledPlugins.contains(id)) return false;
      pluginRuns.append({id, rule, messages.size()});
      return true;
    };
    p.clock = clock;
    engine = RulesEngine::create(std::move(p));
  }
  void TearDown() override {
    // The engine is flushed first because its work can still add marks and records; then come the
    // marks and last the history's store, which receives what the earlier steps wrote.
    engine->flush();
    // A rule's marks run on the accounts' marking queues; none may outlive the folders they touch.
    for (const AccountModelPtr& a : {imap, other}) history->accountOperations(a)->flushMarks();
    history->store().flush();
    // The registration is shared by the whole process, so it is removed here to keep the next test
    // from resolving folders against these accounts.
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
  }
  LightModelPtr message(const FolderPtr& in, const Mail& mail) {
    const AccountModelPtr owner = std::dynamic_pointer_cast<AccountModel>(in->acc());
    LightModelPtr m = makeRecord(owner, nextRow++, mail);
    const qint64 uid = nextUid++;
    // The link is kept on both sides, in the record's folder entries and in the folder's list by
    // UID. With only one of them, in() and the folder would disagree about where the message is.
    m->InsertFolderEntry({in->rowid(), uid, 0});
    in->AddMessagesWithUids({{uid, m}});
    return m;
  }
  LightModelPtr fromSender(const FolderPtr& in, const QString& sender, const QString& subject = QStringLiteral("Hello")) {
    Mail mail;
    mail.from = sender;
    mail.subject = subject;
    return message(in, mail);
  }
  // An enabled incoming rule "From contains <text>" with the given actions.
  RulePtr fromRule(const QString& name, const QString& text, const QList<std::pair<qint64, FolderPtr>>& actions) {
    RulePtr r = RulesModel::initRule(false);
    // The idx is the list's size plus one, so it starts again at 1 after rules.clear(). A test
    // that needs two distinct rules across a clear has to set the second idx itself.
    r->setIdx(rules.size() + 1);
    r->setName(name);
    r->setEnabledx(true);
    // Clause 1 with option 1 is "From contains", and it looks at both the sender's name and the
    // address.
    r->conditionControllerx()->AddCondition(condition(r, 1, 1, text));
    for (const auto& [type, target] : actions) r->actionControllerx()->AddAction(action(r, type, target));
    rules << r;
    return r;
  }
  // The server's part, as the back end reports it: every message of the record carried out.
  void complete(const OpModelPtr& op) {
    for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) set->ExecutedMessagesByUid(set->uids());
    // The target's placeholders get the uids the server gave.
    if (const FolderPtr to = op->folderTo()) {
      for (const LightModelPtr& m : op->messages()) {
        // A move leaves a negative placeholder UID in the target until the server has given the
        // real one. Values from 0 up need nothing: 0 means not in the folder, and a positive UID
        // is already real.
        if (m->UidForFolderId(to->rowid()) >= 0) continue;
        const qint64 uid = nextUid++;
        // The record's entry is replaced, not inserted, so the placeholder does not stay beside
        // the real UID.
        m->ReplaceFolderEntry({to->rowid(), uid, 0});
        to->AddMessagesWithUids({{uid, m}});
      }
    }
    // The record passes through Running before Completed, as it would when a back end carries it
    // out.
    history->UpdateOpStatus(op, kOpStatusRunning);
    history->UpdateOpStatus(op, kOpStatusCompleted);
  }
  // A second engine over the same Local.db and history, as a restart of the program makes it.
  std::shared_ptr<RulesEngine> restarted() {
    RulesEngine::Ports p;
    // Only the hooks that moves need are set, so this engine is meant for rules without sounds,
    // notifications, scripts or plug-ins.
    p.rules = [this] { return rules; };
    p.history = history;
    p.clock = clock;
    auto made = RulesEngine::create(std::move(p));
    // Open reads the stored state back, so the engine under test has to be flushed before this one
    // is made.
    made->Open(local.db);
    return made;
  }
  // A negative placeholder counts as being in the folder, so a move is visible before the server
  // has answered.
  bool in(const LightModelPtr& m, const FolderPtr& f) const { return m->UidForFolderId(f->rowid()) != 0; }
  void pumpRegistrations() {
    MainQueue::shared()->pump();
  }
};

}  // namespace

// ---- The condition tests, literal and prepared ----

struct ConditionCase {
  const char* what;
  // Clauses such as "every message" or the contact clauses do not use the option, and their cases
  // give 0.
  qint64 clause, option;
  const char* text;
  Mail mail;
  bool expected;
};

TEST(RuleConditions, LiteralStepsAndPreparedViewGiveTheSameAnswers) {
  const qint64 now = QDateTime(QDate(2026, 6, 10), QTime(15, 0)).toSecsSinceEpoch();
  // Days are counted by the calendar, not in blocks of 24 hours. From 10 June 15:00 this is 31
  // hours back, yet still within one day, because it lies on the day before. The 8th at 23:00 is
  // 40 hours back and counts as older.
  const qint64 yesterday8 = QDateTime(QDate(2026, 6, 9), QTime(8, 0)).toSecsSinceEpoch();
  const qint64 twoDaysAgo23 = QDateTime(QDate(2026, 6, 8), QTime(23, 0)).toSecsSinceEpoch();
  Mail news{QStringLiteral("The News"), QStringLiteral("News@Example.com"), QStringLiteral("Weekly DIGEST"),
            {QStringLiteral("me@x.test")}, {QStringLiteral("boss@corp.test")}, QStringLiteral("<p>Your Invoice</p>"),
            {QStringLiteral("report.PDF"), QStringLiteral("photo.tar.gz")}, yesterday8};
  Mail bare;  // no sender, no subject, no recipients, no body, no attachments
  bare.dateSecs = twoDaysAgo23;
  Mail accented = news;
  accented.subject = QStringLiteral("Café");
  Mail onlyTo;  // one recipient and nothing else
  onlyTo.to = {QStringLiteral("solo@x.test")};
  const std::vector<ConditionCase> cases = {
      {"from contains, case ignored", 1, 1, "news@example", news, true},
      {"from matches the display name", 1, 1, "the news", news, true},
      {"from does not contain", 1, 2, "news@", news, false},
      {"from begins with the name", 1, 3, "the", news, true},
      {"from ends with the address", 1, 4, "example.com", news, true},
      {"from is equal to name and address", 1, 5, "the news news@example.com", news, true},
      {"no sender: contains is NO", 1, 1, "x", bare, false},
      {"no sender: does not contain is NO too", 1, 2, "x", bare, false},
      {"empty condition text never found", 4, 1, "", news, false},
      {"empty condition text: does not contain is YES", 4, 2, "", news, true},
      {"accents stay", 4, 1, "cafe", accented, false},
      {"accented letter lower-cased", 4, 1, "CAFÉ", accented, true},
      {"to", 2, 1, "me@x", news, true},
      {"cc", 3, 5, "boss@corp.test", news, true},
      {"any recipients holds the sender", 5, 1, "news@example.com", news, true},
      {"any recipients holds cc", 5, 4, "corp.test", news, true},
      {"any recipients begins with the sender's name", 5, 3, "the", news, true},
      {"any recipients does not begin with a recipient", 5, 3, "me@x", news, false},
      {"any recipients does not end with the sender", 5, 4, "example.com", news, false},
      {"any recipients: nobody there", 5, 2, "nobody", news, true},
      {"any recipients: a recipient there", 5, 2, "me@x", news, false},
      {"any recipients of many is not equal to one of them", 5, 5, "me@x.test", news, false},
      {"any recipients equal to its only one", 5, 5, "solo@x.test", onlyTo, true},
      {"any recipients equal to the whole", 5, 5, "the news news@example.com me@x.test boss@corp.test", news, true},
      {"any recipients holds a text across two of them", 5, 1, "example.com me@x", news, true},
      {"any recipients ending across two of them", 5, 4, "test boss@corp.test", news, true},
      {"any recipients of a bare message", 5, 2, "x", bare, false},
      {"unknown text option", 4, 9, "digest", news, false},
      {"newer than 1 day: yesterday 08:00", 11, 50, "1", news, true},
      {"older than 1 day: yesterday 08:00 is not", 11, 51, "1", news, false},
      {"older than 1 day: two days ago 23:00", 11, 51, "1", bare, true},
      {"days not a number", 11, 50, "soon", news, false},
      {"content when stored", 40, 1, "your invoice", news, true},
      {"content not stored", 40, 2, "anything", bare, false},
      {"attachment name", 50, 4, ".pdf", news, true},
      {"no attachments", 50, 1, "pdf", bare, false},
      {"attachment type pdf, extension case ignored", 51, 27, "", news, true},
      {"compressed tar is no archive", 51, 21, "", news, false},
      {"attachment type option outside 20 to 29", 51, 5, "", news, false},
      {"every message", 100, 0, "", bare, true},
      {"outgoing account without account", 200, 0, "", news, false},
      {"incoming folder without account", 300, 0, "", news, false},
      {"unknown clause", 77, 1, "x", news, false},
      {"sender not in an empty address store", 31, 0, "", news, true},
      {"no sender is not in the contacts", 30, 0, "", bare, false},
      {"group clause without group", 32, 0, "", news, false},
  };
  const AccountModelPtr a = account(QStringLiteral("me@x.test"), 1);
  qint64 row = 1;
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RulePtr rule = RulesModel::initRule(false);
    // The literals hold accented letters in UTF-8, so they are decoded as such before the
    // comparison.
    const ConditionPtr cond = condition(rule, c.clause, c.option, QString::fromUtf8(c.text));
    rule->conditionControllerx()->AddCondition(cond);
    const LightModelPtr m = makeRecord(a, row++, c.mail);
    const bool literal = TestConditionLiteral(*cond, m, kRuleTestIncoming, nullptr, {}, now);
    PreparedRule prepared(rule, now);
    RuleContacts contacts(RuleAddressStore{});
    // Only what the rule reads, as the engine makes its views.
    RuleMessageView::Reads reads{false, false, false, false, false, false, false, false, false};
    prepared.addReads(reads);
    const bool fast = prepared.matches(RuleMessageView::of(m, reads), kRuleTestIncoming, nullptr, contacts);
    // The default reads load everything, so a difference between the two views would mean that the
    // narrow one left out something the rule needs.
    EXPECT_EQ(prepared.matches(RuleMessageView::of(m, {}), kRuleTestIncoming, nullptr, contacts), fast) << "a view of everything";
    EXPECT_EQ(literal, c.expected);
    // The expected value is checked on the literal steps and the prepared view is checked against
    // them, so a failure shows which of the two went wrong.
    EXPECT_EQ(fast, literal);
  }
}

// The text options over lower-cased texts answer as QString's own search does, at every length
// and position: the needle at the start, the end, straddling the eight-unit steps, repeated
// partly, beyond the BMP, longer than the text.
TEST(RuleConditions, TextSearchAnswersAsQStringDoes) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(5);
  // The emoji takes two UTF-16 units and the letters are picked unit by unit, so lone halves of it
  // turn up in texts and needles too.
  const QString alphabet = QStringLiteral("ab.@ é") + QString::fromUcs4(U"\U0001F600");
  auto randomText = [&](int maxLen) {
    QString out;
    const int len = int(rng() % unsigned(maxLen + 1));
    for (int i = 0; i < len; ++i) out += alphabet.at(int(rng() % unsigned(alphabet.size())));
    return out;
  };
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    const QString text = randomText(40);
    QString needle = randomText(6);
    // Random needles seldom occur in the text, so every third round cuts one out of it. The cut is
    // 1 to 9 units long, which goes past the eight-unit step, and mid() shortens it at the end of
    // the text.
    if (!text.isEmpty() && i % 3 == 0) {
      const int at = int(rng() % unsigned(text.size()));
      needle = text.mid(at, 1 + int(rng() % 9u));
    }
    for (const qint64 option : {1, 2, 3, 4, 5}) {
      // An empty text fails for every option, including "does not contain"; an empty needle
      // satisfies only "does not contain".
      const bool want = text.isEmpty() ? false
                        : option == 1  ? !needle.isEmpty() && text.contains(needle)
                        : option == 2  ? needle.isEmpty() || !text.contains(needle)
                        : option == 3  ? !needle.isEmpty() && text.startsWith(needle)
                        : option == 4  ? !needle.isEmpty() && text.endsWith(needle)
                                       : !needle.isEmpty() && text == needle;
      ASSERT_EQ(CheckLoweredString(text, needle, option), want) << qPrintable(text) << " / " << qPrintable(needle) << " " << option;
      found += option == 1 && want;
    }
  }
  // Of 20000 rounds about 6667 cut their needle from the text, and about one text in 41 is empty,
  // which leaves roughly 6500 sure hits. The bound of 5000 has room to spare.
  EXPECT_GT(found, 5000);  // the table holds many hits, not only misses
}

TEST(RuleConditions, AllAndAnyOverTheListAsTheRuleSays) {
  const AccountModelPtr a = account(QStringLiteral("me@x.test"), 1);
  Mail mail;
  mail.from = QStringLiteral("a@b.test");
  mail.subject = QStringLiteral("hello");
  const LightModelPtr m = makeRecord(a, 1, mail);
  struct Case {
    const char* what;
    qint64 all;
    QList<bool> conditions;  // passing or failing, in order
    bool expected;
  };
  // With "any", the first condition has to pass and, if there are more, at least one later
  // condition too: true, false, true matches, but true, false does not, and neither does false,
  // true, true. An empty list matches under "all" and fails under "any". A value other than 0 and
  // 1 matches nothing.
  const std::vector<Case> cases = {
      {"all, none", 1, {}, true},          {"any, none", 0, {}, false},
      {"all, one fails", 1, {true, false}, false}, {"any, first fails", 0, {false, true, true}, false},
      {"any, only the first", 0, {true}, true},    {"any, first and a later one", 0, {true, false, true}, true},
      {"any, first only of several", 0, {true, false}, false}, {"other value", 2, {true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RulePtr rule = RulesModel::initRule(false);
    // The value is set directly, which also lets the table try 2.
    rule->setConditionBool(c.all);
    for (bool pass : c.conditions)
      rule->conditionControllerx()->AddCondition(condition(rule, 4, 1, pass ? QStringLiteral("hell") : QStringLiteral("nope")));
    PreparedRule prepared(rule, 0);
    RuleContacts contacts(RuleAddressStore{});
    EXPECT_EQ(TestRuleLiteral(*rule, m, kRuleTestIncoming, nullptr, {}, 0), c.expected);
    EXPECT_EQ(prepared.matches(RuleMessageView::of(m, {false, false}), kRuleTestIncoming, nullptr, contacts), c.expected);
  }
}

TEST(RuleConditions, ContactsAndGroupsAreReadOncePerRun) {
  const AccountModelPtr a = account(QStringLiteral("me@x.test"), 1);
  int snapshots = 0;
  // Each call counts as one reading of the address store. The stored address has capitals and the
  // mail does not, so the match also depends on comparing in lower case.
  const RuleAddressStore store = [&snapshots] {
    ++snapshots;
    return QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("Friend@Home.test"), QStringLiteral("F"))};
  };
  const RulePtr rule = RulesModel::initRule(false);
  rule->conditionControllerx()->AddCondition(condition(rule, 30, 0, QString()));
  PreparedRule prepared(rule, 0);
  // One RuleContacts serves the whole loop, as in one run of the engine. Made inside the loop, it
  // would read the store again for each message.
  RuleContacts contacts(store);
  int matched = 0;
  for (int i = 0; i < 50; ++i) {
    Mail mail;
    // Senders 0, 5, 10 and so on up to 45 are the friend, which gives the 10 matches counted
    // below.
    mail.from = i % 5 == 0 ? QStringLiteral("friend@home.test") : QStringLiteral("x%1@y.test").arg(i);
    const LightModelPtr m = makeRecord(a, i + 1, mail);
    const bool fast = prepared.matches(RuleMessageView::of(m, {false, false}), kRuleTestIncoming, nullptr, contacts);
    EXPECT_EQ(fast, TestRuleLiteral(*rule, m, kRuleTestIncoming, nullptr, store, 0));
    matched += fast;
  }
  EXPECT_EQ(matched, 10);
  EXPECT_EQ(snapshots, 1 + 50) << "once for the run, once per message for the literal steps";
}

TEST(RuleConditions, AStoreAskedMailByMailAnswersTheContactClausesWithoutItsRecords) {
  const AccountModelPtr a = account(QStringLiteral("me@x.test"), 1);
  QStringList asked;
  // This form asks about one address at a time and never gets a list of contacts, so the prepared
  // rule must manage with a yes or no.
  RuleContacts contacts = RuleContacts::asking([&asked](const QString& lowered) {
    asked << lowered;
    return lowered == QStringLiteral("friend@home.test");
  });
  const RulePtr inContacts = RulesModel::initRule(false);
  inContacts->conditionControllerx()->AddCondition(condition(inContacts, 30, 0, QString()));
  PreparedRule prepared(inContacts, 0);
  const struct {
    const char* from;
    bool matches;
  } cases[] = {{"Friend@Home.test", true}, {"stranger@home.test", false}, {"friend@home.test", true}};
  for (const auto& c : cases) {
    Mail mail;
    mail.from = QString::fromUtf8(c.from);
    const LightModelPtr m = makeRecord(a, 1, mail);
    EXPECT_EQ(prepared.matches(RuleMessageView::of(m, {false, false}), kRuleTestIncoming, nullptr, contacts), c.matches) << c.from;
  }
  // The third mail repeats the first sender and is asked about again, so an answer is not
  // remembered between messages.
  EXPECT_EQ(asked, (QStringList{"friend@home.test", "stranger@home.test", "friend@home.test"})) << "asked in lower case";
}

// ---- The engine ----

TEST_F(Engine, NewMailMovesItsMatchesAsOneRecordedOperationAndLeavesTheUndoStackAlone) {
  // Action type 1 moves to the given folder.
  const RulePtr rule = fromRule(QStringLiteral("Newsletters"), QStringLiteral("newsletter"), {{1, newsletters}});
  QList<LightModelPtr> batch, matching;
  for (int i = 0; i < 20; ++i) {
    // i is 0, 4, 8, 12 and 16 for the newsletters, so five of the twenty messages match.
    const LightModelPtr m = fromSender(inbox, i % 4 == 0 ? QStringLiteral("newsletter%1@list.test").arg(i) : QStringLiteral("p%1@x.test").arg(i));
    batch << m;
    if (i % 4 == 0) matching << m;
  }
  // The answer lists the messages the rules took out of the folder, in the order of the batch.
  const QList<LightModelPtr> acted = engine->InOutboundRules(batch, true, inbox);
  EXPECT_EQ(acted, matching) << "the back end drops these from its news";
  ASSERT_EQ(history->numberOfRows(), 1) << "one operation for the run's one UID set";
  const OpModelPtr op = history->recordAtRow(0);
  EXPECT_EQ(op->opType(), kOpTypeMove);
  EXPECT_EQ(op->count(), 5);
  // The record carries the rule's idx, which ties the move to the rule that made it.
  EXPECT_EQ(op->ruleIdx(), rule->idx());
  for (const LightModelPtr& m : batch) EXPECT_EQ(in(m, newsletters), matching.contains(m));
  for (const LightModelPtr& m : matching) EXPECT_FALSE(in(m, inbox));
  // Registrations for the undo stack come through the main queue. Without this pump the stack
  // would look empty even if one were waiting.
  pumpRegistrations();
  EXPECT_FALSE(undo->canUndo()) << "the user did not make these moves";

  const QList<RulesEngine::RecentRun> runs = engine->recentRuns();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs.first().ruleName, QStringLiteral("Newsletters"));
  EXPECT_EQ(runs.first().messages, 5);
  complete(op);
  // The move is completed first, so the messages have real UIDs in the target folder when they are
  // moved back.
  const UndoOutcome undone = engine->undoRecentRun(runs.first().id);
  EXPECT_TRUE(undone.done) << undone.failure.toStdString();
  for (const LightModelPtr& m : matching) EXPECT_TRUE(in(m, inbox)) << "back where it came from";
  // An undone run leaves the list, so it cannot be undone a second time.
  EXPECT_TRUE(engine->recentRuns().isEmpty());
}

TEST_F(Engine, DisabledAndOutgoingRulesDoNotRunOnNewMailAndMarksOrSoundsAreNotAnAnswer) {
  const RulePtr off = fromRule(QStringLiteral("Off"), QStringLiteral("a@"), {{1, newsletters}});
  off->setEnabledx(false);
  const RulePtr out = fromRule(QStringLiteral("Out"), QStringLiteral("a@"), {{1, newsletters}});
  out->setInboundOutbound(RulesModel::kOutgoing);
  // This rule does run, but marking as read and playing a sound leave the message in the folder,
  // so it is not part of the answer. The sound action names no sound.
  fromRule(QStringLiteral("Read"), QStringLiteral("a@"), {{20, nullptr}, {30, nullptr}});
  const LightModelPtr m = fromSender(inbox, QStringLiteral("a@b.test"));
  EXPECT_TRUE(engine->InOutboundRules({m}, true, inbox).isEmpty());
  EXPECT_TRUE(in(m, inbox));
  EXPECT_FALSE(in(m, newsletters));
  EXPECT_TRUE(engine->InOutboundRules({}, true, inbox).isEmpty());
}

TEST_F(Engine, RecordsHandedOverBeforeTheStoreUnloadsThemAreTestedByWhatTheyHeld) {
  fromRule(QStringLiteral("Newsletters"), QStringLiteral("newsletter@"), {{1, newsletters}});
  const LightModelPtr m = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  // PrepareRules reads what the rules need while the details are still loaded, and the run below
  // tests the message from that. It has to be given the same record, direction and folder as the
  // run.
  engine->PrepareRules({m}, true, inbox);
  m->set_realExt(nullptr);  // as the store unloads it; this test's records have no store to read back from
  EXPECT_EQ(engine->InOutboundRules({m}, true, inbox), QList<LightModelPtr>{m});
  EXPECT_TRUE(in(m, newsletters));
}

TEST_F(Engine, MailTakenInAgainWhileARulesRecordStillMovesItIsNotRecordedTwice) {
  fromRule(QStringLiteral("Newsletters"), QStringLiteral("newsletter@"), {{1, newsletters}});
  const LightModelPtr first = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  // The UID is noted before the run, because the move takes the message out of the Inbox.
  const qint64 uid = first->UidForFolderId(inbox->rowid());
  ASSERT_EQ(engine->InOutboundRules({first}, true, inbox).size(), 1);
  ASSERT_EQ(history->numberOfRows(), 1);
  // After a restart the row may lag the history: the same message of the Inbox, by its UID,
  // comes in as new while the record that moves it has not ended.
  Mail same;
  same.from = QStringLiteral("newsletter@list.test");
  same.subject = QStringLiteral("Hello");
  // The new record has another row and another message id; only the folder and the UID say that it
  // is the same message.
  LightModelPtr again = makeRecord(imap, nextRow++, same);
  again->InsertFolderEntry({inbox->rowid(), uid, 0});
  inbox->AddMessagesWithUids({{uid, again}});
  const LightModelPtr other = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  // Both messages match the rule, but the first one's UID still belongs to an unfinished move out
  // of this folder, so it is left out of the answer and of the new record.
  EXPECT_EQ(engine->InOutboundRules({again, other}, true, inbox), QList<LightModelPtr>{other});
  ASSERT_EQ(history->numberOfRows(), 2);
  EXPECT_EQ(history->recordAtRow(0)->count(), 1) << "only the message no record moves yet";
  // Once the first record has ended, the UID is no longer held for it.
  complete(history->recordAtRow(1));
  LightModelPtr later = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  EXPECT_EQ(engine->InOutboundRules({later}, true, inbox).size(), 1);
}

TEST_F(Engine, TwoRulesMovingTheSameMessageAnswerItOnce) {
  fromRule(QStringLiteral("One"), QStringLiteral("a@"), {{1, newsletters}});
  fromRule(QStringLiteral("Two"), QStringLiteral("b.test"), {{2, archive}});
  const LightModelPtr m = fromSender(inbox, QStringLiteral("a@b.test"));
  EXPECT_EQ(engine->InOutboundRules({m}, true, inbox), QList<LightModelPtr>{m});
}

TEST_F(Engine, AHandRunIsOneUndoEntryThatBringsEveryMessageBack) {
  // Action type 3 needs no folder: each message goes to the trash of its own account.
  const RulePtr rule = fromRule(QStringLiteral("Bin it"), QStringLiteral("nobody matches this"), {{3, nullptr}});
  rule->setEnabledx(false);  // by hand, a disabled rule runs all the same, conditions untested
  QList<LightModelPtr> selection;
  // 100 messages come from the first account and 43 from the second, so the run has to be split by
  // account.
  for (int i = 0; i < 143; ++i) selection << fromSender(i < 100 ? inbox : otherInbox, QStringLiteral("s%1@x.test").arg(i));
  QList<OpModelPtr> ran;
  bool done = false;
  // The completion receives the operations that were made, which the test needs later to finish
  // them as the server would.
  engine->ExecuteRule(rule, selection, [&](const QList<OpModelPtr>& ops) {
    ran = ops;
    done = true;
  });
  // ExecuteRule works in the background; flush() waits until the completion has run.
  engine->flush();
  ASSERT_TRUE(done);
  ASSERT_EQ(ran.size(), 2) << "one operation per account";
  // The undo entry arrives separately through the main queue, so it may not be there yet when the
  // run has ended.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return undo->canUndo(); }, std::chrono::seconds(10)));
  EXPECT_EQ(undo->undoCount(), 1);
  EXPECT_EQ(undo->undoActionName(), RulesEngine::undoName(rule));
  for (const LightModelPtr& m : selection) EXPECT_TRUE(in(m, m->UidForFolderId(inbox->rowid()) ? inbox : (in(m, trash) ? trash : otherTrash)));
  // Both operations are finished before the undo, which moves the messages back by the UIDs they
  // got in the trash.
  for (const OpModelPtr& op : ran) complete(op);

  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(undo->undo());
  // The position tells the account: up to 99 a message belongs in the first Inbox, from 100 on in
  // the second.
  for (qsizetype i = 0; i < selection.size(); ++i) EXPECT_TRUE(in(selection[i], i < 100 ? inbox : otherInbox)) << i;
  EXPECT_EQ(undo->undoCount(), 0);
  // One undo takes back both operations, so one redo has to bring both back.
  EXPECT_EQ(undo->redoCount(), 1) << "the two inverses are one redo entry";
  EXPECT_EQ(undo->redoActionName(), RulesEngine::undoName(rule));
}

TEST_F(Engine, ALoopOfTwoRulesStopsAtTheSecondHopAndBadgesBoth) {
  const RulePtr out = fromRule(QStringLiteral("A to B"), QStringLiteral("loop@"), {{1, newsletters}});
  const LightModelPtr m = fromSender(inbox, QStringLiteral("loop@x.test"));
  ASSERT_EQ(engine->InOutboundRules({m}, true, inbox).size(), 1);
  ASSERT_TRUE(in(m, newsletters));
  // The message arrives in B, where a rule would send it back.
  rules.clear();
  const RulePtr back = fromRule(QStringLiteral("B to A"), QStringLiteral("loop@"), {{1, inbox}});
  // After the clear, fromRule would hand out idx 1 again. Both rules would then look like one to
  // the ledger, and the set of badges below would hold a single entry.
  back->setIdx(out->idx() + 1);
  // The folder passed here is the one in which the mail counts as new, so the same message is now
  // tested in Newsletters. The rule matches, but its move would bring the message back to where it
  // started.
  EXPECT_TRUE(engine->InOutboundRules({m}, true, newsletters).isEmpty());
  EXPECT_TRUE(in(m, newsletters));
  EXPECT_FALSE(in(m, inbox));
  // The refused hop leaves no record behind, only the badges on the two rules.
  EXPECT_EQ(history->numberOfRows(), 1);
  EXPECT_EQ(engine->loopBadges(), (QSet<qint64>{out->idx(), back->idx()}));
}

TEST_F(Engine, TheLoopLedgerAndTheRecentRunsOutliveARestart) {
  // Open ties the engine to the database; the tests that leave it out do not look at anything
  // after a restart.
  engine->Open(local.db);
  const RulePtr out = fromRule(QStringLiteral("A to B"), QStringLiteral("loop@"), {{1, newsletters}});
  const LightModelPtr m = fromSender(inbox, QStringLiteral("loop@x.test"));
  ASSERT_EQ(engine->InOutboundRules({m}, true, inbox).size(), 1);
  ASSERT_EQ(history->numberOfRows(), 1);
  const OpModelPtr op = history->recordAtRow(0);
  // The ledger and the run have to be in the database before the second engine reads them.
  engine->flush();
  const auto again = restarted();
  const QList<RulesEngine::RecentRun> runs = again->recentRuns();
  ASSERT_EQ(runs.size(), 1) << "the run is still listed";
  EXPECT_EQ(runs.first().ruleName, QStringLiteral("A to B"));
  EXPECT_EQ(runs.first().messages, 1);
  // The history is shared by both engines, so the run points to the very same record object. After
  // loading, the engine has to find it there again for the run to be undoable.
  EXPECT_EQ(runs.first().operations, QList<OpModelPtr>{op}) << "with the history's record, so it can be undone";
  // The ledger still knows the hop: the rule on B does not send the message back.
  rules.clear();
  const RulePtr back = fromRule(QStringLiteral("B to A"), QStringLiteral("loop@"), {{1, inbox}});
  back->setIdx(out->idx() + 1);
  EXPECT_TRUE(again->InOutboundRules({m}, true, newsletters).isEmpty());
  EXPECT_TRUE(in(m, newsletters));
  EXPECT_EQ(again->loopBadges(), (QSet<qint64>{out->idx(), back->idx()}));
  // Undone from the restarted list, it is gone from the next start's list too.
  complete(op);
  // The id read from the restarted engine's own list is used, not one from the first engine.
  const UndoOutcome undone = again->undoRecentRun(runs.first().id);
  EXPECT_TRUE(undone.done) << undone.failure.toStdString();
  EXPECT_TRUE(in(m, inbox));
  // The removal has to be written before the third engine reads the list.
  again->flush();
  EXPECT_TRUE(restarted()->recentRuns().isEmpty());
}

TEST_F(Engine, NewMailKeptByTheStoreWhenTheProgramDiedBeforeItsRulesRanIsTestedAtTheNextCheck) {
  engine->Open(local.db);
  fromRule(QStringLiteral("Newsletters"), QStringLiteral("newsletter@"), {{1, newsletters}});
  const LightModelPtr lost = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  const LightModelPtr other = fromSender(inbox, QStringLiteral("someone@x.test"));
  // As the intake does: handed over, then stored; the program dies before the rules run.
  engine->PrepareRules({lost, other}, true, inbox);
  const auto again = restarted();
  // The restart alone moves nothing; the noted messages wait until a check of their folder begins.
  ASSERT_EQ(history->numberOfRows(), 0);
  // Both messages were noted by PrepareRules and are tested now, but only the newsletter matches,
  // so one record is made for the two.
  again->CheckBegins(inbox);
  EXPECT_TRUE(in(lost, newsletters)) << "tested at the folder's first check";
  EXPECT_FALSE(in(lost, inbox));
  EXPECT_TRUE(in(other, inbox));
  again->CheckEnds(inbox);
  EXPECT_EQ(history->numberOfRows(), 1);
  // Mail whose rules ran is not noted any more: a later start tests nothing again.
  const LightModelPtr filed = fromSender(inbox, QStringLiteral("newsletter@list.test"));
  again->PrepareRules({filed}, true, inbox);
  // A run over prepared mail also clears the note that PrepareRules left.
  EXPECT_EQ(again->InOutboundRules({filed}, true, inbox).size(), 1);
  // The cleared note has to reach the database, or the next engine would find it and test the
  // message again.
  again->flush();
  const auto third = restarted();
  third->CheckBegins(inbox);
  third->CheckEnds(inbox);
  // One record for the message found at the check and one for the message filed normally. Another
  // test of either would have added a third.
  EXPECT_EQ(history->numberOfRows(), 2) << "nothing was tested twice";
}

TEST_F(Engine, AContentRuleWaitsForTheBodyOfNewMail) {
  RulePtr rule = RulesModel::initRule(false);
  rule->setIdx(1);
  rule->setName(QStringLiteral("Invoices"));
  rule->setEnabledx(true);
  // Clause 40 looks at the content, which a new message without a stored body cannot answer yet.
  rule->conditionControllerx()->AddCondition(condition(rule, 40, 1, QStringLiteral("invoice")));
  rule->actionControllerx()->AddAction(action(rule, 1, archive));
  rules << rule;
  const LightModelPtr m = fromSender(inbox, QStringLiteral("shop@x.test"));
  EXPECT_TRUE(engine->InOutboundRules({m}, true, inbox).isEmpty()) << "the body is only queued";
  // Such a message is set aside, neither matched nor dropped, so the rule can still act on it
  // later.
  EXPECT_EQ(engine->waitingForBodies(), 1);
  engine->retryWaiting();
  EXPECT_EQ(engine->waitingForBodies(), 1) << "still no body";
  m->_realExt()->plainBody.set(QStringLiteral("Your INVOICE is attached"));
  // The mark is set together with the body, since a text without it would not count as stored.
  m->setExcerptLoaded(1);
  engine->retryWaiting();
  EXPECT_EQ(engine->waitingForBodies(), 0);
  // The move happens inside retryWaiting(), without another call for new mail.
  EXPECT_TRUE(in(m, archive));
  EXPECT_FALSE(in(m, inbox));
}

TEST_F(Engine, SoundsAttentionAndNotificationsAreBoundedPerRun) {
  const CustomSoundPtr ping = CustomSoundModel::initWithSystemSound(QStringLiteral("Ping"));
  // fromRule can pass a target folder but no sound, so this action is built separately. Both rules
  // get the same sound object, which is what makes one playback enough.
  auto withSound = [&](const RulePtr& r) {
    ActionPtr a = action(r, 30);
    a->setOptionFirstValue(ping);
    r->actionControllerx()->AddAction(a);
  };
  const RulePtr many = fromRule(QStringLiteral("Many"), QStringLiteral("@list.test"), {{31, nullptr}, {32, nullptr}});
  withSound(many);
  const RulePtr few = fromRule(QStringLiteral("Few"), QStringLiteral("vip@"), {{31, nullptr}, {32, nullptr}});
  withSound(few);
  QList<LightModelPtr> batch;
  // The first rule matches 300 messages and the second one 3, and no message matches both.
  for (int i = 0; i < 300; ++i) batch << fromSender(inbox, QStringLiteral("m%1@list.test").arg(i));
  for (int i = 0; i < 3; ++i) batch << fromSender(inbox, QStringLiteral("vip@boss%1.test").arg(i));
  // Sounds, attention and notifications leave the messages in place, so the answer is empty
  // although both rules ran.
  EXPECT_TRUE(engine->InOutboundRules(batch, true, inbox).isEmpty());
  EXPECT_EQ(sounds.size(), 1) << "one playback per sound and run";
  // Both rules ask for attention, yet the request goes out once for the run.
  EXPECT_EQ(attention, 1);
  ASSERT_EQ(summaries.size(), 1);
  // More than three matches are announced as one summary with the rule's name and the count, in
  // place of 300 single notices.
  EXPECT_EQ(summaries.first(), (std::pair<QString, qsizetype>{QStringLiteral("Many"), 300}));
  EXPECT_EQ(notified.size(), 3) << "three or fewer are each announced";
}

TEST_F(Engine, AddSenderToTheRuleAddsEachSenderOnce) {
  const RulePtr rule = fromRule(QStringLiteral("Friends"), QStringLiteral("old@friend.test"), {});
  // Three different messages from one sender: the rule may gain one condition from them, not
  // three.
  const QList<LightModelPtr> three = {fromSender(inbox, QStringLiteral("new@friend.test")), fromSender(inbox, QStringLiteral("new@friend.test")),
                                      fromSender(inbox, QStringLiteral("new@friend.test"))};
  EXPECT_TRUE(RulesEngine::AppendFromRule(rule, three));
  // The condition the rule began with, plus one for the new sender.
  EXPECT_EQ(rule->conditionControllerx()->GetData().size(), 2);
  // The sender is already covered by a condition, so nothing is added and the answer is false.
  EXPECT_FALSE(RulesEngine::AppendFromRule(rule, {fromSender(inbox, QStringLiteral("old@friend.test"))}));
}

// A "Run Script" action hands the rule's matches to the script port once per rule and run; an
// action that names no script hands nothing.
TEST_F(Engine, ARunScriptActionHandsTheMatchesToTheScriptPort) {
  const RulePtr rule = fromRule(QStringLiteral("Scripted"), QStringLiteral("@list.test"), {});
  ActionPtr a = action(rule, 50);
  // The script's path is the action's first value; the second rule below leaves it empty.
  a->setOptionFirstValue(std::make_shared<AppleScriptModel>(QStringLiteral("/scripts/file-it.sh")));
  rule->actionControllerx()->AddAction(a);
  const RulePtr unnamed = fromRule(QStringLiteral("Unnamed"), QStringLiteral("@list.test"), {});
  unnamed->actionControllerx()->AddAction(action(unnamed, 50));
  QList<LightModelPtr> batch;
  for (int i = 0; i < 3; ++i) batch << fromSender(inbox, QStringLiteral("m%1@list.test").arg(i));
  // This sender does not match and must not be counted among the messages handed over.
  batch << fromSender(inbox, QStringLiteral("other@elsewhere.test"));
  (void)engine->InOutboundRules(batch, true, inbox);
  // Both rules match the same three messages, so a single call shows that the action without a
  // script was passed over.
  ASSERT_EQ(scriptRuns.size(), 1);
  EXPECT_EQ(scriptRuns.first().path, QStringLiteral("/scripts/file-it.sh"));
  EXPECT_EQ(scriptRuns.first().rule, QStringLiteral("Scripted"));
  EXPECT_EQ(scriptRuns.first().messages, 3);
}

// A "Plug-ins" action hands the matches to the plug-in named by the rule while it is enabled; a
// disabled one is not called and the action is not carried out.
TEST_F(Engine, APluginActionRunsAnEnabledPluginAndADisabledOneIsNotCalled) {
  const RulePtr rule = fromRule(QStringLiteral("Filed"), QStringLiteral("@list.test"), {});
  ActionPtr a = action(rule, 400);
  a->setOptionFirstValue(std::make_shared<SLPluginCapsule>(QStringLiteral("org.example.skylark.sample")));
  rule->actionControllerx()->AddAction(a);
  QList<LightModelPtr> batch;
  for (int i = 0; i < 2; ++i) batch << fromSender(inbox, QStringLiteral("m%1@list.test").arg(i));
  (void)engine->InOutboundRules(batch, true, inbox);
  // The hook returned false before noting anything, so the refusal shows up as an empty list.
  EXPECT_TRUE(pluginRuns.isEmpty()) << "disabled: no call";

  // The set is looked up at each call, so enabling the plug-in takes effect in the next run
  // without touching the rule.
  enabledPlugins.insert(QStringLiteral("org.example.skylark.sample"));
  QList<LightModelPtr> next;
  for (int i = 2; i < 4; ++i) next << fromSender(inbox, QStringLiteral("m%1@list.test").arg(i));
  (void)engine->InOutboundRules(next, true, inbox);
  ASSERT_EQ(pluginRuns.size(), 1);
  EXPECT_EQ(pluginRuns.first().path, QStringLiteral("org.example.skylark.sample"));
  EXPECT_EQ(pluginRuns.first().rule, QStringLiteral("Filed"));
  // Only the two messages of the second batch are handed over; the first batch is not made up for
  // once the plug-in is enabled.
  EXPECT_EQ(pluginRuns.first().messages, 2);
}

TEST(RuleExport, NamesAreCutAt200BytesOnACharacterBoundaryAndNeverHidden) {
  // Each repeat adds 6 bytes in UTF-8, 2 for the letter and 4 for the emoji, so the subject ends
  // at 300 bytes, well over the limit.
  QString subject;
  while (subject.toUtf8().size() < 300) subject += QStringLiteral("é😀");
  const QString name = RulesEngine::exportFileName(subject);
  EXPECT_TRUE(name.endsWith(QStringLiteral(".eml")));
  // 33 repeats fill 198 of the 200 bytes, and one more letter of 2 bytes brings the name to
  // exactly 200; the extension adds 4.
  EXPECT_LE(name.toUtf8().size(), 204);
  // A character takes at most 4 bytes, so cutting before one that does not fit loses no more than
  // 3. A shorter name would mean that too much was cut.
  EXPECT_GT(name.toUtf8().size(), 196);
  // A character cut in half would come back from the decoding as U+FFFD, and the two texts would
  // differ.
  EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "whole characters only";
  EXPECT_FALSE(name.contains(QChar(0xFFFD)));
  // The leading dot, the slash and the tab each become an underscore, so the name is not hidden
  // and cannot point into another folder.
  EXPECT_EQ(RulesEngine::exportFileName(QStringLiteral(".hidden/path\tname")), QStringLiteral("_hidden_path_name.eml"));
}
