// Folder roles from the listing and the folder list following the server: the names table, roles
// at the first listing on Dovecots of their own (no SPECIAL-USE, server variants, localized
// names, a flagged folder beside a named one), and folders renamed and deleted on the server
// with their messages, search rows and the start-up sweep of rows on folders that are gone.
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapFolderList.h"
#include "model/SystemFolderNames.h"
#include "store/FullTextSearch.h"
#include "store/MessageRows.h"

#include "ImapBackendFixture.h"
#include "TestFolderRegistry.h"
#include "OwnDovecot.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST(SystemFolderNamesTest, NamesEveryRoleInManyLanguagesOnTheLastComponent) {
  struct Case {
    const char* name;
    qint64 code;
  } cases[] = {
      {"Sent", kFolderSentMail},           {"Sent Messages", kFolderSentMail},  {"Sent Items", kFolderSentMail},
      {"Gesendet", kFolderSentMail},       {"Éléments envoyés", kFolderSentMail}, {"Enviados", kFolderSentMail},
      {"Posta inviata", kFolderSentMail},  {"Verzonden items", kFolderSentMail}, {"Itens enviados", kFolderSentMail},
      {"Отправленные", kFolderSentMail},   {"Wysłane", kFolderSentMail},       {"Odeslané", kFolderSentMail},
      {"Skickat", kFolderSentMail},        {"Sendt", kFolderSentMail},         {"Sendte elementer", kFolderSentMail},
      {"Lähetetyt", kFolderSentMail},      {"送信済み", kFolderSentMail},       {"已发送", kFolderSentMail},
      {"보낸편지함", kFolderSentMail},
      {"Drafts", kFolderDrafts},           {"Entwürfe", kFolderDrafts},        {"Brouillons", kFolderDrafts},
      {"Borradores", kFolderDrafts},       {"Bozze", kFolderDrafts},           {"Concepten", kFolderDrafts},
      {"Rascunhos", kFolderDrafts},        {"Черновики", kFolderDrafts},       {"Wersje robocze", kFolderDrafts},
      {"Koncepty", kFolderDrafts},         {"Utkast", kFolderDrafts},          {"Kladder", kFolderDrafts},
      {"Luonnokset", kFolderDrafts},       {"下書き", kFolderDrafts},           {"草稿箱", kFolderDrafts},
      {"임시보관함", kFolderDrafts},
      {"Trash", kFolderTrash},             {"Deleted Items", kFolderTrash},    {"Deleted Messages", kFolderTrash},
      {"Papierkorb", kFolderTrash},        {"Corbeille", kFolderTrash},        {"Papelera", kFolderTrash},
      {"Cestino", kFolderTrash},           {"Prullenbak", kFolderTrash},       {"Lixeira", kFolderTrash},
      {"Корзина", kFolderTrash},           {"Kosz", kFolderTrash},             {"Koš", kFolderTrash},
      {"Papperskorgen", kFolderTrash},     {"Papirkurv", kFolderTrash},        {"Roskakori", kFolderTrash},
      {"ゴミ箱", kFolderTrash},             {"已删除", kFolderTrash},            {"휴지통", kFolderTrash},
      {"Junk", kFolderSpam},               {"Junk E-mail", kFolderSpam},       {"Bulk Mail", kFolderSpam},
      {"Spam", kFolderSpam},               {"Courrier indésirable", kFolderSpam}, {"Correo no deseado", kFolderSpam},
      {"Posta indesiderata", kFolderSpam}, {"Ongewenste e-mail", kFolderSpam}, {"Lixo eletrônico", kFolderSpam},
      {"Спам", kFolderSpam},               {"Nevyžádaná pošta", kFolderSpam},  {"Skräppost", kFolderSpam},
      {"Søppelpost", kFolderSpam},         {"Roskaposti", kFolderSpam},        {"迷惑メール", kFolderSpam},
      {"垃圾邮件", kFolderSpam},            {"스팸", kFolderSpam},
      {"Archive", kFolderArchive},         {"Archiv", kFolderArchive},         {"Archivio", kFolderArchive},
      {"Archief", kFolderArchive},         {"Arquivo", kFolderArchive},        {"Архив", kFolderArchive},
      {"Archiwum", kFolderArchive},        {"Arkiv", kFolderArchive},          {"Arkisto", kFolderArchive},
      {"アーカイブ", kFolderArchive},        {"归档", kFolderArchive},
      // Case does not matter; the last component does; other words name nothing.
      {"SENT ITEMS", kFolderSentMail},     {"gesendete objekte", kFolderSentMail}, {"ПАПКА/Черновики", kFolderDrafts},
      {"Projects", 0},                     {"Sent/Old", 0},                    {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemFolderNames::codeForPath(QString::fromUtf8(c.name), QLatin1Char('/')), c.code) << c.name;
  }
}

// The registry as the account keeps it, over the fixture's store.
using Registry = TestFolderRegistry;

class ImapFolderRolesTest : public ImapBackendTest {
 public:
  Registry registry;
  void SetUp() override {
    ImapBackendTest::SetUp();
    registry.attach(sync);
  }
  // Message rows naming a folder id the store has no folder for.
  quint64 rowsOnMissingFolders() {
    QSet<qint64> present;
    for (const DbRow& row : store->folders().FolderRowsAll()) present.insert(row.value(QStringLiteral("idx")).toLongLong());
    return sync.store->rows().CountOnMissingFolders([&](qint64 id) { return present.contains(id); });
  }
  // Search rows of the given message rows, over every shard.
  qint64 searchRowsOf(const QList<qint64>& rowids) {
    store->search().Flush();
    qint64 n = 0;
    for (const DbQuillPtr& shard : store->dbMultiSearch()->dictdbs()) {
      for (qint64 id : rowids)
        n += shard->Select(QStringLiteral("select count(*) as n from Search where docid = ?"), {id}).value(0).value(QStringLiteral("n")).toLongLong();
    }
    return n;
  }
};

TEST_F(ImapFolderRolesTest, RolesAtTheFirstListingWithoutSpecialUse) {
  SKYLARK_REQUIRE_SERVERS();
  using B = OwnDovecot::Box;
  struct Case {
    const char* what;
    QList<B> boxes;
    QStringList roles;
  } cases[] = {
      {"English names, no flags",
       {{"Sent", ""}, {"Drafts", ""}, {"Trash", ""}, {"Junk", ""}, {"Archive", ""}},
       {"Archive=9", "Drafts=4", "INBOX=1", "Junk=8", "Sent=5", "Trash=7"}},
      {"server variants",
       {{"Sent Messages", ""}, {"Deleted Items", ""}, {"Drafts", ""}, {"Junk E-mail", ""}, {"Archive", ""}},
       {"Archive=9", "Deleted Items=7", "Drafts=4", "INBOX=1", "Junk E-mail=8", "Sent Messages=5"}},
      {"German names",
       {{"Gesendet", ""}, {"Entwürfe", ""}, {"Papierkorb", ""}, {"Spam", ""}, {"Archiv", ""}},
       {"Archiv=9", "Entwürfe=4", "Gesendet=5", "INBOX=1", "Papierkorb=7", "Spam=8"}},
      {"a flagged folder wins over a named one, one folder per role",
       {{"Sent", ""}, {"Outgoing", "Sent"}, {"Trash", ""}, {"Deleted Items", ""}},
       {"INBOX=1", "Outgoing=5", "Trash=7"}},
  };
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnDovecot server(slot++, c.boxes);
    ASSERT_TRUE(server.up) << "the case's own Dovecot did not start";
    // A fresh account each case: no folder known before the first listing.
    for (const FolderPtr& f : registry.folders) {
      f->setDisabled(true);
      (void)store->folders().DeleteFolderDb(f);  // the next case's account starts empty
    }
    registry.folders.clear();
    auto session = imapSession(1, server.port, 1);
    const FolderListOutcome out = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
    ASSERT_TRUE(out.error.ok()) << out.error.description.toStdString();
    EXPECT_EQ(registry.roles(), c.roles);
    // The roles are in the rows too: a restart reads them back.
    for (const FolderPtr& f : registry.folders) {
      const DbRows rows = store->dbData()->Select(QStringLiteral("select standardFolderid from Folder where idx = ?"), {f->rowid()});
      EXPECT_EQ(rows.value(0).value(QStringLiteral("standardFolderid")).toLongLong(), f->standardFolderid()) << f->name().toStdString();
    }
  }
}

TEST_F(ImapFolderRolesTest, AFlaggedFolderTakesTheRoleFromANamedOneAtALaterListing) {
  ASSERT_TRUE(ApplyFolderMerge(PlanFolderMerge({}, std::vector{listed("INBOX"), listed("Sent Items")}, false), store->folders(), registry));
  EXPECT_EQ(registry.roles(), (QStringList{"INBOX=1", "Sent Items=5"}));
  ASSERT_TRUE(ApplyFolderMerge(
      PlanFolderMerge(registry.folders, std::vector{listed("INBOX"), listed("Sent Items"), listed("Sent", MCOIMAPFolderFlagSentMail)}, false),
      store->folders(), registry));
  EXPECT_EQ(registry.roles(), (QStringList{"INBOX=1", "Sent=5"}));
  EXPECT_EQ(sync.account->GetStandardFolder(kFolderSentMail), registry.named(QStringLiteral("Sent")));
  // Listed again unchanged: nothing moves.
  EXPECT_FALSE(ApplyFolderMerge(
      PlanFolderMerge(registry.folders, std::vector{listed("INBOX"), listed("Sent Items"), listed("Sent", MCOIMAPFolderFlagSentMail)}, false),
      store->folders(), registry));
  // A folder the user chose for the role (one neither named nor flagged for it) keeps it at the
  // next listing, though the server flags another.
  ASSERT_TRUE(ApplyFolderMerge(PlanFolderMerge(registry.folders, std::vector{listed("INBOX"), listed("Sent Items"),
                                                                               listed("Sent", MCOIMAPFolderFlagSentMail), listed("Replies")},
                                               false),
                               store->folders(), registry));
  const FolderPtr chosen = registry.named(QStringLiteral("Replies"));
  ASSERT_TRUE(chosen);
  registry.named(QStringLiteral("Sent"))->setStandardFolderid(0);
  chosen->setStandardFolderid(kFolderSentMail);
  EXPECT_FALSE(ApplyFolderMerge(PlanFolderMerge(registry.folders, std::vector{listed("INBOX"), listed("Sent Items"),
                                                                                listed("Sent", MCOIMAPFolderFlagSentMail), listed("Replies")},
                                                false),
                                store->folders(), registry));
  EXPECT_EQ(registry.roles(), (QStringList{"INBOX=1", "Replies=5"})) << "the user's choice stays";
}

TEST_F(ImapFolderRolesTest, RenamedAndDeletedOnTheServerAfterTheNextListing) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(163);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Projects")).ok());
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Old")).ok());
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Kept")).ok());
  appendNumbered(*admin, QStringLiteral("Projects"), 30, QStringLiteral("project"));
  appendNumbered(*admin, QStringLiteral("Old"), 20, QStringLiteral("old"));
  appendNumbered(*admin, QStringLiteral("Kept"), 5, QStringLiteral("kept"));
  auto session = imapSession(163);
  ASSERT_TRUE(UpdateAccFolders(*session, QString(), false, store->folders(), registry).error.ok());
  sync.choose = 1000;
  ImapFolderCheck check{sync, neighbours};
  for (const QString& name : {QStringLiteral("Projects"), QStringLiteral("Old"), QStringLiteral("Kept")}) {
    const FolderPtr f = registry.named(name);
    ASSERT_TRUE(f) << name.toStdString();
    for (int pass = 0; pass < 3 && uidsOf(f).size() < 5; ++pass) ASSERT_FALSE(check.CheckFolderNgx(*session, f, kCheckNormal).hasError());
  }
  const FolderPtr projects = registry.named(QStringLiteral("Projects"));
  const FolderPtr old = registry.named(QStringLiteral("Old"));
  const qint64 projectsId = projects->rowid();
  const qsizetype projectCount = uidsOf(projects).size();
  ASSERT_GT(projectCount, 0);
  QList<qint64> oldRows;
  for (const LightModelPtr& r : store->index().LightMessagesByFolderId(old->rowid())) oldRows << r->rowid();
  ASSERT_FALSE(oldRows.isEmpty());
  ASSERT_GT(searchRowsOf(oldRows), 0) << "the messages of Old are searchable before";
  // One of Old's messages is also in Kept (a copy the server keeps): it stays, in Kept only.
  const LightModelPtr shared = store->index().LightMessageForRowId(oldRows.first());
  const FolderPtr kept = registry.named(QStringLiteral("Kept"));
  shared->AddFolderx(kept, 999, 0);
  ASSERT_TRUE(sync.store->rows().UpdateMessageForFolderUid(shared));

  // Another client renames one and deletes the other.
  auto other = imapSession(163);
  ASSERT_TRUE(other->renameFolder(QStringLiteral("Projects"), QStringLiteral("Projects 2027")).ok());
  ASSERT_TRUE(other->deleteFolder(QStringLiteral("Old")).ok());

  const FolderListOutcome out = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  ASSERT_TRUE(out.error.ok());
  EXPECT_TRUE(out.changed);
  EXPECT_FALSE(registry.named(QStringLiteral("Projects")));
  EXPECT_FALSE(registry.named(QStringLiteral("Old")));
  const FolderPtr renamed = registry.named(QStringLiteral("Projects 2027"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->rowid(), projectsId) << "the same folder row under its new name";
  EXPECT_EQ(uidsOf(renamed).size(), projectCount) << "its messages stay with it";
  EXPECT_EQ(store->index().LightMessagesByFolderId(projectsId).size(), projectCount);
  EXPECT_EQ(rowsOnMissingFolders(), 0u);
  EXPECT_EQ(searchRowsOf(oldRows.mid(1)), 0) << "search finds none of the deleted folder's messages";
  for (qint64 id : oldRows.mid(1)) EXPECT_FALSE(store->index().LightMessageForRowId(id));
  ASSERT_TRUE(store->index().LightMessageForRowId(shared->rowid()));
  EXPECT_EQ(shared->FolderUidsKeys(), (QList<qint64>{kept->rowid()}));
  const DbRows stored = store->dbMultiMessage()->dbForRowId(shared->rowid())->Select(QStringLiteral("select count(*) as n from Message where idx = ?"), {shared->rowid()});
  EXPECT_EQ(stored.value(0).value(QStringLiteral("n")).toLongLong(), 1);

  // The renamed folder checks on under its new name: nothing fetched again, nothing lost.
  neighbours.added.clear();
  ASSERT_FALSE(check.CheckFolderNgx(*session, renamed, kCheckNormal).hasError());
  EXPECT_TRUE(neighbours.added.isEmpty());
  EXPECT_EQ(uidsOf(renamed).size(), projectCount);
}

// A role the user gave to a folder of a server without SPECIAL-USE (German names beside English
// ones): later listings keep it, the rows hold it for the next launch, and when the server drops
// that folder the role falls back to what the names give, with a note that says so.
TEST_F(ImapFolderRolesTest, AChosenRoleStaysUntilItsFolderLeavesTheServer) {
  SKYLARK_REQUIRE_SERVERS();
  using B = OwnDovecot::Box;
  // A slot none of the first listing's cases takes (0 to 3), clear of the directory's and the EWS stand-in's ports
  // (4 to 6): ctest runs the two tests side by side.
  OwnDovecot server(8, {B{"Sent", ""}, B{"Archive", ""}});
  ASSERT_TRUE(server.up) << "the case's own Dovecot did not start";
  auto session = imapSession(144, server.port, 1);
  auto other = imapSession(144, server.port, 1);
  ASSERT_TRUE(other->createFolder(QStringLiteral("Gesendet")).ok());
  ASSERT_TRUE(other->createFolder(QStringLiteral("Archiv")).ok());
  ASSERT_TRUE(UpdateAccFolders(*session, QString(), false, store->folders(), registry).error.ok());
  // The user's choice, as the Mapping tab writes it: the old holder gives the role up first.
  const auto choose = [&](qint64 code, const QString& name) {
    const FolderPtr chosen = registry.named(name);
    ASSERT_TRUE(chosen) << name.toStdString();
    for (const FolderPtr& f : registry.folders)
      if (f->standardFolderid() == code) {
        f->setStandardFolderid(0);
        ASSERT_TRUE(store->folders().UpdateFolderDb(f));
      }
    chosen->setStandardFolderid(code);
    ASSERT_TRUE(store->folders().UpdateFolderDb(chosen));
  };
  choose(kFolderSentMail, QStringLiteral("Gesendet"));
  choose(kFolderArchive, QStringLiteral("Archiv"));
  const QStringList mapped = {"Archiv=9", "Gesendet=5", "INBOX=1"};
  EXPECT_EQ(registry.roles(), mapped);

  const FolderListOutcome again = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  ASSERT_TRUE(again.error.ok());
  EXPECT_EQ(registry.roles(), mapped) << "the names never take a role the user gave";
  EXPECT_TRUE(again.fellBack.isEmpty());
  // What the next launch reads back for the server's folders (the store's own local ones aside).
  QStringList stored;
  for (const DbRow& row : store->folders().FolderRowsAll())
    if (const qint64 code = row.value(QStringLiteral("standardFolderid")).toLongLong();
        code && registry.named(row.value(QStringLiteral("name")).toString()))
      stored << QStringLiteral("%1=%2").arg(row.value(QStringLiteral("name")).toString()).arg(code);
  stored.sort();
  EXPECT_EQ(stored, mapped);

  // Another client deletes the two chosen folders.
  ASSERT_TRUE(other->deleteFolder(QStringLiteral("Gesendet")).ok());
  ASSERT_TRUE(other->deleteFolder(QStringLiteral("Archiv")).ok());
  const FolderListOutcome gone = UpdateAccFolders(*session, QString(), false, store->folders(), registry);
  ASSERT_TRUE(gone.error.ok());
  EXPECT_EQ(registry.roles(), (QStringList{"Archive=9", "INBOX=1", "Sent=5"}));
  QStringList notes;
  for (const auto& fb : gone.fellBack) notes << RoleFallbackNote(fb);
  notes.sort();
  EXPECT_EQ(notes, (QStringList{"The folder “Archiv” used as Archive is no longer on the server; “Archive” is used as Archive now.",
                                "The folder “Gesendet” used as Sent is no longer on the server; “Sent” is used as Sent now."}));
}

TEST_F(ImapFolderRolesTest, ARoleWhoseFolderGoesWithNoOtherToTakeItSaysSo) {
  ASSERT_TRUE(ApplyFolderMerge(PlanFolderMerge({}, std::vector{listed("INBOX"), listed("Ablage")}, false), store->folders(), registry));
  const FolderPtr ablage = registry.named(QStringLiteral("Ablage"));
  ASSERT_TRUE(ablage);
  ablage->setStandardFolderid(kFolderArchive);
  const FolderMergePlan plan = PlanFolderMerge(registry.folders, std::vector{listed("INBOX")}, false);
  ASSERT_EQ(plan.fellBack.size(), 1);
  EXPECT_EQ(RoleFallbackNote(plan.fellBack.front()),
            "The folder “Ablage” used as Archive is no longer on the server; no folder is used as Archive now.");
  // A plain folder that goes is no role's loss.
  ablage->setStandardFolderid(0);
  EXPECT_TRUE(PlanFolderMerge(registry.folders, std::vector{listed("INBOX")}, false).fellBack.isEmpty());
}

TEST_F(ImapFolderRolesTest, StartUpSweepRemovesRowsOnlyOnFoldersThatAreGone) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(132);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Old")).ok());
  appendNumbered(*admin, QStringLiteral("Old"), 4, QStringLiteral("sweep"));
  auto session = imapSession(132);
  ASSERT_TRUE(UpdateAccFolders(*session, QString(), false, store->folders(), registry).error.ok());
  const FolderPtr inbox = registry.named(QStringLiteral("INBOX"));
  const FolderPtr gone = registry.named(QStringLiteral("Old"));
  ImapFolderCheck check{sync, neighbours};
  ASSERT_FALSE(check.CheckFolderNgx(*session, gone, kCheckNormal).hasError());
  const QList<LightModelPtr> records = store->index().LightMessagesByFolderId(gone->rowid());
  ASSERT_EQ(records.size(), 4);
  records[0]->AddFolderx(inbox, 77, 0);
  ASSERT_TRUE(sync.store->rows().UpdateMessageForFolderUid(records[0]));
  // A store as earlier versions left it: the folder's row deleted, its messages' rows kept.
  ASSERT_TRUE(store->folders().DeleteFolderDb(gone));
  EXPECT_EQ(rowsOnMissingFolders(), 4u);

  QSet<qint64> present;
  for (const DbRow& row : store->folders().FolderRowsAll()) present.insert(row.value(QStringLiteral("idx")).toLongLong());
  const MessageRows::FolderRemoval out = sync.store->rows().RemoveFolderMessages([&](qint64 id) { return !present.contains(id); });
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.deleted.size(), 3);
  EXPECT_EQ(out.kept.size(), 1);
  EXPECT_EQ(rowsOnMissingFolders(), 0u);
  EXPECT_TRUE(store->index().LightMessageForRowId(records[0]->rowid()));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(store->index().LightMessageForRowId(records[i]->rowid()));
  QList<qint64> deleted;
  for (int i = 1; i < 4; ++i) deleted << records[i]->rowid();
  EXPECT_EQ(searchRowsOf(deleted), 0);
}

}  // namespace
