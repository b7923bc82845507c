// The rules over mail the user sent, and into another account, with real accounts: a copy in an
// IMAP account's Sent folder (the loopback Dovecot) and a POP account's own Sent copy meet the
// outgoing rules once, when their message was sent from here; a copy an outgoing rule moves on
// leaves the Sent folder's list; an incoming rule's move into a local account carries the message
// there and takes it out of the IMAP Inbox once the local store holds it.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QDateTime>
#include <QTemporaryDir>

#include "ImapLiveAccount.h"
#include "LocalAccountHarness.h"
#include "OpsServerSupport.h"
#include "RulesTestSupport.h"
#include "backends/pop_local/PopTestSupport.h"
#include "ops/Operations.h"
#include "ops/Transfers.h"
#include "send/PopSentCopies.h"
#include "store/DbQuill.h"
#include "store/SentAwaitingRules.h"
#include "store/StoreNeighbours.h"
#include "store/StoreSchema.h"
#include "support/WaitFor.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kImapUser = 188;   // the IMAP account whose Sent copies meet the rules
constexpr int kPopUser = 189;    // its provider only: nothing here reaches its server
constexpr int kCarryUser = 190;  // the IMAP account whose rule files into a local account
constexpr qint64 kClauseTo = 2, kClauseSubject = 4;
constexpr qint64 kActMove = 1, kActLabel = 6;
const QString kInbox = QStringLiteral("INBOX");
const QString kSent = QStringLiteral("Sent");
const QString kProjects = QStringLiteral("Projects");
const QString kFiled = QStringLiteral("Filed");

QByteArray mail(const QString& to, const QString& subject, const QString& id) {
  return "From: Me <me@example.org>\r\nTo: " + to.toUtf8() + "\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " +
         subject.toUtf8() + "\r\nMessage-ID: <" + id.toUtf8() + ">\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

QStringList subjects(const FolderPtr& folder) {
  QStringList out;
  for (const LightModelPtr& m : folder->Messages()) out << m->subjectString();
  out.sort();
  return out;
}

// The rules' folder references resolved against the test's accounts.
class ProgramFolders final : public FolderServices {
 public:
  explicit ProgramFolders(const QList<AccountModelPtr>& accounts) : accounts_(accounts) {}
  FolderPtr FolderForRowIdAccId(qint64 rowid, qint64 accId) override {
    for (const AccountModelPtr& a : accounts_)
      if (a->rowid() == accId) return a->isFolderPresentId(rowid);
    return nullptr;
  }

 private:
  const QList<AccountModelPtr>& accounts_;
};

// One program's Local.db, history and rules engine; records and folders resolve to the test's
// accounts.
struct Program {
  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<UndoStack> undo;
  std::shared_ptr<Operations> history;
  std::shared_ptr<SentAwaitingRules> awaiting;
  std::shared_ptr<RulesEngine> engine;
  QList<RulePtr> rules;
  QList<AccountModelPtr> accounts;

  Program() {
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    undo = UndoStack::create(clock);
    history = Operations::create(local, undo, nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(installKeyForTesting(), history);
    OpModel::setAccountResolver([this](qint64 id) {
      for (const AccountModelPtr& a : accounts)
        if (a->rowid() == id) return a;
      return AccountModelPtr();
    });
    FolderServices::setShared(installKeyForTesting(), std::make_shared<ProgramFolders>(accounts));
    awaiting = std::make_shared<SentAwaitingRules>(local);
    RulesEngine::Ports p;
    p.rules = [this] { return rules; };
    p.history = history;
    p.clock = clock;
    engine = RulesEngine::create(std::move(p));
  }
  ~Program() {
    history->transfers()->waitIdle();
    engine->flush();
    FolderServices::setShared(installKeyForTesting(), nullptr);
    OpModel::setAccountResolver({});
    history->store().flush();
  }
  // As the outbox does when copies in Sent are stored: those sent from here meet the outgoing rules.
  QList<LightModelPtr> copiesStored(const QList<LightModelPtr>& copies, const FolderPtr& sent, qint64 accId) {
    const QList<LightModelPtr> mine = awaiting->takeCopies(accId, copies);
    return mine.isEmpty() ? QList<LightModelPtr>{} : engine->InOutboundRules(mine, false, sent);
  }
  bool noteSent(qint64 accId, const QString& id) { return awaiting->note(accId, id, QDateTime::currentSecsSinceEpoch()); }
};

// The intake's outbox: only the Sent copies' hand-over is of interest here.
class SentCopiesOutbox final : public StoreOutbox {
 public:
  explicit SentCopiesOutbox(Program& program) : program_(program) {}
  LightModelPtr MessagesForMessageId(const QString&, qint64) override { return nullptr; }
  void UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64) override {}
  void UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64) override {}
  bool UpdateLocalSending(const QList<LightModelPtr>&, qint64) override { return true; }
  QList<LightModelPtr> SentCopiesStored(const QList<LightModelPtr>& records, const FolderPtr& folder, qint64 accId) override {
    return program_.copiesStored(records, folder, accId);
  }

 private:
  Program& program_;
};

// An IMAP account of the program, its intake handing Sent copies to the outbox given.
struct ImapAccount {
  accountstest::AccountEnv env;
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::shared_ptr<RulesSync> sync = std::make_shared<RulesSync>();
  std::shared_ptr<ImapAccountObject> account;
  std::shared_ptr<FakeClock> clock;

  bool open(Program& program, int user, qint64 rowid, std::shared_ptr<StoreOutbox> outbox = {}) {
    clock = program.clock;
    env.install([&](AccountServices& s) {
      s.clock = program.clock;
      s.outbox = outbox;
    });
    neighbours->history = program.history;
    sync->engine = program.engine;
    account = LiveAccount::open(user, ImapAccountObject::Neighbours{sync, neighbours}, 0, false, rowid);
    if (!account || !waitMovingClock(*clock, [&] { return account->backend()->sync().AllFetched(); })) return false;
    program.accounts << account;
    return true;
  }
  ~ImapAccount() {
    if (!account) return;
    account->StopUpdate();
    account->StopConnections();
    EXPECT_TRUE(account->CloseDb().ok());
  }
  bool check(const FolderPtr& folder) {
    std::atomic<bool> done{false};
    (void)account->backend()->CheckFolder(folder, kCheckNormal, 0, false, [&done](const Error&) { done = true; });
    return waitMovingClock(*clock, [&] { return done.load(); });
  }
};

}  // namespace

// Two copies arrive in the IMAP Sent folder for messages sent from here, and one that was not:
// the rule labelling mail to the client copies its copy into Projects, the rule filing "minutes"
// moves its copy on to Filed (the Sent folder's list no longer holds it), and the third copy meets
// no rules. A later check meets none again.
TEST(RulesSent, TheImapSentCopiesOfMessagesSentFromHereMeetTheOutgoingRulesOnce) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(kImapUser);
  ASSERT_TRUE(admin->createFolder(kProjects).ok());
  ASSERT_TRUE(admin->createFolder(kFiled).ok());
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(kSent, mail(QStringLiteral("old@example.org"), QStringLiteral("old"), QStringLiteral("old@here")), 0, &uid).ok());
  Program program;
  auto outbox = std::make_shared<SentCopiesOutbox>(program);
  ImapAccount imap;
  ASSERT_TRUE(imap.open(program, kImapUser, 1, outbox));
  const FolderPtr sent = imap.account->GetStandardFolder(kFolderSentMail);
  const FolderPtr projects = imap.account->isFolderPresentName(kProjects), filed = imap.account->isFolderPresentName(kFiled);
  ASSERT_TRUE(sent && projects && filed);
  ASSERT_EQ(sent->name(), kSent);
  program.rules << folderRule(1, QStringLiteral("Client work"), kClauseTo, QStringLiteral("client@"), kActLabel, *imap.account,
                              projects, RulesModel::kOutgoing)
                << folderRule(2, QStringLiteral("Minutes"), kClauseSubject, QStringLiteral("minutes"), kActMove, *imap.account,
                              filed, RulesModel::kOutgoing);

  ASSERT_TRUE(program.noteSent(1, QStringLiteral("<offer@here>")));
  ASSERT_TRUE(program.noteSent(1, QStringLiteral("minutes@here")));
  const struct {
    const char* to;
    const char* subject;
    const char* id;
  } copies[] = {{"Client <client@example.org>", "the offer", "offer@here"},
                {"Team <team@example.org>", "minutes of Monday", "minutes@here"},
                {"Client <client@example.org>", "sent elsewhere", "elsewhere@there"}};
  for (const auto& c : copies)
    ASSERT_TRUE(admin->appendMessage(kSent, mail(QString::fromLatin1(c.to), QString::fromLatin1(c.subject), QString::fromLatin1(c.id)), 0, &uid).ok());
  ASSERT_TRUE(imap.check(sent));

  EXPECT_TRUE(waitFor([&] { return serverSubjects(*admin, kProjects) == QStringList{QStringLiteral("the offer")}; }))
      << serverSubjects(*admin, kProjects).join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(waitFor([&] { return serverSubjects(*admin, kFiled) == QStringList{QStringLiteral("minutes of Monday")}; }))
      << serverSubjects(*admin, kFiled).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(serverSubjects(*admin, kSent), (QStringList{QStringLiteral("old"), QStringLiteral("sent elsewhere"), QStringLiteral("the offer")}))
      << "a label copies; the move took its copy out of Sent";
  EXPECT_EQ(subjects(sent), (QStringList{QStringLiteral("old"), QStringLiteral("sent elsewhere"), QStringLiteral("the offer")}))
      << "the copy moved on does not join the Sent folder's list";
  EXPECT_EQ(program.awaiting->count(), 0) << "each sent message met the rules once";
  EXPECT_FALSE(program.undo->canUndo()) << "the user did not make these changes";
  EXPECT_EQ(program.engine->recentRuns().size(), 2);

  // The same copies seen by a later check meet no rule again.
  ASSERT_TRUE(imap.check(sent));
  ASSERT_TRUE(program.engine->recentRuns().size() == 2);
  EXPECT_EQ(serverSubjects(*admin, kProjects), QStringList{QStringLiteral("the offer")});
}

// The POP account's own Sent copy, once its store confirmed it, meets the outgoing rules: the
// label copies it into the account's Projects folder. A second try of the same copy (its answer
// lost) labels nothing twice.
TEST(RulesSent, APopAccountsSentCopyMeetsTheOutgoingRulesOnceStored) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr qint64 kPopRow = 3;
  poptest::PopFixture pop;
  ASSERT_TRUE(pop.open(accountstest::serverAccount(kPopUser, true)->provider()));
  pop.account->setRowid(kPopRow);
  Program program;
  program.accounts << pop.account;
  const FolderPtr projects = pop.account->CreateFolder(kProjects, nullptr);
  const FolderPtr sent = pop.account->GetStandardFolder(kFolderSentMail);
  ASSERT_TRUE(projects && sent);
  program.rules << folderRule(1, QStringLiteral("Client work"), kClauseTo, QStringLiteral("client@"), kActLabel, *pop.account,
                              projects, RulesModel::kOutgoing);

  OutboxRow row;
  row.accRowId = kPopRow;
  row.signId = QStringLiteral("sign-1");
  row.messageId = QStringLiteral("pop-offer@here");
  const QByteArray spool = mail(QStringLiteral("Client <client@example.org>"), QStringLiteral("the offer"), row.messageId);
  ASSERT_TRUE(program.noteSent(kPopRow, row.messageId));
  PopSentCopies copies([&](qint64 id) -> AccountModelPtr { return id == kPopRow ? pop.account : nullptr; },
                       [&](const OutboxRow&) { return std::optional<QByteArray>(spool); }, std::make_shared<NoOutboxCopies>(),
                       [&](const OutboxRow& r, const LightModelPtr& copy, const FolderPtr& in) {
                         (void)program.copiesStored({copy}, in, r.accRowId);
                       });
  const Result stored = copies.copyToSent(row, nullptr);
  ASSERT_FALSE(stored.hasError()) << stored.err->description.toStdString();
  ASSERT_TRUE(waitFor([&] { return projects->Messages().size() == 1; })) << projects->Messages().size();
  EXPECT_EQ(subjects(projects), QStringList{QStringLiteral("the offer")});
  EXPECT_EQ(subjects(sent), QStringList{QStringLiteral("the offer")}) << "a label leaves the copy in Sent";
  EXPECT_EQ(copies.copyToSent(row, nullptr).ret, 1);
  EXPECT_EQ(projects->Messages().size(), 1) << "labelled once";
  EXPECT_EQ(program.awaiting->count(), 0);
}

// New mail of an IMAP Inbox that a rule files into a local account's folder: the message is
// carried there as its raw bytes and leaves the Inbox (to the IMAP account's Trash) only once the
// local store holds it; the run is listed among the recent ones.
TEST(RulesSent, AnIncomingRulesMoveIntoALocalAccountCarriesTheMessageThere) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(kCarryUser);
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(kInbox, mail(QStringLiteral("me@example.org"), QStringLiteral("old"), QStringLiteral("old@there")), 0, &uid).ok());
  poptest::ScopedRecordBuilder builder;
  Program program;
  ImapAccount imap;
  ASSERT_TRUE(imap.open(program, kCarryUser, 1));
  LocalAccountHarness archive(QStringLiteral("archive"), 2);
  ASSERT_TRUE(archive.open());
  program.accounts << archive.account;
  const FolderPtr kept = archive.account->CreateFolder(QStringLiteral("Kept"), nullptr);
  const FolderPtr inbox = imap.account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(kept && inbox);
  program.rules << folderRule(1, QStringLiteral("Keep receipts"), kClauseSubject, QStringLiteral("receipt"), kActMove, *archive.account, kept);

  ASSERT_TRUE(admin->appendMessage(kInbox, mail(QStringLiteral("me@example.org"), QStringLiteral("receipt 1"), QStringLiteral("receipt1@there")), 0, &uid).ok());
  ASSERT_TRUE(admin->appendMessage(kInbox, mail(QStringLiteral("me@example.org"), QStringLiteral("hello"), QStringLiteral("hello@there")), 0, &uid).ok());
  ASSERT_TRUE(imap.check(inbox));
  ASSERT_TRUE(waitMovingClock(*program.clock, [&] { return kept->Messages().size() == 1; })) << kept->Messages().size();
  EXPECT_EQ(subjects(kept), QStringList{QStringLiteral("receipt 1")});
  EXPECT_TRUE(waitMovingClock(*program.clock, [&] { return serverSubjects(*admin, kInbox) == QStringList({QStringLiteral("hello"), QStringLiteral("old")}); }))
      << serverSubjects(*admin, kInbox).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(serverSubjects(*admin, QStringLiteral("Trash")), QStringList{QStringLiteral("receipt 1")}) << "the source goes to its own Trash";
  ASSERT_EQ(program.engine->recentRuns().size(), 1);
  EXPECT_EQ(program.engine->recentRuns().first().messages, 1);
  const OpModelPtr carried = program.engine->recentRuns().first().operations.value(0);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->opType(), kOpTypeTransfer);
  EXPECT_EQ(carried->ruleIdx(), 1);
  EXPECT_FALSE(program.undo->canUndo());
}
