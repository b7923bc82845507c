// Property-list files: both forms round-trip a QVariant tree; bad input and bad values fail cleanly.
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/BinaryPlistWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace skylark;

namespace {

QVariantMap sampleTree() {
  return QVariantMap{
      {"keyx", "AAMkAD"},
      {"typex", "EXSynchFolder"},
      {"count", qint64(-42)},
      {"big", qint64(1) << 40},
      {"ratio", 0.25},
      {"flag", true},
      {"blob", QByteArray("\x00\xff", 2)},
      {"when", /* XML dates keep whole seconds */ QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), Qt::UTC)},
      {"list", QVariantList{"ä", qint64(1), QVariantMap{{"inner", false}}}},
      {"empty", QVariantMap()},
  };
}

}  // namespace

TEST(PropertyListTest, BothFormsRoundTripTheTree) {
  for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
    SCOPED_TRACE(format == PropertyList::Format::Xml ? "xml" : "binary");
    Error e;
    QByteArray bytes = PropertyList::toData(sampleTree(), format, &e);
    ASSERT_TRUE(e.ok()) << e.description.toStdString();
    EXPECT_EQ(bytes.startsWith("bplist00"), format == PropertyList::Format::Binary);
    QVariant back = PropertyList::fromData(bytes, &e);
    ASSERT_TRUE(e.ok()) << e.description.toStdString();
    EXPECT_EQ(back.toMap(), sampleTree());
  }
}

TEST(PropertyListTest, WritesAtomicallyAndKeepsTheOldFileOnFailure) {
  QTemporaryDir dir;
  const QString path = dir.filePath("record.plist");
  ASSERT_TRUE(PropertyList::writeFile(path, sampleTree()).ok());
  EXPECT_EQ(PropertyList::readFile(path).toMap(), sampleTree());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();

  // A null value has no property-list form: the write fails and the file stays as it was.
  Error e = PropertyList::writeFile(path, QVariantMap{{"bad", QVariant()}});
  EXPECT_FALSE(e.ok());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"record.plist"});

  Error missing;
  EXPECT_FALSE(PropertyList::readFile(dir.filePath("none.plist"), &missing).isValid());
  EXPECT_FALSE(missing.ok());
}

TEST(PropertyListTest, DamagedInputFails) {
  QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 2000; ++i) deep += "<array>";
  const QByteArray good = PropertyList::toData(sampleTree(), PropertyList::Format::Binary);
  const QByteArray cases[] = {
      QByteArray(),
      QByteArray("not a plist at all"),
      QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
      QByteArray("bplist00"),
      good.left(good.size() - 5),
      deep,
  };
  for (const QByteArray& c : cases) {
    Error e;
    EXPECT_FALSE(PropertyList::fromData(c, &e).isValid()) << c.left(40).toStdString();
    EXPECT_FALSE(e.ok());
  }
}

// Found by fuzzing: libplist aborts on a NUL inside a binary string; such a file must simply read.
TEST(PropertyListTest, BinaryTextWithANulByteReads) {
  BinaryPlistWriter w;
  const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  const BinaryPlistWriter::Ref keys[] = {w.addString(withNul)};
  const BinaryPlistWriter::Ref values[] = {w.addString(withNul)};
  Error e;
  QVariant v = PropertyList::fromData(w.finish(w.addDictionary(keys, values)), &e);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(v.toMap().value(withNul).toString(), withNul);
}

TEST(PropertyListTest, BinaryObjectInsideItselfFails) {
  // An array whose only element is the array itself, written by hand: one object, ref 0.
  QByteArray bytes("bplist00\xa1\x00", 10);
  bytes += QByteArray("\x08", 1);                   // offset table: object 0 at 8
  bytes += QByteArray(6, '\0') + "\x01\x01";          // offset size 1, ref size 1
  bytes += QByteArray(7, '\0') + "\x01" + QByteArray(8, '\0') + QByteArray(7, '\0') + "\x0a";
  Error e;
  EXPECT_FALSE(PropertyList::fromData(bytes, &e).isValid());
  EXPECT_FALSE(e.ok());
}
