// The engine's process flags: ours added, those already given kept as they are.
#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

using namespace skylark;

TEST(MailWebProfile, AddsItsProcessFlagsAndKeepsThoseGiven) {
  const QByteArray tiles = "--default-tile-width=" + QByteArray::number(MailWebProfile::kTileWidth);
  struct Case {
    QByteArray given, expected;
  } cases[] = {
      {"", "--process-per-site " + tiles},
      {"--disable-gpu", "--disable-gpu --process-per-site " + tiles},
      {"--process-per-site --default-tile-width=512", "--process-per-site --default-tile-width=512"},
      {" --default-tile-width=1024 ", "--default-tile-width=1024 --process-per-site"},
      // A flag that only starts like ours is another flag.
      {"--process-per-site-x", "--process-per-site-x --process-per-site " + tiles},
  };
  for (const Case& c : cases) EXPECT_EQ(MailWebProfile::processFlags(c.given), c.expected) << c.given.constData();
  // This process's engine was started with them.
  const QByteArray running = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_TRUE(running.contains("--process-per-site")) << running.constData();
  EXPECT_TRUE(running.contains("--default-tile-width=")) << running.constData();
}
