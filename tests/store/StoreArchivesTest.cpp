// The message rows' archived columns: the direct writers of addresses, address lists, string
// lists and attachment lists against the general keyed-archive coder, byte for byte, over the
// store benchmark's corpus and the shapes where texts and objects are shared.
#include <gtest/gtest.h>

#include <QDir>

#include <random>

#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "store/StoreArchives.h"

using namespace skylark;

namespace {

AddressPtr address(const QString& mail, const QString& name) { return AddressModel::initWithMailName(mail, name); }

// An ASSERT in a void helper leaves only the helper, so the calling test goes on with its next
// shape after a mismatch. The failure is reported at the line below whatever the caller, and what
// is the part that names the shape.
void expectAddresses(const std::optional<QList<AddressPtr>>& list, const char* what) {
  ASSERT_EQ(ArchiveAddresses(list), ArchiveAddressesWithCoder(list)) << what;
}

void expectStrings(const std::optional<QStringList>& list, const char* what) {
  ASSERT_EQ(ArchiveStrings(list), ArchiveStringsWithCoder(list)) << what;
}

// Takes a plain list where the two helpers above take an optional one, so attachments have an
// empty case but no absent one.
void expectAttachments(const QList<AttachmentPtr>& list, const char* what) {
  ASSERT_EQ(ArchiveAttachments(list), ArchiveAttachmentsWithCoder(list)) << what;
}

AttachmentPtr attachment(const QString& name, const QString& type, qint64 size, bool internal) {
  AttachmentPtr a = AttachmentModel::init();
  a->setFileName(name);
  a->setContentype(type);
  a->setSize(size);
  a->setInternalx(internal ? 1 : 0);
  // The part id follows from the size: 123456 and 2048 both leave 4 when divided by 7, so
  // report.pdf and logo.png share the text "1.4", while a size of 0 gives "1.0". Changing a size
  // can end that sharing.
  a->setPartId(QStringLiteral("1.%1").arg(size % 7));
  return a;
}

}  // namespace

TEST(StoreArchives, StoreBenchmarkCorpusIsByteIdentical) {
  // Made as bench/store makes its messages: a sender, three to ten colleagues split into To and
  // Cc, and up to five earlier messages of the conversation as References.
  for (qint64 n = 0; n < 200000; ++n) {
    // The seed depends on n alone, so a failing n can be run again without the messages before it.
    std::mt19937_64 rng(quint64(n) * 0x9E3779B97F4A7C15ull + 1);
    const AddressPtr from = address(QStringLiteral("person%1@example.org").arg(rng() % 5000), QStringLiteral("Person %1").arg(rng() % 5000));
    QList<AddressPtr> to, cc;
    // Three to ten people, every third of them in Cc: three give two in To and one in Cc, ten give
    // seven and three. Neither list is ever empty here; the next test covers that.
    const int count = 3 + int(rng() % 8);
    for (int i = 0; i < count; ++i) {
      (i % 3 == 2 ? cc : to) << address(QStringLiteral("c%1@corp.example").arg(rng() % 3000), QStringLiteral("Colleague %1").arg(rng() % 3000));
    }
    QStringList references;
    // Messages come in conversations of eight and refer to at most five before them. For n = 15
    // the place is 7, so k runs from 2 to 6 and the ids begin with 10 to 14; for n = 8 the place
    // is 0 and the list stays empty.
    for (qint64 k = std::max<qint64>(0, n % 8 - 5); k < n % 8; ++k) references << QStringLiteral("<%1.%2@mail.example.com>").arg(n / 8 * 8 + k).arg(rng() % 100000);
    ASSERT_EQ(ArchiveAddress(from), ArchiveAddressWithCoder(from)) << n;
    expectAddresses(to, "to");
    expectAddresses(cc, "cc");
    expectStrings(references, "references");
    // The last reference alone. For the first message of a conversation this is mid(-1) on an
    // empty list, which Qt answers with an empty list.
    expectStrings(references.mid(references.size() - 1), "in-reply-to");
  }
}

TEST(StoreArchives, AbsentAndEmptyValuesAreByteIdentical) {
  EXPECT_EQ(ArchiveNothing(), ArchiveNothingWithCoder());
  EXPECT_EQ(ArchiveAddress(nullptr), ArchiveAddressWithCoder(nullptr));
  expectAddresses(std::nullopt, "absent list");
  expectAddresses(QList<AddressPtr>{}, "empty list");
  expectAddresses(QList<AddressPtr>{nullptr, address(QStringLiteral("a@x"), QString()), nullptr}, "null elements");
  expectStrings(std::nullopt, "absent strings");
  expectStrings(QStringList{}, "no strings");
  // Qt compares a null QString and an empty one as equal, though isNull() tells them apart, so
  // both kinds stand in one list.
  expectStrings(QStringList{QString(), QString(), QStringLiteral("")}, "empty strings");
  expectAttachments({}, "no attachments");
  const AddressPtr bare = AddressModel::init();
  bare->setMail(std::nullopt);
  bare->setFirstName(std::nullopt);
  bare->setLastName(std::nullopt);
  ASSERT_EQ(ArchiveAddress(bare), ArchiveAddressWithCoder(bare)) << "no optional field";
}

TEST(StoreArchives, SharedTextsAndObjectsAreByteIdentical) {
  // Values equal to the archive's own texts (keys, class names) share their objects with them.
  const AddressPtr odd = address(QStringLiteral("mail"), QStringLiteral("NSObject $class"));
  odd->setNickname(QStringLiteral("NSArray"));
  odd->setCompany(QStringLiteral("AddressModel"));
  odd->setDomain(QStringLiteral("$null"));
  odd->setAccountMail(QStringLiteral("NS.objects"));
  // The explicit length keeps the leading zero byte; without it QByteArray would stop there and
  // hold nothing.
  odd->setInfo(QByteArray("\x00\x01info", 6));
  odd->setRank(-5);
  odd->setProvider(qint64(1) << 40);
  ASSERT_EQ(ArchiveAddress(odd), ArchiveAddressWithCoder(odd));
  // One record twice, equal records, equal strings across records, texts past 14 characters
  // and outside ASCII.
  const AddressPtr a = address(QStringLiteral("same@example.org"), QStringLiteral("Ünïcödé Nämé with a long tail"));
  // Equal to a in every text but a separate object, so the list below holds both a repeated
  // pointer and a repeated value.
  const AddressPtr b = address(QStringLiteral("same@example.org"), QStringLiteral("Ünïcödé Nämé with a long tail"));
  expectAddresses(QList<AddressPtr>{a, b, a, odd, a}, "shared records");
  expectStrings(QStringList{QStringLiteral("<x@y>"), QStringLiteral("<x@y>"), QStringLiteral("NSArray"), QStringLiteral("日本語"),
                            QStringLiteral("$objects"), QString(40, QLatin1Char('r'))},
                "shared strings");
  // Past the objects the direct writer tracks, and past 255 plist objects.
  QList<AddressPtr> many;
  for (int i = 0; i < 90; ++i) many << address(QStringLiteral("m%1@example.org").arg(i), QStringLiteral("M %1").arg(i % 9));
  expectAddresses(many, "many records");
  many << many.first();
  expectAddresses(many, "many records, one twice");
  QStringList strings;
  // 300 distinct texts, then the first hundred again, each 300 places after its first use.
  for (int i = 0; i < 400; ++i) strings << QStringLiteral("<%1@example.org>").arg(i % 300);
  expectStrings(strings, "many strings");
}

TEST(StoreArchives, AttachmentListsAreByteIdentical) {
  const AttachmentPtr doc = attachment(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), 123456, false);
  doc->setPath(QDir::homePath() + QStringLiteral("/AttachmentsNg/report.pdf"));
  const AttachmentPtr image = attachment(QStringLiteral("logo.png"), QStringLiteral("image/png"), 2048, true);
  image->setContentId(QStringLiteral("<logo@x>"));
  image->setEncoding(3);
  const AttachmentPtr bare = AttachmentModel::init();
  expectAttachments({doc}, "one");
  expectAttachments({doc, image, bare, image, nullptr}, "several, one twice");
  const AttachmentPtr home = attachment(QStringLiteral("~"), QStringLiteral("fileName"), 0, true);
  home->setPath(QDir::homePath());
  expectAttachments({home, doc}, "texts shared with keys");
}

TEST(StoreArchives, RowidListsAreByteIdentical) {
  QList<qint64> long40, long100;
  for (qint64 i = 0; i < 40; ++i) long40 << (i % 7) * 1000;  // repeats past the few compared in place
  // Distinct values that outgrow 16 bits from the third on: 1, 50001, 100001.
  for (qint64 i = 0; i < 100; ++i) long100 << 50000 * i + 1;
  const QList<QList<qint64>> cases{{},         {1},   {5, 5},       {1, 2, 3, 2}, {0},     {-1, -300},
                                   {1LL << 40}, long40, long100,     {255, 256, 65535, 65536}};
  for (const QList<qint64>& rowids : cases) {
    ASSERT_EQ(ArchiveRowids(rowids), ArchiveRowidsWithCoder(rowids)) << rowids.size() << " row ids";
    // Matching the coder's bytes says nothing about reading them back, so the round trip also
    // checks order, repeats and the empty list.
    EXPECT_EQ(UnarchiveRowids(ArchiveRowids(rowids)), rowids);
  }
}
