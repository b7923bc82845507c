// The attachment strip, its thumbnails and our preview panel: only the tiles on screen and a few
// beside them exist; a downloaded picture gets its thumbnail off the main thread; Preview .dat
// finds a TNEF file by its extension; names cannot hide their ending; the space bar previews;
// the thumbnailer reads every kind it knows and gives an icon for the rest; the preview shows
// images, PDF pages and text, and for anything else only offers "Open With…" to its owner.
#include <QApplication>
#include <QFile>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ControllerFixture.h"
#include "model/AttachmentModel.h"
#include "platform/ui/KPreviewPanel.h"
#include "platform/ui/KThumbnailer.h"
#include "support/UiHarness.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/AttachmentStrip.h"
#include "ui/reader/BodyCellView.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::waitFor;

// Files for one test, in a folder that is deleted with this object. The tests declare it first, so
// the files outlast the strips and panels that read them. The makers return the full path of a
// finished file.
struct Files {
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.filePath(name); }

  // A picture with something to see: a sky, a hill and a sun.
  QString image(const QString& name, const QByteArray& format, QSize size = QSize(640, 480)) const {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(120, 170, 230));
    QPainter p(&img);
    p.setBrush(QColor(70, 140, 60));
    p.setPen(Qt::NoPen);
    // The hill is an ellipse wider than the picture and running off its lower edge: at 640 by 480
    // it starts at x -128 and y 264 and is 896 wide, so only its top shows.
    p.drawEllipse(QRectF(-size.width() * 0.2, size.height() * 0.55, size.width() * 1.4, size.height()));
    p.setBrush(QColor(250, 210, 60));
    // Both sides of the sun are taken from the width, which keeps it round whatever the picture's
    // shape.
    p.drawEllipse(QRectF(size.width() * 0.68, size.height() * 0.12, size.width() * 0.16, size.width() * 0.16));
    // Painting is ended before the image is written, so nothing is still being drawn into it.
    p.end();
    QImageWriter writer(path(name), format);
    // An EXPECT, because GoogleTest's fatal assertions only work in functions that return void.
    // The writer's own message tells a missing image format from a failed write.
    EXPECT_TRUE(writer.write(img)) << name.toStdString() << ": " << writer.errorString().toStdString();
    return path(name);
  }
  QString pdf(const QString& name, int pages = 2) const {
    QPdfWriter writer(path(name));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Declared after the writer and so destroyed first, which finishes the document before the
    // caller has the path.
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
      // The writer begins with a page already open, so a new one is started only between pages:
      // three pages take two calls.
      if (i) writer.newPage();
      QFont f(QStringLiteral("Liberation Sans"));
      f.setPointSize(28);
      p.setFont(f);
      // Coordinates are in the writer's units, 1200 to the inch by default, so 600 is half an
      // inch.
      p.drawText(QRectF(600, 600, 8000, 1200), QStringLiteral("Quarterly figures, page %1").arg(i + 1));
      p.fillRect(QRectF(600, 2200, 7000, 3000), QColor(60, 110, 200));
    }
    return path(name);
  }
  QString file(const QString& name, const QByteArray& bytes) const {
    // The file is closed and flushed when f goes out of scope, so it is complete once the path is
    // returned.
    QFile f(path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path(name);
  }
};

// Without a path the attachment stands for a file that has not been downloaded: it gets no
// thumbnail, and a click asks for the download.
AttachmentPtr attachment(const QString& name, const QString& path = {}) {
  AttachmentPtr a = AttachmentModel::init();
  a->setFileName(name);
  a->setInternalx(0);  // a file of its own, not an inline part
  if (!path.isEmpty()) a->setPath(path);
  return a;
}

TEST(AttachmentStrip, ThreeTilesOneThumbnail) {
  Files files;
  const QString photo = files.image(QStringLiteral("garden.jpg"), "jpeg");
  AttachmentStrip strip(QRectF(0, 0, 820, AttachmentStrip::kHeight), {});
  strip.setAttachments({attachment(QStringLiteral("garden.jpg"), photo), attachment(QStringLiteral("report.pdf")),
                        attachment(QStringLiteral("notes.txt"))});
  strip.show();
  EXPECT_EQ(strip.tilesAlive(), 3);
  // The picture is decoded off the main thread, so the thumbnail arrives only while the event loop
  // runs.
  ASSERT_TRUE(waitFor([&] { return strip.tileHasThumbnail(0); }));
  EXPECT_FALSE(strip.tileHasThumbnail(1)) << "a missing file keeps its placeholder";
  EXPECT_FALSE(strip.datButton()->isVisible());
  // A condition that never holds turns this into a plain pause of 100 ms with the event loop
  // running, so that late repaints are done before the picture is taken.
  waitFor([] { return false; }, 100);
  // A fixed pixel format, so that the comparison does not depend on what the grab happens to
  // return.
  testing::expectGolden(strip.grab().toImage().convertToFormat(QImage::Format_RGB32),
                        QStringLiteral("tests/data/golden/ui/attachment_strip.png"));
}

TEST(AttachmentStrip, TwentyThousandPartsMakeOnlyTheVisibleTilesAndAFewMore) {
  QList<AttachmentPtr> many;
  for (int i = 0; i < 20000; ++i) many << attachment(QStringLiteral("image%1.png").arg(i));
  AttachmentPtr inlinePart = attachment(QStringLiteral("logo.png"));
  // This value marks an inline part, which the strip leaves out: of 20,002 parts, 20,001 remain.
  inlinePart->setInternalx(1);
  many << inlinePart << attachment(QStringLiteral("winmail.dat"));
  AttachmentStrip strip(QRectF(0, 0, 820, AttachmentStrip::kHeight), {});
  strip.setAttachments(many);
  EXPECT_EQ(strip.attachments().size(), 20001) << "inline parts get no tile";
  // The strip is never shown here, so isVisible() would be false for any child; isHidden() asks
  // only about the button itself. The wait allows the search through the long list to finish later
  // than setAttachments.
  EXPECT_TRUE(waitFor([&] { return !strip.datButton()->isHidden(); })) << "the TNEF file at the end is found";
  // The bound depends on the strip's width and not on the number of files. It is checked again
  // after a jump and after a scroll, where old tiles could pile up.
  EXPECT_LE(strip.tilesAlive(), strip.visibleTiles() + AttachmentStrip::kSpare);
  // The offset is in points, so this puts tile 10,000 at the left edge.
  strip.setOffset(10000 * AttachmentStrip::kTile);
  EXPECT_LE(strip.tilesAlive(), strip.visibleTiles() + AttachmentStrip::kSpare);
  // A delta of -300 on the x axis moves the tiles left and so adds 300 to the offset.
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(-300, 0), QPoint(-300, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&strip, &wheel);
  EXPECT_EQ(strip.offset(), 10000 * AttachmentStrip::kTile + 300) << "a sideways wheel scrolls the tiles";
  EXPECT_LE(strip.tilesAlive(), strip.visibleTiles() + AttachmentStrip::kSpare);
}

TEST(AttachmentStrip, PreviewDatFindsTheExtensionInAnyCaseAndNamesCannotHideTheirEnding) {
  // The match ignores case and looks past the first attachment, which is a PDF here.
  EXPECT_TRUE(AttachmentStrip::datAttachment({attachment(QStringLiteral("a.pdf")), attachment(QStringLiteral("WINMAIL.DAT"))}));
  EXPECT_FALSE(AttachmentStrip::datAttachment({attachment(QStringLiteral("dat"))})) << "a file called dat has no extension";
  AttachmentStrip strip(QRectF(0, 0, 820, AttachmentStrip::kHeight), {});
  strip.setAttachments({attachment(QStringLiteral("winmail.DAT"))});
  EXPECT_FALSE(strip.datButton()->isHidden());
  // U+202E turns the text after it right to left, so this name would be displayed as
  // "invoiceexe.pdf". The replacement character takes its place and the real ending stays
  // readable.
  EXPECT_EQ(AttachmentStrip::shownName(QString::fromUtf8("invoice\u202Efdp.exe")), QString::fromUtf8("invoice\uFFFDfdp.exe"));
}

TEST(AttachmentStrip, ClicksDownloadOpenAndTheSpaceBarPreviews) {
  Files files;
  const QString photo = files.image(QStringLiteral("garden.png"), "png", QSize(64, 48));
  QStringList calls;
  // The strip does none of these things itself; it calls its owner's ports, which here write down
  // the name and the order.
  AttachmentStrip::Ports ports;
  ports.download = [&](const AttachmentPtr& a) { calls << QStringLiteral("download ") + a->fileName(); };
  ports.open = [&](const AttachmentPtr& a) { calls << QStringLiteral("open ") + a->fileName(); };
  ports.preview = [&](const QString& path) { calls << QStringLiteral("preview ") + QFileInfo(path).fileName(); };
  AttachmentStrip strip(QRectF(0, 0, 820, AttachmentStrip::kHeight), ports);
  strip.setAttachments({attachment(QStringLiteral("garden.png"), photo), attachment(QStringLiteral("missing.pdf"))});
  strip.show();
  // At x 300 the click falls on the second tile, which has no file yet, so it asks for the
  // download.
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(300, 100));
  // At x 100 lies the first tile, already on disk. The clicks that make up the double click must
  // add no call of their own.
  QTest::mouseDClick(&strip, Qt::LeftButton, {}, QPoint(100, 100));
  // The space bar acts on the selected tile, and the double click has left that on garden.png.
  // With the order changed it would meet another file.
  QTest::keyClick(&strip, Qt::Key_Space);
  EXPECT_EQ(calls, (QStringList{"download missing.pdf", "open garden.png", "preview garden.png"}));
}

// Four files in a reading pane that has room for two: the rest are never hidden without a word.
TEST(AttachmentStrip, TilesBeyondTheEdgesAreCountedOnButtonsThatScrollToThem) {
  AttachmentStrip strip(QRectF(0, 0, 560, AttachmentStrip::kHeight), {});
  strip.setAttachments({attachment(QStringLiteral("a.pdf")), attachment(QStringLiteral("b.pdf")), attachment(QStringLiteral("c.pdf")),
                        attachment(QStringLiteral("d.pdf"))});
  strip.show();
  // Two of the four tiles fit into 560, which leaves two past the right edge.
  EXPECT_EQ(strip.tilesBeyondRight(), 2);
  EXPECT_TRUE(strip.moreButton()->isVisible());
  EXPECT_EQ(strip.moreButton()->title(), QString::fromUtf8("2 more \u203a"));
  EXPECT_FALSE(strip.lessButton()->isVisible());
  // One click brings the rest into view: the two hidden tiles are now on the left, and the other
  // button takes over.
  strip.moreButton()->performClick();
  EXPECT_EQ(strip.tilesBeyondRight(), 0);
  EXPECT_FALSE(strip.moreButton()->isVisible());
  EXPECT_TRUE(strip.lessButton()->isVisible());
  EXPECT_EQ(strip.tilesBeyondLeft(), 2);
  // The arrow keys walk the tiles and bring the selected one into view.
  for (int i = 0; i < 4; ++i) QTest::keyClick(&strip, Qt::Key_Left);
  // Four presses are enough to reach the first tile from any of the four, and presses beyond it
  // have no effect.
  EXPECT_EQ(strip.selected(), 0);
  EXPECT_EQ(strip.offset(), 0);
  EXPECT_TRUE(strip.moreButton()->isVisible());
  for (int i = 0; i < 3; ++i) QTest::keyClick(&strip, Qt::Key_Right);
  // Three steps to the right from tile 0 reach the last one, and the strip has scrolled along with
  // the selection.
  EXPECT_EQ(strip.selected(), 3);
  EXPECT_EQ(strip.tilesBeyondRight(), 0);
}

TEST(KThumbnailer, PicturesOfEveryKnownKindAndAnIconForTheRest) {
  Files files;
  struct Case {
    QString path;
    // True where the thumbnail is made from the file's own content, false where a general icon
    // stands in.
    bool ownPicture;
  };
  const QString svg = files.file(QStringLiteral("logo.svg"),
                                 "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
                                 "<rect width='400' height='200' fill='#3070c0'/></svg>");
  const Case cases[] = {
      {files.image(QStringLiteral("a.jpg"), "jpeg", QSize(2000, 1000)), true},
      {files.image(QStringLiteral("a.png"), "png"), true},
      {svg, true},
      {files.image(QStringLiteral("a.tiff"), "tiff"), true},
      {files.image(QStringLiteral("a.webp"), "webp"), true},
      {files.pdf(QStringLiteral("a.pdf")), true},
      {files.file(QStringLiteral("notes.txt"), "plain words\n"), false},
      {files.file(QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02\xff\xfe", 5)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KThumbnailer::hasOwnPicture(c.path), c.ownPicture) << c.path.toStdString();
    // An icon counts as a thumbnail too, so the result is never null here, and 360 bounds its
    // longer side.
    const QImage t = KThumbnailer::thumbnail(c.path, 360);
    ASSERT_FALSE(t.isNull()) << c.path.toStdString();
    EXPECT_LE(std::max(t.width(), t.height()), 360) << c.path.toStdString();
  }
  // The source is 2000 by 1000, so the longer side goes to 360 and the other to 1000 × 0.18 = 180.
  EXPECT_EQ(KThumbnailer::thumbnail(cases[0].path, 360).size(), QSize(360, 180)) << "scaled while decoding, aspect kept";

  // A cancelled job gives nothing.
  QObject receiver;
  bool got = false;
  auto job = KThumbnailer::request(cases[0].path, 360, &receiver, [&](const QImage&) { got = true; });
  // Cancelled before the event loop has run again, so the callback has had no chance to come and
  // must not come later.
  job->cancel();
  bool other = false;
  // A second job serves as the clock: once its picture has arrived, the cancelled one has had time
  // to report as well, and the pause after it allows for a late one. Its handle is not kept, which
  // does not stop it.
  KThumbnailer::request(cases[1].path, 360, &receiver, [&](const QImage&) { other = true; });
  ASSERT_TRUE(waitFor([&] { return other; }));
  waitFor([] { return false; }, 100);
  EXPECT_FALSE(got);
  EXPECT_LE(KThumbnailer::runningMax(), KThumbnailer::kMaxJobs);
}

TEST(KPreviewPanel, ShowsAnImageAndPdfPagesTextAsTextAndOnlyOffersToOpenTheRest) {
  Files files;
  KPreviewPanel panel;
  // A fixed size, because the pictures below are compared with stored ones.
  panel.resize(800, 600);
  panel.show();
  panel.showFile(files.image(QStringLiteral("garden.jpg"), "jpeg"));
  // Loading ends some time after showFile returns, so the kind and the page count are read only
  // after this wait.
  ASSERT_TRUE(waitFor([&] { return panel.loaded(); }));
  EXPECT_EQ(panel.kind(), KPreviewPanel::Kind::Image);
  waitFor([] { return false; }, 100);
  testing::expectGolden(panel.grab().toImage().convertToFormat(QImage::Format_RGB32),
                        QStringLiteral("tests/data/golden/ui/preview_image.png"));

  panel.showFile(files.pdf(QStringLiteral("figures.pdf"), 3));
  ASSERT_TRUE(waitFor([&] { return panel.loaded(); }));
  EXPECT_EQ(panel.kind(), KPreviewPanel::Kind::Pdf);
  EXPECT_EQ(panel.pagesShown(), 3);
  waitFor([] { return false; }, 100);
  testing::expectGolden(panel.grab().toImage().convertToFormat(QImage::Format_RGB32),
                        QStringLiteral("tests/data/golden/ui/preview_pdf.png"));

  // A script is text: its source shows, nothing runs.
  const QString script = files.file(QStringLiteral("run.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
  // The script is made executable, so that opening it by running it would work and be noticed. Its
  // one command would create run.sh.ran beside it.
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  panel.showFile(script);
  ASSERT_TRUE(waitFor([&] { return panel.loaded(); }));
  EXPECT_EQ(panel.kind(), KPreviewPanel::Kind::Text);

  // Anything else: its icon, name and size, and "Open With…" goes to the owner.
  QStringList asked;
  panel.setOpenHandler([&](const QString& path) { asked << QFileInfo(path).fileName(); });
  // The length is given because the bytes contain zeros; read as a C string, the content would end
  // after three bytes.
  const QString program = files.file(QStringLiteral("setup.exe"), QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8));
  panel.showFile(program);
  ASSERT_TRUE(waitFor([&] { return panel.loaded(); }));
  EXPECT_EQ(panel.kind(), KPreviewPanel::Kind::Other);
  // Found by its object name, so the check does not depend on the button's wording.
  auto* openWith = panel.findChild<QPushButton*>(QStringLiteral("previewOpenWith"));
  ASSERT_TRUE(openWith);
  openWith->click();
  // The panel hands over the path and does no more; starting a program is left to its owner.
  EXPECT_EQ(asked, QStringList{QStringLiteral("setup.exe")});
  // Time for a script that had been started to leave its file, without which the check below would
  // prove little.
  waitFor([] { return false; }, 200);
  EXPECT_FALSE(QFile::exists(script + QStringLiteral(".ran"))) << "nothing was run";
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

TEST(AttachmentStrip, AnOpenMessageWithFilesShowsItsStripAtTheFootOfItsRow) {
  testing::ControllerFixture f;
  QStringList opened;
  auto c = f.controller(true);
  BodyView pane(QRectF(0, 0, 820, 900));
  pane.setController(c);
  pane.show();
  const auto m = f.facts->add(9, 4, 100);
  // The stored facts have to agree with each other: the message is listed as having files, and its
  // files, their names, the flag and the count all describe the same two. They are in place before
  // the refresh that builds the row from them.
  f.facts->files << 9;
  f.facts->texts[9].files = {attachment(QStringLiteral("report.pdf")), attachment(QStringLiteral("notes.txt"))};
  f.facts->texts[9].attachmentNames = {QStringLiteral("report.pdf"), QStringLiteral("notes.txt")};
  f.facts->texts[9].fileAttachments = true;
  f.facts->texts[9].attachmentCount = 2;
  f.plain(9, QStringLiteral("The figures are attached."));
  c->RefreshBodyTable({m}, false);
  // The row is built over several turns of the event loop, so its cell is looked up only when the
  // controller has come to rest.
  ASSERT_TRUE(testing::settled(*c));
  // The cast gives null if the row is drawn by another kind of view, and the assertion then ends
  // the test before the cell is used.
  auto* cell = dynamic_cast<BodyCellView*>(c->table()->viewAtColumn(0, 0, false));
  ASSERT_TRUE(cell);
  AttachmentStrip* strip = cell->attachmentStrip();
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->attachments().size(), 2);
  // The y axis runs downwards, so a bottom edge equal to the row's height means that nothing of
  // the row lies below the strip.
  EXPECT_EQ(strip->frame().bottom(), cell->height()) << "at the foot of the row";
  EXPECT_EQ(strip->frame().height(), AttachmentStrip::kHeight);
}

}  // namespace
}  // namespace skylark
