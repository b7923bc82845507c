// The reading pane as a user sees it, driven through the controller as the list's selection
// would drive it: a plain message, an HTML newsletter with its remote images held back, and a
// thread. Each picture is written to the test output folder ("screens/").
#include "PaneFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/UiHarness.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Grabs the pane until two pictures in a row, about 250 ms apart, are equal. The first round has
// nothing to compare with, so at least two grabs are made. If 20 s pass without a match, the last
// grab is returned all the same and the test goes on.
QImage shot(PaneFixture& f) {
  QImage image, previous;
  waitFor([&] {
    previous = image;
    waitFor([] { return false; }, 250);
    // Both grabs get the same pixel format, so == compares their pixels.
    image = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !previous.isNull() && image == previous;
  }, 20000);
  // QImage::save() does not create folders, so the output folder has to exist before the caller
  // saves into it.
  QDir().mkpath(testOutputFolder() + QStringLiteral("/screens"));
  return image;
}

// Fills the header texts for one row; call it before select(), so that the load finds them.
void names(TableFacts& facts, qint64 row, const QString& sender, const QString& subject, const QString& date) {
  facts.texts[row].sender = sender;
  facts.texts[row].subject = subject;
  facts.texts[row].date = date;
  facts.texts[row].to = QStringLiteral("Alice Lark");
}

}  // namespace

TEST(ConversationScreens, PlainNewsletterAndThread) {
  const QString folder = testOutputFolder() + QStringLiteral("/screens/");
  {
    PaneFixture f(QSizeF(820, 640));
    const auto m = f.facts->add(1, 1, 100);
    names(*f.facts, 1, QStringLiteral("Mira Castell"), QStringLiteral("Notes on the garden project"), QStringLiteral("15/12/2026 09:12"));
    f.plain(1, QStringLiteral("Thanks for the notes yesterday.\n\nThe beds are in and the first seedlings are up. I had another "
                              "look at the watering plan over the weekend; it works.\n\nShall we meet on Saturday?\n\nBest,\nMira"));
    ASSERT_TRUE(f.select(m)) << f.describe();
    EXPECT_TRUE(shot(f).save(folder + QStringLiteral("plain.png")));
  }
  {
    PaneFixture f(QSizeF(820, 640));
    // Set before the selection, so the newsletter loads with its images held back.
    f.reader.autoLoadImage = false;
    const auto m = f.facts->add(2, 2, 100);
    names(*f.facts, 2, QStringLiteral("The Weekly Harvest"), QStringLiteral("The Weekly Harvest: autumn sale"), QStringLiteral("14/12/2026 07:00"));
    QFile file(QStringLiteral(SKYLARK_TEST_DATA_DIR "/web/newsletter.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The page holds a place marker for the image host, and arg() puts a remote address there.
    f.html(2, QString::fromUtf8(file.readAll()).arg(QStringLiteral("https://images.example.com")));
    ASSERT_TRUE(f.select(m)) << f.describe();
    // The bar must be up for row 0 before settling, or the picture could miss it.
    ASSERT_TRUE(waitFor([&] { return f.controller->showsLoadImagesBar(f.controller->core().keyOfRow(0)); })) << f.describe();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(shot(f).save(folder + QStringLiteral("newsletter_blocked.png")));
  }
  {
    PaneFixture f(QSizeF(820, 900));
    const QStringList senders = {QStringLiteral("Noah Fielding"), QStringLiteral("Alice Lark"), QStringLiteral("Noah Fielding"),
                                 QStringLiteral("Tomasz Wrzos")};
    LightModelPtr newest;
    // All four messages share the second argument 7, which makes them one thread. Times run from
    // 3600 to 14400, so newest ends as row 14, dated 14:05.
    for (qint64 i = 1; i <= 4; ++i) {
      newest = f.facts->add(10 + i, 7, i * 3600);
      names(*f.facts, 10 + i, senders[i - 1], QStringLiteral("Re: the release plan"), QStringLiteral("13/12/2026 1%1:05").arg(i));
      f.plain(10 + i, QStringLiteral("Message %1 of the thread.\n\nShort version: it works. Let us ship on Monday.\n\n%2")
                          .arg(i)
                          .arg(senders[i - 1].section(QLatin1Char(' '), 0, 0)));
    }
    // Row 13 is the third message (i = 3).
    f.facts->unread << 13;
    ASSERT_TRUE(f.select(newest)) << f.describe();
    EXPECT_TRUE(shot(f).save(folder + QStringLiteral("thread.png")));
  }
}
