// The rows' prepared pictures: a hit prepares nothing, and many senders never grow the cache past
// its bound.
#include "ui/list/rows/IconProxy.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(IconProxy, PreparedPicturesAreKeptUpToTheBound) {
  IconProxy proxy;
  int blocks = 0;
  const IconProxy::Block prepare = [&blocks](const KImage& picture) {
    ++blocks;
    return picture;
  };
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, 1) << "a hit prepared the picture again";
  for (int i = 0; i < 2000; ++i) proxy.GetIconForMessageCached(QStringLiteral("sender%1@example.org").arg(i), i % 2, prepare);
  EXPECT_EQ(proxy.size(), IconProxy::kCapacity);
  // The least recently asked for went first; the newest is still there.
  const int before = blocks;
  proxy.GetIconForMessageCached(QStringLiteral("sender1999@example.org"), 1, prepare);
  EXPECT_EQ(blocks, before);
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, before + 1);
}

}  // namespace
}  // namespace skylark
