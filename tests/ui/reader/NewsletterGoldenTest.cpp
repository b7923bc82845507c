// A newsletter in the reading pane: first with its remote content held back and the bar shown,
// then after "Once" with its images from a loopback image server, the bar gone.
#include "ui/reader/ReaderTestSupport.h"
#include "ui/reader/RemoteImageDecision.h"
#include "ui/reader/RemoteImagesBar.h"
#include "support/CountingHttpServer.h"
#include "support/UiHarness.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

QString newsletter(const CountingHttpServer& server) {
  QFile file(QStringLiteral(SKYLARK_TEST_DATA_DIR "/web/newsletter.html"));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll()).arg(server.url(QString()));
}

// The cell as the conversation view will hold it: the bar above the body when it is needed.
struct Cell : FixtureHost {
  ReaderFixture* fixture = nullptr;
  std::unique_ptr<KView> pane;
  RemoteImagesBar* bar = nullptr;
  MessageWebView* view = nullptr;
  ShownMessage message;
  int loads = 0;

  void bodyWebviewLoaded(MessageWebView* v) override {
    FixtureHost::bodyWebviewLoaded(v);
    RemoteBarInputs in;
    in.images.autoLoadImage = fixture->settings.autoLoadImage;
    in.images.senderAlwaysAllowed = fixture->permissions.CanLoadImageForMail(message.senderAddress);
    in.images.senderTempStatus = fixture->permissions.StatusOfLoadImageTempForMail(message.senderAddress);
    in.loadedHtml = v->loadedHtml();
    in.hasRemoteImages = v->hasRemoteImages();
    layout(showsRemoteImagesBar(in));
  }
  void layout(bool withBar) {
    bar->setHidden(!withBar);
    const double top = withBar ? 40 : 0;
    view->setFrame(QRectF(0, top, 800, pane->frame().height() - top));
    view->setMaximumViewHeight(pane->frame().height() - top);
  }
};

QImage grabWhenDrawn(QWidget* widget, const std::function<bool(const QImage&)>& ready) {
  QImage image;
  waitFor([&] {
    image = widget->grab().toImage();
    return ready(image);
  });
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(NewsletterGolden, BlockedWithTheBarThenLoadedOnce) {
  CountingHttpServer server;
  ReaderFixture f;
  f.settings.autoLoadImage = false;
  f.content.html[1] = newsletter(server);
  Cell cell;
  cell.fixture = &f;
  cell.pane = std::make_unique<KView>(QRectF(0, 0, 800, 560));
  cell.message = ReaderFixture::message(1, QStringLiteral("harvest@shop.example.com"));
  MessageWebView::Ports ports{&f.content, &f.plugins, &f.permissions, &cell, [&] { return f.settings; }};
  ports.web = testWebProfile();
  cell.view = new MessageWebView(QRectF(0, 40, 800, 520), ports);
  cell.bar = new RemoteImagesBar(QRectF(0, 0, 0, 40), &f.permissions, [&] {
    cell.view->LoadContentDirectly(cell.message, 0);
  });
  cell.pane->addSubview(cell.view);
  cell.pane->addSubview(cell.bar);
  cell.bar->setFrameSize(QSizeF(800, 40));
  cell.bar->PopulateLoadImages(cell.message);
  cell.layout(false);
  cell.pane->show();

  ASSERT_TRUE(ReaderFixture::show(*cell.view, cell.message));
  ASSERT_TRUE(cell.view->hasRemoteImages());
  EXPECT_FALSE(cell.bar->isHidden());
  settle(200);
  EXPECT_EQ(server.count(), 0) << server.paths().join(u' ').toStdString();
  // Drawn: the header's dark band is on screen.
  const QImage blocked = grabWhenDrawn(cell.pane.get(), [](const QImage& i) { return i.pixelColor(130, 90) == QColor(0x1d, 0x35, 0x57); });
  expectGolden(blocked, QStringLiteral("tests/data/golden/ui/reader_newsletter_blocked.png"));

  // "Once": the sender's images load in a fresh page; the bar goes.
  bool reloaded = false;
  QObject::connect(cell.view, &MessageWebView::loadFinished, [&] { reloaded = true; });
  cell.bar->once()->performClick();
  ASSERT_TRUE(waitFor([&] { return reloaded; }));
  EXPECT_TRUE(cell.view->remoteAllowed());
  EXPECT_TRUE(cell.bar->isHidden());
  ASSERT_TRUE(waitFor([&] { return server.paths().contains(QStringLiteral("/img/560x160/a8dadc.png")) && server.count() >= 6; }))
      << server.paths().join(u' ').toStdString();
  ASSERT_TRUE(waitFor([&] { return cell.view->frame() == QRectF(0, 0, 800, 560); }));
  const QImage loaded = grabWhenDrawn(cell.pane.get(), [](const QImage& i) {
    // The remote style sheet's background reaches the pane's bottom, and the hero image is drawn.
    if (i.pixelColor(20, 550) != QColor(0xff, 0xee, 0xee)) return false;
    for (int y = 100; y < 300; y += 4)
      if (i.pixelColor(300, y) == QColor(0xa8, 0xda, 0xdc)) return true;
    return false;
  });
  expectGolden(loaded, QStringLiteral("tests/data/golden/ui/reader_newsletter_loaded.png"));
  // Never the script's beacon, the form, the refresh or the preconnect.
  for (const QString& p : server.paths()) {
    EXPECT_FALSE(p.contains(QLatin1String("beacon")) || p.contains(QLatin1String("subscribe")) || p.contains(QLatin1String("refresh")))
        << p.toStdString();
  }
  EXPECT_NE(cell.view->page()->title(), QStringLiteral("script ran"));
}
