// The vCard reader over a corpus of cards (2.1 quoted-printable, 3.0 and 4.0 photos, the three
// group forms, missing VERSION, cut short) and hostile text; the folder as the address store's
// system contacts (imported, swept, unchanged files reused, written once), and its watcher.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardFolderWatcher.h"
#include "contacts/sources/VCardParser.h"
#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "support/CountingHttpServer.h"
#include "support/WaitFor.h"

using namespace skylark;

namespace {

QByteArray corpus(const char* name) {
  QFile f(QStringLiteral(SKYLARK_TEST_DATA_DIR "/vcard/") + QString::fromLatin1(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

VCard only(const char* name) {
  const VCardParse p = VCardParser::parse(corpus(name));
  EXPECT_EQ(p.cards.size(), 1) << name;
  EXPECT_EQ(p.skipped, 0) << name;
  return p.cards.value(0);
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

const QByteArray kPng = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

}  // namespace

// Each corpus card reads as its writer meant: names, organisation, nickname, every address with
// an at-sign once in order, categories, photos inline and never a link's.
TEST(VCardParser, TheCorpusReadsAsItsCardsSay) {
  const VCard greta = only("edge-two-mails.vcf");
  EXPECT_EQ(greta.first, QStringLiteral("Greta"));
  EXPECT_EQ(greta.last, QStringLiteral("Vogel"));
  EXPECT_EQ(greta.organization, QStringLiteral("Vogel & Söhne"));
  EXPECT_EQ(greta.nickname, QStringLiteral("Gretl"));
  EXPECT_EQ(greta.uid, QStringLiteral("edge-1"));
  EXPECT_EQ(greta.mails, (QStringList{QStringLiteral("greta@vogel.example"), QStringLiteral("g.vogel@work.example")}))
      << "the repeated address in another case or the one without an at-sign was kept";
  EXPECT_EQ(greta.categories, (QStringList{QStringLiteral("Friends"), QStringLiteral("Hiking")}));

  const VCard juergen = only("qp-utf8-21.vcf");
  EXPECT_EQ(juergen.last, QStringLiteral("Müller"));
  EXPECT_EQ(juergen.first, QStringLiteral("Jürgen Karl")) << "the soft break did not join the value";
  EXPECT_EQ(juergen.formatted, QStringLiteral("Jürgen Karl Müller"));
  EXPECT_EQ(juergen.mails, QStringList{QStringLiteral("juergen@mueller.example")});

  const VCard renee = only("qp-latin1-21.vcf");
  EXPECT_EQ(renee.last, QStringLiteral("François"));
  EXPECT_EQ(renee.first, QStringLiteral("Renée"));
  EXPECT_EQ(renee.mails, QStringList{QStringLiteral("renee@francois.example")});

  for (const char* name : {"photo-30.vcf", "photo-40.vcf"}) {
    SCOPED_TRACE(name);
    const VCard card = only(name);
    EXPECT_EQ(card.photo, kPng) << "the photo's bytes are not the PNG";
    EXPECT_FALSE(card.remotePhoto);
  }
  const VCard rita = only("remote-photo.vcf");
  EXPECT_TRUE(rita.photo.isEmpty());
  EXPECT_TRUE(rita.remotePhoto);

  const VCard nora = only("no-version.vcf");
  EXPECT_EQ(nora.mails, QStringList{QStringLiteral("nora@noversion.example")});
  EXPECT_EQ(nora.displayName(), QStringLiteral("Nora Noversion"));

  const VCardParse groups = VCardParser::parse(corpus("group-40.vcf"));
  ASSERT_EQ(groups.cards.size(), 2);
  EXPECT_TRUE(groups.cards[0].isGroup);
  EXPECT_EQ(groups.cards[0].members.size(), 3);
  EXPECT_TRUE(only("group-abs.vcf").isGroup);

  // Cut short: the whole card before it counts, the half one is skipped and counted.
  const VCardParse cut = VCardParser::parse(corpus("cut-short.vcf"));
  ASSERT_EQ(cut.cards.size(), 1);
  EXPECT_EQ(cut.cards[0].mails, QStringList{QStringLiteral("whole@card.example")});
  EXPECT_EQ(cut.skipped, 1);
}

// Hostile text: random bytes give nothing, a card past 1 MB is skipped, one of 10,000 lines keeps
// 200 addresses, a photo past 4 MB is left out; CRLF and LF read alike.
TEST(VCardParser, HostileTextIsBoundedSkippedAndCounted) {
  QByteArray noise(1 << 20, '\0');
  QRandomGenerator rng(183);
  for (char& c : noise) c = char(rng.bounded(256));
  const VCardParse random = VCardParser::parse(noise);
  EXPECT_TRUE(random.cards.isEmpty());

  QByteArray longCard = "BEGIN:VCARD\nVERSION:3.0\nFN:Many Lines\n";
  for (int i = 0; i < 10000; ++i) longCard += "EMAIL:p" + QByteArray::number(i) + "@many.example\n";
  longCard += "END:VCARD\n";
  const VCardParse many = VCardParser::parse(longCard);
  ASSERT_EQ(many.cards.size(), 1);
  EXPECT_EQ(many.cards[0].mails.size(), VCardParser::kMaxMails);

  QByteArray huge = "BEGIN:VCARD\nVERSION:3.0\nFN:Huge\nEMAIL:huge@card.example\nNOTE:" + QByteArray(VCardParser::kMaxCardBytes, 'x') +
                    "\nEND:VCARD\nBEGIN:VCARD\nFN:After\nEMAIL:after@card.example\nEND:VCARD\n";
  const VCardParse big = VCardParser::parse(huge);
  ASSERT_EQ(big.cards.size(), 1);
  EXPECT_EQ(big.cards[0].mails, QStringList{QStringLiteral("after@card.example")});
  EXPECT_EQ(big.skipped, 1);

  // The photo alone is over its cap, the card is not (its bound is checked by lines of the card).
  QByteArray photoCard = "BEGIN:VCARD\nVERSION:3.0\nFN:Big Photo\nEMAIL:big@photo.example\nPHOTO;ENCODING=b:";
  photoCard += QByteArray(VCardParser::kMaxPhotoBytes + 1024, 'A').toBase64().left(qsizetype(VCardParser::kMaxPhotoBytes / 3 * 4 + 4000));
  photoCard += "\nEND:VCARD\n";
  const VCardParse photo = VCardParser::parse(photoCard);
  EXPECT_EQ(photo.cards.size() + photo.skipped, 1);
  for (const VCard& c : photo.cards) EXPECT_TRUE(c.photo.isEmpty());

  QByteArray lf = corpus("no-version.vcf"), crlf = lf;
  crlf.replace("\n", "\r\n");
  EXPECT_EQ(VCardParser::parse(crlf).cards.value(0).mails, VCardParser::parse(lf).cards.value(0).mails);
}

// A written card reads back as the person it was written for.
TEST(VCardParser, AWrittenCardReadsBack) {
  const QByteArray text = VCardParser::write(QStringLiteral("u-1"), QStringLiteral("Greta; the \"first\""), QStringLiteral("Vogel, Jr."),
                                             QStringLiteral("greta@vogel.example"));
  EXPECT_TRUE(text.contains("EMAIL;TYPE=INTERNET:greta@vogel.example\r\n"));
  const VCardParse back = VCardParser::parse(text);
  ASSERT_EQ(back.cards.size(), 1);
  EXPECT_EQ(back.cards[0].uid, QStringLiteral("u-1"));
  EXPECT_EQ(back.cards[0].first, QStringLiteral("Greta; the \"first\""));
  EXPECT_EQ(back.cards[0].last, QStringLiteral("Vogel, Jr."));
  EXPECT_EQ(back.cards[0].mails, QStringList{QStringLiteral("greta@vogel.example")});
}

namespace {

struct VCardFolderTest : ::testing::Test {
  QTemporaryDir dir;
  QString folder = dir.path() + QStringLiteral("/Addresses/Contacts");
  std::shared_ptr<VCardFolder> cards = std::make_shared<VCardFolder>([this] { return folder; });
  std::shared_ptr<AddressStore> store;

  void SetUp() override {
    AddressStore::Options o;
    o.folder = dir.path() + QStringLiteral("/Addresses");
    o.sources = [source = cards] { return QList<std::shared_ptr<ContactsSource>>{source}; };
    o.contactsWriter = [writer = cards]() -> std::shared_ptr<ContactsWriter> { return writer; };
    store = AddressStore::open(std::move(o));
    store->flush();
  }
  void copy(const char* name) { write(QDir(folder).filePath(QString::fromLatin1(name)), corpus(name)); }
  void sync() {
    std::atomic<bool> done{false};
    store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    store->flush();
  }
  AddressPtr at(const char* mail) const { return store->snapshot()->at(QString::fromUtf8(mail)); }
};

}  // namespace

// The folder's people reach the store as the system contacts (provider 1, account "Contacts"),
// with the groups of their categories and group cards; a card removed from the folder takes its
// rows at the next import and the addresses the program learnt stay; unchanged files are taken
// from memory; a remote photo link is never asked for.
TEST_F(VCardFolderTest, TheFolderIsTheSystemContactsAndARemovedCardTakesOnlyItsRows) {
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char* name : {"edge-two-mails.vcf", "qp-utf8-21.vcf", "group-40.vcf", "cut-short.vcf"}) copy(name);
  skylark::testing::CountingHttpServer photos;
  ASSERT_TRUE(photos.listening());
  write(QDir(folder).filePath(QStringLiteral("remote-photo.vcf")), corpus("remote-photo.vcf").replace("http://127.0.0.1:PORT/photo.jpg",
                                                                                                     photos.url(QStringLiteral("/photo.jpg")).toUtf8()));
  store->importAddressesNow({AddressModel::initWithMailName(QStringLiteral("learnt@use.example"), QStringLiteral("Learnt"))},
                            QStringLiteral("me@x.example"), 0, 0);
  sync();
  const AddressPtr greta = at("greta@vogel.example");
  ASSERT_TRUE(greta);
  EXPECT_EQ(greta->provider(), VCardFolder::kProvider);
  EXPECT_EQ(greta->firstName().value_or(QString()), QStringLiteral("Greta"));
  EXPECT_EQ(greta->company(), QStringLiteral("Vogel & Söhne"));
  EXPECT_TRUE(at("g.vogel@work.example"));
  EXPECT_TRUE(at("juergen@mueller.example"));
  EXPECT_TRUE(at("whole@card.example"));
  EXPECT_TRUE(at("rita@remote.example"));
  EXPECT_FALSE(at("half@card.example")) << "a card cut short was read";
  EXPECT_EQ(cards->lastCounts().skippedCards, 1);
  QStringList groups;
  for (const GroupPtr& g : store->snapshot()->groups())
    groups << QStringLiteral("%1:%2").arg(g->name().value_or(QString())).arg(g->addresses() ? g->addresses()->size() : 0);
  groups.sort();
  EXPECT_EQ(groups, (QStringList{QStringLiteral("Friends:1"), QStringLiteral("Hikers:2"), QStringLiteral("Hiking:1")}))
      << "the member without an address must get no entry";

  // Nothing changed: every file comes from memory.
  sync();
  EXPECT_EQ(cards->lastCounts().reused, cards->lastCounts().files);
  EXPECT_EQ(cards->lastCounts().parsed, 0);

  ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("edge-two-mails.vcf"))));
  sync();
  EXPECT_FALSE(at("greta@vogel.example"));
  EXPECT_FALSE(at("g.vogel@work.example"));
  EXPECT_TRUE(at("juergen@mueller.example"));
  ASSERT_TRUE(at("learnt@use.example")) << "an address the program learnt went with the card";
  EXPECT_EQ(at("learnt@use.example")->provider(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(photos.count(), 0) << "the remote photo was asked for";
}

// A card's photo is shown only as the picture decoder reads it: a picture it reads is the
// person's icon in the store (no larger than the bound), and bytes that are no picture it reads
// (text, SVG, a PNG cut short) leave the default picture. The photos of a synced book's subfolder
// count as the folder's own.
TEST_F(VCardFolderTest, ACardsPhotoIsShownOnlyAsThePictureDecoderReadsIt) {
  const QString book = QDir(folder).filePath(QStringLiteral("carddav-photos"));
  ASSERT_TRUE(QDir().mkpath(book));
  const auto png = [](int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  };
  struct Case {
    const char* mail;
    QByteArray photo;
    bool shown;
  };
  const Case cases[] = {
      {"small@photo.example", png(40), true},
      {"large@photo.example", png(1500), true},
      {"text@photo.example", QByteArray("not a picture at all"), false},
      {"svg@photo.example", QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)"), false},
      {"cut@photo.example", png(64).left(60), false},
  };
  for (const Case& c : cases) {
    const QString mail = QString::fromLatin1(c.mail);
    write(QDir(book).filePath(mail.section(u'@', 0, 0) + QStringLiteral(".vcf")),
          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + mail.toUtf8() + "\r\nFN:Photo Person\r\nEMAIL:" + mail.toUtf8() +
              "\r\nPHOTO;ENCODING=b;TYPE=PNG:" + c.photo.toBase64() + "\r\nEND:VCARD\r\n");
  }
  sync();
  const QImage fallback = AddressStore::defaultPicture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail);
    ASSERT_TRUE(at(c.mail)) << "the card's person is not in the store";
    const QImage icon = store->GetIconForMail(QString::fromLatin1(c.mail).toUpper());
    EXPECT_EQ(icon.cacheKey() != fallback.cacheKey(), c.shown);
    // A message from the person has the same photo, asked off the main thread as the
    // companions' files are written; none (not the stand-in) without one.
    LightModelPtr message = LightModel::initVoid();
    message->_realExt()->fullLoaded = true;
    message->_realExt()->addr.set(AddressModel::initWithMailName(QString::fromLatin1(c.mail), QStringLiteral("Photo Person")));
    std::optional<QImage> ofMessage;
    std::thread([&] { ofMessage = store->GetIconForMessageCached(message, 13); }).join();
    EXPECT_EQ(ofMessage.has_value(), c.shown);
    if (ofMessage) EXPECT_EQ(ofMessage->cacheKey(), icon.cacheKey());
    if (c.shown) {
      EXPECT_LE(std::max(icon.width(), icon.height()), VCardFolder::kPhotoSide);
      EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(20, 120, 200));
    }
  }
  EXPECT_EQ(cards->lastCounts().photos, 2);
  EXPECT_EQ(cards->lastCounts().refusedPhotos, 3);
  // The card gone, its photo goes with it.
  ASSERT_TRUE(QFile::remove(QDir(book).filePath(QStringLiteral("small.vcf"))));
  sync();
  EXPECT_EQ(store->GetIconForMail(QStringLiteral("small@photo.example")).cacheKey(), fallback.cacheKey());
}

// "Add to Contacts" twice writes one card; an address a card holds in another case writes none;
// the card is whole in the folder and its person is imported.
TEST_F(VCardFolderTest, AddingAPersonTwiceWritesOneCard) {
  bool written = false;
  ASSERT_TRUE(cards->addCard(QStringLiteral("Greta"), QStringLiteral("Vogel"), QStringLiteral("greta@vogel.example"), &written).ok());
  EXPECT_TRUE(written);
  ASSERT_TRUE(cards->addCard(QStringLiteral("Greta"), QStringLiteral("Vogel"), QStringLiteral("Greta@Vogel.Example"), &written).ok());
  EXPECT_FALSE(written);
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(files[0].endsWith(QStringLiteral(".vcf")));
  QFile f(QDir(folder).filePath(files[0]));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const VCardParse back = VCardParser::parse(f.readAll());
  ASSERT_EQ(back.cards.size(), 1);
  EXPECT_EQ(back.cards[0].uid + QStringLiteral(".vcf"), files[0]);
  EXPECT_FALSE(cards->addCard({}, {}, QStringLiteral("not an address"), &written).ok());
  sync();
  ASSERT_TRUE(at("greta@vogel.example"));
  EXPECT_EQ(at("greta@vogel.example")->provider(), VCardFolder::kProvider);
}

// The store's "Add to Contacts" writes through the folder off the caller's thread: twice for one
// person, one card; the person is remembered as the program's own at once and is the system
// contacts' after the next import.
TEST_F(VCardFolderTest, TheStoresAddToContactsWritesOneCardForTwoAsks) {
  const AddressPtr greta = AddressModel::initWithMailName(QStringLiteral("greta.vogel@example.com"), QStringLiteral("Greta Vogel"));
  store->AddToContactsBook({greta}, QStringLiteral("me@x.example"));
  store->AddToContactsBook({greta}, QStringLiteral("me@x.example"));
  store->flush();
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  ASSERT_TRUE(at("greta.vogel@example.com"));
  sync();
  ASSERT_TRUE(at("greta.vogel@example.com"));
  QFile f(QDir(folder).filePath(files[0]));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const VCardParse back = VCardParser::parse(f.readAll());
  ASSERT_EQ(back.cards.size(), 1);
  EXPECT_EQ(back.cards[0].first, QStringLiteral("Greta"));
  EXPECT_EQ(back.cards[0].last, QStringLiteral("Vogel"));
}

// A child killed (SIGKILL) while it adds people leaves the folder with whole cards only: every
// card file there reads as one person with one address; what it was writing is not a card file.
TEST(VCardFolderCrash, AChildKilledWhileAddingLeavesOnlyWholeCards) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Contacts");
  // Cards of a few kilobytes, so that a write takes long enough to be cut.
  const QString longName = QString(3000, u'n');
  EXPECT_EXIT(
      {
        VCardFolder cards([folder] { return folder; });
        std::thread killer([folder] {
          while (QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files).size() < 40) std::this_thread::yield();
          raise(SIGKILL);
        });
        killer.detach();
        for (int i = 0; i < 100000; ++i) (void)cards.addCard(longName, QString::number(i), QStringLiteral("p%1@crash.example").arg(i));
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files);
  ASSERT_GE(files.size(), 40);
  for (const QString& name : files) {
    QFile f(QDir(folder).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const VCardParse p = VCardParser::parse(f.readAll());
    EXPECT_EQ(p.cards.size(), 1) << name.toStdString();
    EXPECT_EQ(p.skipped, 0) << name.toStdString();
    EXPECT_EQ(p.cards.value(0).mails.size(), 1) << name.toStdString();
  }
  // And the folder reads on: the next import finds every card.
  VCardFolder again([folder] { return folder; });
  ASSERT_TRUE(again.read());
  EXPECT_EQ(again.lastCounts().files, files.size());
  EXPECT_EQ(again.lastCounts().skippedCards, 0);
}

// Files moved into the watched folder the way a sync program replaces them (written beside, then
// renamed over) give one notice, about a second after the last of the burst.
// The mails of a batch, sorted, with "+photo" after those with a photo.
// The folder read as the store's writer reads it, off the main thread.
static std::optional<ContactsBatch> readOffMain(VCardFolder& cards) {
  std::optional<ContactsBatch> batch;
  std::thread([&] { batch = cards.read(); }).join();
  return batch;
}

static QStringList mailsOf(const ContactsBatch& batch) {
  QStringList out;
  for (const AddressPtr& a : batch.addresses) {
    const QString mail = a->mail().value_or(QString()).toLower();
    out << mail + (batch.photos.contains(mail) ? QStringLiteral("+photo") : QString());
  }
  out.sort();
  return out;
}

TEST(VCardFolder, TheFirstReadAfterAStartParsesOnlyTheFilesChangedMeanwhile) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Contacts"), record = dir.path() + QStringLiteral("/read-files");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (int i = 0; i < 3; ++i)
    write(QDir(folder).filePath(QStringLiteral("p%1.vcf").arg(i)),
          VCardParser::write(QStringLiteral("p%1").arg(i), QStringLiteral("P"), QString::number(i), QStringLiteral("p%1@x.example").arg(i)));
  {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    write(QDir(folder).filePath(QStringLiteral("photo.vcf")),
          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo\r\nFN:Photo Person\r\nEMAIL:photo@x.example\r\nPHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() +
              "\r\nEND:VCARD\r\n");
  }
  QStringList first;
  {
    VCardFolder cards([folder] { return folder; }, record);
    const auto batch = readOffMain(cards);
    ASSERT_TRUE(batch);
    EXPECT_EQ(cards.lastCounts().parsed, 4);
    EXPECT_EQ(cards.lastCounts().photos, 1);
    first = mailsOf(*batch);
  }
  ASSERT_TRUE(QFileInfo(record).isFile()) << "nothing was kept of the files read";
  ASSERT_EQ(first.filter(QStringLiteral("+photo")).size(), 1) << first.join(u',').toStdString();

  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    int parsed;
  };
  const QString changed = QDir(folder).filePath(QStringLiteral("p1.vcf"));
  const QList<Case> cases{
      {"nothing changed", [] {}, 0},
      {"one card changed", [&] { write(changed, VCardParser::write(QStringLiteral("p1"), QStringLiteral("Paula"), QStringLiteral("One"), QStringLiteral("p1@x.example"))); }, 1},
      {"the record cut short", [&] {
         QFile f(record);
         ASSERT_TRUE(f.resize(f.size() / 2));
       }, 4},
      {"the record of another folder", [&] {
         const QString otherFolder = dir.path() + QStringLiteral("/Other");
         ASSERT_TRUE(QDir().mkpath(otherFolder));
         write(QDir(otherFolder).filePath(QStringLiteral("o.vcf")),
               VCardParser::write(QStringLiteral("o"), QStringLiteral("O"), QStringLiteral("Other"), QStringLiteral("o@x.example")));
         VCardFolder other([otherFolder] { return otherFolder; }, record);
         ASSERT_TRUE(readOffMain(other));
       }, 4},
      {"the record's bytes random", [&] { write(record, QByteArray(4096, '\x7f')); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.meanwhile();
    // A new start: another folder object over the same files and record.
    VCardFolder cards([folder] { return folder; }, record);
    const auto batch = readOffMain(cards);
    ASSERT_TRUE(batch);
    EXPECT_EQ(cards.lastCounts().parsed, c.parsed);
    EXPECT_EQ(cards.lastCounts().reused, 4 - c.parsed);
    EXPECT_EQ(mailsOf(*batch), first) << "the people read differ from the first read's";
    // The photo kept in the record comes back as the card gave it.
    const QImage photo = batch->photos.value(QStringLiteral("photo@x.example"));
    ASSERT_EQ(photo.size(), QSize(40, 40));
    const QColor middle = photo.pixelColor(20, 20);
    EXPECT_NEAR(middle.red(), 20, 6);
    EXPECT_NEAR(middle.green(), 120, 6);
    EXPECT_NEAR(middle.blue(), 200, 6);
  }
}

// A folder the user chose is read with the CardDAV books the program keeps in its own folder;
// book-like subfolders of the user's folder are none of the program's and are not read.
TEST(VCardFolder, AChosenFolderIsReadWithTheBooksOfTheProgramsOwnFolder) {
  QTemporaryDir dir;
  const QString mine = dir.path() + QStringLiteral("/mine"), own = dir.path() + QStringLiteral("/Addresses/Contacts");
  ASSERT_TRUE(QDir().mkpath(mine + QStringLiteral("/carddav-stray")));
  ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/carddav-0123")));
  const auto card = [](const char* who) {
    const QString w = QString::fromLatin1(who);
    return VCardParser::write(w, w, QStringLiteral("Z"), w + QStringLiteral("@x.example"));
  };
  write(mine + QStringLiteral("/a.vcf"), card("mine"));
  write(mine + QStringLiteral("/carddav-stray/b.vcf"), card("stray"));
  write(own + QStringLiteral("/carddav-0123/c.vcf"), card("book"));
  write(own + QStringLiteral("/d.vcf"), card("default"));
  VCardFolder cards([mine] { return mine; }, {}, [own] { return own; });
  const auto batch = readOffMain(cards);
  ASSERT_TRUE(batch);
  QStringList mails = mailsOf(*batch);
  mails.sort();
  EXPECT_EQ(mails, (QStringList{QStringLiteral("book@x.example"), QStringLiteral("mine@x.example")}));
  EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/carddav-0123"))) << "a book's folder was made in the user's folder";
}

TEST(VCardFolderWatcher, FilesReplacedByRenameGiveOneNoticeAfterTheBurst) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Contacts");
  int notices = 0;
  VCardFolderWatcher watcher(folder, [&] { ++notices; });
  ASSERT_TRUE(watcher.watching());
  for (int i = 0; i < 5; ++i) {
    const QString temp = dir.path() + QStringLiteral("/tmp%1").arg(i);
    write(temp, VCardParser::write(QStringLiteral("w%1").arg(i), QStringLiteral("W"), QString::number(i), QStringLiteral("w%1@x.example").arg(i)));
    ASSERT_TRUE(QFile::rename(temp, QDir(folder).filePath(QStringLiteral("w%1.vcf").arg(i))));
  }
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices > 0;
  }));
  EXPECT_EQ(notices, 1);
  // A file replaced by rename later gives one more.
  const QString temp = dir.path() + QStringLiteral("/tmpx");
  write(temp, VCardParser::write(QStringLiteral("w0"), QStringLiteral("W"), QStringLiteral("zero"), QStringLiteral("w0@x.example")));
  QFile::remove(QDir(folder).filePath(QStringLiteral("w0.vcf")));
  ASSERT_TRUE(QFile::rename(temp, QDir(folder).filePath(QStringLiteral("w0.vcf"))));
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices > 1;
  }));
  EXPECT_EQ(notices, 2);
}

// An editor saving over a card writes the same file in place (no rename, no new file): the
// watcher tells it, and the next read has the card as it is now.
TEST(VCardFolderWatcher, ACardWrittenInPlaceIsNoticedAndReadAgain) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Contacts"), path = folder + QStringLiteral("/edited.vcf");
  ASSERT_TRUE(QDir().mkpath(folder));
  write(path, VCardParser::write(QStringLiteral("e"), QStringLiteral("Erika"), QStringLiteral("Before"), QStringLiteral("before@x.example")));
  VCardFolder cards([folder] { return folder; });
  ASSERT_TRUE(readOffMain(cards));
  int notices = 0;
  VCardFolderWatcher watcher(folder, [&] { ++notices; });
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices == 1;  // the folder as found at the start
  }));
  const auto inode = [&] {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const auto before = inode();
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    const QByteArray card = VCardParser::write(QStringLiteral("e"), QStringLiteral("Erika"), QStringLiteral("After"), QStringLiteral("after@x.example"));
    ASSERT_EQ(f.write(card), card.size());
  }
  ASSERT_EQ(inode(), before) << "the card was not written in place";
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices == 2;
  }));
  const auto batch = readOffMain(cards);
  ASSERT_TRUE(batch);
  EXPECT_EQ(cards.lastCounts().parsed, 1);
  EXPECT_EQ(mailsOf(*batch), QStringList{QStringLiteral("after@x.example")});
}

TEST(VCardFolderWatcher, AnotherFolderIsWatchedInsteadOfTheFirst) {
  QTemporaryDir dir;
  const QString first = dir.path() + QStringLiteral("/Contacts"), second = dir.path() + QStringLiteral("/friends");
  int notices = 0;
  VCardFolderWatcher watcher(first, [&] { ++notices; });
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices == 1;  // the folder as found at the start
  }));
  watcher.setFolder(second);
  EXPECT_EQ(watcher.folder(), second);
  EXPECT_TRUE(QFileInfo(second).isDir()) << "the new folder was not made";
  EXPECT_TRUE(watcher.watching());
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices == 2;  // the new folder, read once
  }));
  // A card in the new folder is seen; one in the old folder is not.
  write(QDir(second).filePath(QStringLiteral("a.vcf")), VCardParser::write(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("a@x.example")));
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices == 3;
  }));
  write(QDir(first).filePath(QStringLiteral("b.vcf")), VCardParser::write(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("Z"), QStringLiteral("b@x.example")));
  QElapsedTimer waited;
  waited.start();
  // Longer than the debounce: nothing may come from the folder no longer watched.
  skylark::testing::waitFor([&] {
    QCoreApplication::processEvents();
    return notices > 3 || waited.elapsed() > 2 * VCardFolderWatcher::kDebounce.count();
  });
  EXPECT_EQ(notices, 3);
}
