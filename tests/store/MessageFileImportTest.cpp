// Dropped message files: ".eml" as it is, ".emlx" cut to the byte count of its first line.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "store/MessageFileImport.h"

namespace skylark {
namespace {

const QByteArray kMessage = "Subject: hi\r\nFrom: a@b\r\n\r\nforty bytes!!!";  // 40 bytes
const QByteArray kPlist = "<?xml version=\"1.0\"?><plist><dict/></plist>\n";

TEST(MessageFileImport, EmlxGivesExactlyTheCountedBytes) {
  ASSERT_EQ(kMessage.size(), 40);
  const struct {
    QByteArray file;
    std::optional<QByteArray> message;
  } cases[] = {
      {"40\n" + kMessage + kPlist, kMessage},                 // the property list is not part of it
      {"40\r\n" + kMessage + kPlist, kMessage},               // a count line ending in CR LF
      {"  40  \n" + kMessage, kMessage},                      // blanks around the count
      {"0\n" + kPlist, QByteArray()},                         // an empty message
      {"41\n" + kMessage, std::nullopt},                      // shorter than its count
      {"abc\n" + kMessage, std::nullopt},                     // no count
      {"-4\n" + kMessage, std::nullopt},
      {"00000000000000000000040\n" + kMessage, std::nullopt},  // line feed past the first 20 bytes
      {kMessage, std::nullopt},                               // no count line at all
      {QByteArray(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageFileImport::MessageOfEmlx(c.file), c.message) << c.file.left(24).constData();
  }
}

TEST(MessageFileImport, FilesAreReadByTheirExtension) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  EXPECT_EQ(MessageFileImport::NormalizeEmlx(write(QStringLiteral("a.eml"), "40\n" + kMessage)), "40\n" + kMessage);
  EXPECT_EQ(MessageFileImport::NormalizeEmlx(write(QStringLiteral("b.emlx"), "40\n" + kMessage + kPlist)), kMessage);
  EXPECT_EQ(MessageFileImport::NormalizeEmlx(write(QStringLiteral("c.EMLX"), "40\n" + kMessage + kPlist)), kMessage);
  EXPECT_FALSE(MessageFileImport::NormalizeEmlx(dir.filePath(QStringLiteral("missing.eml"))).has_value());

  QByteArray handed;
  const auto importer = [&](const QByteArray& data, const FolderPtr&) {
    handed = data;
    return true;
  };
  EXPECT_TRUE(MessageFileImport::ImportPath(dir.filePath(QStringLiteral("b.emlx")), nullptr, importer));
  EXPECT_EQ(handed, kMessage);
  handed.clear();
  EXPECT_FALSE(MessageFileImport::ImportPath(write(QStringLiteral("short.emlx"), "99\nshort"), nullptr, importer));
  EXPECT_TRUE(handed.isEmpty());
}

}  // namespace
}  // namespace skylark
