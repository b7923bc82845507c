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
#include "model/ModelFakes.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/SerialQueue.h"
#include "support/WaitFor.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/AttachmentStrip.h"

namespace skylark {
namespace {

// A file to attach, with its bytes; false when it could not be written.
bool writeSource(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(ComposerAttachmentStrip, ADroppedFileAndFolderShowAsTilesWhileTheyAreCopied) {
  QTemporaryDir sources, composer;
  ASSERT_TRUE(sources.isValid() && composer.isValid());
  const QString file = sources.filePath(QStringLiteral("contract.pdf"));
  ASSERT_TRUE(writeSource(file, "%PDF-1.4"));
  ASSERT_TRUE(QDir().mkpath(sources.filePath(QStringLiteral("Photos"))));
  ASSERT_TRUE(writeSource(sources.filePath(QStringLiteral("Photos/site.png")), "png"));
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

// The compact tiles: 128 × 148 side by side in a strip 156 points high, each named by its stored
// file, so the second copy of a file reads with its suffix though both carry the same name.
TEST(ComposerAttachmentStrip, ItsTilesAreCompactAndNamedByTheStoredFile) {
  QTemporaryDir sources, composer;
  ASSERT_TRUE(sources.isValid() && composer.isValid());
  const QString file = sources.filePath(QStringLiteral("report.pdf"));
  ASSERT_TRUE(writeSource(file, "%PDF-1.4"));
  auto store = std::make_shared<AttachmentController>(SerialQueue::create(QStringLiteral("strip files")), composer.path());
  ComposerAttachmentStrip strip(store);
  strip.resize(700, int(ComposerAttachmentStrip::kEmptyHeight));
  strip.show();
  strip.dropPaths({file, file});
  bool settled = false;
  store->whenSettled([&] { settled = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled && strip.shown().size() == 2; }, int(testing::kWaitBound.count())));

  EXPECT_EQ(ComposerAttachmentStrip::kFullHeight, 156);
  EXPECT_EQ(strip.wantedHeight(), 156);
  const AttachmentStrip& tiles = *strip.tiles();
  EXPECT_EQ(tiles.tileFrame(0), QRectF(0, 0, 128, 148));
  EXPECT_EQ(tiles.tileFrame(1), QRectF(128, 0, 128, 148));
  EXPECT_EQ(tiles.look().picture, QRectF(14, 48, 100, 70)) << "the picture over the name";
  EXPECT_EQ(tiles.look().name, QRectF(14, 118, 100, 30));
  EXPECT_FALSE(tiles.saveButton()->isVisible()) << "saving is the reader's";
  struct Row {
    int index;
    const char* drawn;
  };
  for (const Row& row : {Row{0, "report.pdf"}, Row{1, "report_1.pdf"}}) {
    const AttachmentPtr& a = strip.shown()[row.index];
    EXPECT_EQ(a->fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(tiles.tileName(a), QLatin1String(row.drawn));
  }
  // Space shows the selected stored file in the program's preview.
  testing::ScopedModelServices services;
  strip.tiles()->select(1);
  QTest::keyClick(strip.tiles(), Qt::Key_Space);
  EXPECT_EQ(services.app->previewed, QStringList{*strip.shown()[1]->path()});
  // The reader's tiles keep the part's own name and their 256 points.
  AttachmentStrip reader(QRectF(0, 0, 600, AttachmentStrip::kHeight), {});
  reader.setAttachments(strip.shown());
  EXPECT_EQ(reader.tileFrame(1), QRectF(256, 0, 256, 256));
  EXPECT_EQ(reader.tileName(strip.shown()[1]), QStringLiteral("report.pdf"));
}

}  // namespace
}  // namespace skylark
