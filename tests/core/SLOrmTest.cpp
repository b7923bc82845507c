// Persistence records: typed dictionaries, reading back by class name, equality, copies, keyed
// archives, record files (never outside their folder) and user-defaults entries; and a date as a
// keyed archive.
#include "core/QuillDate.h"
#include "core/SLOrm.h"
#include "CoreTestSupport.h"
#include "OrmTestRecords.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

namespace skylark {
namespace {

using testing::fullRecord;
using testing::SLOrmLoose;
using testing::SLOrmTest;
using testing::SLOrmTestChild;

// Round-trips test records through plist files, user-defaults entries, dictionaries and keyed
// archives, and checks that what comes back has the right class and values, or is null with a
// logged reason. The fixture registers the record classes before a test runs, because reading back
// finds a class by the name stored under typex. It also gives the test a temporary folder and the
// captured log lines. A record's file is named by its pathx, which createToDirectory sets, so file
// names are built only after that call. The last test needs no fixture and archives a bare date.
class SLOrmRecordTest : public testing::CapturedLogTest {
 protected:
  void SetUp() override {
    CapturedLogTest::SetUp();
    testing::registerTestRecords();
  }
  // Counts lines, not occurrences: a line that holds the text twice still adds one.
  int linesContaining(const QString& text) const {
    int n = 0;
    for (const QString& line : lines()) n += line.contains(text) ? 1 : 0;
    return n;
  }
  QTemporaryDir dir;
};

TEST_F(SLOrmRecordTest, TypedDictionaryAndFileOfAKeyOnlyRecord) {
  auto record = SLOrm::ormWithKey<SLOrmLoose>("k1");
  ASSERT_TRUE(record);
  // properties() leaves typex out and propertiesWithType() adds it. Neither lists the unset pathx
  // or any, so a record with just a key gives one entry and then two.
  EXPECT_EQ(record->properties(), QVariantMap({{"keyx", "k1"}}));
  EXPECT_EQ(record->propertiesWithType(), QVariantMap({{"keyx", "k1"}, {"typex", "SLOrmLoose"}}));
  ASSERT_TRUE(record->createToDirectory(dir.path()));
  // pathx has no value until createToDirectory has run, so the path can't be built earlier.
  const QString file = dir.path() + "/" + record->pathx() + ".plist";
  const QVariantMap stored = PropertyList::readFile(file).toMap();
  // A QVariantMap hands out its keys in ascending order, so the expected list has to be sorted
  // too. The unset any field is not written.
  EXPECT_EQ(stored.keys(), QStringList({"keyx", "pathx", "typex"}));
  // ormFromPath returns the base type, so the cast succeeds only if the class named under typex
  // was really made.
  auto back = std::dynamic_pointer_cast<SLOrmLoose>(SLOrm::ormFromPath(file));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->keyx(), "k1");
  EXPECT_EQ(back->pathx(), record->pathx());
  EXPECT_FALSE(back->any.isValid());
}

TEST_F(SLOrmRecordTest, EveryFieldKindSurvivesTheFileAndTheUserDefaults) {
  auto record = fullRecord("full");
  ASSERT_TRUE(record->createToDirectory(dir.path()));
  UserDefaults defaults(dir.path() + "/defaults/UserDefaults.ini");
  // The entry's key is the prefix, an underscore and keyx: "Store" and "full" give "Store_full".
  // Creating the file first matters, since it sets the pathx that both stored forms then carry.
  ASSERT_TRUE(record->writeToUserDefaults("Store", defaults).ok());
  EXPECT_TRUE(defaults.contains("Store_full"));

  // A second object on the same path, so the check does not lean on what the first one holds in
  // memory.
  UserDefaults reopened(dir.path() + "/defaults/UserDefaults.ini");
  const std::shared_ptr<SLOrm> fromFile = SLOrm::ormFromPath(dir.path() + "/" + record->pathx() + ".plist");
  const std::shared_ptr<SLOrm> fromDefaults = SLOrm::ormWithDictionary(reopened.value("Store_full"));
  for (const auto& back : {fromFile, fromDefaults}) {
    ASSERT_TRUE(back);
    EXPECT_EQ(back->properties(), record->properties());
    // Class infos are compared by address, which demands exactly this class; a record of a
    // subclass would fail here.
    EXPECT_EQ(&back->classInfo(), &SLOrmTest::staticClassInfo());
  }
  ASSERT_TRUE(record->deleteFromUserDefaults("Store", reopened).ok());
  EXPECT_FALSE(reopened.contains("Store_full"));
}

TEST_F(SLOrmRecordTest, ReadingBackByClassName) {
  // A row with a class expects a record of exactly that class and a silent log; a row with nullptr
  // expects null and one error line. The failing rows follow the stages of reading: no dictionary,
  // no text under typex, no record class of that name, then a field that is unknown or does not
  // convert. One bad field rejects the whole record rather than leaving a half-filled one.
  const struct {
    QVariant dictionary;
    const ClassInfo* made;  // nullptr: nothing comes out
    const char* logged;
  } cases[] = {
      {QVariantMap{{"typex", "SLOrmTestChild"}, {"keyx", "a"}, {"name", "n"}}, &SLOrmTestChild::staticClassInfo(), nullptr},
      {QVariantMap{{"typex", "SLOrmTest"}, {"keyx", "a"}, {"uno", 3}}, &SLOrmTest::staticClassInfo(), nullptr},
      {QVariant(), nullptr, "SL2Orm nil props ormFromPath"},
      {QVariant("a string"), nullptr, "SL2Orm nil props ormFromPath"},
      {QVariantMap{{"keyx", "a"}}, nullptr, "SL2Orm nil typex ormFromPath"},
      {QVariantMap{{"typex", 5}, {"keyx", "a"}}, nullptr, "SL2Orm nil typex ormFromPath"},
      {QVariantMap{{"typex", "NoSuchClass"}, {"keyx", "a"}}, nullptr, "SL2Orm nil Class ormFromPath"},
      // A class with a field table that is no record class is not made from stored text.
      {QVariantMap{{"typex", "NotARecord"}, {"keyx", "a"}}, nullptr, "SL2Orm nil Class ormFromPath"},
      {QVariantMap{{"typex", "SLOrmTest"}, {"keyx", "a"}, {"nofield", 1}}, nullptr, "SL2Orm readFromPath"},
      {QVariantMap{{"typex", "SLOrmTest"}, {"keyx", "a"}, {"uno", "not a number"}}, nullptr, "SL2Orm readFromPath"},
  };
  for (const auto& c : cases) {
    // Drops the lines of the row before, so the counts below belong to this row alone.
    sink_->clear();
    const std::shared_ptr<SLOrm> made = SLOrm::ormWithDictionary(c.dictionary);
    if (c.made) {
      ASSERT_TRUE(made);
      EXPECT_EQ(&made->classInfo(), c.made);
      EXPECT_EQ(made->keyx(), "a");
      EXPECT_TRUE(lines().isEmpty());
    } else {
      EXPECT_FALSE(made) << c.logged;
      // Asserted, not just expected, because the next statement reads lines()[0].
      ASSERT_EQ(lines().size(), 1) << c.logged;
      EXPECT_EQ(lines()[0].startsWith("[***ERROR***] " + QString(c.logged)), true) << lines()[0].toStdString();
    }
  }
}

TEST_F(SLOrmRecordTest, FilesThatGiveNoRecord) {
  {
    // The enclosing block ends the QFile's life, which flushes and closes it before ormFromPath
    // opens the same file.
    QFile f(dir.path() + "/garbage.plist");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a property list");
  }
  // A valid property list whose root is an array: it parses, but counts as "nil props" because the
  // root is no dictionary.
  ASSERT_TRUE(PropertyList::writeFile(dir.path() + "/array.plist", QVariantList{1, 2}).ok());
  ASSERT_TRUE(PropertyList::writeFile(dir.path() + "/unknown.plist", QVariantMap{{"typex", "Nope"}}).ok());
  const std::pair<const char*, const char*> cases[] = {
      {"missing.plist", "nil props"}, {"garbage.plist", "nil props"}, {"array.plist", "nil props"}, {"unknown.plist", "nil Class"}};
  for (auto [file, logged] : cases) {
    sink_->clear();
    EXPECT_FALSE(SLOrm::ormFromPath(dir.path() + "/" + file)) << file;
    // Only lines with the expected reason are counted, so other lines logged while reading a
    // broken file don't disturb the check.
    EXPECT_EQ(linesContaining(logged), 1) << file;
  }
}

TEST_F(SLOrmRecordTest, EqualityIsByKeyAndClass) {
  auto base1 = SLOrm::ormWithKey<SLOrmTest>("a");
  auto base2 = SLOrm::ormWithKey<SLOrmTest>("a");
  auto other = SLOrm::ormWithKey<SLOrmTest>("b");
  auto child = SLOrm::ormWithKey<SLOrmTestChild>("a");
  auto loose = SLOrm::ormWithKey<SLOrmLoose>("a");
  // Made without ormWithKey, so these two records have no key at all.
  auto noKey1 = std::make_shared<SLOrmTest>();
  auto noKey2 = std::make_shared<SLOrmTest>();
  // Equality is not symmetric: the base record equals a child with the same key, but the child
  // does not equal the base. Records without a key are equal only when they are the same object,
  // so noKey1 matches itself and not noKey2.
  const struct {
    const SLOrm* left;
    const SLOrm* right;
    bool equal;
  } cases[] = {
      {base1.get(), base2.get(), true},   {base1.get(), other.get(), false}, {base1.get(), child.get(), true},
      {child.get(), base1.get(), false},  {base1.get(), loose.get(), false}, {base1.get(), nullptr, false},
      {noKey1.get(), noKey2.get(), false}, {noKey1.get(), noKey1.get(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.left->isEqual(c.right), c.equal) << c.left->keyx().toStdString();
  // Equal records must hash alike, or a hashed container would miss one when asked for the other.
  EXPECT_EQ(base1->hash(), base2->hash());
}

TEST_F(SLOrmRecordTest, ACopySharesTheValuesAndIsEqual) {
  auto record = fullRecord("c");
  // Set by hand, as this record is never written to a folder; the copy must carry the name along.
  record->setPathx("PATH");
  const std::shared_ptr<SLOrm> copy = record->copy();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), record.get());
  EXPECT_EQ(copy->keyx(), "c");
  EXPECT_EQ(copy->pathx(), "PATH");
  EXPECT_TRUE(copy->isEqual(record.get()));
  EXPECT_EQ(copy->properties(), record->properties());
}

TEST_F(SLOrmRecordTest, KeyedArchiveRoundTrip) {
  auto record = std::dynamic_pointer_cast<SLOrmTestChild>(
      SLOrm::ormWithDictionary(QVariantMap{{"typex", "SLOrmTestChild"}, {"keyx", "arch"}, {"name", "N"}, {"uno", 9}}));
  ASSERT_TRUE(record);
  // A number and a string in one list, so a change of an element's type would show when the
  // properties are compared.
  record->arr = {1, "x"};
  Error error;
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(record), &error);
  ASSERT_TRUE(error.ok()) << error.description.toStdString();
  auto back = KeyedArchive::unarchiveObject<SLOrmTestChild>(bytes, &error);
  ASSERT_TRUE(back) << error.description.toStdString();
  EXPECT_EQ(back->properties(), record->properties());
}

TEST_F(SLOrmRecordTest, CreatingTwiceLeavesTwoFilesAndTheRecordNamesTheSecond) {
  auto record = fullRecord("twice");
  ASSERT_TRUE(record->createToDirectory(dir.path()));
  // Taken before the second create, which overwrites pathx.
  const QString first = record->pathx();
  ASSERT_TRUE(record->createToDirectory(dir.path()));
  EXPECT_NE(record->pathx(), first);
  QStringList files = QDir(dir.path()).entryList(QDir::Files);
  files.sort();
  QStringList expected{first + ".plist", record->pathx() + ".plist"};
  // Both lists are sorted because the order of the two generated names is not fixed.
  expected.sort();
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(record->deleteFromDirectory(dir.path()));
  // The call before removed the file that pathx names, so a repeat finds nothing and reports
  // false.
  EXPECT_FALSE(record->deleteFromDirectory(dir.path()));
}

TEST_F(SLOrmRecordTest, AFileNameFromAFileNeverLeadsOutOfTheFolder) {
  // With this subfolder, "../escaped" would resolve to escaped.plist directly in dir, which is the
  // file the last check looks for.
  QDir().mkpath(dir.path() + "/store");
  auto record = fullRecord("t");
  // A step up, an absolute path, a nested name, an empty name and a bare "..": each gives an empty
  // path, and both update and delete then report failure.
  for (const QString& pathx : {QString("../escaped"), QString("/tmp/escaped"), QString("a/b"), QString(), QString("..")}) {
    record->setPathx(pathx);
    EXPECT_TRUE(record->filePathInDirectory(dir.path() + "/store").isEmpty()) << pathx.toStdString();
    EXPECT_FALSE(record->updateToDirectory(dir.path() + "/store")) << pathx.toStdString();
    EXPECT_FALSE(record->deleteFromDirectory(dir.path() + "/store"));
  }
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/escaped.plist"));
}

TEST_F(SLOrmRecordTest, AFailedCreateKeepsTheOldNameAndWritesNothing) {
  auto loose = SLOrm::ormWithKey<SLOrmLoose>("l");
  loose->setPathx("OLD");
  loose->any = QVariant::fromValue(QPoint(1, 2));  // no property list holds a point
  EXPECT_FALSE(loose->createToDirectory(dir.path()));
  // The old name stays, so the record still points to the file it had before the failed attempt.
  EXPECT_EQ(loose->pathx(), "OLD");
  // The other way to fail: the record can be written, but the folder does not exist and is not
  // created.
  EXPECT_FALSE(fullRecord("x")->createToDirectory(dir.path() + "/missing"));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SLOrmRecordTest, DescriptionMasksSecrets) {
  auto child = SLOrm::ormWithKey<SLOrmTestChild>("d");
  child->oAuthToken = "ya29.secret-token";
  const QString text = child->description();
  // Shows that the description has content; without it, an empty text would pass the next check.
  EXPECT_TRUE(text.contains("keyx"));
  EXPECT_FALSE(text.contains("ya29.secret-token"));
}

TEST(QuillDateToDataTest, ADateIsAKeyedArchiveWhoseRootIsTheDate) {
  // The time ends in 123 milliseconds, so rounding to whole seconds would fail the comparison
  // below.
  const QDateTime date = QDateTime::fromMSecsSinceEpoch(1425722400123, QTimeZone::utc());
  const QByteArray bytes = quill::ToData(date);
  ASSERT_TRUE(bytes.startsWith("bplist00"));
  const Unarchived back = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(back.ok()) << back.error.description.toStdString();
  EXPECT_EQ(back.value.type(), ArchiveValue::Type::Date);
  EXPECT_EQ(back.value.toDateTime().toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
  // An invalid date gives no bytes at all, not an archive with an empty root.
  EXPECT_TRUE(quill::ToData(QDateTime()).isEmpty());
}

}  // namespace
}  // namespace skylark
