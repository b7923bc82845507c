// The hovered-link bar: it keeps the first link until the pointer leaves it, colours by kind and
// by reputation band, re-colours on a late answer for the shown link only, and stays grey and
// silent with the reputation preference off.
#include "ui/reader/HoveredLinkBar.h"

#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/RecordingCanvas.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace skylark;

namespace {

using Tone = HoveredLinkBar::Tone;

// Keeps each request's callback instead of answering it, so a test decides when the answers arrive
// and in what order.
class Transport : public ReputationTransport {
 public:
  QList<std::function<void(int, const QByteArray&)>> pending;
  void get(const QUrl&, int, std::function<void(int, const QByteArray&)> done) override { pending << std::move(done); }
};

// An empty URL posts the notification without a url entry, which is how these tests say that the
// pointer has left the link.
void hover(const QUrl& url) {
  KNotificationCenter::defaultCenter().post(
      Notification(QStringLiteral("webviewurl"), url.isEmpty() ? QVariantMap{} : QVariantMap{{QStringLiteral("url"), url}}));
}

// Member order matters: the checker is given the transport's address, and the host, which owns the
// bar as its child, is destroyed before the checker and the flags that the bar's ports reach.
struct Rig {
  Transport transport;
  SafeBrowsing checker;
  HoveredLinkBar::Prefs prefs{true, true};
  bool key = true;
  QWidget host;
  HoveredLinkBar* bar;
  Rig()
      : checker([] {
          SafeBrowsing::Config c;
          c.serviceBase = QStringLiteral("https://rep.example.net");
          c.apiKeyWot = QStringLiteral("k");
          c.enabled = true;
          return c;
        }(),
                &transport) {
    host.resize(800, 500);
    HoveredLinkBar::Ports ports;
    ports.checker = &checker;
    ports.palette = {Qt::gray, Qt::green, Qt::yellow, Qt::red, QColor(255, 128, 0)};
    // Read through this at each call, so a test can change prefs or key after the bar has been
    // built.
    ports.prefs = [this] { return prefs; };
    ports.inKeyWindow = [this] { return key; };
    bar = new HoveredLinkBar(QRectF(0, 0, 800, 24), ports, &host);
  }
};

TEST(HoveredLinkBar, KindsBandsAndLateAnswers) {
  Rig r;
  struct Case { const char* url; Tone tone; const char* text; };
  const Case kinds[] = {
      {"mailto:nobody", Tone::Redirect, "Mail"},
      {"tel://650", Tone::Green, "Phone Number"},
      {"https://bit.ly/x", Tone::Redirect, "Redirect"},
      {"file:///tmp/x", Tone::Green, "Local File"},
      {"http://calendar.skylark.invalid/2024", Tone::Green, "Calendar"},
  };
  for (const Case& c : kinds) {
    hover(QUrl(QString::fromUtf8(c.url)));
    EXPECT_TRUE(r.bar->showing());
    EXPECT_EQ(r.bar->tone(), c.tone) << c.url;
    EXPECT_EQ(r.bar->descriptionField()->text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(r.bar->descriptionField()->isVisibleTo(&r.host));
    // The bar is built at y 0 but shows along the host's bottom edge: 500 - 24 = 476.
    EXPECT_EQ(r.bar->frame(), QRectF(0, 476, 800, 24));
    // The pointer has to leave before the next case, or the bar would keep this link and the next
    // checks would see the old tone and text.
    hover(QUrl());
    EXPECT_FALSE(r.bar->showing());
  }
  // A web link: green while pending, then the band of the answer for that link.
  const QUrl shop(QStringLiteral("https://www.shop.example/"));
  hover(shop);
  EXPECT_EQ(r.bar->tone(), Tone::Green);
  EXPECT_FALSE(r.bar->iconShown());
  EXPECT_EQ(r.bar->urlField()->text(), QStringLiteral("  https://www.shop.example/"));
  hover(QUrl(QStringLiteral("https://other.example/")));  // straight onto another link: the first stays
  EXPECT_EQ(r.bar->currentUrl(), shop);
  ASSERT_EQ(r.transport.pending.size(), 1);  // the bar did not ask about the second one
  // Asking the checker directly puts a second request at index 1, while the bar's own stays at
  // index 0.
  r.checker.GetReputationForUrl(QUrl(QStringLiteral("https://other.example/")));  // another view asks
  ASSERT_EQ(r.transport.pending.size(), 2);
  // A reputation of 5 would turn the bar red, so staying green shows that the answer was matched
  // to its own link.
  r.transport.pending[1](200, R"({"other.example": {"0": [5, 80]}})");  // not the shown link
  EXPECT_EQ(r.bar->tone(), Tone::Green);
  r.transport.pending[0](200, R"({"shop.example": {"0": [20, 80]}})");
  EXPECT_EQ(r.bar->tone(), Tone::Red);
  EXPECT_TRUE(r.bar->iconShown());
  RecordingCanvas canvas;
  r.bar->drawRect(canvas, QRectF(0, 0, 800, 24));
  EXPECT_TRUE(canvas.log().contains(QStringLiteral("oval"))) << canvas.log().toStdString();

  struct Band { int reputation; std::optional<Tone> tone; };
  // Values on both sides of each edge: 30 is red and 31 yellow, 58 is the last yellow and 60 is
  // green, while 59 gives no tone but still an icon.
  for (const Band& b : {Band{30, Tone::Red}, Band{31, Tone::Yellow}, Band{58, Tone::Yellow}, Band{59, std::nullopt}, Band{60, Tone::Green}}) {
    const auto look = HoveredLinkBar::lookFor(QList<int>{b.reputation, 50});
    EXPECT_EQ(look.tone, b.tone) << b.reputation;
    EXPECT_TRUE(look.icon);
  }
  // The second number counts too: 10 would be red with 50 beside it, but with 0 it gives no tone.
  EXPECT_FALSE(HoveredLinkBar::lookFor(QList<int>{10, 0}).tone.has_value());
  EXPECT_FALSE(HoveredLinkBar::lookFor(std::nullopt).tone.has_value());
}

TEST(HoveredLinkBar, PreferencesAndKeyWindow) {
  Rig r;
  r.prefs.useWot = false;
  hover(QUrl(QStringLiteral("https://bit.ly/x")));
  // The same address gave Redirect with the preference on, so the grey comes from useWot alone.
  EXPECT_EQ(r.bar->tone(), Tone::Gray);
  EXPECT_FALSE(r.bar->descriptionField()->isVisibleTo(&r.host));
  hover(QUrl());
  hover(QUrl(QStringLiteral("https://www.shop.example/")));
  EXPECT_TRUE(r.transport.pending.isEmpty());  // never asked
  hover(QUrl());
  r.key = false;
  hover(QUrl(QStringLiteral("https://a.example/")));
  EXPECT_FALSE(r.bar->showing());
  // Set back first, so that the hidden bar below is not due to the window flag.
  r.key = true;
  r.prefs.useGpu = false;
  hover(QUrl(QStringLiteral("https://a.example/")));
  EXPECT_FALSE(r.bar->showing());
}

}  // namespace
