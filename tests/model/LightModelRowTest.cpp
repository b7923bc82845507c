// Loading stored rows into message records, the message link and HTML link, equality.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/LogSink.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelFakes.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Builds the archived bytes of a folder map with a single entry, as the uidfolderid column holds
// them. mapArchive(11, 40, 2) gives folder 11 the uid 40 with flags 2.
QByteArray mapArchive(qint64 folder, qint64 uid, qint64 flags) {
  return ArchiveFolderUids({{folder, UidFlags::make(uid, flags)}});
}

// One stored row followed by what the record must hold after loading it. The table fills it by
// position, so a field inserted in the middle shifts the values of each case after it.
struct RowCase {
  const char* name;
  QVariantMap row;
  qint64 rowid, localflags, threadid, attachmentCount;
  qint64 dateSeconds;  // -1: not checked
  int folderEntries;
  // Column names in the order LoadLightDict returns them; the comparison is of ordered lists, not
  // sets.
  QStringList unreadable;
};

class LoadLightDictTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(LoadLightDictTest, ReadsEveryReadableColumn) {
  const RowCase& c = GetParam();
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  auto account = std::make_shared<FakeAccount>();
  LightModelPtr lm = LightModel::initWithAccount(account);
  // Loading does not stop at a bad column. The returned names are checked below together with the
  // fields, so a case fixes both what was read and what was refused.
  const QStringList unreadable = lm->LoadLightDict(c.row);
  EXPECT_EQ(lm->rowid(), c.rowid);
  EXPECT_EQ(lm->localflags(), c.localflags);
  EXPECT_EQ(lm->threadid(), c.threadid);
  EXPECT_EQ(lm->attachmentCount(), c.attachmentCount);
  // Zero is a real expectation here: the zeroDateIsTheEpoch case must give exactly 0, so it takes
  // a negative number to skip the check.
  if (c.dateSeconds >= 0) {
    EXPECT_EQ(lm->senderDate().toSecsSinceEpoch(), c.dateSeconds);
  }
  EXPECT_EQ(int(lm->FolderUidsCount()), c.folderEntries);
  EXPECT_EQ(unreadable, c.unreadable);
}

// A value that is present but null, which differs from a missing key: a null threadid is reported
// as unreadable, while rows without that key report nothing.
const QVariant kNull = QVariant::fromValue(nullptr);

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadLightDictTest,
    ::testing::Values(
        RowCase{"idxWinsOverRowid",
                {{"idx", 7}, {"rowid", 9}, {"flagx", 2}, {"threadid", 4}, {"attachmentscount", 1}},
                7, 2, 4, 1, -1, 0, {}},
        RowCase{"rowidAlone", {{"rowid", 9}}, 9, 0, 0, 0, -1, 0, {}},
        RowCase{"nullFlagxLeavesZero", {{"idx", 3}, {"flagx", kNull}}, 3, 0, 0, 0, -1, 0, {}},
        // A NULL thread id no longer stops the row: the folder map after it is still read.
        RowCase{"nullThreadidKeepsTheRest",
                {{"idx", 5}, {"threadid", kNull}, {"attachmentscount", 2}, {"uidfolderid", mapArchive(11, 40, 2)}},
                5, 0, 0, 2, -1, 1, {"threadid"}},
        RowCase{"numbersStoredAsText",
                {{"idx", QStringLiteral("12")}, {"threadid", QStringLiteral("33abc")}, {"attachmentscount", QStringLiteral("x")},
                 {"senderDate", QStringLiteral("86400.5")}},
                12, 0, 33, 0, 86400, 0, {}},
        RowCase{"realDatesAndRealsInIntegerColumns",
                {{"idx", 8.0}, {"threadid", 6.9}, {"senderDate", 1700000000.75}}, 8, 0, 6, 0, 1700000000, 0, {}},
        RowCase{"zeroDateIsTheEpoch", {{"idx", 1}, {"senderDate", 0}}, 1, 0, 0, 0, 0, 0, {}},
        RowCase{"damagedFolderMapReported",
                {{"idx", 2}, {"uidfolderid", QByteArray("not an archive")}, {"excerptLoaded", 1}}, 2, 0, 0, 0, -1, 0,
                {"uidfolderid"}},
        RowCase{"nullFolderMapReported", {{"idx", 2}, {"uidfolderid", kNull}}, 2, 0, 0, 0, -1, 0, {"uidfolderid"}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// A map that came out of an archive must still take new entries, because folders are added to a
// record after it has been loaded.
TEST(LoadLightDict, FolderMapFromArchiveIsChangeable) {
  LightModelPtr lm = LightModel::init();
  lm->LoadLightDict({{"idx", 1}, {"uidfolderid", mapArchive(3, 10, 6)}});
  ASSERT_EQ(lm->UidForFolderId(3), 10);
  EXPECT_EQ(lm->UidFlagsFolderId(3)->flags(), 6);
  // The value comes first and the folder id second: this puts uid 1 with flags 2 under folder 4,
  // beside the loaded folder 3.
  lm->_folderUids()->setObject(UidFlags::make(1, 2), 4);
  EXPECT_EQ(lm->FolderUidsCount(), 2u);
}

TEST(LoadLightDict, InitLightLogsUnreadableColumns) {
  auto sink = std::make_shared<MemoryLogSink>();
  // The sink has to be in place before initLight runs, since the test reads the lines written
  // during that call.
  ScopedLogSink scoped(sink);
  LightModel::initLight({{"idx", 5}, {"threadid", QVariant::fromValue(nullptr)}}, std::make_shared<FakeAccount>());
  ASSERT_FALSE(sink->lines().isEmpty());
  EXPECT_TRUE(sink->lines().join('\n').contains("LoadLightDict"));
}

// The sender's picture in the companions' message entry: PNG in Base64 lines of 64 joined by
// CRLF, 34 pixels a side; no key at all when the avatar cache has none.
TEST(JsonMessage, TheAvatarIsAPngInLinesOnlyWhenThereIsOne) {
  // Supplies whatever its picture field holds, so the test switches between having an avatar and
  // having none by assigning one field.
  struct Pictures final : ModelContacts {
    std::optional<QImage> picture;
    AddressPtr AddressForMailDb(const QString&) override { return nullptr; }
    void AddContacts(const QList<AddressPtr>&, const QString&) override {}
    QImage GetIconForMail(const QString&) override { return {}; }
    std::optional<QImage> GetIconForMessageCached(const LightModelPtr&, qint64) override { return picture; }
  };
  const auto pictures = std::make_shared<Pictures>();
  ScopedModelServices services;
  // Starts from the set that ScopedModelServices installed, so adding the contacts keeps its
  // application and outbox. Its destructor later removes the contacts along with the rest.
  ModelServices s = ModelServices::get();
  s.contacts = pictures;
  ModelServices::install(skylark::testing::installKeyForTesting(), s);
  LightModelPtr lm = LightModel::initVoid();
  lm->setAcc(std::make_shared<FakeAccount>());
  // Marks the details as already complete, so the record works with what the test sets and has
  // nothing left to load.
  lm->_realExt()->fullLoaded = true;

  EXPECT_FALSE(lm->jsonMessage(13).contains(QStringLiteral("avatar")));
  // The source is deliberately not square, so the check for 34 by 34 at the end shows that the
  // result does not follow its proportions.
  QImage red(200, 120, QImage::Format_ARGB32);
  red.fill(Qt::red);
  // The same record is asked a second time, so the earlier answer without a picture must not have
  // been remembered.
  pictures->picture = red;
  const QString text = lm->jsonMessage(13).value(QStringLiteral("avatar")).toString();
  ASSERT_FALSE(text.isEmpty());
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_GT(lines.size(), 1);
  // Each line but the last must be full; the last one takes the remainder, from 1 to 64
  // characters.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64) << i;
  EXPECT_TRUE(lines.last().size() > 0 && lines.last().size() <= 64);
  // By default fromBase64 skips characters outside its alphabet, so the line breaks need not be
  // removed first.
  const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
  EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
  const QImage decoded = QImage::fromData(bytes, "PNG");
  EXPECT_EQ(decoded.size(), QSize(34, 34));
}

// The id <a+b@x> must become %3Ca%2Bb%40x%3E. The plus sign matters as much as the brackets,
// because many query parsers read a bare + as a blank.
TEST(MessageLink, EncodesAddressAndMessageId) {
  ScopedModelServices services;
  auto account = std::make_shared<FakeAccount>(1, QStringLiteral("me@example.com"));
  LightModelPtr lm = LightModel::initVoid();
  lm->setAcc(account);
  lm->_realExt()->fullLoaded = true;
  lm->_realExt()->messageId.set(QStringLiteral("<a+b@x>"));
  EXPECT_EQ(lm->urlformessage(), QStringLiteral("skylark://message?mail=me%40example.com&messageid=%3Ca%2Bb%40x%3E"));
  // Without an id the parameter stays in the link with nothing after the equals sign.
  lm->_realExt()->messageId.set(QString());
  EXPECT_TRUE(lm->urlformessage().endsWith(QStringLiteral("messageid=")));
}

// The subject becomes the text of the link, so quotes, angle brackets and ampersands all have to
// be turned into entities.
TEST(MessageLink, HrefEscapesSubject) {
  ScopedModelServices services;
  LightModelPtr lm = LightModel::initVoid();
  lm->setAcc(std::make_shared<FakeAccount>());
  lm->_realExt()->fullLoaded = true;
  lm->_realExt()->_subject.set(QStringLiteral("<script>alert(\"x\")</script> & more"));
  const QString href = lm->hrefformessage();
  EXPECT_FALSE(href.contains(QStringLiteral("<script>")));
  EXPECT_TRUE(href.contains(QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more</a>")));
  EXPECT_TRUE(href.startsWith(QStringLiteral("<a href=\"skylark://message?mail=")));
}

TEST(MessageEquality, RowAccountAndLocalness) {
  auto a1 = std::make_shared<FakeAccount>(1);
  auto a2 = std::make_shared<FakeAccount>(2);
  // Each call builds a new record, so x and y can be equal by value alone, not by being the same
  // object.
  auto make = [](const AccountPtr& acc, qint64 rowid) {
    auto lm = LightModel::initWithAccount(acc);
    lm->setRowid(rowid);
    return lm;
  };
  auto x = make(a1, 5), y = make(a1, 5), z = make(a2, 5);
  EXPECT_TRUE(x->isEqualToModel(*y));
  // Equal records must hash alike, or a hashed container would keep both.
  EXPECT_EQ(x->hash(), y->hash());
  EXPECT_FALSE(x->isEqualToModel(*z));
  // Same account and row id as x, but made as a local record, and that difference alone has to
  // make them unequal.
  auto local = LightModel::initVoidExtended();
  local->setAcc(a1);
  local->setRowid(5);
  EXPECT_FALSE(local->isEqualToModel(*x));
}

// The subject has 21 characters; the first 15 are kept, followed by three dots and a blank, with
// the row id in front.
TEST(MessageDescription, CropsSubject) {
  ScopedModelServices services;
  LightModelPtr lm = LightModel::initVoid();
  lm->_realExt()->fullLoaded = true;
  lm->_realExt()->_subject.set(QStringLiteral("123456789012345678901"));
  lm->setRowid(3);
  EXPECT_TRUE(lm->description().startsWith(QStringLiteral("3] 123456789012345... ")));
}

// A separator has a null folder map, so the lookups have to cope with that: uid and count read as
// 0, and adding a folder is refused with false.
TEST(Separator, HasNoFolderMap) {
  LightModelPtr lm = LightModel::initSeparator(QDateTime::fromSecsSinceEpoch(10, QTimeZone::utc()));
  EXPECT_FALSE(lm->_folderUids());
  EXPECT_EQ(lm->UidForFolderId(1), 0);
  EXPECT_EQ(lm->FolderUidsCount(), 0u);
  EXPECT_FALSE(lm->AddFolderReal(nullptr, 1, 2));
}

}  // namespace
