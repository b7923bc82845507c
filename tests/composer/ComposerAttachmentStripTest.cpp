// The composer's strip offscreen: a file and a folder dropped on it show as tiles at once, while
// their copy and zip are held on the file queue; the tiles become the stored files once they land.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <future>

#include "composer/AttachmentController.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/SerialQueue.h"
#include "support/WaitFor.h"
#include "ui/reader/AttachmentStrip.h"

namespace skylark {
namespace {

TEST(ComposerAttachmentStrip, ADroppedFileAndFolderShowAsTilesWhileTheyAreCopied) {
  QTemporaryDir sources, composer;
  ASSERT_TRUE(sources.isValid() && composer.isValid());
  const QString file = sources.filePath(QStringLiteral("contract.pdf"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4") > 0);
  }
  ASSERT_TRUE(QDir().mkpath(sources.filePath(QStringLiteral("Photos"))));
  {
    QFile f(sources.filePath(QStringLiteral("Photos/site.png")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("png") > 0);
  }
  // The file queue is held until the test lets it go.
  const auto files = SerialQueue::create(QStringLiteral("held strip files"));
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  files->async([open] { open.wait(); });
  auto store = std::make_shared<AttachmentController>(files, composer.path());
  ComposerAttachmentStrip strip(store);
  strip.resize(700, int(ComposerAttachmentStrip::kEmptyHeight));
  strip.show();
  EXPECT_TRUE(strip.shown().isEmpty());
  EXPECT_EQ(strip.wantedHeight(), ComposerAttachmentStrip::kEmptyHeight) << "the hint's height while empty";

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(sources.filePath(QStringLiteral("Photos")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&strip, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(strip.wantedHeight(), ComposerAttachmentStrip::kFullHeight) << "a drag over it opens it";
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&strip, &drop);

  // At once, the queue still held: a tile per dropped thing, named, with no file yet.
  ASSERT_EQ(strip.shown().size(), 2);
  EXPECT_TRUE(strip.shown()[0]->fileName().startsWith(QStringLiteral("contract.pdf")));
  EXPECT_TRUE(strip.shown()[1]->fileName().startsWith(QStringLiteral("Photos.zip")));
  EXPECT_EQ(strip.tiles()->attachments().size(), 2);
  EXPECT_TRUE(store->busy());
  EXPECT_TRUE(store->content().isEmpty());

  gate.set_value();
  bool settled = false;
  store->whenSettled([&] { settled = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, int(testing::kWaitBound.count())));
  ASSERT_EQ(strip.shown().size(), 2);
  QStringList names;
  for (const AttachmentPtr& a : strip.shown()) names << QFileInfo(a->path().value_or(QString())).fileName();
  EXPECT_EQ(names, (QStringList{QStringLiteral("contract.pdf"), QStringLiteral("Photos.zip")}));
  EXPECT_EQ(strip.wantedHeight(), ComposerAttachmentStrip::kFullHeight);

  // Delete on the selected tile takes it away, with its file.
  strip.tiles()->select(0);
  const QString removed = *strip.shown()[0]->path();
  QTest::keyClick(&strip, Qt::Key_Delete);
  EXPECT_EQ(strip.shown().size(), 1);
  store->whenSettled([&] { settled = false; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !settled; }, int(testing::kWaitBound.count())));
  EXPECT_FALSE(QFile::exists(removed));
}

}  // namespace
}  // namespace skylark
