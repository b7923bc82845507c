// The composer's drafts through the program's outbox against the loopback Dovecot and SMTP
// server: Save, Save and close with Save leave one copy in Drafts, the last; once the draft is
// sent there is none, one copy in Sent and one message delivered. An upload whose answer was lost
// leaves at most two copies; the account's redo finds it by its Message-ID and leaves one, and so
// does the next Save. Discard takes the row, its folder and
// its copy. Each call is made as a main-queue block, where a wait would be a fault, and every
// answer comes on the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include "AppOutboxDraftsFixture.h"
#include "accounts/AccountServices.h"
#include "app/outbox/AppOutbox.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "send/ImapOutboxCopies.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::TestServers;
using testing::waitFor;

using draftstest::pump;

class AppOutboxDraftsTest : public draftstest::OutboxOnServers {};

TEST_F(AppOutboxDraftsTest, SaveSaveAndCloseWithSaveLeaveOneDraftAndOnceSentNoneAndOneSentCopy) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Composer"));
  to = accountstest::recipient(QStringLiteral("draft-sent"));
  open();
  qint64 rowid = 0;
  const QStringList texts = {QStringLiteral("first save"), QStringLiteral("second save"), QStringLiteral("closed with save")};
  for (int i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const DraftSaved saved = upload(snapshot(rowid, quint64(i + 1), texts[i]));
    ASSERT_TRUE(saved.error.ok()) << saved.error.description.toStdString();
    EXPECT_EQ(saved.generation, quint64(i + 1));
    if (rowid) {
      EXPECT_EQ(saved.rowid, rowid) << "one row for the draft";
    }
    rowid = saved.rowid;
    const QList<QByteArray> there = inFolder(drafts);
    ASSERT_EQ(there.size(), 1) << "one copy in Drafts after each save";
    EXPECT_TRUE(there.first().contains(texts[i].toUtf8())) << "the last save's";
  }
  const auto row = outbox->store()->row(rowid);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->draftMessageId.isEmpty());
  EXPECT_TRUE(row->pendingDraftMessageId.isEmpty()) << "no upload left pending";

  const auto reopened = load(rowid);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->text, texts.last());
  EXPECT_EQ(reopened->generation, quint64(texts.size()));
  EXPECT_TRUE(reopened->serverDraftMessageId.isEmpty()) << "a new message's draft is no server draft being edited";

  OutgoingMessage m = outboxtest::testMessage(1, address(), to, QStringLiteral("sent from the composer"));
  const Error sentAnswer = answerOf([&](std::function<void(Error)> done) { outbox->sendDraft(m, rowid, std::move(done)); });
  ASSERT_TRUE(sentAnswer.ok()) << sentAnswer.description.toStdString();
  ASSERT_TRUE(pump([&] { return !outbox->store()->row(rowid); })) << "sent, copied and done";
  EXPECT_TRUE(inFolder(drafts).isEmpty()) << "no draft once sent";
  const QList<QByteArray> copies = inFolder(sent);
  ASSERT_EQ(copies.size(), 1) << "one copy in Sent";
  EXPECT_TRUE(copies.first().contains("sent from the composer"));
  QByteArray atServer;
  EXPECT_TRUE(accountstest::spooled(to, &atServer));
  EXPECT_TRUE(atServer.contains("sent from the composer"));
}

TEST_F(AppOutboxDraftsTest, AnUploadWhoseAnswerWasLostIsFinishedByTheRedoUnderItsMessageId) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Lost Answer"));
  to = accountstest::recipient(QStringLiteral("draft-lost"));
  open();
  const DraftSaved first = upload(snapshot(0, 1, QStringLiteral("before the loss")));
  ASSERT_TRUE(first.error.ok());
  {
    testing::FaultProxy proxy;
    ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:DROP_REPLY")}));
    imapPort = proxy.port;
    const DraftSaved lost = upload(snapshot(first.rowid, 2, QStringLiteral("answer lost")));
    EXPECT_FALSE(lost.error.ok()) << "the copy's outcome is not known";
    EXPECT_EQ(lost.generation, 2u) << "kept on this computer all the same";
    imapPort = 0;
  }
  EXPECT_LE(inFolder(drafts).size(), 2) << "at most the old and the new copy";
  const QString pending = outbox->store()->row(first.rowid)->pendingDraftMessageId;
  EXPECT_FALSE(pending.isEmpty()) << "the upload is recorded";
  // The account's redo finds the upload by its Message-ID and takes the copy it replaces away.
  AccountServices services = *AccountServices::shared();
  outbox->joinAccounts(services);
  onMainQueue([&] { services.redo->RedoDraft(account); });
  ASSERT_TRUE(pump([&] { return outbox->store()->row(first.rowid)->pendingDraftMessageId.isEmpty(); }));
  EXPECT_EQ(outbox->store()->row(first.rowid)->draftMessageId, pending) << "found, not uploaded again";
  QList<QByteArray> there = inFolder(drafts);
  ASSERT_EQ(there.size(), 1);
  EXPECT_TRUE(there.first().contains("answer lost"));
  const DraftSaved next = upload(snapshot(first.rowid, 3, QStringLiteral("saved again")));
  ASSERT_TRUE(next.error.ok()) << next.error.description.toStdString();
  there = inFolder(drafts);
  ASSERT_EQ(there.size(), 1);
  EXPECT_TRUE(there.first().contains("saved again"));
}

// A draft saved on this computer since its last upload (an autosave before a crash or a quit) is
// uploaded by the account's redo, replacing the older copy: one copy in Drafts, the last save's;
// a second redo finds nothing changed and leaves it. So is one never uploaded at all.
TEST_F(AppOutboxDraftsTest, ADraftSavedHereSinceItsLastUploadGoesUpAtTheRedoOnce) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Changed Here"));
  to = accountstest::recipient(QStringLiteral("draft-changed"));
  open();
  const DraftSaved first = upload(snapshot(0, 1, QStringLiteral("uploaded once")));
  ASSERT_TRUE(first.error.ok()) << first.error.description.toStdString();
  EXPECT_FALSE(outbox->store()->row(first.rowid)->draftChanged);
  const auto save = [&](const DraftSnapshot& s) {
    std::optional<DraftSaved> saved;
    onMainQueue([&] { outbox->saveDraft(s, [&](DraftSaved d) { saved = d; }); });
    EXPECT_TRUE(pump([&] { return saved.has_value(); }));
    return saved.value_or(DraftSaved{});
  };
  ASSERT_TRUE(save(snapshot(first.rowid, 2, QStringLiteral("autosaved after"))).error.ok());
  EXPECT_TRUE(outbox->store()->row(first.rowid)->draftChanged);
  const DraftSaved only = save(snapshot(0, 1, QStringLiteral("never uploaded")));
  ASSERT_TRUE(only.error.ok());
  ASSERT_EQ(inFolder(drafts).size(), 1) << "only the first upload is there";

  AccountServices services = *AccountServices::shared();
  outbox->joinAccounts(services);
  const auto settled = [&] {
    for (const qint64 rowid : {first.rowid, only.rowid}) {
      const auto row = outbox->store()->row(rowid);
      if (!row || row->draftChanged || row->draftMessageId.isEmpty() || !row->pendingDraftMessageId.isEmpty()) return false;
    }
    return true;
  };
  for (int redo = 0; redo < 2; ++redo) {
    SCOPED_TRACE(redo);
    const QString before = outbox->store()->row(first.rowid)->draftMessageId;
    onMainQueue([&] { services.redo->RedoDraft(account); });
    ASSERT_TRUE(pump(settled));
    // The discard of a row that does not exist runs behind the redo on the drafts' queue: its
    // answer is the redo's end.
    ASSERT_TRUE(answerOf([&](std::function<void(Error)> done) { outbox->discardDraft(first.rowid + only.rowid + 100, false, std::move(done)); }).ok());
    const QList<QByteArray> there = inFolder(drafts);
    ASSERT_EQ(there.size(), 2) << "one copy of each draft";
    const int changed = int(std::count_if(there.begin(), there.end(), [](const QByteArray& m) { return m.contains("autosaved after"); }));
    const int never = int(std::count_if(there.begin(), there.end(), [](const QByteArray& m) { return m.contains("never uploaded"); }));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(never, 1);
    if (redo == 1) EXPECT_EQ(outbox->store()->row(first.rowid)->draftMessageId, before) << "nothing changed: not uploaded again";
  }
}

// Editing a message that lies in Drafts replaces it there; a reply whose snapshot names a message
// in Drafts (the one it answers) never takes that message's place, nor removes it.
TEST_F(AppOutboxDraftsTest, OnlyTheEditOfAServerDraftReplacesItInDrafts) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Edited"));
  to = accountstest::recipient(QStringLiteral("draft-edit"));
  open();
  struct Case {
    qint64 type;
    int left;  // copies in Drafts after the Save
  };
  for (const Case c : {Case{1, 2}, Case{4, 1}}) {
    SCOPED_TRACE(c.type);
    auto admin = testing::imapSession(user);
    (void)admin->deleteFolder(drafts->name());
    ASSERT_TRUE(admin->createFolder(drafts->name()).ok());
    const QString id = QStringLiteral("on-server-%1@example.org").arg(c.type);
    const QByteArray original = "Message-ID: <" + id.toUtf8() + ">\r\nFrom: " + address().toUtf8() +
                                "\r\nSubject: In Drafts\r\n\r\nThe server's draft.\r\n";
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(drafts->name(), original, 0, &uid).ok());
    DraftSnapshot s = snapshot(0, 1, QStringLiteral("edited here"));
    s.composerType = c.type;
    s.serverDraftMessageId = id;
    s.serverDraftUid = uid;
    const DraftSaved saved = upload(s);
    ASSERT_TRUE(saved.error.ok()) << saved.error.description.toStdString();
    const QList<QByteArray> there = inFolder(drafts);
    EXPECT_EQ(there.size(), c.left);
    EXPECT_EQ(std::count_if(there.cbegin(), there.cend(), [](const QByteArray& m) { return m.contains("edited here"); }), 1);
    EXPECT_EQ(std::count_if(there.cbegin(), there.cend(), [](const QByteArray& m) { return m.contains("The server's draft."); }),
              c.type == 4 ? 0 : 1);
  }
}

// The quit closes the outbox right after the last autosave was handed over: the save is in the
// file before Local.db closes.
TEST(AppOutboxDrafts, ASaveHandedOverJustBeforeTheQuitIsInTheFile) {
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  auto outbox = AppOutbox::create({});
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  DraftSnapshot s;
  s.generation = 1;
  s.subject = QStringLiteral("Last words");
  s.text = QStringLiteral("typed just before the quit");
  for (int i = 0; i < 5; ++i) outbox->saveDraft(s, {});
  outbox->close();
  const DbRows rows = db->Select(QStringLiteral("SELECT idx FROM Local WHERE hasEverEdited = 1"));
  EXPECT_EQ(rows.size(), 5) << "every save handed over is written";
}

// The quit's drains share its allowance with the stores' closing: an upload that never ends holds
// the outbox's close no longer than the allowance leaves once Local.db's own room is kept, and the
// allowance is never overrun on the outbox's account.
TEST(AppOutboxDrafts, AnUploadThatNeverEndsHoldsTheQuitOnlyWithinItsAllowance) {
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  // Shared: the upload's thread may still be leaving the wait when the test ends.
  const auto entered = std::make_shared<testing::Latch>(), released = std::make_shared<testing::Latch>();
  AppOutbox::Hooks hooks;
  hooks.drafts = [entered, released](const OutboxRow&, const LightModelPtr&) -> std::optional<ImapOutboxCopies::Route> {
    entered->raise();
    (void)released->wait();  // a server that never answers, until the test lets it go
    return std::nullopt;
  };
  auto outbox = AppOutbox::create(std::move(hooks));
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  DraftSnapshot s;
  s.generation = 1;
  s.accRowId = 1;
  s.subject = QStringLiteral("Held upload");
  s.text = QStringLiteral("its copy in Drafts never comes");
  outbox->uploadDraft(s, {});
  ASSERT_TRUE(entered->wait()) << "the upload never started";
  testing::RecordedFaults faults;
  {
    ThreadFaults::Allowance quitting(QStringLiteral("a test quit"), AppOutbox::kCloseRoom + std::chrono::milliseconds(1500));
    outbox->close();
    EXPECT_GE(ThreadFaults::Allowance::remaining(), AppOutbox::kCloseRoom / 2) << "the room for Local.db was taken";
  }
  released->raise();
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(QLatin1Char('\n')).toStdString();
  const DbRows rows = db->Select(QStringLiteral("SELECT idx FROM Local WHERE hasEverEdited = 1"));
  EXPECT_EQ(rows.size(), 1) << "the draft itself is in the file";
}

TEST_F(AppOutboxDraftsTest, DiscardTakesTheRowItsFolderAndItsCopyInDrafts) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Discarded"));
  to = accountstest::recipient(QStringLiteral("draft-discard"));
  open();
  const DraftSaved saved = upload(snapshot(0, 1, QStringLiteral("to be discarded")));
  ASSERT_TRUE(saved.error.ok()) << saved.error.description.toStdString();
  ASSERT_EQ(inFolder(drafts).size(), 1);
  const QString folder = outbox->store()->folderFor(saved.signId);
  ASSERT_TRUE(QDir(folder).exists());
  const Error e = answerOf([&](std::function<void(Error)> done) { outbox->discardDraft(saved.rowid, true, std::move(done)); });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(outbox->store()->row(saved.rowid));
  EXPECT_FALSE(QDir(folder).exists());
  EXPECT_TRUE(inFolder(drafts).isEmpty());
  EXPECT_FALSE(load(saved.rowid)) << "nothing to reopen";
}

}  // namespace
}  // namespace skylark
