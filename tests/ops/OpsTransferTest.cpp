// Moves and copies from one account to another between two real IMAP accounts on the loopback
// Dovecot (the target through the fault proxy): the raw bytes arrive as they were, a source
// message goes to its Trash only once its copy is stored, a refused or unanswered APPEND fails
// the record without removing anything, and the redo of the same record stores the rest, each
// message exactly once in the target.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "accounts/AccountModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/RuleTransfer.h"
#include "ops/Transfers.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");
const QString kTrash = QStringLiteral("Trash");
const QString kKept = QStringLiteral("Kept");

// The history, and a rule's hand-over to another account as the program makes it.
class RuleNeighbours : public HistoryNeighbours {
 public:
  std::shared_ptr<RuleTransfer> rules;
  bool TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel& prepared,
                            const std::function<void()>& meanwhile) override {
    return rules->TransfersRuleToOther(data, op, prepared, meanwhile);
  }
};

// Two accounts of one program: the source on the main Dovecot (or, asked, through the same fault
// proxy), the target through the fault proxy, one history on a temporary Local.db.
struct TwoAccounts {
  accountstest::AccountEnv env;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingNeighbours> sync = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<RuleNeighbours> neighbours = std::make_shared<RuleNeighbours>();
  std::unique_ptr<MCOIMAPSession> sourceAdmin, targetAdmin;
  FaultProxy proxy;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<Operations> history;
  std::shared_ptr<ImapAccountObject> source, target;
  FolderPtr inbox, kept;
  int sourceUser = 0, targetUser = 0;

  std::shared_ptr<ImapAccountObject> open(int user, int port, qint64 rowid) {
    return LiveAccount::open(user, ImapAccountObject::Neighbours{sync, neighbours}, port, false, rowid);
  }

  bool start(int sourceUser, int targetUser, const QStringList& messages, const QStringList& rules = {},
             bool sourceThroughProxy = false, const QStringList& proxyArguments = {}) {
    env.install([this](AccountServices& s) { s.clock = clock; });
    this->sourceUser = sourceUser;
    this->targetUser = targetUser;
    sourceAdmin = freshMailbox(sourceUser);
    targetAdmin = freshMailbox(targetUser);
    if (!sourceAdmin->createFolder(kTrash).ok() || !targetAdmin->createFolder(kKept).ok()) return false;
    for (const QString& m : messages) {
      uint32_t uid = 0;
      if (!sourceAdmin->appendMessage(kInbox, m.toUtf8(), 0, &uid).ok()) return false;
    }
    // Dovecot makes its special folders (Sent, Drafts, Junk, Archive) again at a new session's
    // first look once a fresh mailbox lost them; left to the accounts' first connections, two of
    // them race that making and one is told that Sent is not there. A session of the test's own
    // has them made before the accounts connect.
    for (const int user : {sourceUser, targetUser}) {
      std::vector<MCOIMAPFolder> folders;
      if (!imapSession(user)->fetchAllFolders(QString(), &folders).ok()) return false;
    }
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, UndoStack::create(clock), nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    neighbours->history = history;
    neighbours->rules = std::make_shared<RuleTransfer>(history);
    if (!proxy.start(rules, proxyArguments)) return false;
    source = open(sourceUser, sourceThroughProxy ? proxy.port : 0, 1);
    target = open(targetUser, proxy.port, 2);
    if (!source || !target) return false;
    OpModel::setAccountResolver([this](qint64 id) {
      return id == target->rowid() ? AccountModelPtr(target) : AccountModelPtr(source);
    });
    if (!waitFor([&] { return source->backend()->sync().AllFetched() && target->backend()->sync().AllFetched(); })) return false;
    inbox = source->isFolderPresentName(kInbox);
    kept = target->isFolderPresentName(kKept);
    return inbox && kept && inbox->Countx() == quint64(messages.size());
  }
  ~TwoAccounts() {
    if (history) history->transfers()->waitIdle();
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
    for (const auto& a : {source, target}) {
      if (!a) continue;
      a->StopUpdate();
      a->StopConnections();
      EXPECT_TRUE(a->CloseDb().ok());
    }
  }
  // Every transfer started ended (the pool's pauses pass on the fake clock).
  bool settled() const { return waitFor([&] { return history->transfers()->idle(); }); }
  bool waitFor(const std::function<bool()>& done, int seconds = 90) const { return waitMovingClock(*clock, done, seconds); }
  QList<LightModelPtr> inboxMessages() const {
    QList<LightModelPtr> out;
    for (qint64 uid : sortedUids(inbox)) out << inbox->MessageForUid(uid);
    return out;
  }
  // The records of one kind, oldest first.
  QList<OpModelPtr> records(qint64 type) const {
    QList<OpModelPtr> out;
    for (const OpModelPtr& op : history->data())
      if (op->opType() == type) out.prepend(op);
    return out;
  }
  // A rule run's records moving these inbox messages to Kept: the transfer, then the removal.
  QList<ActionPrepareModel> ruleMoves(const QList<qint64>& uids) const {
    QList<ActionPrepareModel> records;
    for (const qint64 uid : uids) {
      ActionPrepareModel prepared;
      prepared.message = inbox->MessageForUid(uid);
      prepared.transferOps << operationFor(kOpTypeTransfer, inbox, {uid}, kept);
      prepared.deleteOps << operationFor(kOpTypeRemove, inbox, {uid});
      inbox->AddMovingMessage(prepared.message);
      records << prepared;
    }
    return records;
  }
  bool trashMovesSettle() {
    return waitFor([&] {
      for (const OpModelPtr& op : records(kOpTypeMove))
        if (!LiveAccount::settled(op)) return false;
      return true;
    });
  }
};

QStringList plainMessages(const QString& prefix, int count) {
  QStringList out;
  for (int i = 1; i <= count; ++i) out << QString::fromUtf8(imapTestMessage(QStringLiteral("%1 %2").arg(prefix).arg(i)));
  return out;
}

}  // namespace

TEST(OpsTransfer, AMoveToAnotherAccountStoresEachMessageOnceAndOnlyThenTrashesItsSource) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* what;
    QString rule;  // on the target's link
    bool failsFirst;
  } cases[] = {
      {"a clean link", {}, false},
      {"the third APPEND refused", QStringLiteral("APPEND:3:NO"), true},
      {"the third APPEND stored but its answer lost", QStringLiteral("APPEND:3:DROP_REPLY"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoAccounts t;
    ASSERT_TRUE(t.start(18, 231, plainMessages(QStringLiteral("move"), 5), c.rule.isEmpty() ? QStringList{} : QStringList{c.rule}));
    t.history->transfers()->TransferMessages(t.inboxMessages(), t.kept, true);
    ASSERT_TRUE(t.settled());
    const QList<OpModelPtr> transfers = t.records(kOpTypeTransfer);
    ASSERT_EQ(transfers.size(), 1) << "one record for the source account";
    const OpModelPtr op = transfers.first();
    EXPECT_EQ(op->folderTo()->rowid(), t.kept->rowid());
    if (c.failsFirst) {
      EXPECT_EQ(op->status(), kOpStatusFailed);
      EXPECT_EQ(op->partialCount(), 2) << "counted only what the target confirmed";
      EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kInbox), numbered(QStringLiteral("move"), 5)) << "nothing left the source";
      EXPECT_TRUE(t.records(kOpTypeMove).isEmpty());
      // The redo of the same record: what was stored is skipped, the message whose answer was
      // lost is found by its Message-ID.
      t.history->RedoOperations(t.source);
      ASSERT_TRUE(t.waitFor([&] { return op->status() == kOpStatusCompleted || op->status() == kOpStatusFailed; }));
      ASSERT_TRUE(t.settled());
    }
    EXPECT_EQ(op->status(), kOpStatusCompleted);
    EXPECT_EQ(t.records(kOpTypeTransfer).size(), 1) << "a redo makes no new record";
    EXPECT_EQ(serverSubjects(*imapSession(t.targetUser), kKept), numbered(QStringLiteral("move"), 5)) << "each message once";
    // The sources go to their own Trash from the folder they were read from, as a move of their own.
    ASSERT_EQ(t.records(kOpTypeMove).size(), 1);
    ASSERT_TRUE(t.trashMovesSettle());
    EXPECT_EQ(t.records(kOpTypeMove).first()->status(), kOpStatusCompleted);
    EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kInbox), QStringList{});
    EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kTrash), numbered(QStringLiteral("move"), 5));
  }
  {
    SCOPED_TRACE("a copy inside one account restored after a kill");
    // Three of five copies reached the server in a chunk whose record was never written; the
    // restored record (scheduled) looks in the target first and copies only the other two.
    TwoAccounts t;
    ASSERT_TRUE(t.start(18, 231, plainMessages(QStringLiteral("copy"), 5)));
    const FolderPtr trash = t.source->isFolderPresentName(kTrash);
    ASSERT_TRUE(trash);
    const QList<qint64> uids = sortedUids(t.inbox);
    MCOIndexSet first;
    for (int i = 0; i < 3; ++i) first.addIndex(uint64_t(uids[i]));
    ASSERT_TRUE(t.sourceAdmin->copyMessages(kInbox, first, kTrash, nullptr).ok());
    const OpModelPtr copy = operationFor(kOpTypeCopy, t.inbox, uids, trash);
    copy->setStatus(kOpStatusScheduled);
    t.source->CopyMessagesToFolderOpSingle(copy);
    ASSERT_TRUE(t.waitFor([&] { return LiveAccount::settled(copy) && copy->status() != kOpStatusScheduled; }));
    EXPECT_EQ(copy->status(), kOpStatusCompleted);
    EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kTrash), numbered(QStringLiteral("copy"), 5)) << "each copy once";
  }
}

TEST(OpsTransfer, ACloneSendsTheRawBytesAsTheyAreAFailedReadRemovesNothingAndARuleMoveRemovesOnlyAfterTheStore) {
  SKYLARK_REQUIRE_SERVERS();
  // Eight-bit text, a NUL-free binary-looking body and odd folding: what a re-encoding would change.
  QByteArray eightBit = imapTestMessage(QStringLiteral("raw 1"), "X-Odd:  folded\r\n\tvalue\r\n",
                                        "Gr\xc3\xbc\xc3\x9f" "e \xff\xfe\x80 latin \xe9t\xe9\r\n.\r\nend\r\n");
  eightBit.replace("charset=utf-8", "charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit");
  {
    TwoAccounts t;
    ASSERT_TRUE(t.start(34, 35, {QString::fromLatin1(eightBit), QString::fromUtf8(imapTestMessage(QStringLiteral("raw 2")))}));
    // Appended through the session as Latin-1 text: read the source's bytes back to compare.
    QByteArray sourceBytes;
    ASSERT_TRUE(t.sourceAdmin->fetchMessageByUID(kInbox, uint32_t(sortedUids(t.inbox).first()), &sourceBytes).ok());
    t.history->transfers()->TransferMessages(t.inboxMessages(), t.kept, false);
    ASSERT_TRUE(t.settled());
    const QList<OpModelPtr> clones = t.records(kOpTypeClone);
    ASSERT_EQ(clones.size(), 1);
    EXPECT_EQ(clones.first()->status(), kOpStatusCompleted);
    EXPECT_EQ(clones.first()->partialCount(), 2);
    EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kInbox), numbered(QStringLiteral("raw"), 2)) << "a clone leaves the sources";
    EXPECT_TRUE(t.records(kOpTypeMove).isEmpty());
    MCOIndexSet found;
    ASSERT_TRUE(t.targetAdmin->searchMessageID(kKept, QString::fromUtf8(QByteArray("raw 1").toHex()) + QStringLiteral("@example.org"), &found).ok());
    ASSERT_EQ(found.count(), 1u);
    QByteArray targetBytes;
    ASSERT_TRUE(t.targetAdmin->fetchMessageByUID(kKept, uint32_t(found.firstIndex()), &targetBytes).ok());
    EXPECT_EQ(targetBytes, sourceBytes) << "the bytes arrive as they were";
  }
  {
    // The second of three messages went from the server after the account listed it: the move
    // fails, and no source message leaves, whatever was stored before.
    TwoAccounts t;
    ASSERT_TRUE(t.start(34, 35, plainMessages(QStringLiteral("gone"), 3)));
    const QList<LightModelPtr> messages = t.inboxMessages();
    ASSERT_TRUE(t.sourceAdmin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uint64_t(sortedUids(t.inbox)[1])),
                                          MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(t.sourceAdmin->expunge(kInbox).ok());
    t.history->transfers()->TransferMessages(messages, t.kept, true);
    ASSERT_TRUE(t.settled());
    const QList<OpModelPtr> transfers = t.records(kOpTypeTransfer);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers.first()->status(), kOpStatusFailed);
    EXPECT_TRUE(t.records(kOpTypeMove).isEmpty()) << "nothing taken to Trash";
    EXPECT_EQ(serverSubjects(*imapSession(t.sourceUser), kInbox), (QStringList{QStringLiteral("gone 1"), QStringLiteral("gone 3")}));
    EXPECT_LE(serverSubjects(*imapSession(t.targetUser), kKept).size(), 1);
  }
  // A rule moving a message to the other account (users 34 and 35 are this test's alone).
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the target refuses" : "the target stores");
    TwoAccounts t;
    ASSERT_TRUE(t.start(34, 35, plainMessages(QStringLiteral("rule"), 2), refused ? QStringList{QStringLiteral("APPEND:1:NO")} : QStringList{}));
    const qint64 uid = sortedUids(t.inbox).first();
    const LightModelPtr message = t.inbox->MessageForUid(uid);
    ActionPrepareModel prepared;
    prepared.message = message;
    prepared.transferOps << operationFor(kOpTypeTransfer, t.inbox, {uid}, t.kept);
    prepared.deleteOps << operationFor(kOpTypeRemove, t.inbox, {uid});
    t.inbox->AddMovingMessage(message);
    ASSERT_TRUE(t.inbox->IsMovingMessage(message->messageId()));
    const ConnectionPtr rules = CTCoreAccountBase::AccountWithAccount(t.source, 999, 30, QStringLiteral("Rules"));
    EXPECT_EQ(t.source->RuleGlobal(prepared, rules), !refused);
    EXPECT_TRUE(prepared.executed);
    EXPECT_TRUE(rules->isDisconnected()) << "the next record connects again";
    EXPECT_FALSE(t.inbox->IsMovingMessage(message->messageId())) << "the moving mark goes, whatever happened";
    const OpModelPtr transfer = prepared.transferOps.first(), removal = prepared.deleteOps.first();
    if (refused) {
      EXPECT_EQ(prepared.result, 0);
      EXPECT_EQ(transfer->status(), kOpStatusFailed);
      EXPECT_EQ(removal->status(), kOpStatusPending) << "no removal after a failed transfer";
      EXPECT_EQ(flagsOnServer(*imapSession(t.sourceUser), kInbox, uint32_t(uid)) & MCOMessageFlagDeleted, 0u);
      EXPECT_TRUE(serverSubjects(*imapSession(t.targetUser), kKept).isEmpty());
      continue;
    }
    EXPECT_EQ(prepared.result, 1);
    EXPECT_EQ(transfer->status(), kOpStatusCompleted);
    EXPECT_EQ(removal->status(), kOpStatusCompleted);
    EXPECT_EQ(serverSubjects(*imapSession(t.targetUser), kKept), QStringList{QStringLiteral("rule 1")});
    MCOIndexSet unseen;
    ASSERT_TRUE(imapSession(t.targetUser)->searchUnseen(kKept, &unseen).ok());
    EXPECT_EQ(unseen.count(), 1u) << "appended without flags: it arrives unread";
    EXPECT_NE(flagsOnServer(*imapSession(t.sourceUser), kInbox, uint32_t(uid)) & MCOMessageFlagDeleted, 0u);
  }
}

// A rule run's records moving messages to the other account on one login each side: the source's
// rule connection stays open from record to record and closes after the last; a record the
// target refuses, or whose APPEND loses the link, fails alone (its source stays), and the next
// record is stored on a new link; a cancelled run stops after the record that saw it (users 107
// and 108 are this test's alone).
TEST(OpsTransfer, ARuleRunsRecordsShareOneLoginAndAFailedRecordLeavesTheNextStored) {
  for (const QString& fault : {QStringLiteral("NO"), QStringLiteral("DROP_BEFORE")}) {
    SCOPED_TRACE(fault.toStdString());
    TwoAccounts t;
    ASSERT_TRUE(t.start(107, 108, plainMessages(QStringLiteral("run"), 4), {QStringLiteral("APPEND:2:") + fault}));
    const QList<qint64> uids = sortedUids(t.inbox);
    QList<ActionPrepareModel> records = t.ruleMoves(uids);
    const ConnectionPtr rules = CTCoreAccountBase::AccountWithAccount(t.source, 999, 30, QStringLiteral("Rules"));
    int seen = 0;
    QList<bool> connectedBetween;
    const qsizetype ran = t.source->RuleGlobalRun(records, rules, [&](const ActionPrepareModel& r) {
      EXPECT_TRUE(r.executed);
      connectedBetween << !rules->isDisconnected();
      return ++seen < 3;  // cancelled while the third ran
    });
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(connectedBetween, (QList<bool>{true, true, true})) << "one login for the run";
    EXPECT_TRUE(rules->isDisconnected()) << "closed after the last record";
    const QList<qint64> results{records[0].result, records[1].result, records[2].result};
    EXPECT_EQ(results, (QList<qint64>{1, 0, 1}));
    EXPECT_EQ(records[1].transferOps.first()->status(), kOpStatusFailed);
    EXPECT_EQ(records[1].deleteOps.first()->status(), kOpStatusPending) << "no removal after a failed transfer";
    EXPECT_FALSE(records[3].executed) << "not run after the cancel";
    EXPECT_EQ(records[3].transferOps.first()->status(), kOpStatusPending);
    EXPECT_EQ(serverSubjects(*imapSession(t.targetUser), kKept), (QStringList{QStringLiteral("run 1"), QStringLiteral("run 3")}));
    for (int i = 0; i < 4; ++i) {
      const uint32_t deleted = flagsOnServer(*imapSession(t.sourceUser), kInbox, uint32_t(uids[i])) & MCOMessageFlagDeleted;
      EXPECT_EQ(deleted != 0, i == 0 || i == 2) << "source " << i + 1 << " removed only once stored";
    }
  }
}

// While one record's message is stored in the target, the next record's message is read from the
// source, so a read refused once costs nothing: message 2's first read (during record 1's APPEND)
// is refused and its record reads again and stores it; both reads of message 3 are refused, and
// its record fails alone. Each APPEND goes as one round trip where the server takes it, and after
// the go-ahead where it does not (the next message is then read after the store, not beside
// it). Users 100 and 101 are this test's alone.
TEST(OpsTransfer, ARuleRunReadsTheNextMessageWhileOneIsStoredAndAFailedReadFailsOnlyItsRecord) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* what;
    QStringList proxyArguments;
    const char* literal;  // how each APPEND's literal is announced
  } cases[] = {
      {"the server takes literals unasked", {}, "+}"},
      {"the server gives a go-ahead first", {QStringLiteral("--strip"), QStringLiteral("LITERAL+")}, "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The UIDs the four messages will get (an emptied INBOX keeps counting).
    MCOIMAPFolderInfo info;
    ASSERT_TRUE(imapSession(100)->folderInfo(kInbox, &info).ok());
    const auto fetchOf = [&](uint32_t i) { return QStringLiteral("UID FETCH %1 BODY.PEEK[]").arg(info.uidNext + i); };
    TwoAccounts t;
    ASSERT_TRUE(t.start(100, 101, plainMessages(QStringLiteral("ahead"), 4),
                        {fetchOf(1) + QStringLiteral(":1:NO"), fetchOf(2) + QStringLiteral(":1:NO"), fetchOf(2) + QStringLiteral(":2:NO")},
                        true, c.proxyArguments));
    const QList<qint64> uids = sortedUids(t.inbox);
    ASSERT_EQ(uids, (QList<qint64>{info.uidNext, info.uidNext + 1, info.uidNext + 2, info.uidNext + 3}));
    QList<ActionPrepareModel> records = t.ruleMoves(uids);
    const ConnectionPtr rules = CTCoreAccountBase::AccountWithAccount(t.source, 999, 30, QStringLiteral("Rules"));
    EXPECT_EQ(t.source->RuleGlobalRun(records, rules), 4);
    const QList<qint64> results{records[0].result, records[1].result, records[2].result, records[3].result};
    EXPECT_EQ(results, (QList<qint64>{1, 1, 0, 1}));
    EXPECT_EQ(records[2].transferOps.first()->status(), kOpStatusFailed);
    EXPECT_EQ(records[2].deleteOps.first()->status(), kOpStatusPending) << "no removal after a failed read";
    for (const ActionPrepareModel& r : records) {
      EXPECT_FALSE(r.lookAhead) << "the look-ahead goes with the run";
      EXPECT_FALSE(t.inbox->IsMovingMessage(r.message->messageId())) << "every moving mark goes, the failed record's too";
    }
    const QStringList stored{QStringLiteral("ahead 1"), QStringLiteral("ahead 2"), QStringLiteral("ahead 4")};
    EXPECT_EQ(serverSubjects(*imapSession(t.targetUser), kKept), stored) << "each stored once";
    for (int i = 0; i < 4; ++i) {
      const uint32_t deleted = flagsOnServer(*imapSession(t.sourceUser), kInbox, uint32_t(uids[i])) & MCOMessageFlagDeleted;
      EXPECT_EQ(deleted != 0, stored.contains(QStringLiteral("ahead %1").arg(i + 1))) << "source " << i + 1 << " removed only once stored";
    }
    const QList<QByteArray> appends = t.proxy.commands("APPEND");
    ASSERT_EQ(appends.size(), stored.size());
    for (const QByteArray& line : appends) EXPECT_TRUE(line.endsWith(c.literal)) << line.toStdString();
    EXPECT_EQ(t.proxy.commands(fetchOf(1).toLatin1()).size(), 2) << "read ahead (refused), then by its record";
    EXPECT_EQ(t.proxy.commands(fetchOf(3).toLatin1()).size(), 1) << "after a failed record nothing was read ahead";
  }
}
