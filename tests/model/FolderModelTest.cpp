// The folder record: kind tests by code, stored rows and settings, archived form, equality, the
// moving set, display names and colours.
#include <gtest/gtest.h>

#include "FolderFakes.h"
#include "core/Localized.h"
#include "model/FolderMiniModel.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark::testing {
namespace {

// The expected answers for one folder code. The imap column holds for a selectable folder only.
struct KindCase {
  qint64 code;
  bool standard, standardNotVirtual, isVirtual, local, notImap, imap, custom;
};

TEST(FolderKind, TestsReadOnlyTheCodeBounds) {
  // The columns are not opposites of each other. Code 50 is neither imap nor notImap; code 101 is
  // standard yet neither virtual nor standardNotVirtual; code 55 is virtual and notImap without
  // being local. A change to one test's range therefore must not be derived by negating another.
  const KindCase cases[] = {
      {-1, false, false, false, false, false, true, false},  {0, false, false, false, false, false, true, false},
      {14, true, true, false, false, false, true, false},    {50, true, false, true, false, false, false, false},
      {51, true, false, true, true, true, false, false},     {55, true, false, true, false, true, false, false},
      {57, true, false, true, true, true, false, false},     {101, true, false, false, false, true, false, false},
      {12, true, true, false, false, false, true, true},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.code);
    auto f = FolderModel::init();
    f->setStandardFolderid(c.code);
    // isImap needs this as well as a fitting code, which the end of the loop checks by switching
    // it off again.
    f->setSelectable(true);
    EXPECT_EQ(f->isStandardFolder(), c.standard);
    EXPECT_EQ(f->isStandardFolderNotVirtual(), c.standardNotVirtual);
    EXPECT_EQ(f->isVirtual(), c.isVirtual);
    EXPECT_EQ(f->isLocal(), c.local);
    EXPECT_EQ(f->isNotImap(), c.notImap);
    EXPECT_EQ(f->isImap(), c.imap);
    EXPECT_EQ(f->isCustomFolder(), c.custom);
    f->setSelectable(false);
    EXPECT_FALSE(f->isImap());
  }
}

TEST(FolderRecord, NewFolderDefaults) {
  auto f = FolderModel::init();
  // The unset position is -1, not 0. Info writes it out as such, and a row with unreadable
  // settings keeps it.
  EXPECT_EQ(f->position(), -1);
  EXPECT_TRUE(f->name().isEmpty());
  EXPECT_TRUE(f->displayName().isEmpty());
  EXPECT_EQ(f->Countx(), 0u);
  EXPECT_EQ(f->subFoldersx()->count(), 0u);
  EXPECT_FALSE(f->IsMovingMessage(QStringLiteral("x")));
}

TEST(FolderRecord, RowIdComesFromIdxThenRowid) {
  auto account = makeAccount();
  // idx wins when a row has both keys, so 7 is taken over 9; rowid is only the fallback, and a row
  // with neither gets 0.
  const std::pair<QVariantMap, qint64> cases[] = {
      {{{"idx", 7}, {"rowid", 9}}, 7},
      {{{"rowid", 9}}, 9},
      {{}, 0},
  };
  for (const auto& [row, expected] : cases) EXPECT_EQ(FolderModel::initFolder(row, account)->rowid(), expected);
}

TEST(FolderRecord, InfoOfNewFolderHoldsExactlyTheAlwaysWrittenKeys) {
  auto f = FolderModel::init();
  const Unarchived u = KeyedArchive::unarchive(f->Info());
  ASSERT_TRUE(u.ok());
  // The root has to be a mutable dictionary, not merely one with the right keys.
  ASSERT_TRUE(u.value.isMutable());
  QStringList keys;
  for (const auto& [k, v] : *u.value.entries()) keys << k.toString();
  // Sorted because the order of the entries is not what is being tested.
  keys.sort();
  // An exact list: a colour and a last update can be stored too, as the round trip below shows,
  // but a folder without them must not write their keys.
  EXPECT_EQ(keys, (QStringList{"displayName", "hided", "localTag", "parentFolderId", "position", "syncState"}));
  EXPECT_EQ(u.value.entries()->value("position").toInt64(), -1);
  EXPECT_FALSE(u.value.entries()->value("hided").toBool(true));
}

TEST(FolderRecord, StoredSettingsRoundTrip) {
  auto account = makeAccount();
  auto f = FolderModel::init();
  f->setName(QStringLiteral("Work"));
  // Compared exactly after the round trip, so the archive may not round to 8 bits a channel.
  // QColor holds 0.25 as 16384 of 65535, while the nearest 8-bit value, 64, would come back as
  // 16448.
  f->setColorCustom(QColor::fromRgbF(0.25f, 0.5f, 0.75f));
  f->setHided(true);
  f->setPosition(4);
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1450000000);
  f->setLastUpdate(when);
  f->setSyncState(QStringLiteral("sync-1"));
  f->setParentFolderId(QStringLiteral("p-9"));
  // Differs from the name on purpose: were the display name lost, the name would stand in and the
  // comparison would fail.
  f->setDisplayName(QStringLiteral("Shown"));

  // Name, code and selectable travel as columns of the row; the other settings come back only
  // through the infox archive.
  const QVariantMap row{{"idx", 3}, {"name", "Work"}, {"standardFolderid", 0}, {"selectable", 1}, {"infox", f->Info()}};
  auto back = FolderModel::initFolder(row, account);
  EXPECT_EQ(back->colorCustom(), f->colorCustom());
  EXPECT_TRUE(back->hided());
  EXPECT_EQ(back->position(), 4);
  EXPECT_EQ(back->lastUpdate(), when);
  EXPECT_EQ(back->syncState(), QStringLiteral("sync-1"));
  EXPECT_EQ(back->parentFolderId(), QStringLiteral("p-9"));
  EXPECT_EQ(back->displayName(), QStringLiteral("Shown"));
  EXPECT_TRUE(back->selectable());
}

TEST(FolderRecord, StoredRowDefaultsAndMuteIsLocalTag) {
  auto account = makeAccount();
  auto plain = FolderModel::init();
  plain->setLocalTag(false);
  QByteArray info = plain->Info();
  // No display name stored: the name stands in.
  {
    // Built by hand because Info always writes a displayName key, so it cannot produce an archive
    // that lacks one.
    ArchiveDictionary d{{"hided", false}};
    info = KeyedArchive::archive(ArchiveValue::dictionary(d, true));
  }
  auto a = FolderModel::initFolder({{"idx", 1}, {"name", "Box"}, {"infox", info}}, account);
  EXPECT_EQ(a->displayName(), QStringLiteral("Box"));
  // The archive says the folder is no local tag, but code 101 overrides the stored value.
  auto mute = FolderModel::initFolder({{"idx", 2}, {"name", "M"}, {"standardFolderid", 101}, {"infox", plain->Info()}}, account);
  EXPECT_TRUE(mute->isLocalTag());
  // A damaged settings archive keeps the columns and the defaults.
  auto damaged = FolderModel::initFolder({{"idx", 5}, {"name", "D"}, {"infox", QByteArray("not an archive")}}, account);
  EXPECT_EQ(damaged->rowid(), 5);
  EXPECT_EQ(damaged->position(), -1);
}

TEST(FolderRecord, ArchivedFormComesBackAsTheLiveFolder) {
  ScopedFolderServices services;
  auto account = makeAccount(4);
  // The archived bytes only identify the folder. Decoding looks it up among the application's
  // accounts, so the account has to be registered first.
  services.app->accounts << account;
  auto folder = account->add(12, QStringLiteral("Work"));
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(folder));
  ASSERT_FALSE(bytes.isEmpty());
  const Unarchived u = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(u.ok());
  // Compares addresses: decoding must hand back the very object the account holds, not an equal
  // copy.
  EXPECT_EQ(u.value.objectAs<FolderModel>().get(), folder.get());

  // The same bytes now decode without error but yield no folder, so callers have to handle a null
  // object even when ok() is true.
  folder->setDisabled(true);
  const Unarchived gone = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone.value.objectAs<FolderModel>(), nullptr);
}

TEST(FolderRecord, EqualityBySameRowOfSameAccount) {
  auto a1 = makeAccount(1);
  auto a2 = makeAccount(2);
  auto f = FolderModel::initFolder({{"idx", 3}}, a1);
  // Two separate objects are equal when row and account both match; the same row 3 in another
  // account is a different folder.
  EXPECT_TRUE(f->isEqualToFolderModel(FolderModel::initFolder({{"idx", 3}}, a1)));
  EXPECT_FALSE(f->isEqualToFolderModel(FolderModel::initFolder({{"idx", 3}}, a2)));
  auto g1 = FolderModel::initGroupFolderWithAccount(a1);
  auto g2 = FolderModel::initGroupFolderWithAccount(a1);
  // Group folders of one account stay equal even when their names differ.
  g2->setName(QStringLiteral("other"));
  EXPECT_TRUE(g1->isEqualToFolderModel(g2));
  EXPECT_FALSE(f->isEqualToFolderModel(nullptr));
  // Folders without a row (virtual ones, local tags) are told apart by their code: selecting
  // Today while To Read is selected must be a change.
  auto toRead = FolderModel::initVirtualFolderWithAccount(a1, 53);
  auto today = FolderModel::initVirtualFolderWithAccount(a1, 54);
  EXPECT_FALSE(toRead->isEqualToFolderModel(today));
  EXPECT_TRUE(today->isEqualToFolderModel(FolderModel::initVirtualFolderWithAccount(a1, 54)));
  EXPECT_FALSE(today->isEqualToFolderModel(FolderModel::initVirtualFolderWithAccount(a2, 54)));
  // A group folder is not mistaken for a virtual folder of the same account, even one with code 0.
  EXPECT_FALSE(g1->isEqualToFolderModel(FolderModel::initVirtualFolderWithAccount(a1, 0)));
}

TEST(FolderRecord, VirtualAndLocalTagFolders) {
  auto account = makeAccount();
  auto today = FolderModel::initVirtualFolderWithAccount(account, 54);
  // The name is derived from the code: 54 gives Today under the bracketed prefix, while 58 has no
  // name and leaves it empty.
  EXPECT_EQ(today->name(), QStringLiteral("[Skylarkxxx]/Today"));
  EXPECT_EQ(today->fetched(), 1);
  EXPECT_TRUE(FolderModel::initVirtualFolderWithAccount(account, 58)->name().isEmpty());
  auto mute = FolderModel::initLocalFolderWithAccount(account, QStringLiteral("Muted"), 101);
  // Local folders take the caller's name behind a prefix of their own, which cleanedName later
  // strips for display.
  EXPECT_EQ(mute->name(), QStringLiteral("[SkylarkxxxLocalxxx]/Muted"));
  EXPECT_TRUE(mute->isLocalTag());
  EXPECT_EQ(FolderModel::initExFolder(nullptr, account), nullptr);
}

TEST(FolderRecord, MovingSetSkipsFoldersWithoutServer) {
  ScopedFolderServices services;
  auto account = makeAccount();
  auto inbox = account->add(1, QStringLiteral("INBOX"), 1);
  auto today = FolderModel::initVirtualFolderWithAccount(account, 54);
  auto m = LightModel::initVoid();
  // The moving set is keyed by this message id, so the record needs no account or row, but it does
  // need the id before it is added.
  m->extReal()->messageId.set(QStringLiteral("<a@b>"));
  // Ignored without an error, because a virtual folder has no server side to move messages on.
  today->AddMovingMessage(m);
  EXPECT_FALSE(today->IsMovingMessage(QStringLiteral("<a@b>")));
  inbox->AddMovingMessage(m);
  EXPECT_TRUE(inbox->IsMovingMessage(QStringLiteral("<a@b>")));
  inbox->RemoveMovingMessage(m);
  EXPECT_FALSE(inbox->IsMovingMessage(QStringLiteral("<a@b>")));
}

// A mark lifted while a check of the folder runs stays until the check is over (it may store
// what it read of the server before the move ended); one set again meanwhile stays after it.
TEST(FolderRecord, AMarkLiftedDuringACheckStaysUntilTheCheckEnds) {
  ScopedFolderServices services;
  auto account = makeAccount();
  auto inbox = account->add(1, QStringLiteral("INBOX"), 1);
  auto m = LightModel::initVoid();
  const QString id = QStringLiteral("<a@b>");
  m->extReal()->messageId.set(id);
  struct Case {
    const char* name;
    bool markedAgain;      // a new move of it starts before the check ends
    bool movingAfterCheck;
  };
  for (const Case& c : {Case{"lifted", false, false}, Case{"moving again", true, true}}) {
    SCOPED_TRACE(c.name);
    inbox->AddMovingMessage(m);
    inbox->CheckBegins();
    // Checks are counted, not flagged: with two running, the first CheckEnds must not release the
    // lifted mark, only the second may.
    inbox->CheckBegins();  // a second check of the folder at the same time
    inbox->RemoveMovingMessage(m);
    EXPECT_TRUE(inbox->IsMovingMessage(id));
    // Marking again cancels the pending removal. Otherwise the end of the checks would drop the
    // mark of a move that is still going on.
    if (c.markedAgain) inbox->AddMovingMessage(m);
    inbox->CheckEnds();
    EXPECT_TRUE(inbox->IsMovingMessage(id)) << "a check that began before the move ended still runs";
    inbox->CheckEnds();
    EXPECT_EQ(inbox->IsMovingMessage(id), c.movingAfterCheck);
    // In the first case the mark is already gone and this does nothing; in the second it is
    // removed immediately. Either way the shared inbox starts the next case unmarked.
    inbox->RemoveMovingMessage(m);
    EXPECT_FALSE(inbox->IsMovingMessage(id)) << "no check runs: lifted at once";
  }
}

// prefix and delimiter are set on the account, not the folder; shown and indent are what the
// folder must derive from them and the name.
struct NameCase {
  qint64 provider;
  QString prefix, delimiter, name;
  QString shown;
  qint64 indent;  // -1: unchanged (0)
};

TEST(FolderNames, DisplayNames) {
  // Only the last part of a path is shown, and the depth becomes the indent: "Work/Projects/2015"
  // gives "2015" at 2. The account's prefix is dropped before counting, so "INBOX.Archive" has
  // indent 0. Known names are translated, as "Deleted Messages" becomes Trash, and the bracketed
  // Gmail prefix is removed in either letter case.
  const NameCase cases[] = {
      {10, "", "/", "[Skylarkxxx]/Today", L("Today"), 0},
      {10, "", "/", "[SkylarkxxxLocalxxx]/Muted", L("Muted"), 0},
      {10, "INBOX.", ".", "INBOX.[Skylark].Memo", L("Memo"), 1},
      {0, "", "/", "[Gmail]/Sent Mail", "Sent Mail", 0},
      {0, "", "/", "[GMAIL]/INBOX", "Inbox", 0},
      {10, "", "/", "Work/Projects/2015", "2015", 2},
      {10, "", "/", "INBOX", L("Inbox"), 0},
      {10, "", "/", "Deleted Messages", L("Trash"), 0},
      {10, "INBOX.", ".", "INBOX.Archive", "Archive", 0},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    auto account = makeAccount(1, c.provider);
    account->prefix = c.prefix;
    account->delimiter = c.delimiter;
    auto f = FolderModel::init();
    // cleanedName reads prefix, delimiter and provider through the account, so a folder without
    // one could not give these results.
    f->setAcc(account);
    f->setName(c.name);
    EXPECT_EQ(f->cleanedName(), c.shown);
    EXPECT_EQ(f->indent(), c.indent);
  }
}

TEST(FolderNames, NameAndCountTexts) {
  // Needed although no account is used: the name texts ask the shared services whether to show the
  // total or the unread number.
  ScopedFolderServices services;
  auto f = FolderModel::init();
  f->setName(QStringLiteral("Work"));
  f->AssignUnreadName(QStringLiteral("3"));
  EXPECT_EQ(f->nameUnreadCountPretty(), QStringLiteral("Work (3)"));
  // The plain form adds a number only when totals are preferred, and then without brackets: "Work"
  // here, "Work 10" further down.
  EXPECT_EQ(f->nameUnreadCount(), QStringLiteral("Work"));
  services.app->countAll = true;
  EXPECT_EQ(f->nameUnreadCountPretty(), QStringLiteral("Work (3)"));  // empty count text falls back
  f->AssignCountName(QStringLiteral("10"));
  // Once a count text exists it replaces the unread text, so 10 is shown and not 3.
  EXPECT_EQ(f->nameUnreadCountPretty(), QStringLiteral("Work (10)"));
  EXPECT_EQ(f->nameUnreadCount(), QStringLiteral("Work 10"));
  services.app->countAll = false;
  EXPECT_EQ(f->nameUnreadCountAttributed(Qt::red).text, QStringLiteral("Work"));
}

TEST(FolderColours, CustomThemeKeepsOrTakesTheColour) {
  ScopedFolderServices services;
  auto account = makeAccount();
  auto f = account->add(1, QStringLiteral("Work"));
  // The second argument decides whether an existing colour may be replaced. With false a colour is
  // taken only by a folder that has none.
  f->AssignColorx(Qt::red, false);  // no colour yet: taken
  EXPECT_EQ(f->colorCustom(), QColor(Qt::red));
  // Read after the first colour was taken, so the check below covers only the two green calls: the
  // refused one stores no row, the forced one stores one.
  const int stored = account->folderRowsStored;
  f->AssignColorx(Qt::green, false);
  EXPECT_EQ(f->colorCustom(), QColor(Qt::red));
  f->AssignColorx(Qt::green, true);
  EXPECT_EQ(f->colorx(), QColor(Qt::green));
  EXPECT_EQ(account->folderRowsStored, stored + 1);
  // Outside the custom theme the colour is still applied to the folder, but its row is not stored.
  account->theme = 3;
  f->AssignColorx(Qt::blue);
  EXPECT_EQ(f->colorx(), QColor(Qt::blue));
  EXPECT_EQ(account->folderRowsStored, stored + 1);
}

TEST(FolderMenu, CustomFoldersAreNotIndentedAndUseTheCacheImage) {
  auto account = makeAccount();
  auto todo = account->add(1, QStringLiteral("[Skylark]/To Do"), 11);
  // Must have no effect on the menu: the item of a custom folder is placed at level 0 whatever its
  // own indent.
  todo->setIndent(3);
  todo->AssignUnreadName(QStringLiteral("2"));
  const FolderModel::MenuItem item = todo->FolderMenuItem();
  EXPECT_EQ(item.indentationLevel, 0);
  EXPECT_EQ(item.attributedTitle, item.title + QStringLiteral(" (2)"));
  // The item holds the folder weakly, so it does not keep the folder alive, and whoever handles a
  // menu choice has to lock it and allow for null.
  EXPECT_EQ(item.representedObject.lock(), todo);
}

}  // namespace
}  // namespace skylark::testing
