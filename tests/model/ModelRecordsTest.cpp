// Archive round trips of the model's archived records, local message records, addresses,
// attachments, groups, references and the quick-reply state.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderMiniModel.h"
#include "model/GroupModel.h"
#include "model/LightMiniModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/MailUtilities.h"
#include "model/MenuModel.h"
#include "model/ModelFakes.h"
#include "model/QuickReplyModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/mail/MCOAddress.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Archives an object and reads it back as the same type. Registration comes before either step, so
// that the archive knows the class. The checks are EXPECT because the fatal ASSERT macros need a
// function returning void; callers therefore test the returned pointer before using it.
template <class T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object) {
  T::registerArchiving();
  Error error;
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(object), &error);
  EXPECT_TRUE(error.ok());
  auto back = KeyedArchive::unarchiveObject<T>(bytes, &error);
  EXPECT_TRUE(error.ok()) << error.description.toStdString();
  return back;
}

// The second entry uses a negative uid and several flag bits (0x45 is 69), so both the sign and
// the full flag value have to survive.
TEST(ArchiveRoundTrip, FolderMap) {
  const FolderUidMap map{{1, UidFlags::make(7, 2)}, {9, UidFlags::make(-42, 0x45)}};
  const FolderUidsRead back = UnarchiveFolderUids(ArchiveFolderUids(map));
  ASSERT_TRUE(back.error.ok());
  EXPECT_TRUE(back.rootWasMutable);
  // Asserted before the lookups, because they dereference what they find under 1 and 9.
  ASSERT_EQ(back.map.size(), 2);
  EXPECT_EQ(back.map[9]->uid(), -42);
  EXPECT_EQ(back.map[9]->flags(), 0x45);
  EXPECT_EQ(back.map[1]->description(), QStringLiteral("uid:7 flags:2"));
}

TEST(ArchiveRoundTrip, Address) {
  auto a = AddressModel::initWithMail(QStringLiteral("  Anna@Example.COM \n"), QStringLiteral("Anna"), QStringLiteral("Rossi"),
                                      QStringLiteral("ACME"), QStringLiteral("ar"), QByteArray("x"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mail(), QStringLiteral("anna@example.com"));  // trimmed and lower-cased
  // The initializer does not take these four fields, so they are set by hand to have the archive
  // tested on them too.
  a->setRank(5);
  a->setProvider(2);
  a->setAccountMail(QStringLiteral("me@example.com"));
  a->setDomain(QStringLiteral("example.com"));
  auto b = roundTrip(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mail(), a->mail());
  EXPECT_EQ(b->firstName(), a->firstName());
  EXPECT_EQ(b->lastName(), a->lastName());
  EXPECT_EQ(b->rank(), 5);
  EXPECT_EQ(b->provider(), 2);
  EXPECT_EQ(b->info(), QByteArray("x"));
  EXPECT_EQ(b->accountMail(), a->accountMail());
  EXPECT_EQ(b->company(), QStringLiteral("ACME"));
  EXPECT_EQ(b->nickname(), QStringLiteral("ar"));
  EXPECT_EQ(b->domain(), a->domain());
}

// What an address is stored as: plain lower-case ones as they come, the rest trimmed and
// lower-cased (non-ASCII capitals included); blank or missing ones make no record.
TEST(AddressRecord, StoredAddressIsTrimmedAndLowerCase) {
  // The given address has three forms worth telling apart: no value, a null string and a real
  // string.
  struct Case {
    std::optional<QString> given;
    std::optional<QString> stored;  // nothing: no record
  };
  const Case cases[] = {
      {QStringLiteral("ann@example.org"), QStringLiteral("ann@example.org")},
      {QStringLiteral("Ann@Example.ORG"), QStringLiteral("ann@example.org")},
      {QStringLiteral(" ann@example.org\r\n"), QStringLiteral("ann@example.org")},
      {QStringLiteral("\tZ@x"), QStringLiteral("z@x")},
      {QStringLiteral("ann smith@example.org"), QStringLiteral("ann smith@example.org")},
      {QStringLiteral("\u00c5SA@EXAMPLE.SE"), QStringLiteral("\u00e5sa@example.se")},
      {QStringLiteral("\u00e5sa@example.se\u00a0"), QStringLiteral("\u00e5sa@example.se")},
      {QStringLiteral("~{}|@x"), QStringLiteral("~{}|@x")},
      {QStringLiteral(" \t\n"), std::nullopt},
      {QString(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto a = AddressModel::initWithMailName(c.given, QStringLiteral("Ann Smith"));
    const std::string given = c.given.value_or(QStringLiteral("(none)")).toStdString();
    // Both must be present or both absent. This makes it right to skip the cases without a record
    // on the next line.
    ASSERT_EQ(bool(a), bool(c.stored)) << given;
    if (!a) continue;
    EXPECT_EQ(a->mail(), c.stored) << given;
    EXPECT_EQ(a->firstName(), QStringLiteral("Ann")) << given;
    EXPECT_EQ(a->lastName(), QStringLiteral("Smith")) << given;
  }
}

// A message's address records made together are each what initWithMCOAddress makes, for any
// number of addresses (beyond the block's sizes too); one held alone keeps its block alive, and
// the block goes with the last of them.
TEST(AddressRecord, RecordsMadeTogetherAreTheSingleRecordsAndLiveWhileHeld) {
  // The second address is blank and makes no record, so the block also has to cope with a counted
  // slot that stays unused. The third has quotes in its display name.
  const QList<MCOAddress> offered{
      MCOAddress::addressWithDisplayName(QStringLiteral("Ann Smith"), QStringLiteral("Ann@Example.org")),
      MCOAddress::addressWithMailbox(QStringLiteral("  ")),
      MCOAddress::addressWithDisplayName(QStringLiteral("\"Bo\" B"), QStringLiteral("bo@example.org")),
      MCOAddress::addressWithDisplayName(QStringLiteral("Cy"), QStringLiteral("cy@example.org")),
  };
  // The list is repeated to reach each count. With 40, every fourth address is blank, which leaves
  // 30 records. Position 0 always takes the first address, so the front record is Ann's for each
  // count.
  for (qsizetype count : {1, 3, 4, 5, 7, 8, 9, 40}) {
    // A weak pointer watches the record without keeping it alive.
    std::weak_ptr<AddressModel> watched;
    AddressPtr kept;
    {
      // The block and the vector of records live in this inner scope. Once it closes, the kept
      // pointer is the sole owner left.
      AddressBlock block(count);
      std::vector<AddressPtr> made;
      for (qsizetype i = 0; i < count; ++i) {
        const MCOAddress& a = offered[i % offered.size()];
        const AddressPtr single = AddressModel::initWithMCOAddress(a);
        const AddressPtr together = block.make(a);
        // A blank address must give null both ways; comparing the two pointers as bool covers that
        // before either is dereferenced.
        ASSERT_EQ(bool(single), bool(together)) << count << " " << i;
        if (!single) continue;
        EXPECT_EQ(together->mail(), single->mail());
        EXPECT_EQ(together->firstName(), single->firstName());
        EXPECT_EQ(together->lastName(), single->lastName());
        EXPECT_EQ(together->company(), single->company());
        EXPECT_TRUE(together->isEqualToModel(single));
        made.push_back(together);
      }
      // One more than counted is still made.
      made.push_back(block.make(offered[0]));
      ASSERT_TRUE(made.back());
      kept = made.front();
      watched = made.front();
    }
    EXPECT_FALSE(watched.expired()) << count;
    EXPECT_EQ(kept->mail(), QStringLiteral("ann@example.org"));
    // Writes to the record after the block object is gone, which would fail if its memory had gone
    // with it.
    kept->setNickname(QStringLiteral("annie"));
    EXPECT_EQ(kept->nickname(), QStringLiteral("annie"));
    // Drops the last owner, so the weak pointer must now have expired.
    kept.reset();
    EXPECT_TRUE(watched.expired()) << count;
  }
}

// An absent address stays absent through the archive, and two such records are unequal even when
// both were read from the same original. Code that looks for duplicates cannot rely on them
// matching.
TEST(ArchiveRoundTrip, AddressWithoutMailEqualsNothing) {
  auto a = AddressModel::init();
  a->setMail(std::nullopt);
  auto b = roundTrip(a);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->mail());
  EXPECT_FALSE(b->isEqualToModel(*roundTrip(a)));
}

// The path lies under the home directory and must come back as the same full path.
TEST(ArchiveRoundTrip, AttachmentWithHomePath) {
  auto a = AttachmentModel::init();
  a->setEncoding(3);
  a->setInternalx(0);
  a->setSize(1234);
  a->setFileName(QStringLiteral("report.pdf"));
  a->setPath(QDir::homePath() + QStringLiteral("/mail/report.pdf"));
  a->setPartId(QStringLiteral("1.2"));
  a->setContentype(QStringLiteral("application/pdf"));
  auto b = roundTrip(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->encoding(), 3);
  EXPECT_EQ(b->internalx(), 0);
  EXPECT_EQ(b->size(), 1234);
  EXPECT_EQ(b->fileName(), a->fileName());
  EXPECT_EQ(b->path(), a->path());
  EXPECT_EQ(b->partId(), a->partId());
  EXPECT_EQ(b->contentype(), a->contentype());
  EXPECT_FALSE(b->contentId());  // absent stays absent
}

// No member list and an empty one are different states. A null list comes back null from the
// archive, while a stored row with a null infox gives a group with an empty list.
TEST(ArchiveRoundTrip, GroupKeepsAbsentMembers) {
  auto g = GroupModel::init();
  g->setIdx(QStringLiteral("g1"));
  g->setName(QStringLiteral("Team"));
  g->setProviderGroup(1);
  // addresses() gives access to the group's own list, so appending to it changes the group; a new
  // group already has one.
  g->addresses()->append(AddressModel::initWithMailName(QStringLiteral("a@x.org"), QStringLiteral("A B")));
  auto b = roundTrip(g);
  ASSERT_TRUE(b && b->addresses());
  EXPECT_EQ(b->addresses()->size(), 1);
  // The number of members is added in parentheses when there are some. Without members the text is
  // the bare name, as with "N" below.
  EXPECT_EQ(b->desc(), QStringLiteral("Team (1)"));
  g->setAddresses(nullptr);
  EXPECT_FALSE(roundTrip(g)->addresses());
  // The stored row form.
  auto stored = GroupModel::initWithDictionary({{"idx", "g2"}, {"name", "N"}, {"infox", QVariant::fromValue(nullptr)}});
  EXPECT_EQ(stored->desc(), QStringLiteral("N"));
  EXPECT_TRUE(stored->addresses()->isEmpty());
}

// Both references consist of a row id and an account id; the folder one also has a group flag. The
// text "Lmm 99 4" shows both numbers after the round trip.
TEST(ArchiveRoundTrip, References) {
  auto f = FolderMiniModel::initWithRowid(12, 3);
  f->setGroup(true);
  auto fb = roundTrip(f);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->rowid(), 12);
  EXPECT_EQ(fb->accId(), 3);
  EXPECT_TRUE(fb->group());
  auto l = roundTrip(LightMiniModel::initWithRowid(99, 4));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->description(), QStringLiteral("Lmm 99 4"));
}

// A reference stores ids, not the object, and finds the object through the installed application:
// first the account, then the row in it. Both results are compared as pointers, so it must be the
// very same object.
TEST(References, ResolveThroughTheApplication) {
  ScopedModelServices services;
  auto account = std::make_shared<FakeAccount>(4);
  // Without this entry the application does not know account 4 and both references would resolve
  // to null.
  services.app->accounts << account;
  auto folder = account->addFolder(12, QStringLiteral("Work"));
  auto lm = LightModel::initWithAccount(account);
  lm->setRowid(99);
  account->index << lm;
  EXPECT_EQ(lm->LightMiniModel()->LightModel(), lm);
  EXPECT_EQ(FolderMiniModel::initWithFolderModel(*folder)->FolderModel(), folder);
  // The folder still exists, but the account answers for a disabled one as if it were absent, so
  // the reference resolves to nothing.
  folder->setDisabled(true);
  EXPECT_FALSE(FolderMiniModel::initWithFolderModel(*folder)->FolderModel());
  // Row 99 exists in account 4; asking for it in account 5 must not find it.
  EXPECT_FALSE(LightMiniModel::initWithRowid(99, 5)->LightModel());
}

// ---- Local records ----

TEST(LocalRecords, CreateLocalFailsWhenTheRowIsNotInserted) {
  ScopedModelServices services;
  services.outbox->failInsert = true;
  auto account = std::make_shared<FakeAccount>();
  // The drafts folder is present, so the refused insert is what makes CreateLocal fail.
  account->addFolder(51, QStringLiteral("[Skylarkxxx]/Local Drafts"), kFolderLocalDrafts);
  EXPECT_FALSE(LightModel::CreateLocal(account));
  // After a failed insert there is no row to mark, so the step that sets the sending status must
  // not have run.
  EXPECT_TRUE(services.outbox->sendingSet.isEmpty());
}

// Follows a draft all the way round: CreateLocal inserts it, the test fills its details,
// UpdateLocal writes them to the row, and initLocal builds a second record from that row. Reading
// the second record then loads the rest.
TEST(LocalRecords, CreatedDraftReloadsWithWhatItRepliesTo) {
  ScopedModelServices services;
  auto account = std::make_shared<FakeAccount>(1);
  services.app->accounts << account;
  account->addFolder(51, QStringLiteral("[Skylarkxxx]/Local Drafts"), kFolderLocalDrafts);
  auto original = LightModel::initWithAccount(account);
  original->setRowid(7);
  // The reloaded draft finds its original by row id in this index, so the original has to be
  // listed here.
  account->index << original;

  LightModelPtr lm = LightModel::CreateLocal(account);
  ASSERT_TRUE(lm);
  // A local record is entered in the drafts folder with its own row id as the uid.
  EXPECT_EQ(lm->UidForFolderId(51), lm->rowid());
  // CreateLocal marks the new row exactly once.
  EXPECT_EQ(services.outbox->sendingSet, QList<qint64>{lm->rowid()});
  const DetailPtr d = lm->_realExt();
  // From here on the live details are changed; the stored row still has the empty draft until
  // UpdateLocal below.
  d->_subject.set(QStringLiteral("Re: plans"));
  d->addr.set(AddressModel::initWithMailName(QStringLiteral("me@example.com"), QStringLiteral("Me")));
  d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("you@example.com"), QStringLiteral("You There"))});
  d->htmlBody.set(QStringLiteral("<p>hi</p>"));
  d->plainBody.set(QStringLiteral("hi"));
  d->signId.set(QStringLiteral("sig-1"));
  d->composer_type = 1;
  // The row id is what gets stored about the original message. The pointer to it has to be found
  // again after loading.
  d->repliedByRowid = 7;
  auto att = AttachmentModel::init();
  att->setFileName(QStringLiteral("a.txt"));
  d->attachments.set(QList<AttachmentPtr>{att});
  ASSERT_TRUE(services.outbox->UpdateLocal(lm));

  LightModelPtr back = LightModel::initLocal(services.outbox->rows[lm->rowid()]);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rowid(), lm->rowid());
  EXPECT_EQ(back->UidForFolderId(51), lm->rowid());
  EXPECT_EQ(back->subject(), QStringLiteral("Re: plans"));  // completes from the row
  // Checked after subject() has been read, since that read is what brings in the details.
  EXPECT_TRUE(back->_realExt()->fullLoaded.load());
  ASSERT_EQ(back->to().size(), 1);
  EXPECT_EQ(back->to().first()->mail(), QStringLiteral("you@example.com"));
  EXPECT_EQ(back->htmlBody(), QStringLiteral("<p>hi</p>"));
  EXPECT_EQ(back->attachmentString(), QStringLiteral("a.txt"));
  EXPECT_EQ(back->_realExt()->signId.get(), QStringLiteral("sig-1"));
  EXPECT_EQ(back->_realExt()->composer_type.load(), 1);
  EXPECT_EQ(back->_realExt()->repliedByRowid.load(), 7);
  // The link is weak, so the draft does not keep the original alive; here the account's index
  // still holds it and lock() gives the same object.
  EXPECT_EQ(back->_realExt()->replyModel.get().lock(), original);
}

// Loading over a record that already has content must not leave old values behind: a field absent
// from the stored data is cleared, not skipped.
TEST(LocalRecords, MissingArchiveKeyClearsTheField) {
  ScopedModelServices services;
  LightModelPtr lm = LightModel::initVoid();
  lm->_realExt()->htmlBody.set(QStringLiteral("old"));
  LightModelPtr empty = LightModel::initVoid();
  // Makes DataLocal write its archive without an HTML body.
  empty->_realExt()->htmlBody.set(std::nullopt);
  lm->LoadFullLocal({{"idx", 3}, {"infox", empty->DataLocal()}});
  EXPECT_FALSE(lm->_realExt()->htmlBody.get());
}

// ---- Addresses and address lists ----

struct NameCase {
  const char* display;
  // No value in this table means a name that is present but empty, because of how the test
  // compares them.
  std::optional<QString> first, last;
  QString fullName, fullNameInverted;
};

class NameSplit : public ::testing::TestWithParam<NameCase> {};

struct InvertedPrefs : ModelPreferences {
  bool inverted = false;
  bool PrefUseInvertedAddresses() const override { return inverted; }
};

TEST_P(NameSplit, FirstAndLast) {
  const NameCase& c = GetParam();
  auto prefs = std::make_shared<InvertedPrefs>();
  // The preferences are the sole service installed here, so a case cannot depend on the
  // application or outbox.
  ModelServices s;
  s.preferences = prefs;
  ModelServices::install(skylark::testing::installKeyForTesting(), s);
  auto a = AddressModel::initWithMailName(QStringLiteral("x@y.z"), QString::fromUtf8(c.display));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->firstName().value_or("<none>"), c.first.value_or(""));
  EXPECT_EQ(a->lastName().value_or("<none>"), c.last.value_or(""));
  EXPECT_EQ(a->fullName(), c.fullName);
  // Flipped after the record was made, so fullName has to ask for the preference on each call
  // rather than keep its text.
  prefs->inverted = true;
  EXPECT_EQ(a->fullName(), c.fullNameInverted);
  // Installed by hand, so removed by hand; otherwise later tests would run with these preferences.
  ModelServices::install(skylark::testing::installKeyForTesting(), {});
}

// The name is split at the first blank: "Anna Maria Rossi" gives Anna and "Maria Rossi". A single
// word becomes the last name. Quotes turn into blanks and the quoted name is not split, so all of
// " Rossi, Anna " lands in the first name and fullName trims it. A leading blank leaves the first
// name empty. Extra blanks between and after the names are dropped. With one name missing, both
// orders give the same text.
INSTANTIATE_TEST_SUITE_P(
    Table, NameSplit,
    ::testing::Values(NameCase{"Smith", std::nullopt, QString("Smith"), "Smith", "Smith"},
                      NameCase{"Anna Maria Rossi", QString("Anna"), QString("Maria Rossi"), "Anna Maria Rossi", "Maria Rossi Anna"},
                      NameCase{"\"Rossi, Anna\"", QString(" Rossi, Anna "), std::nullopt, "Rossi, Anna", "Rossi, Anna"},
                      NameCase{" Lead Blank", QString(""), QString("Lead Blank"), "Lead Blank", "Lead Blank"},
                      NameCase{"Anna   Rossi  ", QString("Anna"), QString("Rossi"), "Anna Rossi", "Rossi Anna"}));

TEST(Address, StoreFieldsReadAsUnsetUntilSet) {
  // A sender from a header carries none of what the address store adds.
  auto a = AddressModel::initWithMailName(QStringLiteral("ann@x.org"), QStringLiteral("Ann Lee"), QString(), QString());
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->company().isNull());
  EXPECT_TRUE(a->nickname().isNull());
  EXPECT_TRUE(a->domain().isNull());
  EXPECT_TRUE(a->accountMail().isNull());
  EXPECT_FALSE(a->info().has_value());
  EXPECT_TRUE(a->groups().isEmpty());
  EXPECT_EQ(a->_acc(), nullptr);
  a->setCompany(QStringLiteral(""));  // empty, not null: kept as given
  EXPECT_FALSE(a->company().isNull());
  a->setNickname(QStringLiteral("al"));
  // Setting even a null byte array counts as setting it, so has_value() turns true.
  a->setInfo(QByteArray());
  EXPECT_EQ(a->nickname(), QStringLiteral("al"));
  EXPECT_TRUE(a->info().has_value());
  // A copy must carry the store fields along and keep the difference between an empty company and
  // a null one.
  auto copy = a->copy();
  EXPECT_EQ(copy->nickname(), QStringLiteral("al"));
  EXPECT_FALSE(copy->company().isNull());
}

// The two ways in differ: a blank or absent address gives null from initWithMailName, but
// initWithDictionary still returns a record. Callers of the first have to check the pointer.
TEST(Address, BlankAddressesYieldNothing) {
  EXPECT_FALSE(AddressModel::initWithMailName(QStringLiteral("   "), QStringLiteral("x")));
  EXPECT_FALSE(AddressModel::initWithMailName(std::nullopt, QStringLiteral("x")));
  EXPECT_TRUE(AddressModel::initWithDictionary(QVariantMap{{"mail", "  "}}));
}

// One address is made from a name pair and one from a stored row, in different case and with a
// leading blank, yet both must compare equal and share a hash.
TEST(Address, EqualityAndHashIgnoreCaseAndBlanks) {
  auto a = AddressModel::initWithMailName(QStringLiteral("Bob@X.org"), QString());
  auto b = AddressModel::initWithDictionary(QVariantMap{{"mail", " bob@x.ORG"}});
  EXPECT_TRUE(a->isEqualToModel(*b));
  EXPECT_EQ(a->hash(), b->hash());
}

// desc puts the address in angle brackets and plaindesc leaves them out. For completion the typed
// key "le" matches Lee, so the last name moves to the front and the text begins with what was
// typed. An empty key gives an empty text.
TEST(Address, TextsAndCompletion) {
  auto a = AddressModel::initWithMailName(QStringLiteral("ann@x.org"), QStringLiteral("Ann Lee"));
  EXPECT_EQ(a->desc(), QStringLiteral("Ann Lee <ann@x.org>"));
  EXPECT_EQ(a->plaindesc(), QStringLiteral("Ann Lee ann@x.org"));
  EXPECT_EQ(a->descOnKey(QStringLiteral("le")), QStringLiteral("Lee Ann ann@x.org"));
  EXPECT_EQ(a->descOnKey(QString()), QString());
  auto bare = AddressModel::initWithMailName(QStringLiteral("z@x.org"), std::nullopt);
  EXPECT_EQ(bare->desc(), QStringLiteral("<z@x.org>"));
}

TEST(AddressLists, JoinAndMenu) {
  ScopedModelServices services;
  LightModelPtr lm = LightModel::initVoidExtended();
  // A record with neither name nor address, placed between two usable ones.
  auto empty = AddressModel::init();
  lm->_realExt()->to.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("a@x.org"), QStringLiteral("Al Bo")),
                                           empty, AddressModel::initWithMailName(QStringLiteral("c@x.org"), std::nullopt)});
  // The empty record still takes its place in the joined text, hence the two commas in a row. The
  // menu below leaves it out.
  EXPECT_EQ(lm->GetReceiver(), QStringLiteral("Al Bo, , c@x.org"));
  // No copy recipients and no sender were set; both read as an empty string.
  EXPECT_EQ(lm->GetCC(), QString());
  EXPECT_EQ(lm->GetMail(), QString());
  const MenuModel menu = lm->AddressesforMessage();
  EXPECT_EQ(menu.title, QStringLiteral("AddressesforMessage"));
  ASSERT_EQ(menu.items.size(), 3);  // separator, two recipients with a description
  EXPECT_TRUE(menu.items[0].separator);
  EXPECT_EQ(menu.items[1].title, QStringLiteral("To: Al Bo <a@x.org>"));
  ASSERT_TRUE(menu.items[1].submenu);
  // The first submenu entry copies the bare address, without the name. An action receives its own
  // menu item as the argument, so the item is passed to itself.
  const MenuItemModel copy = menu.items[1].submenu->items[0];
  copy.action(copy);
  EXPECT_EQ(services.app->pasteboard, QStringList{"a@x.org"});
}

// ---- Attachments ----

TEST(Attachment, TestsAreRemembered) {
  auto a = AttachmentModel::init();
  a->setInternalx(0);
  // The name ends in .mail, which makes the attachment forbidden; the charset after the semicolon
  // must not stop it from counting as text.
  a->setFileName(QStringLiteral("x.mail"));
  a->setContentype(QStringLiteral("text/html; charset=utf-8"));
  EXPECT_TRUE(a->isForbidden());
  EXPECT_TRUE(a->isText());
  EXPECT_FALSE(a->isVisibleAtt());
  // The test on the name is case sensitive, so x.MAIL would not be forbidden, but renaming does
  // not clear the answer found before.
  a->setFileName(QStringLiteral("x.MAIL"));
  EXPECT_TRUE(a->isForbidden());  // remembered
  // Clearing the remembered answer makes the next call look at the name again, which now gives
  // false.
  a->setIsForbiddenVar(std::nullopt);
  EXPECT_FALSE(a->isForbidden());
}

TEST(Attachment, OpeningSomethingTheDesktopWouldRunAsksFirst) {
  ScopedModelServices services;
  QTemporaryDir dir;
  // The first five are judged with an extension in the name. README and prog have none, so their
  // first bytes decide: "#!" and the ELF header. That header is written as two literals because E
  // is a hex digit and would otherwise be read as part of the \x7f escape.
  struct Case {
    const char* name;
    QByteArray content;
    bool asks;
  } cases[] = {{"notes.txt", "hello", false},        {"launcher.desktop", "[Desktop Entry]", true},
               {"install.sh", "echo", true},          {"Tool.AppImage", "x", true},
               {"setup.exe", "MZ", true},             {"README", "#!/bin/sh\nrm -rf ~", true},
               {"prog", QByteArray("\x7f" "ELF\x02", 5), true}};
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    // Closed before the preview so that the content is on disk when the file is inspected.
    f.close();
    auto a = AttachmentModel::init();
    a->setFileName(QString::fromLatin1(c.name));
    a->setPath(path);
    // The application is shared by all cases, so its counters start from zero for each one.
    services.app->confirmations = 0;
    services.app->opened = 0;
    a->OpenPreview();
    EXPECT_EQ(services.app->confirmations, c.asks ? 1 : 0) << c.name;
    EXPECT_EQ(services.app->opened, c.asks ? 0 : 1) << c.name;  // the fake declines
  }
}

// The menu depends on whether the file exists at the attachment's path. An empty file is enough to
// get the five entries; a missing one leaves a single entry that starts the download.
TEST(Attachment, MenuByDownloadState) {
  ScopedModelServices services;
  QTemporaryDir dir;
  const QString path = dir.filePath("f.pdf");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  auto a = AttachmentModel::init();
  a->setPath(path);
  EXPECT_EQ(a->attachmentMenu(nullptr, 1).items.size(), 5);
  // The second argument is the number of attachments: with 3 instead of 1, the entry for saving
  // them all appears.
  EXPECT_EQ(a->attachmentMenu(nullptr, 3).items[1].title, QStringLiteral("Save all Attachments"));
  auto missing = AttachmentModel::init();
  missing->setPath(dir.filePath("gone.pdf"));
  MenuModel menu = missing->attachmentMenu(nullptr, 1);
  ASSERT_EQ(menu.items.size(), 1);
  // Runs the download entry. Afterwards the file is still missing, but the menu comes back empty,
  // so the download cannot be started twice from it.
  menu.items[0].action(menu.items[0]);
  EXPECT_EQ(services.app->downloads, 1);
  EXPECT_TRUE(missing->attachmentMenu(nullptr, 1).items.isEmpty());
}

// Until a window type with a name is set, the text ends in a blank after "windowtype"; type 3 adds
// its name there.
TEST(QuickReply, Description) {
  QuickReplyModel q;
  EXPECT_EQ(q.description(), QStringLiteral("isQuickReplying 1 height 200 type 0 windowtype "));
  q.setWindowType(3);
  EXPECT_TRUE(q.description().endsWith(QStringLiteral("RESPONDER_READERWINDOW")));
}

}  // namespace
