// Thread rows from query results, and the account cloud document that reads anything and saves
// nothing.
#include <gtest/gtest.h>

#include "model/AccountCloudDoc.h"
#include "model/ThreadModel.h"

namespace skylark {
namespace {

// Checks two small classes at their input edges. ThreadModel::initWithDictionary either builds a
// complete row or returns null, judged by the stored types of the values, while AccountCloudDoc
// accepts any bytes on reading and fails on every save tried here.
TEST(ThreadModel, RowsNeedANumberAndAString) {
  const std::pair<QVariantMap, bool> cases[] = {
      {{{"threadid", 7}, {"messageid", "<a@b>"}}, true},
      {{{"threadid", qint64(1) << 40}, {"messageid", "<a@b>"}}, true},
      {{{"threadid", "7"}, {"messageid", "<a@b>"}}, false},
      {{{"threadid", 7}}, false},
      {{{"threadid", 7}, {"messageid", 5}}, false},
      {{{"messageid", "<a@b>"}}, false},
  };
  for (const auto& [row, ok] : cases) {
    const auto t = ThreadModel::initWithDictionary(row);
    EXPECT_EQ(t != nullptr, ok);
    if (t) {
      EXPECT_EQ(t->threadid(), row.value("threadid").toLongLong());
      EXPECT_EQ(t->messageid(), QStringLiteral("<a@b>"));
      // The rows hold no rowid, so it stays 0.
      EXPECT_EQ(t->rowid(), 0);
    }
  }
}

TEST(AccountCloudDoc, ReadsAnythingAndRefusesToSave) {
  AccountCloudDoc doc(QVariantMap{{"mail", "me@example.com"}});
  // The error starts out set, so ok() after the read proves that reading cleared it.
  Error error(QStringLiteral("x"), 1);
  // The length is explicit because the data begins with a zero byte, which would otherwise end it
  // at once.
  EXPECT_TRUE(doc.readFromData(QByteArray("\x00\xff garbage", 10), QStringLiteral("any"), &error));
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(doc.record().value("mail").toString(), QStringLiteral("me@example.com"));
  EXPECT_FALSE(doc.dataOfType(QStringLiteral("any"), &error));
  EXPECT_EQ(error.domain, kOSStatusErrorDomain);
  EXPECT_EQ(error.code, -4);
  EXPECT_EQ(AccountCloudDoc::windowNibName(), QStringLiteral("AccountCloudDoc"));
  EXPECT_TRUE(AccountCloudDoc::autosavesInPlace());
}

}  // namespace
}  // namespace skylark
