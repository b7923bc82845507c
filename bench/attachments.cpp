// The attachment strip and thumbnails: a strip built for 20,000 parts against one for 20; the
// tiles alive while a 20,000-part strip scrolls end to end against the visible ones; a 24-MP
// JPEG's 360-point thumbnail against a full decode of it; and the thumbnail jobs running at
// once. Times are thread CPU, best of the rounds.
#include "BenchConversation.h"

#include "model/AttachmentModel.h"
#include "platform/ui/KThumbnailer.h"
#include "ui/reader/AttachmentStrip.h"

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

QList<AttachmentPtr> parts(int n) {
  QList<AttachmentPtr> list;
  list.reserve(n);
  for (int i = 0; i < n; ++i) {
    AttachmentPtr a = AttachmentModel::init();
    a->setFileName(QStringLiteral("image%1.png").arg(i));
    a->setInternalx(0);
    list << a;
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);

  // Building the strip.
  {
    const QList<AttachmentPtr> few = parts(20), many = parts(20000);
    AttachmentStrip strip(QRectF(0, 0, 820, AttachmentStrip::kHeight), {});
    strip.show();
    const double small = bestThreadSeconds(20, [&] { strip.setAttachments(few); });
    const double large = bestThreadSeconds(20, [&] { strip.setAttachments(many); });
    std::printf("strip_20_ms: %.3f\n", small * 1e3);
    std::printf("strip_20k_ms: %.3f\n", large * 1e3);
    std::printf("strip_20k_ratio: %.2f (limit 3)\n", large / small);

    int alive = 0, visible = 0, over = -1000;
    for (double x = 0; x <= strip.contentWidth(); x += 97) {
      strip.setOffset(x);
      alive = std::max(alive, strip.tilesAlive());
      visible = std::max(visible, strip.visibleTiles());
      over = std::max(over, strip.tilesAlive() - (strip.visibleTiles() + AttachmentStrip::kSpare));
    }
    std::printf("tiles_alive_max: %d (visible at most %d)\n", alive, visible);
    std::printf("tiles_alive_max - (visible + 4): %d (limit 0)\n", over);
  }

  // A 24-MP JPEG.
  {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QImage big(6000, 4000, QImage::Format_RGB32);
    QPainter p(&big);
    QLinearGradient g(0, 0, 6000, 4000);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(230, 200, 80));
    p.fillRect(big.rect(), g);
    for (int i = 0; i < 200; ++i) p.fillRect(QRect((i * 733) % 5800, (i * 379) % 3800, 200, 200), QColor((i * 37) % 255, 120, 90));
    p.end();
    QImageWriter writer(path, "jpeg");
    writer.setQuality(85);
    writer.write(big);
    big = QImage();
    QImageReader::setAllocationLimit(512);  // a full decode of 24 MP needs about 96 MB
    const double full = bestThreadSeconds(3, [&] {
      QImageReader reader(path);
      (void)reader.read();
    });
    const double thumb = bestThreadSeconds(3, [&] { (void)KThumbnailer::thumbnail(path, KThumbnailer::kStripSize); });
    std::printf("anchor_full_decode_ms: %.1f\n", full * 1e3);
    std::printf("thumb_ms: %.1f\n", thumb * 1e3);
    std::printf("thumb_ratio: %.3f (limit 0.3)\n", thumb / full);

    // Thumbnail jobs at once: 40 asked together.
    QObject receiver;
    int done = 0;
    for (int i = 0; i < 40; ++i) KThumbnailer::request(path, 180, &receiver, [&](const QImage&) { ++done; });
    waitFor([&] { return done == 40; }, 120000);
    std::printf("thumb_jobs_max: %d (limit 2)\n", KThumbnailer::runningMax());
  }
  return 0;
}
