// A quote's "cid:" pictures: copied from the answered message's parts into the composer's folder
// and named by the editor's address, or taken out with their alt text when there is no part.
#include "composer/QuoteImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/AttachmentModel.h"

namespace skylark {
namespace {

// Runs QuoteImages::take twice over one quote of five img tags: first with a folder to copy into,
// then with an empty folder name. The parts come from partAt, which records a path without
// touching the disk, so a part can point at a file that was never written. The results are checked
// in three places: the counts and records in QuoteImagesTaken, the copied file itself, and the
// rewritten html.
AttachmentPtr partAt(const QString& path, const QString& contentId, const QString& name) {
  auto part = AttachmentModel::init();
  part->setInternalx(1);
  part->setPath(path);
  part->setFileName(name);
  part->setContentype(QStringLiteral("image/png"));
  part->setContentId(contentId);
  return part;
}

TEST(QuoteImages, APictureWithItsPartIsCopiedAndOneWithoutLeavesItsWords) {
  QTemporaryDir message, composer;
  ASSERT_TRUE(message.isValid() && composer.isValid());
  const QString badge = message.filePath(QStringLiteral("badge.png"));
  QFile file(badge);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("\x89PNG the badge") > 0);
  file.close();
  // This id is stored in angle brackets while the tag names it bare, so the match has to ignore
  // the brackets; the contentId that comes back is expected bare too.
  const QList<AttachmentPtr> parts{partAt(badge, QStringLiteral("<badge.demo@example.org>"), QStringLiteral("badge.png")),
                                   // A part whose file is not on this computer cannot be drawn.
                                   partAt(message.filePath(QStringLiteral("gone.png")), QStringLiteral("gone@x"), QStringLiteral("gone.png"))};
  const QString folder = QDir(composer.path()).filePath(QStringLiteral("Attachments"));
  // The tags differ in form on purpose: double quotes, single quotes, no quotes with an upper-case
  // SRC, and %40 in place of @.
  const QString quote = QStringLiteral(
      "<p>Here:</p><p><img src=\"cid:badge.demo@example.org\" alt=\"badge\"></p>"
      "<img alt='the &quot;missing&quot; one' src='cid:gone@x'><img SRC=cid:nobody@x alt=\"<b>\">"
      "<img src=\"cid:badge.demo%40example.org\" title=\"again\"><img src=\"https://e.com/kept.png\">");
  const QuoteImagesTaken taken = QuoteImages::take(quote, parts, folder);
  // The two removed are gone@x, which has a part but no file, and nobody@x, which has no part at
  // all.
  EXPECT_EQ(taken.removed, 2);
  ASSERT_EQ(taken.images.size(), 1) << "a picture named twice is copied once";
  const QuoteImage& image = taken.images[0];
  EXPECT_EQ(image.contentId, QStringLiteral("badge.demo@example.org"));
  EXPECT_EQ(image.sourcePath, badge);
  EXPECT_EQ(image.fileName, QStringLiteral("badge.png"));
  EXPECT_EQ(image.contentType, QStringLiteral("image/png"));
  EXPECT_EQ(QFileInfo(image.path).absolutePath(), QDir(folder).absolutePath());
  QFile copy(image.path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("\x89PNG the badge"));

  const QString address = QLatin1String(QuoteImages::kAnyHost) + QFileInfo(image.path).fileName();
  // Two hits for one copy: the plain address and its %40 spelling both end at the same file.
  EXPECT_EQ(taken.html.count(address), 2) << taken.html.toStdString();
  EXPECT_FALSE(taken.html.contains(QStringLiteral("cid:"), Qt::CaseInsensitive)) << taken.html.toStdString();
  EXPECT_TRUE(taken.html.contains(QStringLiteral("the &quot;missing&quot; one"))) << taken.html.toStdString();
  // The alt text turns from an attribute into page text, where a bare <b> would open a tag.
  EXPECT_TRUE(taken.html.contains(QStringLiteral("&lt;b&gt;"))) << "the words are escaped again";
  EXPECT_TRUE(taken.html.contains(QStringLiteral("title=\"again\"")));
  EXPECT_TRUE(taken.html.contains(QStringLiteral("<img src=\"https://e.com/kept.png\">"))) << "other pictures stay as they are";

  // Without a folder every "cid:" picture leaves its words.
  const QuoteImagesTaken none = QuoteImages::take(quote, parts, QString());
  EXPECT_TRUE(none.images.isEmpty());
  // Both badge tags now count as well, next to gone@x and nobody@x; the https picture does not.
  EXPECT_EQ(none.removed, 4);
  EXPECT_FALSE(none.html.contains(QStringLiteral("cid:"), Qt::CaseInsensitive));
  EXPECT_TRUE(none.html.contains(QStringLiteral("<p>badge</p>"))) << none.html.toStdString();
}

}  // namespace
}  // namespace skylark
