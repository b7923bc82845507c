// The composer's drafts in the outbox store on real Local.db files: saves are numbered and answer
// the generation committed, an overtaken save changes nothing, a refused one answers its error
// and the generation before; a reopened draft keeps what it held (typed text that is no address
// yet, text mode, priority, signature, its files); a start deletes drafts that were never edited
// and keeps those of a removed account; only the edit of a server draft takes that copy's ids;
// sending makes the draft's row the message.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "OutboxTestSupport.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "send/LocalController.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::OutboxState;

namespace {

// A rowid of 0 asks SaveDraft for a new row, and any other value names the draft to overwrite. The
// generation is the caller's count of edits: 0 stands for a draft nobody has typed in, which a
// start deletes.
DraftSnapshot snapshot(quint64 generation, const QString& text, qint64 rowid = 0) {
  DraftSnapshot s;
  s.rowid = rowid;
  s.generation = generation;
  s.accRowId = 1;
  s.identityName = QStringLiteral("Me");
  s.identityAddress = QStringLiteral("me@example.org");
  s.to = {MCOAddress::addressWithDisplayName(QStringLiteral("You"), QStringLiteral("you@example.org"))};
  s.bcc = {MCOAddress::addressWithMailbox(QStringLiteral("hidden@example.org"))};
  s.subject = QStringLiteral("Plans");
  s.text = text;
  return s;
}

class LocalDraftsTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  // Read by the account port at the time of each call, so a test can remove the account by setting
  // this to false. SetUp does not reset it, since gtest makes a new fixture for each test.
  bool accountThere = true;
  // The drafts' account (its servers are never asked here).
  AccountModelPtr account = outboxtest::smtpAccount(146);

  void SetUp() override {
    // Matches the accRowId 1 of the snapshots and the id that the port answers to.
    account->setRowid(1);
    open();
  }
  void open() {
    store.reset();
    if (db) (void)db->CloseDb();
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    ASSERT_EQ(StoreSchema::InitLocalDb(*db), StoreSchema::kLocalVersion);
    LocalController::Ports ports;
    // Any id but 1 gets null, and so does 1 once the account is gone. The lambda holds a pointer
    // to the fixture, so the store must not be used after it.
    ports.account = [this](qint64 id) -> AccountPtr { return accountThere && id == 1 ? account : nullptr; };
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")), ports);
  }
  // What the file holds, read back by a new store as the next start reads it.
  std::optional<DraftSnapshot> reopened(qint64 rowid) {
    // Replaces the store, so nothing kept in the old one's memory can help the answer. A failed
    // read is reported here, and the caller still has to check the optional before using it.
    open();
    store->Load();
    Error e;
    auto s = store->LoadDraft(rowid, &e);
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    return s;
  }
  DraftSaved save(const DraftSnapshot& s) { return store->SaveDraft(s); }
};

// The generations arrive as 1, 3, 2. The store compares numbers and not times of arrival, so the 2
// that comes last must not put back older text.
TEST_F(LocalDraftsTest, SavesAnswerTheGenerationCommittedAndAnOvertakenSaveChangesNothing) {
  const DraftSaved first = save(snapshot(1, QStringLiteral("one")));
  ASSERT_TRUE(first.error.ok()) << first.error.description.toStdString();
  ASSERT_GT(first.rowid, 0);
  EXPECT_EQ(first.generation, 1u);
  EXPECT_FALSE(first.signId.isEmpty());
  EXPECT_TRUE(QDir(store->folderFor(first.signId)).exists()) << "the draft's folder is made with its row";
  EXPECT_EQ(store->row(first.rowid)->state, kEditing);

  const DraftSaved third = save(snapshot(3, QStringLiteral("three"), first.rowid));
  EXPECT_TRUE(third.error.ok());
  EXPECT_EQ(third.rowid, first.rowid) << "the same row";
  EXPECT_EQ(third.generation, 3u);
  // Counted just before the late save, so that a rewrite of the same content would show as well.
  const qint64 commits = store->commits();
  // A save taken before the last one but written after it (the skipped one): nothing changes.
  const DraftSaved late = save(snapshot(2, QStringLiteral("two"), first.rowid));
  // An overtaken save is no error: what it carried is already covered by a newer one. The window
  // learns this from the generation, 3 where it had sent 2.
  EXPECT_TRUE(late.error.ok());
  EXPECT_EQ(late.generation, 3u) << "the committed generation stands";
  EXPECT_EQ(store->commits(), commits) << "no write";
  const auto back = reopened(first.rowid);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, QStringLiteral("three"));
  EXPECT_EQ(store->rowsIn({kEditing}).size(), 1) << "one row for the draft";
}

TEST_F(LocalDraftsTest, ARefusedSaveAnswersItsErrorAndTheGenerationCommittedBefore) {
  const DraftSaved kept = save(snapshot(4, QStringLiteral("kept")));
  ASSERT_TRUE(kept.error.ok());
  // The file refuses the next write, as a full disk or a read-only file would.
  ASSERT_TRUE(db->Generic(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Local BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
  // The trigger's RAISE(ABORT) makes SQLite undo the UPDATE and report the text given there, so
  // the failure is a real one from the database without filling a disk. Generation 5 is tried over
  // a committed 4.
  const DraftSaved refused = save(snapshot(5, QStringLiteral("lost"), kept.rowid));
  EXPECT_FALSE(refused.error.ok());
  EXPECT_TRUE(refused.error.description.contains(QStringLiteral("disk full"))) << refused.error.description.toStdString();
  EXPECT_EQ(refused.rowid, kept.rowid);
  // The answer must be the last generation on disk. With a 5 here the window would believe its
  // edits were kept and could close on them.
  EXPECT_EQ(refused.generation, 4u) << "the window keeps its edit mark";
  ASSERT_TRUE(db->Generic(QStringLiteral("DROP TRIGGER refuse")));
  // The next tick saves the same edits again.
  const DraftSaved again = save(snapshot(5, QStringLiteral("saved at last"), kept.rowid));
  // The same number 5 is accepted now. This works only if the refused save did not move the
  // store's own count, since a 5 noted too early could make this save look like one already done.
  EXPECT_TRUE(again.error.ok());
  EXPECT_EQ(again.generation, 5u);

  // A new draft whose row is refused leaves neither a row nor its folder.
  ASSERT_TRUE(db->Generic(QStringLiteral("CREATE TRIGGER refuseNew BEFORE INSERT ON Local BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
  const DraftSaved none = save(snapshot(1, QStringLiteral("never stored")));
  EXPECT_FALSE(none.error.ok());
  // Row 0 and generation 0 together say that no draft exists, so the window's next save asks for a
  // new row again.
  EXPECT_EQ(none.rowid, 0);
  EXPECT_EQ(none.generation, 0u);
  // The one folder left is that of the kept draft. The refused one's folder has to be taken back
  // when its INSERT fails.
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Messages"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

  const auto back = reopened(kept.rowid);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, QStringLiteral("saved at last"));
}

TEST_F(LocalDraftsTest, AReopenedDraftKeepsItsTypedAddressesTextModePrioritySignatureAndFiles) {
  DraftSnapshot s = snapshot(2, QStringLiteral("Body\nline two"));
  // None of the three pending texts is a whole address, so none could be kept in the address
  // lists. They have to come back as typed, beside the finished recipient in `to`.
  s.pendingTo = QStringLiteral("half typed <ad");
  s.pendingCc = QStringLiteral("carol@");
  s.pendingBcc = QStringLiteral("dave");
  s.textOnly = false;
  s.html = QStringLiteral("<p>Body</p>");
  s.priority = 1;
  s.identityIsAlias = true;
  s.signatureId = QStringLiteral("sig-42");
  s.composerType = 1;
  s.repliedByRowid = 77;
  s.threadid = 9;
  s.inReplyTo = {QStringLiteral("orig@example.org")};
  s.references = {QStringLiteral("root@example.org"), QStringLiteral("orig@example.org")};
  // The composer picked its folder before the first save because a file had to be put somewhere.
  // SaveDraft must take over that existing folder instead of making up a name of its own.
  s.signId = QStringLiteral("composer-folder");
  ASSERT_TRUE(QDir().mkpath(store->folderFor(s.signId)));
  QFile file(store->folderFor(s.signId) + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("attached");
  // Closing flushes the bytes, so they are on the file when the draft's copy is built from it.
  file.close();
  s.attachmentPaths = {file.fileName()};
  const DraftSaved saved = save(s);
  ASSERT_TRUE(saved.error.ok()) << saved.error.description.toStdString();
  EXPECT_EQ(saved.signId, s.signId) << "the composer's folder is the draft's";

  const auto back = reopened(saved.rowid);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rowid, saved.rowid);
  EXPECT_EQ(back->identityAddress, s.identityAddress);
  ASSERT_EQ(back->to.size(), 1);
  EXPECT_EQ(back->to.first().mailbox(), QStringLiteral("you@example.org"));
  ASSERT_EQ(back->bcc.size(), 1);
  EXPECT_EQ(back->pendingTo, s.pendingTo);
  EXPECT_EQ(back->pendingCc, s.pendingCc);
  EXPECT_EQ(back->pendingBcc, s.pendingBcc);
  EXPECT_EQ(back->subject, s.subject);
  EXPECT_EQ(back->text, s.text);
  EXPECT_EQ(back->html, s.html);
  // Set to false by hand above, together with some html. If the text mode were lost, the formatted
  // body would be too when the draft is sent.
  EXPECT_FALSE(back->textOnly);
  EXPECT_EQ(back->priority, 1);
  EXPECT_TRUE(back->identityIsAlias) << "an alias sharing its account's address stays the alias";
  EXPECT_EQ(back->signatureId, s.signatureId);
  EXPECT_EQ(back->composerType, 1);
  EXPECT_EQ(back->repliedByRowid, 77);
  EXPECT_EQ(back->threadid, 9);
  EXPECT_EQ(back->inReplyTo, s.inReplyTo);
  EXPECT_EQ(back->references, s.references);
  // The full path comes back, ready to be opened, whatever form the row keeps it in.
  EXPECT_EQ(back->attachmentPaths, QStringList{file.fileName()});
  EXPECT_EQ(back->signId, s.signId);
  // The draft's copy for Drafts is built from the same content.
  const QByteArray copy = store->draftCopy(saved.rowid);
  // Built after the restart, so the headers and the attachment come from the stored draft and its
  // folder, not from the snapshot still in this test.
  EXPECT_TRUE(copy.contains("Subject: Plans"));
  EXPECT_TRUE(copy.contains("notes.txt"));
  // The draft's priority is not the header's number: a stored 1 is written as X-Priority 4.
  EXPECT_TRUE(copy.contains("X-Priority: 4")) << "its priority too";
}

TEST_F(LocalDraftsTest, AFileOutsideTheDraftsFolderIsNeverNamed) {
  DraftSnapshot s = snapshot(1, QStringLiteral("x"));
  s.attachmentPaths = {dir.filePath(QStringLiteral("elsewhere.txt"))};
  // The whole save is refused, not just the attachment: no row is made, so a draft never stands
  // there silently short of a file.
  const DraftSaved saved = save(s);
  EXPECT_FALSE(saved.error.ok());
  EXPECT_EQ(saved.rowid, 0);
  // With the path gone, the next refusal can only come from the folder name.
  s.attachmentPaths.clear();
  // The ".." would lead out of the messages' folder, where the store makes and deletes folders by
  // this name.
  s.signId = QStringLiteral("../escape");
  EXPECT_FALSE(save(s).error.ok()) << "a folder name is a plain name";
}

// A draft's files lie in its folder's "Attachments" folder, or, for drafts of earlier builds, in
// the folder itself; a file anywhere else, deeper included, is refused.
TEST_F(LocalDraftsTest, ADraftsFilesAreNamedBelowItsFolderAndComeBackThere) {
  // Each row is one place for the file and whether a draft may name it there. Two places are
  // allowed, and the other three are one step too deep, beside or outside.
  struct Row {
    const char* what;
    const char* file;  // below the draft's folder
    bool saved;
  };
  const Row rows[] = {
      {"in the Attachments folder", "Attachments/notes.txt", true},
      {"in the folder itself, as earlier drafts kept them", "notes.txt", true},
      {"deeper than the Attachments folder", "Attachments/deeper/notes.txt", false},
      {"in another folder of the draft", "Other/notes.txt", false},
      {"in another draft's Attachments folder", "../other-draft/Attachments/notes.txt", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    DraftSnapshot s = snapshot(1, QStringLiteral("files"));
    // A new name for each row, because a folder already held by a draft is refused for that reason
    // alone and would hide the one tested here.
    s.signId = QStringLiteral("draft-files-%1").arg(++n);
    // cleanPath takes out the "..", so in the fifth row the path names other-draft's folder
    // directly. The check must then work on where the file lies, as there is no ".." left to
    // notice.
    const QString path = QDir::cleanPath(store->folderFor(s.signId) + QLatin1Char('/') + QLatin1String(row.file));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << row.what;
    QFile file(path);
    // The file is really written, all eight bytes of it, so a refusal is about its place and not
    // about a missing file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("attached") == 8) << row.what;
    file.close();
    s.attachmentPaths = {path};
    const DraftSaved saved = save(s);
    EXPECT_EQ(saved.error.ok(), row.saved) << row.what;
    if (!row.saved) continue;
    // Puts a new store in place in the middle of the loop. The later rows are saved through that
    // one, on the same file.
    const auto back = reopened(saved.rowid);
    ASSERT_TRUE(back) << row.what;
    EXPECT_EQ(back->attachmentPaths, QStringList{path}) << row.what;
    EXPECT_TRUE(store->draftCopy(saved.rowid).contains("notes.txt")) << row.what << ": the copy carries it";
  }
}

TEST_F(LocalDraftsTest, TwoDraftsNeverShareAFolder) {
  const DraftSaved a = save(snapshot(1, QStringLiteral("a")));
  const DraftSaved b = save(snapshot(1, QStringLiteral("b")));
  ASSERT_TRUE(a.error.ok());
  ASSERT_TRUE(b.error.ok());
  EXPECT_NE(a.signId, b.signId);
  // A composer naming a folder that another draft holds is refused, not merged into it.
  DraftSnapshot c = snapshot(1, QStringLiteral("c"));
  // The rowid stays 0, so this is a new draft asking for a's folder, not another save of a.
  c.signId = a.signId;
  const DraftSaved clash = save(c);
  EXPECT_FALSE(clash.error.ok());
  EXPECT_EQ(clash.rowid, 0);
  // Clearing up after a refused save must be limited to a folder that the save itself made. Here
  // it was already there, and deleting it would take a's files.
  EXPECT_TRUE(QDir(store->folderFor(a.signId)).exists()) << "the other draft's files stay";
}

TEST_F(LocalDraftsTest, AStartDeletesDraftsNeverEditedAndKeepsARemovedAccountsDrafts) {
  // Generation 0: the composer stored its quote on opening and nobody typed. The draft below has
  // generation 1 and differs in nothing else that decides here.
  const DraftSaved opened = save(snapshot(0, QStringLiteral("a reply's quote, never touched")));
  const DraftSaved edited = save(snapshot(1, QStringLiteral("typed")));
  ASSERT_TRUE(opened.error.ok());
  ASSERT_TRUE(edited.error.ok());
  const QString husk = store->folderFor(opened.signId);
  // The unedited one has a row and a folder but is not listed, even before a restart deletes it.
  EXPECT_EQ(store->LocalDraftForAccount(*account).size(), 1) << "only the edited one is a draft";

  accountThere = false;  // the account was removed meanwhile
  // From here the port answers null for account 1, so the load meets rows whose account it cannot
  // find.
  open();
  const LocalController::StartUp start = store->Load();
  EXPECT_EQ(start.husks, 1);
  EXPECT_FALSE(store->row(opened.rowid)) << "never edited: no draft after a crash";
  EXPECT_FALSE(QDir(husk).exists());
  ASSERT_TRUE(store->row(edited.rowid));
  // A missing account is no reason to delete typed text. The record is there with acc() null,
  // which users of model() have to allow for.
  EXPECT_FALSE(store->model(edited.rowid)->acc()) << "kept without an account";
  Error e;
  EXPECT_TRUE(store->LoadDraft(edited.rowid, &e)) << e.description.toStdString();
}

TEST_F(LocalDraftsTest, OnlyTheEditOfAServerDraftTakesThatCopysUidAndMessageId) {
  struct Case {
    qint64 type;
    bool takes;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.type);
    DraftSnapshot s = snapshot(1, QStringLiteral("text"));
    // The server ids are the same for the five types, so what ends up in the row depends on the
    // type alone. Were they taken for a type other than 4, the draft would count someone else's
    // message as its own copy, and clearing up that copy would hit the wrong one.
    s.composerType = c.type;
    s.serverDraftMessageId = QStringLiteral("original@example.org");
    s.serverDraftUid = 31;
    const DraftSaved saved = save(s);
    ASSERT_TRUE(saved.error.ok());
    const auto r = store->row(saved.rowid);
    EXPECT_EQ(r->draftMessageId, c.takes ? s.serverDraftMessageId : QString());
    EXPECT_EQ(r->uidDraft, c.takes ? 31 : 0);
    const auto back = store->LoadDraft(saved.rowid);
    ASSERT_TRUE(back);
    // The ids left out are not given back either: the composer gets an empty id and uid 0 and so
    // has no server copy to replace.
    EXPECT_EQ(back->serverDraftMessageId, c.takes ? s.serverDraftMessageId : QString());
    EXPECT_EQ(back->serverDraftUid, c.takes ? 31 : 0);
  }
}

TEST_F(LocalDraftsTest, SendingMakesTheDraftsRowTheMessageAndKeepsItsServerCopysIds) {
  const DraftSaved saved = save(snapshot(3, QStringLiteral("draft")));
  ASSERT_TRUE(saved.error.ok());
  // Written as an upload would record them. The OutgoingMessage below carries neither, so if they
  // are there after EnqueueDraft, they were kept from the row.
  ASSERT_TRUE(store->UpdateColumns(saved.rowid, {{QStringLiteral("draftMessageId"), QStringLiteral("copy@example.org")},
                                                 {QStringLiteral("uidDraft"), 12}}));
  OutgoingMessage m;
  m.accRowId = 1;
  m.identityAddress = QStringLiteral("me@example.org");
  m.to = {MCOAddress::addressWithMailbox(QStringLiteral("you@example.org"))};
  m.subject = QStringLiteral("Plans");
  m.text = QStringLiteral("final");
  const auto e = store->EnqueueDraft(saved.rowid, m, kQueued, 10);
  ASSERT_TRUE(e.error.ok()) << e.error.description.toStdString();
  EXPECT_EQ(e.rowid, saved.rowid) << "the message replaces the draft";
  const auto r = store->row(saved.rowid);
  EXPECT_EQ(r->state, kQueued);
  // The message gets an id of its own. With the draft's id it could not be told from the copy that
  // is still in Drafts and due to be removed.
  EXPECT_NE(r->messageId, QStringLiteral("copy@example.org"));
  EXPECT_FALSE(r->messageId.isEmpty());
  EXPECT_EQ(r->draftMessageId, QStringLiteral("copy@example.org")) << "the pass after the send removes that copy";
  EXPECT_EQ(r->uidDraft, 12);
  EXPECT_TRUE(QFile::exists(store->spoolPath(r->signId)));
  EXPECT_TRUE(store->LocalDraftForAccount(*account).isEmpty());
  // Counts over the draft states and the queue together: one row has changed its state, and no
  // second one was added beside it.
  EXPECT_EQ(store->rowsIn({kEditing, kNew, kQueued}).size(), 1);
  // A save still under way from the closed window finds the message gone from the drafts.
  const DraftSaved late = save(snapshot(4, QStringLiteral("late"), saved.rowid));
  // Generation 4 is newer than the 3 committed, so the number alone would let it through. It is
  // refused because the row is no longer a draft, and with an error, unlike an overtaken save,
  // since its text is not in what will be sent.
  EXPECT_FALSE(late.error.ok());
  EXPECT_FALSE(store->EnqueueDraft(saved.rowid, m, kQueued, 10).error.ok()) << "sent once";
  // Neither refused call may have left a trace, so the state is read once more from the file.
  open();
  store->Load();
  EXPECT_EQ(store->row(saved.rowid)->state, kQueued);
}

TEST_F(LocalDraftsTest, DraftsListsADraftOnceItsLocalRowStandsInForItsServerCopy) {
  const FolderPtr drafts = FolderModel::init();
  drafts->setName(QStringLiteral("Drafts"));
  drafts->setStandardFolderid(kFolderDrafts);
  drafts->setAcc(account);
  account->AddAccFolder(drafts);
  const LightModelPtr copy = LightModel::initVoid();
  const LightModelPtr other = LightModel::initVoid();
  // The numbers are the uids in Drafts, 21 for `copy` and 22 for `other`. The records themselves
  // are empty, so the uid is all there is to match on.
  drafts->AddMessagesWithUids({{21, copy}, {22, other}});
  const DraftSaved saved = save(snapshot(1, QStringLiteral("uploaded")));
  ASSERT_TRUE(saved.error.ok());
  const QList<LightModelPtr> locals = store->LocalDraftForAccount(*account);
  ASSERT_EQ(locals.size(), 1);
  // The draft's uidDraft is still unset, and that must match no message at all, or a server draft
  // would vanish from the list without a local one in its place.
  EXPECT_TRUE(store->OnlineDrafts(locals).isEmpty()) << "not uploaded yet";
  // What the upload records once the copy is there.
  ASSERT_TRUE(store->UpdateColumns(saved.rowid, {{QStringLiteral("uidDraft"), 21}}));
  // locals was fetched before uidDraft was written, so the match uses the ids the store has now.
  // 21 picks `copy`, and 22 belongs to no local draft, so `other` stays listed.
  EXPECT_EQ(store->OnlineDrafts(locals), QList<LightModelPtr>{copy}) << "the copy gives way to the local draft; others stay";
}

}  // namespace
