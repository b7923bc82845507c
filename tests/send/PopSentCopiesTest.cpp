// The copies in Sent of a POP account: the spool's bytes stored in its "Sent Mail" under the
// row's Message-ID; a store that cannot keep the file answers an error and keeps nothing, and the
// next try stores the copy once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PopTestSupport.h"
#include "send/PopSentCopies.h"

namespace skylark {
namespace {

constexpr int kUser = 175;  // its provider only: nothing here reaches its server
constexpr qint64 kPopRow = 7, kOtherRow = 8;

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PopSentCopies, TheCopyIsTheSpoolsBytesUnderItsMessageIdAndARefusedStoreIsTriedAgain) {
  poptest::PopFixture f;
  ASSERT_TRUE(f.open(accountstest::serverAccount(kUser, true)->provider()));
  const QByteArray spool = poptest::datedMessage(1, "sent");
  PopSentCopies copies([&](qint64 id) -> AccountModelPtr { return id == kPopRow ? f.account : nullptr; },
                       [&](const OutboxRow&) { return std::optional<QByteArray>(spool); }, std::make_shared<NoOutboxCopies>());
  OutboxRow row;
  row.accRowId = kPopRow;
  row.signId = QStringLiteral("sign-1");
  row.messageId = QStringLiteral("sent1@example.org");
  OutboxRow other = row;
  other.accRowId = kOtherRow;

  // Another account's row goes to the copies wrapped.
  EXPECT_FALSE(copies.wantsCopy(other, nullptr));
  EXPECT_TRUE(copies.wantsCopy(row, nullptr));
  EXPECT_EQ(copies.foundInSent(row, nullptr), std::optional<bool>(false));

  // The first message's bucket is a plain file: its bytes cannot be placed.
  const auto files = f.account->files();
  const QString bucket = QFileInfo(files->emlPath(1)).path();
  QDir(bucket).removeRecursively();
  {
    QFile blocker(bucket);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const Result refused = copies.copyToSent(row, nullptr);
  EXPECT_TRUE(refused.hasError());
  const FolderPtr sent = f.account->GetStandardFolder(kFolderSentMail);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Messages().size(), 0);
  EXPECT_EQ(copies.foundInSent(row, nullptr), std::optional<bool>(false));

  ASSERT_TRUE(QFile::remove(bucket));
  const Result stored = copies.copyToSent(row, nullptr);
  ASSERT_FALSE(stored.hasError()) << stored.err->description.toStdString();
  EXPECT_EQ(stored.ret, 1);
  ASSERT_EQ(sent->Messages().size(), 1);
  const LightModelPtr copy = sent->Messages().first();
  EXPECT_EQ(fileBytes(files->emlPath(copy->rowid())), spool);
  EXPECT_EQ(PopMessageFiles::readMeta(files->plistPath(copy->rowid())).uid, row.messageId);
  EXPECT_EQ(copies.foundInSent(row, nullptr), std::optional<bool>(true));

  // A try whose answer was lost finds the copy and stores no second one.
  EXPECT_EQ(copies.copyToSent(row, nullptr).ret, 1);
  EXPECT_EQ(sent->Messages().size(), 1);
}

}  // namespace
}  // namespace skylark
