// Copies, moves, removals, marks and complete deletions carried to the loopback Dovecot by a real
// account object and its pool: the chunks on the wire (through the fault proxy), re-runs that
// never repeat a chunk, the result handlers, and the store keeping every message some folder holds.
#include "backends/imap/ImapMessageOperations.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"

#include "ImapLiveAccount.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/SLQueue.h"
#include "model/FolderModel.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MCOIMAPSession.h"

#include <atomic>
#include <future>

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// The UID sets of the logged commands that start with `verb`, by their size.
QList<int> chunkSizes(const FaultProxy& proxy, const QByteArray& verb) {
  QList<int> out;
  for (const QByteArray& line : proxy.commands(verb)) {
    const QList<QByteArray> parts = line.split(' ');  // connection, tag, UID, verb, set, ...
    if (parts.size() < 5) continue;
    int n = 0;
    for (const QByteArray& piece : parts[4].split(',')) {
      const QList<QByteArray> range = piece.split(':');
      n += range.size() == 2 ? range[1].toInt() - range[0].toInt() + 1 : 1;
    }
    out << n;
  }
  return out;
}

// A test user's fresh mailbox with `count` numbered messages in the inbox (and an empty folder
// `other` when given), an account on it through the fault proxy with `rules`, synced.
struct Synced {
  std::unique_ptr<MCOIMAPSession> admin;
  FaultProxy proxy;
  LiveAccount live;
  FolderPtr inbox, other;

  bool start(int user, int count, const QString& prefix, const QString& otherName = {}, const QStringList& rules = {}) {
    admin = freshMailbox(user);
    if (!otherName.isEmpty() && !admin->createFolder(otherName).ok()) return false;
    appendNumbered(*admin, kInbox, count, prefix);
    if (!proxy.start(rules) || !live.start(user, proxy.port) || !live.synced()) return false;
    inbox = live.folder(kInbox);
    other = otherName.isEmpty() ? nullptr : live.folder(otherName);
    return inbox && inbox->Countx() == quint64(count) && (otherName.isEmpty() || other);
  }
};

uint32_t serverCount(MCOIMAPSession& s, const QString& folder) {
  uint32_t count = 0;
  EXPECT_TRUE(s.messageCount(folder, &count).ok());
  return count;
}

TEST(ImapMessageOperations, MarkCodesAndTheirLocalFlags) {
  struct Case {
    qint64 mark, before, after, opposite;
    bool server;
  } cases[] = {
      {1, kFlagSeen, 0, 2, true},           {2, 0, kFlagSeen, 1, true},
      {3, 0, kFlagFlagged, 4, true},        {4, kFlagFlagged, 0, 3, true},
      {5, 0, 0, 6, false},                  {8, 0, 0, 7, false},
      {9, 0, kFlagDeleted, 10, true},       {10, kFlagDeleted, 0, 9, true},
      {11, 0, kFlagAnswered, 12, true},     {12, kFlagAnswered, 0, 11, true},
      {13, 0, kFlagForwarded, 14, true},    {14, kFlagForwarded, 0, 13, true},
  };
  for (const Case& c : cases) {
    qint64 flags = c.before;
    EXPECT_EQ(ImapMessageOperations::applyMarkToFlags(c.mark, &flags), c.before != c.after) << c.mark;
    EXPECT_EQ(flags, c.after) << c.mark;
    EXPECT_EQ(ImapMessageOperations::oppositeMark(c.mark), c.opposite) << c.mark;
    EXPECT_EQ(ImapMessageOperations::isServerMark(c.mark), c.server) << c.mark;
  }
  qint64 flags = kFlagSeen;
  EXPECT_FALSE(ImapMessageOperations::applyMarkToFlags(2, &flags)) << "already read";
  EXPECT_FALSE(ImapMessageOperations::applyMarkToFlags(15, &flags));
}

TEST(ImapMessageOperations, CopyGoesInChunksOfTenAndCompletesAfterTheTargetsCheck) {
  SKYLARK_REQUIRE_SERVERS();
  const QString team = QStringLiteral("Team");
  Synced t;
  ASSERT_TRUE(t.start(60, 23, QStringLiteral("copy"), team));
  auto& [admin, proxy, live, inbox, target] = t;
  live.ops->setShown(target);

  const QList<qint64> uids = sortedUids(inbox);
  const OpModelPtr op = operationFor(kOpTypeCopy, inbox, uids, target);
  for (const LightModelPtr& m : op->messages()) m->CopyToFolder(target);  // the history's placeholders
  live.account->CopyMessagesToFolderOpSingle(op);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(op); }));

  EXPECT_EQ(op->status(), kOpStatusCompleted);
  EXPECT_EQ(op->partialCount(), 23);
  EXPECT_EQ(chunkSizes(proxy, "UID COPY"), (QList<int>{10, 10, 3}));
  EXPECT_EQ(live.ops->seen().added.size(), 23) << "the folder on screen shows the copies at once";
  EXPECT_EQ(serverCount(*admin, team), 23u);
  // The target's check gave every copy its server UID on the record it already had.
  EXPECT_EQ(target->Countx(), 23u);
  for (const LightModelPtr& m : op->messages()) {
    EXPECT_GT(m->UidForFolderId(target->rowid()), 0);
    EXPECT_GT(m->UidForFolderId(inbox->rowid()), 0);
  }
  EXPECT_TRUE(target->FakeUids().isEmpty());
}

TEST(ImapMessageOperations, AMoveRefusedOnItsSecondChunkGoesOnWithoutRepeatingTheFirst) {
  SKYLARK_REQUIRE_SERVERS();
  const QString box = QStringLiteral("Kept");
  Synced t;
  ASSERT_TRUE(t.start(61, 25, QStringLiteral("move"), box, {QStringLiteral("UID MOVE:2:NO")}));
  auto& [admin, proxy, live, inbox, target] = t;

  const OpModelPtr op = operationFor(kOpTypeMove, inbox, sortedUids(inbox), target);
  for (const LightModelPtr& m : op->messages()) {
    inbox->AddMovingMessage(m);
    m->MoveFolderFrom(inbox, target);
  }
  live.account->MoveMessagesToFolderOpSingle(op);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(op); }));

  EXPECT_EQ(op->status(), kOpStatusCompleted);
  EXPECT_EQ(op->partialCount(), 25);
  EXPECT_EQ(chunkSizes(proxy, "UID MOVE"), (QList<int>{10, 10, 10, 5})) << "the refused chunk once more, nothing else";
  EXPECT_EQ(serverCount(*admin, kInbox), 0u);
  EXPECT_EQ(serverCount(*admin, box), 25u);
  EXPECT_EQ(target->Countx(), 25u);
  EXPECT_EQ(inbox->Countx(), 0u);
  for (const LightModelPtr& m : op->messages()) {
    EXPECT_GT(m->UidForFolderId(target->rowid()), 0);
    EXPECT_FALSE(inbox->IsMovingMessage(m->messageId()));
  }
}

TEST(ImapMessageOperations, AMoveCancelledAfterItsFirstChunkPutsTheRestBackAndRevertsAfterTheCheck) {
  SKYLARK_REQUIRE_SERVERS();
  const QString box = QStringLiteral("Later");
  Synced t;
  ASSERT_TRUE(t.start(105, 14, QStringLiteral("cancel"), box));
  auto& [admin, proxy, live, inbox, target] = t;
  const OpModelPtr op = operationFor(kOpTypeMove, inbox, sortedUids(inbox), target);
  for (const LightModelPtr& m : op->messages()) {
    m->SetFolderFlags(inbox->rowid(), kFlagSeen | kFlagAnswered);
    inbox->AddMovingMessage(m);
    m->MoveFolderFrom(inbox, target);
  }
  live.ops->onProgress = [](const OpModelPtr& o) { o->setStatus(kOpStatusCancelled); };
  live.account->MoveMessagesToFolderOpSingle(op);
  ASSERT_TRUE(live.waitFor([&] { return live.ops->seen().reverts == 1; }));

  EXPECT_EQ(chunkSizes(proxy, "UID MOVE"), (QList<int>{10}));
  EXPECT_EQ(op->partialCount(), 10);
  EXPECT_EQ(serverCount(*admin, box), 10u);
  EXPECT_EQ(serverCount(*admin, kInbox), 4u);
  const QList<LightModelPtr> done = op->executedMessages();
  EXPECT_EQ(done.size(), 10);
  for (const LightModelPtr& m : op->messages()) {
    if (done.contains(m)) {
      EXPECT_GT(m->UidForFolderId(target->rowid()), 0) << "the check found it in its new folder";
      continue;
    }
    const UidFlagsPtr back = m->UidFlagsFolderId(inbox->rowid());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flags(), kFlagSeen | kFlagAnswered);
    EXPECT_FALSE(m->UidFlagsFolderId(target->rowid()));
    EXPECT_FALSE(inbox->IsMovingMessage(m->messageId()));
  }
}

TEST(ImapMessageOperations, ARemovalExpungesOnlyItsOwnMessagesAndACancelGivesTheRestBack) {
  SKYLARK_REQUIRE_SERVERS();
  Synced t;
  ASSERT_TRUE(t.start(62, 12, QStringLiteral("remove"), QStringLiteral("Kept")));
  auto& [admin, proxy, live, inbox, other] = t;
  // Every message is kept in another folder too, known to the account: a removal from the Inbox
  // takes no last copy.
  ASSERT_TRUE(admin->copyMessages(kInbox, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)), QStringLiteral("Kept"), nullptr).ok());
  ASSERT_TRUE(live.account->backend()->CheckFolder(other, kCheckFull, 0, true, {}).ok());
  ASSERT_TRUE(live.waitForCount(other, 12));
  // Another client marks a message deleted after our sync: it is that client's to expunge.
  uint32_t theirs = 0;
  ASSERT_TRUE(admin->appendMessage(kInbox, imapTestMessage(QStringLiteral("theirs")), MCOMessageFlagDeleted, &theirs).ok());

  // A removal the user cancelled before its turn: nothing goes out, each record comes back
  // with the flags it had.
  const QList<qint64> uids = sortedUids(inbox);
  const OpModelPtr cancelled = operationFor(kOpTypeRemove, inbox, uids.mid(0, 2));
  const OpFoldersMessagesPtr set = cancelled->opFolderMessages().first();
  for (qint64 uid : set->uids()) {
    const LightModelPtr m = inbox->MessageForUid(uid);
    set->SaveFlagsForUid(uid, kFlagSeen | kFlagFlagged);
    m->RemoveFolder(inbox);
  }
  cancelled->setStatus(kOpStatusCancelled);
  live.account->DeleteMessagesToFolderOpSingle(cancelled);
  ASSERT_TRUE(live.waitFor([&] { return live.ops->seen().reloaded.size() >= 2; }));
  for (const LightModelPtr& m : set->messages()) {
    const UidFlagsPtr e = m->UidFlagsFolderId(inbox->rowid());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->flags(), kFlagSeen | kFlagFlagged);
  }

  const OpModelPtr op = operationFor(kOpTypeRemove, inbox, uids);
  for (const LightModelPtr& m : op->messages()) m->RemoveFolder(inbox);
  live.account->DeleteMessagesToFolderOpSingle(op);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(op) && live.ops->seen().reloaded.size() >= 14; }));
  EXPECT_EQ(op->status(), kOpStatusCompleted);
  EXPECT_EQ(chunkSizes(proxy, "UID STORE"), (QList<int>{10, 2}));
  EXPECT_EQ(proxy.commands("EXPUNGE").size(), 0) << "never the whole folder";
  EXPECT_EQ(proxy.commands("UID EXPUNGE").size(), 1);
  EXPECT_EQ(serverCount(*admin, kInbox), 1u) << "the other client's deleted message stays";
  EXPECT_EQ(inbox->Countx(), 0u);
}

TEST(ImapMessageOperations, MarksGoInChunksAndAResetUidValidityFailsTheMarkAndUndoesItLocally) {
  SKYLARK_REQUIRE_SERVERS();
  Synced t;
  ASSERT_TRUE(t.start(63, 25, QStringLiteral("mark")));
  auto& [admin, proxy, live, inbox, other] = t;

  const OpModelPtr read = operationFor(kOpTypeMark, inbox, sortedUids(inbox), {}, 2);
  for (const LightModelPtr& m : read->messages()) {  // as the history marks them first
    m->SetFolderFlags(inbox->rowid(), kFlagSeen);
    live.account->setUserUnreading(m->rowid());
  }
  live.account->MarkMessagesOp(read);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(read); }));
  EXPECT_EQ(read->status(), kOpStatusCompleted);
  EXPECT_EQ(chunkSizes(proxy, "UID STORE"), (QList<int>{10, 10, 5}));
  for (qint64 uid : read->uids()) EXPECT_TRUE(flagsOnServer(*admin, kInbox, uint32_t(uid)) & MCOMessageFlagSeen) << uid;
  for (const LightModelPtr& m : read->messages()) EXPECT_FALSE(live.account->isUnreadingByUser(m->rowid()));

  // The folder's UIDs now belong to another UIDVALIDITY: a star made before must not reach
  // whatever message holds the old UID now.
  // The newest: the check asks the server for it again as mail it does not hold.
  const qint64 uid = sortedUids(inbox).last();
  const LightModelPtr m = inbox->MessageForUid(uid);
  m->SetFolderFlags(inbox->rowid(), m->UidFlagsFolderId(inbox->rowid())->flags() | kFlagFlagged);
  proxy.process.kill();  // let the check below go to the server directly
  // A value the folder never had, also when the servers' mailboxes outlive a run.
  ASSERT_GT(inbox->uidValidity(), 0);
  ASSERT_TRUE(doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), TestServers::userAt(63),
                       QStringLiteral("--uid-validity"), QString::number(inbox->uidValidity() + 7), kInbox}));
  FaultProxy direct;
  ASSERT_TRUE(direct.start({}));
  live.account->provider()->setRPort(direct.port);
  live.account->connQueue()->RefreshConnections();
  const OpModelPtr star = operationFor(kOpTypeMark, inbox, {uid}, {}, 3);
  live.account->MarkMessagesOp(star);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(star); }));
  EXPECT_EQ(star->status(), kOpStatusFailed);
  EXPECT_TRUE(direct.commands("UID STORE").isEmpty());
  EXPECT_FALSE(m->UidFlagsFolderId(inbox->rowid())->flags() & kFlagFlagged) << "the star is taken back locally";
  EXPECT_TRUE(live.ops->seen().logs.join(QLatin1Char('\n')).contains(QStringLiteral("1 cannot flag INBOX")));
}

TEST(ImapMessageOperations, ACompleteDeletionKeepsARecordAnotherFolderStillHolds) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(64);
  const QString bin = QStringLiteral("Bin");
  ASSERT_TRUE(admin->createFolder(bin).ok());
  uint32_t shared = 0, only = 0, theirs = 0;
  ASSERT_TRUE(admin->appendMessage(kInbox, imapTestMessage(QStringLiteral("both")), 0, &shared).ok());
  ASSERT_TRUE(admin->appendMessage(bin, imapTestMessage(QStringLiteral("both")), 0, &shared).ok());
  ASSERT_TRUE(admin->appendMessage(bin, imapTestMessage(QStringLiteral("only")), 0, &only).ok());
  ASSERT_TRUE(admin->appendMessage(bin, imapTestMessage(QStringLiteral("theirs")), MCOMessageFlagDeleted, &theirs).ok());
  LiveAccount live;
  ASSERT_TRUE(live.start(64));
  const FolderPtr inbox = live.folder(kInbox), trash = live.folder(bin);
  ASSERT_TRUE(inbox && trash);
  ASSERT_TRUE(live.synced());
  ASSERT_EQ(trash->Countx(), 2u);
  const LightModelPtr both = trash->MessageForUid(shared), alone = trash->MessageForUid(only);
  ASSERT_TRUE(both && alone);
  ASSERT_EQ(both, inbox->MessageForUid(inbox->Uids().first())) << "one record in two folders";
  const qint64 aloneRow = alone->rowid();
  const uint32_t inInbox = uint32_t(both->UidForFolderId(inbox->rowid()));

  // The sync's direct store of code 2: one store in each server folder where the record is
  // unread, none where it is read already.
  const ConnectionPtr direct = CTCoreAccountBase::AccountWithAccount(live.account, 998, 30, QStringLiteral("Direct"));
  auto* imap = dynamic_cast<CTCoreAccountImap*>(direct.get());
  ASSERT_TRUE(imap);
  alone->SetFolderFlags(trash->rowid(), kFlagSeen);
  live.account->operations()->MarkMessagesSpecific({both, alone}, 2, *imap);
  EXPECT_TRUE(flagsOnServer(*admin, kInbox, inInbox) & MCOMessageFlagSeen);
  EXPECT_TRUE(flagsOnServer(*admin, bin, shared) & MCOMessageFlagSeen);
  EXPECT_FALSE(flagsOnServer(*admin, bin, only) & MCOMessageFlagSeen) << "read here already: nothing sent";
  EXPECT_EQ(live.ops->seen().specialMarks, 1);
  direct->disconnect();

  live.account->CompletelyDeleteMessagesNewCall({{qint64(shared), both}, {qint64(only), alone}}, trash);
  ASSERT_TRUE(live.waitFor([&] { return live.ops->seen().reloaded.size() >= 2 && !trash->lockUpdate(); }));
  EXPECT_EQ(serverCount(*admin, bin), 1u) << "only our two went; the other client's deleted one stays";
  EXPECT_EQ(trash->Countx(), 0u);
  EXPECT_GT(both->UidForFolderId(inbox->rowid()), 0) << "still in the inbox";
  EXPECT_TRUE(live.account->store()->index().LightMessageForRowId(both->rowid()));
  EXPECT_FALSE(live.account->store()->index().LightMessageForRowId(aloneRow)) << "held by no folder: gone";
}

// The folder check carries the read state it took from the server to the record's other server
// folders, on its own connection: read there first, then unread again.
TEST(ImapMessageOperations, TheFolderCheckCarriesTheServersReadStateToOtherFolders) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(96);
  const QString archive = QStringLiteral("Archive");
  ASSERT_TRUE(admin->createFolder(archive).ok());
  uint32_t inInbox = 0, inArchive = 0;
  ASSERT_TRUE(admin->appendMessage(kInbox, imapTestMessage(QStringLiteral("twice")), 0, &inInbox).ok());
  ASSERT_TRUE(admin->appendMessage(archive, imapTestMessage(QStringLiteral("twice")), 0, &inArchive).ok());
  LiveAccount live;
  ASSERT_TRUE(live.start(96));
  const FolderPtr inbox = live.folder(kInbox), other = live.folder(archive);
  ASSERT_TRUE(inbox && other);
  ASSERT_TRUE(live.synced());
  const LightModelPtr record = inbox->MessageForUid(inInbox);
  ASSERT_TRUE(record);
  ASSERT_EQ(record, other->MessageForUid(inArchive)) << "one record in two folders";
  const auto backend = live.account->backend();
  auto seenHere = [&](const FolderPtr& f) {
    FolderEntry e;
    return record->FolderEntryFor(f->rowid(), &e) && (e.flags & kFlagSeen);
  };

  struct Case {
    MCOIMAPStoreFlagsRequestKind kind;
    bool seen;
  };
  for (const Case& c : {Case{MCOIMAPStoreFlagsRequestKind::Add, true}, Case{MCOIMAPStoreFlagsRequestKind::Remove, false}}) {
    SCOPED_TRACE(c.seen ? "read elsewhere" : "unread elsewhere");
    ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(inInbox), c.kind, MCOMessageFlagSeen).ok());
    ASSERT_TRUE(backend->CheckFolder(inbox, kCheckNormal, 4, true).ok());
    EXPECT_EQ(seenHere(inbox), c.seen);
    EXPECT_EQ(bool(flagsOnServer(*admin, archive, inArchive) & MCOMessageFlagSeen), c.seen) << "carried over";
    EXPECT_EQ(seenHere(other), !c.seen) << "the other folder's local flags follow at its own check";
    ASSERT_TRUE(backend->CheckFolder(other, kCheckNormal, 4, true).ok());
    EXPECT_EQ(seenHere(other), c.seen);
    EXPECT_EQ(bool(flagsOnServer(*admin, kInbox, inInbox) & MCOMessageFlagSeen), c.seen);
  }
  EXPECT_TRUE(live.ops->seen().statuses.isEmpty()) << "no recorded operation";
}

// A check of the folder that read the server's list before a move out of it ended, and stores
// that list only after: the moved message stays out of the folder's rows.
TEST(ImapMessageOperations, ACheckThatReadTheServerBeforeAMoveEndedDoesNotBringTheMessageBack) {
  SKYLARK_REQUIRE_SERVERS();
  const QString box = QStringLiteral("Archive");
  Synced t;
  ASSERT_TRUE(t.start(119, 2, QStringLiteral("ghost"), box));
  auto& [admin, proxy, live, inbox, target] = t;
  // The newest: the check asks the server for it again as mail it does not hold.
  const qint64 uid = sortedUids(inbox).last();
  const OpModelPtr op = operationFor(kOpTypeMove, inbox, {uid}, target);
  const LightModelPtr moved = op->messages().first();
  // The move as the user starts it: marked, out of the folder's rows at once.
  inbox->AddMovingMessage(moved);
  moved->MoveFolderFrom(inbox, target);
  ASSERT_EQ(inbox->Countx(), 1u);

  // The check's store of what it fetched waits on the folder's intake queue, held here.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  inbox->queueProcessFolderMessages()->async([released, &holding] {
    holding = true;
    released.wait();
  });
  ASSERT_TRUE(live.waitFor([&] { return holding.load(); }));
  const QByteArray wanted = QByteArray::number(uid);
  auto fetchesOnWire = [&] {
    qsizetype n = 0;
    for (const QByteArray& line : proxy.commands("UID FETCH")) {
      const QList<QByteArray> parts = line.split(' ');  // connection, tag, UID, FETCH, set, ...
      if (parts.size() >= 5 && parts[4] == wanted) ++n;
    }
    return n;
  };
  const qsizetype fetchesBefore = fetchesOnWire();
  std::atomic<bool> checked{false};
  ASSERT_TRUE(live.account->backend()->CheckFolder(inbox, kCheckFull, 4, false, [&](const Error&) { checked = true; }).ok());
  // The server still holds the message in the inbox when the check asks for it.
  ASSERT_TRUE(live.waitFor([&] { return fetchesOnWire() > fetchesBefore; })) << proxy.commands("").join('\n').toStdString();

  live.account->MoveMessagesToFolderOpSingle(op);
  ASSERT_TRUE(live.waitFor([&] { return LiveAccount::settled(op); }));
  ASSERT_EQ(op->status(), kOpStatusCompleted);
  ASSERT_EQ(serverCount(*admin, kInbox), 1u);

  release.set_value();
  ASSERT_TRUE(live.waitFor([&] { return checked.load(); }));
  EXPECT_FALSE(moved->UidFlagsFolderId(inbox->rowid())) << "no ghost of the moved message in the inbox";
  EXPECT_FALSE(inbox->MessageForUid(uid));
  EXPECT_EQ(inbox->Countx(), 1u);
  EXPECT_GT(moved->UidForFolderId(target->rowid()), 0);
  EXPECT_FALSE(inbox->IsMovingMessage(moved->messageId())) << "the mark goes with the check";
}

}  // namespace
