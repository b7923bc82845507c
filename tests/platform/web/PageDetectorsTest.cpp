// The detectors on real message pages: what becomes an anchor, what is never touched, the order
// of the pieces, and a page replaced while it is rewritten.
#include "platform/web/PageDetectors.h"

#include "WebTestSupport.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::TestPage;
using testing::waitFor;

// Loads small HTML pages into a web view, runs the detectors over them and reads the DOM back from
// the isolated world, so the checks rest on what the page holds and not only on what the run
// reported. Where anchors are listed, the policy's nonce is first stored as a global in that
// world, because the listing script names it directly and would throw without it. A run is
// asynchronous: its count and status arrive by signal, and the tests wait for a flag set by either
// outcome before they read anything.
QVariant isolated(TestPage& p, const QString& code) { return skylark::testing::isolatedWorld(p.page, code); }

struct DetectorRun {
  // Stays -1 unless finished fires, which tells a run that never reported from one that finished
  // with 0 anchors.
  int anchors = -1;
  QVariantMap status;
};

DetectorRun detect(TestPage& p, int setting) {
  DetectorRun run;
  // Locale and region are fixed, so the phone and date matches don't depend on the machine's own
  // settings.
  PageDetectors detectors(p.page, TextDetector(TextDetector::kindsForSetting(setting), QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("US")),
                          QStringLiteral("calendar.skylark.invalid"));
  bool over = false;
  QObject::connect(&detectors, &PageDetectors::finished, [&](int anchors, bool, const QVariantMap& status) {
    run.anchors = anchors;
    run.status = status;
    over = true;
  });
  // A failure ends the wait too and leaves anchors at -1, so it shows in the caller's count
  // instead of as a timeout.
  QObject::connect(&detectors, &PageDetectors::failed, [&](const QString&) { over = true; });
  detectors.run();
  // Setting 3 selects no kinds. Its caller expects anchors to be -1 still, so there is no signal
  // to wait for.
  if (setting != 3) {
    EXPECT_TRUE(waitFor([&] { return over; }));
  }
  return run;
}

// Every anchor as "href|text|nonce-is-ours".
QStringList anchors(TestPage& p) {
  // An anchor the page came with has no nonce attribute; getAttribute gives null and the last
  // field reads false.
  return isolated(p, QStringLiteral("Array.from(document.querySelectorAll('a'), (a) => a.getAttribute('href') + '|' + a.textContent + '|' +"
                                    " (a.getAttribute('data-skylark-nonce') === skylarkTestNonce))"))
      .toStringList();
}

TEST(PageDetectors, SettingsTurnTextIntoAnchorsInTextOrder) {
  const QString html = QStringLiteral("<p>Call 650 253 0000 on 2024-03-15 or see https://example.com/info.</p>");
  struct Case { int setting; QStringList anchors; QString text; };
  // Each step up drops a kind: 0 has phone, date and link, 1 loses the phone, 2 keeps only the
  // link, 3 has none. The date entries stop after the time in the href, so whatever follows it is
  // not pinned.
  const Case cases[] = {
      {0, {"tel://650%20253%200000|650 253 0000|true", "http://calendar.skylark.invalid/2024-03-15%2000:00:00%20", "https://example.com/info|https://example.com/info|true"}, {}},
      {1, {"http://calendar.skylark.invalid/2024-03-15%2000:00:00%20", "https://example.com/info|https://example.com/info|true"}, {}},
      {2, {"https://example.com/info|https://example.com/info|true"}, {}},
      {3, {}, {}},
  };
  for (const Case& c : cases) {
    // A new page for each setting, since a run rewrites the DOM and its anchors would be counted
    // again in the next round.
    TestPage p(html, false);
    ASSERT_TRUE(p.load());
    isolated(p, QStringLiteral("window.skylarkTestNonce = '%1'").arg(p.page->policy().nonce));
    const QString before = isolated(p, QStringLiteral("document.body.textContent")).toString();
    const DetectorRun run = detect(p, c.setting);
    const QStringList found = anchors(p);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(found.size(), c.anchors.size()) << "setting " << c.setting << found.join(u' ').toStdString();
    for (int i = 0; i < found.size(); ++i) EXPECT_TRUE(found[i].startsWith(c.anchors[i])) << found[i].toStdString();
    if (c.setting == 3) {
      EXPECT_EQ(run.anchors, -1);
    }
    // The text reads the same: pieces in their order, nothing dropped or doubled.
    EXPECT_EQ(isolated(p, QStringLiteral("document.body.textContent")).toString(), before);
  }
}

TEST(PageDetectors, LinksWhiteSpaceAndStylesAreLeftAlone) {
  TestPage p(QStringLiteral("<p><a href='https://a.example/'>see https://b.example/ <b>and www.c.example</b></a></p>"
                            "<p>   \n   </p><style>p{background:url(https://d.example/x.png)}</style><p>www.e.example</p>"),
             false);
  ASSERT_TRUE(p.load());
  isolated(p, QStringLiteral("window.skylarkTestNonce = '%1'").arg(p.page->policy().nonce));
  const QString blank = isolated(p, QStringLiteral("document.querySelectorAll('p')[1].innerHTML")).toString();
  const DetectorRun run = detect(p, 0);
  EXPECT_EQ(run.anchors, 1);
  EXPECT_EQ(anchors(p), (QStringList{"https://a.example/|see https://b.example/ and www.c.example|false", "http://www.e.example|www.e.example|true"}));
  EXPECT_EQ(isolated(p, QStringLiteral("document.querySelectorAll('p')[1].innerHTML")).toString(), blank);
  // A rewrite would have split the style's single text node into several children.
  EXPECT_EQ(isolated(p, QStringLiteral("document.querySelector('style').childNodes.length")).toInt(), 1);
}

TEST(PageDetectors, ManyMatchesRewriteInSlicesAndAReplacedPageStops) {
  QString html;
  for (int i = 0; i < 1000; ++i) html += QStringLiteral("<p>item %1 at www.site%1.example today</p>").arg(i);
  {
    TestPage p(html, false);
    ASSERT_TRUE(p.load());
    const DetectorRun run = detect(p, 2);
    EXPECT_EQ(run.anchors, 1000);
    EXPECT_GE(run.status.value(QStringLiteral("slices")).toInt(), 1);
    EXPECT_EQ(isolated(p, QStringLiteral("document.querySelectorAll('a').length")).toInt(), 1000);
  }
  // The page's text changes under the run: the nodes no longer match what was looked at.
  TestPage p(html, false);
  ASSERT_TRUE(p.load());
  // Built here and not through detect(), because the page has to change between run() and the
  // wait.
  PageDetectors detectors(p.page, TextDetector(DetectedMatch::Link), QStringLiteral("calendar.skylark.invalid"));
  bool over = false;
  int made = -1;
  QObject::connect(&detectors, &PageDetectors::finished, [&](int anchors, bool, const QVariantMap&) { made = anchors; over = true; });
  QObject::connect(&detectors, &PageDetectors::failed, [&](const QString&) { over = true; });
  detectors.run();
  // Replace the body as soon as the texts were taken.
  isolated(p, QStringLiteral("document.body.innerHTML = '<p>new www.new.example</p>'"));
  EXPECT_TRUE(waitFor([&] { return over; }));
  // Both endings pass: failed leaves -1, and finished may report 0.
  EXPECT_LE(made, 0);
  // The new body has an address of its own, so an anchor here would mean the old run had gone on
  // into the new page.
  EXPECT_EQ(isolated(p, QStringLiteral("document.querySelectorAll('a').length")).toInt(), 0);
}

}  // namespace
}  // namespace skylark
